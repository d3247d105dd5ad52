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

TEST(MRZScannerImageTest, APrintedZoneWithoutAnExpiryReads)
{
    // Documents without a date of expiry are issued, its field all fillers.
    const Printed passport{"passport", zones::zoneLines({"P", "UTO", "SPECIMEN", "TEST CASE", "X12345678", "UTO",
                                                         "850214", 'F', "<<<<<<", "A1B2C3"},
                                                        44)};
    const Printed card{"card", zones::zoneLines({"I", "UTO", "SPECIMEN", "TEST", "D23145890734", "UTO", "940712", 'F',
                                                 "<<<<<<", ""},
                                                30)};
    for (const Printed* printed : {&passport, &card}) {
        SCOPED_TRACE(printed->why);
        expectRead(drawn(*printed, 36), *printed);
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

TEST(MRZScannerImageTest, SideBySideAtAnyHeightOneZoneIsReadWhole)
{
    // Two passports photographed side by side, the second 0 to 40 pixels
    // lower: their lines overlap in height without standing level. The zone
    // that comes back is whole, never with a line, a name or a code of the
    // other document.
    const Printed first{"first", zones::zoneLines({"P", "UTO", "ERIKSSON", "ELIF", "K47P11E03", "UTO", "780312",
                                                   'F', "291130", "WJ20K7"},
                                                  44)};
    const Printed second{"second", zones::zoneLines({"P", "D", "KOWALSKI", "JAN", "C01X00T47", "D", "640812", 'M',
                                                    "270630", "5535"},
                                                   44)};
    const MRZ a = printedZone(first), b = printedZone(second);
    for (int pixelHeight : {24, 28, 32}) {
        for (int lower = 0; lower <= 40; lower += 5) {
            SCOPED_TRACE(std::to_string(pixelHeight) + " px, the second " + std::to_string(lower) + " px lower");
            const std::optional<MRZ> zone =
                zoneIn(together(drawn(first, pixelHeight), drawn(second, pixelHeight), true, lower));
            // The zones stand apart across the page, so each of them is
            // whole and one of them is read.
            ASSERT_TRUE(zone.has_value());
            EXPECT_TRUE(*zone == a || *zone == b)
                << zone->documentCode << " " << zone->surname << " / " << zone->givenNames << " "
                << zone->documentNumber << " " << zone->optionalData;
        }
    }
}

TEST(MRZScannerImageTest, InkRightBesideAZoneLineIsNeverReadAsPartOfIt)
{
    // A letter printed hard against the start or the end of a zone line (a
    // stamp, the edge of another page): a line cut out of that longer run
    // would carry the ink as its document code or lose a character of its
    // own. The zone comes back as printed, or not at all.
    for (const char* mark : {"B", "BK"}) {
        for (bool before : {true, false}) {
            for (std::size_t line : {0u, 1u}) {
                Printed printed = kPassport;
                printed.lines[line] = before ? mark + printed.lines[line] : printed.lines[line] + mark;
                for (int pixelHeight : {24, 32}) {
                    SCOPED_TRACE(printed.lines[line] + " at " + std::to_string(pixelHeight) + " px");
                    const std::optional<MRZ> zone = zoneIn(drawn(printed, pixelHeight));
                    if (zone) {
                        EXPECT_EQ(*zone, printedZone(kPassport))
                            << zone->documentCode << " " << zone->issuingState << " " << zone->surname << " "
                            << zone->documentNumber;
                    }
                }
            }
        }
    }
}

TEST(MRZScannerImageTest, AZoneUpsideDownIsRefused)
{
    // Turned over, a card's fillers read as 5s and P's: this card's composite
    // digit 0 then stands first, and its turned lines pass every check digit
    // (a birth date of U, P and 5 counts the same as a date of digits).
    const Printed turnedCard{"card whose turned lines pass their check digits",
                             zones::zoneLines({"ID", "UTO", "KOCH", "ANNA", "T22000129", "UTO", "640812", 'F',
                                               "310102", ""},
                                              30)};
    for (const Printed* printed : {&kPassport, &kCard, &turnedCard}) {
        for (int pixelHeight : {24, 32, 40}) {
            SCOPED_TRACE(std::string(printed->why) + " at " + std::to_string(pixelHeight) + " px");
            text::GreyImage image = drawn(*printed, pixelHeight);
            std::reverse(image.pixels.begin(), image.pixels.end());
            const std::optional<MRZ> zone = zoneIn(image);
            EXPECT_FALSE(zone.has_value()) << zone->documentNumber << " " << zone->dateOfBirth << " "
                                           << zone->dateOfExpiry;
        }
    }
}

TEST(MRZScannerImageTest, AFieldPrintedInTheWrongKindIsRefusedNotForced)
{
    // Zones printed with a character a position cannot hold, their check
    // digits computed over what is printed. A 'U' counts as 0 in a check
    // digit, so a birth date read as 0 where the U stands passes every
    // check; a 4 in a name has no check digit at all. Neither may come back
    // turned into the kind its position wants: only the look-alikes (O and 0,
    // S and 5, ...) are put right.
    const zones::Holder cases[] = {
        {"P", "UTO", "SPECIMEN", "TEST CASE", "X12345678", "UTO", "85U214", 'F', "310921", "A1B2C3"},
        {"P", "UTO", "SPECIMEN", "TEST CASE", "X12345678", "UTO", "850214", 'F', "31U921", "A1B2C3"},
        {"P", "UTO", "SPEC4MEN", "TEST CASE", "X12345678", "UTO", "850214", 'F', "310921", "A1B2C3"},
        {"I", "UTO", "OLOFSSON", "S7GRID", "D23145890734", "UTO", "940712", 'F', "270119", ""},
    };
    for (const zones::Holder& holder : cases) {
        const Printed printed{"", zones::zoneLines(holder, holder.code == "I" ? 30 : 44)};
        for (int pixelHeight : {24, 36}) {
            SCOPED_TRACE(printed.lines[0] + " / " + printed.lines[1] + " at " + std::to_string(pixelHeight) + " px");
            const std::optional<MRZ> zone = zoneIn(drawn(printed, pixelHeight));
            EXPECT_FALSE(zone.has_value()) << zone->surname << " " << zone->givenNames << " " << zone->dateOfBirth
                                           << " " << zone->dateOfExpiry;
        }
    }
    // Printed as it should be, the same zone reads exactly.
    const Printed good{"", zones::zoneLines({"P", "UTO", "SPECIMEN", "TEST CASE", "X12345678", "UTO", "850214", 'F',
                                             "310921", "A1B2C3"},
                                            44)};
    expectRead(drawn(good, 24), good);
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
