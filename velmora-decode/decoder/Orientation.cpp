/*
 * Finds the baseline stroke in a gray strip, turns the ink below it into a height signal and
 * decides between two candidate readings. find_baseline measures the ink edges per column,
 * condenses them into one sample per 60 columns and passes them to fit_envelope, which fits a
 * smooth curve while discarding outliers. trace_signal measures heights from the resulting rows,
 * or from a fixed row when given none. choose_reading compares how rough the top and bottom edges
 * are and falls back on contrast and correlation scores. Rows and columns are in pixels, three to
 * a unit.
 */
#include "velmora-decode/decoder/Orientation.h"

namespace velmora::decode {

namespace {
constexpr float INK = 0.18f;

// Element at nearest((n − 1) · q) of an ascending sort, the product in single
// precision.
float percentile(std::vector<float> v, float q) {
    // The list must not be empty, since size() - 1 would wrap around. Fifteen values with q = 0.1
    // give index 1.
    sort_floats(v);
    const float idx = rndf(float(v.size() - 1) * q);
    return v[std::min<std::size_t>(to_index(idx), v.size() - 1)];
}
} // namespace

float QuadFit::at(float x) const {
    const float t32 = (x - x_mean) / x_scale;
    const double t = t32;
    const double v = c0 + c1 * t + (c2 * t) * t;
    return float(v);
}

// Least-squares parabola in a centred, scaled x, refitted several times on the points that stay
// close. side = 0 treats both directions alike; -1 and 1 add a tighter limit on one side. Returns
// nothing with fewer than five usable points or a singular system.
std::optional<QuadFit> fit_envelope(const std::vector<FitPoint> &points, std::int8_t side) {
    const std::size_t n = points.size();
    QuadFit fit;
    float sum = 0.0f;
    for (const FitPoint &p : points) sum += p.x;
    fit.x_mean = n == 0 ? std::numeric_limits<float>::quiet_NaN() : sum / float(n);
    // Starting at 1 prevents a division by zero when all x are equal.
    float scale = 1.0f;
    for (const FitPoint &p : points) scale = fmax_nan(scale, std::fabs(p.x - fit.x_mean));
    fit.x_scale = scale;
    std::vector<bool> inlier(n, true);
    const int passes = side == 0 ? 3 : 6;
    for (int pass = 0; pass < passes; ++pass) {
        double s[9] = {};  // 1, t, t², t³, t⁴, y, ty, t²y
        std::size_t count = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (!inlier[i]) continue;
            const double t = double((points[i].x - fit.x_mean) / fit.x_scale);
            const double y = points[i].y;
            s[0] += 1.0;
            s[1] += t;
            s[2] += t * t;
            s[3] += t * t * t;
            s[4] += t * t * t * t;
            s[5] += y;
            s[6] += t * y;
            s[7] += t * t * y;
            ++count;
        }
        if (count < 5) return std::nullopt;
        // Normal equations with the right-hand side in the last column, solved by Gauss-Jordan
        // elimination. The largest remaining entry is taken as pivot to limit rounding error.
        double m[3][4] = {{s[0], s[1], s[2], s[5]}, {s[1], s[2], s[3], s[6]}, {s[2], s[3], s[4], s[7]}};
        for (int j = 0; j < 3; ++j) {
            int piv = j;
            for (int r = j + 1; r < 3; ++r)
                if (std::fabs(m[r][j]) > std::fabs(m[piv][j])) piv = r;
            // Written as a negated comparison so that a NaN pivot is rejected too.
            if (!(std::fabs(m[piv][j]) >= 1e-12)) return std::nullopt;
            if (piv != j)
                for (int c = 0; c < 4; ++c) std::swap(m[piv][c], m[j][c]);
            const double p = m[j][j];
            for (int c = j; c < 4; ++c) m[j][c] /= p;
            for (int r = 0; r < 3; ++r) {
                if (r == j) continue;
                const double f = m[r][j];
                if (f == 0.0) continue;
                for (int c = j; c < 4; ++c) m[r][c] -= f * m[j][c];
            }
        }
        fit.c0 = m[0][3];
        fit.c1 = m[1][3];
        fit.c2 = m[2][3];
        for (std::size_t i = 0; i < n; ++i) {
            const float r = points[i].y - fit.at(points[i].x);
            // Every point is tested again, so one dropped earlier can return. With side = -1 a
            // residual of -2 is dropped, as 2 exceeds 1.5, while +2 is kept; this holds the top
            // curve against stray ink above it, and side = 1 does the same below the bottom curve.
            inlier[i] = std::fabs(r) <= 3.0f && (side == 0 || float(side) * r <= 1.5f);
        }
    }
    std::size_t final_count = 0;
    for (bool b : inlier) final_count += b;
    if (final_count < 5) return std::nullopt;
    std::vector<float> res;
    res.reserve(n);
    // Takes in the dropped points as well, so an edge with many teeth gives a large median even
    // when the curve fits its inliers closely.
    for (const FitPoint &p : points) res.push_back(std::fabs(p.y - fit.at(p.x)));
    fit.roughness = median_of(res);
    return fit;
}

