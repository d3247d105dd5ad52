#include "VelmoraVault/Platform/TextRecogniser/LevelledGrey.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// A box of the photograph is found where its levelling about the middle
// moves it: as it stands at no tilt, turned about the middle at half a
// turn, and grown to hold its turned corners at a slant.
TEST(LevelledGreyTest, ABoxIsWhereTheLevellingMovesIt)
{
    struct Case {
        const char* name;
        double degrees;
        PixelBox expected;
    };
    // A box 20 by 10 pixels from (10, 20) of a photograph 100 by 50.
    const Case cases[] = {
        {"no tilt", 0, {10, 20, 30, 30}},
        {"half a turn", 180, {70, 20, 90, 30}},
        {"a quarter turn", 90, {45, -15, 55, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PixelBox box = levelledBox(0.1, 0.4, 0.2, 0.2, 100, 50, c.degrees);
        EXPECT_NEAR(box.left, c.expected.left, 1e-9);
        EXPECT_NEAR(box.top, c.expected.top, 1e-9);
        EXPECT_NEAR(box.right, c.expected.right, 1e-9);
        EXPECT_NEAR(box.bottom, c.expected.bottom, 1e-9);
    }
}

// Print's and paper's greys are those a fiftieth of the pixels in from
// each end of them sorted: a speck darker than the print or a glint lighter
// than the paper, fewer than a fiftieth, moves neither.
TEST(LevelledGreyTest, PrintAndPaperAreAFiftiethInFromEachEnd)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> pixels;
        int print;
        int paper;
    };
    // A hundred pixels: a fiftieth is two of them.
    std::vector<std::uint8_t> page(100, 240);
    std::fill(page.begin(), page.begin() + 10, std::uint8_t{40});
    std::vector<std::uint8_t> specked = page;
    specked[50] = 0;
    specked[51] = 255;
    std::vector<std::uint8_t> spotted = page;
    std::fill(spotted.begin() + 50, spotted.begin() + 53, std::uint8_t{0});
    const Case cases[] = {
        {"print and paper", page, 40, 240},
        {"a speck and a glint", specked, 40, 240},
        {"a spot as wide as a fiftieth and one more", spotted, 0, 240},
        {"one grey", std::vector<std::uint8_t>(7, 128), 128, 128},
        {"all white", std::vector<std::uint8_t>(9, 255), 255, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PrintAndPaper greys = printAndPaperGreys(c.pixels);
        EXPECT_EQ(greys.print, c.print);
        EXPECT_EQ(greys.paper, c.paper);
    }
}

} } // namespace
} // namespace velmora
