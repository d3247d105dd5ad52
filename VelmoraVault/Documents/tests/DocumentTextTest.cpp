/*
 * Checks the one canonical form that page texts are brought into before they are hashed and
 * compared. Lines are normalised one by one, empty ones are dropped, and pages are joined with a
 * form feed on a line of its own; lines, pageCount and isCanonical read that form back. On top of
 * it stand the title rule with its clip at 120 and the search for a signature block already in the
 * text.
 */
#include "VelmoraVault/Documents/DocumentText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora {
namespace { namespace VELMORA_UNITY_ID {

using Lines = std::vector<std::string>;

TEST(DocumentTextTest, NormalisesOneLine)
{
    struct Case {
        std::string in;
        std::string out;
        const char* why;
    } cases[] = {
        {"  Hello\u00A0\tworld  ", "Hello world", "runs of any white space become one space, ends trimmed"},
        {" \t\u3000\u2029 ", "", "only white space"},
        {"e\u0301", "\u00E9", "composed to NFC"},
        {"a\u200Bb", "a\u200Bb", "a zero-width space is not white space"},
        {"a\u1680b\u202Fc\u205Fd\u0085e", "a b c d e", "the rarer white space scalars"},
        {"", "", "empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(DocumentText::normalizeLine(c.in), c.out);
    }
}

TEST(DocumentTextTest, SplitsPagesIntoLines)
{
    EXPECT_EQ(DocumentText::pageLines("one\r\ntwo\rthree\u2028four\nfive"), (Lines{"one", "two", "three", "four", "five"}));
    // Only CR, LF, CR LF and U+2028 break lines here. U+2029, form feed, vertical tab and U+0085
    // count as white space within a line and become one space.
    EXPECT_EQ(DocumentText::pageLines("a\u2029b"), (Lines{"a b"}));
    EXPECT_EQ(DocumentText::pageLines("a\fb\vc\u0085d"), (Lines{"a b c d"}));
    // CR CR LF is two breaks, so one empty line, which is dropped.
    EXPECT_EQ(DocumentText::pageLines("a\r\r\nb\n \n"), (Lines{"a", "b"}));
    EXPECT_TRUE(DocumentText::pageLines(" \t ").empty());
}

TEST(DocumentTextTest, CanonicalTextOfPages)
{
    const std::string text = DocumentText::canonicalText({"A", "", "B"});
    EXPECT_EQ(text, "A\n\f\n\n\f\nB");
    // The separators and empty lines are left out, so the empty middle page shows only in
    // pageCount.
    EXPECT_EQ(DocumentText::lines(text), (Lines{"A", "B"}));
    EXPECT_EQ(DocumentText::pageCount(text), 3);
    EXPECT_TRUE(DocumentText::isCanonical(text));

    EXPECT_EQ(DocumentText::canonicalText({}), "");
    // The count is the separators plus one, so a text made from no pages still counts as one page.
    EXPECT_EQ(DocumentText::pageCount(""), 1);
    EXPECT_EQ(DocumentText::canonicalText({" x  y \r\n\n z"}), "x y\nz");
    // An FF among other characters is a line of its own, not a separator.
    EXPECT_EQ(DocumentText::lines("a\n\fb\n\f\nc"), (Lines{"a", "\fb", "c"}));
}

TEST(DocumentTextTest, RecognisesNonCanonicalTexts)
{
    // The line feeds at both ends of "\n\f\n" belong to the separator between two empty pages, so
    // they are allowed, while the one that ends "a\n" is not.
    struct Case {
        std::string text;
        bool canonical;
        const char* why;
    } cases[] = {
        {"a b\nc", true, "plain lines"},
        {"", true, "empty text, one empty page"},
        {"\n\f\n", true, "two empty pages"},
        {"a  b", false, "double space"},
        {"a \nb", false, "space at the end of a line"},
        {"a\rb", false, "carriage return"},
        {"a\n\nb", false, "empty line between lines"},
        {"e\u0301", false, "not composed"},
        {"a\n", false, "line feed at the end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(DocumentText::isCanonical(c.text), c.canonical);
    }
}

TEST(DocumentTextTest, TitleRule)
{
    EXPECT_EQ(DocumentText::title(std::string(" \t "), "First line\nSecond"), "First line");
    EXPECT_EQ(DocumentText::title(std::nullopt, "First line\nSecond"), "First line");
    EXPECT_EQ(DocumentText::title(std::string("Lease\nof the\r\nflat "), "x"), "Lease of the flat");
    EXPECT_EQ(DocumentText::title(std::nullopt, ""), "");

    // 119 letters, then "e" and a combining accent that NFC cannot compose
    // with a letter before it: the clip falls inside the grapheme cluster.
    const std::string long119(119, 'x');
    // The y is scalar 120 and its combining mark scalar 121, so the clip keeps the letter and
    // drops the mark.
    EXPECT_EQ(DocumentText::clip(long119 + "y\u0331z"), long119 + "y");
    // Each of these letters is two bytes but one scalar: 119 plus one makes 120, so the first
    // stays. Counting bytes would cut it.
    EXPECT_EQ(DocumentText::clip(long119 + "\u00E9\u00E9"), long119 + "\u00E9");

    // A clip that ends just after a space must not leave the space: the
    // signer's record would then fail its own title check.
    const std::string words = std::string(119, 'a') + " tail";
    EXPECT_EQ(DocumentText::title(words, "x"), std::string(119, 'a'));
}

TEST(DocumentTextTest, SignatureBlocks)
{
    // Two patterns count: "Signed" in exactly this case with a full date, and "document" in any
    // case followed by sixteen hex digits. White space may part the digits, page separators
    // included, and neither word may directly follow a letter or underscore.
    struct Case {
        std::string text;
        bool signedBlock;
        const char* why;
    } cases[] = {
        {"Signed 2024-01-31 by me", true, "dated line at the start"},
        {"Contract\nwas Signed 2024-01-31", true, "dated line after a space"},
        {"xSigned 2024-01-31", false, "directly after a letter"},
        {"_Signed 2024-01-31", false, "directly after an underscore"},
        {"signed 2024-01-31", false, "lower-case s"},
        {"Document 9aec 2ec9 588b bb27", true, "printed code"},
        {"DOCUMENT\n9AEC2EC9\n588BBB27", true, "code split over lines"},
        {"document\n\f\n9aec 2ec9\n\f\n588b bb27", true, "code over a page separator"},
        {"DOCUMENT 9aec 2ec9 588b", false, "three groups only"},
        {"DOCUMENT 9aec 2ec9 588b bb27x", false, "a letter after the last group"},
        {"DOCUMENT 9aec 2ec9 588b bb27 ok", true, "a word after a space"},
        {"DOCUMENT9aec2ec9588bbb27", false, "no space after the word"},
        {"mydocument 9aec 2ec9 588b bb27", false, "word inside a longer word"},
        {"é Document 9aec2ec9588bbb27", true, "non-ASCII text before it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(DocumentText::hasSignatureBlock(c.text), c.signedBlock);
    }
}

TEST(DocumentTextTest, SignatureBlockSearchCopesWithHugeTexts)
{
    // Ten megabytes, with the tempting prefixes repeated, end to end.
    std::string text;
    // Each of the roughly 256,000 repeats fails late: the code stops after three groups and the
    // date after the month. A search that recursed per character or rescanned the text would run
    // out of stack or time.
    while (text.size() < 10'000'000)
        text += "Document 9aec 2ec9 588b Signed 2024-01 ";
    EXPECT_FALSE(DocumentText::hasSignatureBlock(text));
    // The added block completes the match at the very end, so the whole text has to be searched to
    // find it.
    text += "DOCUMENT\n9AEC2EC9\n588BBB27";
    EXPECT_TRUE(DocumentText::hasSignatureBlock(text));
    // One run of ten million spaces follows the word, and then a single group, too few for a code.
    EXPECT_FALSE(DocumentText::hasSignatureBlock("DOCUMENT" + std::string(10'000'000, ' ') + "9aec"));
}

} } // namespace
} // namespace velmora
