/*
 * Checks the conversion between a raw 64-byte ECDSA signature, r then s in 32 bytes each, and its
 * DER form, and then how verifyP256 takes either one. The writer is held to the shortest integers,
 * while the reader must restore the fixed width and refuse inputs outside a narrow shape. The last
 * test leans on the reader to get the raw form of a real signature.
 */
#include "VelmoraVault/Roster/SignatureEncoding.h"

#include "VelmoraVault/Roster/P256Signature.h"
#include "tests/support/chain/TestKey.h"

#include <gtest/gtest.h>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;

namespace {

// The first byte of each half decides its DER length: 0x80 and above needs a 00 in front to stay
// positive, and a leading 0x00 is dropped.
Bytes raw(std::uint8_t rFirst, std::uint8_t sFirst)
{
    Bytes out(64, 0x01);
    out[0] = rFirst;
    out[32] = sFirst;
    return out;
}

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

} // namespace

TEST(SignatureEncodingTest, RawToDERWritesShortestIntegers)
{
    // A zero r still needs one content byte. The body is 3 bytes for r and 2 + 32 for s, 37 in
    // all, hence 0x25.
    Bytes zeroR(64, 0x00);
    std::fill(zeroR.begin() + 32, zeroR.end(), 0x7F);
    const auto der = ecdsaDERFromRaw(zeroR);
    ASSERT_TRUE(der);
    EXPECT_EQ(Bytes(der->begin(), der->begin() + 5), (Bytes{0x30, 0x25, 0x02, 0x01, 0x00}));

    // Here r grows to 33 bytes (0x21) and s stays at 32, so the body is 35 + 34 = 69 bytes, 0x45.
    const auto high = ecdsaDERFromRaw(raw(0x80, 0x01));
    ASSERT_TRUE(high);
    EXPECT_EQ(Bytes(high->begin(), high->begin() + 5), (Bytes{0x30, 0x45, 0x02, 0x21, 0x00}));
    EXPECT_EQ((*high)[5], 0x80);
    EXPECT_EQ(high->size(), 2u + 35 + 34);

    for (const auto& sample : {zeroR, raw(0x80, 0x01), raw(0x00, 0xFF), raw(0x7F, 0x00)}) {
        const auto back = ecdsaRawFromDER(*ecdsaDERFromRaw(sample));
        EXPECT_EQ(back, sample);
    }
    EXPECT_FALSE(ecdsaDERFromRaw(Bytes(63, 1)));
    EXPECT_FALSE(ecdsaDERFromRaw(Bytes(65, 1)));
}

TEST(SignatureEncodingTest, DERToRawAcceptsOnlyTheStatedShape)
{
    const Bytes r33 = concat({{0x02, 0x21, 0x00}, Bytes(32, 0x80)});
    const Bytes s1 = {0x02, 0x01, 0x07};
    // The short s, a single 07, must end up in the last byte behind 31 zeros; r loses its sign
    // byte and fills the first half.
    Bytes expected(64, 0x00);
    std::fill(expected.begin(), expected.begin() + 32, 0x80);
    expected[63] = 0x07;

    struct Case {
        const char* name;
        Bytes der;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"exact", concat({{0x30, 0x26}, r33, s1}), true},
        {"wrong sequence length is not compared", concat({{0x30, 0x05}, r33, s1}), true},
        {"long-form sequence length", concat({{0x30, 0x81, 0x26}, r33, s1}), false},
        {"a byte after the second integer", concat({{0x30, 0x27}, r33, s1, {0x00}}), false},
        {"33 bytes without a leading zero", concat({{0x30, 0x26, 0x02, 0x21, 0x01}, Bytes(32, 0x80), s1}), false},
        {"length byte 0", concat({{0x30, 0x05, 0x02, 0x00}, s1}), false},
        {"length byte 34", concat({{0x30, 0x27, 0x02, 0x22, 0x00, 0x00}, Bytes(32, 0x80), s1}), false},
        {"not a sequence", concat({{0x31, 0x26}, r33, s1}), false},
        {"truncated integer", concat({{0x30, 0x26}, r33, {0x02, 0x02, 0x07}}), false},
        {"empty", {}, false},
        {"second integer missing", concat({{0x30, 0x23}, r33}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = ecdsaRawFromDER(c.der);
        EXPECT_EQ(out.has_value(), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(*out, expected) << "short integers are left-padded";
        }
    }
}

TEST(SignatureEncodingTest, VerifiersReadBothFormsByTheirRules)
{
    const auto key = test::TestKey::generate();
    const Bytes message = bytesOf("message");
    const Bytes der = key.signDER(message);
    const Bytes rawSig = *ecdsaRawFromDER(der);
    for (auto form : {SignatureForm::rawWhen64Bytes, SignatureForm::derThenRaw}) {
        EXPECT_TRUE(verifyP256(key.publicKeyDER(), der, message, form));
        EXPECT_TRUE(verifyP256(key.publicKeyDER(), rawSig, message, form));
        EXPECT_FALSE(verifyP256(key.publicKeyDER(), rawSig, bytesOf("other"), form));
        EXPECT_FALSE(verifyP256(test::TestKey::generate().publicKeyDER(), der, message, form));
        // A malformed key or an empty signature must give false; an exception would fail the test
        // as well.
        EXPECT_FALSE(verifyP256(Bytes{0x30, 0x00}, der, message, form));
        EXPECT_FALSE(verifyP256(key.publicKeyDER(), Bytes{}, message, form));
    }
}

} } // namespace
