/*
 * Integer arithmetic shared by the drawing code: rounding, amplitude scaling and building
 * polylines. Values stay 64-bit until a point is stored, and a broken precondition stops the
 * engine.
 */
#include "velmora-core/Geometry.h"

#include "velmora-core/EngineStop.h"

#include <algorithm>
#include <limits>
#include <string>

namespace velmora::engine {

std::int64_t div_round(std::int64_t n, std::int64_t d)
{
    if (d <= 0) {
        engine_stop("div_round: divisor must be positive");
    }
    if (n >= 0) {
        // Division truncates towards zero, so half the divisor is added to the magnitude: 7 / 2
        // gives 4 and -7 / 2 gives -4.
        return (n + d / 2) / d;
    }
    return -((d / 2 - n) / d);
}

AmplitudeSet amplitude_set(std::int64_t a)
{
    if (a < AMPLITUDE_MIN || a > AMPLITUDE_MAX) {
        engine_stop("master amplitude " + std::to_string(a) + " out of supported range ["
                    + std::to_string(AMPLITUDE_MIN) + ", " + std::to_string(AMPLITUDE_MAX)
                    + "] sub-units");
    }
    AmplitudeSet s;
    // For a = 256, hi is 64, lo is (115 + 3) / 4 = 29 and mid is 44.8 rounded to 45.
    s.hi = a / AMPLITUDE_UNIT;
    // 45 % of A to the nearest sub-unit, then up to whole amplitude units.
    s.lo = std::min(s.hi, ((45 * a + 50) / 100 + 3) / AMPLITUDE_UNIT);
    s.mid = std::clamp(div_round(7 * s.hi, 10), s.lo, s.hi);
    return s;
}

std::int64_t level_amplitude(const AmplitudeSet& set, std::int64_t level)
{
    // With lo 29 and hi 64, each level adds 5, from 29 up to 64.
    return std::clamp(set.lo + div_round(level * (set.hi - set.lo), LEVEL_MAX), set.lo, set.hi);
}

std::int32_t checked_i32(std::int64_t v, std::string_view message)
{
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) {
        engine_stop(std::string(message));
    }
    return static_cast<std::int32_t>(v);
}

void append_point(Polyline& line, std::int64_t x, std::int64_t y)
{
    const Point p{checked_i32(x, "geometry x overflows i32 sub-unit space"),
                  checked_i32(y, "geometry y overflows i32 sub-unit space")};
    if (!line.empty() && line.back() == p) {
        return;
    }
    line.push_back(p);
}

} // namespace velmora::engine
