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

// One of the digits 0-9 and a-f: the lower-case hexadecimal digits the
// program writes its digests, codes and locators in.
constexpr bool isLowerHexDigit(char32_t c) { return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'f'); }
// Every character of the text a lower-case hexadecimal digit (true when
// empty: callers check the length they expect).
bool isLowerHex(std::string_view text);

// Strict hex: an even number of the digits 0-9, a-f and A-F and nothing else
// (no prefix, no white space, no separators). No value otherwise.
std::optional<Bytes> hexDecode(std::string_view text);

} // namespace velmora
