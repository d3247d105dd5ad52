// Word by word: which words of a paired line differ, with the tolerance a
// camera needs and no more.
#include "VelmoraVault/Documents/PaperDiff.h"

#include <gtest/gtest.h>

namespace velmora {
namespace { namespace VELMORA_UNITY_ID {

using PaperDiff::Change;
using Changes = std::vector<Change>;

Change replaced(std::string a, std::string b) { return {std::move(a), std::move(b)}; }
Change dropped(std::string a) { return {std::move(a), std::nullopt}; }
Change added(std::string b) { return {std::nullopt, std::move(b)}; }

TEST(PaperDiffWordsTest, WordChangesOfPairedLines)
{
    struct Case {
        std::string signedFold, readFold;
        Changes changes;
    };
    const std::vector<Case> cases = {
        {"total due $120.50", "total due $128.50", {replaced("$120.50", "$128.50")}},
        // Figures forgive 0/O and 1/I swaps only.
        {"$140", "$l40", {}},
        {"$1,000", "$1,0o0", {}},
        {"$1,000", "$7,000", {replaced("$1,000", "$7,000")}},
        // The comma after l stands between no digits, so it is dropped.
        {"$1,000", "$l,000", {replaced("$1,000", "$l000")}},
        {"total", "totai", {}},
        {"agreement", "agreemant", {}},
        {"sell", "sall", {replaced("sell", "sall")}},
        {"modern", "modem", {}},
        {"a b c", "a c", {dropped("b")}},
        {"a b", "a x", {replaced("b", "x")}},
        {"a", "a b", {added("b")}},
        {"- \u2022 \u2014", "~ ~", {}},
        {"", "", {}},
        {"one two", "", {dropped("one"), dropped("two")}},
        // Letter-spaced headings match their word; a real difference is
        // reported on the spaced words.
        {"t o t a l", "total", {}},
        {"t o t a l", "totals", {dropped("t"), dropped("o"), dropped("t"), dropped("a"), replaced("l", "totals")}},
        // Figures of other writings are figures: no letter's tolerance.
        {"\u0E52,\u0E55\u0E50\u0E50 baht", "\u0E59,\u0E55\u0E50\u0E50 baht",
         {replaced("\u0E52,\u0E55\u0E50\u0E50", "\u0E59,\u0E55\u0E50\u0E50")}},
        {"\u0968\u096B\u0966\u0966\u0966\u0966", "\u096F\u096B\u0966\u0966\u0966\u0966",
         {replaced("\u0968\u096B\u0966\u0966\u0966\u0966", "\u096F\u096B\u0966\u0966\u0966\u0966")}},
        // "not" in print too small to read, read as dots.
        {"is paid to", "is .. paid to", {added("..")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signedFold + " / " + c.readFold);
        EXPECT_EQ(PaperDiff::wordChanges(c.signedFold, c.readFold), c.changes);
    }
}

TEST(PaperDiffWordsTest, WordsAreSplitAndCleaned)
{
    using W = std::vector<std::string>;
    EXPECT_EQ(PaperDiff::words("march 3,2024."), (W{"march", "3", "2024"}));
    EXPECT_EQ(PaperDiff::words("1,234 and 1,23456"), (W{"1,234", "and", "1,23456"}));
    EXPECT_EQ(PaperDiff::words("[ ] yes | ! ?"), (W{"[", "]", "yes", "|", "!"}));
    EXPECT_EQ(PaperDiff::words("- \u2022 \u2014"), W{});
    EXPECT_EQ(PaperDiff::words(".5: to;day, 3.50."), (W{"5", "today", "3.50"}));
    // A word read as dots (small or faint print) is a word of the page: a
    // lone mark is not.
    EXPECT_EQ(PaperDiff::words("is .. paid . to - it .\" ok"), (W{"is", "..", "paid", "to", "it", ".\"", "ok"}));
    // Separators between figures of any writing stay with them.
    EXPECT_EQ(PaperDiff::words("\u0E52,\u0E55\u0E50\u0E50 \u0968,\u096B\u0966\u0966."),
              (W{"\u0E52,\u0E55\u0E50\u0E50", "\u0968,\u096B\u0966\u0966"}));
}

TEST(PaperDiffWordsTest, SameWordIsAskedOfTheSignedWord)
{
    // The signed word decides whether the figure rule applies.
    EXPECT_TRUE(PaperDiff::sameWord("10", "lo"));
    EXPECT_FALSE(PaperDiff::sameWord("10", "18"));
    EXPECT_TRUE(PaperDiff::sameWord("lo", "10")) << "letters: the misread fold";
    EXPECT_TRUE(PaperDiff::sameWord("clear", "dear")) << "cl read as d";
    EXPECT_FALSE(PaperDiff::sameWord("lease", "lense")) << "one wrong letter is forgiven only from six letters";
    EXPECT_FALSE(PaperDiff::sameWord("leases", "lenses2")) << "lengths differ";
}

TEST(PaperDiffWordsTest, InShapeOnlyTheMisreadsOfAShapeAreForgiven)
{
    EXPECT_TRUE(PaperDiff::sameWordInShape("modern", "modem"));
    EXPECT_TRUE(PaperDiff::sameWordInShape("$140", "$l40"));
    EXPECT_FALSE(PaperDiff::sameWordInShape("agreement", "agreemant")) << "forgiven by sameWord only";
    EXPECT_EQ(PaperDiff::wordChangesInShape("the agreement ends", "the agreemant ends"),
              (Changes{replaced("agreement", "agreemant")}));
    EXPECT_TRUE(PaperDiff::wordChangesInShape("t o t a l", "total").empty());
}

// Where the words are a recogniser's guesses, a clause sign is placed by
// the letters before it, so parting the letters otherwise moves none; a
// figure's own point, comma or colon is no clause sign.
TEST(PaperDiffWordsTest, ClauseSignsStandAfterTheirLetters)
{
    using Signs = std::vector<std::pair<std::size_t, char32_t>>;
    const struct {
        const char* text;
        Signs signs;
    } cases[] = {
        {"paid to somchai jaidee.", {{19, U'.'}}},
        {"paid to som chai jai dee .", {{19, U'.'}}},
        {"p a i d: t o", {{4, U':'}}},
        {"2,500.50 euros, at 10:30?", {{11, U','}, {17, U'?'}}},
        // Thai digits keep their comma; the marks over letters count.
        {"\u0E23\u0E32\u0E04\u0E32 \u0E51\u0E54\u0E59,\u0E50\u0E50\u0E50 \u0E1A\u0E32\u0E17;",
         {{13, U';'}}},
        {"\u0E1C\u0E39\u0E49; \u0E40\u0E0A\u0E48\u0E32", {{3, U';'}}},
        {"no sign - here", {}},
        // A speck before the first letter, read as a point, parts nothing;
        // a question is asked wherever it stands.
        {".\u0E1A\u0E2D\u0E01 \u0E40\u0E25\u0E34\u0E01.", {{7, U'.'}}},
        {", : paid", {}},
        {"?paid", {{0, U'?'}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PaperDiff::clauseSignsByLetters(c.text), c.signs) << c.text;
}

TEST(PaperDiffWordsTest, FiguresAndLetters)
{
    EXPECT_TRUE(PaperDiff::hasFigures("\u20AC"));
    EXPECT_TRUE(PaperDiff::hasFigures("50%"));
    // Figures are figures in every writing.
    for (const char* digit : {"\u0663", "\u0E52", "\u0968", "\u06F5"})
        EXPECT_TRUE(PaperDiff::hasFigures(digit)) << digit;
    EXPECT_EQ(PaperDiff::figures("\u0E40\u0E07\u0E34\u0E19 \u0E52,\u0E55\u0E50\u0E50 \u0E1A\u0E32\u0E17"),
              "\u0E52,\u0E55\u0E50\u0E50");
    EXPECT_TRUE(PaperDiff::hasLetterOrDigit("\u0663"));
    EXPECT_FALSE(PaperDiff::hasLetterOrDigit("~-|"));
    EXPECT_EQ(PaperDiff::figures("Rent $1,200.50 due March 3,2024, 5%."), "$1,200.50320245%");
    EXPECT_EQ(PaperDiff::figures(""), "");
}

} } // namespace
} // namespace velmora
