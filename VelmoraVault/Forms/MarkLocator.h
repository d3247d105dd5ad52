#pragma once

#include "VelmoraVault/Support/Bytes.h"

#include <cstddef>
#include <string>
#include <vector>

namespace velmora {

namespace MarkLocator {

// Hash bytes that name a mark, and the characters that spell them.
inline constexpr std::size_t locatorBytes = 8;
inline constexpr std::size_t locatorLength = 2 * locatorBytes;

// The mark's locator: the first 8 bytes of BLAKE3 over the public key's DER
// SubjectPublicKeyInfo, as 16 lower-case hex digits. Read as a big-endian
// number it is the mark number the scan card carries. The bytes are hashed
// as given; whether they form a valid key is the strict key decoder's call.
std::string of(const Bytes& publicKeyDER);

} // namespace MarkLocator

// One two-digit lower-case hex text per byte, in byte order; callers join
// them with nothing between.
std::vector<std::string> hexPairs(const Bytes& bytes);

} // namespace velmora
