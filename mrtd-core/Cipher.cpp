/*
 * Carries out the symmetric cryptography of a suite through OpenSSL's EVP calls: CBC, padding and
 * the 8-byte MAC. Encryption and decryption share cbc, which checks lengths and prepares the key,
 * and run_cbc, which does the work. The retail MAC reuses run_cbc for its DES steps, while the AES
 * MAC goes through EVP_MAC. Wrong lengths come back as errors, whereas library results are checked
 * by ossl::need. Each operation builds its own context, so calls share no state.
 */
#include "mrtd-core/Cipher.h"

#include "mrtd-core/OpenSsl.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/params.h>

#include <algorithm>
#include <array>

namespace mrtd {

namespace {

// Triple DES always runs as three-key DES-EDE: K1 K2 K1 for the two-key
// suite, and K K K for single DES, which gives the same output without
// needing the legacy provider.
struct DesKey {
    std::array<unsigned char, 24> bytes{};
    // Each view must hold at least 8 bytes, since copy_n checks nothing. The callers slice keys
    // whose length has already been confirmed.
    DesKey(ByteView k1, ByteView k2, ByteView k3)
    {
        std::copy_n(k1.begin(), 8, bytes.begin());
        std::copy_n(k2.begin(), 8, bytes.begin() + 8);
        std::copy_n(k3.begin(), 8, bytes.begin() + 16);
    }
    ~DesKey() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
    // Not copyable, so the expanded key stays in one object and its destructor wipes it.
    DesKey(const DesKey&) = delete;
    DesKey& operator=(const DesKey&) = delete;
};

// Triple DES would land in the default branch and get AES-128, so cbc has to handle that suite
// before calling this.
const EVP_CIPHER* aes_cbc(CipherSuite suite)
{
    switch (suite) {
    case CipherSuite::Aes192:
        return EVP_aes_192_cbc();
    case CipherSuite::Aes256:
        return EVP_aes_256_cbc();
    default:
        return EVP_aes_128_cbc();
    }
}

const char* cmac_cipher_name(CipherSuite suite)
{
    switch (suite) {
    case CipherSuite::Aes192:
        return "AES-192-CBC";
    case CipherSuite::Aes256:
        return "AES-256-CBC";
    default:
        return "AES-128-CBC";
    }
}

// Runs a CBC cipher with padding off over whole blocks; lengths are checked
// by the callers.
Bytes run_cbc(const EVP_CIPHER* cipher, const unsigned char* key, const unsigned char* iv, ByteView data,
              bool encrypt)
{
    if (data.empty()) {
        return {};
    }
    ossl::Ptr<EVP_CIPHER_CTX> ctx(ossl::need(EVP_CIPHER_CTX_new(), "EVP_CIPHER_CTX_new"));
    ossl::need(EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key, iv, encrypt ? 1 : 0), "EVP_CipherInit_ex");
    // `out` is exactly as long as the input. With padding on, encryption would write one more
    // block past its end, and decryption would hold back the last block and test it for padding
    // these callers never put there.
    ossl::need(EVP_CIPHER_CTX_set_padding(ctx.get(), 0), "EVP_CIPHER_CTX_set_padding");
    Bytes out(data.size());
    int written = 0;
    ossl::need(EVP_CipherUpdate(ctx.get(), out.data(), &written, data.data(), static_cast<int>(data.size())),
               "EVP_CipherUpdate");
    int tail = 0;
    ossl::need(EVP_CipherFinal_ex(ctx.get(), out.data() + written, &tail), "EVP_CipherFinal_ex");
    if (static_cast<std::size_t>(written) + static_cast<std::size_t>(tail) != data.size()) {
        ossl::fatal("CBC length");
    }
    return out;
}

MrtdResult<Bytes> cbc(CipherSuite suite, ByteView key, ByteView iv, ByteView data, bool encrypt)
{
    if (key.size() != key_length(suite)) {
        return MrtdError::bad_length("cipher key");
    }
    const std::size_t block = block_size(suite);
    if (iv.size() != block) {
        return MrtdError::bad_length("initialisation vector");
    }
    if (data.size() % block != 0) {
        return MrtdError::bad_length("CBC input is not a whole number of blocks");
    }
    if (suite == CipherSuite::TripleDes) {
        // The length check above guarantees 16 bytes, so both slices exist. Bytes 0 to 7 serve as
        // the first and third key, bytes 8 to 15 as the second.
        const DesKey k(key.subspan(0, 8), key.subspan(8, 8), key.subspan(0, 8));
        return run_cbc(EVP_des_ede3_cbc(), k.bytes.data(), iv.data(), data, encrypt);
    }
    return run_cbc(aes_cbc(suite), key.data(), iv.data(), data, encrypt);
}

// One DES block under a single key K, as DES-EDE with K K K.
Bytes single_des(ByteView k, ByteView block, bool encrypt)
{
    const DesKey key(k, k, k);
    // Over a single block, CBC with a zero IV is the bare block cipher, because the XOR changes
    // nothing.
    const std::array<unsigned char, DES_BLOCK_BYTES> zero{};
    return run_cbc(EVP_des_ede3_cbc(), key.bytes.data(), zero.data(), block, encrypt);
}

// Only the last block gets the extra decryption under K2 and encryption under K1; the blocks
// before it see K1 alone. A 10-byte message is padded to 16 bytes, chained as two blocks and ends
// as one 8-byte MAC. The key must be 16 bytes, which mac checks beforehand.
Bytes retail_mac(ByteView key, ByteView data)
{
    const ByteView k1 = key.subspan(0, 8);
    const ByteView k2 = key.subspan(8, 8);
    const Bytes padded = pad(data, DES_BLOCK_BYTES);
    // CBC-MAC with single DES under K1: the last ciphertext block.
    Bytes chained;
    {
        const DesKey k(k1, k1, k1);
        const std::array<unsigned char, DES_BLOCK_BYTES> zero{};
        chained = run_cbc(EVP_des_ede3_cbc(), k.bytes.data(), zero.data(), padded, true);
    }
    // pad adds at least one byte, so a last block exists even for empty data.
    const ByteView h = ByteView(chained).last(DES_BLOCK_BYTES);
    const Bytes d = single_des(k2, h, false);
    Bytes out = single_des(k1, d, true);
    OPENSSL_cleanse(chained.data(), chained.size());
    return out;
}

Bytes aes_cmac(CipherSuite suite, ByteView key, ByteView data)
{
    ossl::Ptr<EVP_MAC> m(ossl::need(EVP_MAC_fetch(nullptr, "CMAC", nullptr), "EVP_MAC_fetch"));
    ossl::Ptr<EVP_MAC_CTX> ctx(ossl::need(EVP_MAC_CTX_new(m.get()), "EVP_MAC_CTX_new"));
    // CMAC has to be told its block cipher by name, and the end entry is what stops OpenSSL from
    // reading past the array.
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_CIPHER, const_cast<char*>(cmac_cipher_name(suite)), 0),
        OSSL_PARAM_construct_end(),
    };
    ossl::need(EVP_MAC_init(ctx.get(), key.data(), key.size(), params), "EVP_MAC_init");
    // An empty message skips the update, and the final call still produces its tag.
    if (!data.empty()) {
        ossl::need(EVP_MAC_update(ctx.get(), data.data(), data.size()), "EVP_MAC_update");
    }
    std::array<unsigned char, AES_BLOCK_BYTES> tag{};
    std::size_t tag_size = 0;
    ossl::need(EVP_MAC_final(ctx.get(), tag.data(), &tag_size, tag.size()), "EVP_MAC_final");
    if (tag_size != tag.size()) {
        ossl::fatal("CMAC length");
    }
    // CMAC yields 16 bytes, of which the first 8 are kept.
    return Bytes(tag.begin(), tag.begin() + MAC_BYTES);
}

} // namespace

