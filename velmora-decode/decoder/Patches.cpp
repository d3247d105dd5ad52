/*
 * Prepares the image patches that decode attempts run on. scale_levels picks target sizes for the
 * long side and lays a window grid over each level, upright and turned. build_patch then cuts one
 * patch, either from a level's shared image or straight from the full-size gray image, and packs
 * it as opaque gray pixels. A level's images are built on first use and kept in its cells, so a
 * set of levels belongs to one gray image.
 */
#include "velmora-decode/decoder/Patches.h"

namespace velmora::decode {

// The gray image counts on the first call alone; later calls get the stored result whatever they
// pass. Callers must therefore give a level the same image each time.
const GrayImage &ScaleLevel::scaled(const GrayImage &gray) const {
    return scaled_cell->get([&] { return resample_area(gray, scale); });
}

// Building the turned image fills the scaled cell as well. The two cells have separate once-flags,
// so the nested call does not wait on itself.
const GrayImage &ScaleLevel::turned(const GrayImage &gray) const {
    return turned_cell->get([&] { return rotate_cw(scaled(gray)); });
}

// The order of the list is the order of the levels, and it is not sorted by size. M = 3000 gives
// 2000, 2800, 1400, 3000, 1000, 700; with M = 2900 the full size is left out, because it lies
// within 5% of 2800.
std::vector<std::uint32_t> level_targets(std::uint64_t M) {
    const std::uint64_t c = M < 4401 ? M : 4000;
    std::vector<std::uint32_t> list;
    auto near_any = [&](std::uint64_t t) {
        for (std::uint32_t e : list) {
            const std::uint64_t diff = e > t ? e - t : t - e;
            // Integer form of "closer than 5% of e": for e = 2800 a difference of 139 is near and
            // 140 is not.
            if (20 * diff < e) return true;
        }
        return false;
    };
    if (M >= 2000) list.push_back(2000);
    if (M >= 2800) list.push_back(2800);
    if (M >= 1400) list.push_back(1400);
    if (c >= 1 && !near_any(c)) list.push_back(std::uint32_t(c));
    if (M >= 1000 && !near_any(1000)) list.push_back(1000);
    if (M >= 700 && !near_any(700)) list.push_back(700);
    if (list.empty()) list.push_back(std::uint32_t(M));
    return list;
}

std::vector<ScaleLevel> scale_levels(const GrayImage &gray) {
    const std::uint64_t M = std::max(gray.width, gray.height);
    std::vector<ScaleLevel> levels;
    for (std::uint32_t t : level_targets(M)) {
        ScaleLevel l;
        l.target = t;
        l.scale = float(t) / float(M);
        l.width = std::max<std::uint64_t>(to_index(rndf(l.scale * float(gray.width))), 1);
        l.height = std::max<std::uint64_t>(to_index(rndf(l.scale * float(gray.height))), 1);
        l.windows = window_grid(l.width, l.height);
        l.windows_turned = window_grid(l.height, l.width);
        levels.push_back(std::move(l));
    }
    return levels;
}

std::vector<Rect> window_grid(std::uint64_t w, std::uint64_t h) {
    static constexpr float shapes[5][2] = {{1.0f, 0.5f}, {1.0f, 0.34f}, {0.66f, 0.5f}, {0.66f, 0.34f}, {0.5f, 0.25f}};
    std::vector<Rect> list;
    // Starts advance by half a window, so neighbours overlap, and the last one sits flush with the
    // far edge. Size 500 in a total of 1200 gives 0, 250, 500 and 700.
    auto starts = [](std::uint64_t size, std::uint64_t total) {
        std::vector<std::uint64_t> s;
        if (size < total) {
            const std::uint64_t d = size / 2;
            for (std::uint64_t v = 0; v + size < total; v += d) s.push_back(v);
            s.push_back(total - size);
        } else {
            s.push_back(0);
        }
        return s;
    };
    for (const auto &shape : shapes) {
        const std::uint64_t ww = to_index(rnd(double(shape[0]) * double(w)));
        const std::uint64_t wh = to_index(rnd(double(shape[1]) * double(h)));
        // The minimum sizes also keep the half-window step in starts above zero, without which its
        // loop would not end.
        if (ww < 220 || wh < 26 || (ww >= w && wh >= h)) continue;
        for (std::uint64_t y : starts(wh, h))
            for (std::uint64_t x : starts(ww, w)) {
                Rect r{std::uint32_t(x), std::uint32_t(y), std::uint32_t(ww), std::uint32_t(wh)};
                if (std::find(list.begin(), list.end(), r) == list.end()) list.push_back(r);
            }
    }
    const std::int64_t cx = std::int64_t(w / 2), cy = std::int64_t(h / 2);
    // Windows nearest the image centre come first, and the stable sort keeps equal distances in
    // shape and row order. The sort has to precede the cut to 48, which then drops the outermost
    // windows.
    std::stable_sort(list.begin(), list.end(), [&](const Rect &a, const Rect &b) {
        auto d = [&](const Rect &r) {
            const std::int64_t dx = std::int64_t(r.x) + std::int64_t(r.w / 2) - cx;
            const std::int64_t dy = std::int64_t(r.y) + std::int64_t(r.h / 2) - cy;
            return dx * dx + dy * dy;
        };
        return d(a) < d(b);
    });
    if (list.size() > 48) list.resize(48);
    return list;
}

GrayImage resample_area(const GrayImage &image, float factor) {
    const std::uint64_t w = image.width, h = image.height;
    // The size is formed in single precision, as the level sizes are, so a
    // level's image always has the level's width and height.
    const std::uint64_t w2 = std::max<std::uint64_t>(to_index(rndf(float(w) * factor)), 1);
    const std::uint64_t h2 = std::max<std::uint64_t>(to_index(rndf(float(h) * factor)), 1);
    if (w2 == w && h2 == h) return image;
    GrayImage out = GrayImage::filled(w2, h2, 0.0f);
    // The steps come from the rounded sizes, not from factor, so the output pixels together span
    // the whole input.
    const double sx = double(w) / double(w2), sy = double(h) / double(h2);
    // Column spans and weights are the same for every row; compute them once.
    struct Span {
        std::uint64_t first, last;
        std::vector<double> weight;
    };
    auto spans = [](std::uint64_t n_out, double step, std::uint64_t size) {
        std::vector<Span> v(n_out);
        for (std::uint64_t X = 0; X < n_out; ++X) {
            // Output pixel X covers the input interval from b0 to b1, and a source pixel weighs as
            // much as its overlap with it. Reducing 3 pixels to 2 has step 1.5: the first output
            // takes weights 1 and 0.5 from pixels 0 and 1, the second 0.5 and 1 from pixels 1 and
            // 2. Clamping to size keeps rounding in the step from reaching past the last pixel.
            const double b0 = double(X) * step, b1 = std::min(double(X) * step + step, double(size));
            Span s;
            s.first = std::uint64_t(std::floor(b0));
            s.last = std::min<std::uint64_t>(std::uint64_t(std::ceil(b1)), size);
            for (std::uint64_t c = s.first; c < s.last; ++c) {
                const double o = std::min(double(c + 1), b1) - std::max(double(c), b0);
                s.weight.push_back(o > 0.0 ? o : 0.0);
            }
            v[X] = std::move(s);
        }
        return v;
    };
    const std::vector<Span> xs = spans(w2, sx, w), ys = spans(h2, sy, h);
    for (std::uint64_t Y = 0; Y < h2; ++Y) {
        const Span &sy_ = ys[Y];
        for (std::uint64_t X = 0; X < w2; ++X) {
            const Span &sx_ = xs[X];
            double total = 0.0, acc = 0.0;
            for (std::uint64_t r = sy_.first; r < sy_.last; ++r) {
                const double wy = sy_.weight[r - sy_.first];
                const float *row = image.data.data() + r * w;
                for (std::uint64_t c = sx_.first; c < sx_.last; ++c) {
                    const double wt = sx_.weight[c - sx_.first] * wy;
                    total += wt;
                    acc += wt * double(row[c]);
                }
            }
            out.data[Y * w2 + X] = total > 0.0 ? float(acc / total) : 0.0f;
        }
    }
    return out;
}

// The output is h wide and w high. Its top row is the input's left column read from the bottom up,
// so the bottom-left pixel lands at the top left.
GrayImage rotate_cw(const GrayImage &image) {
    const std::uint64_t w = image.width, h = image.height;
    GrayImage out = GrayImage::filled(h, w, 0.0f);
    for (std::uint64_t Y = 0; Y < w; ++Y)
        for (std::uint64_t X = 0; X < h; ++X) out.data[Y * h + X] = image.data[(h - 1 - X) * w + Y];
    return out;
}

GrayImage crop_image(const GrayImage &image, const Rect &rect) {
    // The position is tested before the unsigned subtraction, which would wrap for a rectangle
    // starting outside the image. Such a rectangle gives an empty crop, which build_patch rejects
    // by its size check.
    const std::uint64_t w = rect.x < image.width ? std::min<std::uint64_t>(image.width - rect.x, rect.w) : 0;
    const std::uint64_t h = rect.y < image.height ? std::min<std::uint64_t>(image.height - rect.y, rect.h) : 0;
    GrayImage out = GrayImage::filled(w, h, 0.0f);
    for (std::uint64_t y = 0; y < h; ++y)
        std::copy_n(image.data.begin() + std::ptrdiff_t((rect.y + y) * image.width + rect.x), w,
                    out.data.begin() + std::ptrdiff_t(y * w));
    return out;
}

std::optional<PackedImage> build_patch(const std::vector<ScaleLevel> &levels, const GrayImage &gray,
                                       std::size_t level_index, const Rect &rect, const std::optional<Rect> &source,
                                       bool rot90, bool inverted) {
    const ScaleLevel &level = levels[level_index];
    GrayImage img;
    // The two rectangles use different coordinates. source refers to the upright, full-size gray
    // image and is cropped before scaling and turning, leaving the level's cells untouched. rect
    // refers to the level's finished image, so with rot90 it must be in turned coordinates, as in
    // windows_turned.
    if (source) {
        img = crop_image(gray, *source);
        if (level.scale < 1.0f) img = resample_area(img, level.scale);
        if (rot90) img = rotate_cw(img);
    } else {
        img = crop_image(rot90 ? level.turned(gray) : level.scaled(gray), rect);
    }
    if (img.width < 16 || img.height < 16) return std::nullopt;
    PackedImage p;
    p.width = std::uint32_t(img.width);
    p.height = std::uint32_t(img.height);
    p.bytes.resize(img.data.size() * 4);
    for (std::size_t i = 0; i < img.data.size(); ++i) {
        const float v = img.data[i];
        // NaN is caught first because converting it to an integer is undefined. It becomes 0, and
        // so 255 in an inverted patch.
        std::uint8_t g = std::isnan(v) ? 0 : std::uint8_t(std::min<double>(rnd(double(clampf(v, 0.0f, 255.0f))), 255.0));
        if (inverted) g = std::uint8_t(255 - g);
        p.bytes[i * 4] = g;
        p.bytes[i * 4 + 1] = g;
        p.bytes[i * 4 + 2] = g;
        p.bytes[i * 4 + 3] = 255;
    }
    return p;
}

} // namespace velmora::decode
