#include "VelmoraVault/Documents/DocumentVerdict.h"

#include "VelmoraVault/Platform/TextRecogniser/ScriptedTextRecogniser.h"

#include <gtest/gtest.h>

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

// What an English model makes of the Thai name, and how sure it is of that:
// far less than of the English lines it reads.
constexpr const char* kThaiAsEnglish = "aun Tax";
constexpr double kThaiAsEnglishConfidence = 0.25;
constexpr double kEnglishConfidence = 0.96;

// The page as a recogniser without a Thai model reads it, one line under
// another; without the photograph kept only that reading is at hand.
DocumentVerdict readWithoutThai(const std::vector<std::string>& read, bool photoKept = true)
{
    ScriptedTextRecogniser recogniser;
    std::vector<RecognisedLine> lines;
    for (std::size_t k = 0; k < read.size(); ++k)
        lines.push_back({read[k], read[k] == kThaiAsEnglish ? kThaiAsEnglishConfidence : kEnglishConfidence, 0.1,
                         0.05 + 0.05 * static_cast<double>(k), 0.8, 0.03});
    recogniser.script(ImageOrientation::up, lines);
    const std::uint8_t white[4] = {255, 255, 255, 255};
    const PageImage photo{1, 1, std::make_shared<const std::vector<std::uint8_t>>(white, white + 4)};
    const std::vector<OCRLine> english = PageReader::read(photo.view(), recogniser);
    return DocumentAsk::verdict(recordOf(depositLines("2,500")), SignedDocument::Verdict::verified(), false, kLocator,
                                kCode, "Ann", PageReader::diffInput(english), Source::published,
                                photoKept ? std::optional(photo) : std::nullopt, recogniser);
}

// The deposit page as printed with the amount given and the Thai line as an
// English model reads it (or, with none, not read at all).
std::vector<std::string> depositRead(const std::string& amount, std::optional<std::string> thai = kThaiAsEnglish)
{
    std::vector<std::string> lines = depositLines(amount);
    if (thai)
        lines[4] = *thai;
    else
        lines.erase(lines.begin() + 4);
    return lines;
}

