#pragma once

#include "VelmoraVault/Support/Bytes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// Two lower-case hexadecimal digits per byte, in byte order.
std::string hexString(const Bytes& bytes);
std::string hexString(const std::uint8_t* data, std::size_t size);
// A 64-bit number as sixteen lower-case hexadecimal digits, most
// significant first (as a mark's locator is written).
std::string hexNumber(std::uint64_t number);

// Strict hex: an even number of the digits 0-9, a-f and A-F and nothing else
// (no prefix, no white space, no separators). No value otherwise.
std::optional<Bytes> hexDecode(std::string_view text);

} // namespace velmora
