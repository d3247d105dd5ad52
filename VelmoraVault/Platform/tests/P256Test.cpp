/*
 * Checks P-256 keys, public key encodings and signatures on keys generated afresh in each run.
 * Each test builds a Fixture and gives its values to the parsers, whole or slightly altered. Bad
 * input has to come back as an empty optional or false, and only the strict forms pass: no
 * trailing bytes, no compressed points, no long-form lengths where the short form fits.
 */
#include "VelmoraVault/Platform/P256.h"

#include "VelmoraVault/Support/Hex.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;

namespace {

// Members are initialised in the order they are declared, and spki and der are made from key and
// message, so that order has to stay.
struct Fixture {
    p256::PrivateKey key = *p256::PrivateKey::generate();
    Bytes spki = *p256::subjectPublicKeyInfo(key.publicKeyX963());
    Bytes message = bytesOf("a message to sign");
    Bytes der = *key.sign(message);
};

} // namespace

TEST(P256Test, KeysRoundTripAndPublishTheirStandardForms)
{
    Fixture f;
    const Bytes point = f.key.publicKeyX963();
    ASSERT_EQ(point.size(), 65u);
    EXPECT_EQ(point[0], 0x04);
    // 26 bytes of prefix and the 65 of the point: 0x04, then 32 each for x and y.
    ASSERT_EQ(f.spki.size(), 91u);
    // The fixed DER prefix of a P-256 SubjectPublicKeyInfo, then the point.
    EXPECT_EQ(hexString(Bytes(f.spki.begin(), f.spki.begin() + 26)),
              "3059301306072a8648ce3d020106082a8648ce3d030107034200");
    EXPECT_EQ(Bytes(f.spki.begin() + 26, f.spki.end()), point);
    EXPECT_TRUE(p256::isPublicKeyDER(f.spki));

    auto again = p256::PrivateKey::fromDER(f.key.der());
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->publicKeyX963(), point);
    EXPECT_FALSE(p256::PrivateKey::fromDER(bytesOf("not a key")).has_value());
    EXPECT_FALSE(p256::PrivateKey::fromDER({}).has_value());
}

TEST(P256Test, PointsOffTheCurveOrOfTheWrongShapeAreRefused)
{
    Fixture f;
    Bytes point = f.key.publicKeyX963();
    Bytes offCurve = point;
    // Flips the lowest bit of y. The length and the leading byte stay right, so only a check
    // against the curve can refuse this point.
    offCurve[64] ^= 0x01;
    Bytes compressed(point.begin(), point.begin() + 33);
    compressed[0] = 0x02;
    for (const Bytes& bad : {offCurve, compressed, Bytes(point.begin(), point.end() - 1), Bytes{}}) {
        EXPECT_FALSE(p256::subjectPublicKeyInfo(bad).has_value()) << hexString(bad);
    }
    Bytes trailing = f.spki;
    trailing.push_back(0);
    EXPECT_FALSE(p256::isPublicKeyDER(trailing));
    EXPECT_FALSE(p256::isPublicKeyDER(Bytes(f.spki.begin(), f.spki.end() - 1)));
}

TEST(P256Test, SignaturesConvertBetweenDERAndRawAndVerify)
{
    Fixture f;
    auto parsed = p256::Signature::fromDER(f.der);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->der(), f.der);
    const Bytes raw = parsed->raw();
    // r and s at a fixed 32 bytes each, unlike DER, where their lengths vary.
    ASSERT_EQ(raw.size(), 64u);
    EXPECT_EQ(p256::Signature::fromRaw(raw), parsed);

    EXPECT_TRUE(p256::verify(*parsed, f.message, f.spki));
    EXPECT_FALSE(p256::verify(*parsed, bytesOf("another message"), f.spki));
    Fixture other;
    EXPECT_FALSE(p256::verify(*parsed, f.message, other.spki));
    EXPECT_FALSE(p256::verify(*parsed, f.message, bytesOf("not a key")));
}

TEST(P256Test, OnlyStrictDERSignaturesParse)
{
    Fixture f;
    Bytes trailing = f.der;
    trailing.push_back(0x00);
    // The same SEQUENCE with its length in the long form: valid BER, not DER.
    Bytes longForm(f.der.size() + 1);
    longForm[0] = 0x30;
    // 0x81 says that one length byte follows. The copy below starts at the old length byte, which
    // supplies it.
    longForm[1] = 0x81;
    std::copy(f.der.begin() + 1, f.der.end(), longForm.begin() + 2);
    // An r of 33 significant bytes cannot belong to P-256.
    Bytes wide = hexDecode("3026022101" + std::string(64, '1') + "020101").value();

    // The lengths in wide agree with each other: 35 bytes for r and 3 for s make 38, or 0x26. Only
    // the size of r is wrong.
    for (const Bytes& bad : {trailing, longForm, wide, Bytes(f.der.begin(), f.der.end() - 1), Bytes{}}) {
        EXPECT_FALSE(p256::Signature::fromDER(bad).has_value()) << hexString(bad);
    }
    EXPECT_FALSE(p256::Signature::fromRaw(Bytes(63, 1)).has_value());
    EXPECT_FALSE(p256::Signature::fromRaw(Bytes(65, 1)).has_value());
}

} } // namespace
