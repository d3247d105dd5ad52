// The decoder's image type and the numeric routines every stage shares:
// gray conversion, bilinear sampling, the Otsu threshold, the half turn, the
// angle and level tables, rounding and the NaN-aware float rules.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace velmora::decode {

// Packed pixels: `width` × `height` pixels of 4 bytes, rows back to back.
struct PackedImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> bytes;
};

struct GrayImage {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::vector<float> data;

    static GrayImage filled(std::uint64_t width, std::uint64_t height, float value);
    float get(std::uint64_t x, std::uint64_t y) const { return data[y * width + x]; }
    void set(std::uint64_t x, std::uint64_t y, float value) { data[y * width + x] = value; }
};

GrayImage luma_image(const PackedImage &pixels);
float sample_bilinear(const GrayImage &image, double x, double y, float outside);
float otsu_threshold(const GrayImage &image);
GrayImage rotated_half_turn(const GrayImage &image);

struct AnglePair {
    float sin;
    float cos;
};
using AngleTable = std::array<AnglePair, 241>;
AngleTable angle_table();

inline constexpr std::int32_t LEVEL_CENTRES[4] = {453, 641, 813, 1000};
float level_fraction(unsigned level);

double round_tenth(double value);
// Two decimals, halves away from zero, in single precision.
float round_hundredth(float value);

// Nearest integer, halves away from zero.
inline double rnd(double v) { return std::round(v); }
inline float rndf(float v) { return std::round(v); }

// Minimum and maximum that ignore a NaN operand.
inline float fmin_nan(float a, float b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return b < a ? b : a;
}
inline float fmax_nan(float a, float b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return b > a ? b : a;
}
inline double dmin_nan(double a, double b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return b < a ? b : a;
}
inline double dmax_nan(double a, double b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return b > a ? b : a;
}
// Clamp that lets NaN through.
inline float clampf(float v, float lo, float hi) {
    if (v < lo) return lo;
    if (v > hi) return hi;
    return v;
}
inline double clampd(double v, double lo, double hi) {
    if (v < lo) return lo;
    if (v > hi) return hi;
    return v;
}

// Float to unsigned integer: truncation toward zero, negatives and NaN give
// 0, values beyond the type's range give its largest value.
template <class U>
U to_unsigned(double v) {
    if (!(v > 0.0)) return 0;
    constexpr double limit = static_cast<double>(std::numeric_limits<U>::max());
    if (v >= limit) return std::numeric_limits<U>::max();
    return static_cast<U>(v);
}
inline std::uint64_t to_index(double v) { return to_unsigned<std::uint64_t>(v); }

// Ascending stable sort of floats; NaN after every number.
void sort_floats(std::vector<float> &values);
// The element at index k of the ascending order of `values` (k < size);
// reorders `values`.
float select_ascending(std::vector<float> &values, std::size_t k);
// Median: element n div 2 of the ascending sort (n > 0).
float median_of(std::vector<float> values);

// Separable box mean with edge pixels repeated: a horizontal mean of the
// 2r + 1 pixels x − r … x + r, then a vertical mean of 2r + 1 rows of that,
// each sum taken in tap order from 0 and divided by 2r + 1.
GrayImage box_mean(const GrayImage &image, int radius);

// Debug helpers: a variable counts as set when it is present, even empty.
bool env_present(const char *name);
void debug_write(const std::string &line);
// Shortest decimal text that reads back to the same value, always with a
// decimal point (12.0, 7.6666665).
std::string shortest(float v);
std::string shortest(double v);
// printf-style formatting into a std::string.
std::string strf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

inline constexpr const char *RECTIFY_DEBUG = "VELMORA_RECTIFY_DEBUG";
inline constexpr const char *DEMOD_DEBUG = "VELMORA_DEMOD_DEBUG";
inline constexpr const char *SEARCH_DEBUG = "M1_SEARCH_DEBUG";

} // namespace velmora::decode
