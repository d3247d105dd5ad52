#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace velmora::engine {

// Every caller draws at this master amplitude, in sub-units.
inline constexpr std::int64_t MASTER_AMPLITUDE = 256;
inline constexpr std::int64_t AMPLITUDE_MIN = 16;
inline constexpr std::int64_t AMPLITUDE_MAX = 1000000;
// Sub-units per amplitude unit.
inline constexpr std::int64_t AMPLITUDE_UNIT = 4;
// Amplitude levels 0..LEVEL_MAX of a style segment.
inline constexpr std::int64_t LEVEL_MAX = 7;

// A point in signed 32-bit sub-units; y = 0 is the baseline, positive y the
// height above it.
struct Point {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

using Polyline = std::vector<Point>;

// n / d rounded to the nearest integer, halves away from zero; d must be > 0.
std::int64_t div_round(std::int64_t n, std::int64_t d);

// Amplitudes in amplitude units (4 sub-units each).
struct AmplitudeSet {
    std::int64_t lo = 0;
    std::int64_t hi = 0;
    std::int64_t mid = 0;
    friend bool operator==(const AmplitudeSet&, const AmplitudeSet&) = default;
};

AmplitudeSet amplitude_set(std::int64_t master_amplitude);

// Amplitude of level v (0..7), in amplitude units.
std::int64_t level_amplitude(const AmplitudeSet& set, std::int64_t level);

// Appends (x, y) unless it equals the last point; stops the engine when a
// coordinate does not fit 32 bits.
void append_point(Polyline& line, std::int64_t x, std::int64_t y);

// Stops the engine with `message` when v does not fit a signed 32-bit value.
std::int32_t checked_i32(std::int64_t v, std::string_view message);

} // namespace velmora::engine
