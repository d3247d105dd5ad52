/*
 * Supplies the cipher steps that secure messaging chains together, as free functions that keep no
 * state between calls. Both DES and triple DES run through crypt; mac drives it block by block
 * after pad has made whole blocks, and a 16-byte key has to go through tripleDESKey before crypt
 * takes it for triple DES. Wrong sizes and failed cipher calls surface as a thrown Failure.
 */
#include "VelmoraVault/TravelDocs/SecureMessagingCrypto.h"

#include "VelmoraVault/TravelDocs/Sha1.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <memory>

namespace velmora::SecureMessagingCrypto {

Failure::Failure(Case kind, std::int32_t status, std::string text)
    : Error(std::move(text)), m_case(kind), m_status(status)
{
}

Failure Failure::cryptoFailed(std::int32_t status)
{
    return Failure(Case::cryptoFailed, status, "cryptoFailed(" + std::to_string(status) + ")");
}

Failure Failure::badLength() { return Failure(Case::badLength, 0, "badLength"); }

Bytes deriveKey(const Bytes& seed, std::uint32_t counter)
{
    Bytes d = seed;
    // Appends the counter high byte first, so counter 1 adds 00 00 00 01. The shift is signed
    // because the loop ends when it reaches -8.
    for (int shift = 24; shift >= 0; shift -= 8)
        d.push_back(static_cast<std::uint8_t>(counter >> shift));
    Bytes h = sha1(d);
    h.resize(16);
    OPENSSL_cleanse(d.data(), d.size());
    return adjustParity(h);
}

Bytes adjustParity(const Bytes& key)
{
    Bytes out = key;
    // The lowest bit carries the parity: 03 has two one bits and becomes 02, while 02 has one and
    // stays.
    for (std::uint8_t& b : out)
        if (__builtin_popcount(b) % 2 == 0)
            b ^= 0x01;
    return out;
}

Bytes crypt(Algorithm algorithm, Operation operation, const Bytes& key, const Bytes& iv, const Bytes& data)
{
    // Single DES runs as three-key DES-EDE with K‖K‖K, which gives the same
    // output and needs no legacy provider.
    Bytes fullKey;
    if (algorithm == Algorithm::des) {
        if (key.size() != 8)
            throw Failure::cryptoFailed(kKeySizeError);
        for (int i = 0; i < 3; ++i)
            fullKey.insert(fullKey.end(), key.begin(), key.end());
    } else {
        if (key.size() != 24)
            throw Failure::cryptoFailed(kKeySizeError);
        fullKey = key;
    }
    // OpenSSL takes key and IV as bare pointers without lengths, so their sizes must be settled
    // before the call.
    if (iv.size() != 8)
        throw Failure::cryptoFailed(kCipherError);
    if (data.size() % 8 != 0)
        throw Failure::cryptoFailed(kAlignmentError);

    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    Bytes out(data.size() + 8);
    int written = 0;
    int finalWritten = 0;
    bool ok = ctx && EVP_CipherInit_ex(ctx.get(), EVP_des_ede3_cbc(), nullptr, fullKey.data(), iv.data(),
                                       operation == Operation::encrypt ? 1 : 0) == 1;
    ok = ok && EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1;
    ok = ok && EVP_CipherUpdate(ctx.get(), out.data(), &written, data.data(), static_cast<int>(data.size())) == 1;
    ok = ok && EVP_CipherFinal_ex(ctx.get(), out.data() + written, &finalWritten) == 1;
    // Wiped before ok is tested, so this buffer is cleared on the failing path too.
    OPENSSL_cleanse(fullKey.data(), fullKey.size());
    if (!ok)
        throw Failure::cryptoFailed(kCipherError);
    out.resize(static_cast<std::size_t>(written + finalWritten));
    return out;
}

Bytes tripleDESKey(const Bytes& key)
{
    if (key.size() != 16)
        throw Failure::badLength();
    Bytes full = key;
    full.insert(full.end(), key.begin(), key.begin() + 8);
    return full;
}

Bytes pad(const Bytes& data)
{
    // Input that already fills its blocks still gains one: 8 bytes become 16, while 7 become 8.
    Bytes out = data;
    out.push_back(0x80);
    while (out.size() % 8 != 0)
        out.push_back(0x00);
    return out;
}

Bytes unpad(const Bytes& data)
{
    std::size_t i = data.size();
    // Stops at the last non-zero byte, so zeros that belong to the data survive: 41 00 80 00 gives
    // 41 00.
    while (i > 0 && data[i - 1] == 0x00)
        --i;
    if (i == 0 || data[i - 1] != 0x80)
        throw Failure::badLength();
    return Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(i - 1));
}

Bytes mac(const Bytes& message, const Bytes& key)
{
    if (key.size() != 16)
        throw Failure::badLength();
    Bytes ka(key.begin(), key.begin() + 8);
    Bytes kb(key.begin() + 8, key.end());
    const Bytes zero(8, 0);
    Bytes x = pad(message);
    Bytes h(8, 0);
    // CBC chaining done by hand: each block is XORed with the previous result and encrypted under
    // a zero IV. A 9-byte message pads to 16 bytes and takes two rounds.
    for (std::size_t off = 0; off < x.size(); off += 8) {
        Bytes block(x.begin() + static_cast<std::ptrdiff_t>(off), x.begin() + static_cast<std::ptrdiff_t>(off + 8));
        h = crypt(Algorithm::des, Operation::encrypt, ka, zero, xorBytes(h, block));
    }
    // Only the final block also passes through the second key half, which sets the retail MAC
    // apart from a plain CBC-MAC.
    h = crypt(Algorithm::des, Operation::decrypt, kb, zero, h);
    h = crypt(Algorithm::des, Operation::encrypt, ka, zero, h);
    OPENSSL_cleanse(ka.data(), ka.size());
    OPENSSL_cleanse(kb.data(), kb.size());
    return h;
}

Bytes xorBytes(const Bytes& a, const Bytes& b)
{
    Bytes out(std::min(a.size(), b.size()));
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = a[i] ^ b[i];
    return out;
}

bool constantTimeEqual(const Bytes& a, const Bytes& b)
{
    if (a.size() != b.size())
        return false;
    // An empty vector may have a null data pointer, so two empty inputs are equal without the
    // call.
    return a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace velmora::SecureMessagingCrypto
