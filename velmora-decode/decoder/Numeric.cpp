/*
 * Provides the image and number primitives that the decoding stages build on. Images are row-major
 * float arrays, which the routines here index directly or walk from end to end. The sorting,
 * selection and median functions share one ordering that puts NaN last, so they agree on what the
 * k-th value is. The remaining functions format and write debug text to stderr.
 */
#include "velmora-decode/decoder/Numeric.h"

#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace velmora::decode {

GrayImage GrayImage::filled(std::uint64_t width, std::uint64_t height, float value) {
    GrayImage g;
    g.width = width;
    g.height = height;
    g.data.assign(width * height, value);
    return g;
}

// The fourth byte of each pixel is skipped. Results stay on the 0 to 255 scale without rounding,
// so pure red gives 76.245. The byte array must hold width * height * 4 bytes, as the loop does
// not check.
GrayImage luma_image(const PackedImage &pixels) {
    GrayImage g;
    g.width = pixels.width;
    g.height = pixels.height;
    const std::size_t n = std::size_t(pixels.width) * pixels.height;
    g.data.reserve(n);
    const float wr = 0.299f, wg = 0.587f, wb = 0.114f;
    const std::uint8_t *p = pixels.bytes.data();
    for (std::size_t i = 0; i < n; ++i, p += 4) {
        float v = (float(p[0]) * wr + float(p[1]) * wg) + float(p[2]) * wb;
        g.data.push_back(v);
    }
    return g;
}

// Whole-number coordinates fall exactly on pixels, and x = 2.25 on a whole row gives 0.75 of
// column 2 plus 0.25 of column 3. Neighbours beyond the edge count as the outside value, so
// samples near the border blend towards it. All four terms are summed even at zero weight, so a
// NaN outside value reaches every sample that touches it.
float sample_bilinear(const GrayImage &image, double x, double y, float outside) {
    if (!std::isfinite(x) || !std::isfinite(y)) return outside;
    const double fxd = std::floor(x), fyd = std::floor(y);
    // Coordinates far outside any image behave as outside; keep the integer
    // conversion in range.
    constexpr double far = 4.0e18;
    // The substitute 2^62 lies beyond the limit yet leaves room for the x0 + 1 below without
    // overflow.
    const std::int64_t x0 = fxd < -far ? -(std::int64_t(1) << 62)
                            : fxd > far ? (std::int64_t(1) << 62)
                                        : static_cast<std::int64_t>(fxd);
    const std::int64_t y0 = fyd < -far ? -(std::int64_t(1) << 62)
                            : fyd > far ? (std::int64_t(1) << 62)
                                        : static_cast<std::int64_t>(fyd);
    const std::int64_t w = static_cast<std::int64_t>(image.width);
    const std::int64_t h = static_cast<std::int64_t>(image.height);
    auto at = [&](std::int64_t cx, std::int64_t cy) -> float {
        if (cx >= 0 && cx < w && cy >= 0 && cy < h)
            return image.data[std::size_t(cy) * std::size_t(w) + std::size_t(cx)];
        return outside;
    };
    const float A = at(x0, y0), B = at(x0 + 1, y0), C = at(x0, y0 + 1), D = at(x0 + 1, y0 + 1);
    const float fx = static_cast<float>(x - fxd);
    const float fy = static_cast<float>(y - fyd);
    float r = (1.0f - fy) * ((1.0f - fx) * A);
    r = r + (1.0f - fy) * (B * fx);
    r = r + ((1.0f - fx) * C) * fy;
    r = r + (D * fx) * fy;
    return r;
}

// Picks the split with the largest between-class variance, left unnormalised as wB * wF * (mB -
// mF)^2. The result is the last bin of the lower class. With half the pixels at 10 and half at
// 200, every split from 10 to 199 scores the same and the strict comparison keeps 10. An image
// that fills a single bin never gets a score and returns 128.
float otsu_threshold(const GrayImage &image) {
    std::array<std::uint64_t, 256> count{};
    for (float v : image.data) {
        std::size_t bin = 0;
        // NaN and negative values go to bin 0 and large ones to 255, since converting them
        // directly could be undefined or index past the table.
        if (std::isnan(v) || v < 0.0f) bin = 0;
        else if (v > 255.0f) bin = 255;
        else bin = static_cast<std::size_t>(v);
        ++count[bin];
    }
    if (image.data.empty()) return 128.0f;
    const double T = static_cast<double>(image.data.size());
    double S = 0.0;
    for (int i = 0; i < 256; ++i) S += double(i) * double(count[i]);
    double best = -1.0, wB = 0.0, sB = 0.0;
    int t = 128;
    for (int i = 0; i < 256; ++i) {
        wB += double(count[i]);
        if (wB == 0.0) continue;
        const double wF = T - wB;
        if (wF == 0.0) break;
        sB += double(i) * double(count[i]);
        const double mB = sB / wB;
        const double mF = (S - sB) / wF;
        const double score = (mB - mF) * ((wB * wF) * (mB - mF));
        if (score > best) {
            best = score;
            t = i;
        }
    }
    return static_cast<float>(t);
}

