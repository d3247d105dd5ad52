// The zone scanner over tesseract on zones drawn in OCR-B. The English model
// misreads runs of fillers, so a drawn zone may come back as no value or as
// checkDigitsFailed; what must never happen is another zone than the printed one.
#include "VelmoraVault/TravelDocs/MRZScanner.h"

#include "tests/support/text/TextRaster.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

struct Printed {
    const char* why;
    std::vector<std::string> lines;
    const char* documentNumber;
};

TEST(MRZScannerImageTest, NeverAnotherZoneThanThePrintedOne)
{
    const Printed cases[] = {
        {"passport",
         {"P<UTOSPECIMEN<<TEST<CASE<<<<<<<<<<<<<<<<<<<<", "X123456785UTO8502142F3109214A1B2C3<<<<<<<<74"},
         "X12345678"},
        {"card",
         {"I<UTOD23145890<7349<<<<<<<<<<<", "3407127M9507122UTO<<<<<<<<<<<2", "SPECIMEN<<TEST<<<<<<<<<<<<<<<<"},
         "D23145890734"},
    };
    for (const Printed& c : cases) {
        for (int pixelHeight : {28, 40}) {
            SCOPED_TRACE(std::string(c.why) + " at " + std::to_string(pixelHeight) + " px");
            std::vector<text::Line> lines = {{"UTOPIA", pixelHeight + 8}};
            for (const std::string& l : c.lines)
                lines.push_back({l, pixelHeight});
            const text::GreyImage image = text::drawLines(text::kOcrBFont, lines);
            const TextImage view{image.pixels.data(), image.width, image.height,
                                 static_cast<std::size_t>(image.width), TextImage::Format::grey8};
            std::string lineText;
            for (const std::string& l : c.lines)
                lineText += (lineText.empty() ? "" : "\n") + l;
            try {
                auto zone = MRZScanner::read(view, ImageOrientation::up);
                if (zone) {
                    EXPECT_EQ(*zone, MRZ::fromText(lineText));
                    EXPECT_EQ(zone->documentNumber, c.documentNumber);
                }
            } catch (const MRZScanner::Failure& f) {
                EXPECT_EQ(f.kind(), MRZScanner::Failure::Case::checkDigitsFailed);
            }
        }
    }
}

} // namespace
} // namespace velmora
