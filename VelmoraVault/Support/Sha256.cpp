/*
 * Computes SHA-256 digests with OpenSSL's one-shot call; the other overloads pass their bytes to
 * the pointer form, so equal bytes give equal digests.
 */
#include "VelmoraVault/Support/Sha256.h"

#include <openssl/sha.h>

namespace velmora {

Bytes sha256(const std::uint8_t* data, std::size_t size)
{
    Bytes out(kSha256Bytes);
    // One-shot SHA256 cannot fail for in-memory input.
    SHA256(data, size, out.data());
    return out;
}

Bytes sha256(const Bytes& data) { return sha256(data.data(), data.size()); }

Bytes sha256(std::string_view data)
{
    return sha256(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
}

} // namespace velmora
