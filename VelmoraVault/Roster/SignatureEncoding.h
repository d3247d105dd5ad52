#pragma once

#include "VelmoraVault/Support/Bytes.h"

#include <cstddef>
#include <optional>

namespace velmora {

inline constexpr std::size_t kRawSignatureBytes = 64;

// DER ECDSA signature to raw r||s (32 bytes each). Only the short-form
// SEQUENCE length is read, and it is not compared with the content; each
// INTEGER may be 1 to 33 bytes, is read as unsigned and left-padded; trailing
// bytes are refused. None on any other input.
std::optional<Bytes> ecdsaRawFromDER(const Bytes& der);

// Raw r||s to the shortest DER form; none unless the input is 64 bytes.
std::optional<Bytes> ecdsaDERFromRaw(const Bytes& raw);

} // namespace velmora
