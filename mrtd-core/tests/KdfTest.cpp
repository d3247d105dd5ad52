/*
 * Checks the path from a secret or a password to keys. kdf hashes a secret together with a counter
 * and cuts the digest to the suite's key length; session_keys and password_key are built on it
 * with different counters. password_bytes first turns a password into the bytes to be hashed, in
 * one way for the machine-readable zone and in another for a card access number.
 */
#include "mrtd-core/Kdf.h"
#include "mrtd-core/PacePassword.h"

#include "TestBytes.h"

#include <gtest/gtest.h>

#include <string>

namespace { namespace VELMORA_UNITY_ID {

using namespace mrtd;

TEST(Kdf, BasicAccessControlExampleBeforeParityAdjustment)
{
    const Bytes seed = hx("0036D272F5C350ACAC50C3F572D23600");
    // The engine returns the raw digest bytes and sets no DES parity bits. The first byte, 0x96,
    // has four bits set; odd parity would have made it 0x97.
    EXPECT_EQ(kdf(seed, 1, CipherSuite::TripleDes), hx("969EC03B1CBFE9DDD11AB1FED206EBE4"));
    const SessionKeys keys = session_keys(seed, CipherSuite::TripleDes);
    // The encryption key is the derivation with counter 1, the same value as the direct call
    // above.
    EXPECT_EQ(keys.enc, hx("969EC03B1CBFE9DDD11AB1FED206EBE4"));
    EXPECT_EQ(keys.mac, hx("F0CA1E1EB5ADF208816B88DD579CC1F8"));
}

TEST(Kdf, DigestAndLengthFollowTheSuite)
{
    const Bytes secret = hx("287E67647473022BDA9C65830675538EAC89D97535983CC23FF61896A6269915");
    const Bytes des = kdf(secret, 1, CipherSuite::TripleDes);
    const Bytes aes128 = kdf(secret, 1, CipherSuite::Aes128);
    const Bytes aes192 = kdf(secret, 1, CipherSuite::Aes192);
    const Bytes aes256 = kdf(secret, 1, CipherSuite::Aes256);
    EXPECT_EQ(des, aes128); // both the first 16 bytes of SHA-1
    EXPECT_EQ(aes192.size(), 24u);
    EXPECT_EQ(aes256.size(), 32u); // the whole SHA-256 digest
    // AES-192 takes the first 24 bytes of the same SHA-256 digest that AES-256 uses whole, whereas
    // AES-128 comes from SHA-1 and so shares no prefix with them.
    EXPECT_TRUE(std::equal(aes192.begin(), aes192.end(), aes256.begin()));
    EXPECT_FALSE(std::equal(aes128.begin(), aes128.end(), aes256.begin()));

    const Bytes k1 = kdf(secret, 1, CipherSuite::Aes256);
    const Bytes k2 = kdf(secret, 2, CipherSuite::Aes256);
    const Bytes k3 = kdf(secret, 3, CipherSuite::Aes256);
    // The counter is what keeps keys from one secret apart, so different counters must give
    // different keys.
    EXPECT_NE(k1, k2);
    EXPECT_NE(k2, k3);
    EXPECT_NE(k1, k3);
}

TEST(PacePassword, ZonePasswordOfThePaceExample)
{
    // Each field carries its check digit at the end. For the birth date 640812 the weights 7, 3, 1
    // give 42+12+0+56+3+2 = 115, hence the final 5.
    const PacePassword pw = mrz_password(text("T220001293"), text("6408125"), text("1010318"));
    EXPECT_EQ(pw.reference(), 1);
    // The zone password is hashed down to 20 bytes, the length of a SHA-1 digest, before it goes
    // into the derivation.
    EXPECT_EQ(password_bytes(pw).value(), hx("7EA9CEE32A926D7B602F8EFFDD5C93FACAC20300"));
    EXPECT_EQ(password_key(pw, CipherSuite::Aes128).value(), hx("89B8EA2CEC21E5C2C51EE7EFB79647F5"));

    // The order is document number, birth, expiry.
    const PacePassword swapped = mrz_password(text("T220001293"), text("1010318"), text("6408125"));
    EXPECT_NE(password_bytes(swapped).value(), password_bytes(pw).value());
}

TEST(PacePassword, CardAccessNumberIsLatinOneBytes)
{
    struct Case {
        const char* name;
        std::string can;
        // An empty optional means the input is refused. That differs from an empty byte string,
        // which the empty password gives.
        std::optional<Bytes> bytes;
    };
    // Input is UTF-8 and must decode to code points up to 0xFF. C3 A9 decodes to 0xC0 + 0x29 =
    // 0xE9 and becomes one byte; C4 80 is 0x100, one too many. C1 81 would decode to 0x41, but is
    // refused because that character has a one-byte form.
    const Case cases[] = {
        {"digits", "123456", hx("313233343536")},
        {"e acute", "12\xC3\xA9", hx("3132E9")},
        {"no-break space and y diaeresis", "\xC2\xA0\xC3\xBF", hx("A0FF")},
        {"empty", "", Bytes{}},
        {"euro sign", "12\xE2\x82\xAC", std::nullopt},
        {"U+0100", "\xC4\x80", std::nullopt},
        {"overlong encoding of A", "\xC1\x81", std::nullopt},
        {"lone continuation byte", "1\x80", std::nullopt},
        {"truncated sequence", "1\xC3", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PacePassword pw{PacePassword::Can{c.can}};
        EXPECT_EQ(pw.reference(), 2);
        const auto r = password_bytes(pw);
        if (c.bytes) {
            ASSERT_TRUE(r.ok());
            EXPECT_EQ(r.value(), *c.bytes);
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error().text(), "bad length: CAN is not ISO 8859-1");
            // password_key hands on the conversion error unchanged instead of deriving a key from
            // partial bytes.
            EXPECT_EQ(password_key(pw, CipherSuite::Aes256).error(), r.error());
        }
    }
    // The CAN is not hashed before the key derivation.
    const PacePassword can{PacePassword::Can{"123456"}};
    EXPECT_EQ(password_key(can, CipherSuite::Aes128).value(), kdf(hx("313233343536"), 3, CipherSuite::Aes128));
}

} } // namespace
