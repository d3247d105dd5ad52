#pragma once

#include "mrtd-core/Bytes.h"
#include "mrtd-core/MrtdError.h"

#include <cstddef>
#include <variant>

namespace mrtd {

// A Diffie-Hellman group over the integers modulo p: generator g of the
// prime-order-q subgroup. Big-endian bytes; the group's width is p's length.
struct Modp {
    Bytes p;
    Bytes g;
    Bytes q;

    friend bool operator==(const Modp&, const Modp&) = default;
};

// The curves the engine runs.
enum class Curve : std::uint8_t {
    NistP256,
    NistP384,
    BrainpoolP256r1,
    BrainpoolP384r1,
};

// 32 or 48: the bytes of one coordinate and of one scalar.
std::size_t curve_size(Curve curve);

using DomainGroup = std::variant<Modp, Curve>;

// Standardized domain parameter ids the engine implements.
inline constexpr std::uint8_t PARAM_MODP_1024_160 = 0;
inline constexpr std::uint8_t PARAM_NIST_P256 = 12;
inline constexpr std::uint8_t PARAM_BRAINPOOL_P256R1 = 13;
inline constexpr std::uint8_t PARAM_NIST_P384 = 15;
inline constexpr std::uint8_t PARAM_BRAINPOOL_P384R1 = 16;

// The group of a standardized id; any other id, including ones the standard
// defines but the engine does not run, is UnsupportedParameters.
MrtdResult<DomainGroup> standard_group(std::uint8_t id);

// The 1024-bit MODP group with a 160-bit prime-order subgroup (RFC 5114 2.1):
// p and g 128 bytes, q 20 bytes.
Modp modp_1024_160();

} // namespace mrtd
