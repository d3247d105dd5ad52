/*
 * Pins down the exact text and geometry that the markup helpers produce. Most tests walk a table
 * of rows, each giving an input and the literal result wanted, so changing a single output
 * character fails a named row. The number helpers come first, then escaping and grouping, then
 * whole text elements, and last the estimated text boxes that fitting relies on. The locale test
 * switches a process-wide setting and must put it back before it ends.
 */
#include "VelmoraHome/Artefacts/ArtefactSheet.h"
#include "VelmoraHome/Artefacts/Markup.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;

TEST(MarkupNumbersTest, WrittenTheSameWayEverywhere)
{
    // The got member is filled while the table is built, so every row has been formatted before
    // the first comparison runs.
    struct Case {
        const char* name;
        std::string got;
        std::string want;
    };
    // The eightDigits rows count significant digits, not decimals: 9.99999999 rounds up to 10,
    // which takes two digits before the point and leaves six after it, while the leading zeros of
    // 0.0093750000 do not count. Infinity and not-a-number come out as zero, so neither word can
    // reach a document. The value 2305843009213693952 is 2 to the power 61, which a double holds
    // exactly.
    const Case cases[] = {
        {"negative zero has no sign", fourPlaces(-0.0), "0"},
        {"a tail below four places vanishes", fourPlaces(8.00001), "8"},
        {"no binary noise", fourPlaces(24.6), "24.6"},
        {"sum that is not exactly 245.4", fourPlaces(279.4 - 34), "245.4"},
        {"rounds to four places", fourPlaces(1.23456), "1.2346"},
        {"whole numbers bare", compactNumber(2.0), "2"},
        {"halves", compactNumber(13.5), "13.5"},
        {"shortest round trip", compactNumber(35.925), "35.925"},
        {"negative whole", compactNumber(-31), "-31"},
        {"tiny takes the exponent", compactNumber(0.00001), "1e-05"},
        {"large whole beyond 10^15 stays plain", compactNumber(2305843009213693952.0), "2305843009213693952"},
        {"fixed keeps trailing zeros", fixedText(0.5, 2), "0.50"},
        {"fixed rounds", fixedText(11.52, 2), "11.52"},
        {"eight digits: carry drops a place", eightDigits(9.99999999), "10.000000"},
        {"eight digits: quarter", eightDigits(0.25), "0.25000000"},
        {"eight digits: small", eightDigits(0.009375), "0.0093750000"},
        {"eight digits: whole", eightDigits(2), "2.0000000"},
        {"eight digits: large", eightDigits(123456789.0), "123456789"},
        {"eight digits: zero", eightDigits(0), "0.0000000"},
        {"eight digits: infinity", eightDigits(std::numeric_limits<double>::infinity()), "0.0000000"},
        {"eight digits: not a number", eightDigits(std::nan("")), "0.0000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got, c.want);
    }
}

TEST(MarkupNumbersTest, TheLocaleDoesNotChangeTheDecimalPoint)
{
    const char* comma = nullptr;
    // A successful setlocale call changes the locale for the whole process at once, so the loop
    // stops at the first name the system has. If none is installed nothing has changed, and the
    // skip below has nothing to undo.
    for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "fr_FR"}) {
        if (std::setlocale(LC_ALL, name) != nullptr) {
            comma = name;
            break;
        }
    }
    if (comma == nullptr) {
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    }
    EXPECT_EQ(fourPlaces(24.6), "24.6");
    EXPECT_EQ(fixedText(0.5, 2), "0.50");
    EXPECT_EQ(eightDigits(0.25), "0.25000000");
    // Parsing is checked as well as printing: a reader that followed the locale would stop at the
    // point and give 245.
    EXPECT_EQ(numberOfText("245.4000", 0), 245.4);
    // Puts the plain locale back for later tests. The checks above are EXPECT, not ASSERT, so a
    // failing one still reaches this line.
    std::setlocale(LC_ALL, "C");
}