std::optional<Baseline> find_baseline(const GrayImage &strip) {
    const bool debug = env_present(DEMOD_DEBUG);
    const std::uint64_t w = strip.width, h = strip.height;
    const std::uint64_t E = std::min<std::uint64_t>(w, 3132);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN marks a column without ink. The three arrays are filled together, so a column has all of
    // them or none.
    std::vector<float> top(w, nan), bottom(w, nan), centroid(w, nan);
    if (w > 60 && h >= 8) {
        const std::uint64_t yend = std::min<std::uint64_t>(h, 64);
        for (std::uint64_t x = 60; x < E; ++x) {
            float sv = 0.0f, syv = 0.0f;
            bool any = false;
            for (std::uint64_t y = 7; y < yend; ++y) {
                const float v = strip.get(x, y);
                if (!(v >= INK)) continue;
                if (!any) top[x] = float(y);
                any = true;
                // One past the last ink row, so bottom - top is the thickness in rows.
                bottom[x] = float(y + 1);
                sv += v;
                syv += (float(y) + 0.5f) * v;
            }
            if (any) centroid[x] = syv / std::max(sv, 0.000001f);
        }
    }
    struct Sample {
        float centre, top, bottom;
    };
    std::vector<Sample> samples;
    std::string dbg;
    // A final block needs at least 30 columns. With the full 3132 columns the starts run from 60
    // to 3060, which makes 51 samples at most.
    for (std::uint64_t x0 = 60; x0 + 30 <= E; x0 += 60) {
        const std::uint64_t x1 = std::min<std::uint64_t>(x0 + 60, E);
        std::vector<float> tops, bottoms, cents;
        for (std::uint64_t x = x0; x < x1; ++x) {
            if (!std::isnan(top[x])) tops.push_back(top[x]);
            if (!std::isnan(bottom[x])) bottoms.push_back(bottom[x]);
            if (!std::isnan(centroid[x])) cents.push_back(centroid[x]);
        }
        if (tops.size() < 15) continue;
        // The 10th and 90th percentiles follow the outer edges of the ink while ignoring a few
        // stray columns.
        const float t = percentile(tops, 0.1f);
        const float b = percentile(bottoms, 0.9f);
        samples.push_back({float(x0 + x1) / 2.0f, t, b});
        if (debug) dbg += strf(" %.1f/%.1f", double(t / 3.0f), double(percentile(cents, 0.1f) / 3.0f));
    }
    if (debug) debug_write("baseline samples (top/centroid-top, units):" + dbg + "\n");
    if (samples.size() < 6) return std::nullopt;
    std::vector<FitPoint> tp, bp;
    for (const Sample &s : samples) {
        tp.push_back({s.centre, s.top});
        bp.push_back({s.centre, s.bottom});
    }
    // Only the top curve positions the baseline. The bottom curve must also succeed, but it
    // contributes just its roughness.
    std::optional<QuadFit> topfit = fit_envelope(tp, -1);
    if (!topfit) return std::nullopt;
    std::optional<QuadFit> botfit = fit_envelope(bp, 1);
    if (!botfit) return std::nullopt;

    std::vector<float> strokes;
    for (std::uint64_t x = 60; x < E; ++x) {
        if (std::isnan(top[x])) continue;
        // Keeps columns whose ink starts at the fitted top edge or above; those starting lower
        // would distort the stroke thickness.
        if (!(top[x] <= topfit->at(float(x)) + 1.5f)) continue;
        strokes.push_back(bottom[x] - top[x]);
    }
    float H = 2.25f;
    if (strokes.size() >= 8) {
        // Half the median thickness, the distance from the top edge to the middle of the stroke: 5
        // rows give 2.5. Above 18, a stroke of more than 12 units, the ink is no baseline.
        H = percentile(strokes, 0.5f) * 0.5f;
        if (H > 18.0f) {
            if (debug) debug_write(strf("baseline: none, the ink fills the band (%.1f u)\n", double(2.0f * H / 3.0f)));
            return std::nullopt;
        }
    }
    const float cols[3] = {60.0f, float(E + 60) / 2.0f, float(E)};
    float vals[3];
    bool ok = true;
    for (int i = 0; i < 3; ++i) {
        vals[i] = H + topfit->at(cols[i]);
        // The middle line must stay within 13.5 rows of row 24 at the start, middle and end of the
        // measured range.
        if (!(std::fabs(vals[i] - 24.0f) <= 13.5f)) ok = false;
    }
    if (!ok) {
        if (debug)
            debug_write(strf("baseline: none, strays from the ticks' (%.2f/%.2f/%.2f u)\n", double(vals[0] / 3.0f),
                             double(vals[1] / 3.0f), double(vals[2] / 3.0f)));
        return std::nullopt;
    }
    Baseline base;
    base.rows.resize(w);
    for (std::uint64_t x = 0; x < w; ++x) {
        float v = H + topfit->at(float(x));
        // The curve is also evaluated outside the fitted columns, where it may run off; the limits
        // are the same 24 plus or minus 13.5.
        if (v < 10.5f) v = 10.5f;
        if (v > 37.5f) v = 37.5f;
        base.rows[x] = v;
    }
    base.top_roughness = topfit->roughness / 3.0f;
    base.bottom_roughness = botfit->roughness / 3.0f;
    if (debug) {
        auto at = [&](std::uint64_t x) { return round_hundredth(base.rows[std::min(x, w - 1)] / 3.0f); };
        debug_write(strf("baseline: %zu pitches, at start/middle/end %.2f/%.2f/%.2f u (nominal 8), stroke %.2f u, "
                         "roughness top %.2f bottom %.2f u\n",
                         samples.size(), double(at(60)), double(at((E + 60) / 2)), double(at(E - 1)),
                         double(2.0f * H / 3.0f), double(base.top_roughness), double(base.bottom_roughness)));
    }
    return base;
}

