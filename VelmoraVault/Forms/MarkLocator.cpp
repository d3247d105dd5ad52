/*
 * Hashes a public key with BLAKE3 and spells the leading digest bytes as hex, and separately
 * spells a byte string as one hex text per byte.
 */
#include "VelmoraVault/Forms/MarkLocator.h"

#include "VelmoraVault/Forms/Blake3.h"
#include "VelmoraVault/Support/Hex.h"

namespace velmora {

std::string MarkLocator::of(const Bytes& publicKeyDER)
{
    const Bytes digest = Blake3::hash(publicKeyDER);
    return hexString(digest.data(), locatorBytes);
}

std::vector<std::string> hexPairs(const Bytes& bytes)
{
    std::vector<std::string> pairs;
    pairs.reserve(bytes.size());
    for (std::uint8_t b : bytes) {
        pairs.push_back(hexString(&b, 1));
    }
    return pairs;
}

} // namespace velmora
