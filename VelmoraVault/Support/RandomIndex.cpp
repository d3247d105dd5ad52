#include "VelmoraVault/Support/RandomIndex.h"

#include "VelmoraVault/Support/Error.h"

#include <openssl/rand.h>

#include <cstring>

namespace velmora {

std::uint64_t secureRandom64()
{
    unsigned char buffer[8];
    if (RAND_bytes(buffer, sizeof buffer) != 1) throw Error("The system's random source failed.");
    std::uint64_t value = 0;
    std::memcpy(&value, buffer, sizeof value);
    return value;
}

std::uint64_t randomIndex(std::uint64_t below, const RandomSource& source)
{
    unsigned __int128 product = static_cast<unsigned __int128>(source()) * below;
    auto low = static_cast<std::uint64_t>(product);
    if (low < below) {
        // Only a low half this small can fall in the biased band, so the
        // division is paid for rarely.
        const std::uint64_t threshold = (0 - below) % below;
        while (low < threshold) {
            product = static_cast<unsigned __int128>(source()) * below;
            low = static_cast<std::uint64_t>(product);
        }
    }
    return static_cast<std::uint64_t>(product >> 64);
}

} // namespace velmora
