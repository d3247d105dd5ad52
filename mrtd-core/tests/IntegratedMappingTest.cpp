/*
 * Checks how integrated mapping turns the two nonces s and t into a number below a field prime.
 * im_prf stretches them into a requested count of blocks, and im_nonce picks that count from the
 * prime's size and reduces the result. The tests first pin down the block function, then use it
 * with the independent helper `reduce` to recompute what im_nonce should return. Comparing against
 * one block fewer as well shows that the count matters, not just the reduction.
 */
#include "mrtd-core/DomainGroup.h"
#include "mrtd-core/IntegratedMapping.h"

#include "TestBytes.h"

#include <gtest/gtest.h>

#include <openssl/bn.h>

namespace { namespace VELMORA_UNITY_ID {

using namespace mrtd;

namespace {

// R mod p computed here with plain big-number division, at p's width.
Bytes reduce(const Bytes& r, const Bytes& p)
{
    BIGNUM* rn = BN_bin2bn(r.data(), static_cast<int>(r.size()), nullptr);
    BIGNUM* pn = BN_bin2bn(p.data(), static_cast<int>(p.size()), nullptr);
    BIGNUM* x = BN_new();
    BN_CTX* ctx = BN_CTX_new();
    BN_mod(x, rn, pn, ctx);
    Bytes out(p.size());
    // Writes the remainder padded on the left to p's length. It always fits, since a remainder is
    // smaller than p.
    BN_bn2binpad(x, out.data(), static_cast<int>(out.size()));
    BN_CTX_free(ctx);
    BN_free(x);
    BN_free(pn);
    BN_free(rn);
    return out;
}

const Bytes P256_FIELD = hx("FFFFFFFF00000001000000000000000000000000FFFFFFFFFFFFFFFFFFFFFFFF");

} // namespace

TEST(IntegratedMapping, PrfChecksNonceLengths)
{
    // The two lengths follow different rules: t is as long as the suite's key, s is l bits.
    // AES-128 wants 16 and 16 bytes, AES-192 wants 32 and 24, AES-256 wants 32 and 32. Each
    // refusal here breaks just one of the two.
    EXPECT_EQ(im_prf(CipherSuite::Aes128, Bytes(16), Bytes(24), 1).error().text(),
              "bad length: nonce t is not one key length");
    EXPECT_EQ(im_prf(CipherSuite::Aes128, Bytes(32), Bytes(16), 1).error().text(),
              "bad length: nonce s is not l bits");
    EXPECT_EQ(im_prf(CipherSuite::Aes256, Bytes(16), Bytes(32), 1).error().text(),
              "bad length: nonce s is not l bits");
    EXPECT_EQ(im_prf(CipherSuite::Aes192, Bytes(32), Bytes(16), 1).error().text(),
              "bad length: nonce t is not one key length");
    // Each block is l bits, so three blocks at l = 256 give 3 * 32 = 96 bytes.
    EXPECT_EQ(im_prf(CipherSuite::Aes256, Bytes(32), Bytes(32), 3).value().size(), 96u);
    // AES-192 has a 24-byte key but still gives 32 bytes a block, because the output follows l and
    // not the key length.
    EXPECT_EQ(im_prf(CipherSuite::Aes192, Bytes(32), Bytes(24), 1).value().size(), 32u);
    EXPECT_EQ(im_prf(CipherSuite::TripleDes, Bytes(16), Bytes(16), 2).value().size(), 32u);
}

TEST(IntegratedMapping, PrfBlocksDependOnBothNoncesAndExtendConsistently)
{
    const Bytes s = hx("2923BE84E16CD6AE529049F1F1BBE9EB");
    const Bytes t = hx("5DD4CBFC96F5453B130D890A1CDBAE32");
    const Bytes three = im_prf(CipherSuite::Aes128, s, t, 3).value();
    const Bytes two = im_prf(CipherSuite::Aes128, s, t, 2).value();
    // Asking for more blocks must not change the earlier ones, so the two-block output is a prefix
    // of the three-block one.
    EXPECT_TRUE(std::equal(two.begin(), two.end(), three.begin()));
    EXPECT_NE(Bytes(three.begin(), three.begin() + 16), Bytes(three.begin() + 16, three.begin() + 32));
    Bytes t2 = t;
    // A single flipped bit in either nonce has to change the output, which would fail if one of
    // them were ignored.
    t2[0] ^= 1;
    EXPECT_NE(im_prf(CipherSuite::Aes128, s, t2, 2).value(), two);
    Bytes s2 = s;
    s2[15] ^= 1;
    EXPECT_NE(im_prf(CipherSuite::Aes128, s2, t, 2).value(), two);
}

TEST(IntegratedMapping, NonceTakesEnoughBlocksForItsPrime)
{
    // 1024-bit prime, l = 128: (1024 + 64) / 128 = 8.5, so 9 blocks.
    const Bytes s = hx("2923BE84E16CD6AE529049F1F1BBE9EB");
    const Bytes t = hx("5DD4CBFC96F5453B130D890A1CDBAE32");
    const Bytes p = modp_1024_160().p;
    const auto x = im_nonce(CipherSuite::Aes128, s, t, p);
    ASSERT_TRUE(x.ok());
    EXPECT_EQ(x.value().size(), p.size());
    EXPECT_EQ(x.value(), reduce(im_prf(CipherSuite::Aes128, s, t, 9).value(), p));
    // Eight blocks are 1024 bits, short of the 1088 needed. This inequality catches a count that
    // was rounded down.
    EXPECT_NE(x.value(), reduce(im_prf(CipherSuite::Aes128, s, t, 8).value(), p));

    // P-256's field prime with AES-256, l = 256: (256 + 64) / 256 = 1.25, so 2 blocks.
    const Bytes s32(32, 0x11), t32(32, 0x22);
    const auto y = im_nonce(CipherSuite::Aes256, s32, t32, P256_FIELD);
    ASSERT_TRUE(y.ok());
    EXPECT_EQ(y.value(), reduce(im_prf(CipherSuite::Aes256, s32, t32, 2).value(), P256_FIELD));
    // One block is 256 bits where 320 are needed, so the count must round up here too.
    EXPECT_NE(y.value(), reduce(im_prf(CipherSuite::Aes256, s32, t32, 1).value(), P256_FIELD));
}

TEST(IntegratedMapping, NonceRefusalsAndWidth)
{
    const Bytes s(16, 1), t(16, 2);
    EXPECT_EQ(im_nonce(CipherSuite::Aes128, s, t, hx("FFFE")).error().text(),
              "bad public key: the field prime is even");
    // An odd modulus leaves the 15-byte t as the thing to refuse.
    EXPECT_EQ(im_nonce(CipherSuite::Aes128, s, Bytes(15), hx("FFFF")).error().text(),
              "bad length: nonce t is not one key length");
    // A small result is still written at the prime's length.
    const auto x = im_nonce(CipherSuite::Aes128, s, t, hx("000003"));
    ASSERT_TRUE(x.ok());
    // The modulus is 3 written in three bytes, so the value is 0, 1 or 2 and the two leading bytes
    // must be zero.
    ASSERT_EQ(x.value().size(), 3u);
    EXPECT_EQ(x.value()[0], 0);
    EXPECT_EQ(x.value()[1], 0);
    EXPECT_LT(x.value()[2], 3);
}

} } // namespace
