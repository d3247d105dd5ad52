/*
 * Derives symmetric keys by hashing a secret together with a counter. The counter is what keeps
 * the encryption and MAC keys apart when both come from one shared secret. The joined input and
 * the full digest are wiped before the key is returned.
 */
#include "mrtd-core/Kdf.h"

#include "mrtd-core/OpenSsl.h"

#include <openssl/crypto.h>

#include <array>

namespace mrtd {

Bytes kdf(ByteView secret, std::uint32_t counter, CipherSuite suite)
{
    Bytes input(secret.begin(), secret.end());
    // Counter 1 appends 00 00 00 01.
    for (int shift = 24; shift >= 0; shift -= 8) {
        input.push_back(static_cast<std::uint8_t>(counter >> shift));
    }
    const bool sha1 = suite == CipherSuite::TripleDes || suite == CipherSuite::Aes128;
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int digest_size = 0;
    ossl::need(EVP_Digest(input.data(), input.size(), digest.data(), &digest_size, sha1 ? EVP_sha1() : EVP_sha256(),
                          nullptr),
               "EVP_Digest");
    OPENSSL_cleanse(input.data(), input.size());
    // The key is a prefix of the digest, 24 of 32 bytes for AES-192.
    Bytes key(digest.begin(), digest.begin() + static_cast<std::ptrdiff_t>(key_length(suite)));
    OPENSSL_cleanse(digest.data(), digest.size());
    return key;
}

SessionKeys session_keys(ByteView shared_secret, CipherSuite suite)
{
    return SessionKeys{
        .enc = kdf(shared_secret, KDF_COUNTER_ENC, suite),
        .mac = kdf(shared_secret, KDF_COUNTER_MAC, suite),
    };
}

} // namespace mrtd
