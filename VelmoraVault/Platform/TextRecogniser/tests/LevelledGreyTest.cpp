#include "VelmoraVault/Platform/TextRecogniser/LevelledGrey.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace velmora {
namespace { namespace VELMORA_UNITY_ID {

// A photograph four pixels by two, each pixel's grey its own.
UprightGrey fourByTwo()
{
    return {{10, 20, 30, 40, 50, 60, 70, 80}, 4, 2};
}

// A box drawn at its own size from a level page is the photograph's pixels;
// a box half off it is paper white there; a page levelled half a turn is
// drawn from the opposite corner.
TEST(LevelledGreyTest, TakesEachPixelFromWhereTheLevellingMovedIt)
{
    const UprightGrey photo = fourByTwo();
    struct Case {
        const char* name;
        double degrees;
        int left, top, width, height;
        std::vector<std::uint8_t> drawn;
    };
    const Case cases[] = {
        {"the middle, level", 0, 1, 0, 2, 2, {20, 30, 60, 70}},
        {"off the right edge", 0, 3, 0, 2, 1, {40, 255}},
        {"above the top", 0, 0, -1, 2, 2, {255, 255, 10, 20}},
        {"half a turn", 180, 0, 0, 2, 1, {80, 70}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(levelledPixels(photo, c.degrees, c.left, c.top, c.width, c.height, c.width, c.height), c.drawn);
    }
}

// Drawn smoothly at twice its size, a point between pixels of the
// photograph is weighed from the four about it by how near each stands
// (halves rounded away from zero); a point without all four in the
// photograph is paper white rather than a guess.
TEST(LevelledGreyTest, EnlargedSmoothlyWeighsThePixelsAboutEachPoint)
{
    const UprightGrey photo = fourByTwo();
    // The top row's pixels 1 and 2 (20 and 30) drawn four wide and two
    // deep: the first row's points stand above the photograph's first row
    // of pixel centres, with none above them; the second row's a quarter of
    // the way down toward the row below (60 and 70), a quarter or three
    // quarters of the way across between neighbours.
    const std::vector<std::uint8_t> drawn = levelledPixels(photo, 0, 1, 0, 2, 1, 4, 2, true);
    const std::vector<std::uint8_t> expected = {255, 255, 255, 255, 28, 33, 38, 43};
    EXPECT_EQ(drawn, expected);
}

} } // namespace
} // namespace velmora
