/*
 * Checks the symmetric layer: block padding, CBC encryption, message authentication codes, tag
 * comparison and hex conversion. Known answers pin the triple DES and AES-CMAC results, while
 * round trips and a hand-built retail MAC cover behaviour that no quoted answer reaches. CBC and
 * padding are separate steps, so callers pad before encrypting and unpad after decrypting, whereas
 * mac pads its own input. Errors are compared as whole MrtdError values, which makes both the
 * wording and the order of the length checks part of what is tested.
 */
#include "mrtd-core/Cipher.h"

#include "TestBytes.h"

#include <gtest/gtest.h>

namespace { namespace VELMORA_UNITY_ID {

using namespace mrtd;

TEST(Padding, AlwaysAddsAMarkerUpToTheBlock)
{
    struct Case {
        std::size_t in;
        std::size_t block;
        std::size_t out;
    };
    // The inputs sit on both sides of a block boundary. Seven bytes leave room for the marker
    // alone and stay at 8, while eight bytes leave none and grow by a whole block to 16.
    for (const Case c : {Case{0, 8, 8}, Case{7, 8, 8}, Case{8, 8, 16}, Case{15, 8, 16}, Case{16, 16, 32}}) {
        SCOPED_TRACE(testing::Message() << c.in << " bytes, block " << c.block);
        const Bytes padded = pad(Bytes(c.in, 0xAB), c.block);
        ASSERT_EQ(padded.size(), c.out);
        EXPECT_EQ(padded[c.in], 0x80);
        // When the marker is the last byte, as with 7 bytes in a block of 8, the range is empty
        // and all_of returns true.
        EXPECT_TRUE(std::all_of(padded.begin() + static_cast<long>(c.in) + 1, padded.end(),
                                [](std::uint8_t b) { return b == 0; }));
    }
}

TEST(Padding, RemovalTakesTheLastMarker)
{
    // Exactly one of out and error is set in each case, and the branch below depends on that:
    // error is null whenever out holds a value.
    struct Case {
        const char* name;
        Bytes in;
        std::optional<Bytes> out;
        const char* error;
    };
    // The outcomes fit a search for the last 0x80 followed by a demand for zeros after it.
    // AB800001 has a marker but ends in 01, AB00 has no marker at all, and 800180 loses only its
    // final byte.
    const Case cases[] = {
        {"marker and zeros", hx("AB800000"), hx("AB"), nullptr},
        {"non-zero after the marker", hx("AB800001"), std::nullopt, "trailing bytes after the padding marker"},
        {"no marker", hx("AB00"), std::nullopt, "no padding marker"},
        {"earlier 0x80 is data", hx("800180"), hx("8001"), nullptr},
        {"empty", {}, std::nullopt, "no padding marker"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = unpad(c.in);
        if (c.out) {
            ASSERT_TRUE(r.ok());
            EXPECT_EQ(r.value(), *c.out);
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error(), MrtdError::bad_length(c.error));
        }
    }
}

TEST(Cbc, LengthsAreCheckedKeyFirstThenIvThenData)
{
    const Bytes key16(16, 1), iv8(8, 0), iv16(16, 0);
    // The key and the IV are both wrong here, and only the key is reported. The next call corrects
    // the key but leaves a wrong IV and 12 bytes of data, so the IV is named. The third leaves
    // only the data wrong.
    EXPECT_EQ(cbc_encrypt(CipherSuite::TripleDes, Bytes(24, 1), iv16, Bytes(8)).error(),
              MrtdError::bad_length("cipher key"));
    EXPECT_EQ(cbc_encrypt(CipherSuite::TripleDes, key16, iv16, Bytes(12)).error(),
              MrtdError::bad_length("initialisation vector"));
    EXPECT_EQ(cbc_encrypt(CipherSuite::TripleDes, key16, iv8, Bytes(12)).error(),
              MrtdError::bad_length("CBC input is not a whole number of blocks"));
    EXPECT_EQ(cbc_decrypt(CipherSuite::Aes256, key16, iv16, Bytes(16)).error(),
              MrtdError::bad_length("cipher key"));
    EXPECT_EQ(cbc_decrypt(CipherSuite::Aes128, key16, iv8, Bytes(16)).error(),
              MrtdError::bad_length("initialisation vector"));
    // Zero bytes count as a whole number of blocks, and CBC adds no padding of its own, so the
    // output is empty too.
    const auto empty = cbc_encrypt(CipherSuite::Aes128, key16, iv16, {});
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty.value().empty());
}

// The secure-messaging example of the travel-document standard: the session
// keys of its basic access control, enciphering the SELECT's file id and
// deciphering the chip's first READ BINARY answer.
TEST(Cbc, TripleDesMatchesTheSecureMessagingExample)
{
    const Bytes ks_enc = hx("979EC13B1CBFE9DCD01AB0FED307EAE5");
    const Bytes zero(8, 0);
    // Padding turns the two bytes into 011E800000000000, exactly one block, so the ciphertext is 8
    // bytes long.
    const auto enc = cbc_encrypt(CipherSuite::TripleDes, ks_enc, zero, pad(hx("011E"), 8));
    ASSERT_TRUE(enc.ok());
    EXPECT_EQ(enc.value(), hx("6375432908C044F6"));

    const auto dec = cbc_decrypt(CipherSuite::TripleDes, ks_enc, zero, hx("9FF0EC34F9922651"));
    ASSERT_TRUE(dec.ok());
    // The decrypted block still carries its padding; unpad strips the marker and the zeros behind
    // it.
    EXPECT_EQ(unpad(dec.value()).value(), hx("60145F01"));

    // Multi-block: CBC chaining must round-trip over several blocks.
    const Bytes data = hx("04303130365F36063034303030305C026175800000000000");
    // The data is 24 bytes, three blocks, and needs no padding. Calling value() on the inner
    // result relies on the encryption having succeeded.
    const auto twice = cbc_decrypt(CipherSuite::TripleDes, ks_enc, zero,
                                   cbc_encrypt(CipherSuite::TripleDes, ks_enc, zero, data).value());
    EXPECT_EQ(twice.value(), data);
}

TEST(Cbc, AesSuitesRoundTripAndDifferFromEachOther)
{
    const Bytes iv(16, 0x5A), data(48, 0x33);
    // Starts empty, so the first comparison only shows that some ciphertext came out. After that
    // each suite is compared with the one before it.
    Bytes previous;
    for (const CipherSuite s : {CipherSuite::Aes128, CipherSuite::Aes192, CipherSuite::Aes256}) {
        const Bytes key(key_length(s), 0x42);
        const auto enc = encrypt_zero_iv(s, key, data);
        ASSERT_TRUE(enc.ok());
        EXPECT_NE(enc.value(), previous);
        // Chained: equal plaintext blocks give different ciphertext blocks.
        EXPECT_NE(Bytes(enc.value().begin(), enc.value().begin() + 16),
                  Bytes(enc.value().begin() + 16, enc.value().begin() + 32));
        // Decrypting with an explicit zero IV ties encrypt_zero_iv to the general CBC functions;
        // any other IV would corrupt the first block.
        EXPECT_EQ(cbc_decrypt(s, key, Bytes(16, 0), enc.value()).value(), data);
        previous = enc.value();
    }
}

// AES-CMAC published vectors (NIST SP 800-38B, RFC 4493); the MAC is the
// first 8 bytes of the tag.
TEST(Mac, AesCmacVectors)
{
    struct Case {
        CipherSuite suite;
        const char* key;
        const char* data;
        const char* mac;
    };
    const Case cases[] = {
        {CipherSuite::Aes128, "2B7E151628AED2A6ABF7158809CF4F3C", "", "BB1D6929E9593728"},
        {CipherSuite::Aes128, "2B7E151628AED2A6ABF7158809CF4F3C", "6BC1BEE22E409F96E93D7E117393172A",
         "070A16B46B4D4144"},
        {CipherSuite::Aes192, "8E73B0F7DA0E6452C810F32B809079E562F8EAD2522C6B7B", "", "D17DDF46ADAACDE5"},
        {CipherSuite::Aes256, "603DEB1015CA71BE2B73AEF0857D77811F352C073B6108D72D9810A30914DFF4", "",
         "028962F61B7BF89E"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const auto m = mac(c.suite, hx(c.key), hx(c.data));
        ASSERT_TRUE(m.ok());
        EXPECT_EQ(m.value(), hx(c.mac));
    }
}

TEST(Mac, RetailMacOfTheSecureMessagingExample)
{
    // The MAC input of the example's protected SELECT, before the MAC's own
    // padding, under the session's KSmac.
    const Bytes ks_mac = hx("F1CB1F1FB5ADF208806B89DC579DC1F8");
    // These 27 bytes are not a whole number of blocks, so mac has to pad them to 32. The last
    // eight are the ciphertext that the CBC example above produces for the file id.
    const Bytes input = hx("887022120C06C227 0CA4020C80000000 8709016375432908C044F6");
    const auto m = mac(CipherSuite::TripleDes, ks_mac, input);
    ASSERT_TRUE(m.ok());
    EXPECT_EQ(m.value(), hx("BF8B92D635FF24F8"));
    // The parity bits play no part.
    EXPECT_EQ(mac(CipherSuite::TripleDes, hx("F0CA1E1EB5ADF208816B88DD579CC1F8"), input).value(), m.value());
}

TEST(Mac, RetailMacPadsItselfSoEightBytesCoverTwoBlocks)
{
    const Bytes key = hx("F1CB1F1FB5ADF208806B89DC579DC1F8");
    const Bytes data = hx("0123456789ABCDEF");
    // Single DES under K is two-key triple DES under K K.
    const auto single = [&](std::size_t at) {
        Bytes k(key.begin() + static_cast<long>(at), key.begin() + static_cast<long>(at) + 8);
        k.insert(k.end(), k.begin(), k.end());
        return k;
    };
    const Bytes zero(8, 0);
    const Bytes chained = cbc_encrypt(CipherSuite::TripleDes, single(0), zero, pad(data, 8)).value();
    // Eight data bytes already fill a block, so the padding adds a second one. A MAC that skipped
    // padding would cover only one.
    ASSERT_EQ(chained.size(), 16u);
    const Bytes h(chained.end() - 8, chained.end());
    // Only the last chained block goes on: it is decrypted under the second key half and encrypted
    // again under the first. With a zero IV and one block, each CBC call is a plain block
    // operation.
    const Bytes expected = cbc_encrypt(CipherSuite::TripleDes, single(0), zero,
                                       cbc_decrypt(CipherSuite::TripleDes, single(8), zero, h).value())
                               .value();
    EXPECT_EQ(mac(CipherSuite::TripleDes, key, data).value(), expected);
}

TEST(Mac, KeyLengthIsChecked)
{
    EXPECT_EQ(mac(CipherSuite::Aes192, Bytes(16, 1), {}).error(), MrtdError::bad_length("MAC key"));
    // The triple DES suite uses two keys, 16 bytes in total, so a three-key length of 24 is
    // refused as well.
    EXPECT_EQ(mac(CipherSuite::TripleDes, Bytes(24, 1), {}).error(), MrtdError::bad_length("MAC key"));
    EXPECT_EQ(mac(CipherSuite::Aes256, Bytes(16, 1), {}).error(), MrtdError::bad_length("MAC key"));
}

TEST(ConstantTimeEqual, LengthAndBytes)
{
    EXPECT_FALSE(constant_time_equal(Bytes(8, 1), Bytes(7, 1)));
    EXPECT_TRUE(constant_time_equal(hx("0102030405060708"), hx("0102030405060708")));
    // One pair differs in the last bit and the next in the first bit, so a comparison that missed
    // either end would be caught.
    EXPECT_FALSE(constant_time_equal(hx("0102030405060708"), hx("0102030405060709")));
    EXPECT_FALSE(constant_time_equal(hx("8102030405060708"), hx("0102030405060708")));
    EXPECT_TRUE(constant_time_equal({}, {}));
}

TEST(Hex, DecodeSkipsSpacesAndRefusesOddOrForeignDigits)
{
    EXPECT_EQ(hex_decode("b10b 8F96\n"), hx("B10B8F96"));
    EXPECT_EQ(hex_decode("\tab\f\rCD"), hx("ABCD"));
    EXPECT_EQ(hex_decode(""), Bytes{});
    EXPECT_FALSE(hex_decode("b10").has_value());
    EXPECT_FALSE(hex_decode("b1G0").has_value());
    // Only white space is skipped; the x of a 0x prefix counts as a foreign digit and fails the
    // whole string.
    EXPECT_FALSE(hex_decode("0x10").has_value());
    EXPECT_EQ(hex_encode(hx("00ABff10")), "00ABFF10");
}

} } // namespace
