#include "VelmoraVault/Documents/DocumentVerdict.h"

#include "VelmoraVault/Documents/SignedPage.h"
#include "VelmoraVault/Platform/TextRecogniser/ScriptedTextRecogniser.h"
#include "VelmoraVault/Support/Unicode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

namespace velmora {
namespace { namespace VELMORA_UNITY_ID {

using Word = DocumentVerdict::Word;
using Source = DocumentVerdict::Source;

constexpr const char* kLocator = "0123456789abcdef";
constexpr const char* kCode = "9aec2ec9588bbb27";

std::string joined(const std::vector<std::string>& lines)
{
    std::string out;
    for (const auto& line : lines)
        out += (out.empty() ? "" : "\n") + line;
    return out;
}

SignedDocument recordOf(const std::vector<std::string>& lines, std::string signedAt = "2025-05-01T03:30:00.000Z")
{
    SignedDocument d;
    d.locator = kLocator;
    d.code = kCode;
    d.text = joined(lines);
    d.signed_at = std::move(signedAt);
    return d;
}

std::vector<std::string> tenLines()
{
    std::vector<std::string> lines;
    for (int k = 0; k < 10; ++k)
        lines.push_back("Clause " + std::to_string(k) + " of the agreement costs $" + std::to_string(100 + k) + ".00");
    return lines;
}

DocumentVerdict verdictOf(const std::vector<std::string>& signedLines, const std::vector<std::string>& read,
                          std::optional<std::string> name = std::nullopt)
{
    return DocumentAsk::verdict(recordOf(signedLines), SignedDocument::Verdict::verified(), false, kLocator, kCode,
                                name, PaperDiff::Input::text(joined(read)), Source::published);
}

TEST(DocumentVerdictTest, NotSignedWithoutAVerifiedRecordOrAfterANo)
{
    const SignedDocument record = recordOf(tenLines());
    const auto refused = SignedDocument::Verdict::refused(SignedDocument::Verdict::Problem::Case::signature);
    const auto page = PaperDiff::Input::text(joined(tenLines()));

    const DocumentVerdict noRecord = DocumentAsk::verdict(std::nullopt, SignedDocument::Verdict::verified(), false,
                                                          kLocator, kCode, "Ann", page, Source::published);
    const DocumentVerdict failed =
        DocumentAsk::verdict(record, refused, false, kLocator, kCode, std::nullopt, page, Source::published);
    const DocumentVerdict no = DocumentAsk::verdict(record, SignedDocument::Verdict::verified(), true, kLocator, kCode,
                                                    "  Ann Lee \n", page, Source::answered);
    for (const DocumentVerdict* v : {&noRecord, &failed, &no}) {
        EXPECT_EQ(v->word, Word::notSigned);
        EXPECT_FALSE(v->paper);
        EXPECT_FALSE(v->pageCompared);
        EXPECT_FALSE(v->pageNotComparedText());
    }
    EXPECT_EQ(failed.document, record) << "the record is kept as it was passed in";
    EXPECT_EQ(failed.headline("UTC", "en_US"), "The record does not hold for this mark.");
    EXPECT_EQ(no.name, "Ann Lee");
    EXPECT_EQ(no.source, Source::answered);
    EXPECT_TRUE(no.answeredNo);
    EXPECT_EQ(no.headline("UTC", "en_US"), "Ann Lee says they did not sign it.");
    // A blank name is no name: the grouped mark number stands in.
    const DocumentVerdict blank = DocumentAsk::verdict(record, SignedDocument::Verdict::verified(), true, kLocator,
                                                       kCode, " \t", std::nullopt, Source::answered);
    EXPECT_FALSE(blank.name);
    EXPECT_EQ(blank.headline("UTC", "en_US"), "0123 4567 89ab cdef says they did not sign it.");
}

TEST(DocumentVerdictTest, SignedWithAndWithoutAPage)
{
    const DocumentVerdict bare = DocumentAsk::verdict(recordOf(tenLines()), SignedDocument::Verdict::verified(), false,
                                                      kLocator, kCode, "Ann", std::nullopt, Source::published);
    EXPECT_EQ(bare.word, Word::wasSigned);
    EXPECT_FALSE(bare.paper);
    EXPECT_FALSE(bare.allLinesMatchText());
    EXPECT_FALSE(bare.pageNotComparedText());
    EXPECT_FALSE(bare.recordedOnYourMark);
    EXPECT_FALSE(bare.sampleWords);

    const DocumentVerdict whole = verdictOf(tenLines(), tenLines(), "Ann");
    EXPECT_EQ(whole.word, Word::wasSigned);
    EXPECT_TRUE(whole.pageCompared);
    EXPECT_EQ(whole.allLinesMatchText(), "Every line on this page matches what they signed.");
    EXPECT_FALSE(whole.differenceSummary());
    EXPECT_FALSE(whole.firstFlaggedRow());
    EXPECT_EQ(whole.flaggedCount(), 0);
}

TEST(DocumentVerdictTest, HowMuchOfThePageLinedUpDecidesWhetherItWasCompared)
{
    const auto lines = tenLines();
    // Six of ten signed lines read: compared, and four lines are missing.
    const DocumentVerdict six = verdictOf(lines, {lines.begin(), lines.begin() + 6});
    EXPECT_TRUE(six.pageCompared);
    EXPECT_EQ(six.word, Word::changed);
    EXPECT_EQ(six.differenceSummary(), "4 of 10 lines differ:");

    // Five: too little to judge. The record still holds and the result is
    // kept, but the page is not passed: the verdict says it was not compared.
    const DocumentVerdict five = verdictOf(lines, {lines.begin(), lines.begin() + 5});
    EXPECT_FALSE(five.pageCompared);
    EXPECT_EQ(five.word, Word::partlyChecked);
    ASSERT_TRUE(five.paper);
    EXPECT_EQ(five.paper->total, 10);
    EXPECT_FALSE(five.allLinesMatchText());
    EXPECT_EQ(five.pageNotComparedText(),
              "The camera could not read enough of this page to compare it with what was signed.");

    // An empty signed text never counts as compared.
    const DocumentVerdict empty = verdictOf({}, lines);
    EXPECT_FALSE(empty.pageCompared);
    EXPECT_EQ(empty.word, Word::partlyChecked);
    EXPECT_TRUE(empty.pageNotComparedText());
}

TEST(DocumentVerdictTest, WritingThisComputerCannotReadIsNamed)
{
    DocumentVerdict verdict;
    verdict.word = Word::wasSigned;
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{"Grek"}, "This computer cannot read Greek writing, so this page could not be compared."},
        {{"Arab", "Hani"}, "This computer cannot read Arabic or Chinese writing, so this page could not be compared."},
        {{"Hebr", "Jpan", "Thai"},
         "This computer cannot read Hebrew, Japanese or Thai writing, so this page could not be compared."},
    };
    for (const auto& [writings, sentence] : cases) {
        verdict.unreadWritings = writings;
        EXPECT_EQ(verdict.pageNotComparedText(), sentence);
    }
}

TEST(DocumentVerdictTest, ChangedPagesAndTheirSentences)
{
    auto read = tenLines();
    read[2] = "Clause 2 of the agreement costs $182.00";
    const DocumentVerdict one = verdictOf(tenLines(), read, "Ann");
    EXPECT_EQ(one.word, Word::changed);
    EXPECT_EQ(one.differenceSummary(), "1 of 10 lines differs:");
    EXPECT_EQ(one.flaggedCount(), 1);
    ASSERT_TRUE(one.firstFlaggedRow());
    EXPECT_EQ(one.firstFlaggedRow()->kind, "changed");
    EXPECT_EQ(one.firstFlaggedRow()->reason, "figures");
    EXPECT_EQ(DocumentVerdict::changeWords(*one.firstFlaggedRow()),
              std::make_pair(std::vector<std::string>{"$102.00"}, std::vector<std::string>{"$182.00"}));
    EXPECT_EQ(one.headline("UTC", "en_US"), "The signature is Ann's, but this page is not what they signed.");

    read[5] = "Clause 5 of the agreement costs $185.00";
    read[7] = "Clause 7 of the contract costs $107.00";
    const DocumentVerdict three = verdictOf(tenLines(), read);
    EXPECT_EQ(three.differenceSummary(), "3 of 10 lines differ:");
    EXPECT_EQ(three.headline("UTC", "en_US"),
              "The signature is from 0123 4567 89ab cdef, but this page is not what they signed.");

    // Every line a loose match (paired above one half, same words to a
    // camera): nothing flagged, and yet not this document.
    const DocumentVerdict loose = verdictOf(std::vector<std::string>(10, "ill ill ill"),
                                            std::vector<std::string>(10, "1l| |l! !|l"));
    EXPECT_TRUE(loose.pageCompared);
    EXPECT_EQ(loose.word, Word::changed);
    EXPECT_EQ(loose.differenceSummary(), "This page is not the document that was signed.");
}

TEST(DocumentVerdictTest, TheDifferenceCountsSignedLinesOnly)
{
    const std::vector<std::string> ten = tenLines();
    const std::vector<std::string> four(ten.begin(), ten.begin() + 4);
    struct Case {
        const char* name;
        std::vector<std::string> read;
        std::int64_t flagged;
        std::optional<std::string> summary;
    };
    const std::string added = "The tenant also pays the landlord's legal costs";
    const std::string more = "and any other sum the landlord names later on";
    const std::string most = "without notice and without any limit at all";
    auto twoChanged = four;
    twoChanged[1] = "Clause 1 of the agreement costs $901.00";
    twoChanged[3] = "Clause 3 of the agreement costs $903.00";
    auto withAdded = twoChanged;
    withAdded.insert(withAdded.begin() + 2, added);
    auto withThree = twoChanged;
    withThree.insert(withThree.begin() + 2, {added, more, most});
    auto onlyAdded = four;
    onlyAdded.insert(onlyAdded.begin() + 2, added);
    for (const Case& c : {Case{"two signed lines changed, one line added", withAdded, 3, "2 of 4 lines differ:"},
                          Case{"more flagged rows than signed lines", withThree, 5, "2 of 4 lines differ:"},
                          Case{"nothing signed differs, a line was added", onlyAdded, 1, std::nullopt}}) {
        SCOPED_TRACE(c.name);
        const DocumentVerdict v = verdictOf(four, c.read);
        ASSERT_TRUE(v.pageCompared);
        EXPECT_EQ(v.word, Word::changed);
        EXPECT_EQ(v.flaggedCount(), c.flagged);
        EXPECT_EQ(v.differenceSummary(), c.summary);
        ASSERT_TRUE(v.firstFlaggedRow());
    }
    // A missing signed line counts as one that differs.
    const DocumentVerdict missing = verdictOf(four, {four[0], four[1], four[3], added});
    EXPECT_EQ(missing.differenceSummary(), "1 of 4 lines differs:");
}

TEST(DocumentVerdictTest, LinesPrintedOutsideWhatWasSignedAreCountedAndShown)
{
    const std::vector<std::string> ten = tenLines();
    const std::string below1 = "The tenant also pays the landlord's legal costs";
    const std::string below2 = "and any other sum the landlord names later on";
    auto appended = ten;
    appended.insert(appended.end(), {below1, below2});
    auto headed = ten;
    headed.insert(headed.begin(), below1);
    struct Case {
        const char* name;
        std::vector<std::string> read;
        std::vector<std::string> unsignedLines;
        std::string sentence;
    };
    for (const Case& c :
         {Case{"two clauses below", appended, {below1, below2},
               "2 lines on this page are not part of what they signed:"},
          Case{"one clause above", headed, {below1}, "1 line on this page is not part of what they signed:"}}) {
        SCOPED_TRACE(c.name);
        const DocumentVerdict v = verdictOf(ten, c.read, "Ann");
        // Lines read plainly that they never signed: the page is not what
        // they signed, the row kinds stay as the comparison made them.
        ASSERT_TRUE(v.pageCompared);
        EXPECT_EQ(v.word, Word::changed);
        ASSERT_TRUE(v.paper);
        EXPECT_EQ(v.paper->flagged, 0);
        std::vector<std::string> shown;
        for (const PaperDiff::Row& row : v.unsignedRows()) {
            EXPECT_EQ(row.kind, "outside");
            EXPECT_FALSE(row.signedText);
            shown.push_back(row.read.value_or(""));
        }
        EXPECT_EQ(shown, c.unsignedLines);
        // Not every line on the page matches what they signed.
        EXPECT_FALSE(v.allLinesMatch());
        EXPECT_FALSE(v.allLinesMatchText());
        EXPECT_FALSE(v.differenceSummary()) << "no signed line differs";
        EXPECT_EQ(v.unsignedLinesText(), c.sentence);
    }
    const DocumentVerdict whole = verdictOf(ten, ten);
    EXPECT_TRUE(whole.unsignedRows().empty());
    EXPECT_FALSE(whole.unsignedLinesText());
    EXPECT_TRUE(whole.allLinesMatch());

    // A changed page names its unsigned lines apart from the signed lines
    // that differ, which it shows every one of.
    auto changed = appended;
    changed[1] = "Clause 1 of the agreement costs $901.00";
    changed[3] = "Clause 3 of the agreement costs $903.00";
    const DocumentVerdict both = verdictOf(ten, changed);
    EXPECT_EQ(both.word, Word::changed);
    EXPECT_EQ(both.differenceSummary(), "2 of 10 lines differ:");
    ASSERT_EQ(both.differingRows().size(), 2u);
    EXPECT_EQ(both.differingRows()[1].read, changed[3]);
    EXPECT_EQ(both.unsignedRows().size(), 2u);
    EXPECT_EQ(both.unsignedLinesText(), "2 lines on this page are not part of what they signed:");
    EXPECT_FALSE(both.allLinesMatchText());

    // A page that is another document is not listed line by line.
    const DocumentVerdict other = verdictOf(std::vector<std::string>(10, "ill ill ill"),
                                            std::vector<std::string>(10, "1l| |l! !|l"));
    EXPECT_FALSE(other.paper->this_document);
    EXPECT_FALSE(other.unsignedLinesText());
    EXPECT_TRUE(other.unsignedRows().empty());
}

// A lease page, and a page of another document whose lines look like it:
// two of them near enough to line up, two more only near enough to pair.
const std::vector<std::string> kLeasePage = {"Lease of the flat at 12 Harbour Road", "Total due $120.50 on the first day",
                                             "Paid each month by bank transfer",
                                             "Either side may end it with a month of notice"};
const std::vector<std::string> kClubPage = {"Minutes of the club meeting in March", "Lease of the boat at 4 Mill Lane",
                                            "Total of $75 paid at the door", "Paid once a year by cheque",
                                            "Either member may leave with a week of notice",
                                            "Kept by the club secretary"};

TEST(DocumentVerdictTest, APageThatIsAnotherDocumentShowsItsOwnLinesUnpaired)
{
    const DocumentVerdict v = verdictOf(kLeasePage, kClubPage, "Ann");
    ASSERT_TRUE(v.paper);
    ASSERT_TRUE(v.pageCompared);
    EXPECT_FALSE(v.paper->this_document);
    EXPECT_GT(v.paper->flagged, 0) << "the comparison still pairs lines of the other page with signed ones";
    EXPECT_EQ(v.word, Word::changed);
    EXPECT_EQ(v.headline("UTC", "en_US"), "The signature is Ann's, but this page is not what they signed.");
    // Said to be another document, not a lease with its lines changed.
    EXPECT_EQ(v.differenceSummary(), "This page is not the document that was signed.");
    EXPECT_TRUE(v.differingRows().empty());
    // Every line read on it is shown, in page order, none as a version of a
    // signed line.
    std::vector<std::string> shown;
    for (const PaperDiff::Row& row : v.unsignedRows()) {
        EXPECT_FALSE(row.signedText);
        EXPECT_FALSE(row.changes);
        shown.push_back(row.read.value_or(""));
    }
    EXPECT_EQ(shown, kClubPage);
    EXPECT_EQ(v.unsignedLinesText(), "6 lines on this page are not part of what they signed:");
}

// A name in Thai, writing no model on this computer reads.
const std::string kThaiWitness = "\u0E2A\u0E21\u0E0A\u0E32\u0E22 \u0E43\u0E08\u0E14\u0E35";

std::vector<std::string> depositLines(const std::string& amount)
{
    return {"Deposit for the flat at 12 Harbour Road", "The deposit of " + amount + " euros is paid on signing",
            "It is returned within a month of the end of the lease", "Witnessed by", kThaiWitness,
            "Both sides keep a copy of this page"};
}

// What an English model makes of the Thai name.
constexpr const char* kThaiAsEnglish = "aun Tax";
constexpr double kEnglishConfidence = 0.96;

// How wide a line read prints on the page: a letter's width for each of its
// letters, and what an English model makes of the Thai name as wide as the
// name. Ink read as no words spans a line of print.
double printedWidth(const std::string& read)
{
    constexpr double letter = 0.014;
    if (read.empty())
        return 0.8;
    return std::min(0.8, letter * static_cast<double>(graphemeCount(read == kThaiAsEnglish ? kThaiWitness : read)));
}

// One line as the recogniser returns it: its text (empty for ink it read no
// words in), its confidence and its words', its height on the page, and
// whether it took the ink for no text at all.
struct Printed {
    std::string text;
    double conf = kEnglishConfidence;
    std::vector<double> words = {};
    double height = 0.03;
    bool graphic = false;
    // Left blank on the page: nothing is printed there.
    bool blank = false;
    // Found in writing no model here reads.
    std::string writing = {};
    // Its glyphs, each with the others the recogniser weighed for it.
    std::vector<RecognisedGlyph> glyphs = {};
    // What else the recogniser read it as, each with its glyphs.
    std::vector<RecognisedReading> others = {};
    // Printed on the row of the line before it, to its right: the layout
    // took the row for two lines.
    bool besidePrevious = false;
    // Where it starts and how wide it prints, where not where the layout
    // puts a line and as wide as its letters.
    std::optional<double> left = std::nullopt;
    std::optional<double> width = std::nullopt;
};

Printed plain(std::string text) { return {std::move(text)}; }
Printed inkOfPrint() { return {"", 0}; }

// A photograph to crop from: paper with a dark band across its middle,
// and a pen's stroke two pixels thick across it at `strokeY` if asked; all
// `times` as large both ways if asked.
PageImage photograph(int strokeY = -1, int times = 1)
{
    const int w = 200 * times, h = 400 * times;
    auto pixels = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(w) * h * 4, 255);
    const auto dark = [&](int y) {
        return (y >= 180 * times && y < 220 * times) || y / times == strokeY || y / times == strokeY + 1;
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w && dark(y); ++x)
            for (int c = 0; c < 3; ++c)
                (*pixels)[(static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)) * 4 +
                          static_cast<std::size_t>(c)] = 20;
    return {w, h, std::move(pixels)};
}