TEST(MarkupTextTest, EscapesAndCleansTypedText)
{
    struct Case {
        const char* name;
        std::string text;
        bool apostrophes;
        std::string want;
    };
    // Strings holding control bytes or a NUL are built with an explicit length, because a plain
    // literal would end at the NUL. Each forbidden byte becomes one U+FFFD, written EF BF BD,
    // while the tab passes through.
    const Case cases[] = {
        {"the five characters", "a<b>&\"'", true, "a&lt;b&gt;&amp;&quot;&#39;"},
        {"apostrophe kept for labels", "it's", false, "it's"},
        {"combining marks and emoji pass", "e\xCC\x81 \xF0\x9F\x98\x80", true, "e\xCC\x81 \xF0\x9F\x98\x80"},
        {"controls no document may hold", std::string("a\x01\x1F\tb", 5), true, "a\xEF\xBF\xBD\xEF\xBF\xBD\tb"},
        {"ill-formed bytes", "x\xC3", true, "x\xEF\xBF\xBD"},
        {"a NUL", std::string("a\0b", 3), true, "a\xEF\xBF\xBD" "b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(xmlEscaped(c.text, c.apostrophes), c.want);
    }
}

TEST(MarkupTextTest, GroupedInFoursByCharacter)
{
    // The space goes between groups only: sixteen characters give three spaces, a short last group
    // stays short, and empty text stays empty.
    EXPECT_EQ(groupedInFours("0123456789abcdef"), "0123 4567 89ab cdef");
    EXPECT_EQ(groupedInFours("abcde"), "abcd e");
    EXPECT_EQ(groupedInFours(""), "");
    // An accented letter is one character however many scalars it takes.
    EXPECT_EQ(groupedInFours("e\xCC\x81" "bcde"), "e\xCC\x81" "bcd e");
}

TEST(MarkupTextTest, TextElementCarriesOnlyWhatDiffersFromTheDefaults)
{
    // With no tracking, anchor or opacity set, those three attributes must be missing altogether.
    const Ink::Text plain{.text = "Ada", .at = {8, 29}, .size = 4.4, .colour = "#181818"};
    EXPECT_EQ(textElement(plain),
              "<text x=\"8\" y=\"29\" font-family=\"'Spline Sans Mono','SF Mono',ui-monospace,'DejaVu Sans Mono',"
              "monospace\" font-size=\"4.4\" fill=\"#181818\">Ada</text>");

    // Sets every optional field, which also fixes the order of the attributes. The apostrophe is
    // escaped here even though it stands in element content.
    const Ink::Text full{.text = "O'Neil & Co",
                         .at = {33, 45},
                         .face = Ink::Face::serif,
                         .size = 2.4,
                         .colour = "#8FE3D0",
                         .track = 0.18,
                         .anchor = Ink::Anchor::middle,
                         .alpha = 0.75};
    EXPECT_EQ(textElement(full),
              "<text x=\"33\" y=\"45\" font-family=\"'Newsreader',Georgia,'Times New Roman',serif\" font-size=\"2.4\" "
              "fill=\"#8FE3D0\" letter-spacing=\"0.18\" text-anchor=\"middle\" opacity=\"0.75\">O&#39;Neil &amp; "
              "Co</text>");
}

TEST(MarkupTextTest, EstimatedTextBoxes)
{
    // Each narrow character is 0.6 of the size wide, with tracking between characters only: 10 ×
    // 0.6 × 4.4 = 26.4, plus 9 × 0.05 = 0.45, makes 26.85. The box starts one size above the
    // baseline and is 1.3 sizes high, 5.72.
    const Ink::Text ten{.text = "abcdefghij", .at = {8, 29}, .size = 4.4, .track = 0.05};
    const SheetBox box = textBox(ten);
    EXPECT_DOUBLE_EQ(box[0], 8);
    EXPECT_DOUBLE_EQ(box[1], 29 - 4.4);
    EXPECT_NEAR(box[2], 26.85, 1e-12);
    EXPECT_NEAR(box[3], 5.72, 1e-12);

    // Only the left edge depends on the anchor: it moves back by the full width for end and by
    // half of it for middle.
    Ink::Text ended = ten;
    ended.anchor = Ink::Anchor::end;
    EXPECT_NEAR(textBox(ended)[0], 8 - 26.85, 1e-12);
    ended.anchor = Ink::Anchor::middle;
    EXPECT_NEAR(textBox(ended)[0], 8 - 26.85 / 2, 1e-12);

    // Characters are user-perceived: a family emoji and an accented letter
    // are two characters, tracked once; the emoji is wide, two columns of a
    // monospaced face, as Han and Hangul are; no text is no width and no
    // negative tracking.
    const Ink::Text two{.text = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9" "e\xCC\x81", .size = 10, .track = 1};
    // Two columns for the emoji and one for the letter give 3 × 6, and two characters have one gap
    // of 1 between them.
    EXPECT_DOUBLE_EQ(textBox(two)[2], 3 * 6 + 1);
    EXPECT_DOUBLE_EQ(textBox(Ink::Text{.text = "\u738b\uae40", .size = 10})[2], 4 * 6);
    EXPECT_DOUBLE_EQ(textBox(Ink::Text{.text = "", .size = 10, .track = 1})[2], 0);
}

TEST(MarkupTextTest, FittedText)
{
    const Ink::Text name{.text = "Ada Lovelace", .at = {8, 29}, .size = 4.4, .track = 0.05};
    struct Case {
        const char* what;
        std::string text;
        double room;
        std::string fitted;
        double size;
    };
    // In the wide row two ideographs and the ellipsis take 2 + 2 + 1 = 5 columns of 1.8 at size 3,
    // so 9 plus two gaps of 0.05 is 9.1, within 9.5. A third ideograph would need 12.75.
    const Case cases[] = {
        // 12 characters at 4.4: 31.68 + 0.55.
        {"fits as it is", "Ada Lovelace", 32.23, "Ada Lovelace", 4.4},
        // (30 - 0.55) / 7.2 = 4.0902...: the hundredth below.
        {"smaller", "Ada Lovelace", 30, "Ada Lovelace", 4.09},
        // At 3: 21.6 + 0.55 is too wide; "Ada" and the ellipsis fit, the
        // space before the cut is dropped.
        {"cut at the smallest size", "Ada Lovelace", 8, "Ada\u2026", 3},
        {"cut between wide characters", "\u738b\u5c0f\u660e\u6885", 9.5, "\u738b\u5c0f\u2026", 3},
        {"nothing but the ellipsis fits", "Ada", 1, "\u2026", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ink::Text text = name;
        text.text = c.text;
        // The last argument is the smallest size allowed; text is cut only once shrinking has
        // reached it.
        const Ink::Text fitted = fittedText(text, c.room, 3);
        EXPECT_EQ(fitted.text, c.fitted);
        EXPECT_DOUBLE_EQ(fitted.size, c.size);
        EXPECT_EQ(fitted.at, text.at);
        // A lone ellipsis is exempt because it is returned even when it is too wide: at size 3 it
        // takes 1.8 where the room is 1.
        if (c.fitted != "\u2026") {
            EXPECT_LE(textBox(fitted)[2], c.room);
        }
    }
}

} } // namespace
