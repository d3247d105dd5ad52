#pragma once

#include "VelmoraVault/Support/RandomIndex.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace velmora::test {

// A random source under which randomIndex(below, source) draws `indices` in
// order, each at the first try: every value lies in the middle of its index's
// band, far from the band that is drawn again. Asking for more fails the test.
inline RandomSource drawing(std::vector<std::uint64_t> indices, std::uint64_t below)
{
    auto left = std::make_shared<std::vector<std::uint64_t>>(std::move(indices));
    auto next = std::make_shared<std::size_t>(0);
    return [left, next, below]() -> std::uint64_t {
        if (*next >= left->size()) {
            ADD_FAILURE() << "more was drawn than scripted";
            return 0;
        }
        const std::uint64_t index = (*left)[(*next)++];
        return static_cast<std::uint64_t>(((static_cast<unsigned __int128>(2 * index + 1)) << 64)
                                          / (static_cast<unsigned __int128>(2) * below));
    };
}

} // namespace velmora::test
