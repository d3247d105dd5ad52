/*
 * Does the elliptic-curve arithmetic for key agreement and for mapping the generator, on top of
 * libcrypto. Each public function builds its own CurveContext, so calls share no state. Private
 * scalars go through scalar_in and encoded points through decode before multiply uses them;
 * ec_map_generator alone reduces its scalar rather than refusing it. Input that does not fit comes
 * back as an error, while library results that must succeed are checked by ossl::need.
 */
#include "mrtd-core/CurveOperations.h"

#include "mrtd-core/OpenSsl.h"

#include <openssl/err.h>
#include <openssl/obj_mac.h>

#include <algorithm>

namespace mrtd {

namespace {

int curve_nid(Curve curve)
{
    // There is no default label, so a compiler can warn about a curve added without a case. Such a
    // curve would otherwise be run as P-256.
    switch (curve) {
    case Curve::NistP384:
        return NID_secp384r1;
    case Curve::BrainpoolP256r1:
        return NID_brainpoolP256r1;
    case Curve::BrainpoolP384r1:
        return NID_brainpoolP384r1;
    case Curve::NistP256:
        break;
    }
    return NID_X9_62_prime256v1;
}

// The curve's group, built for one call: nothing is cached between calls.
struct CurveContext {
    explicit CurveContext(Curve curve)
        : size(curve_size(curve)),
          group(ossl::need(EC_GROUP_new_by_curve_name(curve_nid(curve)), "EC_GROUP_new_by_curve_name")),
          ctx(ossl::bn_ctx_new())
    {
    }

    std::size_t size;
    ossl::Ptr<EC_GROUP> group;
    // Scratch space that libcrypto writes to even from the const methods, so one context must not
    // be used by two threads at once.
    ossl::Ptr<BN_CTX> ctx;

    ossl::Ptr<EC_POINT> new_point() const
    {
        return ossl::Ptr<EC_POINT>(ossl::need(EC_POINT_new(group.get()), "EC_POINT_new"));
    }

    Bytes encode(const EC_POINT* point) const
    {
        // One format byte and two coordinates: 65 bytes for a size of 32, 97 for 48. The point at
        // infinity encodes as a single byte and would end in the fatal branch, so callers rule it
        // out first.
        Bytes out(1 + 2 * size);
        const std::size_t n = EC_POINT_point2oct(group.get(), point, POINT_CONVERSION_UNCOMPRESSED, out.data(),
                                                 out.size(), ctx.get());
        if (n != out.size()) {
            ossl::fatal("EC_POINT_point2oct");
        }
        return out;
    }

