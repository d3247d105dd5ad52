/*
 * Writes a polyline as path text, scaling each coordinate in integers so the result does not
 * depend on floating point.
 */
#include "velmora-core/PathText.h"

#include "velmora-core/EngineStop.h"

namespace velmora::engine {

std::string path_text(const Polyline& line, std::int64_t scale_num, std::int64_t scale_den,
                      std::int64_t dx, std::int64_t dy)
{
    if (scale_num <= 0) {
        engine_stop("scale_num must be positive");
    }
    if (scale_den <= 0) {
        engine_stop("scale_den must be positive");
    }
    std::string out;
    out.reserve(line.size() * 12);
    bool first = true;
    for (const Point& p : line) {
        out += first ? "M" : " L";
        first = false;
        // Widening comes before the multiplication, which could overflow 32 bits. The shift is
        // added after rounding, so it is in output units.
        out += std::to_string(div_round(std::int64_t{p.x} * scale_num, scale_den) + dx);
        out += ' ';
        out += std::to_string(div_round(std::int64_t{p.y} * scale_num, scale_den) + dy);
    }
    return out;
}

} // namespace velmora::engine
