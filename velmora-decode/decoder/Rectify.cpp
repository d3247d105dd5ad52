/*
 * Finds four small marks in a gray image and straightens the area they span into a raster of fixed
 * size. ink_mask turns gray into ink bits; find_ticks passes them to rectify, which groups them
 * into blobs, filters these by size and shape and picks the largest convex quad among the
 * outermost ones. If no strict quad turns up, find_ticks may try again with darker thresholds. The
 * ordered corners can then serve solve_homography, whose matrix resample_card uses to fetch each
 * raster pixel from the gray image. No state is kept between calls.
 */
#include "velmora-decode/decoder/Rectify.h"

namespace velmora::decode {

namespace {

double dist(const Point &a, const Point &b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Twice the signed area; the sign tells the winding. Callers halve it, and take the absolute value
// where only size matters.
double shoelace(const std::vector<Point> &p) {
    double s = 0.0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        const Point &a = p[i];
        const Point &b = p[(i + 1) % p.size()];
        s += a.x * b.y - b.x * a.y;
    }
    return s;
}

// Leaves the ink count to count_ink; a caller that reads m.ink must run that afterwards.
InkMask threshold_mask(const GrayImage &S, float T) {
    InkMask m;
    m.width = S.width;
    m.height = S.height;
    m.bits.resize(S.data.size());
    for (std::size_t i = 0; i < S.data.size(); ++i) m.bits[i] = S.data[i] < T ? 1 : 0;
    return m;
}

void count_ink(InkMask &m) {
    m.ink = 0;
    for (auto b : m.bits) m.ink += b == 1;
}

} // namespace

// Starts with the global threshold T. If more than 8% of the pixels come out as ink and an option
// allows it, the bits are replaced by a comparison with the local mean, which copes better with
// shading and large dark areas.
InkMask ink_mask(const GrayImage &S, float T, const DecodeOptions &options) {
    const std::uint64_t w = S.width, h = S.height, n = w * h;
    InkMask m = threshold_mask(S, T);
    count_ink(m);
    const float fraction = float(m.ink) / float(std::max<std::uint64_t>(n, 1));
    if ((options.local_mask || options.mask_floor) && fraction > 0.08f) {
        const std::vector<float> M = box_mean(S, 7).data;
        // With no floor requested, the lowest float lets the M[i] > F test pass for ordinary
        // values.
        float F = std::numeric_limits<float>::lowest();
        if (options.mask_floor) {
            std::vector<float> sorted = S.data;
            sort_floats(sorted);
            // The gray level about 2% up from the darkest pixel. The index is valid because an
            // empty image has fraction 0 and never gets here.
            const float p = sorted[(n - 1) / 50];
            // Halfway between that dark level and T: p = 40 and T = 120 give 80. Surroundings
            // darker than this yield no ink, which suppresses texture inside dark areas.
            F = p + (T - p) * 0.5f;
        }
        for (std::uint64_t i = 0; i < n; ++i) m.bits[i] = (S.data[i] < M[i] - 12.0f && M[i] > F) ? 1 : 0;
        // The bits were rewritten, so the earlier count no longer holds.
        count_ink(m);
    }
    if (env_present(RECTIFY_DEBUG)) {
        debug_write(strf("mask: %llux%llu otsu %.1f ink %.2f%%\n", (unsigned long long)w, (unsigned long long)h,
                         double(T), double(float(m.ink) * 100.0f / float(std::max<std::uint64_t>(n, 1)))));
    }
    return m;
}

// The given mask is tried first. Retries run only if both options are set and that try was not
// strict, and they can replace its result only with a strict quad; otherwise the first result
// stands, relaxed or empty.
TickQuad find_ticks(const GrayImage &S, float T, const InkMask &mask, const DecodeOptions &options) {
    TickQuad result = rectify(mask, options.strict_quad);
    if (options.strict_quad && options.threshold_retries && result.status != TICKS_STRICT) {
        // Bins are 1/32 of a gray level wide, so 255 falls into bin 8160. Counting finds the 2%
        // dark level without sorting the image.
        std::vector<std::uint64_t> hist(8193, 0);
        for (float v : S.data) {
            float c = clampf(v, 0.0f, 255.0f);
            ++hist[std::min<std::uint64_t>(to_index(double(c * 32.0f)), 8192)];
        }
        const std::uint64_t n = S.data.size();
        const float qf = float(std::max<std::uint64_t>(n, 1) - 1) * 0.02f;
        const std::uint64_t q = to_index(qf);
        // Stays at 255 if the image is empty, as no bin then exceeds q.
        float p = 255.0f;
        std::uint64_t run = 0;
        for (std::size_t b = 0; b < hist.size(); ++b) {
            run += hist[b];
            if (run > q) {
                p = float(b) / 32.0f;
                break;
            }
        }
        for (float factor : {0.6f, 0.35f}) {
            // Both retries move the threshold towards the dark level: with p = 40 and T = 120 they
            // use 88, then 68. Less gray passes as ink, which can separate marks that had merged
            // with their surroundings.
            const float Ti = p + (T - p) * factor;
            InkMask mi = threshold_mask(S, Ti);
            // rectify never reads the ink count, so this mask can go without one.
            TickQuad r = rectify(mi, 1);
            if (r.status == TICKS_STRICT) return r;
        }
    }
    return result;
}

// Groups ink pixels that touch by side or corner, in scan order of their first pixel. Label 0
// means unvisited, hence ids start at 1; labelling on push counts a pixel just once.
std::vector<Blob> find_blobs(const InkMask &mask) {
    const std::uint64_t w = mask.width, h = mask.height, n = w * h;
    std::vector<std::uint32_t> label(n, 0);
    std::vector<Blob> blobs;
    std::vector<std::uint64_t> stack;
    for (std::uint64_t start = 0; start < n; ++start) {
        if (mask.bits[start] != 1 || label[start] != 0) continue;
        const std::uint32_t id = std::uint32_t(blobs.size() + 1);
        Blob b;
        b.min_x = start % w;
        b.max_x = b.min_x;
        b.min_y = start / w;
        b.max_y = b.min_y;
        double sx = 0.0, sy = 0.0;
        label[start] = id;
        stack.push_back(start);
        while (!stack.empty()) {
            const std::uint64_t p = stack.back();
            stack.pop_back();
            const std::uint64_t x = p % w, y = p / w;
            ++b.area;
            sx += double(x);
            sy += double(y);
            b.min_x = std::min(b.min_x, x);
            b.max_x = std::max(b.max_x, x);
            b.min_y = std::min(b.min_y, y);
            b.max_y = std::max(b.max_y, y);
            const std::uint64_t y0 = y > 0 ? y - 1 : 0, y1 = std::min(y + 1, h - 1);
            const std::uint64_t x0 = x > 0 ? x - 1 : 0, x1 = std::min(x + 1, w - 1);
            for (std::uint64_t yy = y0; yy <= y1; ++yy)
                for (std::uint64_t xx = x0; xx <= x1; ++xx) {
                    const std::uint64_t q = yy * w + xx;
                    if (mask.bits[q] == 1 && label[q] == 0) {
                        label[q] = id;
                        stack.push_back(q);
                    }
                }
        }
        b.cx = sx / double(b.area);
        b.cy = sy / double(b.area);
        blobs.push_back(b);
    }
    return blobs;
}

// Returns a default TickQuad when fewer than four candidates remain or no four of them form a
// convex quad. A non-zero strict tries the shape checks first and falls back to relaxed mode, so
// callers must look at the status.
TickQuad rectify(const InkMask &mask, std::uint8_t strict) {
    TickQuad none;
    const std::uint64_t n = mask.width * mask.height;
    std::vector<Blob> blobs = find_blobs(mask);
    std::uint64_t max_area = 0;
    for (const Blob &b : blobs) max_area = std::max(max_area, b.area);
    std::vector<const Blob *> cands;
    for (const Blob &b : blobs) {
        // Drops specks of up to 5 pixels and the largest blob, together with any blob equal to it
        // in area.
        if (!(b.area > 5 && b.area < max_area)) continue;
        // At most 1/400 of the mask: 200 pixels for a mask of 400 by 200.
        if (b.area > n / 400) continue;
        const double bw = double(b.max_x - b.min_x + 1), bh = double(b.max_y - b.min_y + 1);
        if (double(b.area) / (bw * bh) < 0.3) continue;
        if (std::max(bw, bh) / std::min(bw, bh) > 3.5) continue;
        // Points into blobs, which must stay unchanged while cands is in use.
        cands.push_back(&b);
    }
    if (cands.size() <= 3) return none;
    double mx = 0.0, my = 0.0;
    for (const Blob *b : cands) {
        mx += b->cx;
        my += b->cy;
    }
    mx /= double(cands.size());
    my /= double(cands.size());
    // Farthest from the common centre first, since the wanted marks are expected at the outside.
    std::stable_sort(cands.begin(), cands.end(), [&](const Blob *a, const Blob *b) {
        const double da = (a->cx - mx) * (a->cx - mx) + (a->cy - my) * (a->cy - my);
        const double db = (b->cx - mx) * (b->cx - mx) + (b->cy - my) * (b->cy - my);
        return da > db;
    });
    // Bounds the four-deep loop below: 16 candidates make 1820 combinations per mode.
    if (cands.size() > 16) cands.resize(16);
    const std::size_t k = cands.size();

    double best = -1.0;
    std::array<std::size_t, 4> chosen{};
    bool chosen_strict = false;
    std::vector<bool> modes = strict ? std::vector<bool>{true, false} : std::vector<bool>{false};
    for (bool strict_mode : modes) {
        for (std::size_t i = 0; i < k; ++i)
            for (std::size_t j = i + 1; j < k; ++j)
                for (std::size_t l = j + 1; l < k; ++l)
                    for (std::size_t m = l + 1; m < k; ++m) {
                        const Blob *q4[4] = {cands[i], cands[j], cands[l], cands[m]};
                        Quad pts;
                        for (int t = 0; t < 4; ++t) pts[t] = {q4[t]->cx, q4[t]->cy};
                        std::vector<Point> hull = convex_hull(std::vector<Point>(pts.begin(), pts.end()));
                        // Fewer than four hull points means that one lies inside the others, on a
                        // line between them or on top of another.
                        if (hull.size() != 4) continue;
                        const double area = std::fabs(shoelace(hull)) * 0.5;
                        // Only a larger quad can win, so the costlier strict checks are skipped
                        // for the rest.
                        if (!(area > best)) continue;
                        if (strict_mode) {
                            std::uint64_t amin = q4[0]->area, amax = q4[0]->area;
                            for (int t = 1; t < 4; ++t) {
                                amin = std::min(amin, q4[t]->area);
                                amax = std::max(amax, q4[t]->area);
                            }
                            // Four marks of one kind should be similar in size; areas of 10 and 41
                            // are too far apart.
                            if (amax > 4 * amin) continue;
                            std::optional<Quad> Q = order_corners(pts);
                            if (!Q) continue;
                            const double a = dist((*Q)[0], (*Q)[1]), b = dist((*Q)[2], (*Q)[3]);
                            const double c = dist((*Q)[1], (*Q)[2]), d = dist((*Q)[3], (*Q)[0]);
                            // Opposite sides may differ by a factor of two at most, which leaves
                            // room for perspective.
                            if (std::max(a, b) > 2.0 * std::min(a, b)) continue;
                            if (std::max(c, d) > 2.0 * std::max(std::min(c, d), 0.000001)) continue;
                            // Long sides over short sides, relative to the expected ratio: 1 is a
                            // perfect match. The negated test below also rejects NaN.
                            const double r = ((a + b) / std::max(c + d, 0.000001)) / CARD_TICK_RATIO;
                            if (!(r >= 0.4 && r <= 2.5)) continue;
                        }
                        best = area;
                        chosen = {i, j, l, m};
                        chosen_strict = strict_mode;
                    }
        // Relaxed mode runs only when strict mode found nothing, so best is still -1 at that point
        // and its search starts afresh.
        if (best > 0.0 || !strict_mode) break;
    }
    if (best <= 0.0) return none;
    Quad pts;
    for (int t = 0; t < 4; ++t) pts[t] = {cands[chosen[t]]->cx, cands[chosen[t]]->cy};
    std::optional<Quad> Q = order_corners(pts);
    if (!Q) return none;
    TickQuad result;
    result.status = chosen_strict ? TICKS_STRICT : TICKS_RELAXED;
    result.corners = *Q;
    const Quad &C = *Q;
    const double lng = (dist(C[0], C[1]) + dist(C[2], C[3])) / 2.0;
    const double sht = std::max((dist(C[1], C[2]) + dist(C[3], C[0])) / 2.0, 0.000001);
    const double r = clampd((lng / sht) / CARD_TICK_RATIO, 0.0, 2.0);
    // Runs from 500 to 1000 by how well the side ratio fits: r = 1 gives 1000, r = 0.8 gives 900,
    // and r = 2 or more gives 500. Whether the quad was strict shows in the status alone.
    const double conf = std::min(((1.0 - std::min(std::fabs(r - 1.0), 1.0)) * 0.5 + 0.5) * 1000.0, 1000.0);
    result.confidence = to_unsigned<std::uint16_t>(conf);

    if (env_present(RECTIFY_DEBUG)) {
        std::string quad = "[";
        for (int t = 0; t < 4; ++t) {
            if (t) quad += ", ";
            quad += "(" + shortest(round_tenth(C[t].x)) + ", " + shortest(round_tenth(C[t].y)) + ")";
        }
        quad += "]";
        std::string text = strf("rectify: %zu blobs, %zu candidates, quad %s (area %.0f)\n", blobs.size(), k,
                                quad.c_str(), best);
        for (const Blob *b : cands)
            text += strf("  cand (%.1f,%.1f) area %llu bbox [%llu, %llu, %llu, %llu]\n", b->cx, b->cy,
                         (unsigned long long)b->area, (unsigned long long)b->min_x, (unsigned long long)b->min_y,
                         (unsigned long long)b->max_x, (unsigned long long)b->max_y);
        debug_write(text);
    }
    return result;
}

// Monotone chain: after sorting, one sweep builds the lower side and a reverse sweep the upper.
// Duplicates and points on a straight edge are dropped, so three or more points in one line come
// back as just the two ends.
std::vector<Point> convex_hull(std::vector<Point> points) {
    std::stable_sort(points.begin(), points.end(), [](const Point &a, const Point &b) {
        if (a.x != b.x) return a.x < b.x;
        return a.y < b.y;
    });
    std::vector<Point> uniq;
    for (const Point &p : points)
        if (uniq.empty() || !(uniq.back().x == p.x && uniq.back().y == p.y)) uniq.push_back(p);
    if (uniq.size() <= 2) return uniq;
    // Positive when o, a, b turn in the direction of the hull. Popping on <= 0 also removes
    // collinear points.
    auto cross = [](const Point &o, const Point &a, const Point &b) {
        return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
    };
    std::vector<Point> lower, upper;
    for (const Point &p : uniq) {
        while (lower.size() >= 2 && cross(lower[lower.size() - 2], lower.back(), p) <= 0) lower.pop_back();
        lower.push_back(p);
    }
    for (auto it = uniq.rbegin(); it != uniq.rend(); ++it) {
        while (upper.size() >= 2 && cross(upper[upper.size() - 2], upper.back(), *it) <= 0) upper.pop_back();
        upper.push_back(*it);
    }
    // Each chain ends with the point the other begins with, so both last points go before joining.
    lower.pop_back();
    upper.pop_back();
    lower.insert(lower.end(), upper.begin(), upper.end());
    return lower;
}

// Returns the corners in winding order, with the longer pair of opposite sides at 0-1 and 2-3;
// equal sums keep the hull's order. Which long side comes first follows from position alone, so a
// half turn is not resolved.
std::optional<Quad> order_corners(const Quad &points) {
    std::vector<Point> hull = convex_hull(std::vector<Point>(points.begin(), points.end()));
    if (hull.size() != 4) return std::nullopt;
    if (shoelace(hull) * 0.5 < 0.0) std::reverse(hull.begin(), hull.end());
    const double s1 = dist(hull[0], hull[1]) + dist(hull[2], hull[3]);
    const double s2 = dist(hull[1], hull[2]) + dist(hull[3], hull[0]);
    // Shifting by one corner swaps the side pairs but keeps the winding. An upright box 100 wide
    // and 300 high has s1 = 200 and s2 = 600, so it is shifted.
    if (s1 < s2) return Quad{hull[1], hull[2], hull[3], hull[0]};
    return Quad{hull[0], hull[1], hull[2], hull[3]};
}

// Finds the matrix that takes each from point to its to point, with the last entry fixed at 1.
// Every pair gives two linear equations, and the eight are solved by Gauss-Jordan elimination.
std::optional<Homography> solve_homography(const Quad &from, const Quad &to) {
    double m[8][9];
    for (int i = 0; i < 4; ++i) {
        const double u = from[i].x, v = from[i].y, x = to[i].x, y = to[i].y;
        const double r0[9] = {u, v, 1, 0, 0, 0, -x * u, -x * v, x};
        const double r1[9] = {0, 0, 0, u, v, 1, -y * u, -y * v, y};
        std::copy(r0, r0 + 9, m[2 * i]);
        std::copy(r1, r1 + 9, m[2 * i + 1]);
    }
    for (int j = 0; j < 8; ++j) {
        int piv = j;
        for (int r = j + 1; r < 8; ++r)
            if (std::fabs(m[r][j]) > std::fabs(m[piv][j])) piv = r;
        // No usable pivot means the points do not determine a mapping, for example when two from
        // points coincide. The negated form also catches NaN.
        if (!(std::fabs(m[piv][j]) >= 1e-12)) return std::nullopt;
        if (piv != j)
            for (int c = 0; c < 9; ++c) std::swap(m[piv][c], m[j][c]);
        const double p = m[j][j];
        for (int c = j; c < 9; ++c) m[j][c] /= p;
        for (int r = 0; r < 8; ++r) {
            if (r == j) continue;
            // Saved first because the loop below overwrites m[r][j] in its first step.
            const double f = m[r][j];
            if (f == 0.0) continue;
            for (int c = j; c < 9; ++c) m[r][c] -= f * m[j][c];
        }
    }
    Homography h{};
    // The left part is now the identity, so the last column holds the solution.
    for (int i = 0; i < 8; ++i) h[i] = m[i][8];
    h[8] = 1.0;
    return h;
}

// h must lead from raster coordinates to gray-image coordinates, not the other way round. Walking
// over the output gives every raster pixel a value, with no holes.
GrayImage resample_card(const GrayImage &gray, const Homography &h) {
    GrayImage out = GrayImage::filled(RASTER_WIDTH, RASTER_HEIGHT, 0.0f);
    for (std::uint64_t r = 0; r < RASTER_HEIGHT; ++r)
        for (std::uint64_t c = 0; c < RASTER_WIDTH; ++c) {
            // Pixel centres lie at half positions in the mapping, while sample_bilinear gets
            // whole-number centres; hence + 0.5 here and - 0.5 after the division.
            const double u = double(c) + 0.5, v = double(r) + 0.5;
            const double d = h[8] + (h[7] * v + h[6] * u);
            const double x = (h[0] * u + h[1] * v + h[2]) / d - 0.5;
            const double y = (h[3] * u + h[4] * v + h[5]) / d - 0.5;
            out.data[r * RASTER_WIDTH + c] = sample_bilinear(gray, x, y, 255.0f);
        }
    return out;
}

} // namespace velmora::decode