std::size_t key_length(CipherSuite suite)
{
    switch (suite) {
    case CipherSuite::Aes192:
        return 24;
    case CipherSuite::Aes256:
        return 32;
    default:
        return 16;
    }
}

std::size_t block_size(CipherSuite suite)
{
    return suite == CipherSuite::TripleDes ? DES_BLOCK_BYTES : AES_BLOCK_BYTES;
}

Bytes pad(ByteView data, std::size_t block)
{
    Bytes out(data.begin(), data.end());
    out.push_back(0x80);
    // A zero `block` would make the remainder undefined, so then only the marker is added. With a
    // block of 8, 5 bytes become 8 (marker and two zeros), while 8 bytes become 16.
    while (block != 0 && out.size() % block != 0) {
        out.push_back(0x00);
    }
    return out;
}

MrtdResult<Bytes> unpad(ByteView data)
{
    // Searching from the end leaves any 0x80 within the data alone: 41 80 80 00 unpads to 41 80.
    const auto marker = std::find(data.rbegin(), data.rend(), std::uint8_t{0x80});
    if (marker == data.rend()) {
        return MrtdError::bad_length("no padding marker");
    }
    if (std::any_of(data.rbegin(), marker, [](std::uint8_t b) { return b != 0; })) {
        return MrtdError::bad_length("trailing bytes after the padding marker");
    }
    // The base of a reverse iterator lies one past the element it names, so stepping back by one
    // ends the range just before the marker.
    return Bytes(data.begin(), marker.base() - 1);
}

MrtdResult<Bytes> cbc_encrypt(CipherSuite suite, ByteView key, ByteView iv, ByteView data)
{
    return cbc(suite, key, iv, data, true);
}

MrtdResult<Bytes> cbc_decrypt(CipherSuite suite, ByteView key, ByteView iv, ByteView data)
{
    return cbc(suite, key, iv, data, false);
}

MrtdResult<Bytes> encrypt_zero_iv(CipherSuite suite, ByteView key, ByteView data)
{
    const Bytes iv(block_size(suite), 0);
    return cbc_encrypt(suite, key, iv, data);
}

MrtdResult<Bytes> mac(CipherSuite suite, ByteView key, ByteView data)
{
    // Checked here for both branches, because retail_mac slices the key without looking at its
    // size.
    if (key.size() != key_length(suite)) {
        return MrtdError::bad_length("MAC key");
    }
    if (suite == CipherSuite::TripleDes) {
        return retail_mac(key, data);
    }
    return aes_cmac(suite, key, data);
}

bool constant_time_equal(ByteView a, ByteView b)
{
    if (a.size() != b.size()) {
        return false;
    }
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Differences pile up in `diff` and are judged only after the last byte; leaving the loop
        // early would make the time depend on the content.
        diff = static_cast<unsigned char>(diff | (a[i] ^ b[i]));
    }
    return diff == 0;
}

} // namespace mrtd