// Reversing the row-major order moves pixel (x, y) to (w - 1 - x, h - 1 - y), which is a half
// turn.
GrayImage rotated_half_turn(const GrayImage &image) {
    GrayImage g;
    g.width = image.width;
    g.height = image.height;
    g.data.assign(image.data.rbegin(), image.data.rend());
    return g;
}

// Entry i holds the sine and cosine of i / 2 - 60 degrees: index 0 is -60, 120 is 0 and 240 is
// +60.
AngleTable angle_table() {
    AngleTable t{};
    for (int i = 0; i <= 240; ++i) {
        const float degrees = float(i) * 0.5f - 60.0f;
        const float radians = degrees * 0.017453292f;
        t[i] = {std::sin(radians), std::cos(radians)};
    }
    return t;
}

// The mask keeps the index inside the table, so level 5 reads the same entry as level 1.
float level_fraction(unsigned level) { return float(LEVEL_CENTRES[level & 3u]) / 1000.0f; }

double round_tenth(double value) { return std::round(value * 10.0) / 10.0; }

float round_hundredth(float value) { return std::round(value * 100.0f) / 100.0f; }

void sort_floats(std::vector<float> &values) {
    // A plain less-than is not a valid ordering once NaN is present, and the standard sort
    // requires one. Treating NaN as the largest value restores it.
    std::stable_sort(values.begin(), values.end(), [](float a, float b) {
        if (std::isnan(a)) return false;
        if (std::isnan(b)) return true;
        return a < b;
    });
}

float select_ascending(std::vector<float> &values, std::size_t k) {
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(k), values.end(), [](float a, float b) {
        if (std::isnan(a)) return false;
        if (std::isnan(b)) return true;
        return a < b;
    });
    return values[k];
}

// Works on its own copy, so the caller's order is kept. An even count takes the upper middle
// element: 1, 2, 3, 4 gives 3.
float median_of(std::vector<float> values) {
    sort_floats(values);
    return values[values.size() / 2];
}

GrayImage box_mean(const GrayImage &image, int radius) {
    const std::int64_t w = std::int64_t(image.width), h = std::int64_t(image.height), r = radius;
    const float div = float(2 * radius + 1);
    GrayImage H = GrayImage::filled(image.width, image.height, 0.0f);
    GrayImage out = GrayImage::filled(image.width, image.height, 0.0f);
    // Leaving early also avoids clamping to an upper bound of -1, which std::clamp does not allow.
    if (w == 0 || h == 0) return out;
    for (std::int64_t y = 0; y < h; ++y) {
        const float *row = image.data.data() + y * w;
        float *dst = H.data.data() + y * w;
        for (std::int64_t x = 0; x < w; ++x) {
            float s = 0.0f;
            // Interior pixels skip the clamp but add the same taps in the same order. At an edge,
            // radius 1 over 10, 20, 30 gives (10 + 10 + 20) / 3 for the first pixel.
            if (x >= r && x + r < w) {
                for (std::int64_t k = -r; k <= r; ++k) s += row[x + k];
            } else {
                for (std::int64_t k = -r; k <= r; ++k) s += row[std::clamp<std::int64_t>(x + k, 0, w - 1)];
            }
            dst[x] = s / div;
        }
    }
    std::vector<const float *> rows(std::size_t(2 * r + 1));
    for (std::int64_t y = 0; y < h; ++y) {
        for (std::int64_t k = -r; k <= r; ++k)
            rows[std::size_t(k + r)] = H.data.data() + std::clamp<std::int64_t>(y + k, 0, h - 1) * w;
        float *dst = out.data.data() + y * w;
        for (std::int64_t x = 0; x < w; ++x) {
            float s = 0.0f;
            for (const float *src : rows) s += src[x];
            dst[x] = s / div;
        }
    }
    return out;
}

bool env_present(const char *name) { return std::getenv(name) != nullptr; }

void debug_write(const std::string &line) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

namespace {
template <class F>
std::string shortest_impl(F v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    // Fixed notation spells out every place, so a double can need over 300 characters. to_chars
    // adds no terminator, hence the string built from a pointer range.
    char buf[512];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    std::string s(buf, res.ptr);
    if (s.find('.') == std::string::npos) s += ".0";
    return s;
}
} // namespace

std::string shortest(float v) { return shortest_impl(v); }
std::string shortest(double v) { return shortest_impl(v); }

std::string strf(const char *fmt, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n < 0) return {};
    if (std::size_t(n) < sizeof buf) return std::string(buf, std::size_t(n));
    // The first call returned the full length without the terminator. The extra byte gives the
    // second call room for it and is cut off afterwards. The argument list is restarted because
    // the first call consumed it.
    std::string s(std::size_t(n) + 1, '\0');
    va_start(ap, fmt);
    std::vsnprintf(s.data(), s.size(), fmt, ap);
    va_end(ap);
    s.resize(std::size_t(n));
    return s;
}

} // namespace velmora::decode
