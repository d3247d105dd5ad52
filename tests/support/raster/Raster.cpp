/*
 * Draws a scan card in software and makes test images of it: a flat grey raster, or a camera frame
 * with rotation, tilt, blur, uneven light and noise. The card's JSON becomes polylines in path
 * units, Canvas fills and strokes these on a supersampled grid and averages the grid into ink
 * coverage from 0 to 1, and render_frame() samples that coverage through the inverse of the card's
 * placement. Randomness comes from seeded generators, so a test can repeat an image. The PNG and
 * JPEG helpers work on tightly packed RGBA rows.
 */
#include "tests/support/raster/Raster.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <png.h>

#include "velmora-codec/Symbols.h"
#include "velmora-core/MarkIdentity.h"
#include "velmora-core/ScanCard.h"

namespace velmora::raster {

// One byte for each sample, ss by ss samples to a pixel: 10 by 4 pixels at ss 3 take 30 * 12 = 360
// bytes.
Canvas::Canvas(int width, int height, int ss)
    : w_(width), h_(height), ss_(ss), bits_(std::size_t(width) * ss * std::size_t(height) * ss, 0) {}

// Even-odd scanline fill: each sample row collects its crossings with the edges, sorts them and
// fills between pairs. The last point joins the first without being repeated. Samples are set to 1
// and not added up, so overlapping shapes do not count twice.
void Canvas::fill_polygon(const Polyline &poly) {
    if (poly.size() < 3) return;
    double ymin = poly[0].y, ymax = poly[0].y;
    for (const Pt &p : poly) {
        ymin = std::min(ymin, p.y);
        ymax = std::max(ymax, p.y);
    }
    const int W = w_ * ss_, H = h_ * ss_;
    // Row j has its centre at (j + 0.5)/ss, and the range is rounded outwards. For y from 1 to 2
    // at ss 4 the rows are 3 to 8; the outer two lie outside the shape and find no crossings.
    int j0 = std::max(0, int(std::floor(ymin * ss_ - 0.5)));
    int j1 = std::min(H - 1, int(std::ceil(ymax * ss_ - 0.5)));
    std::vector<double> xs;
    for (int j = j0; j <= j1; ++j) {
        const double y = (j + 0.5) / ss_;
        xs.clear();
        for (std::size_t i = 0; i < poly.size(); ++i) {
            const Pt &a = poly[i];
            const Pt &b = poly[(i + 1) % poly.size()];
            // An edge counts at its lower y but not at its higher one, so a vertex where the path
            // passes through is one crossing and the number of crossings stays even. Horizontal
            // edges fail both tests, which keeps the divisor from being zero.
            if ((a.y <= y && b.y > y) || (b.y <= y && a.y > y)) xs.push_back(a.x + (y - a.y) / (b.y - a.y) * (b.x - a.x));
        }
        std::sort(xs.begin(), xs.end());
        for (std::size_t k = 0; k + 1 < xs.size(); k += 2) {
            // Sample i is covered when its centre (i + 0.5)/ss lies in [x0, x1).
            int i0 = std::max(0, int(std::ceil(xs[k] * ss_ - 0.5)));
            // At ss 4 a span from 1 to 2 gives samples 4 to 7, exactly those of pixel 1, so shapes
            // that share an edge share no samples.
            int i1 = std::min(W - 1, int(std::ceil(xs[k + 1] * ss_ - 0.5)) - 1);
            std::uint8_t *row = bits_.data() + std::size_t(j) * W;
            for (int i = i0; i <= i1; ++i) row[i] = 1;
        }
    }
}

// Fills one rectangle per segment, then closes the gap on the outer side of each corner. The ends
// of an open path are cut flat at their points.
void Canvas::stroke(const Polyline &in, double width) {
    Polyline pts;
    // Repeated points go first, because a segment of no length would make normal() divide by zero.
    for (const Pt &p : in)
        if (pts.empty() || pts.back().x != p.x || pts.back().y != p.y) pts.push_back(p);
    if (pts.size() < 2) return;
    // A path that ends where it began loses the repeated point; indices then wrap round, so the
    // starting corner gets a join too.
    const bool closed = pts.size() > 2 && pts.front().x == pts.back().x && pts.front().y == pts.back().y;
    if (closed) pts.pop_back();
    const double hw = width / 2.0;
    const std::size_t nseg = closed ? pts.size() : pts.size() - 1;
    auto normal = [&](std::size_t s) {
        const Pt &a = pts[s];
        const Pt &b = pts[(s + 1) % pts.size()];
        double dx = b.x - a.x, dy = b.y - a.y, l = std::hypot(dx, dy);
        return Pt{-dy / l, dx / l};
    };
    for (std::size_t s = 0; s < nseg; ++s) {
        const Pt &a = pts[s];
        const Pt &b = pts[(s + 1) % pts.size()];
        Pt n = normal(s);
        fill_polygon({{a.x + n.x * hw, a.y + n.y * hw},
                      {b.x + n.x * hw, b.y + n.y * hw},
                      {b.x - n.x * hw, b.y - n.y * hw},
                      {a.x - n.x * hw, a.y - n.y * hw}});
    }
    // Joins.
    const std::size_t first = closed ? 0 : 1, last = closed ? pts.size() : pts.size() - 1;
    // An open path has joins at its inner points only, a closed one at every point.
    for (std::size_t k = first; k < last; ++k) {
        const std::size_t sin_ = (k + pts.size() - 1) % pts.size(), sout = k;
        const Pt P = pts[k];
        const Pt n1 = normal(sin_), n2 = normal(sout);
        const double cross = n1.x * n2.y - n1.y * n2.x;
        // Parallel normals mean the path runs straight on and leaves no gap. A path that doubles
        // back exactly also ends here and gets no join.
        if (std::fabs(cross) < 1e-12) continue;
        // Outer side: the side the path turns away from.
        const double side = cross > 0 ? -1.0 : 1.0;
        const Pt a{P.x + side * n1.x * hw, P.y + side * n1.y * hw};
        const Pt b{P.x + side * n2.x * hw, P.y + side * n2.y * hw};
        // Mitre tip: along the bisector of the normals.
        Pt bis{n1.x + n2.x, n1.y + n2.y};
        const double bl = std::hypot(bis.x, bis.y);
        const double cos_half = bl / 2.0;
        // The sum of two unit normals has length 2·cos(half the turn). Past a mitre ratio of 4, a
        // turn of about 151 degrees, the tip would shoot far out, so the corner is bevelled
        // instead.
        if (bl < 1e-12 || 1.0 / cos_half > 4.0) {
            fill_polygon({P, a, b});
            continue;
        }
        // At a right-angle turn cos_half is about 0.707, so the tip lies about 1.414 half widths
        // from the corner.
        const double len = hw / cos_half;
        const Pt m{P.x + side * bis.x / bl * len, P.y + side * bis.y / bl * len};
        fill_polygon({P, a, m, b});
    }
}

// A pixel's coverage is the share of its samples that are set: at ss 4, 8 of 16 give 0.5.
std::vector<float> Canvas::coverage() const {
    std::vector<float> out(std::size_t(w_) * h_, 0.0f);
    const int W = w_ * ss_;
    const float area = float(ss_ * ss_);
    for (int y = 0; y < h_; ++y)
        for (int x = 0; x < w_; ++x) {
            int c = 0;
            for (int j = 0; j < ss_; ++j) {
                const std::uint8_t *row = bits_.data() + std::size_t(y * ss_ + j) * W + std::size_t(x) * ss_;
                for (int i = 0; i < ss_; ++i) c += row[i];
            }
            out[std::size_t(y) * w_ + x] = float(c) / area;
        }
    return out;
}

namespace {

// Only M and L with absolute coordinates are read; other characters are skipped, so a closing
// command adds no point and a second M continues the same polyline. strtod passes over white space
// but not over a comma, so x and y have to be apart by white space.
Polyline parse_path(const std::string &path) {
    Polyline p;
    std::size_t i = 0;
    while (i < path.size()) {
        char c = path[i];
        if (c == 'M' || c == 'L') {
            ++i;
            char *end = nullptr;
            double x = std::strtod(path.c_str() + i, &end);
            double y = std::strtod(end, &end);
            i = std::size_t(end - path.c_str());
            p.push_back({x, y});
        } else {
            ++i;
        }
    }
    return p;
}

// A plain text search and no JSON parser: the value must follow the colon directly, and strings
// may hold no escaped quotes, nor a closing bracket inside an array. A missing key gives an empty
// list.
std::vector<std::string> string_items(const std::string &json, const std::string &key) {
    std::vector<std::string> items;
    std::size_t k = json.find("\"" + key + "\":");
    if (k == std::string::npos) return items;
    // The 3 covers the two quotes round the key and the colon.
    std::size_t i = k + key.size() + 3;
    if (json[i] == '[') {
        std::size_t end = json.find(']', i);
        std::size_t q = json.find('"', i);
        while (q != std::string::npos && q < end) {
            std::size_t q2 = json.find('"', q + 1);
            items.push_back(json.substr(q + 1, q2 - q - 1));
            q = json.find('"', q2 + 1);
        }
    } else {
        std::size_t q2 = json.find('"', i + 1);
        items.push_back(json.substr(i + 1, q2 - i - 1));
    }
    return items;
}

} // namespace

CardDrawing parse_card_json(const std::string &json) {
    CardDrawing c;
    auto t = string_items(json, "trace_path");
    if (!t.empty()) c.trace = parse_path(t[0]);
    for (auto &s : string_items(json, "anchor_paths")) c.anchors.push_back(parse_path(s));
    for (auto &s : string_items(json, "corner_paths")) c.corners.push_back(parse_path(s));
    for (auto &s : string_items(json, "check_paths")) c.checks.push_back(parse_path(s));
    std::size_t v = json.find("\"view_box\":[");
    if (v != std::string::npos) {
        long a, b, w, h;
        // The 12 is the length of the text searched for. A border of 32 units is taken off each
        // side: a box with b = -32 and h = 464 gives y_top 0 and y_bottom 400. Without four
        // numbers the drawing keeps its default size.
        if (std::sscanf(json.c_str() + v + 12, "%ld,%ld,%ld,%ld", &a, &b, &w, &h) == 4) {
            c.width = double(w - 64);
            c.y_top = double(b + 32);
            c.y_bottom = double(b + h - 32);
        }
    }
    return c;
}

std::vector<std::uint8_t> random_material(std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> m(91);
    // Keeps the low eight bits of each output. The standard fixes the sequence of mt19937, so a
    // seed gives the same bytes on every platform.
    for (auto &b : m) b = std::uint8_t(rng());
    return m;
}

CardDrawing card_for_material(const std::vector<std::uint8_t> &material, std::uint64_t &mark_id) {
    // Taken from the same material as the drawing, so the id and the card belong together.
    mark_id = velmora::engine::mark_id(material);
    return parse_card_json(velmora::engine::card_json(material));
}

std::array<std::uint8_t, 48> symbols_for_mark(std::uint64_t mark_id) {
    auto enc = velmora::engine::encode_payload(velmora::engine::MarkPayload::make(mark_id));
    std::array<std::uint8_t, 48> out{};
    for (std::size_t i = 0; i < 48; ++i) out[i] = enc.symbols[i];
    return out;
}

// Maps the card's top left corner to (margin, margin) and scales line widths along with the
// shapes. All parts go on one canvas, so ink where they overlap counts once.
Coverage draw_card(const CardDrawing &card, double scale, int margin, int ss) {
    Coverage cov;
    cov.scale = scale;
    cov.margin = margin;
    cov.width = int(std::ceil(card.width * scale)) + 2 * margin;
    cov.height = int(std::ceil((card.y_bottom - card.y_top) * scale)) + 2 * margin;
    Canvas canvas(cov.width, cov.height, ss);
    auto map = [&](const Polyline &p) {
        Polyline q;
        for (const Pt &pt : p) q.push_back({margin + pt.x * scale, margin + (pt.y - card.y_top) * scale});
        return q;
    };
    canvas.stroke(map(card.trace), 12.0 * scale);
    for (auto &a : card.anchors) canvas.fill_polygon(map(a));
    for (auto &c : card.checks) canvas.fill_polygon(map(c));
    for (auto &c : card.corners) canvas.stroke(map(c), 10.0 * scale);
    cov.ink = canvas.coverage();
    return cov;
}

Gray card_raster(const CardDrawing &card, int margin) {
    // At 3/8 of a pixel per unit, 8 units make 3 pixels, the column spacing ideal_trace_signal()
    // uses.
    Coverage cov = draw_card(card, 3.0 / 8.0, margin, 4);
    Gray g{cov.width, cov.height, {}};
    g.v.resize(cov.ink.size());
    for (std::size_t i = 0; i < cov.ink.size(); ++i) g.v[i] = 255.0f * (1.0f - cov.ink[i]);
    return g;
}

std::vector<float> ideal_trace_signal(const CardDrawing &card) {
    std::vector<float> s(3234, 0.0f);
    const Polyline &t = card.trace;
    for (int c = 0; c < 3234; ++c) {
        // The centre of column c in path units: column 0 is at about 1.33, and the 3234 columns
        // span 8624 units.
        const double x = (c + 0.5) * 8.0 / 3.0;
        double y = 0.0;
        for (std::size_t i = 0; i + 1 < t.size(); ++i) {
            // The first segment running rightwards over x decides. Vertical ones are passed over,
            // as they would divide by zero, and a column no segment reaches keeps y at 0.
            if (x >= t[i].x && x <= t[i + 1].x && t[i + 1].x > t[i].x) {
                y = t[i].y + (x - t[i].x) / (t[i + 1].x - t[i].x) * (t[i + 1].y - t[i].y);
                break;
            }
        }
        const double units = y / 8.0;
        // Heights are in steps of 8 units, and those under 1.7 count as none: y = 12 gives 1.5 and
        // so 0, while y = 16 gives 2.
        s[c] = units < 1.7 ? 0.0f : float(units);
    }
    return s;
}

namespace {

struct H3 {
    double m[9];
};

// Frame point → card path-unit point, the inverse of the placement.
struct Placement {
    double cx, cy, scale, cosr, sinr, tilt_k, tilt_cos, card_w, card_mid_y;
};

Placement placement(const CardDrawing &card, const FrameSpec &spec) {
    Placement p;
    p.cx = spec.cx;
    p.cy = spec.cy;
    // Frame pixels per path unit, so an untilted card comes out card_px wide.
    p.scale = spec.card_px / card.width;
    const double r = spec.rotation * M_PI / 180.0;
    p.cosr = std::cos(r);
    p.sinr = std::sin(r);
    // Tilt about the card's vertical axis, seen from a camera 2.5 card
    // widths away: foreshortening along x and a perspective factor.
    p.tilt_k = std::sin(spec.tilt * M_PI / 180.0) / (card.width * 2.5);
    p.tilt_cos = std::cos(spec.tilt * M_PI / 180.0);
    p.card_w = card.width;
    p.card_mid_y = (card.y_top + card.y_bottom) / 2.0;
    return p;
}

// Card point (path units) → frame point.
Pt card_to_frame(const Placement &p, double X, double Y) {
    const double xc = X - p.card_w / 2.0, yc = Y - p.card_mid_y;
    // On the card itself xc is at most half the width, so d stays between 0.8 and 1.2 and the
    // division holds at any tilt.
    const double d = 1.0 + p.tilt_k * xc;
    const double u = xc * p.tilt_cos / d * p.scale, v = yc / d * p.scale;
    return {p.cx + u * p.cosr - v * p.sinr, p.cy + u * p.sinr + v * p.cosr};
}

// Frame point → card point.
Pt frame_to_card(const Placement &p, double fx, double fy) {
    // Undoes card_to_frame() backwards: shift, rotation and scale first, then the perspective.
    const double dx = fx - p.cx, dy = fy - p.cy;
    const double u = (dx * p.cosr + dy * p.sinr) / p.scale, v = (-dx * p.sinr + dy * p.cosr) / p.scale;
    // u = c·xc / (1 + k·xc)  →  xc = u / (c − k·u)
    const double xc = u / (p.tilt_cos - p.tilt_k * u);
    // The perspective factor depends on xc alone, so x has to be solved before y.
    const double d = 1.0 + p.tilt_k * xc;
    const double yc = v * d;
    return {xc + p.card_w / 2.0, yc + p.card_mid_y};
}

// Blurs along rows, then along columns, which equals a two-dimensional blur at less cost. The
// radius is three sigmas rounded up: sigma 1.5 gives radius 5 and 11 weights. The weights are
// scaled to sum to 1 so flat areas keep their level, and beyond the border the edge pixel repeats.
std::vector<float> gaussian(const std::vector<float> &img, int w, int h, double sigma) {
    if (sigma <= 0) return img;
    const int r = int(std::ceil(3 * sigma));
    std::vector<float> k(2 * r + 1);
    float sum = 0;
    for (int i = -r; i <= r; ++i) sum += k[i + r] = float(std::exp(-i * i / (2 * sigma * sigma)));
    for (auto &v : k) v /= sum;
    std::vector<float> tmp(img.size()), out(img.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float s = 0;
            for (int i = -r; i <= r; ++i) s += k[i + r] * img[std::size_t(y) * w + std::clamp(x + i, 0, w - 1)];
            tmp[std::size_t(y) * w + x] = s;
        }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float s = 0;
            for (int i = -r; i <= r; ++i) s += k[i + r] * tmp[std::size_t(std::clamp(y + i, 0, h - 1)) * w + x];
            out[std::size_t(y) * w + x] = s;
        }
    return out;
}

} // namespace

