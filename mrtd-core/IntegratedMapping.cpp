/*
 * Turns two nonces into a number below a field prime. im_nonce works out how many pseudo-random
 * blocks it needs, im_prf chains encryptions to produce them, and the joined blocks are read as
 * one big-endian number and reduced. The cipher suite fixes both the key length k and the block
 * length l.
 */
#include "mrtd-core/IntegratedMapping.h"

#include "mrtd-core/Hex.h"
#include "mrtd-core/OpenSsl.h"

#include <algorithm>

namespace mrtd {

namespace {

struct PrfConstants {
    const char* c0;
    const char* c1;
};

constexpr PrfConstants PRF_128 = {
    "A668892A7C41E3CA739F40B057D85904",
    "A4E136AC725F738B01C1F60217C188AD",
};
constexpr PrfConstants PRF_256 = {
    "D463D65234124EF7897054986DCA0A174E28DF758CBAA03F240616414D5A1676",
    "54BD7255F0AAF831BEC3423FCF39D69B6CBF066677D0FAAE5AADD99DF8E53517",
};

// l in bytes.
std::size_t prf_block_bytes(CipherSuite suite)
{
    return suite == CipherSuite::Aes192 || suite == CipherSuite::Aes256 ? 32 : 16;
}

} // namespace

MrtdResult<Bytes> im_prf(CipherSuite suite, ByteView s, ByteView t, std::size_t blocks)
{
    const std::size_t k = key_length(suite);
    const std::size_t l = prf_block_bytes(suite);
    if (t.size() != k) {
        return MrtdError::bad_length("nonce t is not one key length");
    }
    if (s.size() != l) {
        return MrtdError::bad_length("nonce s is not l bits");
    }
    const PrfConstants& c = l == 32 ? PRF_256 : PRF_128;
    // Dereferencing is sound because the constants are valid hex of exactly l bytes: 32 digits for
    // 16 bytes, 64 for 32.
    const Bytes c0 = *hex_decode(c.c0);
    const Bytes c1 = *hex_decode(c.c1);

    // Every E below has a key of length k and an input of whole blocks, so
    // none of them can refuse.
    Bytes key = encrypt_zero_iv(suite, t, s).value();
    // With AES-192 the key is 24 bytes but l is 32, so the tail of the ciphertext is dropped.
    key.resize(k);
    Bytes out;
    out.reserve(blocks * l);
    for (std::size_t i = 0; i < blocks; ++i) {
        const Bytes block = encrypt_zero_iv(suite, key, c1).value();
        out.insert(out.end(), block.begin(), block.end());
        // c1 yields output and c0 the next key, both under the current key, so the swap must come
        // last.
        Bytes next = encrypt_zero_iv(suite, key, c0).value();
        next.resize(k);
        key.swap(next);
    }
    return out;
}

MrtdResult<Bytes> im_nonce(CipherSuite suite, ByteView s, ByteView t, ByteView p)
{
    const std::size_t l_bits = prf_block_bytes(suite) * 8;
    const std::size_t bits = p.size() * 8;
    // Rounds up: a 256-bit p needs 320 bits, which is 3 blocks of 128 or 2 of 256.
    const std::size_t blocks = (bits + 64 + l_bits - 1) / l_bits;
    auto r = im_prf(suite, s, t, blocks);
    if (!r) {
        return r.error();
    }
    const auto r_num = ossl::bn_from(r.value().data(), r.value().size());
    const auto p_num = ossl::bn_from(p.data(), p.size());
    // An empty p reads as zero and is refused here too, so BN_mod never divides by zero.
    if (!BN_is_odd(p_num.get())) {
        return MrtdError::bad_public_key("the field prime is even");
    }
    const auto ctx = ossl::bn_ctx_new();
    const auto x = ossl::bn_new();
    ossl::need(BN_mod(x.get(), r_num.get(), p_num.get(), ctx.get()), "BN_mod");
    Bytes out(p.size());
    ossl::bn_to(x.get(), out.data(), out.size());
    return out;
}

} // namespace mrtd
