#include "VelmoraVault/Support/RandomIndex.h"

#include <gtest/gtest.h>

#include <deque>
#include <set>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;

namespace {

// Hands out the scripted values in order and counts what was taken.
struct Script {
    std::deque<std::uint64_t> values;
    int taken = 0;

    RandomSource source()
    {
        return [this]() -> std::uint64_t {
            if (values.empty()) {
                ADD_FAILURE() << "the draw asked for more values than scripted";
                return 0;
            }
            ++taken;
            const std::uint64_t v = values.front();
            values.pop_front();
            return v;
        };
    }
};

constexpr std::uint64_t kTop = ~std::uint64_t{0};

TEST(RandomIndexTest, ScriptedDrawsForTheRecoveryWordBound)
{
    // For 7776 the biased band is the low halves below (2^64 - 7776) mod 7776.
    EXPECT_EQ((0 - std::uint64_t{7776}) % 7776, 6208u);

    struct Case {
        const char* name;
        std::deque<std::uint64_t> values;
        std::uint64_t expected;
        int draws;
    };
    const Case cases[] = {
        // 0 gives a low half of 0 and 2^63 one of 0 as well: both in the band.
        {"zero is drawn again", {0, 1}, 0, 2},
        {"two to the 63 is drawn again", {std::uint64_t{1} << 63, kTop}, 7775, 2},
        {"one is the first value", {1}, 0, 1},
        {"the top is the last value", {kTop}, 7775, 1},
    };
    for (const Case& c : cases) {
        Script script{c.values};
        EXPECT_EQ(randomIndex(7776, script.source()), c.expected) << c.name;
        EXPECT_EQ(script.taken, c.draws) << c.name;
    }
}

TEST(RandomIndexTest, PowersOfTwoAndOneNeverDrawAgain)
{
    // 256 divides 2^64: no value is ever rejected, the top byte is the draw.
    for (const std::uint64_t x : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{0xAB} << 56, kTop}) {
        Script script{{x}};
        EXPECT_EQ(randomIndex(256, script.source()), x >> 56);
        EXPECT_EQ(script.taken, 1);
    }
    Script ones{{0, 12345, kTop}};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(randomIndex(1, ones.source()), 0u);
    EXPECT_EQ(ones.taken, 3);
}

TEST(RandomIndexTest, TheSystemSourceStaysInRange)
{
    std::set<std::uint64_t> seen;
    for (int i = 0; i < 2000; ++i) {
        const std::uint64_t value = randomIndex(6);
        ASSERT_LT(value, 6u);
        seen.insert(value);
    }
    EXPECT_EQ(seen.size(), 6u);
}

} // namespace

} } // namespace
