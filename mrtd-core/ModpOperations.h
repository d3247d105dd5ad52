#pragma once

#include "mrtd-core/Bytes.h"
#include "mrtd-core/DomainGroup.h"
#include "mrtd-core/MrtdError.h"

namespace mrtd {

// Diffie-Hellman arithmetic over a MODP group. Values are big-endian; the
// engine writes them at the group's width (p's byte length), leading zero
// bytes kept, and reads shorter values as if left-padded with zeros.

// Accepts 2 to p - 2. There is no check that the value lies in the order-q
// subgroup.
MrtdResult<void> dh_check_public(const Modp& group, ByteView value);

// base^exponent mod p at p's width, in constant time. p must be odd; base and
// exponent may not be wider than p.
MrtdResult<Bytes> dh_power(ByteView p, ByteView base, ByteView exponent);

// The chip's value checked, raised to our private exponent; 1 is refused.
MrtdResult<Bytes> dh_shared_secret(const Modp& group, ByteView private_exponent, ByteView chip_value);

// The generic mapping: g~ = g^s * H mod p; 1 is refused.
MrtdResult<Bytes> dh_map_generator(const Modp& group, ByteView s, ByteView h);

} // namespace mrtd
