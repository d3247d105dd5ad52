#pragma once

#include "VelmoraVault/Support/Bytes.h"

#include <cstddef>

namespace velmora::Blake3 {

inline constexpr std::size_t digestBytes = 32;

// Plain BLAKE3 (no key, no derivation context) with the default 32-byte
// output. Any input, the empty one included; cannot fail.
Bytes hash(const Bytes& input);

} // namespace velmora::Blake3
