/*
 * Serves a request of whatever size by calling getentropy in pieces; 600 bytes take calls for 256,
 * 256 and 88.
 */
#include "mrtd-core/Entropy.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace mrtd {

namespace {

// getentropy refuses requests above this size.
constexpr std::size_t GETENTROPY_MAX_BYTES = 256;

} // namespace

void SystemEntropy::fill(std::span<std::uint8_t> out)
{
    // An empty span makes no call at all.
    while (!out.empty()) {
        const std::size_t n = std::min(out.size(), GETENTROPY_MAX_BYTES);
        if (getentropy(out.data(), n) != 0) {
            std::fprintf(stderr, "mrtd: the operating system's random source failed\n");
            std::abort();
        }
        out = out.subspan(n);
    }
}

} // namespace mrtd
