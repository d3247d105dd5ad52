// The zone scanner over tesseract on zones drawn in OCR-B, the typeface of
// printed zones: every drawing must come back as exactly the printed zone,
// its check digits passed.
#include "VelmoraVault/TravelDocs/MRZScanner.h"

#include "tests/support/text/TextRaster.h"
#include "tests/support/zones/ZoneSet.h"

#include <gtest/gtest.h>

#include <iostream>

namespace velmora {
namespace {

struct Printed {
    const char* why;
    std::vector<std::string> lines;
};

const Printed kPassport{"passport",
                        {"P<UTOSPECIMEN<<TEST<CASE<<<<<<<<<<<<<<<<<<<<",
                         "X123456785UTO8502142F3109214A1B2C3<<<<<<<<74"}};
const Printed kCard{"card",
                    {"I<UTOD23145890<7349<<<<<<<<<<<", "3407127M9507122UTO<<<<<<<<<<<2",
                     "SPECIMEN<<TEST<<<<<<<<<<<<<<<<"}};

// The zone under a heading in larger type, as on a document.
text::GreyImage drawn(const Printed& printed, int pixelHeight)
{
    std::vector<text::Line> lines = {{"UTOPIA", pixelHeight + 8}};
    for (const std::string& l : printed.lines)
        lines.push_back({l, pixelHeight});
    return text::drawLines(text::kOcrBFont, lines);
}

MRZ printedZone(const Printed& printed)
{
    std::string text;
    for (const std::string& l : printed.lines)
        text += (text.empty() ? "" : "\n") + l;
    return MRZ::fromText(text);
}

void expectRead(const text::GreyImage& image, const Printed& printed)
{
    const TextImage view{image.pixels.data(), image.width, image.height, static_cast<std::size_t>(image.width),
                         TextImage::Format::grey8};
    std::optional<MRZ> zone;
    ASSERT_NO_THROW(zone = MRZScanner::read(view, ImageOrientation::up));
    ASSERT_TRUE(zone);
    EXPECT_EQ(*zone, printedZone(printed));
}

TEST(MRZScannerImageTest, CleanZonesReadExactlyAtEverySize)
{
    // Lines from 20 to 64 pixels high, the character heights of a zone
    // photographed from near and far.
    for (const Printed* printed : {&kPassport, &kCard}) {
        for (int pixelHeight : {20, 36, 64}) {
            SCOPED_TRACE(std::string(printed->why) + " at " + std::to_string(pixelHeight) + " px");
            expectRead(drawn(*printed, pixelHeight), *printed);
        }
    }
}

TEST(MRZScannerImageTest, ASlightlyCrookedSoftZoneReads)
{
    // Held a degree or two off level and a little out of focus.
    expectRead(text::blurred(text::rotated(drawn(kPassport, 36), 2.0), 2), kPassport);
    expectRead(text::blurred(text::rotated(drawn(kCard, 44), -1.5), 2), kCard);
}

TEST(MRZScannerImageTest, GeneratedZonesMeetTheirFloors)
{
    // A part of the generated set (the benchmark reads all of it): every clean
    // rendering exact, at least four in five photographs exact, and never a
    // wrong zone that passes its check digits.
    const zones::Tally clean = zones::tally(zones::cleanSamples(5));
    const zones::Tally photos = zones::tally(zones::photoSamples(5));
    std::cout << zones::summary("clean", clean) << "\n" << zones::summary("photo-like", photos) << "\n";
    for (const std::string& miss : clean.misses)
        std::cout << "  " << miss << "\n";
    for (const std::string& miss : photos.misses)
        std::cout << "  " << miss << "\n";
    EXPECT_EQ(clean.exact, clean.samples);
    EXPECT_GE(5 * photos.exact, 4 * photos.samples);
    EXPECT_EQ(clean.wrong, 0);
    EXPECT_EQ(photos.wrong, 0);
}

} // namespace
} // namespace velmora
