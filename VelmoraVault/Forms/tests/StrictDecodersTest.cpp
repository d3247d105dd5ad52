/*
 * Checks which inputs the strict decoders accept and which they refuse: unpadded base64url, P-256
 * keys, DER headers and timestamps, along with a lenient base64-to-hex helper and a nonce
 * commitment. Throwing decoders run through a helper that turns the thrown StrictError into a
 * value to compare, while keyClass answers with a word and readTLV with an empty optional. The
 * tests share a fixed key pattern and no mutable state, so they can run in any order.
 */
#include "VelmoraVault/Forms/StrictDecoders.h"

#include "VelmoraVault/Forms/DomainTags.h"
#include "VelmoraVault/Support/Base64.h"
#include "VelmoraVault/Support/Sha256.h"

#include <gtest/gtest.h>

#include <optional>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
namespace C = velmora::Canonical;

namespace {

// A structurally valid P-256 key: the prefix, 0x04, then 64 coordinate bytes.
Bytes p256Key()
{
    // 26 + 1 + 64 makes 91 bytes, with the marker at index 26. The cast wraps at 256 (i = 37 gives
    // 260, stored as 4), and the 64 coordinate bytes all differ.
    Bytes key = C::p256Prefix();
    key.push_back(0x04);
    for (int i = 0; i < 64; ++i) key.push_back(static_cast<std::uint8_t>(i * 7 + 1));
    return key;
}

// Gives none when the call returns normally, so a single EXPECT_EQ checks both that it threw and
// which error it threw. Exceptions of other types pass through and fail the test.
template <typename F>
std::optional<C::StrictError> strictErrorOf(F&& call)
{
    try {
        call();
    } catch (const C::StrictError& e) {
        return e;
    }
    return std::nullopt;
}

} // namespace

TEST(StrictDecodersTest, ErrorWordsAndConstants)
{
    EXPECT_EQ(C::StrictError(C::StrictError::badEncoding).rawValue(), "bad-encoding");
    EXPECT_EQ(C::StrictError(C::StrictError::badTime).rawValue(), "bad-time");
    EXPECT_EQ(C::StrictError::fromRawValue("bad-time"), C::StrictError(C::StrictError::badTime));
    EXPECT_EQ(C::StrictError::fromRawValue("Bad-time"), std::nullopt);

    EXPECT_EQ(C::p256Prefix().size(), 26u);
    EXPECT_EQ(C::p256AlgorithmID(),
              (Bytes{0x30, 0x13, 0x06, 0x07, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01, 0x06, 0x08, 0x2A, 0x86,
                     0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07}));
}

