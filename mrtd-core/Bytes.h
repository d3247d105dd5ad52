#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace mrtd {

// Bytes the engine owns, and a borrowed view of bytes someone else owns.
using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

} // namespace mrtd
