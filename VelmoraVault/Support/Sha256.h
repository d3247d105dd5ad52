#pragma once

#include "VelmoraVault/Support/Bytes.h"

#include <string_view>

namespace velmora {

inline constexpr std::size_t kSha256Bytes = 32;

// SHA-256 (FIPS 180-4) of the bytes; always 32 bytes.
Bytes sha256(const Bytes& data);
Bytes sha256(std::string_view data);
Bytes sha256(const std::uint8_t* data, std::size_t size);

} // namespace velmora
