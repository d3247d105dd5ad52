/*
 * Runs tables of texts through the Base64 decoders and checks the encoders against known pairs and
 * by round trips. The decoders differ in what they forgive, so the same text may be read by one
 * and refused by another: "AQ==" is refused by the strict URL decoder, while padding is accepted
 * by the lenient one.
 */
#include "VelmoraVault/Support/Base64.h"

#include <gtest/gtest.h>

#include <optional>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;

namespace {

// One row of a decoding table. std::nullopt expects a refusal, whereas an empty Bytes expects
// success with no bytes, as for the empty text.
struct DecodeCase {
    const char* name;
    const char* text;
    std::optional<Bytes> expected;
};

} // namespace

TEST(Base64Test, StrictURLDecodingAcceptsOneTextPerByteString)
{
    // "AB" carries the bits 000000 000001: eight make the byte 0x00 and 0001 is left over. "AA"
    // already spells that byte, so accepting both would give one byte string two texts.
    const DecodeCase cases[] = {
        {"empty", "", Bytes{}},
        {"lone character leaves remainder 1", "A", std::nullopt},
        {"AA is one zero byte", "AA", Bytes{0x00}},
        {"AQ is 0x01", "AQ", Bytes{0x01}},
        {"AB has non-zero leftover bits", "AB", std::nullopt},
        {"padding refused", "AQ==", std::nullopt},
        {"single pad refused", "AQ=", std::nullopt},
        {"standard alphabet refused", "+/8", std::nullopt},
        {"three bytes", "AQID", Bytes{1, 2, 3}},
        {"url alphabet", "-_8", Bytes{0xFB, 0xFF}},
        {"white space refused", "AQ ID", std::nullopt},
        {"non-ASCII refused", "AQ\xC3\xA9", std::nullopt},
        {"five characters", "AQIDB", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(base64URLDecodeStrict(c.text), c.expected);
    }
}

TEST(Base64Test, LenientURLDecodingForgivesPaddingAlphabetAndSpaces)
{
    // Here "AB" reads as 0x00, its leftover bits dropped. "abcde" still fails: the fifth character
    // brings 6 bits, too few for a byte.
    const DecodeCase cases[] = {
        {"plain", "AQID", Bytes{1, 2, 3}},
        {"padded", "AQI=", Bytes{1, 2}},
        {"standard alphabet", "+/8=", Bytes{0xFB, 0xFF}},
        {"white space", " AQ\nID\t", Bytes{1, 2, 3}},
        {"leftover bits ignored", "AB", Bytes{0x00}},
        {"remainder 1", "abcde", std::nullopt},
        {"foreign character", "ab$d", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(base64URLDecodeLenient(c.text), c.expected);
    }
}

TEST(Base64Test, EncodersMatchTheRFCVectors)
{
    // RFC 4648 section 10.
    const struct {
        const char* input;
        const char* padded;
    } vectors[] = {{"", ""},          {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
                   {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
    for (const auto& v : vectors) {
        SCOPED_TRACE(v.input);
        const Bytes input = bytesOf(v.input);
        EXPECT_EQ(base64String(input), v.padded);
        EXPECT_EQ(base64Decode(v.padded), input);
        // The URL encoder writes no padding, so its expected text is the padded one with the
        // trailing signs removed.
        std::string unpadded = v.padded;
        while (!unpadded.empty() && unpadded.back() == '=') unpadded.pop_back();
        EXPECT_EQ(base64URLString(input), unpadded);
        EXPECT_EQ(base64URLDecodeStrict(unpadded), input);
    }
    // These 24 bits split into 62, 63, 62, 63, the two values on which the alphabets differ.
    const Bytes high{0xFB, 0xFF, 0xBF};
    EXPECT_EQ(base64String(high), "+/+/");
    EXPECT_EQ(base64URLString(high), "-_-_");
}

TEST(Base64Test, PaddedDecodingRefusesMalformedText)
{
    // Missing or surplus padding, the URL alphabet, a line break and text after the padding are
    // all refused by this decoder.
    for (const char* text : {"Zg", "Zg=", "Z===", "Zm9v=", "Zm-v", "Zm9\n", "=Zm9", "Zg==Zg=="}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(base64Decode(text), std::nullopt);
    }
}

TEST(Base64Test, EveryByteValueRoundTrips)
{
    Bytes all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<std::uint8_t>(i));
    // 37 leaves remainder 1 when divided by 3, so the lengths 0, 37 and 74 already cover each
    // padding form.
    for (std::size_t n = 0; n <= all.size(); n += 37) {
        const Bytes slice(all.begin(), all.begin() + static_cast<long>(n));
        EXPECT_EQ(base64URLDecodeStrict(base64URLString(slice)), slice);
        EXPECT_EQ(base64Decode(base64String(slice)), slice);
    }
}

TEST(Base64Test, EitherAlphabetWithOptionalPadding)
{
    struct Case {
        const char* text;
        std::optional<Bytes> expected;
    };
    const Case cases[] = {
        {"-_8", Bytes{0xFB, 0xFF}},      // URL alphabet, unpadded
        {"+/8=", Bytes{0xFB, 0xFF}},     // standard alphabet, padded
        {"-_8=", Bytes{0xFB, 0xFF}},     // mixed
        {"", Bytes{}},
        {"A", std::nullopt},             // one character over
        {"AA=A", std::nullopt},          // padding inside
        {"AA A", std::nullopt},          // white space is not read
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(base64DecodeEitherAlphabet(c.text), c.expected);
    }
}

} } // namespace