// Each output is the ink-weighted centre of a column below the baseline, as a distance in units.
// With the baseline at 24, rows 29 to 57 are read, and equal ink on rows 33 to 35 gives (34.5 -
// 24) / 3 = 3.5. If rows is given, it must hold an entry for each column.
std::vector<float> trace_signal(const GrayImage &strip, const std::vector<float> *rows) {
    const std::uint64_t w = strip.width, h = strip.height;
    std::vector<float> out(w, 0.0f);
    // Starting 1.7 units below the baseline keeps the stroke itself out of the average.
    const float lead = 1.7f * 3.0f;
    for (std::uint64_t x = 0; x < w; ++x) {
        const float B = rows ? (*rows)[x] : 24.0f;
        const std::uint64_t r0 = to_index(fmax_nan(B + lead, 0.0f));
        const std::uint64_t r1 = to_index(fmin_nan(fmax_nan(B + 34.5f, 0.0f), float(h)));
        if (r0 >= r1) continue;
        float sv = 0.0f, syv = 0.0f;
        for (std::uint64_t y = r0; y < r1 && y < h; ++y) {
            const float v = strip.get(x, y);
            if (!(v >= INK)) continue;
            sv += v;
            syv += (float(y) + 0.5f) * v;
        }
        // Too little ink leaves the column at 0, which also rules out dividing by zero.
        if (sv >= 0.6f) out[x] = fmax_nan((syv / sv - B) / 3.0f, 0.0f);
    }
    return out;
}

// The first result field is false for reading A and true for B; the second is true when edge
// roughness decided. A rougher bottom than top favours a reading, as its teeth then hang below the
// baseline.
ReadingChoice choose_reading(const std::optional<Baseline> &A, const std::optional<Baseline> &B, float contrast_a,
                             float contrast_b, float ncc_a, float ncc_b, std::uint8_t use_contrast) {
    if (A && B) {
        const float dA = A->bottom_roughness - A->top_roughness;
        const float dB = B->bottom_roughness - B->top_roughness;
        // With both baselines the differences must have opposite signs and lie more than 0.3
        // apart: 0.25 and -0.1 choose A. A single baseline has to exceed 0.3 alone.
        if (dA > 0.08f && dB < -0.08f && dA - dB > 0.3f) return {false, true};
        if (dB > 0.08f && dA < -0.08f && dB - dA > 0.3f) return {true, true};
    } else if (A) {
        const float dA = A->bottom_roughness - A->top_roughness;
        if (dA > 0.3f) return {false, true};
        if (dA < -0.3f) return {true, true};
    } else if (B) {
        const float dB = B->bottom_roughness - B->top_roughness;
        if (dB > 0.3f) return {true, true};
        if (dB < -0.3f) return {false, true};
    }
    if (use_contrast && std::fabs(contrast_a - contrast_b) > 0.05f) return {!(contrast_a > contrast_b), false};
    // Equal scores choose A, whereas a NaN in either one chooses B.
    return {!(ncc_a >= ncc_b), false};
}

} // namespace velmora::decode
