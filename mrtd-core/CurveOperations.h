#pragma once

#include "mrtd-core/Bytes.h"
#include "mrtd-core/DomainGroup.h"
#include "mrtd-core/Entropy.h"
#include "mrtd-core/MrtdError.h"

#include <optional>

namespace mrtd {

// Elliptic-curve arithmetic on the four supported curves. Scalars are
// big-endian at curve_size bytes; points travel only uncompressed
// (0x04, X, Y).

// A point's affine coordinates, each at curve_size bytes.
struct EcPoint {
    Bytes x;
    Bytes y;
};

// A private scalar at the curve's size. Longer input, or a value not below
// the order n, is refused; zero passes. The comparison with n takes the same
// time whatever the value.
MrtdResult<Bytes> ec_scalar(Curve curve, ByteView bytes);

// An uncompressed encoding of a point on the curve. No subgroup check.
MrtdResult<EcPoint> ec_decode_point(Curve curve, ByteView encoding);

// A scalar in 1 to n - 1 by rejection sampling.
Bytes ec_random_scalar(Curve curve, EntropySource& entropy);

// private * generator, where the generator is the curve's own when none is
// given. Uncompressed.
MrtdResult<Bytes> ec_public_key(Curve curve, ByteView private_scalar, std::optional<ByteView> generator);

// private * the chip's point, uncompressed. Its X bytes are the key
// agreement's secret; the whole encoding is the mapping's H.
MrtdResult<Bytes> ec_shared_point(Curve curve, ByteView private_scalar, ByteView chip_point);

// The generic mapping: G~ = s * G + H. s is a nonce, not a private key:
// s * G is defined for every s, so s is reduced modulo n instead of being
// refused. (Under AES-256 the nonce is 32 bytes and a 256-bit curve's n is
// below 2^256; refusing those nonces would fail a correct password in about
// one run of three on brainpoolP256r1.)
MrtdResult<Bytes> ec_map_generator(Curve curve, ByteView s, ByteView h);

} // namespace mrtd
