// The comparison of a read page with a signed text: the page chosen, every
// row classed, the counts, the codes and whether this is the document.
#include "VelmoraVault/Documents/PaperDiff.h"

#include "VelmoraVault/Support/JsonReader.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace velmora {
namespace { namespace VELMORA_UNITY_ID {

using PaperDiff::Input;
using PaperDiff::Result;
using PaperDiff::Row;

// The same sixteen characters that kBlock prints in groups of four, without the spaces. A block's
// code is reported in this form, so the tests compare block_code with this constant directly.
constexpr const char* kCode = "9aec2ec9588bbb27";
constexpr const char* kBlock = "DOCUMENT 9aec 2ec9 588b bb27";

// The three lines hold no form feed, so joined together they make one signed page, and an exact
// reading pairs each of them with itself at no cost.
const std::vector<std::string> kLease = {
    "This lease runs for twelve months",
    "The rent is due on the first day",
    "The deposit equals one month of rent",
};

// The separator goes in only once something has been written, so no lines at all give an empty
// text, and an empty first line leaves no separator behind it.
std::string joined(const std::vector<std::string>& lines, const char* separator = "\n")
{
    std::string out;
    for (const auto& line : lines)
        out += (out.empty() ? "" : separator) + line;
    return out;
}

// The read lines go in as plain strings, without confidences. A test that turns on confidence has
// to build its own Input::lines.
Result compare(const std::vector<std::string>& signedLines, const std::vector<std::string>& read,
               const std::optional<std::string>& asked = std::nullopt)
{
    return PaperDiff::compare(joined(signedLines), read, asked);
}

// Comparing the whole list checks the order and number of the rows together with their classes.
std::vector<std::string> kinds(const Result& r)
{
    std::vector<std::string> out;
    for (const Row& row : r.rows)
        out.push_back(row.kind);
    return out;
}

using Kinds = std::vector<std::string>;

TEST(PaperDiffRowsTest, ChoosesTheBestSignedPage)
{
    // The line holding a form feed parts the two pages. Both read lines stand word for word on the
    // second, so that page is chosen with two matches.
    const std::string text = "Alpha one\nAlpha two\n\f\nBeta three\nBeta four";
    const Result second = PaperDiff::compare(text, std::vector<std::string>{"Beta three", "Beta four"}, std::nullopt);
    EXPECT_EQ(second.page, 2);
    EXPECT_EQ(second.pages, 2);
    EXPECT_EQ(second.matches, 2);
    EXPECT_TRUE(second.this_document);

    const Result tie = PaperDiff::compare("Same line\n\f\nSame line", std::vector<std::string>{"Same line"}, std::nullopt);
    // Both pages fit the read line equally well, and the earlier one is taken.
    EXPECT_EQ(tie.page, 1);

    // An empty page keeps its number.
    const Result afterEmpty = PaperDiff::compare("\n\f\nOnly page", std::vector<std::string>{"Only page"}, std::nullopt);
    EXPECT_EQ(afterEmpty.page, 2);
    EXPECT_EQ(afterEmpty.pages, 2);

    const Result empty = PaperDiff::compare("", std::vector<std::string>{"Anything"}, kCode);
    // With no signed line there is no page to choose, yet the text still counts as one page. The
    // line that was read gives no row, and the asked code gets no verdict.
    EXPECT_EQ(empty, (Result{std::nullopt, 1, {}, 0, 0, 0, 0, std::nullopt, std::nullopt, false}));
}

TEST(PaperDiffRowsTest, SixOfTenAlignedIsThisDocument)
{
    // Each clause has its own number and its own count of stars, so no two are alike and a read
    // line has exactly one signed line that it equals.
    std::vector<std::string> signedLines;
    for (int k = 0; k < 10; ++k)
        signedLines.push_back("Clause " + std::to_string(k) + std::string(" of the agreement, numbered ") +
                              std::string(static_cast<std::size_t>(k + 1), '*'));
    // Six and five stand on either side of the bar: 6 of 10 aligned is enough for this to be the
    // document, 5 of 10 is not.
    for (int paired : {6, 5}) {
        SCOPED_TRACE(paired);
        const std::vector<std::string> read(signedLines.begin(), signedLines.begin() + paired);
        const Result r = compare(signedLines, read);
        EXPECT_EQ(r.total, 10);
        EXPECT_EQ(r.aligned, paired);
        EXPECT_EQ(r.matches, paired);
        // The signed lines left unread are missing rows, and those are flagged: 10 - 6 = 4 in the
        // first round, 5 in the second.
        EXPECT_EQ(r.flagged, 10 - paired);
        EXPECT_EQ(r.this_document, paired == 6);
    }
}

TEST(PaperDiffRowsTest, MatchesChangesAndMissingLines)
{
    // A pair at a cost above one half whose words are all the same to a
    // camera: a match, not aligned.
    const Result loose = compare({"ill ill ill"}, {"1l| |l! !|l"});
    // Six of the eleven characters differ, a cost of 6/11 or about 0.55. That still pairs the
    // lines, but is too much for them to count as aligned.
    EXPECT_EQ(kinds(loose), Kinds{"match"});
    EXPECT_EQ(loose.matches, 1);
    EXPECT_EQ(loose.aligned, 0);
    // The verdict rests on the aligned lines, not on the matches: the only line matches here, and
    // still this is not taken for the document.
    EXPECT_FALSE(loose.this_document);

    const Result changed = compare({"Total due $120.50", "Payable to the landlord"},
                                   {"Total due $128.50", "Payable to the landlords friend"});
    // Both lines are close enough to be paired and so come out as changed, not as one missing and
    // one extra: 1 of 17 characters differs in the first, 8 of 31 in the second.
    ASSERT_EQ(kinds(changed), (Kinds{"changed", "changed"}));
    // The change names only the word that differs, on both sides, while the row keeps both whole
    // lines. A difference in an amount gives the reason "figures", one in ordinary words "words".
    EXPECT_EQ(changed.rows[0],
              (Row{"changed", "Total due $120.50", "Total due $128.50", "figures",
                   std::vector<PaperDiff::Change>{{"$120.50", "$128.50"}}, std::nullopt}));
    EXPECT_EQ(changed.rows[1].reason, "words");
    EXPECT_EQ(changed.flagged, 2);
    EXPECT_EQ(changed.flaggedRows(), changed.rows);

    // Nothing read: every signed line is missing.
    const Result blank = compare(kLease, {});
    EXPECT_EQ(kinds(blank), (Kinds{"missing", "missing", "missing"}));
    // A missing row has nothing read and no list of changes at all, which is not the same as an
    // empty list.
    EXPECT_EQ(blank.rows[0], (Row{"missing", kLease[0], std::nullopt, "missing", std::nullopt, std::nullopt}));
    EXPECT_EQ(blank.flagged, blank.total);
    EXPECT_EQ(blank.aligned, 0);
    EXPECT_FALSE(blank.this_document);
}

TEST(PaperDiffRowsTest, LinesThatWereNotSignedAreClassedByWhereTheyStand)
{
    // Below the paired span: the margin. Between paired lines: flagged.
    const Result below = compare(kLease, {kLease[0], kLease[1], kLease[2], "Page 1 of 2"});
    // The stray line has the same text here and in the next comparison, so only its place decides
    // between "outside", which is not flagged, and "extra", which is.
    EXPECT_EQ(kinds(below), (Kinds{"match", "match", "match", "outside"}));
    EXPECT_EQ(below.rows[3].reason, "outside");
    EXPECT_EQ(below.flagged, 0);
    const Result between = compare(kLease, {kLease[0], "Page 1 of 2", kLease[1], kLease[2]});
    EXPECT_EQ(kinds(between), (Kinds{"match", "extra", "match", "match"}));
    EXPECT_EQ(between.flagged, 1);

    // Symbols only: unreadable wherever they stand.
    for (const auto& read : {std::vector<std::string>{"~~~~~~", kLease[0], kLease[1], kLease[2]},
                             std::vector<std::string>{kLease[0], "~~~~~~", kLease[1], kLease[2]}}) {
        const Result r = compare(kLease, read);
        // The row is looked up by its text because its index differs between the two readings. A
        // row with nothing read has no value there and never equals the text.
        const auto row = std::find_if(r.rows.begin(), r.rows.end(), [](const Row& x) { return x.read == "~~~~~~"; });
        ASSERT_NE(row, r.rows.end());
        EXPECT_EQ(row->kind, "unreadable");
        EXPECT_EQ(row->reason, "marks");
    }

    // Low confidence: unreadable outside the span, still flagged inside it.
    const auto withConf = [](std::vector<PaperDiff::ReadLine> lines) {
        // Confidences are percentages here. The lines below use 90 for a good reading and 30 for a
        // weak one.
        return PaperDiff::compare(joined(kLease), Input::lines(std::move(lines)), std::nullopt);
    };
    const Result weakOutside =
        withConf({{kLease[0], 90}, {kLease[1], 90}, {kLease[2], 90}, {"Printed by the office", 30}});
    EXPECT_EQ(weakOutside.rows[3].kind, "unreadable");
    const Result weakInside =
        withConf({{kLease[0], 90}, {"Printed by the office", 30}, {kLease[1], 90}, {kLease[2], 90}});
    EXPECT_EQ(weakInside.rows[1].kind, "extra");
}

TEST(PaperDiffRowsTest, TheSignatureBlockAndWhatStandsBesideIt)
{
    const Result r = compare(kLease, {kLease[0], kLease[1], kLease[2], kBlock, "x////", "ab", "Thank you for renting"},
                             kCode);
    // All four lines after the lease stand below the paired span, yet each is classed differently:
    // the block itself, the strokes right after it as a trace of signing, two lone letters as
    // marks, and a readable sentence as margin text.
    EXPECT_EQ(kinds(r), (Kinds{"match", "match", "match", "block", "exempt", "unreadable", "outside"}));
    // The block is not part of the signed text, so its row has no signed side. It keeps the line
    // as printed, while block_code holds the code without spaces.
    EXPECT_EQ(r.rows[3], (Row{"block", std::nullopt, kBlock, "block", std::nullopt, true}));
    EXPECT_EQ(r.rows[4].reason, "trace");
    EXPECT_EQ(r.rows[5].reason, "marks");
    EXPECT_EQ(r.block_code, kCode);
    EXPECT_EQ(r.code_matches, true);
    EXPECT_TRUE(r.this_document);

    // The block row stands before the first row read after it, after missing
    // rows; with every read line before it, it is the last row.
    const Result middle = compare(kLease, {kLease[0], kBlock, kLease[2]});
    // The second lease line was not read. Its missing row comes first and the block follows, just
    // before the third line, which was read after it.
    EXPECT_EQ(kinds(middle), (Kinds{"match", "missing", "block", "match"}));
    const Result last = compare(kLease, {kLease[0], kLease[1], kLease[2], kBlock});
    EXPECT_EQ(kinds(last), (Kinds{"match", "match", "match", "block"}));

    // A second block adds no row.
    const Result two = compare(kLease, {kLease[0], kLease[1], kLease[2], kBlock, "DOCUMENT 1111 2222 3333 4444"});
    EXPECT_EQ(kinds(two), (Kinds{"match", "match", "match", "block"}));
    // The second block prints another code, so this also shows that the first block read is the
    // one that counts.
    EXPECT_EQ(two.block_code, kCode);
}

TEST(PaperDiffRowsTest, PrintedCodesAgainstTheAskedCode)
{
    const std::string link = "velmora.id/v/9aec2ec9588bbb27";
    const std::string otherBlock = "DOCUMENT 1111 2222 3333 4444";
    struct Case {
        const char* name;
        std::vector<std::string> tail;
        std::optional<std::string> asked;
        Kinds kinds;
        // blockRow is the verdict expected on the block's own row, result the one on the whole
        // comparison. No value means there was nothing to compare, false that a printed code
        // disagrees with the asked one.
        std::optional<bool> blockRow, result;
    };
    // Each tail is read below the complete lease, so its first line is always row 3. Where the
    // block's code differs but the link's agrees, the link settles it, and the block row says yes
    // as well.
    const std::vector<Case> cases = {
        {"block matches", {kBlock}, kCode, {"block"}, true, true},
        {"asked in upper case", {kBlock}, "9AEC2EC9588BBB27", {"block"}, true, true},
        {"block differs, link matches", {otherBlock, link}, kCode, {"block", "check"}, true, true},
        {"block differs, no link", {otherBlock}, kCode, {"block"}, false, false},
        {"no asked code", {kBlock, link}, std::nullopt, {"block", "outside"}, std::nullopt, std::nullopt},
        {"no block, no link", {"Thank you"}, kCode, {"outside"}, std::nullopt, std::nullopt},
        {"link with another code", {"velmora.id/v/1111222233334444"}, kCode, {"outside"}, std::nullopt, false},
        // c read as e and 3 as 8, in either direction.
        {"link misread", {"velmora.id/v/9aee2ee9588bbb27"}, "9aec2ec9588bbb27", {"check"}, std::nullopt, true},
        {"asked misread", {"velmora.id/v/3aec2ec9588bbb27"}, "8aee2ec9588bbb27", {"check"}, std::nullopt, true},
        {"check instruction", {"Check it: scan the code with Velmora"}, kCode, {"check"}, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> read = kLease;
        read.insert(read.end(), c.tail.begin(), c.tail.end());
        const Result r = compare(kLease, read, c.asked);
        Kinds expected = {"match", "match", "match"};
        expected.insert(expected.end(), c.kinds.begin(), c.kinds.end());
        // This has to stop the test on a mismatch, since row 3 is read next and might not exist.
        ASSERT_EQ(kinds(r), expected);
        // blockRow is set only for cases with a block. A check row can carry a verdict of its own,
        // so it must not be compared with it.
        if (r.rows[3].kind == "block") {
            EXPECT_EQ(r.rows[3].code_matches, c.blockRow);
            // The printed code is reported even when no code was asked for.
            EXPECT_TRUE(r.block_code);
        }
        EXPECT_EQ(r.code_matches, c.result);
    }

    // The instruction's check row carries no code; the link's carries yes.
    const Result checks = compare(kLease, {kLease[0], kLease[1], kLease[2], "Check it: " + link, link}, kCode);
    EXPECT_EQ(kinds(checks), (Kinds{"match", "match", "match", "check", "check"}));
    // The link on this line follows other words, so its code is not read. The line is a check line
    // for its instruction alone.
    EXPECT_EQ(checks.rows[3].code_matches, std::nullopt);
    EXPECT_EQ(checks.rows[4].code_matches, true);
}

TEST(PaperDiffRowsTest, MarksAndCheckLines)
{
    EXPECT_TRUE(PaperDiff::looksLikeMarks(""));
    EXPECT_FALSE(PaperDiff::looksLikeMarks("/"));
    EXPECT_TRUE(PaperDiff::looksLikeMarks("x////"));
    // One slash fewer than the line above, which is enough to turn the answer.
    EXPECT_FALSE(PaperDiff::looksLikeMarks("x///"));
    EXPECT_TRUE(PaperDiff::looksLikeMarks("ab /\\/\\ -_-_ ~~ ..")) << "mostly signs";
    EXPECT_FALSE(PaperDiff::looksLikeMarks("Signed by Ann"));

    EXPECT_EQ(PaperDiff::checkLine("Check it."), (PaperDiff::CheckLine{true, std::nullopt}));
    // "check items" begins with the letters of "check it", so a bare comparison of beginnings
    // would wrongly take it for the instruction.
    EXPECT_EQ(PaperDiff::checkLine("check items"), PaperDiff::CheckLine{});
    // Upper case and the spaces between groups do not matter: the code comes back in the form of
    // kCode. Below, a code of four characters is too short, and a link after another word is not
    // read.
    EXPECT_EQ(PaperDiff::checkLine("VELMORA.ID/V/9AEC 2EC9 588B BB27"), (PaperDiff::CheckLine{true, kCode}));
    EXPECT_EQ(PaperDiff::checkLine("velmora.id/v/9aec"), PaperDiff::CheckLine{});
    EXPECT_EQ(PaperDiff::checkLine("see velmora.id/v/9aec2ec9588bbb27"), PaperDiff::CheckLine{});
}

TEST(PaperDiffRowsTest, ResultJsonRoundTrip)
{
    const Result r = compare(kLease, {"This lease runs for ten months", kLease[1], kLease[2], kBlock}, kCode);
    const nlohmann::json j = r.toJSON();
    EXPECT_EQ(j["rows"][0], nlohmann::json::parse(R"({"kind":"changed","signed":"This lease runs for twelve months",
        "read":"This lease runs for ten months","reason":"words","changes":[{"signed":"twelve","read":"ten"}]})"));
    // A field without a value is left out of the JSON, not written as null: the block row has
    // neither "signed" nor "changes".
    EXPECT_EQ(j["rows"][3], nlohmann::json::parse(R"({"kind":"block","read":"DOCUMENT 9aec 2ec9 588b bb27",
        "reason":"block","code_matches":true})"));
    EXPECT_EQ(Result::fromJSON(j), r);

    const Result plain = compare({}, {});
    const nlohmann::json p = plain.toJSON();
    for (const char* key : {"page", "block_code", "code_matches"})
        EXPECT_FALSE(p.contains(key)) << key;
    EXPECT_EQ(Result::fromJSON(p), plain);
    Row matchOnly;
    matchOnly.kind = "match";
    // Reading is more lenient than writing: null and a key left out both mean no value, and only
    // the kind is given here.
    EXPECT_EQ(Row::fromJSON(nlohmann::json::parse(R"({"kind":"match","signed":null})")), matchOnly);

    // Each text has one fault: no "pages", a row without its kind, a page count that is not whole,
    // and a number where a truth value belongs.
    for (const char* bad : {R"({"rows":[],"total":0,"aligned":0,"matches":0,"flagged":0,"this_document":false})",
                            R"({"pages":1,"rows":[{}],"total":0,"aligned":0,"matches":0,"flagged":0,"this_document":false})",
                            R"({"pages":1.5,"rows":[],"total":0,"aligned":0,"matches":0,"flagged":0,"this_document":false})",
                            R"({"pages":1,"rows":[],"total":0,"aligned":0,"matches":0,"flagged":0,"this_document":1})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(Result::fromJSON(nlohmann::json::parse(bad)), JsonReader::Unreadable);
    }
}

TEST(PaperDiffRowsTest, WordsThatGoWithAComparison)
{
    EXPECT_EQ(PaperDiff::Words::lineCount(9, 10), "9 of 10 lines match");
    EXPECT_EQ(PaperDiff::Words::block(std::nullopt), "Signature block: code matches");
    EXPECT_EQ(PaperDiff::Words::block(false), "Signature block: code does not match");
    EXPECT_EQ(PaperDiff::Words::check(false), "Check link");
    // The printed code comes first and the asked one second. Both are set in groups of four, as on
    // paper, so that a person can compare them; here they differ only in the last figure.
    EXPECT_EQ(PaperDiff::Words::misread("9aec2ec9588bbb28", kCode),
              "The code printed on this page reads 9aec 2ec9 588b bb28, not 9aec 2ec9 588b bb27, the code you asked "
              "about. It may be a misread: compare it yourself.");
}

} } // namespace
} // namespace velmora