TEST(StrictDecodersTest, Base64URLThrowsBadEncoding)
{
    const struct {
        const char* text;
        // An empty optional means the text must be refused. AQ is 000000 010000: the byte 0x01 and
        // four spare zero bits. AB is 000000 000001, whose spare bits are not zero; accepting it
        // would give the byte 0x00 a second spelling besides AA.
        std::optional<Bytes> bytes;
    } cases[] = {
        {"", Bytes{}},          {"A", std::nullopt},   {"AA", Bytes{0x00}},     {"AQ", Bytes{0x01}},
        {"AB", std::nullopt},   {"AQ==", std::nullopt}, {"AQ=", std::nullopt},  {"+/8", std::nullopt},
        {"AQID", Bytes{1, 2, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.bytes) {
            EXPECT_EQ(C::base64URLDecode(c.text), *c.bytes);
        } else {
            EXPECT_EQ(strictErrorOf([&] { C::base64URLDecode(c.text); }), C::StrictError(C::StrictError::badEncoding));
        }
    }
}

TEST(StrictDecodersTest, P256KeysHaveOneShape)
{
    const Bytes key = p256Key();
    EXPECT_EQ(C::decodeP256Key(base64URLString(key)), key);
    EXPECT_EQ(base64URLString(key).size(), 122u);

    Bytes compressedMarker = key;
    compressedMarker[26] = 0x02;
    Bytes longer = key;
    longer.push_back(0);
    Bytes otherPrefix = key;
    otherPrefix[5] ^= 1;
    const Bytes rawPoint(key.begin() + 26, key.end());
    // compressedMarker and otherPrefix keep the valid length of 91, so a length check alone would
    // let them through. The raw point has 65 bytes and the longer key 92.
    for (const Bytes& bad : {rawPoint, compressedMarker, longer, otherPrefix}) {
        SCOPED_TRACE(bad.size());
        EXPECT_EQ(strictErrorOf([&] { C::decodeP256Key(base64URLString(bad)); }),
                  C::StrictError(C::StrictError::badEncoding));
    }
    EXPECT_EQ(strictErrorOf([&] { C::decodeP256Key(base64String(key)); }),
              C::StrictError(C::StrictError::badEncoding));
}

TEST(StrictDecodersTest, KeyClassSeparatesP256ForeignAndBad)
{
    const Bytes key = p256Key();
    Bytes compressedMarker = key;
    compressedMarker[26] = 0x02;
    Bytes ed25519{0x30, 0x2A, 0x30, 0x05, 0x06, 0x03, 0x2B, 0x65, 0x70, 0x03, 0x21, 0x00};
    // 0x2A announces 42 content bytes after a two-byte header, hence 44. The trailing variant has
    // 45 bytes under the same header.
    ed25519.resize(44, 0xAB);
    Bytes trailing = ed25519;
    trailing.push_back(0x00);
    // The same Ed25519 key with its outer length written 0x81 0x2A: not minimal.
    Bytes longForm{0x30, 0x81, 0x2A, 0x30, 0x05, 0x06, 0x03, 0x2B, 0x65, 0x70, 0x03, 0x21, 0x00};
    longForm.resize(45, 0xAB);
    // A P-256 key with a compressed point: well-formed DER, refused anyway.
    Bytes compressed{0x30, 0x39};
    compressed.insert(compressed.end(), C::p256AlgorithmID().begin(), C::p256AlgorithmID().end());
    compressed.insert(compressed.end(), {0x03, 0x22, 0x00, 0x02});
    // 0x39 is 57 content bytes, 59 with the header. 2 + 21 + 4 = 27 are in place, so this adds the
    // 32 bytes that follow the 0x02 marker.
    compressed.resize(59, 0x11);

    const struct {
        const char* name;
        Bytes bytes;
        const char* expected;
    } cases[] = {
        {"valid P-256", key, "p256"},
        {"P-256 with 0x02 marker", compressedMarker, "bad"},
        {"Ed25519", ed25519, "foreign"},
        {"outer sequence followed by more bytes", trailing, "bad"},
        {"non-minimal long length", longForm, "bad"},
        {"compressed P-256", compressed, "bad"},
        {"empty", Bytes{}, "bad"},
        {"lone 0x30", Bytes{0x30}, "bad"},
        {"truncated", Bytes(ed25519.begin(), ed25519.end() - 1), "bad"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(C::keyClass(c.bytes), c.expected);
        EXPECT_EQ(C::keyClass(std::string_view(base64URLString(c.bytes))), c.expected);
    }
    EXPECT_EQ(C::keyClass(std::string_view(base64String(ed25519))), "bad"); // padded standard text
    EXPECT_EQ(C::keyClass(std::string_view("not base64!")), "bad");
}

TEST(StrictDecodersTest, ReadTLVAcceptsOnlyMinimalDefiniteLengths)
{
    Bytes long81{0x04, 0x81, 0x80};
    // 128 is the smallest length that needs the 0x81 form, and 256 the smallest that needs 0x82,
    // so these two buffers sit right on the minimal-encoding limits.
    long81.resize(3 + 0x80, 0);
    Bytes long82{0x04, 0x82, 0x01, 0x00};
    long82.resize(4 + 0x100, 0);
    const struct {
        const char* name;
        Bytes bytes;
        std::size_t position;
        // In order: the tag, the header's start, the content's start and its end, all counted from
        // the start of the buffer. The empty element at offset 1 therefore gives 1, 3, 3.
        std::optional<C::TLV> expected;
    } cases[] = {
        {"short form", {0x30, 0x01, 0xFF}, 0, C::TLV{0x30, 0, 2, 3}},
        {"at an offset", {0x00, 0x02, 0x00}, 1, C::TLV{0x02, 1, 3, 3}},
        {"0x81 form", long81, 0, C::TLV{0x04, 0, 3, 3 + 0x80}},
        {"0x82 form", long82, 0, C::TLV{0x04, 0, 4, 4 + 0x100}},
        {"0x81 with a short length", {0x04, 0x81, 0x20}, 0, std::nullopt},
        {"0x82 with a zero high byte", {0x04, 0x82, 0x00, 0x80}, 0, std::nullopt},
        {"indefinite length", {0x30, 0x80, 0x00, 0x00}, 0, std::nullopt},
        {"0x83 form", {0x30, 0x83, 0x00, 0x00, 0x01, 0x00}, 0, std::nullopt},
        {"content past the end", {0x30, 0x02, 0x00}, 0, std::nullopt},
        {"header past the end", {0x30}, 0, std::nullopt},
        {"0x81 header cut", {0x30, 0x81}, 0, std::nullopt},
        {"position past the end", {0x30, 0x00}, 5, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(C::readTLV(c.bytes, c.position), c.expected);
    }
}

TEST(StrictDecodersTest, TimesParseStrictlyInThreeForms)
{
    EXPECT_EQ(C::parseTime("2024-02-29T23:59:59.999Z"), 1709251199999);
    EXPECT_EQ(C::parseTime("2000-02-29T12:00:00Z"), 951825600000);
    EXPECT_EQ(C::parseSeconds("2024-02-29T23:59:59.999Z"), 1709251199);
    EXPECT_DOUBLE_EQ(C::parseDate("1970-01-01T00:00:01.500Z").secondsSince1970, 1.5);
    // In turn: 2100 is no leap year, 1969 lies before the epoch, hour 24 and second 60 are out of
    // range, the fraction has one digit, the t is lower case, and an offset replaces Z.
    for (const char* bad : {"2100-02-29T00:00:00Z", "1969-12-31T23:59:59Z", "2024-01-01T24:00:00Z",
                            "2024-01-01T23:59:60Z", "2024-01-01T00:00:00.5Z", "2024-01-01t00:00:00Z",
                            "2024-01-01T00:00:00+00:00"}) {
        SCOPED_TRACE(bad);
        const C::StrictError badTime(C::StrictError::badTime);
        EXPECT_EQ(strictErrorOf([&] { C::parseTime(bad); }), badTime);
        EXPECT_EQ(strictErrorOf([&] { C::parseDate(bad); }), badTime);
        EXPECT_EQ(strictErrorOf([&] { C::parseSeconds(bad); }), badTime);
    }
    // The writer keeps the truncation peers sign with.
    EXPECT_EQ(C::timeString(C::parseDate("2024-02-29T23:59:59.001Z")), "2024-02-29T23:59:59.000Z");
    // Doubles of this size are 2^-22 s apart. The .001 above is held as about .00099993 and is cut
    // to .000, while .999 is held slightly above its value and survives the cut.
    EXPECT_EQ(C::timeString(Date{1709251199.999}), "2024-02-29T23:59:59.999Z");
}

TEST(StrictDecodersTest, HexFromBase64NormalisesLeniently)
{
    // Whitespace, padding and both alphabets are tolerated. Text that still cannot be decoded
    // comes back behind a question mark; abcde fails because its fifth character carries only six
    // bits.
    const struct {
        const char* text;
        const char* hex;
    } cases[] = {
        {"AQID", "010203"}, {"AQ ID", "010203"}, {"AQID\n", "010203"}, {"AQI=", "0102"},
        {"+/8=", "fbff"},   {"-_8", "fbff"},     {"", ""},             {" = ", ""},
        {"abcde", "?abcde"}, {"ab$d", "?ab$d"},  {"AQ\xC3\xA9", "?AQ\xC3\xA9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(C::hexFromBase64(c.text), c.hex);
    }
}

TEST(StrictDecodersTest, JoinNonceCommitHashesTagThenNonce)
{
    Bytes nonce(32, 0x5A);
    const std::string commit = C::joinNonceCommit(nonce);
    EXPECT_EQ(commit.size(), 43u);
    EXPECT_TRUE(base64URLDecodeStrict(commit).has_value());

    const std::string message = std::string(C::joinNonceTag) + std::string(nonce.begin(), nonce.end());
    EXPECT_EQ(commit, base64URLString(sha256(std::string_view(message))));

    Bytes flipped = nonce;
    // Flipping the last bit of the last byte shows that the hash covers the nonce to its end.
    flipped[31] ^= 0x01;
    EXPECT_NE(C::joinNonceCommit(flipped), commit);
}

} } // namespace