// The lines of a page as the recogniser gives them, one under another.
std::vector<RecognisedLine> recognised(const std::vector<Printed>& page)
{
    std::vector<RecognisedLine> lines;
    double y = 0.05, previous = y;
    for (const Printed& p : page) {
        const double top = p.besidePrevious ? previous : y;
        if (!p.blank)
            lines.push_back({p.text, p.conf, p.left.value_or(p.besidePrevious ? 0.55 : 0.1), top,
                             p.width.value_or(printedWidth(p.writing.empty() ? p.text : kThaiWitness)), p.height,
                             p.words, p.graphic,
                             p.writing, p.glyphs, p.others});
        previous = top;
        if (!p.besidePrevious)
            y += p.height + 0.02;
    }
    return lines;
}

// The record of the signed lines and a page read as given, one line under
// another, through the page reader and the verdict as the check makes it;
// `readAgain` scripts what reading a line again in named writings gives.
DocumentVerdict judged(const std::vector<std::string>& signedLines, const std::vector<Printed>& page,
                       bool photoKept = true, const std::function<void(ScriptedTextRecogniser&)>& readAgain = {},
                       int strokeY = -1)
{
    ScriptedTextRecogniser recogniser;
    if (readAgain)
        readAgain(recogniser);
    recogniser.script(ImageOrientation::up, recognised(page));
    const PageImage photo = photograph(strokeY);
    return DocumentAsk::verdict(recordOf(signedLines), SignedDocument::Verdict::verified(), false, kLocator, kCode,
                                "Ann", PageReader::diffInput(PageReader::read(photo.view(), recogniser)),
                                Source::published, photoKept ? std::optional(photo) : std::nullopt, recogniser);
}

std::vector<Printed> printed(const std::vector<std::string>& lines)
{
    std::vector<Printed> out;
    for (const std::string& line : lines)
        out.push_back(plain(line));
    return out;
}

const std::vector<std::string> kThaiLease = {"\u0E2A\u0E31\u0E0D\u0E0D\u0E32\u0E40\u0E0A\u0E48\u0E32",
                                             "\u0E04\u0E48\u0E32\u0E40\u0E0A\u0E48\u0E32\u0E40\u0E14\u0E37\u0E2D\u0E19",
                                             "\u0E1C\u0E39\u0E49\u0E40\u0E0A\u0E48\u0E32", kThaiWitness};

// Words a recogniser is unsure of: what it makes of writing it has no model
// for.
Printed unsureWords(std::string text, std::vector<double> words)
{
    double sum = 0;
    for (double w : words)
        sum += w;
    return {std::move(text), sum / static_cast<double>(words.size()), std::move(words)};
}

// The lease page as printed: its lines, a blank line and the block.
std::vector<Printed> printedWithBlock(const std::vector<std::string>& lines)
{
    std::vector<Printed> page = printed(lines);
    page.push_back(Printed{"", 0, {}, 0.03, true, true});
    page.push_back(plain("DOCUMENT 9aec 2ec9 588b bb27"));
    return page;
}