TEST(DocumentVerdictTest, ALineInWritingWithoutAModelIsSetApartAndTheRestDecides)
{
    const std::string cannotRead = "This computer cannot read Thai writing, so 1 line on this page could not be "
                                   "compared: check these words yourself against what they signed.";

    // A figure changed on a line that could be read is found, whatever else
    // could not be read.
    const DocumentVerdict changed = readWithoutThai(depositRead("9,500"));
    EXPECT_EQ(DocumentVerdict::rawValue(changed.word), "Changed.");
    ASSERT_TRUE(changed.pageCompared);
    EXPECT_EQ(changed.paper->total, 5);
    EXPECT_EQ(changed.differenceSummary(), "1 of 5 lines differs:");
    ASSERT_EQ(changed.differingRows().size(), 1u);
    EXPECT_EQ(DocumentVerdict::changeWords(changed.differingRows()[0]),
              std::make_pair(std::vector<std::string>{"2,500"}, std::vector<std::string>{"9,500"}));
    EXPECT_FALSE(changed.pageNotComparedText());
    EXPECT_EQ(changed.noModelLinesText(), cannotRead);
    ASSERT_EQ(changed.noModelRows().size(), 1u);
    EXPECT_EQ(changed.noModelRows()[0].signedText, kThaiWitness);
    EXPECT_EQ(changed.noModelRows()[0].read, kThaiAsEnglish);
    EXPECT_FALSE(changed.noModelRows()[0].changes);
    EXPECT_TRUE(changed.unsignedRows().empty()) << "the camera's reading of the Thai line is no added line";

    // Unchanged: "Signed." over the lines that could be compared, and the
    // Thai line named as not compared.
    for (const std::optional<std::string>& thai : {std::optional<std::string>(kThaiAsEnglish), std::optional<std::string>()}) {
        SCOPED_TRACE(thai.value_or("Thai line not read"));
        const DocumentVerdict same = readWithoutThai(depositRead("2,500", thai));
        EXPECT_EQ(DocumentVerdict::rawValue(same.word), "Signed.");
        EXPECT_TRUE(same.pageCompared);
        EXPECT_FALSE(same.allLinesMatch());
        EXPECT_EQ(same.allLinesMatchText(), "Every line that could be compared matches what they signed.");
        EXPECT_EQ(same.noModelLinesText(), cannotRead);
        ASSERT_EQ(same.noModelRows().size(), 1u);
        EXPECT_EQ(same.noModelRows()[0].read, thai);
        EXPECT_FALSE(same.notReadLinesText());
    }

    // A clause printed beside the unread line, before it or after it, is no
    // reading of it: it was never signed, and the unread line keeps its
    // reading. In its place, it is no reading of it either.
    const std::string clause = "The tenant also pays the landlord's legal costs";
    for (const std::size_t at : {4u, 5u}) {
        SCOPED_TRACE(at);
        std::vector<std::string> added = depositRead("2,500");
        added.insert(added.begin() + static_cast<std::ptrdiff_t>(at), clause);
        const DocumentVerdict more = readWithoutThai(added);
        EXPECT_EQ(DocumentVerdict::rawValue(more.word), "Changed.");
        std::vector<std::string> unsignedLines;
        for (const PaperDiff::Row& row : more.unsignedRows())
            unsignedLines.push_back(row.read.value_or(""));
        EXPECT_EQ(unsignedLines, (std::vector<std::string>{clause}));
        EXPECT_EQ(more.noModelLinesText(), cannotRead);
        ASSERT_EQ(more.noModelRows().size(), 1u);
        EXPECT_EQ(more.noModelRows()[0].read, kThaiAsEnglish);
    }
    const DocumentVerdict instead = readWithoutThai(depositRead("2,500", clause));
    EXPECT_EQ(DocumentVerdict::rawValue(instead.word), "Changed.");
    ASSERT_EQ(instead.unsignedRows().size(), 1u);
    EXPECT_EQ(instead.unsignedRows()[0].read, clause);
    ASSERT_EQ(instead.noModelRows().size(), 1u);
    EXPECT_EQ(instead.noModelRows()[0].read, std::nullopt);

    // With only the English reading left, the Thai line is one the camera
    // could not read, and the rest still decides.
    const DocumentVerdict kept = readWithoutThai(depositRead("2,500"), false);
    EXPECT_EQ(DocumentVerdict::rawValue(kept.word), "Signed.");
    EXPECT_FALSE(kept.noModelLinesText());
    EXPECT_EQ(kept.notReadLinesText(),
              "The camera could not read 1 line on this page well enough to compare it: check these words "
              "yourself against what they signed.");
    ASSERT_EQ(kept.notReadRows().size(), 1u);
    EXPECT_EQ(kept.notReadRows()[0].signedText, kThaiWitness);
    const DocumentVerdict keptChanged = readWithoutThai(depositRead("9,500"), false);
    EXPECT_EQ(DocumentVerdict::rawValue(keptChanged.word), "Changed.");
    EXPECT_EQ(keptChanged.differenceSummary(), "1 of 5 lines differs:");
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
};

Printed plain(std::string text) { return {std::move(text)}; }
Printed inkOfPrint() { return {"", 0}; }

// A photograph to crop from: paper with a dark band across its middle.
PageImage photograph()
{
    auto pixels = std::make_shared<std::vector<std::uint8_t>>(200 * 400 * 4, 255);
    for (int y = 180; y < 220; ++y)
        for (int x = 0; x < 200; ++x)
            for (int c = 0; c < 3; ++c)
                (*pixels)[(static_cast<std::size_t>(y) * 200 + static_cast<std::size_t>(x)) * 4 +
                          static_cast<std::size_t>(c)] = 20;
    return {200, 400, std::move(pixels)};
}

