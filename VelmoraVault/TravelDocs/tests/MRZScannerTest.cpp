#include "VelmoraVault/TravelDocs/MRZScanner.h"

#include "tests/support/zones/ZoneSet.h"

#include <gtest/gtest.h>

namespace velmora {
namespace { namespace VELMORA_UNITY_ID {

const std::string kLine1 = "P<UTOSPECIMEN<<TEST<CASE<<<<<<<<<<<<<<<<<<<<";
const std::string kLine2 = "X123456785UTO8502142F3109214A1B2C3<<<<<<<<74";
const std::string kTD1[3] = {"I<UTOD23145890<7349<<<<<<<<<<<", "3407127M9507122UTO<<<<<<<<<<<2",
                             "SPECIMEN<<TEST<<<<<<<<<<<<<<<<"};

// What the scanner makes of recognised strings: the zone, none, or the name
// of its failure.
std::string outcome(const std::vector<std::string>& recognised)
{
    try {
        auto zone = MRZScanner::findZone(MRZScanner::candidateLines(recognised));
        return zone ? zone->documentNumber : "none";
    } catch (const MRZScanner::Failure& f) {
        return f.what();
    }
}

TEST(MRZScannerTest, CandidateLines)
{
    EXPECT_EQ(MRZScanner::candidateLines({"p<uto specimen<<test<case<<<<<<<<<<<<<<<<<<<<"}),
              std::vector<std::string>{kLine1});
    EXPECT_EQ(MRZScanner::candidateLines({"P«UTOSPECIMEN—<TEST_CASE‹<–<-<<<<<<<<<<<<<<<"}),
              std::vector<std::string>{kLine1});
    // Two lines run together are split; the whole run is no zone line.
    EXPECT_EQ(MRZScanner::candidateLines({kLine1 + kLine2}), (std::vector<std::string>{kLine1, kLine2}));
    // Not a width of the zone, or characters outside its alphabet.
    EXPECT_TRUE(MRZScanner::candidateLines({"PASSPORT", kLine1.substr(0, 43), kLine1.substr(0, 43) + "/"}).empty());
}

TEST(MRZScannerTest, JoinedRunsAreCutIntoEveryWidthThatFits)
{
    const std::string run(180, 'A');
    auto pieces = MRZScanner::splitJoinedLines(run);
    ASSERT_EQ(pieces.size(), 1u + 5u + 6u);
    EXPECT_EQ(pieces[0], run);
    EXPECT_EQ(pieces[1].size(), 36u);
    EXPECT_EQ(pieces[6].size(), 30u);
    EXPECT_EQ(MRZScanner::splitJoinedLines(std::string(44, 'A')).size(), 1u);
    // A filler read as '«' still counts as one character of the line.
    auto guillemets = MRZScanner::splitJoinedLines(kLine1.substr(0, 40) + "««««" + kLine2);
    ASSERT_EQ(guillemets.size(), 3u);
    EXPECT_EQ(MRZScanner::normaliseLine(guillemets[1]), kLine1);
}

TEST(MRZScannerTest, FixUpFollowsTheTemplate)
{
    EXPECT_EQ(MRZScanner::fixUpLine("P<UT0", MRZScanner::lineTemplate(44, 0)), "P<UTO");
    // The document number is never corrected; the birth date is numeric.
    EXPECT_EQ(MRZScanner::fixUpLine("X12O45678SUTO85O2142F", MRZScanner::lineTemplate(44, 1)),
              "X12O456785UTO8502142F");
    EXPECT_EQ(MRZScanner::fixUpLine("ABC<", "NNNN"), "A8C<");
    EXPECT_EQ(MRZScanner::fixUpLine("TOOLONG", "AA"), "TOOLONG");
}

TEST(MRZScannerTest, ZoneSearch)
{
    std::string line1Misread = kLine1;
    line1Misread[1] = '\xc2'; // the start of '«' in UTF-8
    line1Misread.insert(2, "\xab");
    std::string birthWithLetterO = kLine2;
    birthWithLetterO[15] = 'O'; // 8502142 read as 85O2142
    std::string numberWithLetterO = kLine2;
    numberWithLetterO[1] = 'I';
    std::string noise(44, 'K');

    struct Case {
        const char* why;
        std::vector<std::string> recognised;
        std::string expected;
    } cases[] = {
        {"printed zone", {"PASSPORT", kLine1, kLine2, "UTOPIA"}, "X12345678"},
        {"fillers and a digit misread", {line1Misread, birthWithLetterO}, "X12345678"},
        {"the document number is never repaired", {kLine1, numberWithLetterO}, "checkDigitsFailed"},
        {"two lines recognised as one", {kLine1 + kLine2}, "X12345678"},
        {"noise before the zone", {noise, kLine1, kLine2}, "X12345678"},
        {"failing TD3 lines, good TD1", {kLine1, numberWithLetterO, kTD1[0], kTD1[1], kTD1[2]}, "D23145890734"},
        {"text but no zone line", {"PASSPORT", "UTOPIA", "SPECIMEN"}, "none"},
        {"one TD3 line is not enough", {kLine1}, "none"},
        {"nothing", {}, "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(outcome(c.recognised), c.expected);
    }
}

TEST(MRZScannerTest, FieldsHoldTheirKindAndDatesAreDatesWhateverTheCheckDigits)
{
    // Every zone below passes all its check digits as recognised, yet one of
    // its fields cannot be what the document says: a letter in a date that
    // no look-alike explains (U counts as 0 in a check digit), a date that
    // is no day of the calendar, a digit in a name or a code, or a document
    // code no zone of that width is issued under.
    auto zone = [](zones::Holder h) {
        const int width = h.code[0] == 'P' ? 44 : h.code[0] == 'I' ? 30 : 36;
        return zones::zoneLines(h, width);
    };
    auto coded = [&](const std::string& code, zones::Holder h) {
        std::vector<std::string> lines = zone(h);
        lines[0].replace(0, 2, code);
        return lines;
    };
    struct Case {
        const char* why;
        std::vector<std::string> recognised;
        std::string expected;
    } cases[] = {
        {"a letter in the birth date",
         zone({"I", "UTO", "SPECIMEN", "TEST", "555555555", "UTO", "U55555", 'M', "270119", ""}),
         "checkDigitsFailed"},
        {"a letter in the expiry date",
         zone({"P", "UTO", "SPECIMEN", "TEST", "X12345678", "UTO", "850214", 'F', "3K0921", ""}),
         "checkDigitsFailed"},
        {"month 55", zone({"I", "UTO", "SPECIMEN", "TEST", "555555555", "UTO", "555555", 'M', "270119", ""}),
         "checkDigitsFailed"},
        {"13th month", zone({"P", "UTO", "SPECIMEN", "TEST", "X12345678", "UTO", "851302", 'F', "310921", ""}),
         "checkDigitsFailed"},
        {"30 February", zone({"P", "UTO", "SPECIMEN", "TEST", "X12345678", "UTO", "850230", 'F', "310921", ""}),
         "checkDigitsFailed"},
        {"29 February of a common year",
         zone({"P", "UTO", "SPECIMEN", "TEST", "X12345678", "UTO", "850214", 'F', "310229", ""}),
         "checkDigitsFailed"},
        {"day 0", zone({"AC", "UTO", "SPECIMEN", "TEST", "X12345678", "UTO", "850200", 'F', "310921", ""}),
         "checkDigitsFailed"},
        {"a digit in the surname",
         zone({"P", "UTO", "SPEC4MEN", "TEST", "X12345678", "UTO", "850214", 'F', "310921", ""}),
         "checkDigitsFailed"},
        {"a digit in a card's names",
         zone({"I", "UTO", "OLOFSSON", "S7GRID", "D23145890734", "UTO", "940712", 'F', "270119", ""}),
         "checkDigitsFailed"},
        {"a digit in the nationality",
         zone({"P", "UTO", "SPECIMEN", "TEST", "X12345678", "U7O", "850214", 'F', "310921", ""}),
         "checkDigitsFailed"},
        {"a passport zone under no document's code",
         coded("BK", {"P", "UTO", "SPECIMEN", "TEST", "X12345678", "UTO", "850214", 'F', "310921", ""}),
         "checkDigitsFailed"},
        {"a passport zone under a card's code",
         coded("I<", {"P", "UTO", "SPECIMEN", "TEST", "X12345678", "UTO", "850214", 'F', "310921", ""}),
         "checkDigitsFailed"},
        // Read right, these zones stand.
        {"29 February of a leap year",
         zone({"P", "UTO", "SPECIMEN", "TEST", "X12345678", "UTO", "840229", 'F', "310921", ""}), "X12345678"},
        {"29 February 2000", zone({"I", "UTO", "SPECIMEN", "TEST", "D231458907", "UTO", "000229", 'F', "310131", ""}),
         "D231458907"},
        {"a birth day not known",
         zone({"P", "UTO", "SPECIMEN", "TEST", "X12345678", "UTO", "8502<<", 'F', "310921", ""}), "X12345678"},
        {"a birth day and month not known",
         zone({"I", "UTO", "SPECIMEN", "TEST", "D231458907", "UTO", "85<<<<", 'F', "310131", ""}), "D231458907"},
        {"an expiry day not known",
         zone({"P", "UTO", "SPECIMEN", "TEST", "X12345678", "UTO", "850214", 'F', "3109<<", ""}), "X12345678"},
        {"a known expiry month that is no month",
         zone({"P", "UTO", "SPECIMEN", "TEST", "X12345678", "UTO", "850214", 'F', "3113<<", ""}), "checkDigitsFailed"},
        {"a known birth month that is no month",
         zone({"P", "UTO", "SPECIMEN", "TEST", "X12345678", "UTO", "8513<<", 'F', "310921", ""}), "checkDigitsFailed"},
        {"a visa of 36", zone({"V", "UTO", "SPECIMEN", "TEST", "5IZ08OSQ1", "LIO", "891120", 'M', "260404", ""}),
         "5IZ08OSQ1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(outcome(c.recognised), c.expected);
    }
}

TEST(MRZScannerTest, AZoneWithoutAnExpiryIsReadAsTheParserReadsIt)
{
    // Documents without a date of expiry are issued: the field is fillers
    // throughout and its check digit is that of fillers, 0. Each format is
    // read to the zone its parser makes of the printed lines, and a wrong
    // check digit there is still refused.
    struct Case {
        const char* why;
        zones::Holder holder;
        int width;
        std::size_t expiryCheck; // where on line 2 the expiry's check digit stands
    } cases[] = {
        {"passport", {"P", "UTO", "SPECIMEN", "TEST", "X12345678", "UTO", "850214", 'F', "<<<<<<", "A1B2C3"}, 44, 27},
        {"card", {"I", "UTO", "SPECIMEN", "TEST", "D231458907", "UTO", "850214", 'F', "<<<<<<", ""}, 30, 14},
        {"card with a long number", {"ID", "UTO", "SPECIMEN", "TEST", "D23145890734", "UTO", "8502<<", 'M', "<<<<<<", ""},
         30, 14},
        {"visa of 36", {"V", "UTO", "SPECIMEN", "TEST", "5IZ08OSQ1", "LIO", "891120", 'M', "<<<<<<", ""}, 36, 27},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const std::vector<std::string> lines = zones::zoneLines(c.holder, c.width);
        ASSERT_EQ(lines[1].substr(c.expiryCheck - 6, 7), "<<<<<<0");
        std::string text;
        for (const std::string& l : lines)
            text += (text.empty() ? "" : "\n") + l;
        std::optional<MRZ> zone;
        ASSERT_NO_THROW(zone = MRZScanner::findZone(MRZScanner::candidateLines(lines)));
        ASSERT_TRUE(zone);
        EXPECT_EQ(*zone, MRZ::fromText(text));
        EXPECT_EQ(zone->dateOfExpiry, "<<<<<<");

        for (const char wrong : {'1', '7', '<'}) {
            std::vector<std::string> misprinted = lines;
            misprinted[1][c.expiryCheck] = wrong;
            EXPECT_EQ(outcome(misprinted), "checkDigitsFailed") << wrong;
        }
    }
}

TEST(MRZScannerTest, LinesAreGatheredIntoBlocksByWhereTheyStand)
{
    // Two zones side by side come out of a row-by-row reader interleaved; a
    // heading above a zone and a line far below stand apart from it.
    const std::vector<RecognisedLine> lines = {
        {"A1", 1, 0.05, 0.50, 0.40, 0.04}, {"B1", 1, 0.55, 0.51, 0.40, 0.04},
        {"A2", 1, 0.05, 0.56, 0.40, 0.04}, {"B2", 1, 0.55, 0.57, 0.40, 0.04},
        {"HEADING", 1, 0.05, 0.10, 0.20, 0.06}, {"FOOT", 1, 0.05, 0.90, 0.40, 0.04},
    };
    const std::vector<std::vector<std::string>> expected = {{"HEADING"}, {"A1", "A2"}, {"B1", "B2"}, {"FOOT"}};
    EXPECT_EQ(MRZScanner::blocksOf(lines), expected);
}

TEST(MRZScannerTest, ReadsThroughTheRecogniserItIsGiven)
{
    struct Scripted : TextRecogniser {
        mutable TextRecognitionRequest asked;
        std::vector<std::string> recognise(const TextImage& image, ImageOrientation orientation,
                                           const TextRecognitionRequest& r) const override
        {
            return textsOf(recogniseLines(image, orientation, r));
        }
        std::vector<RecognisedLine> recogniseLines(const TextImage&, ImageOrientation,
                                                   const TextRecognitionRequest& r) const override
        {
            asked = r;
            return {{kLine1, 0.9, 0.1, 0.80, 0.8, 0.04}, {kLine2, 0.9, 0.1, 0.86, 0.8, 0.04}};
        }
    } recogniser;
    const std::uint8_t pixel = 255;
    TextImage image{&pixel, 1, 1, 1, TextImage::Format::grey8};
    auto zone = MRZScanner::read(image, ImageOrientation::up, recogniser);
    ASSERT_TRUE(zone);
    EXPECT_EQ(zone->surname, "SPECIMEN");
    EXPECT_FALSE(recogniser.asked.usesLanguageCorrection);
    EXPECT_DOUBLE_EQ(recogniser.asked.minimumTextHeight, 0.015);
    EXPECT_EQ(recogniser.asked.customWords, std::vector<std::string>{"<<<<<<<<<<"});
    EXPECT_EQ(recogniser.asked.characterSet, MRZScanner::alphabet());
    EXPECT_TRUE(recogniser.asked.fixedPitchBlock);
}

} } // namespace
} // namespace velmora
