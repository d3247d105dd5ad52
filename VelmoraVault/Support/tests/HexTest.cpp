/*
 * Pins the hexadecimal encoder, the decoder and the lower-case check, then uses the encoder to
 * compare SHA-256 digests with known values.
 */
#include "VelmoraVault/Support/Hex.h"
#include "VelmoraVault/Support/Sha256.h"

#include <gtest/gtest.h>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;

TEST(HexTest, EncodesLowerCaseAndDecodesStrictly)
{
    EXPECT_EQ(hexString(Bytes{}), "");
    EXPECT_EQ(hexString(Bytes{0x00, 0x0a, 0xAB, 0xff}), "000aabff");
    EXPECT_EQ(hexDecode("000aABff"), (Bytes{0x00, 0x0a, 0xab, 0xff}));
    // Empty text is a valid encoding of no bytes, so it gives an empty value and not the nullopt
    // of a refusal.
    EXPECT_EQ(hexDecode(""), Bytes{});
    for (const char* bad : {"0", "abc", "0g", "0x00", " 00", "00 ", "-1"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(hexDecode(bad), std::nullopt);
    }
}

TEST(HexTest, TellsLowerCaseHexOnly)
{
    EXPECT_TRUE(isLowerHex("0123456789abcdef"));
    // Upper-case digits fail here although hexDecode reads them, so passing hexDecode does not
    // imply passing this check.
    for (const char* other : {"ABCDEF", "0g", "00 ", "0x1f", "\xc2\xb9"}) {
        SCOPED_TRACE(other);
        EXPECT_FALSE(isLowerHex(other));
    }
}

TEST(HexTest, Sha256MatchesPublishedVectors)
{
    // FIPS 180-4 example vectors.
    EXPECT_EQ(hexString(sha256(std::string_view(""))),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(hexString(sha256(std::string_view("abc"))),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sha256(bytesOf("abc")), sha256(std::string_view("abc")));
    EXPECT_EQ(sha256(Bytes{}).size(), kSha256Bytes);
}

} } // namespace