// The record of the signed lines and a page read as given, one line under
// another, through the page reader and the verdict as the check makes it.
DocumentVerdict judged(const std::vector<std::string>& signedLines, const std::vector<Printed>& page,
                       bool photoKept = true)
{
    ScriptedTextRecogniser recogniser;
    std::vector<RecognisedLine> lines;
    double y = 0.05;
    for (const Printed& p : page) {
        lines.push_back({p.text, p.conf, 0.1, y, 0.8, p.height, p.words, p.graphic});
        y += p.height + 0.02;
    }
    recogniser.script(ImageOrientation::up, lines);
    const PageImage photo = photograph();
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

std::vector<std::string> readOf(const std::vector<PaperDiff::Row>& rows)
{
    std::vector<std::string> out;
    for (const PaperDiff::Row& row : rows)
        out.push_back(row.read.value_or(""));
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

TEST(DocumentVerdictTest, ALineWithAWordReadPlainlyNeverStandsForALineInWritingNothingHereReads)
{
    // A clause written on the witness line beside the Thai name and struck
    // through: the line comes back unsure, but one of its words plainly.
    for (const Printed& struck : {unsureWords("Witness: tho tenant wawes", {0.91, 0.47, 0, 0}),
                                  unsureWords("Witness: the tenant waives", {0.94, 0.78, 0.42, 0.35})}) {
        SCOPED_TRACE(struck.text);
        std::vector<Printed> page = printed(depositLines("2,500"));
        page[4] = struck;
        const DocumentVerdict v = judged(depositLines("2,500"), page);
        EXPECT_NE(v.word, Word::wasSigned);
        EXPECT_EQ(DocumentVerdict::rawValue(v.word), "Changed.");
        EXPECT_EQ(readOf(v.unsignedRows()), std::vector<std::string>{struck.text});
        ASSERT_EQ(v.noModelRows().size(), 1u);
        EXPECT_EQ(v.noModelRows()[0].read, std::nullopt);
    }
    // What an English model makes of the Thai name alone stands for it.
    std::vector<Printed> same = printed(depositLines("2,500"));
    same[4] = unsureWords(kThaiAsEnglish, {0.3, 0.25});
    const DocumentVerdict v = judged(depositLines("2,500"), same);
    EXPECT_EQ(DocumentVerdict::rawValue(v.word), "Signed.");
    EXPECT_EQ(v.noModelLinesText(), "This computer cannot read Thai writing, so 1 line on this page could not be "
                                    "compared: check these words yourself against what they signed.");
}

TEST(DocumentVerdictTest, APageMostlyOfLinesNeverSignedIsAnotherDocumentHoweverUnsureOneLineWas)
{
    const std::vector<std::string> english = {"The tenant waives the deposit in full.",
                                              "The rent is paid to the landlord's brother.",
                                              "Either side may end it without notice.", "The tenant keeps the furniture."};
    // Read at 87, 78, 88 and 89; the line at 78 with some of its words read
    // plainly, or with all of them unsure: then it is a line the camera
    // could not read, shown apart.
    const std::vector<double> somePlain = {0.9, 0.6, 0.85, 0.7, 0.8, 0.72, 0.7, 0.75};
    const std::vector<double> allUnsure = {0.7, 0.75, 0.79, 0.78, 0.79, 0.77, 0.76, 0.75};
    for (const auto& [words, unreadShown] : {std::pair{somePlain, 0u}, std::pair{allUnsure, 1u}}) {
        std::vector<Printed> page = printed(english);
        page[0].conf = 0.87;
        page[1] = unsureWords(english[1], words);
        page[2].conf = 0.88;
        page[3].conf = 0.89;
        const DocumentVerdict v = judged(kThaiLease, page);
        EXPECT_EQ(DocumentVerdict::rawValue(v.word), "Changed.");
        EXPECT_EQ(v.differenceSummary(), "This page is not the document that was signed.");
        EXPECT_FALSE(v.pageNotComparedText());
        EXPECT_TRUE(v.noModelRows().empty());
        std::vector<std::string> shown = readOf(v.unsignedRows());
        for (const DocumentVerdict::UnreadInk& ink : v.unreadLines())
            shown.insert(shown.begin() + 1, ink.read.value_or(""));
        EXPECT_EQ(shown, english);
        EXPECT_EQ(v.unreadLines().size(), unreadShown);
    }
}

TEST(DocumentVerdictTest, ALineOfInkNotReadIsALineNotCompared)
{
    const std::vector<std::string> lease = kLeasePage;
    // A line of print the recogniser read no words in, between two lines
    // that match: the page is not passed, and the person is shown the page
    // at that line.
    std::vector<Printed> page = printed(lease);
    page.insert(page.begin() + 2, inkOfPrint());
    page.push_back(plain("DOCUMENT 9aec 2ec9 588b bb27"));
    const DocumentVerdict v = judged(lease, page);
    EXPECT_EQ(DocumentVerdict::rawValue(v.word), "Partly checked.");
    EXPECT_EQ(v.headline("UTC", "en_US"),
              "The signature is Ann's, but this page could not be fully compared with what they signed.");
    EXPECT_FALSE(v.allLinesMatchText());
    EXPECT_EQ(v.unreadLinesText(),
              "The camera could not read 1 line on this page, so it was not compared with what they signed:");
    const std::vector<DocumentVerdict::UnreadInk> unread = v.unreadLines();
    ASSERT_EQ(unread.size(), 1u);
    ASSERT_TRUE(unread[0].crop);
    const DocumentVerdict::LineCrop& crop = *unread[0].crop;
    EXPECT_GT(crop.width, 0);
    EXPECT_EQ(crop.grey.size(), static_cast<std::size_t>(crop.width) * static_cast<std::size_t>(crop.height));
    EXPECT_FALSE(v.lostLinesText());
    // Without the photograph, the same, with nothing to show.
    const DocumentVerdict kept = judged(lease, page, false);
    EXPECT_EQ(DocumentVerdict::rawValue(kept.word), "Partly checked.");
    ASSERT_EQ(kept.unreadLines().size(), 1u);
    EXPECT_FALSE(kept.unreadLines()[0].crop);

    // Ink where the block stands that is no line of print (a handwritten
    // signature), or in the margin above the text, is accounted for; so is
    // the printed footer of the block.
    std::vector<Printed> traced = printed(lease);
    traced.insert(traced.begin(), Printed{"", 0, {}, 0.08, true});
    traced.push_back(Printed{"", 0, {}, 0.07, false});
    traced.push_back(plain("DOCUMENT 9aec 2ec9 588b bb27"));
    traced.push_back(plain("SCAN THE SIGNATURE AT VELMORA.ID"));
    const DocumentVerdict signedPage = judged(lease, traced);
    EXPECT_EQ(DocumentVerdict::rawValue(signedPage.word), "Signed.");
    EXPECT_EQ(signedPage.allLinesMatchText(), "Every line on this page matches what they signed.");
    // A line of print there that could not be read is not.
    std::vector<Printed> faint = printed(lease);
    faint.push_back(inkOfPrint());
    faint.push_back(plain("DOCUMENT 9aec 2ec9 588b bb27"));
    EXPECT_EQ(DocumentVerdict::rawValue(judged(lease, faint).word), "Partly checked.");
}

TEST(DocumentVerdictTest, LinesLostUnderAStampAreSaidToBeSoNotPutDownToWriting)
{
    // A stamp across the two lines of the amount: neither is read, and the
    // stamp is ink the recogniser took for no text.
    std::vector<Printed> page = printed(depositLines("2,500"));
    page[4] = unsureWords(kThaiAsEnglish, {0.3, 0.25});
    page.erase(page.begin() + 1, page.begin() + 3);
    page.insert(page.begin() + 1, Printed{"", 0, {}, 0.07, true});
    const DocumentVerdict v = judged(depositLines("2,500"), page);
    EXPECT_NE(v.word, Word::wasSigned);
    EXPECT_EQ(DocumentVerdict::rawValue(v.word), "Partly checked.");
    EXPECT_EQ(v.lostLinesText(), "2 lines they signed could not be read on this page: a stamp or a stroke covers "
                                 "them, or they are too faint. Check them yourself against what they signed.");
    ASSERT_EQ(v.lostLines().size(), 1u);
    EXPECT_EQ(v.lostLines()[0].hides, (std::vector<std::string>{depositLines("2,500")[1], depositLines("2,500")[2]}));
    EXPECT_TRUE(v.lostLines()[0].crop);
    EXPECT_NE(v.pageNotComparedText(),
              std::optional<std::string>("This computer cannot read Thai writing, so this page could not be compared."));
    EXPECT_FALSE(v.differenceSummary());
}

TEST(DocumentVerdictTest, ALineReadPlainlyBesideLinesInWritingNothingHereReadsIsALineTheyDidNotSign)
{
    const std::string clause = "The tenant waives the deposit in full.";
    std::vector<Printed> page;
    for (std::size_t k = 0; k < kThaiLease.size(); ++k)
        page.push_back(unsureWords(kThaiAsEnglish, {0.3, 0.25}));
    page.push_back(plain(clause));
    const DocumentVerdict v = judged(kThaiLease, page);
    EXPECT_EQ(DocumentVerdict::rawValue(v.word), "Changed.");
    EXPECT_EQ(v.unsignedLinesText(), "1 line on this page is not part of what they signed:");
    EXPECT_EQ(readOf(v.unsignedRows()), std::vector<std::string>{clause});
    // The Thai page itself, unchanged, still reads "Signed.", naming its lines.
    page.pop_back();
    const DocumentVerdict same = judged(kThaiLease, page);
    EXPECT_EQ(DocumentVerdict::rawValue(same.word), "Signed.");
    EXPECT_EQ(same.pageNotComparedText(), "This computer cannot read Thai writing, so this page could not be compared.");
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
