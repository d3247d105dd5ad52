/*
 * Pins the BLAKE3 hash, the mark locator made from it and the hex pair helper to fixed expected
 * values. The hash is checked first over a repeating byte pattern, then the locator over short
 * texts, where it must equal the first 16 hex digits of the digest. A fault in the hash would
 * therefore show in both tests, and a fault in the shortening only in the second.
 */
#include "VelmoraVault/Forms/Blake3.h"
#include "VelmoraVault/Forms/MarkLocator.h"
#include "VelmoraVault/Support/Hex.h"

#include <gtest/gtest.h>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;

namespace {

// Byte i is i % 251: the input pattern of the published BLAKE3 vectors.
Bytes pattern(std::size_t n)
{
    Bytes v(n);
    for (std::size_t i = 0; i < n; ++i) {
        // The period of 251 does not line up with 64-byte blocks or 1024-byte chunks, so chunks
        // differ: byte 1024 holds 1024 % 251 = 20, not 0. Swapped or repeated chunks then change
        // the digest.
        v[i] = static_cast<std::uint8_t>(i % 251);
    }
    return v;
}

} // namespace

// Expected digests made once with Debian's b3sum (b3sum --no-names FILE) over
// the pattern above; they agree with the published BLAKE3 test vectors.
TEST(Blake3, PlainHashOfTheReferenceInputs)
{
    struct Case {
        std::size_t length;
        const char* digest;
    };
    // Lengths sit on and beside the 64-byte block and 1024-byte chunk limits, where the last block
    // or the tree shape changes; 2049 and 3072 both need three chunks, one nearly empty and one
    // full.
    const Case cases[] = {
        {0, "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262"},
        {1, "2d3adedff11b61f14c886e35afa036736dcd87a74d27b5c1510225d0f592e213"},
        {63, "e9bc37a594daad83be9470df7f7b3798297c3d834ce80ba85d6e207627b7db7b"},
        {64, "4eed7141ea4a5cd4b788606bd23f46e212af9cacebacdc7d1f4c6dc7f2511b98"},
        {65, "de1e5fa0be70df6d2be8fffd0e99ceaa8eb6e8c93a63f2d8d1c30ecb6b263dee"},
        {1023, "10108970eeda3eb932baac1428c7a2163b0e924c9a9e25b35bba72b28f70bd11"},
        {1024, "42214739f095a406f3fc83deb889744ac00df831c10daa55189b5d121c855af7"},
        {1025, "d00278ae47eb27b34faecf67b4fe263f82d5412916c1ffd97c8cb7fb814b8444"},
        {2048, "e776b6028c7cd22a4d0ba182a8bf62205d2ef576467e838ed6f2529b85fba24a"},
        {2049, "5f4d72f40d7a5f82b15ca2b2e44b1de3c2ef86c426c95c1af0b6879522563030"},
        {3072, "b98cb0ff3623be03326b373de6b9095218513e64f1ee2edd2525c7ad1e5cffd2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        const Bytes digest = Blake3::hash(pattern(c.length));
        ASSERT_EQ(digest.size(), Blake3::digestBytes);
        EXPECT_EQ(hexString(digest), c.digest);
    }
}

TEST(MarkLocator, SixteenLowerCaseDigitsWithLeadingZerosKept)
{
    struct Case {
        const char* input;
        const char* locator;
        const char* why;
    };
    // Values from b3sum over the same bytes (first 16 hex digits).
    const Case cases[] = {
        {"abc", "6437b3ac38465133", "letters come out lower-case"},
        {"velmora-24", "00cabe303a83fce4", "a digest that starts with 0x00 keeps its zeros"},
        {"", "af1349b9f5f9a1a6", "the empty input is hashed too"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string locator = MarkLocator::of(bytesOf(c.input));
        // The empty input gives af1349b9f5f9a1a6, the opening of the digest listed for length 0
        // above.
        EXPECT_EQ(locator, c.locator);
        EXPECT_EQ(locator.size(), MarkLocator::locatorLength);
        EXPECT_EQ(locator.find_first_not_of("0123456789abcdef"), std::string::npos);
    }
}

TEST(MarkLocator, HexPairs)
{
    EXPECT_TRUE(hexPairs({}).empty());
    // A value below 0x10 keeps its leading zero, so 0x0a gives 0a and each pair stays two digits
    // wide.
    EXPECT_EQ(hexPairs({0x00, 0xff, 0x0a}), (std::vector<std::string>{"00", "ff", "0a"}));
}

} } // namespace
