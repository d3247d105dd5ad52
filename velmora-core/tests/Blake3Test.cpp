/*
 * Checks the BLAKE3 library, and the two values the engine takes from it, against fixed results.
 * Each case builds an input of a given length, hashes it directly, then asks style_key and mark_id
 * for their values on the same bytes. If the direct hash fails, the library is at fault; if only
 * the other two fail, the engine's own derivation is.
 */
#include "velmora-core/MarkIdentity.h"

#include "blake3.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora::engine;

namespace {

// Input of n bytes: byte i is i % 251, the pattern of the published BLAKE3
// test vectors.
std::vector<std::uint8_t> pattern(std::size_t n)
{
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        // 251 is prime, so the pattern does not repeat in step with BLAKE3's 64-byte blocks or
        // 1024-byte chunks, and blocks taken in the wrong order would change the result.
        v[i] = static_cast<std::uint8_t>(i % 251);
    }
    return v;
}

std::string hex(const std::uint8_t* p, std::size_t n)
{
    std::string out;
    // Two digits and the terminating zero.
    char buf[3];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, "%02x", p[i]);
        out += buf;
    }
    return out;
}

std::string plain_hash(const std::vector<std::uint8_t>& in)
{
    blake3_hasher h;
    blake3_hasher_init(&h);
    blake3_hasher_update(&h, in.data(), in.size());
    std::uint8_t out[BLAKE3_OUT_LEN];
    blake3_hasher_finalize(&h, out, sizeof out);
    return hex(out, sizeof out);
}

} // namespace

// Expected values made once with Debian's b3sum over the pattern above:
//   b3sum --no-names FILE
//   b3sum --no-names --derive-key "corvane:velmora:v1" FILE
// 1024 bytes is one full chunk; 1025 is two chunks under one parent node.
TEST(Blake3, HashAndDeriveKeyMatchTheReferenceTool)
{
    struct Case {
        std::size_t length;
        const char* hash;
        const char* derived;
    };
    // The lengths sit on both sides of 64 and 1024 bytes, where a block or a chunk fills up. 3072
    // bytes make three chunks, which gives an uneven tree.
    const Case cases[] = {
        {0, "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262", "ef86c38102bfa8ef5125bcf950c85cd45849e0f5895c58996aae48c8fabeb0b7"},
        {1, "2d3adedff11b61f14c886e35afa036736dcd87a74d27b5c1510225d0f592e213", "f032604615722517707096dfd971536c2e29b37ff447458f1a7a00d16fab4dae"},
        {63, "e9bc37a594daad83be9470df7f7b3798297c3d834ce80ba85d6e207627b7db7b", "257019c5b9908bb897e628b9228805ac783c47798044c87b49eb837edb114d63"},
        {64, "4eed7141ea4a5cd4b788606bd23f46e212af9cacebacdc7d1f4c6dc7f2511b98", "32132bb72cccc8cd90618f5dacb9fe42ef9416cc12d0cc4f800c60121efd0daa"},
        {65, "de1e5fa0be70df6d2be8fffd0e99ceaa8eb6e8c93a63f2d8d1c30ecb6b263dee", "9dc1fa75951f9c68f0b682564e833e934b37c2d2163c8a0fca1aaa8ea25bbad0"},
        {1023, "10108970eeda3eb932baac1428c7a2163b0e924c9a9e25b35bba72b28f70bd11", "32740e57a2f12d3eaeb66e09120f82beaf11b2f87447b9a6135b316e752a0aa4"},
        {1024, "42214739f095a406f3fc83deb889744ac00df831c10daa55189b5d121c855af7", "acc2c3e367bfb8f9c89f928c1220e02d8999a86f1d2fcf112465727d8e4b4abc"},
        {1025, "d00278ae47eb27b34faecf67b4fe263f82d5412916c1ffd97c8cb7fb814b8444", "28d9a40aa3c67056ead2b19f596385618ff676626411c937f6c72de5fe47b847"},
        {2048, "e776b6028c7cd22a4d0ba182a8bf62205d2ef576467e838ed6f2529b85fba24a", "f7aceb2fe4fe89089878ad639000d353cb7ce8281c9a500f03c29b4d5c1ac84a"},
        {2049, "5f4d72f40d7a5f82b15ca2b2e44b1de3c2ef86c426c95c1af0b6879522563030", "f1aa1ac586ac17f0106ae218a23b02001f2109ebf82d6f9ce9026b81fbbffd2e"},
        {3072, "b98cb0ff3623be03326b373de6b9095218513e64f1ee2edd2525c7ad1e5cffd2", "cb0548aec1eb474bbbce3b1c51c40f95fda81bf92308151b8d26b22a992368cc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        const auto input = pattern(c.length);
        EXPECT_EQ(plain_hash(input), c.hash);

        // The engine's own derivations sit on the same hash.
        const StyleKey key = style_key(input);
        // The style key is the whole derive-key output, 32 bytes or 64 hex digits.
        EXPECT_EQ(hex(key.data(), key.size()), c.derived);
        char id[17];
        std::snprintf(id, sizeof id, "%016llx", static_cast<unsigned long long>(mark_id(input)));
        // The mark number is the first 8 hash bytes, most significant first: for length 1 it is
        // 2d3adedff11b61f1. The zero padding in the format keeps leading zeros, so the strings
        // compare digit for digit.
        EXPECT_EQ(std::string(id), std::string(c.hash).substr(0, 16));
    }
}

// Pins the number of one short material by itself, as a fixed value to compare other results with.
TEST(Blake3, MarkNumberOfAbc)
{
    const std::uint8_t abc[] = {0x61, 0x62, 0x63};
    EXPECT_EQ(mark_id(abc), 0x6437B3AC38465133ull);
}

} } // namespace
