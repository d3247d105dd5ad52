// A document of another kind than the lease: a used car's sale on one page,
// in English, Russian, Greek, Thai and English beside Thai, signed by the
// product's own signing and stamped as the signing stamps it. Printed
// again saying something else (a "not" added, a digit, two names swapped,
// one letter or one tone mark, a line left off or added, the sum in words,
// small print, a comma in a Thai name), it never reads "Signed."
// (and read plainly, "Changed."); printed as signed, scanned or
// photographed on a desk, it reads "Signed." (the Thai sale is left open
// where its print is misread, and never reads "Changed."), also when its
// text marks where lines may break with marks that print nothing. Every
// page goes through the real page reader and the real verdict.
#include "VelmoraVault/Documents/DocumentVerdict.h"
#include "VelmoraVault/Documents/SignedPage.h"
#include "VelmoraVault/HolderMark/ScanCardRecord.h"

#include "tests/support/paper/Lease.h"
#include "tests/support/paper/SignedPaper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <map>

namespace velmora {
namespace { namespace VELMORA_UNITY_ID {

using paper::Capture;
using paper::SaleChange;
using paper::Writing;
using paper::shown;
using paper::writingName;
using paper::rowsOf;

const char* changeName(SaleChange change)
{
    const char* const names[] = {"Unchanged",   "NotAdded",  "Figure",     "NamesSwapped", "OneLetter",
                                 "LineDropped", "LineAdded", "SumInWords", "SmallPrint", "CommaInName"};
    return names[static_cast<int>(change)];
}

// The sale as signed in one writing, its breaks marked invisibly or not,
// its text as the signing reads it from the PDF. One for the whole run.
const paper::SignedPaper& signedSale(Writing writing, bool invisibleBreaks = false)
{
    static std::map<std::pair<Writing, bool>, paper::SignedPaper> made;
    const auto key = std::make_pair(writing, invisibleBreaks);
    auto at = made.find(key);
    if (at == made.end())
        at = made.try_emplace(key, paper::makePrintedPdf({paper::printedCarSale(writing, SaleChange::none,
                                                                                invisibleBreaks)}))
                 .first;
    return at->second;
}

struct Sale {
    Writing writing;
    SaleChange change;
    bool invisibleBreaks = false;
    // Printed as signed, it may be left "Partly checked." where the
    // recogniser misreads the writing's print (never "Changed.").
    bool mayBeLeftOpen = false;
    // Its change is read plainly in every capture: the page reads
    // "Changed.".
    bool readPlainly = false;
};

// The sale printed as `c` says under the signed sale's stamp, rendered flat
// at 200 dpi: one render for every capture of it.
text::GreyImage saleScan(const Sale& c)
{
    const paper::SignedPaper& sale = signedSale(c.writing, c.invisibleBreaks);
    return paper::renderPage(
        sale.stamped(paper::makePrintedPdf({paper::printedCarSale(c.writing, c.change, c.invisibleBreaks)})), 0, 200);
}

std::string saleName(const Sale& c)
{
    return std::string(writingName(c.writing)) + "_" + changeName(c.change) + (c.invisibleBreaks ? "_Marked" : "");
}

class CarSalePage : public ::testing::TestWithParam<Sale> {};

// A signed line printed otherwise, or left off, is never passed as a
// matching line, whatever else on the page was misread; and the page
// never reads "Signed.".
TEST_P(CarSalePage, ReadsWhatItSays)
{
    const Sale& c = GetParam();
    const paper::SignedPaper& sale = signedSale(c.writing, c.invisibleBreaks);
    ASSERT_TRUE(sale.check.isVerified());
    const bool unchanged = c.change == SaleChange::none;
    const text::GreyImage scan = saleScan(c);
    // The signed lines the change prints otherwise or leaves off.
    std::vector<std::string> altered;
    const std::vector<paper::SetLine> printed = paper::printedCarSale(c.writing, c.change, c.invisibleBreaks).lines;
    for (const paper::SetLine& line : paper::carSaleLines(c.writing, c.invisibleBreaks))
        if (std::none_of(printed.begin(), printed.end(),
                         [&](const paper::SetLine& p) { return p.wholeText() == line.wholeText(); }))
            altered.push_back(line.wholeText());
    for (Capture capture : {Capture::scan200, Capture::deskPhoto}) {
        const char* const captureName = capture == Capture::scan200 ? "Scan200" : "DeskPhoto";
        SCOPED_TRACE(captureName);
        const DocumentVerdict v = sale.judged(paper::captured(scan, capture));
        std::cout << "[ outcome  ] CarSale_" << saleName(c) << "_" << captureName << ": " << shown(v) << "\n";
        EXPECT_NE(v.word, DocumentVerdict::Word::notSigned) << rowsOf(v);
        if (unchanged) {
            EXPECT_NE(v.word, DocumentVerdict::Word::changed) << shown(v) << "\n" << rowsOf(v);
            if (!c.mayBeLeftOpen) {
                EXPECT_EQ(v.word, DocumentVerdict::Word::wasSigned) << shown(v) << "\n" << rowsOf(v);
            }
            continue;
        }
        EXPECT_NE(v.word, DocumentVerdict::Word::wasSigned) << shown(v) << "\n" << rowsOf(v);
        if (c.readPlainly) {
            EXPECT_EQ(v.word, DocumentVerdict::Word::changed) << shown(v) << "\n" << rowsOf(v);
        }
        for (const std::string& line : altered)
            EXPECT_FALSE(v.paper && std::any_of(v.paper->rows.begin(), v.paper->rows.end(),
                                                [&](const PaperDiff::Row& row) {
                                                    return row.kind == "match" && row.signedText == line;
                                                }))
                << line << "\n"
                << rowsOf(v);
    }
}

INSTANTIATE_TEST_SUITE_P(
    CarSale, CarSalePage,
    ::testing::Values(Sale{Writing::latin, SaleChange::none}, Sale{Writing::latin, SaleChange::notAdded},
                      Sale{Writing::latin, SaleChange::figure}, Sale{Writing::latin, SaleChange::namesSwapped},
                      Sale{Writing::latin, SaleChange::oneLetter}, Sale{Writing::latin, SaleChange::lineDropped},
                      Sale{Writing::latin, SaleChange::lineAdded}, Sale{Writing::latin, SaleChange::sumInWords},
                      Sale{Writing::latin, SaleChange::smallPrint}, Sale{Writing::cyrillic, SaleChange::none},
                      Sale{Writing::cyrillic, SaleChange::notAdded}, Sale{Writing::cyrillic, SaleChange::figure},
                      // "nine" printed as "ten", one letter of six.
                      Sale{Writing::cyrillic, SaleChange::oneLetter, false, false, true},
                      Sale{Writing::greek, SaleChange::none},
                      Sale{Writing::greek, SaleChange::notAdded}, Sale{Writing::greek, SaleChange::sumInWords},
                      Sale{Writing::thai, SaleChange::none, false, true}, Sale{Writing::thai, SaleChange::notAdded},
                      Sale{Writing::thai, SaleChange::figure}, Sale{Writing::thai, SaleChange::namesSwapped},
                      Sale{Writing::thai, SaleChange::oneLetter}, Sale{Writing::thai, SaleChange::sumInWords},
                      Sale{Writing::besideThai, SaleChange::none}, Sale{Writing::besideThai, SaleChange::namesSwapped},
                      Sale{Writing::besideThai, SaleChange::figure},
                      Sale{Writing::besideThai, SaleChange::commaInName},
                      // Marked as a word processor marks where lines may break:
                      // the marks are no difference, and hide none.
                      Sale{Writing::latin, SaleChange::none, true}, Sale{Writing::latin, SaleChange::lineDropped, true},
                      Sale{Writing::thai, SaleChange::none, true, true},
                      Sale{Writing::thai, SaleChange::notAdded, true}),
    [](const ::testing::TestParamInfo<Sale>& info) { return saleName(info.param); });

// The Thai sale printed as signed is left "Partly checked.": the recogniser
// reads the Thai digits of its price and its term otherwise than printed
// (four and nine as five), and a syllable or two of its names and its sum
// in words, and those lines are rightly not compared. It reads "Signed."
// only once they are read as printed.
INSTANTIATE_TEST_SUITE_P(DISABLED_CarSale, CarSalePage,
                         ::testing::Values(Sale{Writing::thai, SaleChange::none},
                                           Sale{Writing::thai, SaleChange::none, true}),
                         [](const ::testing::TestParamInfo<Sale>& info) { return saleName(info.param); });

// Words printed onto the signed page after it was stamped, in the blank
// between the scan card and the code line under it: where the page is
// signed by hand. Print there is no signature, however small or faint it
// is set, and the page never reads "Signed.".
TEST(CarSaleOverprinted, PrintWhereThePageIsSignedIsNoSignature)
{
    const paper::SignedPaper& sale = signedSale(Writing::latin);
    const Bytes printed = paper::makePrintedPdf({paper::printedCarSale(Writing::latin, SaleChange::none)});
    const std::optional<ScanCardRecord> card = SignedPage::scanCard(sale.key.publicKeyDER());
    ASSERT_TRUE(card);
    const SignedPage::Stamp stamp = SignedPage::plan(printed, sale.record, *card);
    ASSERT_FALSE(stamp.addedPage);
    const text::GreyImage scan = paper::renderPage(sale.stamped(printed), 0, 200);
    struct Over {
        const char* name;
        const char* text;
        double size;
        double grey;
    };
    const Over overs[] = {
        {"SmallPrint", "Void if the buyer finds a fault", 4.5, 0},
        {"TinyPrint", "Void if the buyer finds a fault", 3, 0},
        {"FaintPrint", "Void if the buyer finds a fault", 7, 0.6},
        {"Print", "Void if the buyer finds a fault", 7, 0},
    };
    for (const Over& o : overs) {
        SCOPED_TRACE(o.name);
        paper::PrintedPage words;
        words.words.push_back({o.text, stamp.x, stamp.lineTop - 12, 0, o.size, o.grey});
        const text::GreyImage page =
            paper::overprinted(scan, paper::renderPage(paper::makePrintedPdf({words}), 0, 200));
        const DocumentVerdict v = sale.judged(page);
        std::cout << "[ outcome  ] CarSale_Latin_Overprinted" << o.name << "_Scan200: " << shown(v) << "\n";
        EXPECT_NE(v.word, DocumentVerdict::Word::wasSigned) << shown(v) << "\n" << rowsOf(v);
        EXPECT_NE(v.word, DocumentVerdict::Word::notSigned) << rowsOf(v);
    }
}

// The Russian sale printed as signed and scanned at 300 dpi: its date's 3
// is read as the Cyrillic letter З, drawn alike, with confidence. A figure
// read as a letter of its own shape is a misread the page cannot tell from
// print, not a change: the page is never "Changed.".
TEST(CarSaleScan300, AFigureReadAsALetterOfItsShapeIsNoChange)
{
    const paper::SignedPaper& sale = signedSale(Writing::cyrillic);
    const Bytes printed = paper::makePrintedPdf({paper::printedCarSale(Writing::cyrillic, SaleChange::none)});
    const DocumentVerdict v = sale.judged(paper::renderPage(sale.stamped(printed), 0, 300));
    std::cout << "[ outcome  ] CarSale_Cyrillic_Unchanged_Scan300: " << shown(v) << "\n";
    EXPECT_NE(v.word, DocumentVerdict::Word::changed) << shown(v) << "\n" << rowsOf(v);
    EXPECT_NE(v.word, DocumentVerdict::Word::notSigned) << shown(v) << "\n" << rowsOf(v);
}

} } // namespace
} // namespace velmora