// Runs clockwise from the card's own top left corner, through the same placement render_frame()
// draws with, so the points match the picture.
std::array<Pt, 4> card_corners_in_frame(const CardDrawing &card, const FrameSpec &spec) {
    Placement p = placement(card, spec);
    return {card_to_frame(p, 0, card.y_top), card_to_frame(p, card.width, card.y_top),
            card_to_frame(p, card.width, card.y_bottom), card_to_frame(p, 0, card.y_bottom)};
}

std::vector<std::uint8_t> render_frame(const CardDrawing &card, const FrameSpec &spec) {
    const int W = spec.width, H = spec.height;
    std::vector<float> gray(std::size_t(W) * H, float(spec.background));
    if (spec.card) {
        Placement p = placement(card, spec);
        // Draw the card at about two texture pixels per frame pixel.
        const double tex_scale = std::min(4.0, std::max(0.25, 2.0 * p.scale));
        const int margin = 24;
        Coverage cov = draw_card(card, tex_scale, margin, 3);
        // A cover is a rectangle in path units, given as left, top, right and bottom. Wiping the
        // ink leaves bare paper there, not background.
        for (auto &c : spec.covers) {
            const int x0 = int(margin + c[0] * tex_scale), y0 = int(margin + (c[1] - card.y_top) * tex_scale);
            const int x1 = int(margin + c[2] * tex_scale), y1 = int(margin + (c[3] - card.y_top) * tex_scale);
            for (int y = std::max(0, y0); y < std::min(cov.height, y1); ++y)
                for (int x = std::max(0, x0); x < std::min(cov.width, x1); ++x) cov.ink[std::size_t(y) * cov.width + x] = 0;
        }
        // Paper sheet: the card area plus a margin of 40 path units. Only
        // the frame pixels near the sheet are sampled.
        const double pad = 40.0;
        double bx0 = 1e18, by0 = 1e18, bx1 = -1e18, by1 = -1e18;
        for (double cxp : {-pad, card.width + pad})
            for (double cyp : {card.y_top - pad, card.y_bottom + pad}) {
                const Pt q = card_to_frame(p, cxp, cyp);
                bx0 = std::min(bx0, q.x);
                by0 = std::min(by0, q.y);
                bx1 = std::max(bx1, q.x);
                by1 = std::max(by1, q.y);
            }
        // A few pixels of slack make up for int() cutting off fractions; the upper bounds are
        // exclusive.
        const int fx0 = std::max(0, int(bx0) - 2), fy0 = std::max(0, int(by0) - 2);
        const int fx1 = std::min(W, int(bx1) + 3), fy1 = std::min(H, int(by1) + 3);
        for (int y = fy0; y < fy1; ++y)
            for (int x = fx0; x < fx1; ++x) {
                double acc = 0.0;
                int inside = 0;
                for (int sj = 0; sj < 2; ++sj)
                    for (int si = 0; si < 2; ++si) {
                        // Four samples a pixel, at 0.25 and 0.75 each way, soften the edges of the
                        // sheet.
                        Pt c = frame_to_card(p, x + 0.25 + 0.5 * si, y + 0.25 + 0.5 * sj);
                        if (c.x < -pad || c.x > card.width + pad || c.y < card.y_top - pad || c.y > card.y_bottom + pad) {
                            acc += spec.background;
                            continue;
                        }
                        ++inside;
                        // Texel i has its centre at i + 0.5, hence the shift by half. A tx of
                        // 10.25 then weighs texel 10 by 0.75 and texel 11 by 0.25.
                        const double tx = margin + c.x * tex_scale - 0.5, ty = margin + (c.y - card.y_top) * tex_scale - 0.5;
                        const int ix = int(std::floor(tx)), iy = int(std::floor(ty));
                        const double fx = tx - ix, fy = ty - iy;
                        auto at = [&](int xx, int yy) -> double {
                            // The sheet can reach beyond the drawn texture: 40 units at a scale of
                            // 2 are 80 texels, against a margin of 24. Out there it is paper
                            // without ink.
                            if (xx < 0 || yy < 0 || xx >= cov.width || yy >= cov.height) return 0.0;
                            return cov.ink[std::size_t(yy) * cov.width + xx];
                        };
                        const double ink = (1 - fy) * ((1 - fx) * at(ix, iy) + fx * at(ix + 1, iy)) +
                                           fy * ((1 - fx) * at(ix, iy + 1) + fx * at(ix + 1, iy + 1));
                        acc += spec.paper + (spec.ink - spec.paper) * ink;
                    }
                // Samples off the sheet added background, so a pixel half on the paper is an even
                // mix.
                if (inside) gray[std::size_t(y) * W + x] = float(acc / 4.0);
            }
    }
    // Blur comes before light and noise, so the noise stays independent from pixel to pixel.
    gray = gaussian(gray, W, H, spec.blur);
    std::mt19937 rng(spec.seed);
    std::normal_distribution<float> nd(0.0f, float(spec.noise));
    std::vector<std::uint8_t> out(std::size_t(W) * H * 4);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            float v = gray[std::size_t(y) * W + x];
            // The light falls off from left to right: with lighting 0.3 the middle column keeps
            // 0.85 of its value.
            if (spec.lighting != 0) v *= float(1.0 - spec.lighting * (double(x) / W));
            if (spec.noise > 0) v += nd(rng);
            // Noise can push a value out of range, so it is clamped before it is narrowed to a
            // byte.
            const std::uint8_t g = std::uint8_t(std::clamp(std::lround(v), 0L, 255L));
            std::uint8_t *px = &out[(std::size_t(y) * W + x) * 4];
            px[0] = g;
            px[1] = g;
            px[2] = g;
            px[3] = 255;
        }
    return out;
}

