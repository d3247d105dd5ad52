// The zone scanner over tesseract on zones drawn in OCR-B, the typeface of
// printed zones: every drawing must come back as exactly the printed zone,
// its check digits passed.
#include "VelmoraVault/TravelDocs/MRZScanner.h"

#include "tests/support/text/TextRaster.h"
#include "tests/support/zones/ZoneSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

namespace velmora {
namespace { namespace VELMORA_UNITY_ID {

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

// Two sheets of paper photographed together: the second to the right of the
// first and `lower` pixels further down, or under it.
text::GreyImage together(const text::GreyImage& a, const text::GreyImage& b, bool sideBySide, int lower = 0)
{
    text::GreyImage out;
    out.width = sideBySide ? a.width + b.width : std::max(a.width, b.width);
    out.height = sideBySide ? std::max(a.height, b.height + lower) : a.height + b.height;
    out.pixels.assign(static_cast<std::size_t>(out.width) * out.height, 255);
    auto place = [&](const text::GreyImage& sheet, int left, int top) {
        for (int y = 0; y < sheet.height; ++y)
            for (int x = 0; x < sheet.width; ++x)
                out.pixels[static_cast<std::size_t>(top + y) * out.width + left + x] =
                    sheet.pixels[static_cast<std::size_t>(y) * sheet.width + x];
    };
    place(a, 0, 0);
    place(b, sideBySide ? a.width : 0, sideBySide ? lower : a.height);
    return out;
}

std::optional<MRZ> zoneIn(const text::GreyImage& image)
{
    const TextImage view{image.pixels.data(), image.width, image.height, static_cast<std::size_t>(image.width),
                         TextImage::Format::grey8};
    try {
        return MRZScanner::read(view, ImageOrientation::up);
    } catch (const MRZScanner::Failure&) {
        return std::nullopt;
    }
}

TEST(MRZScannerImageTest, TwoZonesInOnePhotoNeverLendEachOtherLines)
{
    // A passport line 1 carries no check digit: read next to another
    // passport's line 2, one holder's name passes with the other's numbers.
    const Printed first{"first", zones::zoneLines({"P", "UTO", "SPECIMEN", "TEST CASE", "X12345678", "UTO",
                                                   "850214", 'F', "310921", "A1B2C3"},
                                                  44)};
    const Printed second{"second", zones::zoneLines({"P", "D", "MUSTERMANN", "ERIKA", "C01X00T47", "D",
                                                    "640812", 'F', "270630", ""},
                                                   44)};
    const MRZ a = printedZone(first), b = printedZone(second);
    ASSERT_NE(a.surname, b.surname);
    ASSERT_NE(a.documentNumber, b.documentNumber);
    struct Case {
        const char* why;
        text::GreyImage image;
    } cases[] = {
        {"side by side, level", together(drawn(first, 28), drawn(second, 28), true)},
        {"side by side, the second a little lower", together(drawn(first, 28), drawn(second, 28), true, 6)},
        {"one above the other", together(drawn(first, 28), drawn(second, 28), false)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const std::optional<MRZ> zone = zoneIn(c.image);
        // Either zone whole, or a refusal; never one made of both.
        if (zone) {
            EXPECT_TRUE(*zone == a || *zone == b) << zone->surname << " " << zone->documentNumber;
        }
    }
    // Side by side and level, each line is read: one of the two comes back.
    EXPECT_TRUE(zoneIn(cases[0].image).has_value());
}

TEST(MRZScannerImageTest, AZoneUpsideDownIsRefused)
{
    text::GreyImage image = drawn(kPassport, 36);
    std::reverse(image.pixels.begin(), image.pixels.end());
    EXPECT_FALSE(zoneIn(image).has_value());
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

} } // namespace
} // namespace velmora
