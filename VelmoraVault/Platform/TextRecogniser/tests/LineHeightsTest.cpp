#include "VelmoraVault/Platform/TextRecogniser/LineHeights.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <vector>

namespace velmora {
namespace { namespace VELMORA_UNITY_ID {

TEST(LineHeights, TheMiddleIsTheLowerOfTwoAndNoneWithoutLines)
{
    struct Case {
        const char* why;
        std::vector<double> heights;
        std::optional<double> middle;
    };
    const Case cases[] = {
        {"no line measures nothing", {}, std::nullopt},
        {"one line is its own middle", {20}, 20},
        {"an odd count, in any order", {40, 19, 21}, 21},
        {"an even count takes the lower of the two middle ones", {19, 40, 21, 38}, 21},
        {"ties", {19, 19, 19, 40}, 19},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(LineHeights(c.heights).middle(), c.middle);
    }
}

// A line measured against the page's others leaves itself out: for every
// line of a page with ties, the middle of the others as counted by hand.
TEST(LineHeights, ALineLeftOutIsMeasuredAgainstTheOthers)
{
    const std::vector<double> page = {19, 21, 19, 40, 20, 21, 38, 19};
    const LineHeights heights(page);
    for (std::size_t n = 0; n < page.size(); ++n) {
        std::vector<double> others = page;
        others.erase(others.begin() + static_cast<std::ptrdiff_t>(n));
        std::sort(others.begin(), others.end());
        SCOPED_TRACE(page[n]);
        EXPECT_EQ(heights.middle(page[n], 1), others[(others.size() - 1) / 2]);
    }
    // Two lines read at the very same place are both left out.
    EXPECT_EQ(heights.middle(21, 2), 19);
    // Leaving out more lines of a height than there are leaves out those.
    EXPECT_EQ(heights.middle(40, 3), heights.middle(40, 1));
    EXPECT_EQ(LineHeights({30}).middle(30, 1), std::nullopt);
    EXPECT_EQ(LineHeights({30, 30}).middle(30, 2), std::nullopt);
}

TEST(LineHeights, TwoRowsFromThreeQuartersTallerThanTheMiddleLine)
{
    EXPECT_TRUE(asTallAsTwoRows(35, 20));
    EXPECT_FALSE(asTallAsTwoRows(34.9, 20));
    // A page whose middle line has no height measures no line.
    EXPECT_FALSE(asTallAsTwoRows(35, 0));
}

} } // namespace
} // namespace velmora
