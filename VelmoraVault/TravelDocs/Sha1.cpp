/*
 * Hashes the whole input in one OpenSSL EVP_Digest call into a 20-byte buffer.
 */
#include "VelmoraVault/TravelDocs/Sha1.h"

#include <openssl/evp.h>

namespace velmora {

Bytes sha1(const Bytes& data)
{
    Bytes digest(20);
    unsigned int size = 0;
    EVP_Digest(data.data(), data.size(), digest.data(), &size, EVP_sha1(), nullptr);
    return digest;
}

} // namespace velmora
