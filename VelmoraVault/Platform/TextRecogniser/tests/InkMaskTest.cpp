#include "VelmoraVault/Platform/TextRecogniser/InkMask.h"

#include "tests/support/paper/Lease.h"
#include "tests/support/text/GreyPix.h"

#include <leptonica/allheaders.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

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

// Leptonica's own background map with the tiles, threshold and least
// count of paper the mask evens the page by.
PixOwned leptonicasMap(Pix* grey)
{
    Pix* map = nullptr;
    pixGetBackgroundGrayMap(grey, nullptr, 10, 15, 100, 50, &map);
    return PixOwned(map);
}

// The lease's deposit page as printed, its signature block under it,
// rendered flat at 200 dpi; each writing rendered once for every test.
const text::GreyImage& printedLeasePage(paper::Writing writing)
{
    static std::map<paper::Writing, text::GreyImage> rendered;
    auto found = rendered.find(writing);
    if (found == rendered.end()) {
        const paper::PrintedPage page =
            paper::printedLeasePage({writing, paper::kDepositPage}, "9aec 2ec9 588b bb27");
        found = rendered.emplace(writing, paper::renderPage(paper::makePrintedPdf({page}), 0, 200)).first;
    }
    return found->second;
}

struct CapturedPage {
    const char* name;
    paper::Writing writing;
    paper::Capture capture;
};

// Pages as they come to be checked: scanned, photographed, photographed on
// a desk, and in Thai.
const CapturedPage capturedPages[] = {
    {"an English scan", paper::Writing::latin, paper::Capture::scan200},
    {"an English photograph", paper::Writing::latin, paper::Capture::photo},
    {"an English photograph on a desk", paper::Writing::latin, paper::Capture::deskPhoto},
    {"a Thai scan", paper::Writing::thai, paper::Capture::scan200},
    {"a Thai photograph", paper::Writing::thai, paper::Capture::photo},
};

PixOwned greyOf(const CapturedPage& page)
{
    return text::greyPixOf(paper::captured(printedLeasePage(page.writing), page.capture));
}

// Both images made, or neither, and the same to the bit; how many pixels
// differ when they do not.
void expectSameImage(Pix* ours, Pix* theirs)
{
    ASSERT_EQ(ours == nullptr, theirs == nullptr);
    if (!theirs)
        return;
    ASSERT_EQ(pixGetWidth(ours), pixGetWidth(theirs));
    ASSERT_EQ(pixGetHeight(ours), pixGetHeight(theirs));
    ASSERT_EQ(pixGetDepth(ours), pixGetDepth(theirs));
    int differing = 0;
    for (l_int32 y = 0; y < pixGetHeight(theirs); ++y)
        for (l_int32 x = 0; x < pixGetWidth(theirs); ++x) {
            l_uint32 mine = 0, leptonicas = 0;
            pixGetPixel(ours, x, y, &mine);
            pixGetPixel(theirs, x, y, &leptonicas);
            differing += mine != leptonicas;
        }
    EXPECT_EQ(differing, 0) << "of " << pixGetWidth(theirs) << " by " << pixGetHeight(theirs);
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

// The mask is Leptonica's on pages as the product prints them and as they
// come back: the map and the evening over a whole page's paper, print and
// wear.
TEST(InkMask, IsLeptonicasMaskOnCapturedPages)
{
    for (const CapturedPage& page : capturedPages) {
        SCOPED_TRACE(page.name);
        const PixOwned grey = greyOf(page);
        const PixOwned ours(inkMask(grey.get()));
        ASSERT_TRUE(ours);
        expectSameImage(ours.get(), leptonicasMask(grey.get()).get());
    }
}

// The paper's map is made eight pixels or a word at a time rather than
// pixel by pixel (the print found, widened about and left out of the
// tiles' sums): it must be Leptonica's to the byte on whole pages and at
// the edges of that work (the tiles cut short at the right and bottom, a
// row whose summed pixels end inside a word, print at the image's edges
// and a grey either side of where print begins, tiles too full of print
// to count that are filled from those about them, tiles about the least
// count of paper) and where no map can be made.
TEST(PaperMap, IsLeptonicasMapToTheByte)
{
    for (const CapturedPage& page : capturedPages) {
        SCOPED_TRACE(page.name);
        const PixOwned grey = greyOf(page);
        const PixOwned ours(paperMap(grey.get()));
        ASSERT_TRUE(ours);
        expectSameImage(ours.get(), leptonicasMap(grey.get()).get());
    }
    const auto shadedPaper = [](int x, int y) { return 245 - x / 9 - y / 13 - (x * 7 + y * 3) % 5; };
    const struct {
        const char* name;
        int width, height;
        std::function<int(int, int)> grey;
    } cases[] = {
        {"print on shaded paper, no side whole tiles", 203, 157, [](int x, int y) { return shadedPrint(x, y, 20); }},
        {"rows whose last tile ends in a row's last word", 52, 47, [](int x, int y) { return shadedPrint(x, y, 30); }},
        {"a block of print over whole tiles", 120, 90,
         [&](int x, int y) { return x >= 25 && x < 75 && y >= 20 && y < 65 ? 15 : shadedPaper(x, y); }},
        {"dots of print leaving about fifty pixels of paper a tile", 200, 150,
         [&](int x, int y) { return x % 9 == 4 && y % 8 == 4 ? 40 : shadedPaper(x, y); }},
        {"print along the edges", 121, 77,
         [&](int x, int y) { return x < 2 || y < 2 || x > 118 || y > 74 ? 30 : shadedPaper(x, y); }},
        {"paper in every grey from 100, specks of print", 131, 96,
         [](int x, int y) { return (x * 5 + y * 3) % 97 == 0 ? 60 : 100 + (x * 7 + y * 13) % 156; }},
        {"specks a grey either side of where print begins", 150, 105,
         [&](int x, int y) { return x % 17 == 8 && y % 13 == 6 ? 99 + (x / 17 + y / 13) % 2 : shadedPaper(x, y); }},
        {"paper all over", 160, 120, [](int x, int y) { return 238 + (x * 3 + y * 7) % 9; }},
        {"two tiles by two, a pixel short of three", 29, 44, [](int x, int y) { return shadedPrint(x, y, 50); }},
        {"one tile", 10, 15, [&](int x, int y) { return x == 5 && y == 7 ? 0 : shadedPaper(x, y); }},
        {"print all over: no tile to fill from", 160, 120, [](int x, int y) { return 10 + (x + y) % 20; }},
        {"smaller than a tile", 9, 14, [&](int x, int y) { return shadedPaper(x, y); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PixOwned grey = greyPixOf(c.width, c.height, c.grey);
        const PixOwned ours(paperMap(grey.get()));
        expectSameImage(ours.get(), leptonicasMap(grey.get()).get());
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
