/*
 * Looks for long thin strokes, darker or lighter than their surroundings, and returns at most
 * eight boxes around them in full-frame pixels, strongest first. The two wrappers choose a working
 * image and its scale, then hand both to find_proposals. There, pixels that stand out from the
 * local mean are grouped into connected components, each gets a straight segment fitted along its
 * principal axis, and brightness sampled across that segment tells a stroke from a mere edge.
 * Survivors of both polarities share one ranking, and heavily overlapping boxes are thinned out at
 * the end.
 */
#include "velmora-decode/decoder/Proposals.h"

namespace velmora::decode {

namespace {

// The units differ: rect is in full-frame pixels, while length stays in working-image pixels. The
// score serves for ranking and is not copied to the output.
struct Candidate {
    Rect rect;
    float score;
    float length;
    float likeness;
    bool dark;
};

// Needs at least one value, since it indexes the sorted copy directly. With an even count it takes
// the upper middle: 1, 2, 3, 4 gives 3.
double median_d(std::vector<float> v) {
    sort_floats(v);
    return v[v.size() / 2];
}

std::uint64_t floor_div_pos(double v) {
    // A negative quotient counts as 0.
    return v <= 0.0 ? 0 : to_index(std::floor(v));
}

} // namespace

std::string proposals_text(const std::vector<CardProposal> &list) {
    std::string s = "[";
    for (std::size_t i = 0; i < list.size(); ++i) {
        const CardProposal &p = list[i];
        if (i) s += ", ";
        s += strf("CardProposal { rect: [%u, %u, %u, %u], score_milli: %u, likeness_milli: %u, dark_ink: %s }",
                  p.rect.x, p.rect.y, p.rect.w, p.rect.h, p.score_milli, p.likeness_milli,
                  p.dark_ink ? "true" : "false");
    }
    return s + "]";
}

// img is the working image, W and H are the full frame's size, and s is working size over full
// size, so dividing by s leads back to full pixels. An empty image yields an empty list.
std::vector<CardProposal> find_proposals(const GrayImage &img, std::uint64_t W, std::uint64_t H, float s) {
    const std::uint64_t w = img.width, h = img.height, Mp = std::max(w, h);
    std::vector<Candidate> cands;
    if (w > 0 && h > 0) {
        const GrayImage B = box_mean(img, 3);
        std::vector<std::uint8_t> mask(w * h);
        std::vector<std::uint8_t> seen(w * h);
        std::vector<std::uint64_t> stack, pixels;
        const float nan = std::numeric_limits<float>::quiet_NaN();
        for (int pol = 0; pol < 2; ++pol) {
            const bool dark = pol == 0;
            // Ten gray levels of distance from the local mean are required, so flat areas stay out
            // of the mask in both passes.
            for (std::uint64_t i = 0; i < w * h; ++i)
                mask[i] = dark ? img.data[i] < B.data[i] - 10.0f : img.data[i] > B.data[i] + 10.0f;
            // The light pass needs fresh marks, or components would be cut by pixels already
            // visited in the dark pass.
            std::fill(seen.begin(), seen.end(), 0);
            for (std::uint64_t start = 0; start < w * h; ++start) {
                if (!mask[start] || seen[start]) continue;
                pixels.clear();
                // Marking on push rather than on pop keeps a pixel from entering the stack twice,
                // which would give it double weight in the sums below.
                seen[start] = 1;
                stack.push_back(start);
                std::uint64_t minx = start % w, maxx = minx, miny = start / w, maxy = miny;
                while (!stack.empty()) {
                    const std::uint64_t p = stack.back();
                    stack.pop_back();
                    pixels.push_back(p);
                    const std::uint64_t x = p % w, y = p / w;
                    minx = std::min(minx, x);
                    maxx = std::max(maxx, x);
                    miny = std::min(miny, y);
                    maxy = std::max(maxy, y);
                    for (std::uint64_t yy = y > 0 ? y - 1 : 0; yy <= std::min(y + 1, h - 1); ++yy)
                        for (std::uint64_t xx = x > 0 ? x - 1 : 0; xx <= std::min(x + 1, w - 1); ++xx) {
                            const std::uint64_t q = yy * w + xx;
                            if (mask[q] && !seen[q]) {
                                seen[q] = 1;
                                stack.push_back(q);
                            }
                        }
                }
                if (std::max(maxx - minx + 1, maxy - miny + 1) < 24) continue;
                // Segment by the principal axis.
                double mx = 0, my = 0;
                for (std::uint64_t p : pixels) {
                    mx += double(p % w);
                    my += double(p / w);
                }
                mx /= double(pixels.size());
                my /= double(pixels.size());
                double sxx = 0, syy = 0, sxy = 0;
                for (std::uint64_t p : pixels) {
                    const double dx = double(p % w) - mx, dy = double(p / w) - my;
                    sxx += dx * dx;
                    syy += dy * dy;
                    sxy += dx * dy;
                }
                // Direction of greatest spread, from the second moments. A level stroke has sxy =
                // 0 and sxx > syy, giving 0; an upright one gives atan2(0, negative) / 2, a
                // quarter turn.
                const double theta = 0.5 * std::atan2(2.0 * sxy, sxx - syy);
                const double ct = std::cos(theta), st = std::sin(theta);
                double umin = 1e300, umax = -1e300, vmin = 1e300, vmax = -1e300;
                for (std::uint64_t p : pixels) {
                    const double dx = double(p % w) - mx, dy = double(p / w) - my;
                    const double u = dx * ct + dy * st, v = dy * ct - dx * st;
                    umin = std::min(umin, u);
                    umax = std::max(umax, u);
                    vmin = std::min(vmin, v);
                    vmax = std::max(vmax, v);
                }
                // The segment is centred on the middle of its extents, not on the centroid, which
                // a blob at one end would pull sideways. The + 1 below counts both end pixels.
                const double cu = (umin + umax) / 2.0, cv = (vmin + vmax) / 2.0;
                const float seg_len = float(umax - umin + 1.0), seg_thick = float(vmax - vmin + 1.0);
                const float seg_cx = float(mx + cu * ct - cv * st), seg_cy = float(my + cu * st + cv * ct);
                const float seg_cos = float(ct), seg_sin = float(st);
                const double length = seg_len, thickness = seg_thick, cx = seg_cx, cy = seg_cy, c = seg_cos,
                             sn = seg_sin;
                // With a longer side of 2000, a stroke must be at least 200 long; one of 240 may
                // be at most 40 thick.
                if (length < 0.1 * double(Mp) || thickness > length / 6.0) continue;

                // Stroke profile.
                const double hw = std::max(0.5 * thickness, 0.75);
                // One station per three pixels of length, within 16 to 96: a length of 240 gives
                // 80.
                const int N = int(std::clamp(std::floor(length / 3.0), 16.0, 96.0));
                const int K = int(std::max(std::ceil(2.0 * hw), 2.0));
                // The side samples start clear of the stroke. For thickness 6, hw is 3, base is 6
                // and step is 2, so they lie 6, 7 and 8 pixels from the axis.
                const double base = hw + std::max(0.5 * thickness, 2.0);
                const double step = std::max(0.25 * thickness, 2.0);
                const double offs[3] = {base, base + step / 2.0, base + step};
                const double nx = -sn, ny = c;
                std::vector<float> contrasts, balances;
                for (int i = 0; i < N; ++i) {
                    const double t = (double(i) + 0.5) * length / double(N) - length / 2.0;
                    const double px = cx + t * c, py = cy + t * sn;
                    // Starting from NaN lets the check below recognise a station that got no
                    // usable ink sample.
                    float ink = nan;
                    for (int j = 0; j <= K; ++j) {
                        const double o = 2.0 * double(j) * hw / double(K) - hw;
                        const float v = sample_bilinear(img, px + o * nx, py + o * ny, nan);
                        ink = dark ? fmin_nan(ink, v) : fmax_nan(ink, v);
                    }
                    double side[2] = {0, 0};
                    int cnt[2] = {0, 0};
                    for (int k = 0; k < 3; ++k)
                        for (int sd = 0; sd < 2; ++sd) {
                            const double sg = sd == 0 ? -1.0 : 1.0;
                            const float v = sample_bilinear(img, px + sg * offs[k] * nx, py + sg * offs[k] * ny, nan);
                            if (!std::isnan(v)) {
                                side[sd] += v;
                                ++cnt[sd];
                            }
                        }
                    // A station needs ink and at least one sample on both sides; near the frame
                    // border it may have neither, and is left out.
                    if (std::isnan(ink) || cnt[0] == 0 || cnt[1] == 0) continue;
                    const double s1 = side[0] / cnt[0], s2 = side[1] / cnt[1];
                    // Comparing with the less favourable side rejects plain edges. Dark ink 60
                    // between 200 and 190 has contrast 130 and imbalance 10; an edge with sides
                    // 200 and 60 has contrast 0 and imbalance 140.
                    const double contrast = dark ? std::min(s1, s2) - ink : ink - std::max(s1, s2);
                    contrasts.push_back(float(contrast));
                    balances.push_back(float(std::fabs(s1 - s2)));
                }
                double likeness = 0.0;
                if (!contrasts.empty()) {
                    const double cm = std::max(median_d(contrasts), 0.0), bm = median_d(balances);
                    // Contrast 130 with imbalance 10 gives 130 / 144, about 0.90. The constant 4
                    // keeps the divisor above zero and holds down very faint strokes.
                    likeness = clampd(cm / (cm + bm + 4.0), 0.0, 1.0);
                }
                // Rectangle in full-image pixels.
                const float Lf = 0.5f * seg_len + 0.07f * seg_len;
                const double L = Lf;
                // Half the box's width across the stroke. Length 240 and thickness 6 give
                // max(10.8, 15) = 15, while the half length is 0.57 * 240 = 136.8.
                const double a = std::max(0.045 * length, 2.5 * thickness);
                // Half sizes of the upright box that encloses the tilted rectangle.
                const double hx = std::fabs(L * c) + std::fabs(a * sn), hy = std::fabs(a * c) + std::fabs(L * sn);
                const std::uint64_t x0 = floor_div_pos(std::max((cx - hx) / double(s), 0.0));
                const std::uint64_t y0 = floor_div_pos(std::max((cy - hy) / double(s), 0.0));
                const std::uint64_t x1 = std::min<std::uint64_t>(floor_div_pos((cx + hx) / double(s)), W);
                const std::uint64_t y1 = std::min<std::uint64_t>(floor_div_pos((cy + hy) / double(s)), H);
                // Clamping to the frame can leave nothing, and the unsigned subtractions below
                // rely on x1 > x0 and y1 > y0.
                if (x0 >= x1 || y0 >= y1) continue;
                // The last factor favours slender strokes: full weight up to a thickness/length
                // ratio of 0.05, 0.6 at 0.075, and 0.2 from 0.1 on. The added 0.05 lets a stroke
                // of zero likeness still rank by length.
                const double score = length * (likeness + 0.05) *
                                     (0.2 + 0.8 * clampd((0.1 - thickness / length) / 0.05, 0.0, 1.0));
                cands.push_back({Rect{std::uint32_t(x0), std::uint32_t(y0), std::uint32_t(x1 - x0),
                                      std::uint32_t(y1 - y0)},
                                 float(score), float(length), float(likeness), dark});
            }
        }
    }
    // Full ties keep discovery order, dark strokes first and then scan order, so the result is
    // repeatable.
    std::stable_sort(cands.begin(), cands.end(), [](const Candidate &a, const Candidate &b) {
        if (a.score != b.score) return a.score > b.score;
        return a.length > b.length;
    });
    // These pointers refer into cands, which must not grow or be reordered from here on.
    std::vector<const Candidate *> accepted;
    for (const Candidate &c : cands) {
        if (accepted.size() >= 8) break;
        bool overlaps = false;
        for (const Candidate *a : accepted) {
            // Signed 64-bit values let boxes that lie apart give a negative extent instead of
            // wrapping around.
            const std::int64_t ix = std::min<std::int64_t>(std::int64_t(a->rect.x) + a->rect.w,
                                                           std::int64_t(c.rect.x) + c.rect.w) -
                                    std::max<std::int64_t>(a->rect.x, c.rect.x);
            const std::int64_t iy = std::min<std::int64_t>(std::int64_t(a->rect.y) + a->rect.h,
                                                           std::int64_t(c.rect.y) + c.rect.h) -
                                    std::max<std::int64_t>(a->rect.y, c.rect.y);
            const std::uint64_t inter = ix > 0 && iy > 0 ? std::uint64_t(ix) * std::uint64_t(iy) : 0;
            const std::uint64_t smaller =
                std::min(std::uint64_t(a->rect.w) * a->rect.h, std::uint64_t(c.rect.w) * c.rect.h);
            // Measured against the smaller box, so a small box inside a large one counts as a
            // duplicate. If the smaller has 2000 pixels, 1400 shared ones are enough.
            if (10 * inter >= 7 * smaller) {
                overlaps = true;
                break;
            }
        }
        if (!overlaps) accepted.push_back(&c);
    }
    std::vector<CardProposal> out;
    for (const Candidate *c : accepted) {
        CardProposal p;
        p.rect = c->rect;
        // Derived from relative length, not from the ranking score, so these values need not fall
        // along the list. A stroke half as long as the longer side already reaches 1000.
        p.score_milli = std::uint32_t(to_unsigned<std::uint32_t>(
            double(std::min(c->length / float(std::max<std::uint64_t>(Mp, 1)) * 2000.0f, 1000.0f))));
        p.likeness_milli = std::uint32_t(std::min(rnd(1000.0 * double(c->likeness)), 1000.0));
        p.dark_ink = c->dark;
        out.push_back(p);
    }
    if (env_present(SEARCH_DEBUG))
        debug_write("proposals (" + std::to_string(out.size()) + "): " + proposals_text(out) + "\n");
    return out;
}

// Large frames reuse the search's own level with target 2000 when the list has one; otherwise the
// image is scaled as for a locate.
std::vector<CardProposal> proposals_for_search(const std::vector<ScaleLevel> &levels, const GrayImage &gray) {
    const std::uint64_t M = std::max(gray.width, gray.height);
    if (M > 2000)
        for (const ScaleLevel &l : levels)
            if (l.target == 2000) return find_proposals(l.scaled(gray), gray.width, gray.height, l.scale);
    return proposals_for_locate(gray);
}

std::vector<CardProposal> proposals_for_locate(const GrayImage &gray) {
    const std::uint64_t M = std::max(gray.width, gray.height);
    // Only ever shrinks: a longer side of 4000 gives 0.5, one of 1500 gives 1. The inner max
    // avoids dividing by zero on an empty frame.
    const float s = std::min(2000.0f / float(std::max<std::uint64_t>(M, 1)), 1.0f);
    // A factor that keeps the size leaves the image as it is: no copy needed.
    const std::uint64_t w2 = std::max<std::uint64_t>(to_index(rndf(float(gray.width) * s)), 1);
    const std::uint64_t h2 = std::max<std::uint64_t>(to_index(rndf(float(gray.height) * s)), 1);
    if (w2 == gray.width && h2 == gray.height) return find_proposals(gray, gray.width, gray.height, s);
    return find_proposals(resample_area(gray, s), gray.width, gray.height, s);
}

} // namespace velmora::decode
