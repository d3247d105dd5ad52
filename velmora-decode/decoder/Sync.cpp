/*
 * Measures how far a column signal is shifted and how high and heavy a full tooth is in it.
 * sync_on_saw runs first, finding the shift by correlation with a three-tooth template and taking
 * references from those teeth. sync_on_payload then refines the references from the payload
 * cycles, and needs the saw result for its shift and as a fallback for the mass. Positions are in
 * columns, three to a unit.
 */
#include "velmora-decode/decoder/Sync.h"

#include "velmora-decode/decoder/Numeric.h"

namespace velmora::decode {

// At the ends the edge sample counts twice instead of reading outside; s must not be empty.
float m3(const std::vector<float> &s, std::size_t x) {
    const std::size_t n = s.size();
    return (s[x > 0 ? x - 1 : 0] + s[x] + s[std::min(x + 1, n - 1)]) / 3.0f;
}

// Cycles are 20 units or 60 columns long and begin at unit 84: with no shift, cycle 0 starts at
// column 252 and cycle 1 at 312.
float cycle_start(float delta, int cycle) { return delta + float((20 * cycle + 84) * 3); }

// A start past the signal gives lo above hi, for instance 3240 and 3234, so callers must compare
// the two before using the width.
Window column_window(float start, std::size_t n) {
    const std::size_t lo = to_index(fmax_nan(start, 0.0f));
    const float end = std::trunc(start + 60.0f);
    const std::size_t hi = std::min<std::size_t>(to_index(end), n);
    return {lo, hi};
}

namespace {

std::vector<float> saw_template() {
    std::vector<float> t(180);
    float sum = 0.0f;
    for (int i = 0; i < 180; ++i) {
        const float u = std::fmod((float(i) + 0.5f) / 3.0f, 20.0f);
        float v = u <= 14.0f ? u / 14.0f : (u - 14.0f) / -6.0f + 1.0f;
        v = 8.0f * v;
        if (v < 1.9f) v = 0.0f;
        t[i] = v;
        sum += v;
    }
    const float mean = sum / 180.0f;
    for (float &v : t) v -= mean;
    return t;
}

std::string float_list(const float *v, int n) {
    std::string s = "[";
    for (int i = 0; i < n; ++i) {
        if (i) s += ", ";
        s += shortest(v[i]);
    }
    return s + "]";
}

} // namespace

Sync sync_on_saw(const std::vector<float> &s) {
    const std::vector<float> t = saw_template();
    float e2 = 0.0f;
    for (float v : t) e2 += v * v;
    const float E = std::sqrt(e2);
    const std::size_t n = s.size();
    float best = std::numeric_limits<float>::lowest();
    int best_d = 0;
    for (int d = -18; d <= 18; ++d) {
        // The template covers columns 60 + d up to 240 + d. A signal shorter than 222 columns fits
        // no shift, leaving ncc at the lowest float and delta at 0.
        if (240 + d > int(n)) continue;
        const std::size_t base = std::size_t(60 + d);
        float sum = 0.0f;
        for (int i = 0; i < 180; ++i) sum += s[base + i];
        const float m = sum / 180.0f;
        float num = 0.0f, den = 0.0f;
        for (int i = 0; i < 180; ++i) {
            const float c = s[base + i] - m;
            num += c * t[i];
            den += c * c;
        }
        const float ncc = num / std::max(E * std::sqrt(den), 0.000001f);
        if (ncc > best) {
            best = ncc;
            best_d = d;
        }
    }
    Sync sync{best, float(best_d), 0.0f, 0.0f};
    float peaks[3], masses[3];
    for (int k = 0; k < 3; ++k) {
        const float start = sync.delta + 60.0f + 60.0f * float(k);
        const Window win = column_window(start, n);
        float peak = 0.0f, mass = 0.0f;
        for (std::size_t x = win.lo; x < win.hi; ++x) {
            peak = fmax_nan(peak, m3(s, x));
            mass += s[x];
        }
        peaks[k] = peak;
        masses[k] = win.hi > win.lo ? mass / 3.0f : 0.0f;
    }
    if (env_present(DEMOD_DEBUG))
        debug_write(strf("sync: ncc %.4f delta %.2fpx (%.2fu) peaks %s masses %s\n", double(sync.ncc),
                         double(sync.delta), double(sync.delta / 3.0f), float_list(peaks, 3).c_str(),
                         float_list(masses, 3).c_str()));
    // With a median of three, one damaged tooth cannot set the reference alone.
    sync.amp_ref = median_of({peaks[0], peaks[1], peaks[2]});
    sync.mass_ref = median_of({masses[0], masses[1], masses[2]});
    return sync;
}

// Tries full-tooth heights from 3 to 11 and keeps the one that best puts the measured peaks on the
// four level fractions. Gives nothing when fewer than 24 cycles have a usable peak.
std::optional<Sync> sync_on_payload(const std::vector<float> &s, const Sync &saw, bool use_delta) {
    const float d = use_delta ? saw.delta : 0.0f;
    const std::size_t n = s.size();
    std::vector<float> P, M;
    for (int i = 0; i < 48; ++i) {
        const Window win = column_window(cycle_start(d, i), n);
        if (!(win.hi > win.lo + 4)) continue;
        float peak = 0.0f, sum = 0.0f;
        for (std::size_t x = win.lo; x < win.hi; ++x) {
            const float v = m3(s, x);
            if (v > peak) peak = v;
            sum += s[x];
        }
        if (peak > 0.5f) {
            P.push_back(peak);
            M.push_back(sum / 3.0f);
        }
    }
    if (P.size() < 24) return std::nullopt;
    float best_cost = std::numeric_limits<float>::max();
    float best_a = 0.0f;
    for (float a = 3.0f; a <= 11.0f; a += 0.02f) {
        float cost = 0.0f;
        for (float p : P) {
            float m = std::numeric_limits<float>::max();
            for (int k = 0; k < 4; ++k) {
                const float q = p / a - level_fraction(unsigned(k));
                m = std::min(m, q * q);
            }
            // The cap is 0.06 squared, so a peak further than 0.06 from every level costs the same
            // however far off it is.
            cost += std::min(0.0036f, m);
        }
        if (cost < best_cost) {
            best_cost = cost;
            best_a = a;
        }
    }
    const float a = best_a;
    std::vector<float> full;
    for (std::size_t i = 0; i < P.size(); ++i)
        if (std::fabs(P[i] / a - 1.0f) < 0.09f) full.push_back(M[i]);
    float mass_ref;
    if (full.size() >= 2) {
        sort_floats(full);
        const std::size_t k = full.size();
        // The upper quartile of the full-height masses: of 8 sorted values, index 6.
        mass_ref = full[std::min(3 * k / 4, k - 1)];
    } else {
        // With too few full-height teeth the saw's mass is scaled by the squared height ratio: 1.1
        // times the height gives 1.21 times the mass.
        const float ratio = a / std::max(saw.amp_ref, 0.5f);
        mass_ref = saw.mass_ref * (ratio * ratio);
    }
    if (env_present(DEMOD_DEBUG))
        debug_write(strf("payload sync: amp_ref %.2f (saw %.2f) mass_ref %.1f cost %.4f\n", double(a),
                         double(saw.amp_ref), double(mass_ref), double(best_cost)));
    return Sync{saw.ncc, d, a, std::max(mass_ref, 1.0f)};
}

} // namespace velmora::decode
