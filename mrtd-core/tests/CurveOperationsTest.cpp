/*
 * Checks elliptic curve arithmetic by relations between multiples of the generator, so that few
 * coordinates need to be written out. Scalars and points pass through range and encoding checks
 * first, and the tests fix which error wins when several apply. The public key, shared point and
 * generator mapping functions are then checked against one another, including the cases that end
 * at the point at infinity. Random scalars come from scripted bytes, which makes rejected draws
 * and generated keys predictable. Orders and generators are read from libcrypto through
 * CurveFacts.h.
 */
#include "mrtd-core/CurveOperations.h"
#include "mrtd-core/KeyPair.h"

#include "CurveFacts.h"
#include "TestBytes.h"
#include "tests/support/mrtd/ScriptedEntropy.h"

#include <gtest/gtest.h>

namespace { namespace VELMORA_UNITY_ID {

using namespace mrtd;
using velmora::test::ScriptedEntropy;

namespace {

constexpr Curve ALL_CURVES[] = {Curve::NistP256, Curve::NistP384, Curve::BrainpoolP256r1, Curve::BrainpoolP384r1};

// Takes the first argument by value, so appending leaves the caller's bytes unchanged.
Bytes cat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

TEST(EcScalar, WidthAndRangeAgainstTheOrder)
{
    for (const Curve c : ALL_CURVES) {
        SCOPED_TRACE(test_curve_name(c));
        const std::size_t size = curve_size(c);
        // The extra byte is zero, so the value itself would be in range; the refusal rests on the
        // width alone.
        EXPECT_EQ(ec_scalar(c, Bytes(size + 1, 0)).error(),
                  MrtdError::bad_length("scalar is wider than the group order"));
        // The order itself is the smallest value refused and the order minus one, tested below,
        // the largest accepted. Together they catch a comparison that is off by one.
        EXPECT_EQ(ec_scalar(c, test_order_plus(c, 0)).error(),
                  MrtdError::bad_length("scalar is not less than the group order"));
        EXPECT_EQ(ec_scalar(c, Bytes(size, 0xFF)).error(),
                  MrtdError::bad_length("scalar is not less than the group order"));
        EXPECT_EQ(ec_scalar(c, test_order_plus(c, -1)).value(), test_order_plus(c, -1));
        EXPECT_EQ(ec_scalar(c, Bytes(size, 0)).value(), Bytes(size, 0)); // zero passes
        // Short input is left-padded.
        const auto short_one = ec_scalar(c, hx("0102"));
        ASSERT_TRUE(short_one.ok());
        EXPECT_EQ(short_one.value().size(), size);
        // On a 256-bit curve the result has 32 bytes, with 01 at index 30 and 02 at index 31, so
        // the numeric value is unchanged.
        EXPECT_EQ(short_one.value()[size - 2], 0x01);
        EXPECT_EQ(short_one.value()[size - 1], 0x02);
    }
}

TEST(EcDecodePoint, OnlyUncompressedPointsOnTheCurve)
{
    const Curve c = Curve::NistP256;
    const Bytes g = test_generator(c);
    Bytes off = g;
    // Changing the lowest bit of y keeps the length and the 04 prefix intact, so the encoding
    // looks right and only the curve equation can refuse it.
    off.back() ^= 1;
    Bytes compressed02 = cat(hx("02"), Bytes(g.begin() + 1, g.begin() + 33));
    Bytes compressed03 = compressed02;
    compressed03[0] = 0x03;
    Bytes hybrid = g;
    // The hybrid form has the same 65 bytes as the uncompressed one, so the first byte must be
    // checked as well as the length.
    hybrid[0] = 0x06;
    struct Case {
        const char* name;
        Bytes encoding;
        const char* error;
    };
    // The messages separate two stages: a wrong prefix or length is refused as a form that is not
    // permitted, while a well-shaped encoding with unsuitable coordinates is refused as not on the
    // curve. The P-384 generator starts with 04 but has 97 bytes, so it fails in the first stage.
    const Case cases[] = {
        {"compressed 02", compressed02, "only uncompressed points are permitted here"},
        {"compressed 03", compressed03, "only uncompressed points are permitted here"},
        {"identity 00", hx("00"), "only uncompressed points are permitted here"},
        {"empty", {}, "only uncompressed points are permitted here"},
        {"hybrid 06", hybrid, "only uncompressed points are permitted here"},
        {"P-384 length", test_generator(Curve::NistP384), "only uncompressed points are permitted here"},
        {"off the curve", off, "not a point on this curve"},
        {"x at the field prime",
         cat(hx("04 FFFFFFFF00000001000000000000000000000000FFFFFFFFFFFFFFFFFFFFFFFF"), Bytes(32, 0)),
         "not a point on this curve"},
        {"all zero coordinates", cat(hx("04"), Bytes(64, 0)), "not a point on this curve"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const auto r = ec_decode_point(c, k.encoding);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), MrtdError::bad_public_key(k.error));
    }
    const auto ok = ec_decode_point(c, g);
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(ok.value().x, Bytes(g.begin() + 1, g.begin() + 33));
    EXPECT_EQ(ok.value().y, Bytes(g.begin() + 33, g.end()));
}

TEST(EcPublicKey, ScalarTimesGenerator)
{
    for (const Curve c : ALL_CURVES) {
        SCOPED_TRACE(test_curve_name(c));
        const std::size_t size = curve_size(c);
        Bytes one(size, 0);
        one.back() = 1;
        EXPECT_EQ(ec_public_key(c, one, std::nullopt).value(), test_generator(c));
        // A zero scalar gets through ec_scalar, so the product has to be checked too: zero times
        // the generator is the point at infinity, which has no uncompressed encoding.
        EXPECT_EQ(ec_public_key(c, Bytes(size, 0), std::nullopt).error(),
                  MrtdError::bad_public_key("public key is the point at infinity"));
        EXPECT_EQ(ec_public_key(c, test_order_plus(c, 0), std::nullopt).error(),
                  MrtdError::bad_length("scalar is not less than the group order"));
        // The view points into a temporary, which lives until the end of this full expression. A
        // view kept for later needs named bytes, as g3 provides below.
        EXPECT_EQ(ec_public_key(c, one, ByteView(hx("00"))).error(),
                  MrtdError::bad_public_key("only uncompressed points are permitted here"));
        // 2 * (3G) = 6G = 3 * (2G).
        Bytes two = Bytes(size, 0), three = Bytes(size, 0), six = Bytes(size, 0);
        two.back() = 2;
        three.back() = 3;
        six.back() = 6;
        const Bytes g3 = ec_public_key(c, three, std::nullopt).value();
        const Bytes g2 = ec_public_key(c, two, std::nullopt).value();
        EXPECT_EQ(ec_public_key(c, two, ByteView(g3)).value(), ec_public_key(c, six, std::nullopt).value());
        // Reaches 6G by the other route, with the peer's point passed as an ordinary argument
        // rather than as a replacement generator.
        EXPECT_EQ(ec_shared_point(c, three, g2).value(), ec_public_key(c, six, std::nullopt).value());
    }
}

TEST(EcSharedPoint, ChecksScalarFirstThenPoint)
{
    const Curve c = Curve::BrainpoolP256r1;
    const Bytes g = test_generator(c);
    // Both arguments are wrong, and the scalar is reported. The next call has a valid short
    // scalar, so the point is reported instead.
    EXPECT_EQ(ec_shared_point(c, Bytes(33, 0), hx("00")).error(),
              MrtdError::bad_length("scalar is wider than the group order"));
    EXPECT_EQ(ec_shared_point(c, hx("01"), hx("00")).error(),
              MrtdError::bad_public_key("only uncompressed points are permitted here"));
    // Both arguments pass their own checks and only the product fails, with a message that names
    // the shared secret rather than the public key.
    EXPECT_EQ(ec_shared_point(c, hx("00"), g).error(),
              MrtdError::bad_public_key("shared secret is the point at infinity"));
}

TEST(EcMapGenerator, EveryNonceMapsReducedModuloTheOrder)
{
    const Curve c = Curve::BrainpoolP256r1;
    // H is 5G, so mapping a nonce s should give (s + 5)G, which the checks below can compute
    // independently.
    const Bytes h = ec_public_key(c, hx("05"), std::nullopt).value();
    // A 32-byte nonce at or above n, as AES-256 produces about one run in
    // three on this curve: it maps like the same nonce reduced modulo n.
    const Bytes n = test_order_plus(c, 0);
    // ec_scalar would refuse this value for being above the order. The mapping must reduce it to 7
    // instead, because a nonce is not picked to fit the curve.
    const Bytes n_plus_7 = test_order_plus(c, 7);
    ASSERT_EQ(n_plus_7.size(), 32u);
    const auto big = ec_map_generator(c, n_plus_7, h);
    ASSERT_TRUE(big.ok()) << big.error().text();
    EXPECT_EQ(big.value(), ec_map_generator(c, hx("07"), h).value());
    EXPECT_EQ(big.value(), ec_public_key(c, hx("0C"), std::nullopt).value()); // 7G + 5G
    const Bytes all_ff(32, 0xFF);
    EXPECT_TRUE(ec_map_generator(c, all_ff, h).ok());
    // s = n gives H itself.
    EXPECT_EQ(ec_map_generator(c, n, h).value(), h);
    // 16- and 24-byte nonces are ordinary small scalars.
    EXPECT_TRUE(ec_map_generator(c, Bytes(16, 0xFF), h).ok());
    EXPECT_TRUE(ec_map_generator(c, Bytes(24, 0xFF), h).ok());
}

TEST(EcMapGenerator, RefusesBadHAndTheInfiniteResult)
{
    const Curve c = Curve::NistP384;
    // The P-256 generator is a valid point on its own curve, but at 65 bytes it is shorter than
    // the 97 that P-384 needs.
    EXPECT_EQ(ec_map_generator(c, hx("01"), test_generator(Curve::NistP256)).error(),
              MrtdError::bad_public_key("only uncompressed points are permitted here"));
    // H = (n - 1) G = -G, so 1 * G + H is the point at infinity.
    const Bytes minus_g = ec_public_key(c, test_order_plus(c, -1), std::nullopt).value();
    EXPECT_EQ(ec_map_generator(c, hx("01"), minus_g).error(),
              MrtdError::bad_public_key("mapped generator is the point at infinity"));
}

TEST(EcRandomScalar, DrawsAgainUntilInRange)
{
    const Curve c = Curve::NistP256;
    const Bytes good = test_order_plus(c, -1);
    // Four draws of 32 bytes: zero, all FF and the order itself are rejected, then the order minus
    // one is accepted. Zero must be drawn again here although ec_scalar lets it pass.
    ScriptedEntropy entropy(cat(cat(cat(Bytes(32, 0), Bytes(32, 0xFF)), test_order_plus(c, 0)), good));
    EXPECT_EQ(ec_random_scalar(c, entropy), good);
    // Nothing left over shows that each rejected value used up a full draw and that sampling
    // stopped at the first good one.
    EXPECT_EQ(entropy.remaining(), 0u);
}

TEST(EcKeyPair, UsesTheGivenGenerator)
{
    const Curve c = Curve::BrainpoolP384r1;
    Bytes k(48, 0);
    k.back() = 9;
    const Bytes mapped = ec_public_key(c, hx("04"), std::nullopt).value();
    // Each source plays its bytes back once, so two sources with the same script give both key
    // pairs the same private key, 9.
    ScriptedEntropy first(k), second(k);
    const auto standard = generate_key_pair(c, first, std::nullopt);
    const auto on_mapped = generate_key_pair(c, second, ByteView(mapped));
    ASSERT_TRUE(standard.ok());
    ASSERT_TRUE(on_mapped.ok());
    EXPECT_EQ(standard.value().private_key, k);
    EXPECT_EQ(standard.value().public_key, ec_public_key(c, hx("09"), std::nullopt).value());
    // Hexadecimal 24 is 36, the product of 9 and 4. Had the given generator been ignored, the
    // result would equal the standard key, 9G.
    EXPECT_EQ(on_mapped.value().public_key, ec_public_key(c, hx("24"), std::nullopt).value()); // 9 * 4G
}

} } // namespace
