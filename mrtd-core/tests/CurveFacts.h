#pragma once

#include "mrtd-core/Bytes.h"
#include "mrtd-core/DomainGroup.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>
#include <openssl/objects.h>

#include <algorithm>

#include <string>

// Facts about the curves read from libcrypto's tables, so tests do not carry
// hand-copied constants.
inline int test_curve_nid(mrtd::Curve c)
{
    switch (c) {
    case mrtd::Curve::NistP256:
        return NID_X9_62_prime256v1;
    case mrtd::Curve::NistP384:
        return NID_secp384r1;
    case mrtd::Curve::BrainpoolP256r1:
        return NID_brainpoolP256r1;
    case mrtd::Curve::BrainpoolP384r1:
        return NID_brainpoolP384r1;
    }
    return NID_undef;
}

inline std::string test_curve_name(mrtd::Curve c) { return OBJ_nid2sn(test_curve_nid(c)); }

// The order n plus `delta` (which may be negative), at the curve's size
// (or one byte more if it overflows).
inline mrtd::Bytes test_order_plus(mrtd::Curve c, long delta)
{
    EC_GROUP* g = EC_GROUP_new_by_curve_name(test_curve_nid(c));
    BIGNUM* n = BN_dup(EC_GROUP_get0_order(g));
    if (delta >= 0) {
        BN_add_word(n, static_cast<BN_ULONG>(delta));
    } else {
        BN_sub_word(n, static_cast<BN_ULONG>(-delta));
    }
    const std::size_t width = std::max<std::size_t>(mrtd::curve_size(c), static_cast<std::size_t>(BN_num_bytes(n)));
    mrtd::Bytes out(width);
    BN_bn2binpad(n, out.data(), static_cast<int>(width));
    BN_free(n);
    EC_GROUP_free(g);
    return out;
}

// The curve's generator, uncompressed.
inline mrtd::Bytes test_generator(mrtd::Curve c)
{
    EC_GROUP* g = EC_GROUP_new_by_curve_name(test_curve_nid(c));
    mrtd::Bytes out(1 + 2 * mrtd::curve_size(c));
    EC_POINT_point2oct(g, EC_GROUP_get0_generator(g), POINT_CONVERSION_UNCOMPRESSED, out.data(), out.size(),
                       nullptr);
    EC_GROUP_free(g);
    return out;
}
