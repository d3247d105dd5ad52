// The scanner's page reader over the real recogniser: a still of a printed
// page, in the scanner's own pixel layout, gives up the code printed on it.
#include "VelmoraVault/Documents/DocumentCodeReader.h"
#include "VelmoraVault/Scanner/PageReader.h"

#include "tests/support/paper/Paper.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace velmora {
namespace { namespace VELMORA_UNITY_ID {

ScanImaging::Bitmap stillOf(const text::GreyImage& grey)
{
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(grey.pixels.size() * 4);
    for (std::size_t i = 0; i < grey.pixels.size(); ++i) {
        std::uint8_t* p = bytes->data() + i * 4;
        p[0] = p[1] = p[2] = grey.pixels[i];
        p[3] = 255;
    }
    return ScanImaging::Bitmap{grey.width, grey.height, bytes};
}

TEST(ScanPageTest, AStillOfAPrintedPageGivesUpItsCode)
{
    const Bytes pdf = paper::makePdf(
        {{"Lease of the flat at 12 Harbour Road", "Rent: 900 a month", "", "DOCUMENT 5a1f 0c2e 3b4d 4e5f"}},
        std::nullopt, 16);
    const auto lines = recognisedPage(stillOf(paper::worn(paper::renderPage(pdf, 0, 150), {.blurSigma = 0.5})));
    const auto codes = DocumentCodeReader::codes(lines, std::nullopt);
    EXPECT_NE(std::find(codes.begin(), codes.end(), "5a1f0c2e3b4d4e5f"), codes.end());

    // No pixels, no lines, no failure.
    EXPECT_TRUE(recognisedPage(ScanImaging::Bitmap{}).empty());
}

// A still of a sheet lying on a desk is read as the sheet alone, and the
// still goes with it, with the corners it was cut along, so that the
// check can draw a fine mark again from the still's own pixels; a still
// the page fills is the page itself, with nothing behind it.
TEST(ScanPageTest, TheSheetAloneKeepsTheStillItWasCutOutOf)
{
    const text::GreyImage flat = paper::renderPage(
        paper::makePdf({{"Lease of the flat at 12 Harbour Road", "Rent: 900 a month"}}), 0, 100);
    const ScanImaging::Bitmap onADesk =
        stillOf(paper::worn(flat, {.turnDegrees = 2, .desk = 0.1, .slantDegrees = 6, .shadow = 0.2}));
    const PageImage sheet = pageOnly(onADesk);
    EXPECT_NE(sheet.bgra, onADesk.bytes);
    ASSERT_TRUE(sheet.cutFrom);
    EXPECT_EQ(sheet.cutFrom->bgra, onADesk.bytes);
    EXPECT_EQ(sheet.cutFrom->width, onADesk.width);
    EXPECT_EQ(sheet.cutFrom->height, onADesk.height);

    const ScanImaging::Bitmap filled = stillOf(flat);
    const PageImage same = pageOnly(filled);
    EXPECT_EQ(same.bgra, filled.bytes);
    EXPECT_FALSE(same.cutFrom);
    EXPECT_FALSE(pageOnly(ScanImaging::Bitmap{}).cutFrom);
}

} } // namespace
} // namespace velmora
