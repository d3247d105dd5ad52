#pragma once

#include "velmora-core/Geometry.h"

#include <cstdint>
#include <string>

namespace velmora::engine {

// "M x y L x y ..." with each coordinate scaled by scale_num/scale_den
// (rounded half away from zero) and shifted by (dx, dy). An empty polyline
// gives empty text. Both scale terms must be positive.
std::string path_text(const Polyline& line, std::int64_t scale_num, std::int64_t scale_den,
                      std::int64_t dx, std::int64_t dy);

} // namespace velmora::engine
