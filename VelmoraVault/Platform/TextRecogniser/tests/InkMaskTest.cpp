#include "VelmoraVault/Platform/TextRecogniser/InkMask.h"

#include "tests/support/text/GreyPix.h"

#include <leptonica/allheaders.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace velmora {
namespace { namespace VELMORA_UNITY_ID {

using text::greyPixOf;
using text::PixOwned;

// Leptonica's own three calls: the paper's light evened, the grain
// smoothed over 3 by 3 pixels, and what stands clearly darker than the
// paper kept.
PixOwned leptonicasMask(Pix* grey)
{
    PixOwned even(pixBackgroundNorm(grey, nullptr, nullptr, 10, 15, 100, 50, 230, 2, 1));
    if (!even)
        return nullptr;
    PixOwned smooth(pixBlockconvGray(even.get(), nullptr, 1, 1));
    if (!smooth)
        return nullptr;
    return PixOwned(pixThresholdToBinary(smooth.get(), 230 - 12));
}

// Strokes of print a seventh of the page, on paper whose light falls off
// across it and down it, with grain.
int shadedPrint(int x, int y, int ink)
{
    const int paper = 245 - x / 9 - y / 13 - (x * 7 + y * 3) % 5;
    return (x / 4 + y / 6) % 7 == 0 ? std::min(ink + (x * 5 + y * 11) % 9, paper) : paper;
}

// The mask is made in one pass rather than by Leptonica's three calls: it
// must be theirs, bit for bit, on every size of page (the rows' ends, the
// last tiles cut short, the edges that Leptonica sums over fewer pixels)
// and on pages too small for its map.
TEST(InkMask, IsLeptonicasMaskToTheBit)
{
    const struct {
        const char* name;
        int width, height;
        std::function<int(int, int)> grey;
    } cases[] = {
        {"black print on shaded paper", 203, 157, [](int x, int y) { return shadedPrint(x, y, 20); }},
        {"pale print on shaded paper", 200, 150, [](int x, int y) { return shadedPrint(x, y, 215); }},
        {"rows a whole number of words", 96, 91, [](int x, int y) { return shadedPrint(x, y, 60); }},
        {"rows a pixel past a word", 97, 90, [](int x, int y) { return shadedPrint(x, y, 60); }},
        {"rows two pixels past a word", 98, 89, [](int x, int y) { return shadedPrint(x, y, 60); }},
        {"rows three pixels past a word", 99, 76, [](int x, int y) { return shadedPrint(x, y, 60); }},
        {"print up to the edges", 121, 77, [](int x, int y) { return (x + y) % 3 == 0 || x < 2 || y < 2 ? 30 : 240; }},
        {"blank paper", 160, 120, [](int x, int y) { return 238 + (x * 3 + y * 7) % 9; }},
        {"ink all over", 160, 120, [](int x, int y) { return 10 + (x + y) % 20; }},
        {"a map five tiles each way", 50, 75, [](int x, int y) { return shadedPrint(x, y, 40); }},
        {"too small for a map", 40, 60, [](int x, int y) { return shadedPrint(x, y, 40); }},
        {"a few pixels", 3, 3, [](int x, int y) { return x == 1 && y == 1 ? 0 : 250; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PixOwned grey = greyPixOf(c.width, c.height, c.grey);
        const PixOwned ours(inkMask(grey.get()));
        const PixOwned theirs = leptonicasMask(grey.get());
        ASSERT_EQ(ours == nullptr, theirs == nullptr);
        if (!theirs)
            continue;
        l_int32 same = 0;
        ASSERT_EQ(pixEqual(ours.get(), theirs.get(), &same), 0);
        l_int32 inked = 0;
        pixCountPixels(theirs.get(), &inked, nullptr);
        EXPECT_TRUE(same) << "Leptonica inks " << inked << " pixels";
    }
}

// Print as pale as a tenth of black on white paper is ink, where a plain
// threshold over the page would take it for paper; the paper beside it is
// not, nor is a page of another depth read at all.
TEST(InkMask, KeepsPalePrintAndLeavesThePaper)
{
    const PixOwned grey = greyPixOf(200, 150, [](int x, int y) { return x >= 80 && x < 120 && y >= 60 && y < 66 ? 230 : 255; });
    const PixOwned mask(inkMask(grey.get()));
    ASSERT_TRUE(mask);
    l_uint32 bit = 0;
    pixGetPixel(mask.get(), 100, 63, &bit);
    EXPECT_EQ(bit, 1u);
    pixGetPixel(mask.get(), 100, 30, &bit);
    EXPECT_EQ(bit, 0u);
    pixGetPixel(mask.get(), 40, 63, &bit);
    EXPECT_EQ(bit, 0u);
    const PixOwned colour(pixCreate(20, 20, 32));
    EXPECT_EQ(inkMask(colour.get()), nullptr);
}

} } // namespace VELMORA_UNITY_ID
} // namespace velmora
