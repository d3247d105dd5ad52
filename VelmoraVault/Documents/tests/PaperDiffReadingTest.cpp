// Reading a page for the comparison: splitting, normalising and folding the
// lines, finding and rejoining the printed signature block, and aligning a
// signed page with the read lines.
#include "VelmoraVault/Documents/PaperDiff.h"

#include "VelmoraVault/Support/JsonReader.h"
#include "VelmoraVault/Support/Unicode.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <random>

namespace velmora {
namespace { namespace VELMORA_UNITY_ID {

using PaperDiff::Input;
using PaperDiff::Read;
using PaperDiff::ReadLine;

std::vector<Read> readsOf(const std::string& text) { return PaperDiff::reads(Input::text(text)); }

TEST(PaperDiffReadingTest, EmptyAndBlankPagesGiveNoReads)
{
    EXPECT_TRUE(readsOf("").empty());
    EXPECT_TRUE(PaperDiff::reads(Input::lines({{"   ", 90}, {"\t \u00A0", std::nullopt}})).empty());
    // CR LF ends one line, a lone CR one more; the empty end is dropped.
    const auto split = readsOf("a\r\nb\rc\n");
    ASSERT_EQ(split.size(), 3u);
    EXPECT_EQ(split[0].text, "a");
    EXPECT_EQ(split[1].text, "b");
    EXPECT_EQ(split[2].text, "c");
    // A read line that holds a break becomes two reads with its confidence.
    const auto lines = PaperDiff::reads(Input::lines({{"one\u2028  two  ", 42}}));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], (Read{"two", std::nullopt, 42}));
}

TEST(PaperDiffReadingTest, SignatureBlocksAreFoundAndTheirCodesRead)
{
    struct Case {
        std::string line;
        std::optional<std::string> block;
    };
    const std::vector<Case> cases = {
        {"DOCUMENT 9aec 2ec9 588b bb27", "9aec2ec9588bbb27"},
        // Three readable groups are enough, whatever their total length.
        {"DOCUMENT 9aec 2ec9 588b bb2", "9aec2ec9588bbb2"},
        {"DOCUMENT 9aec 2ec9", std::nullopt},
        // Misreads inside the groups.
        {"DOCUMENT 9aec 2ec9 s88b bb27", "9aec2ec9588bbb27"},
        // Not a whole word "document", but a first word close enough to it.
        {"D0CUMENT 9aec 2ec9 588b bb27", "9aec2ec9588bbb27"},
        {"DOCUMEN 9aec 2ec9 588b bb27", "9aec2ec9588bbb27"},
        // The word with no code after it is no block, and the first-word
        // reading is not tried.
        {"document 12", std::nullopt},
        // Look-alike letters in the word.
        {"D\u041E\u0421UMENT 9aec 2ec9 588b bb27", "9aec2ec9588bbb27"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const auto reads = readsOf(c.line);
        ASSERT_EQ(reads.size(), 1u);
        EXPECT_EQ(reads[0].text, c.line);
        EXPECT_EQ(reads[0].block, c.block);
    }

    // A block that follows other words on the same line is cut off them.
    const auto cut = PaperDiff::reads(Input::lines({{"Terms apply DOCUMENT 9aec 2ec9 588b bb27", 80}}));
    ASSERT_EQ(cut.size(), 2u);
    EXPECT_EQ(cut[0], (Read{"Terms apply", std::nullopt, 80}));
    EXPECT_EQ(cut[1], (Read{"DOCUMENT 9aec 2ec9 588b bb27", "9aec2ec9588bbb27", 80}));
}

TEST(PaperDiffReadingTest, EveryPieceOfALineReadTwoWaysStaysDisputed)
{
    // A whole line keeps its other readings, made ready as its text is,
    // with their glyphs; a line cut at a line break or before a block
    // leaves each piece with a reading that says nothing of it alone, never
    // with none.
    const std::vector<PaperDiff::Glyph> tooGlyphs = {{"o"}, {"n"}, {"e"}, {"t"}, {"o", {"w"}}, {"o"}};
    ReadLine whole{"one  two", 70};
    whole.otherReadings = {{"one  too", tooGlyphs}};
    ReadLine broken{"three\nfour", 70};
    broken.otherReadings = {{"three\nfore"}};
    ReadLine beforeBlock{"Terms ap DOCUMENT 9aec 2ec9 588b bb27", 80};
    beforeBlock.otherReadings = {{"Terms up DOCUMENT 9aec 2ec9 588b bb27"}};
    const auto reads = PaperDiff::reads(Input::lines({whole, broken, beforeBlock}));
    ASSERT_EQ(reads.size(), 5u);
    EXPECT_EQ(reads[0].otherReadings, (std::vector<PaperDiff::OtherReading>{{"one too", tooGlyphs}}));
    for (std::size_t k : {1, 2, 3}) {
        SCOPED_TRACE(reads[k].text);
        EXPECT_EQ(reads[k].otherReadings, std::vector<PaperDiff::OtherReading>{{}});
    }
}

TEST(PaperDiffReadingTest, WordsConfidencesFollowTheirWords)
{
    // Over line breaks and runs of white space, each piece keeps its own
    // words'; a line cut before a block keeps those of its first words.
    const auto reads = PaperDiff::reads(Input::lines(
        {{"one  two\nthree", 70, {90, 20, 40}}, {"Terms ap DOCUMENT 9aec 2ec9 588b bb27", 80, {91, 92, 93, 94, 95, 96, 97}}}));
    ASSERT_EQ(reads.size(), 4u);
    EXPECT_EQ(reads[0], (Read{"one two", std::nullopt, 70, {90, 20}}));
    EXPECT_EQ(reads[1], (Read{"three", std::nullopt, 70, {40}}));
    EXPECT_EQ(reads[2], (Read{"Terms ap", std::nullopt, 80, {91, 92}}));
    EXPECT_EQ(reads[3].text, "DOCUMENT 9aec 2ec9 588b bb27");

    // Confidences that do not go with the words are none.
    for (const std::vector<double>& words : {std::vector<double>{90}, std::vector<double>{90, 20, 40, 50}}) {
        const auto mismatched = PaperDiff::reads(Input::lines({{"one two\nthree", 70, words}}));
        ASSERT_EQ(mismatched.size(), 2u);
        EXPECT_TRUE(mismatched[0].wordConf.empty());
        EXPECT_TRUE(mismatched[1].wordConf.empty());
    }
}

TEST(PaperDiffReadingTest, BlocksSplitOverLinesAreJoined)
{
    // Label, code and signing line as three lines: one read with the third
    // line's confidence.
    const auto three =
        PaperDiff::reads(Input::lines({{"DOCUMENT", 91}, {"9aec 2ec9 588b bb27", 92}, {"SIGNED MAY 3, 2025", 93}}));
    ASSERT_EQ(three.size(), 1u);
    EXPECT_EQ(three[0], (Read{"DOCUMENT 9aec 2ec9 588b bb27 SIGNED MAY 3, 2025", "9aec2ec9588bbb27", 93}));

    // A block line followed by its signing line.
    const auto two = PaperDiff::reads(Input::lines({{"DOCUMENT 9aec 2ec9 588b bb27", 70}, {"Signed 2025-05-01", 60}}));
    ASSERT_EQ(two.size(), 1u);
    EXPECT_EQ(two[0], (Read{"DOCUMENT 9aec 2ec9 588b bb27 Signed 2025-05-01", "9aec2ec9588bbb27", 70}));

    // A bare code is a block only when a signing line follows it.
    const auto bare = readsOf("9aec2ec9588bbb27\nSigned by Ann");
    ASSERT_EQ(bare.size(), 1u);
    EXPECT_EQ(bare[0].text, "9aec2ec9588bbb27 Signed by Ann");
    EXPECT_EQ(bare[0].block, "9aec2ec9588bbb27");
    const auto alone = readsOf("9aec2ec9588bbb27\nThank you");
    ASSERT_EQ(alone.size(), 2u);
    EXPECT_FALSE(alone[0].block);
    EXPECT_FALSE(alone[1].block);
}

TEST(PaperDiffReadingTest, FoldMakesLinesComparable)
{
    EXPECT_EQ(PaperDiff::fold("  Total\t DUE  "), "total due");
    // Compatibility forms, look-alikes, quotes and dashes.
    EXPECT_EQ(PaperDiff::fold("\uFB01ne \uFF21\u2460"), "fine a1");
    // A figure raised or lowered, or a fraction, beside a figure keeps its
    // place: "10²" is not 102, nor "1½" 11⁄2. Beside a letter it is the
    // plain figure.
    EXPECT_EQ(PaperDiff::fold("10\u00B2 2\u2075\u00B3 1\u00BD m\u00B2 CO\u2082 x\u2081 \u00BD"),
              "10\u00B2 2\u2075\u00B3 1\u00BD m2 co2 x1 1\u20442");
    EXPECT_EQ(PaperDiff::fold("\u0421\u0430t \u0423\u03A5"), "cat yy");
    EXPECT_EQ(PaperDiff::fold("\u201Cit\u2019s\u201D \u00ABok\u00BB a\u2014b \u2212 \u00B7"), "\"it's\" \"ok\" a-b - -");
    // The look-alike fold keeps the number of scalars; the paper table has
    // no small alpha (the page reader's has).
    EXPECT_EQ(PaperDiff::foldLookAlikes("\u03B1\u0443"), "\u03B1y");
}

TEST(PaperDiffReadingTest, LineCostsAndSpacedOutHeadings)
{
    const auto cost = [](const std::string& a, const std::string& b) {
        const auto pairs = PaperDiff::align({PaperDiff::Line::make(a)}, {PaperDiff::Line::make(b)});
        EXPECT_EQ(pairs.size(), 1u);
        return pairs.empty() ? -1.0 : pairs[0].cost;
    };
    EXPECT_DOUBLE_EQ(cost("Same line", "same  LINE"), 0);
    EXPECT_DOUBLE_EQ(cost("abc", "abd"), 1.0 / 3);
    // Letter-spaced: 4/9 by plain distance, 0 without the spaces.
    EXPECT_EQ(PaperDiff::editDistance("t o t a l", "total"), 4);
    EXPECT_DOUBLE_EQ(cost("TOTAL", "T O T A L"), 0);
    EXPECT_TRUE(PaperDiff::isSpacedOut("s u m"));
    EXPECT_FALSE(PaperDiff::isSpacedOut("su m"));
    EXPECT_FALSE(PaperDiff::isSpacedOut("a  b c")) << "an empty piece breaks the run";

    // Against an empty fold a line costs 1, also of one scalar: two gaps are
    // cheaper, so the lines are not paired.
    const auto lone = PaperDiff::align({PaperDiff::Line::make("x")}, {PaperDiff::Line::make("")});
    EXPECT_EQ(lone, (std::vector<PaperDiff::Pair>{{-1, 0, 0}, {0, -1, 0}}));
}

TEST(PaperDiffReadingTest, EditDistanceAgreesWithTheFullTable)
{
    // The plain table, for reference.
    const auto reference = [](const std::u32string& a, const std::u32string& b) {
        std::vector<std::vector<std::int64_t>> d(a.size() + 1, std::vector<std::int64_t>(b.size() + 1));
        for (std::size_t r = 0; r <= a.size(); ++r)
            d[r][0] = static_cast<std::int64_t>(r);
        for (std::size_t c = 0; c <= b.size(); ++c)
            d[0][c] = static_cast<std::int64_t>(c);
        for (std::size_t r = 1; r <= a.size(); ++r)
            for (std::size_t c = 1; c <= b.size(); ++c)
                d[r][c] = std::min({d[r - 1][c - 1] + (a[r - 1] == b[c - 1] ? 0 : 1), d[r - 1][c] + 1, d[r][c - 1] + 1});
        return d[a.size()][b.size()];
    };
    std::mt19937 random(3);
    // Few letters, so that lines share much; lengths around the 64 that
    // one machine word holds; letters beyond ASCII too.
    const std::u32string alphabet = U"ab éа";
    for (int round = 0; round < 400; ++round) {
        std::u32string a, b;
        const std::size_t la = random() % 140, lb = random() % 140;
        for (std::size_t k = 0; k < la; ++k)
            a += alphabet[random() % alphabet.size()];
        for (std::size_t k = 0; k < lb; ++k)
            b += alphabet[random() % alphabet.size()];
        const std::vector<char32_t> va(a.begin(), a.end()), vb(b.begin(), b.end());
        ASSERT_EQ(PaperDiff::editDistance(va, vb), reference(a, b)) << la << " " << lb;
    }
    EXPECT_EQ(PaperDiff::editDistance("", "x"), 1);
    EXPECT_EQ(PaperDiff::editDistance("kitten", "sitting"), 3);
}

TEST(PaperDiffReadingTest, AlignmentWalksBackDiagonalFirst)
{
    using Pairs = std::vector<PaperDiff::Pair>;
    const auto lines = [](std::vector<std::string> texts) {
        std::vector<PaperDiff::Line> out;
        for (auto& t : texts)
            out.push_back(PaperDiff::Line::make(t));
        return out;
    };
    EXPECT_EQ(PaperDiff::align({}, lines({"a", "b", "c"})), (Pairs{{-1, 0, 0}, {-1, 1, 0}, {-1, 2, 0}}));
    EXPECT_EQ(PaperDiff::align(lines({"a", "b"}), {}), (Pairs{{0, -1, 0}, {1, -1, 0}}));
    // Two reads that cost the same: the later one is paired.
    EXPECT_EQ(PaperDiff::align(lines({"rent"}), lines({"rent", "rent"})), (Pairs{{-1, 0, 0}, {0, 1, 0}}));
    // A page with a line left out and one added.
    const auto pairs = PaperDiff::align(lines({"first line", "second line", "third line"}),
                                        lines({"first line", "third line", "a stray remark"}));
    EXPECT_EQ(pairs, (Pairs{{0, 0, 0}, {1, -1, 0}, {2, 1, 0}, {-1, 2, 0}}));
}

TEST(PaperDiffReadingTest, InputFromJson)
{
    EXPECT_EQ(Input::fromJSON(std::string_view(R"("a\nb")")), Input::text("a\nb"));
    EXPECT_EQ(Input::fromJSON(std::string_view(R"([{"text":"a","conf":50.5},{"text":"b","conf":null},{"text":"c"}])")),
              Input::lines({{"a", 50.5}, {"b", std::nullopt}, {"c", std::nullopt}}));
    EXPECT_EQ(ReadLine::fromJSON(ReadLine{"x", 3}.toJSON()), (ReadLine{"x", 3}));
    EXPECT_EQ(ReadLine::fromJSON(ReadLine{"x y", 3, {90, 12.5}}.toJSON()), (ReadLine{"x y", 3, {90, 12.5}}));
    EXPECT_FALSE((ReadLine{"x", std::nullopt}.toJSON().contains("conf")));
    EXPECT_FALSE((ReadLine{"x", 3}.toJSON().contains("word_conf")));

    for (const char* bad : {"1", "true", "null", "{}", R"({"text":"a"})", R"([{"conf":1}])", R"([{"text":1}])",
                            R"([{"text":"a","conf":"high"}])", R"([{"text":"a","word_conf":1}])",
                            R"([{"text":"a","word_conf":["high"]}])", "[1]", "[[]]", "not json"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(Input::fromJSON(std::string_view(bad)), JsonReader::Unreadable);
    }
}

TEST(PaperDiffReadingTest, RandomTextNeverBreaksTheReading)
{
    std::mt19937 random(7);
    const std::u32string alphabet = U"DOCUMENTdocument0123456789abcdefSIGNEDsigned \t\n\r\u2028|!.,;:~/-$\u0430\u03BF\uFEFF";
    for (int round = 0; round < 300; ++round) {
        std::string text;
        const int length = static_cast<int>(random() % 80);
        for (int k = 0; k < length; ++k) {
            // Mostly the words the reader looks for, now and then any scalar
            // (surrogates and beyond come out as U+FFFD).
            const char32_t c = random() % 5 == 0 ? static_cast<char32_t>(random() % 0x110000)
                                                 : alphabet[random() % alphabet.size()];
            appendUTF8(text, c);
        }
        const auto reads = readsOf(text);
        for (const Read& r : reads)
            EXPECT_FALSE(r.text.empty());
        const auto result = PaperDiff::compare("DOCUMENT\n" + text, Input::text(text), "9aec2ec9588bbb27");
        EXPECT_LE(result.flagged, static_cast<std::int64_t>(result.rows.size()));
    }
}

} } // namespace
} // namespace velmora
