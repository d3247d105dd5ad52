/*
 * Checks how sixteen-character document codes are recovered from lines of recognised text, misread
 * letters included. The single steps are tested first: reading a line after the word DOCUMENT,
 * expanding look-alike letters, repairing a group of the wrong length, and finding the word.
 * Reader::codes is then tested as a whole, where text and position decide the rank, with and
 * without the box of a mark. Boxes are given as x, y, width and height, with y growing down the
 * page.
 */
#include "VelmoraVault/Documents/DocumentCodeReader.h"

#include <gtest/gtest.h>

namespace velmora {
namespace { namespace VELMORA_UNITY_ID {

using Codes = std::vector<std::string>;
namespace Reader = DocumentCodeReader;

constexpr const char* kCode = "9aec2ec9588bbb27";

// The last value is the same for every line built here, so differences in rank come from the text
// and the box alone.
OCRLine at(std::string text, double x, double y, double width = 0.4, double height = 0.02)
{
    return {std::move(text), {x, y, width, height}, 0.9};
}

TEST(DocumentCodeReaderTest, CodesAfterTheWord)
{
    // Each line is paired with the codes it must give. Where two or more are listed, they are only
    // the start of the result, and later guesses are left open.
    struct Case {
        const char* line;
        Codes codes;
        const char* why;
    } cases[] = {
        {"DOCUMENT 9aec 2ec9 588b bb27 SIGNED MAY 1, 2025 PACIFIC", {kCode}, "words after the fourth group unread"},
        {"Document: 9aec 2ec9 588b bb27", {}, "the colon alone is the first token and ends the reading"},
        {"DOCUMENT 9aec 2ec9 588b bb2 7", {kCode}, "a fifth token completes sixteen positions"},
        {"DOCUMENT 9aec-2ec9\u00B7588b bb27", {kCode}, "hyphen and middle dot separate groups"},
        {"DOCUMENTS 9aec 2ec9 588b bb27", {kCode}, "first word one edit away"},
        {"DOCUMENT 9aec 2e#c9 588b bb27", {kCode}, "one unreadable character in a long token is left out"},
        {"DOCUMENT 9aec #9 2ec9 588b bb27", {}, "one unreadable character in a token of two ends the reading"},
        {"DOCUMENT 9aec 2e##c9 588b bb27", {}, "two unreadable characters end the reading"},
        {"DOCUMENT 9aecd1 2ec9 588b bb27", {}, "a group of six without a run of three"},
        {"DOCUMENT 9aaaec 2ec9 588b bb27", {kCode, "aaec2ec9588bbb27"}, "a run of three read once, then twice"},
        {"the document is 9aec 2ec9 588b bb27", {}, "'is' reads as two digits and spoils the count"},
        {"undocumented 9aec 2ec9 588b bb27", {}, "inside a longer word, and too far as a first word"},
        {"9aec 2ec9 588b bb27", {}, "no word"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const Codes got = Reader::wordCodes(c.line);
        // With at most one expected code the whole result must match, so an extra guess fails too.
        // Longer lists are compared as a prefix, and std::min keeps the range inside a result that
        // came out shorter. For "9aaaec", the run read once gives 9aec; read twice it gives the
        // five characters 9aaec, and dropping the first leaves aaec.
        if (c.codes.size() <= 1)
            EXPECT_EQ(got, c.codes);
        else
            EXPECT_EQ(Codes(got.begin(), got.begin() + std::min(got.size(), c.codes.size())), c.codes);
    }
}

TEST(DocumentCodeReaderTest, MisreadLettersExpandInOrder)
{
    // A capital B may be b or 8. The three in "588B BB27" give 2 x 2 x 2 = 8 codes, with the last
    // position changing first, so the second code differs only in its last B.
    const Codes codes = Reader::wordCodes("D0CUMENT 9AEC 2EC9 588B BB27");
    ASSERT_EQ(codes.size(), 8u);
    EXPECT_EQ(codes.front(), "9aec2ec9588bbb27");
    EXPECT_EQ(codes[1], "9aec2ec9588bb827");
    EXPECT_EQ(codes.back(), "9aec2ec958888827");

    // Seventeen positions in four groups are repaired: the first guess drops
    // the first character of the long group, the second its last.
    const Codes repaired = Reader::wordCodes("DOCUMENT 9aecc 2ec9 588b bb27");
    ASSERT_GE(repaired.size(), 2u);
    EXPECT_EQ(repaired[0], "aecc2ec9588bbb27");
    EXPECT_EQ(repaired[1], "9aec2ec9588bbb27");

    // Every look-alike of the table.
    EXPECT_EQ(Reader::wordCodes("DOCUMENT OoIl i|!S sZzg qG\u00A3\u00AE"), Codes{"00111115522996f0"});
    // Upper and lower case differ here: D may be d or 0, while d is only d. One capital D
    // therefore gives two codes, the plain letter first.
    EXPECT_EQ(Reader::wordCodes("DOCUMENT DdCE F000 aaaa bbbb"), (Codes{"ddcef000aaaabbbb", "0dcef000aaaabbbb"}));
}

TEST(DocumentCodeReaderTest, AlternativesAndExpansionLimits)
{
    EXPECT_EQ(Reader::hexAlternatives(U'B'), (std::vector<char>{'b', '8'}));
    EXPECT_EQ(Reader::hexAlternatives(U'D'), (std::vector<char>{'d', '0'}));
    EXPECT_EQ(Reader::hexAlternatives(0x00A3), (std::vector<char>{'f'}));
    EXPECT_TRUE(Reader::hexAlternatives(U'x').empty());

    // Sixteen ambiguous positions still give only 8 codes, in order.
    const std::vector<Reader::Position> all(16, Reader::Position{'b', '8'});
    const Codes codes = Reader::expansions(all);
    ASSERT_EQ(codes.size(), 8u);
    EXPECT_EQ(codes.front(), "bbbbbbbbbbbbbbbb");
    EXPECT_EQ(codes.back(), "bbbbbbbbbbbbb888");
    // Fifteen positions give nothing; a short code is not padded.
    EXPECT_TRUE(Reader::expansions(std::vector<Reader::Position>(15, Reader::Position{'a'})).empty());

    const std::vector<Reader::Position> five = {{'1'}, {'2'}, {'3'}, {'4'}, {'5'}};
    // The order of the choices matters because earlier ones become earlier guesses. The first
    // drops the leading character, leaving 2345, and the second the trailing one, leaving 1234.
    const auto choices = Reader::repairGroup(five);
    ASSERT_EQ(choices.size(), 7u);
    EXPECT_EQ(choices[0].front().front(), '2');
    EXPECT_EQ(choices[1].back().front(), '4');
}

// The word is accepted in two ways: standing alone anywhere in the line, look-alikes such as 0 for
// O included, or as the line's first word with a few edits. The tail starts directly after the
// matched word, so spaces and punctuation stay in it.
TEST(DocumentCodeReaderTest, FindingTheWord)
{
    EXPECT_EQ(Reader::tailAfterDocumentWord("D0CUMENT 9aec"), " 9aec");
    EXPECT_EQ(Reader::tailAfterDocumentWord("signed, docum3nt."), ".");
    EXPECT_EQ(Reader::tailAfterDocumentWord("  DOCUMENTS  x"), "  x");
    EXPECT_EQ(Reader::tailAfterDocumentWord("DOCUMNT"), std::nullopt) << "fewer than eight characters";
    EXPECT_EQ(Reader::tailAfterDocumentWord("DOCUMENTATION x"), std::nullopt) << "first word too long";
    EXPECT_EQ(Reader::tailAfterDocumentWord("see DOCUMENT_1 x"), std::nullopt) << "underscore after the word";
    // As a first word the whole of "DOCUMENT_1" is consumed, so the tail is " x" and does not
    // begin with the underscore.
    EXPECT_EQ(Reader::tailAfterDocumentWord("DOCUMENT_1 x"), " x") << "but as a first word it is two edits away";
}

// Without a mark, codes after the word come first, from top to bottom: y 0.40 before 0.60,
// although the input has them the other way round. The link follows even though it is highest on
// the page, and the bare groups are dropped because no mark vouches for them.
TEST(DocumentCodeReaderTest, RankingWithoutAMark)
{
    const std::vector<OCRLine> lines = {
        at("velmora.id/v/1111222233334444", 0.1, 0.05),
        at("DOCUMENT 5555 6666 7777 8888", 0.1, 0.60),
        at("DOCUMENT 9aec 2ec9 588b bb27", 0.1, 0.40),
        at("9999 aaaa bbbb cccc", 0.1, 0.30),
    };
    EXPECT_EQ(Reader::codes(lines, std::nullopt),
              (Codes{kCode, "5555666677778888", "1111222233334444"}));
}

TEST(DocumentCodeReaderTest, RankingUnderTheMark)
{
    // The mark ends at y 0.55 and x 0.60. The sums in the comments below are scores, and the
    // lowest comes first: 0.05, 10.03, 50, then 100.45. With a mark, a link thus goes ahead of a
    // DOCUMENT line elsewhere on the page, the reverse of the order without one.
    const OCRLine::Box mark{0.2, 0.5, 0.4, 0.05};
    const std::vector<OCRLine> lines = {
        at("DOCUMENT 1111 1111 1111 1111", 0.1, 0.10),          // elsewhere: gap 0.45 + 100
        at("velmora.id/v/2222222222222222", 0.1, 0.90),         // link: 50
        at("aaaa bbbb cccc dddd", 0.25, 0.58),                  // bare under the mark: 0.03 + 10
        at("DOCUMENT 3333 3333 3333 3333", 0.25, 0.60),         // word under the mark: 0.05
        at("DOCUMENT 3333 3333 3333 3333", 0.25, 0.02),         // repeated: kept at its better place
        at("eeee ffff 0000 1111", 0.8, 0.58),                   // bare beside the mark: nothing
        at("https://velmora.id/v/4444444444444444", 0.1, 0.95), // a scheme before the link: nothing
    };
    EXPECT_EQ(Reader::codes(lines, mark), (Codes{"3333333333333333", "aaaabbbbccccdddd", "2222222222222222",
                                                 "1111111111111111"}));
}

// Bare groups count only near the mark, so getting a code or none shows whether the line fell
// inside the window. The gap runs from the mark's bottom edge to the line's top. Twelve heights of
// 0.005 make 0.06, so the minimum of 0.08 applies; twelve of 0.01 make 0.12. The line must also
// overlap the mark sideways: in the last check it starts at 0.75, just where the mark ends.
TEST(DocumentCodeReaderTest, WindowUnderTheMark)
{
    struct Case {
        double markHeight;
        double gap;
        bool under;
    } cases[] = {
        {0.005, 0.079, true}, {0.005, 0.081, false}, // the window is 0.08 for small marks
        {0.01, 0.119, true},  {0.01, 0.121, false},  // and 12 mark heights for larger ones
        {0.01, -0.009, true}, {0.01, -0.011, false}, // a line may rise into the mark by less than its height
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.markHeight << " " << c.gap);
        const OCRLine::Box mark{0.2, 0.3, 0.4, c.markHeight};
        // Starts from the mark's bottom edge, so a negative gap puts the line's top inside the
        // mark.
        const OCRLine line = at("9aec 2ec9 588b bb27", 0.3, 0.3 + c.markHeight + c.gap);
        EXPECT_EQ(Reader::codes({line}, mark).size(), c.under ? 1u : 0u);
    }
    // Exactly at the window's end (values exact in binary) is outside.
    const OCRLine::Box mark{0.25, 0.25, 0.5, 0.0078125};
    // Twelve times 0.0078125 is 0.09375, above the minimum of 0.08. The gap equals the window
    // exactly, with no rounding to blur the result, and the end is excluded. The next line, with a
    // gap of 0.09, is inside.
    EXPECT_TRUE(Reader::codes({at("9aec 2ec9 588b bb27", 0.3, 0.25 + 0.0078125 + 0.09375)}, mark).empty());
    EXPECT_EQ(Reader::codes({at("9aec 2ec9 588b bb27", 0.3, 0.25 + 0.0078125 + 0.09)}, mark), Codes{kCode});
    // Touching the mark's side edge is no overlap.
    EXPECT_TRUE(Reader::codes({at("9aec 2ec9 588b bb27", 0.75, 0.26)}, mark).empty());
}

TEST(DocumentCodeReaderTest, LinksAndLimits)
{
    // Surrounding blanks are ignored, and so are letter case and spaces within the code, as the
    // next line shows. The "/v/" part is required.
    EXPECT_EQ(Reader::linkCodes("  v\u0435lmora.id/v/9aec2ec9588bbb27\t"), Codes{kCode}) << "Cyrillic e folded";
    EXPECT_EQ(Reader::linkCodes("VELMORA.ID/V/9aec 2ec9 588b bb27"), Codes{kCode});
    EXPECT_TRUE(Reader::linkCodes("velmora.id/9aec2ec9588bbb27").empty());

    // Ten lines of codes: the eight best come back.
    std::vector<OCRLine> lines;
    // The lines are added from the bottom of the page up: digit 9 at y 0.50 first, digit 0 at 0.05
    // last. The result must start with the zeros, so it follows position and not input order, and
    // the two lowest lines, 8 and 9, are the ones cut.
    for (int i = 9; i >= 0; --i)
        lines.push_back(at("DOCUMENT " + std::string(16, static_cast<char>('0' + i)), 0.1, 0.05 * (i + 1)));
    const Codes codes = Reader::codes(lines, std::nullopt);
    ASSERT_EQ(codes.size(), 8u);
    EXPECT_EQ(codes.front(), std::string(16, '0'));
    EXPECT_EQ(codes.back(), std::string(16, '7'));
}

} } // namespace
} // namespace velmora
