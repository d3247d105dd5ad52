#include "mrtd-core/Entropy.h"

#include "tests/support/mrtd/ScriptedEntropy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace { namespace VELMORA_UNITY_ID {

TEST(SystemEntropy, FillsRequestsLargerThanOneSystemCall)
{
    // getentropy refuses more than 256 bytes at once; a failing call would
    // end the process, so reaching the checks shows the request was split.
    mrtd::SystemEntropy source;
    std::vector<std::uint8_t> a(1000, 0), b(1000, 0);
    source.fill(a);
    source.fill(b);
    EXPECT_NE(a, b);
    // The tail past the first 256 bytes is filled too.
    EXPECT_FALSE(std::all_of(a.begin() + 768, a.end(), [](std::uint8_t v) { return v == 0; }));
    std::vector<std::uint8_t> none;
    source.fill(none);
}

TEST(ScriptedEntropy, PlaysBackInOrderAndRefusesToInvent)
{
    velmora::test::ScriptedEntropy source({1, 2, 3});
    std::vector<std::uint8_t> two(2);
    source.fill(two);
    EXPECT_EQ(two, (std::vector<std::uint8_t>{1, 2}));
    EXPECT_EQ(source.remaining(), 1u);
    EXPECT_THROW(source.fill(two), std::runtime_error);
}

} } // namespace