TEST(DocumentVerdictTest, EveryPieceOfInkIsAccountedForOrThePageIsNotPassed)
{
    const std::vector<std::string> lease = depositLines("2,500");
    struct Case {
        const char* what;
        std::function<void(std::vector<Printed>&)> change;
        const char* word;
        std::size_t unread = 0;
        std::size_t traces = 0;
    };
    const std::size_t block = lease.size() + 1;
    const Case cases[] = {
        {"the page as signed", [](std::vector<Printed>&) {}, "Signed."},
        {"a mark between two lines",
         [](std::vector<Printed>& p) { p.insert(p.begin() + 2, Printed{"", 0, {}, 0.05, true}); }, "Partly checked.", 1},
        {"a line of print no word was read in", [](std::vector<Printed>& p) { p.insert(p.begin() + 2, inkOfPrint()); },
         "Partly checked.", 1},
        {"a mark in the margin above the text",
         [](std::vector<Printed>& p) { p.insert(p.begin(), Printed{"", 0, {}, 0.05, true}); }, "Partly checked.", 1},
        {"a mark far taller than the print beside the lines",
         [](std::vector<Printed>& p) { p.insert(p.begin() + 3, Printed{"", 0, {}, 0.2, true}); }, "Partly checked.", 1},
        {"a hand's trace where the page is signed",
         [&](std::vector<Printed>& p) { p[block - 1] = Printed{"", 0, {}, 0.035, true}; }, "Signed.", 0, 1},
        {"words read plainly where the page is signed",
         [&](std::vector<Printed>& p) { p[block - 1] = plain("paid in cash"); }, "Changed."},
        {"words read unsure where the page is signed",
         [&](std::vector<Printed>& p) { p[block - 1] = unsureWords("pald ln cash", {0.5, 0.4, 0.6}); },
         "Signed.", 0, 1},
        {"a clause read plainly among the lines",
         [](std::vector<Printed>& p) { p.insert(p.begin() + 2, plain("The tenant waives the deposit in full.")); },
         "Changed."},
        {"a clause read unsure among the lines",
         [](std::vector<Printed>& p) { p.insert(p.begin() + 2, unsureWords("Tha tenart waivas", {0.5, 0.4, 0.3})); },
         "Partly checked.", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Printed> page = printedWithBlock(lease);
        c.change(page);
        const DocumentVerdict v = judged(lease, page);
        EXPECT_EQ(DocumentVerdict::rawValue(v.word), c.word);
        EXPECT_EQ(v.unreadInk.size(), c.unread);
        EXPECT_EQ(v.traces.size(), c.traces);
        for (const auto* inks : {&v.unreadInk, &v.traces})
            for (const DocumentVerdict::UnreadInk& ink : *inks) {
                ASSERT_TRUE(ink.crop);
                EXPECT_EQ(ink.crop->grey.size(),
                          static_cast<std::size_t>(ink.crop->width) * static_cast<std::size_t>(ink.crop->height));
            }
        if (v.word == Word::wasSigned) {
            EXPECT_EQ(v.allLinesMatchText(), "Every line on this page matches what they signed.");
        } else {
            EXPECT_FALSE(v.allLinesMatchText());
        }
        if (c.unread == 1 && v.unreadLines().size() == 1) {
            EXPECT_EQ(v.unreadLinesText(), "1 place on this page holds ink that could not be read, so it was not "
                                           "compared with what they signed:");
        }
        if (c.traces == 1) {
            EXPECT_EQ(v.tracesText(), "Where the page is signed, ink with no words read in it was taken for a "
                                      "handwritten signature:");
        }
    }
    // Without the photograph, the same, with nothing to show.
    std::vector<Printed> page = printedWithBlock(lease);
    page.insert(page.begin() + 2, inkOfPrint());
    const DocumentVerdict kept = judged(lease, page, false);
    EXPECT_EQ(DocumentVerdict::rawValue(kept.word), "Partly checked.");
    ASSERT_EQ(kept.unreadLines().size(), 1u);
    EXPECT_FALSE(kept.unreadLines()[0].crop);
}

TEST(DocumentVerdictTest, ASignedLineChangedOrMissingIsAChangeOnlyWhereThatWasReadPlainly)
{
    const std::vector<std::string> lease = depositLines("2,500");
    // The figure read plainly as another.
    std::vector<Printed> page = printedWithBlock(lease);
    page[1] = plain(depositLines("9,500")[1]);
    const DocumentVerdict figure = judged(lease, page);
    EXPECT_EQ(DocumentVerdict::rawValue(figure.word), "Changed.");
    EXPECT_EQ(figure.differenceSummary(), "1 of 6 lines differs:");
    // Read unsure, it may be the camera's misreading: not compared.
    page[1] = unsureWords(depositLines("9,500")[1], {0.9, 0.9, 0.9, 0.3, 0.9, 0.9, 0.9, 0.9, 0.9});
    const DocumentVerdict unsure = judged(lease, page);
    EXPECT_EQ(DocumentVerdict::rawValue(unsure.word), "Partly checked.");
    ASSERT_EQ(unsure.lostLines().size(), 1u);
    EXPECT_EQ(unsure.lostLines()[0].hides, std::vector<std::string>{lease[1]});

    // A signed line left off, nothing where it stood.
    std::vector<Printed> gone = printedWithBlock(lease);
    gone.erase(gone.begin() + 4);
    const DocumentVerdict left = judged(lease, gone);
    EXPECT_EQ(DocumentVerdict::rawValue(left.word), "Changed.");
    EXPECT_EQ(left.differenceSummary(), "1 of 6 lines differs:");
    ASSERT_EQ(left.differingRows().size(), 1u);
    EXPECT_EQ(left.differingRows()[0].kind, "missing");

    // The last signed line left off, and ink no word was read in under the
    // printed block (a ring, a scrawl): the signed lines are printed above
    // the block, so that ink hides none of them and the missing line is a
    // change.
    for (const Printed& mark : {Printed{"", 0, {}, 0.05, true}, inkOfPrint()}) {
        std::vector<Printed> below = printedWithBlock(lease);
        below.erase(below.begin() + static_cast<std::ptrdiff_t>(lease.size()) - 1);
        below.push_back(mark);
        const DocumentVerdict offAndBelow = judged(lease, below);
        EXPECT_EQ(DocumentVerdict::rawValue(offAndBelow.word), "Changed.");
        EXPECT_TRUE(offAndBelow.lostLines().empty());
        // The same ink above the block may hide it.
        std::vector<Printed> above = printedWithBlock(lease);
        above[lease.size() - 1] = mark;
        EXPECT_EQ(DocumentVerdict::rawValue(judged(lease, above).word), "Partly checked.");
    }

    // Two lines under a stamp: not read, and said to be where the ink is.
    std::vector<Printed> stamped = printedWithBlock(lease);
    stamped.erase(stamped.begin() + 1, stamped.begin() + 3);
    stamped.insert(stamped.begin() + 1, Printed{"", 0, {}, 0.07, true});
    const DocumentVerdict v = judged(lease, stamped);
    EXPECT_EQ(DocumentVerdict::rawValue(v.word), "Partly checked.");
    EXPECT_EQ(v.lostLinesText(), "2 lines they signed could not be read on this page: ink that could not be read "
                                 "stands where they were printed. Check them yourself against what they signed.");
    ASSERT_EQ(v.lostLines().size(), 1u);
    EXPECT_EQ(v.lostLines()[0].hides, (std::vector<std::string>{lease[1], lease[2]}));
    EXPECT_TRUE(v.lostLines()[0].crop);
    EXPECT_FALSE(v.pageNotComparedText());
    EXPECT_FALSE(v.differenceSummary());
}

TEST(DocumentVerdictTest, ALineInWritingNoModelHereReadsIsNamedAndNeverPassed)
{
    const std::vector<std::string> lease = depositLines("2,500");
    std::vector<Printed> page = printedWithBlock(lease);
    page[4] = Printed{"", 0, {}, 0.03, false, false, "Thai"};
    const DocumentVerdict v = judged(lease, page);
    EXPECT_EQ(DocumentVerdict::rawValue(v.word), "Partly checked.");
    EXPECT_EQ(v.noModelLinesText(), "This computer cannot read Thai writing, so 1 line on this page could not be "
                                    "compared: check these words yourself against what they signed.");
    ASSERT_EQ(v.noModelLines().size(), 1u);
    EXPECT_TRUE(v.noModelLines()[0].crop);
    EXPECT_EQ(v.noModelLines()[0].hides, std::vector<std::string>{kThaiWitness});
    // A stamp is never put down to a writing.
    std::vector<Printed> stamped = printedWithBlock(lease);
    stamped.insert(stamped.begin() + 2, Printed{"", 0, {}, 0.07, true});
    const DocumentVerdict s = judged(lease, stamped);
    EXPECT_FALSE(s.noModelLinesText());
    EXPECT_TRUE(s.unreadWritings.empty());
}

TEST(DocumentVerdictTest, ThaiReadInItsOwnModelIsComparedWhateverItsSpaces)
{
    // Thai sets no spaces between words; the recogniser's guesses at them
    // are no change.
    std::vector<Printed> page = printedWithBlock(kThaiLease);
    page[1] = plain("\u0E04\u0E48\u0E32 \u0E40\u0E0A\u0E48\u0E32\u0E40\u0E14\u0E37\u0E2D\u0E19");
    EXPECT_EQ(DocumentVerdict::rawValue(judged(kThaiLease, page).word), "Signed.");
    // A Thai word more is a change.
    page[1] = plain("\u0E04\u0E48\u0E32\u0E40\u0E0A\u0E48\u0E32\u0E40\u0E14\u0E37\u0E2D\u0E19 \u0E1F\u0E23\u0E35");
    EXPECT_EQ(DocumentVerdict::rawValue(judged(kThaiLease, page).word), "Changed.");
}

// Words of a signed line's own writing read surely as words of another
// (a Thai name read as English letters, Greek as figures) are no plain
// reading of that ink: only the line read again in its own writing's model
// can pass it or find it changed, and it passes only when every reading
// of it says what was signed and that was the line's one difference.
TEST(DocumentVerdictTest, WordsReadInAnotherWritingAreSettledOnlyByReadingThemInTheirOwn)
{
    const std::string landlord = "Landlord: \u0E2A\u0E21\u0E28\u0E23\u0E35 \u0E21\u0E35\u0E2A\u0E38\u0E02";
    const std::string otherName = "Landlord: \u0E2A\u0E21\u0E28\u0E23\u0E35 \u0E43\u0E08\u0E14\u0E35";
    const std::string asLatin = "Landlord: \u0E2A\u0E21\u0E28\u0E23\u0E35 Gau";
    const std::string keys = "\u039A\u03BB\u03B5\u03B9\u03B4\u03B9\u03AC: \u03B4\u03CD\u03BF \u03C3\u03B5\u03C4";
    const std::string keysAsFigures = "\u039A\u03BB\u03B5\u03B9\u03B4\u03B9\u03AC: 600 \u03C3\u03B5\u03C4";
    const std::string keysThree =
        "\u039A\u03BB\u03B5\u03B9\u03B4\u03B9\u03AC: \u03C4\u03C1\u03AF\u03B1 \u03C3\u03B5\u03C4";
    const std::vector<std::string> thaiAndLatn = {"Thai", "Latn"};
    const std::vector<std::string> greek = {"Grek"};
    // "Signed by the landlord and the tenant", a line of Thai alone: read
    // with some of its ink also made into an English word, and its letters
    // parted where Thai sets no space; and so read with "the buyer" where
    // the tenant was signed.
    const std::string signedBy = "\u0E25\u0E07\u0E19\u0E32\u0E21\u0E42\u0E14\u0E22\u0E1C\u0E39\u0E49"
                                 "\u0E43\u0E2B\u0E49\u0E40\u0E0A\u0E48\u0E32\u0E41\u0E25\u0E30\u0E1C"
                                 "\u0E39\u0E49\u0E40\u0E0A\u0E48\u0E32";
    const std::string signedByParted = "\u0E25\u0E07\u0E19\u0E32 \u0E21\u0E42\u0E14\u0E22 \u0E1C\u0E39"
                                       "\u0E49\u0E43\u0E2B\u0E49\u0E40\u0E0A\u0E48\u0E32\u0E41\u0E25"
                                       "\u0E30\u0E1C\u0E39\u0E49\u0E40\u0E0A\u0E48\u0E32 lay";
    const std::string buyerParted = "\u0E25\u0E07\u0E19\u0E32 \u0E21\u0E42\u0E14\u0E22 \u0E1C\u0E39"
                                    "\u0E49\u0E43\u0E2B\u0E49\u0E40\u0E0A\u0E48\u0E32\u0E41\u0E25"
                                    "\u0E30\u0E1C\u0E39\u0E49\u0E0B\u0E37\u0E49\u0E2D lay";
    // "Landlord Somsri Meesuk" in Thai alone, its first word parted and the
    // last read as English letters; and so read with another first name.
    const std::string landlordThai = "\u0E1C\u0E39\u0E49\u0E43\u0E2B\u0E49\u0E40\u0E0A\u0E48\u0E32 "
                                     "\u0E2A\u0E21\u0E28\u0E23\u0E35 \u0E21\u0E35\u0E2A\u0E38\u0E02";
    const std::string landlordThaiAsLatin = "\u0E1C\u0E39\u0E49\u0E43\u0E2B\u0E49 \u0E40\u0E0A\u0E48\u0E32 "
                                            "\u0E2A\u0E21\u0E28\u0E23\u0E35 Gau";
    const std::string otherLandlordAsLatin = "\u0E1C\u0E39\u0E49\u0E43\u0E2B\u0E49 \u0E40\u0E0A\u0E48\u0E32 "
                                             "\u0E2A\u0E21\u0E0A\u0E32\u0E22 Gau";
    // "The tenant pays the deposit on signing", its first word (ผู้) read
    // as English letters; and so read without "on signing" (เมื่อลงนาม).
    const std::string tenantPays = "\u0E1C\u0E39\u0E49\u0E40\u0E0A\u0E48\u0E32\u0E27\u0E32\u0E07\u0E40"
                                   "\u0E07\u0E34\u0E19\u0E1B\u0E23\u0E30\u0E01\u0E31\u0E19\u0E40\u0E21"
                                   "\u0E37\u0E48\u0E2D\u0E25\u0E07\u0E19\u0E32\u0E21";
    const std::string tenantAsLatin = "Aiwa \u0E40\u0E0A\u0E48\u0E32\u0E27\u0E32\u0E07\u0E40\u0E07\u0E34"
                                      "\u0E19\u0E1B\u0E23\u0E30\u0E01\u0E31\u0E19\u0E40\u0E21\u0E37\u0E48"
                                      "\u0E2D\u0E25\u0E07\u0E19\u0E32\u0E21";
    const std::string tenantAsLatinCut = "Aiwa \u0E40\u0E0A\u0E48\u0E32\u0E27\u0E32\u0E07\u0E40\u0E07"
                                         "\u0E34\u0E19\u0E1B\u0E23\u0E30\u0E01\u0E31\u0E19";
    const std::vector<std::string> thai = {"Thai"};
    const auto lines = [](std::vector<std::string> texts) {
        std::vector<RecognisedLine> out;
        for (std::string& text : texts)
            out.push_back({std::move(text), kEnglishConfidence});
        return out;
    };
    struct Case {
        const char* what;
        std::string signedLine;
        std::string read;
        std::vector<std::string> writings;
        // What reading it again gives; nothing: it cannot be read so.
        std::optional<std::vector<std::string>> again;
        const char* word;
        // A pen's stroke through the line's letters, in the photograph's
        // pixels.
        int strokeY = -1;
    };
    const Case cases[] = {
        {"read again as signed", landlord, asLatin, thaiAndLatn, std::vector{landlord, landlord}, "Signed."},
        {"Greek read again as signed", keys, keysAsFigures, greek, std::vector{keys}, "Signed."},
        {"not read again", landlord, asLatin, thaiAndLatn, std::nullopt, "Partly checked."},
        {"read again, once as signed and once not", landlord, asLatin, thaiAndLatn,
         std::vector{landlord, otherName}, "Partly checked."},
        {"read again plainly as another name", landlord, asLatin, thaiAndLatn, std::vector{otherName, otherName},
         "Changed."},
        {"a Thai word replaced by a Latin one, read again", landlord, asLatin, thaiAndLatn,
         std::vector{asLatin, asLatin}, "Changed."},
        {"a Greek number word changed, read again", keys, keysAsFigures, greek, std::vector{keysThree}, "Changed."},
        {"a word added beside the word read in another writing", landlord,
         "Landlord: not \u0E2A\u0E21\u0E28\u0E23\u0E35 Gau", thaiAndLatn, std::vector{landlord, landlord},
         "Partly checked."},
        {"words added plainly beside a Greek word read as figures", keys,
         keysAsFigures + " \u03BA\u03B1\u03B9 \u03C4\u03C1\u03AF\u03B1", greek, std::nullopt, "Changed."},
        // The second line stands 40 to 52 pixels down the photograph.
        {"struck through, read again as signed", landlord, asLatin, thaiAndLatn, std::vector{landlord, landlord},
         "Partly checked.", 45},
        // Where the writing sets no spaces, where the reading parted words
        // is no further difference; a Thai word read otherwise is.
        {"Thai parted and read in English too, read again as signed", signedBy, signedByParted, thai,
         std::vector{signedBy, signedBy}, "Signed."},
        {"Thai read with another word, parted and read in English too, read again as signed", signedBy,
         buyerParted, thai, std::vector{signedBy, signedBy}, "Partly checked."},
        {"a Thai word read in English beside one parted, read again as signed", landlordThai,
         landlordThaiAsLatin, thai, std::vector{landlordThai, landlordThai}, "Signed."},
        {"a Thai word read in English beside another name, read again as signed", landlordThai,
         otherLandlordAsLatin, thai, std::vector{landlordThai, landlordThai}, "Partly checked."},
        {"a Thai line's first word read in English, read again as signed", tenantPays, tenantAsLatin, thai,
         std::vector{tenantPays, tenantPays}, "Signed."},
        {"a Thai line's first word read in English and its end not read, read again as signed", tenantPays,
         tenantAsLatinCut, thai, std::vector{tenantPays, tenantPays}, "Changed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> lease = {"Agreed by the landlord and the tenant", c.signedLine,
                                                "Keys: two sets, handed over on the first day"};
        std::vector<Printed> page = printedWithBlock(lease);
        page[1] = plain(c.read);
        const DocumentVerdict v = judged(lease, page, true, [&](ScriptedTextRecogniser& r) {
            // The writing is one this computer reads, whether or not the
            // line can be read again in it.
            r.scriptInWriting(c.writings, {});
            if (c.again)
                r.scriptLineIn(c.writings, lines(*c.again));
        }, c.strokeY);
        EXPECT_EQ(DocumentVerdict::rawValue(v.word), c.word);
    }
    // With no photograph to read it again from, it is not compared either.
    const std::vector<std::string> lease = {"Agreed by the landlord and the tenant", landlord};
    std::vector<Printed> page = printedWithBlock(lease);
    page[1] = plain(asLatin);
    EXPECT_EQ(DocumentVerdict::rawValue(judged(lease, page, false).word), "Partly checked.");
}

TEST(DocumentVerdictTest, NoToleranceLetsADifferenceOfMeaningPass)
{
    // A lease line by line, and each line read otherwise in one way: a
    // change of meaning, a likely misread or a reading that differs only in
    // what changes no meaning. Read surely, a difference is a change; read
    // unsure, it is not compared; no difference is ever passed.
    const std::string tenantPays = "\u0E1C\u0E39\u0E49\u0E40\u0E0A\u0E48\u0E32\u0E08\u0E48\u0E32\u0E22"
                                   "\u0E04\u0E48\u0E32\u0E40\u0E0A\u0E48\u0E32";
    const std::string landlordPays = "\u0E1C\u0E39\u0E49\u0E43\u0E2B\u0E49\u0E40\u0E0A\u0E48\u0E32\u0E08"
                                     "\u0E48\u0E32\u0E22\u0E04\u0E48\u0E32\u0E40\u0E0A\u0E48\u0E32";
    const std::string withinOneMonth = "\u0E04\u0E37\u0E19\u0E40\u0E07\u0E34\u0E19\u0E20\u0E32\u0E22\u0E43"
                                       "\u0E19\u0E2B\u0E19\u0E36\u0E48\u0E07\u0E40\u0E14\u0E37\u0E2D\u0E19";
    const std::string withinFiveMonths = "\u0E04\u0E37\u0E19\u0E40\u0E07\u0E34\u0E19\u0E20\u0E32\u0E22\u0E43"
                                         "\u0E19\u0E2B\u0E49\u0E32\u0E40\u0E14\u0E37\u0E2D\u0E19";
    const std::string rice = "\u0E23\u0E27\u0E21\u0E04\u0E48\u0E32\u0E02\u0E49\u0E32\u0E27\u0E41\u0E25"
                             "\u0E30\u0E19\u0E49\u0E33";
    const std::string news = "\u0E23\u0E27\u0E21\u0E04\u0E48\u0E32\u0E02\u0E48\u0E32\u0E27\u0E41\u0E25"
                             "\u0E30\u0E19\u0E49\u0E33";
    const std::string deposit = "\u0E40\u0E07\u0E34\u0E19\u0E1B\u0E23\u0E30\u0E01\u0E31\u0E19 \u0E52,"
                                "\u0E55\u0E50\u0E50 \u0E1A\u0E32\u0E17";
    const std::string depositAltered = "\u0E40\u0E07\u0E34\u0E19\u0E1B\u0E23\u0E30\u0E01\u0E31\u0E19 "
                                       "\u0E59,\u0E55\u0E50\u0E50 \u0E1A\u0E32\u0E17";
    const std::string paidTo = "The deposit of 2,500 euros is paid to " + kThaiWitness + ".";
    const std::vector<std::string> lease = {"Deposit for the flat at 12 Harbour Road",
                                            paidTo,
                                            "It is returned within a month of the end of the lease",
                                            "The tenant is liable for damage",
                                            tenantPays,
                                            withinOneMonth,
                                            rice,
                                            deposit,
                                            "\u0E02\u0E32\u0E27\u0E41\u0E25\u0E30\u0E14\u0E33"};
    struct Case {
        const char* what;
        std::size_t line;
        std::string read;
        // The word when every word is read surely, and when read unsure.
        const char* sure;
        const char* unsure;
    };
    const std::vector<Case> cases = {
        {"not added on a line holding a Thai name", 1,
         "The deposit of 2,500 euros is not paid to " + kThaiWitness + ".", "Changed.", "Partly checked."},
        {"cents for euros beside Thai", 1, "The deposit of 2,500 cents is paid to " + kThaiWitness + ".", "Changed.",
         "Partly checked."},
        {"not read as dots", 3, "The tenant is .. liable for damage", "Changed.", "Partly checked."},
        {"a misread the tolerance forgives (rn for m)", 2, "It is retumed within a month of the end of the lease",
         "Partly checked.", "Partly checked."},
        {"a misread the tolerance forgives (one letter in six)", 2,
         "It is returnad within a month of the end of the lease", "Partly checked.", "Partly checked."},
        {"tenant for landlord", 4, landlordPays, "Changed.", "Partly checked."},
        {"a number word", 5, withinFiveMonths, "Changed.", "Partly checked."},
        {"a tone mark", 6, news, "Changed.", "Partly checked."},
        // The recogniser loses a mark set over a letter, a tone mark stacked
        // over a vowel above all, on pages that have it: a mark missing over
        // a letter that was read is never read plainly, whatever the word's
        // confidence. A mark added, or read as another mark, is.
        {"a tone mark lost", 6, "\u0E23\u0E27\u0E21\u0E04\u0E48\u0E32\u0E02\u0E32\u0E27\u0E41\u0E25\u0E30"
                                "\u0E19\u0E49\u0E33",
         "Partly checked.", "Partly checked."},
        {"a tone mark stacked over a vowel lost", 5,
         "\u0E04\u0E37\u0E19\u0E40\u0E07\u0E34\u0E19\u0E20\u0E32\u0E22\u0E43\u0E19\u0E2B\u0E19\u0E36"
         "\u0E07\u0E40\u0E14\u0E37\u0E2D\u0E19",
         "Partly checked.", "Partly checked."},
        {"a mark lost beside a word changed", 5,
         "\u0E04\u0E37\u0E19\u0E40\u0E07\u0E34\u0E19\u0E20\u0E32\u0E22\u0E43\u0E19\u0E2B\u0E19\u0E36"
         "\u0E07\u0E1B\u0E35",
         "Changed.", "Partly checked."},
        {"a syllable lost with its mark", 5,
         "\u0E04\u0E37\u0E19\u0E40\u0E07\u0E34\u0E19\u0E20\u0E32\u0E22\u0E43\u0E19\u0E2B\u0E07\u0E40"
         "\u0E14\u0E37\u0E2D\u0E19",
         "Changed.", "Partly checked."},
        {"a tone mark added", 8, "\u0E02\u0E49\u0E32\u0E27\u0E41\u0E25\u0E30\u0E14\u0E33", "Changed.",
         "Partly checked."},
        {"Thai digits", 7, depositAltered, "Changed.", "Partly checked."},
        // A clause sign on a line of Thai, whose words are the recogniser's
        // guesses, or on a letter-spaced line: added, lost, read as another
        // or moved, it is a difference. A question mark read as part of a
        // word is one read plainly; a sign standing apart from the words
        // may be a speck read as a point, so it leaves the line open and
        // never finds it changed.
        {"a full stop lost after a Thai name", 1, "The deposit of 2,500 euros is paid to " + kThaiWitness,
         "Partly checked.", "Partly checked."},
        {"a full stop read as a question mark after a Thai name", 1,
         "The deposit of 2,500 euros is paid to " + kThaiWitness + "?", "Changed.", "Partly checked."},
        {"a full stop moved on a line holding Thai", 1,
         "The deposit of 2,500 euros is paid. To " + kThaiWitness, "Partly checked.", "Partly checked."},
        {"a question mark standing after a Thai clause", 4, tenantPays + " ?", "Partly checked.",
         "Partly checked."},
        {"a semicolon added inside a Thai clause", 4,
         "\u0E1C\u0E39\u0E49\u0E40\u0E0A\u0E48\u0E32; \u0E08\u0E48\u0E32\u0E22\u0E04\u0E48\u0E32\u0E40"
         "\u0E0A\u0E48\u0E32",
         "Partly checked.", "Partly checked."},
        {"a full stop added on a letter-spaced line", 0,
         "D e p o s i t f o r t h e f l a t . a t 1 2 H a r b o u r R o a d", "Partly checked.", "Partly checked."},
        {"a colon added on a letter-spaced line", 3, "T h e t e n a n t i s : l i a b l e f o r d a m a g e",
         "Partly checked.", "Partly checked."},
        // Folding that changes no meaning.
        {"a Thai name parted otherwise, its full stop kept", 1,
         "The deposit of 2,500 euros is paid to \u0E2A\u0E21 \u0E0A\u0E32\u0E22\u0E43\u0E08\u0E14\u0E35.",
         "Signed.", "Signed."},
        {"a letter-spaced line", 3, "T h e t e n a n t i s l i a b l e f o r d a m a g e", "Signed.", "Signed."},
        {"spaces Thai does not set", 4,
         "\u0E1C\u0E39\u0E49\u0E40\u0E0A\u0E48\u0E32 \u0E08\u0E48\u0E32\u0E22 \u0E04\u0E48\u0E32\u0E40"
         "\u0E0A\u0E48\u0E32",
         "Signed.", "Signed."},
        {"case and typographic quotes", 0, "DEPOSIT FOR THE FLAT AT 12 HARBOUR ROAD", "Signed.", "Signed."},
        {"a speck before a Thai clause read as a point", 4, "." + tenantPays, "Signed.", "Signed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Printed> page = printedWithBlock(lease);
        page[c.line] = plain(c.read);
        const DocumentVerdict sure = judged(lease, page);
        EXPECT_EQ(DocumentVerdict::rawValue(sure.word), c.sure);
        page[c.line] = Printed{c.read, 0.5};
        const DocumentVerdict unsure = judged(lease, page);
        EXPECT_EQ(DocumentVerdict::rawValue(unsure.word), c.unsure);
        // What is not compared is shown as the camera saw it.
        if (unsure.word == DocumentVerdict::Word::partlyChecked) {
            ASSERT_FALSE(unsure.unreadInk.empty());
            EXPECT_TRUE(unsure.unreadInk[0].crop);
        }
    }
}

// A line read glyph by glyph, and the candidates the recogniser weighed
// for the glyphs at some places (counted without spaces).
std::vector<RecognisedGlyph> glyphsOf(const std::string& text,
                                      const std::vector<std::pair<std::size_t, std::vector<std::string>>>& doubts)
{
    std::vector<RecognisedGlyph> glyphs;
    for (char32_t c : scalars(text)) {
        if (c == U' ')
            continue;
        std::string glyph;
        appendUTF8(glyph, c);
        glyphs.push_back({glyph});
    }
    for (const auto& [at, candidates] : doubts)
        glyphs.at(at).alternatives = candidates;
    return glyphs;
}

// A long word read with one letter other than signed is what the
// comparison's tolerance takes for a likely misread. Read plainly (the word
// read surely, no other glyph weighed for the letter, the line read again
// alone saying the same), it is a change; read any less plainly, it is not
// compared; it is never passed unless the recogniser offered the signed
// letter.
TEST(DocumentVerdictTest, ALongWordReadPlainlyWithOneLetterOtherwiseIsAChange)
{
    const std::string returned = "It is returned within a month of the end of the lease";
    const std::string returnad = "It is returnad within a month of the end of the lease";
    // Russian: "In words: nine thousand euros", read as "ten thousand".
    const std::string nine = "\u041F\u0440\u043E\u043F\u0438\u0441\u044C\u044E: \u0434\u0435\u0432"
                             "\u044F\u0442\u044C \u0442\u044B\u0441\u044F\u0447 \u0435\u0432\u0440\u043E";
    const std::string ten = "\u041F\u0440\u043E\u043F\u0438\u0441\u044C\u044E: \u0434\u0435\u0441"
                            "\u044F\u0442\u044C \u0442\u044B\u0441\u044F\u0447 \u0435\u0432\u0440\u043E";
    const std::vector<std::string> latin = {"Latn"};
    const std::vector<std::string> cyrillic = {"Cyrl"};
    struct Case {
        const char* what;
        std::string signedLine;
        Printed read;
        std::vector<std::string> writings;
        // What reading it again alone gives; nothing: it cannot be read so.
        std::optional<std::vector<std::string>> again;
        const char* word;
    };
    Printed doubted = plain(returnad);
    // The a of "returnad" is the 11th glyph; the recogniser weighed o for it.
    doubted.glyphs = glyphsOf(returnad, {{10, {"o"}}});
    Printed offered = plain(returnad);
    offered.glyphs = glyphsOf(returnad, {{10, {"e"}}});
    Printed undoubted = plain(returnad);
    undoubted.glyphs = glyphsOf(returnad, {{0, {"l"}}});
    const Case cases[] = {
        {"read surely, read again the same", returned, plain(returnad), latin, std::vector{returnad}, "Changed."},
        {"in Russian, read surely, read again the same", nine, plain(ten), cyrillic, std::vector{ten, ten},
         "Changed."},
        {"read surely, a doubt on another glyph", returned, undoubted, latin, std::vector{returnad}, "Changed."},
        {"read surely, not read again", returned, plain(returnad), latin, std::nullopt, "Partly checked."},
        {"read surely, read again as signed", returned, plain(returnad), latin, std::vector{returned},
         "Partly checked."},
        {"read surely, read again once otherwise", returned, plain(returnad), latin,
         std::vector{returnad, std::string("It is returnod within a month of the end of the lease")},
         "Partly checked."},
        {"the letter doubted for another", returned, doubted, latin, std::vector{returnad}, "Partly checked."},
        {"read unsure", returned, Printed{returnad, 0.5}, latin, std::vector{returnad}, "Partly checked."},
        {"the signed letter offered", returned, offered, latin, std::vector{returnad}, "Signed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> lease = {"Deposit for the flat at 12 Harbour Road", c.signedLine,
                                                "The tenant is liable for damage"};
        std::vector<Printed> page = printedWithBlock(lease);
        page[1] = c.read;
        const DocumentVerdict v = judged(lease, page, true, [&](ScriptedTextRecogniser& r) {
            r.scriptInWriting(c.writings, {});
            if (c.again) {
                std::vector<RecognisedLine> readings;
                for (const std::string& text : *c.again)
                    readings.push_back({text, kEnglishConfidence});
                r.scriptLineIn(c.writings, readings);
            }
        });
        EXPECT_EQ(DocumentVerdict::rawValue(v.word), c.word);
    }
}

TEST(DocumentVerdictTest, AFigureSetAboveTheLineIsNeverReadAsTheFigureBesideIt)
{
    // 10² is a hundred; read on the line, "102" is another amount.
    const std::string raised = "The floor covers 10\u00B2 square metres";
    const std::string area = "The flat covers 55 m\u00B2 of floor";
    const std::vector<std::string> latin = {"Latn"};
    struct Case {
        const char* what;
        std::string signedLine;
        std::string read;
        const char* word;
        // Glyphs (counted without spaces) the recogniser doubted, and what
        // it offered for each.
        std::vector<std::pair<std::size_t, std::vector<std::string>>> doubts = {};
    };
    const Case cases[] = {
        {"the raised figure read on the line", raised, "The floor covers 102 square metres", "Partly checked."},
        // As the recogniser reads the product's printed page: a sign, the
        // figure on the line among the glyph's candidates.
        {"the raised figure read as a sign, its figure offered", raised, "The floor covers 10? square metres",
         "Partly checked.", {{16, {"7", "2", "%"}}}},
        {"the raised figure read as a sign, another figure offered", raised, "The floor covers 10? square metres",
         "Changed.", {{16, {"7", "3"}}}},
        {"the raised figure read raised", raised, raised, "Signed."},
        {"another figure read plainly", raised, "The floor covers 103 square metres", "Changed."},
        {"a raised figure read where none was signed", "The floor covers 102 square metres", raised, "Changed."},
        {"a unit's raised figure read on the line", area, "The flat covers 55 m2 of floor", "Signed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> lease = {"Deposit for the flat at 12 Harbour Road", c.signedLine,
                                                "The tenant is liable for damage"};
        std::vector<Printed> page = printedWithBlock(lease);
        page[1] = plain(c.read);
        if (!c.doubts.empty())
            page[1].glyphs = glyphsOf(c.read, c.doubts);
        // Read again alone, the line reads the same.
        const DocumentVerdict v = judged(lease, page, true, [&](ScriptedTextRecogniser& r) {
            r.scriptInWriting(latin, {});
            r.scriptLineIn(latin, {{c.read, kEnglishConfidence}, {c.read, kEnglishConfidence}});
        });
        EXPECT_EQ(DocumentVerdict::rawValue(v.word), c.word);
    }
    // The same in writing that sets no spaces, where a line is compared
    // letter by letter rather than word by word: "a flat of 10² square
    // metres" in Thai.
    const std::string flat = "\u0E2B\u0E49\u0E2D\u0E07\u0E0A\u0E38\u0E14";
    const std::string squareMetres = "\u0E15\u0E32\u0E23\u0E32\u0E07\u0E40\u0E21\u0E15\u0E23";
    const auto thai = [&](const std::string& figure) { return flat + " " + figure + " " + squareMetres; };
    const Case unspaced[] = {
        {"the raised figure read on the line, in Thai", thai("10\u00B2"), thai("102"), "Partly checked."},
        {"the raised figure read raised, in Thai", thai("10\u00B2"), thai("10\u00B2"), "Signed."},
        {"another figure read plainly, in Thai", thai("10\u00B2"), thai("103"), "Changed."},
        {"a raised figure read where none was signed, in Thai", thai("102"), thai("10\u00B2"), "Changed."},
        {"the raised figure read on the line and a letter changed, in Thai", thai("10\u00B2"),
         "\u0E2B\u0E49\u0E2D\u0E07\u0E0A\u0E38\u0E14 102 \u0E15\u0E32\u0E23\u0E32\u0E07\u0E40\u0E21\u0E15\u0E01",
         "Changed."},
    };
    for (const Case& c : unspaced) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> lease = {"Deposit for the flat at 12 Harbour Road", c.signedLine,
                                                "The tenant is liable for damage"};
        std::vector<Printed> page = printedWithBlock(lease);
        page[1] = plain(c.read);
        EXPECT_EQ(DocumentVerdict::rawValue(judged(lease, page).word), c.word);
    }
}

TEST(DocumentVerdictTest, AGlyphTheRecogniserDoubtedMatchesOnlyWhereItOfferedTheSignedOne)
{
    const std::string rice = "\u0E23\u0E27\u0E21\u0E04\u0E48\u0E32\u0E02\u0E49\u0E32\u0E27";
    const std::string news = "\u0E23\u0E27\u0E21\u0E04\u0E48\u0E32\u0E02\u0E48\u0E32\u0E27";
    const std::string payee = "The deposit of 2,500 euros is paid to \u0E2A\u0E21\u0E0A\u0E32\u0E22 "
                              "\u0E43\u0E08\u0E14\u0E35";
    const std::vector<std::string> lease = {"Deposit for the flat at 12 Harbour Road", "The total is due on signing",
                                            "It is returned within a month of the end of the lease", rice,
                                            payee + "."};
    struct Case {
        const char* what;
        std::size_t line;
        std::string read;
        std::vector<std::pair<std::size_t, std::vector<std::string>>> doubts;
        const char* word;
    };
    const std::vector<Case> cases = {
        {"i read where l was offered", 1, "The totai is due on signing", {{7, {"l"}}}, "Signed."},
        {"i read, l not offered", 1, "The totai is due on signing", {{7, {"1"}}}, "Partly checked."},
        {"a doubt elsewhere excuses nothing", 1, "The totai is due on signing", {{3, {"l"}}}, "Partly checked."},
        {"a figure read where the signed one was offered", 0, "Deposit for the flat at 18 Harbour Road",
         {{20, {"2"}}}, "Signed."},
        {"a figure read, another offered", 0, "Deposit for the flat at 18 Harbour Road", {{20, {"3"}}}, "Changed."},
        {"a tone mark read where the signed one was offered", 3, news, {{7, {"\u0E49"}}}, "Signed."},
        {"a tone mark read, none offered", 3, news, {}, "Changed."},
        // A letter read where the signed one was offered, and a tone mark
        // read as signed though the recogniser weighed another: only the
        // letter differs, so the line is read as it would be had the letter
        // been read surely.
        {"a doubted tone mark kept as read", 3, "\u0E23\u0E27\u0E21\u0E04\u0E48\u0E32\u0E03\u0E49\u0E32\u0E27",
         {{6, {"\u0E02"}}, {7, {"\u0E48"}}}, "Signed."},
        {"a doubted tone mark kept as read, the letter not offered", 3,
         "\u0E23\u0E27\u0E21\u0E04\u0E48\u0E32\u0E03\u0E49\u0E32\u0E27", {{6, {"\u0E01"}}, {7, {"\u0E48"}}},
         "Partly checked."},
        {"both doubts taken as offered", 3, "\u0E23\u0E27\u0E21\u0E04\u0E48\u0E32\u0E03\u0E48\u0E32\u0E27",
         {{6, {"\u0E02"}}, {7, {"\u0E49"}}}, "Signed."},
        // Letters read after a Thai name where the full stop is printed, on
        // a line whose figure keeps its comma: each doubted for others, they
        // leave the line unchecked; read surely, they are a change.
        {"letters read for a full stop, doubted", 4, payee + "\u0E21\u0E34", {{39, {"\u0E1B"}}, {40, {"\u0E35"}}},
         "Partly checked."},
        {"letters read for a full stop, surely", 4, payee + "\u0E21\u0E34", {}, "Changed."},
        // A word read as dots, its signs doubted for other signs, is still
        // a word the signed line does not hold.
        {"dots whose signs were doubted", 1, "The total is .. due on signing", {{10, {"'"}}, {11, {"\""}}},
         "Changed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Printed> page = printedWithBlock(lease);
        page[c.line] = plain(c.read);
        page[c.line].glyphs = glyphsOf(c.read, c.doubts);
        EXPECT_EQ(DocumentVerdict::rawValue(judged(lease, page).word), c.word);
    }
}

// Small Thai print read again larger may lose or change a tone mark: the
// recogniser then disagrees with itself, and whichever reading it kept, the
// line is neither passed nor found changed on the strength of one of them.
TEST(DocumentVerdictTest, ALineTheRecogniserReadTwoWaysMatchesOnlyWhereEveryReadingSaysWhatWasSigned)
{
    const std::string rice = "\u0E23\u0E27\u0E21\u0E04\u0E48\u0E32\u0E02\u0E49\u0E32\u0E27";
    const std::string news = "\u0E23\u0E27\u0E21\u0E04\u0E48\u0E32\u0E02\u0E48\u0E32\u0E27";
    const std::string riceSpaced = "\u0E23\u0E27\u0E21\u0E04\u0E48\u0E32 \u0E02\u0E49\u0E32\u0E27";
    const std::vector<std::string> lease = {kThaiLease[0], rice, kThaiLease[2], kThaiWitness};
    struct Case {
        const char* what;
        std::string kept;
        std::vector<RecognisedReading> others;
        const char* word;
    };
    // The other reading's tone mark (its eighth glyph) doubted, and what
    // the recogniser offered for it.
    const auto newsDoubted = [&](std::string offered) {
        return RecognisedReading{news, glyphsOf(news, {{7, {std::move(offered)}}})};
    };
    const std::vector<Case> cases = {
        {"kept as signed, read too with another tone mark", rice, {{news}}, "Partly checked."},
        {"kept with another tone mark, read too as signed", news, {{rice}}, "Partly checked."},
        {"kept as signed, read as signed and with another mark", rice, {{riceSpaced}, {news}}, "Partly checked."},
        {"every reading says what was signed", rice, {{riceSpaced}}, "Signed."},
        // Each other reading is held to the glyph rule of the kept one.
        {"read too with another mark, doubted for the signed one", rice, {newsDoubted("\u0E49")}, "Signed."},
        {"read too with another mark, doubted for a third", rice, {newsDoubted("\u0E4A")}, "Partly checked."},
        {"read too with another mark, its glyphs unknown", rice, {{news, {}}}, "Partly checked."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Read surely, and as the recogniser leaves a line it disagreed
        // with itself about: its words doubted.
        for (const double conf : {kEnglishConfidence, 0.45}) {
            std::vector<Printed> page = printedWithBlock(lease);
            page[1] = Printed{c.kept, conf};
            page[1].others = c.others;
            const DocumentVerdict v = judged(lease, page);
            EXPECT_EQ(DocumentVerdict::rawValue(v.word), c.word);
            if (v.word == DocumentVerdict::Word::partlyChecked) {
                // Shown as the camera saw it, standing over the signed line,
                // with the reading that differs from it: never one that says
                // the signed line beside "could not be read".
                ASSERT_EQ(v.unreadInk.size(), 1u);
                EXPECT_TRUE(v.unreadInk[0].crop);
                EXPECT_EQ(v.unreadInk[0].hides, std::vector<std::string>{rice});
                EXPECT_EQ(v.unreadInk[0].read, news);
            }
        }
    }
}

// A row the layout took for two lines, one of them a piece the recogniser
// read two ways, was read plainly nowhere: its sure piece may stand beside
// a misreading of what was signed. It is left open, never found "not part
// of what they signed"; a row of sure pieces alone still is.
TEST(DocumentVerdictTest, ARowJoinedFromAPieceReadTwoWaysIsNeverReadPlainly)
{
    const std::vector<std::string> lease = {kThaiLease[0], kThaiLease[1], kThaiLease[2], kThaiWitness};
    const std::string fiveMonths = "\u0E2B\u0E49\u0E32\u0E40\u0E14\u0E37\u0E2D\u0E19";
    const std::string sixMonths = "\u0E2B\u0E01\u0E40\u0E14\u0E37\u0E2D\u0E19";
    struct Case {
        const char* what;
        std::vector<RecognisedReading> others;
        const char* word;
    };
    const std::vector<Case> cases = {
        {"a piece read two ways beside a sure one", {{sixMonths}}, "Partly checked."},
        {"sure pieces alone", {}, "Changed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Printed> page = printedWithBlock(lease);
        // Each word's confidence known, as the recogniser gives them.
        const double conf = c.others.empty() ? kEnglishConfidence : 0.45;
        Printed piece{fiveMonths, conf, {conf}};
        piece.others = c.others;
        Printed sure{"paid in cash", kEnglishConfidence, {kEnglishConfidence, kEnglishConfidence, kEnglishConfidence}};
        sure.besidePrevious = true;
        page.insert(page.begin() + 3, {piece, sure});
        const DocumentVerdict v = judged(lease, page);
        EXPECT_EQ(DocumentVerdict::rawValue(v.word), c.word) << v.unsignedLinesText().value_or("");
    }
}

// A line read surely but without its first or last word, that word's ink
// standing as a place of its own on the line's row right against the
// line's end: the line was not read whole, and its difference is no plain
// change. It is left unchecked, never "Changed." for that alone, and never
// "Signed." however else the line differs. Ink or words anywhere else
// leave a plainly read difference a change.
TEST(DocumentVerdictTest, ALineReadWithoutAnEndWhoseInkStandsBesideItIsNotPlainlyChanged)
{
    constexpr double letter = 0.014;
    const std::string thaiRent = "\u0E1C\u0E39\u0E49\u0E40\u0E0A\u0E48\u0E32\u0E08\u0E48\u0E32\u0E22"
                                 "\u0E04\u0E48\u0E32\u0E40\u0E0A\u0E48\u0E32\u0E17\u0E38\u0E01\u0E40"
                                 "\u0E14\u0E37\u0E2D\u0E19";
    const std::string thaiTenant = "\u0E1C\u0E39\u0E49";
    const std::string thaiRestOfRent = thaiRent.substr(thaiTenant.size());
    const auto sure = [](const std::string& text, double left) {
        Printed p{text, kEnglishConfidence,
                  std::vector<double>(static_cast<std::size_t>(std::count(text.begin(), text.end(), ' ') + 1),
                                      kEnglishConfidence)};
        p.left = left;
        return p;
    };
    // Ink no word was read in on the row of the line before it.
    const auto inkBeside = [](double left, double width, double height = 0.03) {
        Printed p{"", 0, {}, height, true};
        p.besidePrevious = true;
        p.left = left;
        p.width = width;
        return p;
    };
    const std::string rest = "deposit of 2,500 euros is paid on signing";
    const double restLeft = 0.1 + 4 * letter;
    const double restEnd = restLeft + letter * static_cast<double>(rest.size());
    const std::string withoutLast = "The deposit of 2,500 euros is paid on";
    struct Case {
        const char* what;
        std::vector<std::string> signedLines;
        std::size_t line;
        std::vector<Printed> read;
        const char* word;
    };
    const std::vector<std::string> lease = depositLines("2,500");
    const std::vector<std::string> thai = {kThaiLease[0], thaiRent, kThaiLease[3]};
    const std::vector<Case> cases = {
        {"the first word lost, its ink before the line", lease, 1,
         {sure(rest, restLeft), inkBeside(0.1, 3 * letter)}, "Partly checked."},
        {"the same line with a figure changed too", lease, 1,
         {sure("deposit of 9,500 euros is paid on signing", restLeft), inkBeside(0.1, 3 * letter)},
         "Partly checked."},
        {"the last word lost, its ink after the line", lease, 1,
         {sure(withoutLast, 0.1), inkBeside(0.1 + letter * static_cast<double>(withoutLast.size()) + 0.01, 7 * letter)},
         "Partly checked."},
        {"a Thai line without its first cluster, its ink before the line", thai, 1,
         {sure(thaiRestOfRent, 0.1 + 3 * letter), inkBeside(0.1, 2 * letter)}, "Partly checked."},
        {"ink on the row far from the line's end", lease, 1,
         {sure(rest, restLeft), inkBeside(restEnd + 0.1, 3 * letter)}, "Changed."},
        {"ink beside the line far taller than its print", lease, 1,
         {sure(rest, restLeft), inkBeside(0.1, 3 * letter, 0.2)}, "Changed."},
        {"ink on a row of its own under the line", lease, 1,
         {sure(rest, restLeft), [&] {
              Printed p = inkBeside(0.1, 3 * letter);
              p.besidePrevious = false;
              return p;
          }()},
         "Changed."},
        {"a word read plainly right after a line read whole", lease, 1,
         {sure(lease[1], 0.1), [&] {
              Printed p = sure("not", 0.1 + letter * static_cast<double>(lease[1].size()) + 0.01);
              p.besidePrevious = true;
              return p;
          }()},
         "Changed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Printed> page = printedWithBlock(c.signedLines);
        page.erase(page.begin() + static_cast<std::ptrdiff_t>(c.line));
        page.insert(page.begin() + static_cast<std::ptrdiff_t>(c.line), c.read.begin(), c.read.end());
        const DocumentVerdict v = judged(c.signedLines, page);
        EXPECT_EQ(DocumentVerdict::rawValue(v.word), c.word);
        if (v.word == Word::partlyChecked) {
            // The line is shown for the person to check, with its crop.
            ASSERT_FALSE(v.unreadInk.empty());
            EXPECT_TRUE(std::any_of(v.unreadInk.begin(), v.unreadInk.end(), [&](const DocumentVerdict::UnreadInk& ink) {
                return ink.crop && std::find(ink.hides.begin(), ink.hides.end(), c.signedLines[c.line]) !=
                                       ink.hides.end();
            }));
        }
    }
}

// Two rows of print the layout took for one line: its box as tall as both,
// its reading the glyphs of both rows in turns, spaced out one by one. It
// is no reading of either, never a line "not part of what they signed",
// and the lines under it are never passed. A tall line read as words, or
// letters spaced out on a line of print's height, is read as it stands.
TEST(DocumentVerdictTest, TwoRowsReadAsOneLineGlyphByGlyphAreNotPlainlyChanged)
{
    const std::vector<std::string> lease = depositLines("2,500");
    const auto sure = [](const std::string& text, double height) {
        return Printed{text, kEnglishConfidence,
                       std::vector<double>(static_cast<std::size_t>(std::count(text.begin(), text.end(), ' ') + 1),
                                           kEnglishConfidence),
                       height};
    };
    struct Case {
        const char* what;
        Printed read;
        const char* word;
    };
    const std::vector<Case> cases = {
        {"two rows read glyph by glyph", sure("I l t e i s s r s e e t t o u f r a n n e y d", 0.08),
         "Partly checked."},
        {"a tall line read as words", sure("The tenant waives the deposit in full", 0.08), "Changed."},
        {"letters spaced out on a line's height", sure("n o t p a i d a t a l l", 0.03), "Changed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Printed> page = printedWithBlock(lease);
        // The return line and the line under it, read as one.
        page.erase(page.begin() + 2, page.begin() + 4);
        page.insert(page.begin() + 2, c.read);
        const DocumentVerdict v = judged(lease, page);
        EXPECT_EQ(DocumentVerdict::rawValue(v.word), c.word);
    }
}

TEST(DocumentVerdictTest, APageOfAnotherDocumentIsNeverJudgedAgainstABestFittingPage)
{
    // Two pages in Thai; a page of another Thai agreement read plainly lines
    // up with neither.
    std::vector<std::string> lease = kThaiLease;
    lease.push_back("\f");
    for (const std::string& line : kThaiLease)
        lease.push_back(line + " \u0E2A\u0E2D\u0E07");
    const std::vector<Printed> other = printedWithBlock(
        {"\u0E40\u0E07\u0E34\u0E19\u0E08\u0E48\u0E32\u0E22\u0E43\u0E2B\u0E49\u0E19\u0E49\u0E2D\u0E07\u0E0A\u0E32\u0E22",
         "\u0E40\u0E25\u0E34\u0E01\u0E44\u0E14\u0E49\u0E17\u0E31\u0E19\u0E17\u0E35",
         "\u0E1C\u0E39\u0E49\u0E40\u0E0A\u0E48\u0E32\u0E44\u0E21\u0E48\u0E15\u0E49\u0E2D\u0E07\u0E08\u0E48\u0E32\u0E22",
         "\u0E40\u0E1F\u0E2D\u0E23\u0E4C\u0E19\u0E34\u0E40\u0E08\u0E2D\u0E23\u0E4C"});
    const DocumentVerdict v = judged(lease, other);
    EXPECT_EQ(DocumentVerdict::rawValue(v.word), "Changed.");
    EXPECT_EQ(v.differenceSummary(), "This page is not the document that was signed.");
    // A stamp across two of its lines stands over none of what they signed:
    // the page is not theirs, and nothing says their lines are under it.
    std::vector<Printed> stamped = other;
    stamped.erase(stamped.begin() + 1, stamped.begin() + 3);
    stamped.insert(stamped.begin() + 1, Printed{"", 0, {}, 0.07, true});
    const DocumentVerdict s = judged(lease, stamped);
    EXPECT_EQ(DocumentVerdict::rawValue(s.word), "Changed.");
    EXPECT_EQ(s.differenceSummary(), "This page is not the document that was signed.");
    EXPECT_EQ(s.lostLinesText(), std::nullopt);
    EXPECT_EQ(s.unreadLinesText(), "1 place on this page holds ink that could not be read, so it was not compared "
                                   "with what they signed:");
    // An empty sheet under the code holds none of what they signed.
    const DocumentVerdict empty = judged(lease, printedWithBlock({}));
    EXPECT_NE(empty.word, Word::wasSigned);
}

// A page where nothing was read lines up with none of several signed
// pages: which page it is cannot be told, so its unread ink stands over
// none of their lines, and the page is left open.
TEST(DocumentVerdictTest, UnreadInkOnAPageThatLinesUpWithNoSignedPageHidesNoneOfTheirLines)
{
    std::vector<std::string> lease = kThaiLease;
    lease.push_back("\f");
    for (const std::string& line : kThaiLease)
        lease.push_back(line + " \u0E2A\u0E2D\u0E07");
    std::vector<Printed> unread = printedWithBlock({});
    unread.insert(unread.begin(), 4, inkOfPrint());
    const DocumentVerdict v = judged(lease, unread);
    EXPECT_EQ(DocumentVerdict::rawValue(v.word), "Partly checked.");
    EXPECT_FALSE(v.unreadInk.empty());
    for (const DocumentVerdict::UnreadInk& ink : v.unreadInk)
        EXPECT_EQ(ink.hides, std::vector<std::string>{});
    EXPECT_EQ(v.lostLinesText(), std::nullopt);
    // A document of one page is that page: its lines are where its ink is.
    const DocumentVerdict one = judged(kThaiLease, unread);
    EXPECT_EQ(DocumentVerdict::rawValue(one.word), "Partly checked.");
    EXPECT_EQ(one.lostLinesText(), "4 lines they signed could not be read on this page: ink that could not be read "
                                   "stands where they were printed. Check them yourself against what they signed.");
}

// Ink the page's reading read no words in, standing alone where one signed
// line was lost, is read again as a line in that line's writing: it is
// that line only where every reading says it and no stroke runs through it;
// anything else leaves it open where it stands.
TEST(DocumentVerdictTest, InkStandingWhereOneSignedLineWasLostIsReadAgainAsThatLine)
{
    const std::vector<std::string> lease = {"Agreed by the landlord and the tenant", "Landlord: Anna Berg",
                                            "Keys: two sets, handed over on the first day"};
    const std::vector<std::string> greekLease = {
        "\u039C\u03AC\u03C1\u03C4\u03C5\u03C1\u03B1\u03C2",
        "\u039F \u03B5\u03BA\u03BC\u03B9\u03C3\u03B8\u03C9\u03C4\u03AE\u03C2 "
        "\u03BC\u03B9\u03C3\u03B8\u03CE\u03BD\u03B5\u03B9",
        "\u039C\u03B1\u03C1\u03AF\u03B1 \u039B\u03CC\u03C0\u03B5\u03B6"};
    const auto readings = [](std::vector<std::string> texts) {
        std::vector<RecognisedLine> out;
        for (std::string& text : texts)
            out.push_back({std::move(text), kEnglishConfidence, 0, 0, 1, 1, {kEnglishConfidence}});
        return out;
    };
    struct Case {
        const char* what;
        const std::vector<std::string>* signedLines;
        std::vector<std::string> writings;
        // What reading it again gives; nothing: it cannot be read so.
        std::optional<std::vector<std::string>> again;
        const char* word;
        // A pen's stroke through the line, in the photograph's pixels (the
        // second line stands 40 to 52 pixels down).
        int strokeY = -1;
        // The ink taken for a picture rather than for print.
        bool picture = false;
    };
    const Case cases[] = {
        {"read again as the signed line", &lease, {"Latn"}, std::vector<std::string>{lease[1]}, "Signed."},
        {"taken for a picture, read again as the signed line", &lease, {"Latn"},
         std::vector<std::string>{lease[1]}, "Signed.", -1, true},
        {"Greek, read again as the signed line", &greekLease, {"Grek"}, std::vector<std::string>{greekLease[1]},
         "Signed."},
        {"not read again", &lease, {"Latn"}, std::nullopt, "Partly checked."},
        {"read again as another line", &lease, {"Latn"}, std::vector<std::string>{"Landlord: Omar Haddad"},
         "Partly checked."},
        {"read again two ways", &lease, {"Latn"}, std::vector<std::string>{lease[1], "Landlord: Anna Borg"},
         "Partly checked."},
        {"struck through, read again as the signed line", &lease, {"Latn"}, std::vector<std::string>{lease[1]},
         "Partly checked.", 45},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Printed> page = printedWithBlock(*c.signedLines);
        page[1] = c.picture ? Printed{"", 0, {}, 0.03, true} : inkOfPrint();
        const DocumentVerdict v = judged(*c.signedLines, page, true, [&](ScriptedTextRecogniser& r) {
            if (c.writings != std::vector<std::string>{"Latn"})
                r.scriptInWriting(c.writings, {});
            if (c.again)
                r.scriptLineIn(c.writings, readings(*c.again));
        }, c.strokeY);
        EXPECT_EQ(DocumentVerdict::rawValue(v.word), c.word);
        if (v.word == Word::partlyChecked) {
            ASSERT_EQ(v.lostLines().size(), 1u);
            EXPECT_EQ(v.lostLines()[0].hides, std::vector<std::string>{(*c.signedLines)[1]});
        }
    }
    // With no photograph to read it again from, it stays open.
    std::vector<Printed> page = printedWithBlock(lease);
    page[1] = inkOfPrint();
    EXPECT_EQ(DocumentVerdict::rawValue(judged(lease, page, false).word), "Partly checked.");
}

// The printed block carries the code of the signing it was printed for: a
// block with another code is none of this signing's print, and is never
// passed; not compared, as a code misread may read surely.
TEST(DocumentVerdictTest, ABlockCarryingAnotherSigningsCodeIsNotPassed)
{
    const std::vector<std::string> lease = depositLines("2,500");
    struct Case {
        const char* what;
        Printed block;
        const char* word;
    };
    const std::vector<Case> cases = {
        {"the asked code", plain("DOCUMENT 9aec 2ec9 588b bb27"), "Signed."},
        {"another code", plain("DOCUMENT 1111 2222 3333 4444"), "Partly checked."},
        {"one figure of the code another", plain("DOCUMENT 9aec 2ec9 588b bb28"), "Partly checked."},
        {"another code with its time", plain("DOCUMENT 1111 2222 3333 4444 SIGNED MAY 1, 2025"),
         "Partly checked."},
        {"another code read unsurely", {"DOCUMENT 1111 2222 3333 4444", 0.5, {0.95, 0.4, 0.4, 0.4, 0.4}},
         "Partly checked."},
    };
    for (const Case& c : cases) {
        std::vector<Printed> page = printed(lease);
        page.push_back(Printed{"", 0, {}, 0.03, true, true});
        page.push_back(c.block);
        for (const bool photoKept : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (photoKept ? ", photographed" : ", its text alone"));
            const DocumentVerdict v = judged(lease, page, photoKept);
            EXPECT_EQ(DocumentVerdict::rawValue(v.word), c.word);
            if (v.word == Word::partlyChecked) {
                ASSERT_EQ(v.unreadInk.size(), 1u);
                EXPECT_EQ(v.unreadInk[0].read, std::optional<std::string>(c.block.text));
            }
        }
    }
}

// The stamp's print the page's reading did not say is read again by the
// recogniser the check was given, and what that reading says decides it:
// the stamp's own line accounts for the stamp's print, another signing's
// code leaves it open, and the stamp's line read plainly with another time
// at every scale it is read again at is a line they never signed, even
// where the page's own reading of it said nothing plainly.
TEST(DocumentVerdictTest, TheStampIsReadAgainByTheRecogniserTheCheckWasGiven)
{
    std::vector<std::string> lease = tenLines();
    lease.resize(5);
    const SignedDocument record = recordOf(lease);
    SignedDocument later = record;
    later.signed_at = "2025-06-01T12:00:00Z";
    struct Case {
        const char* what;
        std::string stampReads;
        const char* word;
        // How many times as large the photograph is: its stamp, twice as
        // large, is read again at more than one scale.
        int times = 1;
    };
    const std::vector<Case> cases = {
        {"the stamp as the signing prints it", SignedPage::stampLineText(record), "Signed."},
        {"another signing's code", "DOCUMENT 1111 2222 3333 4444", "Partly checked."},
        {"another time, read again at one scale", SignedPage::stampLineText(later), "Partly checked."},
        {"another time, read again at two scales", SignedPage::stampLineText(later), "Changed.", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The signed lines, the mark over the block, and under it the
        // stamp's line misread, over a stroke of the photograph's ink.
        std::vector<Printed> page = printed(lease);
        page.push_back(Printed{"", 0, {}, 0.03, true});
        page.push_back(Printed{"pocument 9aec 2ec9 588b bb27 sicnep", 0.5, {0.3, 0.6, 0.6, 0.6, 0.6, 0.3}});
        ScriptedTextRecogniser pageReader;
        pageReader.script(ImageOrientation::up, recognised(page));
        ScriptedTextRecogniser given;
        given.script(ImageOrientation::up, {RecognisedLine{c.stampReads, 0.95, 0.05, 0.2, 0.9, 0.6, {0.95}}});
        const PageImage photo = photograph(143, c.times);
        const DocumentVerdict v = DocumentAsk::verdict(
            record, SignedDocument::Verdict::verified(), false, kLocator, kCode, "Ann",
            PageReader::diffInput(PageReader::read(photo.view(), pageReader)), Source::published, photo, given);
        EXPECT_EQ(DocumentVerdict::rawValue(v.word), c.word);
        EXPECT_FALSE(given.calls().empty());
        if (v.word == DocumentVerdict::Word::changed) {
            // The line listed is the stamp's as read again, not the page's
            // misreading of it.
            ASSERT_EQ(v.unsignedRows().size(), 1u);
            EXPECT_EQ(v.unsignedRows()[0].read, std::optional<std::string>(c.stampReads));
        }
    }
}

TEST(DocumentVerdictTest, APageReadAtTheWrongTurnIsReadAtTheOthersBeforeItIsCalledChanged)
{
    const std::vector<std::string> lease = tenLines();
    // What the lease's print makes read at the wrong turn: plain, sure
    // lines, none of them signed.
    std::vector<std::string> wrongTurn;
    for (const std::string& line : lease)
        wrongTurn.push_back(std::string(line.rbegin(), line.rend()));
    std::vector<std::string> oneChanged = lease;
    oneChanged[4] = "Clause 4 of the agreement costs $904.00";
    struct Case {
        const char* what;
        // What the page reads at each turn but the one it was read at.
        std::map<ImageOrientation, std::vector<std::string>> atTurns;
        std::string_view word;
        std::optional<std::string> summary;
    };
    const std::vector<Case> cases = {
        {"the page upside down", {{ImageOrientation::down, lease}}, "Signed.", std::nullopt},
        {"sideways, another turn reading nothing but print read wrong",
         {{ImageOrientation::down, wrongTurn}, {ImageOrientation::left, lease}},
         "Signed.",
         std::nullopt},
        // The turn that lines up is compared as strictly as any reading.
        {"upside down with a line changed", {{ImageOrientation::down, oneChanged}}, "Changed.",
         "1 of 10 lines differs:"},
        {"lining up at no turn", {{ImageOrientation::down, wrongTurn}}, "Changed.",
         std::string(PaperDiff::Words::notThisDocument)},
    };
    for (const Case& c : cases) {
        ScriptedTextRecogniser recogniser;
        recogniser.script(ImageOrientation::up, recognised(printed(wrongTurn)));
        for (const auto& [turn, lines] : c.atTurns)
            recogniser.script(turn, recognised(printed(lines)));
        const PageImage photo = photograph(143);
        const DocumentVerdict v = DocumentAsk::verdict(
            recordOf(lease), SignedDocument::Verdict::verified(), false, kLocator, kCode, "Ann",
            PageReader::diffInput(PageReader::read(photo.view(), recogniser)), Source::published, photo, recogniser);
        EXPECT_EQ(DocumentVerdict::rawValue(v.word), c.word) << c.what;
        EXPECT_EQ(v.differenceSummary(), c.summary) << c.what;
    }

    // A page that lines up where it was read is judged as read, never read
    // again at another turn.
    ScriptedTextRecogniser recogniser;
    recogniser.script(ImageOrientation::up, recognised(printed(oneChanged)));
    recogniser.script(ImageOrientation::down, recognised(printed(lease)));
    const PageImage photo = photograph();
    const DocumentVerdict v = DocumentAsk::verdict(
        recordOf(lease), SignedDocument::Verdict::verified(), false, kLocator, kCode, "Ann",
        PageReader::diffInput(PageReader::read(photo.view(), recogniser)), Source::published, photo, recogniser);
    EXPECT_EQ(DocumentVerdict::rawValue(v.word), "Changed.");
    EXPECT_EQ(recogniser.calls(), std::vector<ImageOrientation>{ImageOrientation::up});
}

TEST(DocumentVerdictTest, SigningDayAndTimeInTheViewersZone)
{
    const DocumentVerdict v = verdictOf(tenLines(), tenLines(), "Ann");
    EXPECT_EQ(v.signedDateText("America/Los_Angeles", "en_US"), "April 30, 2025");
    EXPECT_EQ(v.signedAtText("America/Los_Angeles", "en_US"), "April 30, 2025, 8:30 PM, Pacific Daylight Time");
    EXPECT_EQ(v.signedAtText("UTC", "en_US"), "May 1, 2025, 3:30 AM, Coordinated Universal Time");
    EXPECT_EQ(v.headline("America/Los_Angeles", "en_US"), "By Ann, April 30, 2025.");

    DocumentVerdict winter = v;
    winter.document->signed_at = "2025-01-15T20:00:00Z";
    EXPECT_EQ(winter.signedAtText("America/Los_Angeles", "en_US"), "January 15, 2025, 12:00 PM, Pacific Standard Time");

    DocumentVerdict unreadable = v;
    unreadable.document->signed_at = "2025-05-01 03:30";
    EXPECT_EQ(unreadable.signedDateText("UTC", "en_US"), "");
    EXPECT_EQ(unreadable.signedAtText("UTC", "en_US"), "");
    EXPECT_EQ(unreadable.headline("UTC", "en_US"), "By Ann, .");
}

TEST(DocumentVerdictTest, NameOnThePageAndRawValues)
{
    const std::vector<std::string> words = {"signed", "ann", "lee"};
    EXPECT_TRUE(DocumentVerdict::firstNameOnPage("ANN Lee", words));
    EXPECT_TRUE(DocumentVerdict::firstNameOnPage("\u0410nn", words)) << "look-alikes fold";
    EXPECT_FALSE(DocumentVerdict::firstNameOnPage("Lee Ann", {"ann"}));
    EXPECT_FALSE(DocumentVerdict::firstNameOnPage(" - ", words));

    EXPECT_EQ(DocumentVerdict::rawValue(Word::wasSigned), "Signed.");
    EXPECT_EQ(DocumentVerdict::wordFromRawValue("Changed."), Word::changed);
    EXPECT_EQ(DocumentVerdict::wordFromRawValue("Not signed."), Word::notSigned);
    EXPECT_EQ(DocumentVerdict::wordFromRawValue("Partly checked."), Word::partlyChecked);
    EXPECT_FALSE(DocumentVerdict::wordFromRawValue("signed"));
    EXPECT_EQ(DocumentVerdict::sourceFromRawValue("answered"), Source::answered);
    EXPECT_FALSE(DocumentVerdict::sourceFromRawValue("Published"));
}

} } // namespace
} // namespace velmora