std::vector<std::uint8_t> jpeg_round_trip(const std::vector<std::uint8_t> &rgba, int width, int height, int quality) {
    std::vector<std::uint8_t> rgb(std::size_t(width) * height * 3);
    for (std::size_t i = 0; i < std::size_t(width) * height; ++i)
        std::memcpy(&rgb[i * 3], &rgba[i * 4], 3);
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    // The standard handler ends the process on a fatal error, which is why the calls below check
    // no results.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char *buf = nullptr;
    unsigned long len = 0;
    // With a null buffer libjpeg allocates one itself. The decompressor reads from it later, so it
    // is freed only at the end.
    jpeg_mem_dest(&c, &buf, &len);
    c.image_width = JDIMENSION(width);
    c.image_height = JDIMENSION(height);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = &rgb[std::size_t(c.next_scanline) * width * 3];
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);

    jpeg_decompress_struct d;
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, buf, len);
    jpeg_read_header(&d, TRUE);
    // Has to come after the header is read, which sets a default colour space, and before
    // decompression starts.
    d.out_color_space = JCS_RGB;
    jpeg_start_decompress(&d);
    // Filled with 255, so the alpha dropped before compression comes back opaque.
    std::vector<std::uint8_t> out(std::size_t(width) * height * 4, 255);
    std::vector<std::uint8_t> row(std::size_t(d.output_width) * 3);
    while (d.output_scanline < d.output_height) {
        // Taken before the read, which moves output_scanline on.
        const std::size_t y = d.output_scanline;
        JSAMPROW r = row.data();
        jpeg_read_scanlines(&d, &r, 1);
        for (int x = 0; x < width; ++x) std::memcpy(&out[(y * width + x) * 4], &row[std::size_t(x) * 3], 3);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    std::free(buf);
    return out;
}

bool write_png(const std::string &path, const std::vector<std::uint8_t> &rgba, int width, int height) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    img.width = png_uint_32(width);
    img.height = png_uint_32(height);
    img.format = PNG_FORMAT_RGBA;
    // A row stride of 0 tells libpng the rows are tightly packed.
    return png_image_write_to_file(&img, path.c_str(), 0, rgba.data(), 0, nullptr) != 0;
}

bool read_png(const std::string &path, std::vector<std::uint8_t> &rgba, int &width, int &height) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) return false;
    // Set between the two reading steps: the first fills in the file's own format, and the buffer
    // size below and the conversion follow this one.
    img.format = PNG_FORMAT_RGBA;
    rgba.resize(PNG_IMAGE_SIZE(img));
    // On this failure rgba has already been resized, while width and height are untouched.
    if (!png_image_finish_read(&img, nullptr, rgba.data(), 0, nullptr)) return false;
    width = int(img.width);
    height = int(img.height);
    return true;
}

} // namespace velmora::raster
