/*
 * Turns a one-dimensional trace signal into 48 cycle decisions, each a symbol with a confidence or
 * an erasure. A first reading at the nominal places gives every usable cycle a peak height and
 * position; the positions yield a smoothed drift, and the heights can refit the four level
 * centres. A second reading, shifted by the drift, then decides level and bit and checks them
 * against the expected area and coverage. This order matters, because the drift needs provisional
 * levels and the final decision needs both drift and centres. Heights are ratios to the sync
 * amplitude, and positions and drift are in units of three columns.
 */
#include "velmora-decode/decoder/Demodulate.h"

#include "velmora-decode/decoder/Numeric.h"

namespace velmora::decode {

namespace {

constexpr std::array<float, 4> BASE_CENTRES{0.453f, 0.641f, 0.813f, 1.0f};

float level_height(unsigned k) { return level_fraction(k) * 8.0f; }
// Peak position in units expected for bit 0; early() gives the one for bit 1. At the top level, h
// = 8, they are 14 and 7.2; at the lowest, h = 3.624, about 17.28 and 3.26, so the two places lie
// closest at full height.
float late(float h) { return 20.0f - 0.75f * h; }
float early(float h) { return 0.9f * h; }

std::size_t nearest_centre(const std::array<float, 4> &c, float r) {
    std::size_t best = 0;
    float bd = std::fabs(r - c[0]);
    for (std::size_t k = 1; k < 4; ++k) {
        const float d = std::fabs(r - c[k]);
        if (d < bd) {
            bd = d;
            best = k;
        }
    }
    return best;
}

struct Peak {
    float value;
    std::size_t at;
};

// The search starts from zero at w.lo, so a window without a positive value reports a peak of 0
// there. The strict comparison keeps the first of equal maxima.
Peak window_peak(const std::vector<float> &s, Window w) {
    Peak p{0.0f, w.lo};
    for (std::size_t x = w.lo; x < w.hi; ++x) {
        const float v = m3(s, x);
        if (v > p.value) {
            p.value = v;
            p.at = x;
        }
    }
    return p;
}

std::string centres_text(const std::array<float, 4> &c) {
    std::string t = "[";
    for (int k = 0; k < 4; ++k) {
        if (k) t += ", ";
        t += shortest(c[k]);
    }
    return t + "]";
}

} // namespace

// Fits centres = b + a * BASE_CENTRES by alternating two steps: assign each value to its nearest
// current centre, then solve the least-squares line through those pairs. The result depends on the
// starting gain and offset, which is why demodulate tries two starts and compares cost.
LevelFit fit_levels(const std::vector<float> &values, float gain, float offset) {
    float a = gain, b = offset;
    auto centres = [&] {
        std::array<float, 4> c;
        for (int k = 0; k < 4; ++k) c[k] = b + a * BASE_CENTRES[k];
        return c;
    };
    for (int round = 0; round < 4; ++round) {
        const std::array<float, 4> C = centres();
        double N = 0, Sx = 0, Sv = 0, Sxx = 0, Sxv = 0;
        for (float v : values) {
            const double x = BASE_CENTRES[nearest_centre(C, v)];
            N += 1.0;
            Sx += x;
            Sv += v;
            Sxx += x * x;
            Sxv += x * double(v);
        }
        const double det = N * Sxx - Sx * Sx;
        // The determinant vanishes when there are no values or all fall on one centre; a line is
        // then undetermined, so the last gain and offset stay.
        if (std::fabs(det) < 1e-9) break;
        a = clampf(float((N * Sxv - Sx * Sv) / det), 0.6f, 1.2f);
        // The offset is computed from the gain after clamping, so it is the best one for the gain
        // actually used.
        b = clampf(float((Sv - double(a) * Sx) / N), -0.15f, 0.3f);
    }
    LevelFit fit{centres(), 0.0f};
    for (float v : values) {
        const float d = v - fit.centres[nearest_centre(fit.centres, v)];
        fit.cost += d * d;
    }
    return fit;
}

std::array<float, PAYLOAD_CYCLES> median_drift(const std::array<std::optional<float>, PAYLOAD_CYCLES> &samples) {
    std::array<float, PAYLOAD_CYCLES> drift{};
    for (int i = 0; i < PAYLOAD_CYCLES; ++i) {
        std::vector<float> near;
        // Up to four neighbours on each side, cut at the ends: cycle 0 uses 0 to 4, cycle 47 uses
        // 43 to 47. The 43 is tied to PAYLOAD_CYCLES, since 43 + 5 = 48 keeps j inside the array.
        for (int j = i - std::min(i, 4); j < std::min(i, 43) + 5; ++j)
            if (samples[j]) near.push_back(*samples[j]);
        // median_of needs at least one value, so a stretch without samples gets zero drift.
        drift[i] = near.empty() ? 0.0f : median_of(near);
    }
    return drift;
}

Demodulation demodulate(const std::vector<float> &s, const Sync &sync, const DecodeOptions &options,
                        std::vector<CycleTrace> *trace) {
    const bool debug = env_present(DEMOD_DEBUG);
    const std::size_t n = s.size();
    // The lower bounds keep the divisions by A and M from blowing up on a weak sync reference.
    const float A = std::max(sync.amp_ref, 0.5f);
    const float M = std::max(sync.mass_ref, 1.0f);

    // First reading at the nominal places.
    struct First {
        bool present = false;
        unsigned k0 = 0;
        float p0 = 0.0f;
    };
    std::array<First, PAYLOAD_CYCLES> first{};
    std::vector<float> usable;
    for (int i = 0; i < PAYLOAD_CYCLES; ++i) {
        const float start = cycle_start(sync.delta, i);
        const Window w = column_window(start, n);
        // Windows of four columns or fewer are skipped; the addition on the right avoids an
        // unsigned subtraction that could wrap.
        if (w.hi <= w.lo + 4) continue;
        const Peak pk = window_peak(s, w);
        const float r = pk.value / A;
        if (r >= 0.2f && r <= 1.45f) {
            first[i] = {true, unsigned(nearest_centre(BASE_CENTRES, r)), (float(pk.at) + 0.5f - start) / 3.0f};
            usable.push_back(r);
        }
    }

    // Drift, two passes of sampling and median filtering.
    std::array<float, PAYLOAD_CYCLES> drift{};
    // The bit is still unknown here, so each peak offers two drifts, one per expected place, and
    // the one nearer the current estimate is taken. With h = 8 and a peak at 8.0 they are -6 and
    // 0.8: the first pass, starting from zero, takes 0.8, but if the neighbours then give -5, the
    // second pass takes -6.
    for (int pass = 0; pass < 2; ++pass) {
        std::array<std::optional<float>, PAYLOAD_CYCLES> samples{};
        for (int i = 0; i < PAYLOAD_CYCLES; ++i) {
            if (!first[i].present) continue;
            const float h = level_height(first[i].k0);
            const float a = first[i].p0 - late(h);
            const float b = first[i].p0 - early(h);
            const float v = std::fabs(a - drift[i]) <= std::fabs(b - drift[i]) ? a : b;
            samples[i] = clampf(v, -6.0f, 6.0f);
        }
        drift = median_drift(samples);
    }
    if (debug) {
        std::string t = "[";
        for (int i = 0; i < PAYLOAD_CYCLES; ++i) {
            if (i) t += ", ";
            t += shortest(round_hundredth(drift[i]));
        }
        debug_write("drift (units): " + t + "]\n");
    }

    // Level centres.
    std::array<float, 4> centres = BASE_CENTRES;
    if (options.adaptive_levels & 1u) {
        if (usable.size() >= 8) {
            std::vector<float> sorted = usable;
            sort_floats(sorted);
            const float last = float(sorted.size() - 1);
            // Percentiles by nearest rank: with 48 values, last is 47 and the indices are 5 and
            // 42.
            const float p10 = sorted[to_index(rndf(last * 0.1f))];
            const float p90 = sorted[to_index(rndf(last * 0.9f))];
            const LevelFit m1 = fit_levels(usable, 1.0f, 0.0f);
            // A second start maps the 10th and 90th percentiles onto the lowest and highest base
            // centre. For 0.4 and 0.9 the gain is 0.5 / 0.547 = 0.914 and the offset about -0.014.
            // The fit with the lower cost wins, and a tie keeps the plain start.
            const float g = clampf((p90 - p10) / (1.0f - 0.453f), 0.6f, 1.2f);
            const float o = clampf(p10 - 0.453f * g, -0.15f, 0.3f);
            const LevelFit m2 = fit_levels(usable, g, o);
            centres = m2.cost < m1.cost ? m2.centres : m1.centres;
        }
        if (debug)
            debug_write("adaptive level centers: " + centres_text(centres) + " (model " + centres_text(BASE_CENTRES) +
                        ")\n");
    }

    Demodulation out;
    out.centres = centres;
    const float floor = float(options.symbol_floor_milli) / 1000.0f;
    for (int i = 0; i < PAYLOAD_CYCLES; ++i) {
        CycleTrace ct;
        ct.drift = drift[i];
        ct.erased = 1;
        const float start = cycle_start(sync.delta, i) + 3.0f * drift[i];
        const Window w = column_window(start, n);
        if (w.hi > w.lo + 4) {
            const Peak pk = window_peak(s, w);
            const float r = pk.value / A;
            const float p = (float(pk.at) + 0.5f - start) / 3.0f;
            float raw = 0.0f;
            std::size_t positive = 0;
            for (std::size_t x = w.lo; x < w.hi; ++x) {
                raw += s[x];
                positive += s[x] > 0.0f;
            }
            const float mass = (raw / 3.0f) / M;
            const float coverage = float(positive) / float(w.hi - w.lo);
            ct.peak = r;
            ct.position = p;
            ct.mass = mass;
            ct.coverage = coverage;
            if (!(raw < 1.0f || r < 0.2f || r > 1.45f)) {
                const std::size_t k = nearest_centre(centres, r);
                // Falls linearly from 1 on the centre to 0 at a distance of 0.0915. A ratio of
                // 0.85 against 0.813 gives 1 - 0.037 / 0.0915, about 0.60.
                const float amp_conf = clampf(1.0f - std::fabs(r - centres[k]) / 0.0915f, 0.0f, 1.0f);
                const float h = level_height(unsigned(k));
                const float dl = std::fabs(p - late(h)), de = std::fabs(p - early(h));
                const std::uint8_t bit = de < dl ? 1 : 0;
                // Zero midway between the two places and 1 once the distances differ by half their
                // gap. For h = 8 the half gap is 3.4, so p = 9 gives (5 - 1.8) / 3.4 = 0.94.
                const float bit_conf = std::min(std::fabs(dl - de) / (0.5f * std::fabs(late(h) - early(h))), 1.0f);
                float cov_exp = 0.0f, mass_exp = 0.0f;
                // The expectations match a triangle of height h counted only where it exceeds 1.9
                // (3.61 is 1.9 squared). Its base is 20 units for bit 0 and 1.65 * h for bit 1.
                if (h > 1.9f) {
                    if (bit == 0) {
                        cov_exp = 1.0f - 1.9f / h;
                        mass_exp = 20.0f * (h * h - 3.61f) / (2.0f * h);
                    } else {
                        cov_exp = 1.65f * (h - 1.9f) / 20.0f;
                        mass_exp = 0.825f * (h * h - 3.61f);
                    }
                }
                // 75.4875 is the bit 0 area at h = 8, 20 * 60.39 / 16, so that tooth has expected
                // mass 1 and the bit 1 tooth of equal height about 0.66.
                mass_exp = mass_exp / 75.4875f;
                const bool mass_ok = std::fabs(mass - mass_exp) <= (options.level_variant ? 0.8f : 0.4f);
                // Coverage has only a lower limit, whereas mass is checked both ways. A failure of
                // either sets conf to zero.
                const bool cov_ok = coverage >= (options.level_variant ? 0.25f : 0.35f) * cov_exp;
                const float conf = (mass_ok && cov_ok) ? std::min(amp_conf, bit_conf) : 0.0f;
                ct.mass_expected = mass_exp;
                ct.coverage_expected = cov_exp;
                ct.amp_conf = amp_conf;
                ct.bit_conf = bit_conf;
                ct.conf = conf;
                ct.decided_level = std::uint8_t(k);
                ct.bit = bit;
                ct.measured = 1;
                ct.coverage_ok = cov_ok;
                ct.mass_ok = mass_ok;
                if (debug)
                    debug_write(strf("cycle %2d: peak %.3f@%.2fu (drift %.2f) mass %.3f (exp %.3f) cov %.3f (exp %.3f) "
                                     "\xE2\x86\x92 lvl %zu bit %u | amp_conf %.3f bit_conf %.3f conf %.3f\n",
                                     i, double(r), double(p), double(drift[i]), double(mass), double(mass_exp),
                                     double(coverage), double(cov_exp), k, unsigned(bit), double(amp_conf),
                                     double(bit_conf), double(conf)));
                // A confidence equal to the floor still passes. Below it the symbol stays empty,
                // its confidence stays 0 and the trace entry keeps erased = 1.
                if (!(conf < floor)) {
                    // The level sits in the low two bits and the timing bit above them: level 2
                    // with bit 1 gives 6.
                    out.symbols[i] = std::uint8_t(k + 4 * bit);
                    out.confidences[i] = std::min<std::uint16_t>(
                        to_unsigned<std::uint16_t>(double(std::min(conf * 1000.0f, 1000.0f))), 65535);
                    ct.erased = 0;
                }
            }
        }
        // Appended for skipped and erased cycles too, so one call adds an entry for each cycle, in
        // order.
        if (trace) trace->push_back(ct);
    }
    return out;
}

} // namespace velmora::decode
