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

} } // namespace
} // namespace velmora
