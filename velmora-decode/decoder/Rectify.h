// Rectification: the ink mask of a patch, the four corner ticks, the
// homography onto the card raster and the resampling through it.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "velmora-decode/decoder/Numeric.h"
#include "velmora-decode/decoder/Options.h"

namespace velmora::decode {

inline constexpr std::uint64_t RASTER_WIDTH = 3234;
inline constexpr std::uint64_t RASTER_HEIGHT = 72;
inline constexpr double CARD_TICK_RATIO = 49.496337468251916;

struct Point {
    double x = 0.0;
    double y = 0.0;
};
using Quad = std::array<Point, 4>;

// The raster's tick centres: top left, top right, bottom right, bottom left.
inline constexpr Quad RASTER_TICKS{{{3.3996, 3.3996}, {3230.6004, 3.3996}, {3230.6004, 68.6004}, {3.3996, 68.6004}}};

struct InkMask {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::vector<std::uint8_t> bits;
    std::uint64_t ink = 0;
};

struct Blob {
    std::uint64_t min_x = 0, min_y = 0, max_x = 0, max_y = 0;
    double cx = 0.0, cy = 0.0;
    std::uint64_t area = 0;
};

enum : std::uint16_t { TICKS_STRICT = 0, TICKS_RELAXED = 1, TICKS_NONE = 2 };

struct TickQuad {
    std::uint16_t status = TICKS_NONE;
    std::uint16_t confidence = 0;
    Quad corners{};
};

using Homography = std::array<double, 9>;

InkMask ink_mask(const GrayImage &S, float T, const DecodeOptions &options);
TickQuad find_ticks(const GrayImage &S, float T, const InkMask &mask, const DecodeOptions &options);
TickQuad rectify(const InkMask &mask, std::uint8_t strict);
std::vector<Blob> find_blobs(const InkMask &mask);
std::vector<Point> convex_hull(std::vector<Point> points);
std::optional<Quad> order_corners(const Quad &points);
std::optional<Homography> solve_homography(const Quad &from, const Quad &to);
GrayImage resample_card(const GrayImage &gray, const Homography &h);

} // namespace velmora::decode