    Bytes order() const
    {
        // Written at the full curve size, because constant_time_less needs both of its strings to
        // have one length.
        Bytes out(size);
        ossl::bn_to(EC_GROUP_get0_order(group.get()), out.data(), out.size());
        return out;
    }
};

// 1 when a < b, for big-endian strings of one length, without branching on
// their bytes: the borrow out of a - b.
unsigned constant_time_less(ByteView a, ByteView b)
{
    unsigned borrow = 0;
    for (std::size_t i = a.size(); i-- > 0;) {
        // The true difference lies between -256 and 255, and a negative one wraps so that bit 8 is
        // set. 0x00 - 0x01 leaves a borrow of 1; 0x05 - 0x03 leaves 0. The walk starts at the last
        // byte, the least significant.
        const unsigned diff = static_cast<unsigned>(a[i]) - static_cast<unsigned>(b[i]) - borrow;
        borrow = (diff >> 8) & 1u;
    }
    return borrow;
}

MrtdResult<Bytes> scalar_in(const CurveContext& c, ByteView bytes)
{
    // Must come before the padding is sized, as the subtraction there would wrap for longer input.
    // A 20-byte scalar on a 32-byte curve gets 12 zero bytes in front.
    if (bytes.size() > c.size) {
        return MrtdError::bad_length("scalar is wider than the group order");
    }
    Bytes padded(c.size - bytes.size(), 0);
    padded.insert(padded.end(), bytes.begin(), bytes.end());
    if (constant_time_less(padded, c.order()) == 0) {
        return MrtdError::bad_length("scalar is not less than the group order");
    }
    return padded;
}

ossl::Ptr<BIGNUM> secret_bn(ByteView bytes)
{
    auto n = ossl::bn_from(bytes.data(), bytes.size());
    // Asks libcrypto to take its constant-time paths for this number where it has them.
    BN_set_flags(n.get(), BN_FLG_CONSTTIME);
    return n;
}

MrtdResult<ossl::Ptr<EC_POINT>> decode(const CurveContext& c, ByteView encoding)
{
    // The length is tested first, so encoding[0] is read only when it exists. Compressed points
    // and the one-byte form of infinity fail here.
    if (encoding.size() != 1 + 2 * c.size || encoding[0] != 0x04) {
        return MrtdError::bad_public_key("only uncompressed points are permitted here");
    }
    auto point = c.new_point();
    // A refused point leaves libcrypto's error queue as it found it.
    ERR_set_mark();
    const int ok = EC_POINT_oct2point(c.group.get(), point.get(), encoding.data(), encoding.size(), c.ctx.get());
    // The curve equation is tested only when decoding succeeded, since otherwise the point holds
    // nothing usable.
    const bool on_curve = ok == 1 && EC_POINT_is_on_curve(c.group.get(), point.get(), c.ctx.get()) == 1;
    ERR_pop_to_mark();
    if (!on_curve) {
        return MrtdError::bad_public_key("not a point on this curve");
    }
    return point;
}

// k * point, or k * G when there is no point, uncompressed; the point at
// infinity is refused with `at_infinity`.
MrtdResult<Bytes> multiply(const CurveContext& c, ByteView scalar, const EC_POINT* point, const char* at_infinity)
{
    const auto k = secret_bn(scalar);
    auto result = c.new_point();
    // EC_POINT_mul takes the generator's scalar and another point's scalar in separate arguments,
    // so k changes place between the two branches.
    if (point == nullptr) {
        ossl::need(EC_POINT_mul(c.group.get(), result.get(), k.get(), nullptr, nullptr, c.ctx.get()),
                   "EC_POINT_mul");
    } else {
        ossl::need(EC_POINT_mul(c.group.get(), result.get(), nullptr, point, k.get(), c.ctx.get()), "EC_POINT_mul");
    }
    // Has to precede encode, which cannot represent infinity at full length. A zero scalar, which
    // scalar_in lets through, ends here.
    if (EC_POINT_is_at_infinity(c.group.get(), result.get())) {
        return MrtdError::bad_public_key(at_infinity);
    }
    return c.encode(result.get());
}

} // namespace

MrtdResult<Bytes> ec_scalar(Curve curve, ByteView bytes)
{
    const CurveContext c(curve);
    return scalar_in(c, bytes);
}

MrtdResult<EcPoint> ec_decode_point(Curve curve, ByteView encoding)
{
    const CurveContext c(curve);
    auto point = decode(c, encoding);
    if (!point) {
        return point.error();
    }
    // Skips the 0x04 byte. decode has fixed the length at 1 + 2 * size, so each half is exactly
    // one coordinate.
    const ByteView coordinates = encoding.subspan(1);
    return EcPoint{
        .x = Bytes(coordinates.begin(), coordinates.begin() + static_cast<std::ptrdiff_t>(c.size)),
        .y = Bytes(coordinates.begin() + static_cast<std::ptrdiff_t>(c.size), coordinates.end()),
    };
}

Bytes ec_random_scalar(Curve curve, EntropySource& entropy)
{
    const CurveContext c(curve);
    Bytes candidate(c.size);
    for (;;) {
        entropy.fill(candidate);
        const bool zero = std::all_of(candidate.begin(), candidate.end(), [](std::uint8_t b) { return b == 0; });
        // A value of n or more is drawn again rather than reduced, because reduction would make
        // small scalars more likely. The loop ends only on a value in range, so a fixed source, as
        // in a test, must supply one.
        if (!zero && scalar_in(c, candidate)) {
            return candidate;
        }
    }
}

MrtdResult<Bytes> ec_public_key(Curve curve, ByteView private_scalar, std::optional<ByteView> generator)
{
    const CurveContext c(curve);
    auto scalar = scalar_in(c, private_scalar);
    if (!scalar) {
        return scalar.error();
    }
    if (!generator) {
        return multiply(c, scalar.value(), nullptr, "public key is the point at infinity");
    }
    auto g = decode(c, *generator);
    if (!g) {
        return g.error();
    }
    return multiply(c, scalar.value(), g.value().get(), "public key is the point at infinity");
}

MrtdResult<Bytes> ec_shared_point(Curve curve, ByteView private_scalar, ByteView chip_point)
{
    const CurveContext c(curve);
    auto scalar = scalar_in(c, private_scalar);
    if (!scalar) {
        return scalar.error();
    }
    // The scalar has been judged by now, so when both inputs are bad the scalar's error is the one
    // returned.
    auto peer = decode(c, chip_point);
    if (!peer) {
        return peer.error();
    }
    return multiply(c, scalar.value(), peer.value().get(), "shared secret is the point at infinity");
}

MrtdResult<Bytes> ec_map_generator(Curve curve, ByteView s, ByteView h)
{
    const CurveContext c(curve);
    const auto raw = secret_bn(s);
    const auto reduced = ossl::bn_new();
    BN_set_flags(reduced.get(), BN_FLG_CONSTTIME);
    // Multiples of G repeat every n, so the reduction leaves s * G unchanged: with n = 7, s = 10
    // becomes 3 and gives the same point.
    ossl::need(BN_nnmod(reduced.get(), raw.get(), EC_GROUP_get0_order(c.group.get()), c.ctx.get()), "BN_nnmod");
    auto shared = decode(c, h);
    if (!shared) {
        return shared.error();
    }
    auto result = c.new_point();
    ossl::need(EC_POINT_mul(c.group.get(), result.get(), reduced.get(), nullptr, nullptr, c.ctx.get()),
               "EC_POINT_mul");
    // If s reduces to zero, `result` is infinity at this point and the sum is simply H. The
    // refusal below is met only when s * G is the negative of H.
    ossl::need(EC_POINT_add(c.group.get(), result.get(), result.get(), shared.value().get(), c.ctx.get()),
               "EC_POINT_add");
    if (EC_POINT_is_at_infinity(c.group.get(), result.get())) {
        return MrtdError::bad_public_key("mapped generator is the point at infinity");
    }
    return c.encode(result.get());
}

} // namespace mrtd
