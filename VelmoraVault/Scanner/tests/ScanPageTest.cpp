// The scanner's page reader over the real recogniser: a still of a printed
// page, in the scanner's own pixel layout, gives up the code printed on it.
#include "VelmoraVault/Documents/DocumentCodeReader.h"
#include "VelmoraVault/Documents/DocumentDraft.h"
#include "VelmoraVault/Documents/DocumentVerdict.h"
#include "VelmoraVault/Documents/SignedPage.h"
#include "VelmoraVault/HolderMark/ScanCardRecord.h"
#include "VelmoraVault/Scanner/PageReader.h"
#include "VelmoraVault/Scanner/ScanHeld.h"
#include "VelmoraVault/Support/TimeText.h"

#include "tests/support/paper/Lease.h"
#include "tests/support/paper/Paper.h"
#include "tests/support/raster/Raster.h"
#include "tests/support/paper/SignedPaper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

namespace velmora {
namespace { namespace VELMORA_UNITY_ID {

ScanImaging::Bitmap stillOf(const text::GreyImage& grey)
{
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(grey.pixels.size() * 4);
    for (std::size_t i = 0; i < grey.pixels.size(); ++i) {
        std::uint8_t* p = bytes->data() + i * 4;
        p[0] = p[1] = p[2] = grey.pixels[i];
        p[3] = 255;
    }
    return ScanImaging::Bitmap{grey.width, grey.height, bytes};
}

// A page as `capture` takes it, as the scanner holds the still, and the
// card as the scanner finds it there, in fractions of the still (none
// where the search finds none).
struct CapturedStill {
    ScanImaging::Bitmap still;
    std::optional<ScanRect> card;
};
CapturedStill capturedWithCard(const text::GreyImage& page, paper::Capture capture)
{
    CapturedStill captured{stillOf(paper::captured(page, capture)), std::nullopt};
    const ScanImaging::Bitmap& still = captured.still;
    const ScanImaging::SearchOutcome found = ScanImaging::search(
        still, raster::NO_DEADLINE_MS, ScanImaging::engineCrop(std::nullopt, still.width, still.height));
    if (found.status == 0)
        captured.card =
            ScanHeld::cardRect(found.cropX, found.cropY, found.cropWidth, found.cropHeight, still.width, still.height);
    return captured;
}

// The stamped lease's last page (the stamp's own), scanned at 200 dots an
// inch.
text::GreyImage stampedLastPage(const paper::SignedPaper& lease)
{
    const int last = static_cast<int>(paper::leasePageTexts(paper::Writing::latin).size()) - 1;
    return paper::renderPage(lease.stamped(), last, 200);
}

TEST(ScanPageTest, AStillOfAPrintedPageGivesUpItsCode)
{
    const Bytes pdf = paper::makePdf(
        {{"Lease of the flat at 12 Harbour Road", "Rent: 900 a month", "", "DOCUMENT 5a1f 0c2e 3b4d 4e5f"}},
        std::nullopt, 16);
    const auto lines = recognisedPage(stillOf(paper::worn(paper::renderPage(pdf, 0, 150), {.blurSigma = 0.5})));
    const auto codes = DocumentCodeReader::codes(lines, std::nullopt);
    EXPECT_NE(std::find(codes.begin(), codes.end(), "5a1f0c2e3b4d4e5f"), codes.end());

    // No pixels, no lines, no failure.
    EXPECT_TRUE(recognisedPage(ScanImaging::Bitmap{}).empty());
}

// A still of a sheet lying on a desk is read as the sheet alone, and the
// still goes with it, with the corners it was cut along, so that the
// check can draw a fine mark again from the still's own pixels; a still
// the page fills is the page itself, with nothing behind it.
TEST(ScanPageTest, TheSheetAloneKeepsTheStillItWasCutOutOf)
{
    const text::GreyImage flat = paper::renderPage(
        paper::makePdf({{"Lease of the flat at 12 Harbour Road", "Rent: 900 a month"}}), 0, 100);
    const ScanImaging::Bitmap onADesk =
        stillOf(paper::worn(flat, {.turnDegrees = 2, .desk = 0.1, .slantDegrees = 6, .shadow = 0.2}));
    const PageImage sheet = pageOnly(onADesk);
    EXPECT_NE(sheet.bgra, onADesk.bytes);
    ASSERT_TRUE(sheet.cutFrom);
    EXPECT_EQ(sheet.cutFrom->bgra, onADesk.bytes);
    EXPECT_EQ(sheet.cutFrom->width, onADesk.width);
    EXPECT_EQ(sheet.cutFrom->height, onADesk.height);

    const ScanImaging::Bitmap filled = stillOf(flat);
    const PageImage same = pageOnly(filled);
    EXPECT_EQ(same.bgra, filled.bytes);
    EXPECT_FALSE(same.cutFrom);
    EXPECT_FALSE(pageOnly(ScanImaging::Bitmap{}).cutFrom);
}

// The line the signing prints under its card, read alone from a scan of
// the stamped page, gives up the document's code; the same strip taken
// anywhere else on the page (over the signed lines) gives none.
TEST(ScanPageTest, TheLineUnderTheCardGivesUpTheCode)
{
    const paper::SignedPaper signedPaper(
        paper::makePdf({{"Lease of the flat at 12 Harbour Road", "Rent: 900 a month", "Keys: two, handed over"}}));
    const std::optional<ScanCardRecord> card = SignedPage::scanCard(signedPaper.key.publicKeyDER());
    ASSERT_TRUE(card);
    const SignedPage::Stamp stamp = SignedPage::plan(signedPaper.pdf, signedPaper.record, *card);
    ASSERT_FALSE(stamp.addedPage);
    const ScanImaging::Bitmap still = stillOf(paper::renderPage(signedPaper.stamped(), 0, 150));
    const ScanRect box{stamp.x / stamp.pageWidth, stamp.cardTop / stamp.pageHeight,
                       SignedPage::cardWidth / stamp.pageWidth, stamp.cardHeight / stamp.pageHeight};
    const std::vector<OCRLine> lines = recognisedCodeLine(still, box);
    const OCRLine::Box mark{box.x, box.y, box.width, box.height};
    const std::vector<std::string> codes = DocumentCodeReader::codes(lines, mark);
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes.front(), signedPaper.record.code);
    // The line's place stands on the whole page, under the card.
    for (const OCRLine& line : lines) EXPECT_GE(line.box.y, box.maxY());

    const ScanRect overTheLines{box.x, 0.0, box.width, 0.05};
    EXPECT_TRUE(DocumentCodeReader::codes(recognisedCodeLine(still, overTheLines), std::nullopt).empty());
    // No pixels, or a card at the page's foot with nothing under it: no lines.
    EXPECT_TRUE(recognisedCodeLine(ScanImaging::Bitmap{}, box).empty());
    EXPECT_TRUE(recognisedCodeLine(still, ScanRect{box.x, 0.99, box.width, 0.01}).empty());
}

// The lease's stamped last page as a phone photographs it (flat, or lying
// at a slant on a desk under a shadow): the card the scanner finds on the
// photograph points to the line under it, which gives up the code though
// the line runs aslant across the strip under the card.
TEST(ScanPageTest, ThePhotographedLineUnderTheCardGivesUpTheCode)
{
    const paper::SignedPaper signedPaper(paper::leasePdf(paper::Writing::latin),
                                         paper::leasePageTexts(paper::Writing::latin));
    const text::GreyImage scan = stampedLastPage(signedPaper);
    for (const paper::Capture capture : {paper::Capture::photo, paper::Capture::deskPhoto}) {
        SCOPED_TRACE(static_cast<int>(capture));
        const auto [still, card] = capturedWithCard(scan, capture);
        ASSERT_TRUE(card);
        const std::vector<std::string> codes = DocumentCodeReader::codes(
            recognisedCodeLine(still, *card), OCRLine::Box{card->x, card->y, card->width, card->height});
        ASSERT_FALSE(codes.empty());
        EXPECT_EQ(codes.front(), signedPaper.record.code);
    }
}

// The real recogniser, counting the lines and pieces of print it is asked
// to read alone (the verdict's readings again of what the page's reading
// misread); whole pages are read as the real one reads them.
class CountingRecogniser : public TextRecogniser {
public:
    int linesRead() const { return m_lines; }

    std::vector<std::string> recognise(const TextImage& image, ImageOrientation orientation,
                                       const TextRecognitionRequest& request) const override
    {
        ++m_lines;
        return real().recognise(image, orientation, request);
    }
    std::vector<RecognisedLine> recogniseLines(const TextImage& image, ImageOrientation orientation,
                                               const TextRecognitionRequest& request) const override
    {
        ++m_lines;
        return real().recogniseLines(image, orientation, request);
    }
    std::set<std::string> readableWritings() const override { return real().readableWritings(); }
    RecognisedPage readPage(const TextImage& image) const override { return real().readPage(image); }
    RecognisedPage readPageAt(const TextImage& image, ImageOrientation turn) const override
    {
        return real().readPageAt(image, turn);
    }
    RecognisedPage readPageExpecting(const TextImage& image, const std::vector<std::string>& writings,
                                     const std::function<bool(std::string_view)>& readsAsSigned,
                                     const std::vector<ImagePart>& readElsewhere) const override
    {
        return real().readPageExpecting(image, writings, readsAsSigned, readElsewhere);
    }
    std::vector<RecognisedLine> readLineIn(const TextImage& image,
                                           const std::vector<std::string>& writings) const override
    {
        ++m_lines;
        return real().readLineIn(image, writings);
    }
    std::vector<RecognisedLine> readLineUncutIn(const TextImage& image,
                                                const std::vector<std::string>& writings) const override
    {
        ++m_lines;
        return real().readLineUncutIn(image, writings);
    }

private:
    static const TextRecogniser& real() { return TesseractRecogniser::shared(); }
    mutable std::atomic<int> m_lines = 0;
};

// The line the scanner read under the card goes with the page to the
// verdict, on a scan and a flat photograph of the stamped lease (the page
// is the still itself), and the page reads "Signed." as it does without it.
// On the scan the page's reading misreads the stamp's first line (the
// label's small capitals beside the large figures); the line under the
// card, read run by run, reads each run as printed, and the stamp's first
// line is then not read again at all. (On the flat photograph the page's
// reading already says the line as printed: nothing is read again either
// way.) The same page judged against another signing of
// the lease (another code, another time than the stamp prints) never reads
// "Signed.", whatever the line under the card read.
TEST(ScanPageTest, TheLineUnderTheCardIsTheStampsFirstLineReadOnce)
{
    const paper::SignedPaper signedPaper(paper::leasePdf(paper::Writing::latin),
                                         paper::leasePageTexts(paper::Writing::latin));
    const std::string entry = "0D6A1E52-3C4B-4A8F-9B7E-2F1D0C3B4A59";
    const SignedDocument later = SignedDocument::sign(
        DocumentDraft::make(signedPaper.pdf, paper::leasePageTexts(paper::Writing::latin), std::string("Lease")),
        signedPaper.locator, entry, "biometry_current_set", timeString(Date{1'746'100'800 + 86'400}),
        [&](const Bytes& statement) { return signedPaper.key.signDER(statement); });
    const SignedDocument::Verdict laterCheck =
        later.verify(signedPaper.locator, later.code, {{entry, signedPaper.key.publicKeyDER()}});
    ASSERT_TRUE(laterCheck.isVerified());
    const text::GreyImage scan = stampedLastPage(signedPaper);
    for (const paper::Capture capture : {paper::Capture::scan200, paper::Capture::photo}) {
        SCOPED_TRACE(static_cast<int>(capture));
        const auto [still, card] = capturedWithCard(scan, capture);
        ASSERT_TRUE(card);
        const std::vector<OCRLine> underCard = recognisedCodeLine(still, *card);
        ASSERT_TRUE(holdsCodeUnderCard(underCard, *card));
        const PageImage page = pageOnly(still);
        ASSERT_FALSE(page.cutFrom);
        // Read as the check reads it, handed the line under the card.
        const PaperDiff::Input lines = PageReader::diffInput(
            PageReader::readAgainst(page.view(), signedPaper.record.text, TesseractRecogniser::shared(), underCard));
        const auto judged = [&](const SignedDocument& record, const SignedDocument::Verdict& check,
                                const std::vector<OCRLine>& handed, const TextRecogniser& recogniser) {
            return DocumentAsk::verdict(record, check, false, signedPaper.locator, record.code, "Test Person", lines,
                                        DocumentVerdict::Source::published, page, recogniser, handed);
        };

        CountingRecogniser alone, withLine;
        const DocumentVerdict readAgain = judged(signedPaper.record, signedPaper.check, {}, alone);
        const DocumentVerdict readOnce = judged(signedPaper.record, signedPaper.check, underCard, withLine);
        EXPECT_EQ(paper::shown(readOnce), paper::shown(readAgain));
        EXPECT_EQ(DocumentVerdict::rawValue(readOnce.word), "Signed.") << paper::rowsOf(readOnce);
        if (capture == paper::Capture::scan200) {
            EXPECT_GT(alone.linesRead(), 0);
        }
        EXPECT_EQ(withLine.linesRead(), 0);

        CountingRecogniser other;
        const DocumentVerdict another = judged(later, laterCheck, underCard, other);
        EXPECT_NE(DocumentVerdict::rawValue(another.word), "Signed.") << paper::rowsOf(another);
    }
}

// On a Thai page the page's reading reads the stamp's Latin print in the
// Thai model first, and would read each such line again in English. The
// stamp's first line, which the scanner read run by run from this very scan,
// is left as the Thai model read it: the verdict takes the scanner's
// reading of it, reads "Signed." with nothing read again, and every other
// line reads as it does without the scanner's line.
TEST(ScanPageTest, TheLineTheScannerReadIsNotReadAgainWithThePage)
{
    const paper::SignedPaper thai(paper::leasePdf(paper::Writing::thai), paper::leasePageTexts(paper::Writing::thai));
    const int last = static_cast<int>(paper::leasePageTexts(paper::Writing::thai).size()) - 1;
    const auto [still, card] = capturedWithCard(paper::renderPage(thai.stamped(), last, 200), paper::Capture::scan200);
    ASSERT_TRUE(card);
    const std::vector<OCRLine> underCard = recognisedCodeLine(still, *card);
    ASSERT_TRUE(holdsCodeUnderCard(underCard, *card));
    const PageImage page = pageOnly(still);
    ASSERT_FALSE(page.cutFrom);

    const std::vector<OCRLine> plain = PageReader::readAgainst(page.view(), thai.record.text);
    const std::vector<OCRLine> left =
        PageReader::readAgainst(page.view(), thai.record.text, TesseractRecogniser::shared(), underCard);
    const auto underTheCard = [&](const OCRLine& line) {
        const double middle = line.box.y + line.box.height / 2;
        return std::any_of(underCard.begin(), underCard.end(), [&](const OCRLine& read) {
            return line.box.x >= read.box.x && line.box.x + line.box.width <= read.box.x + read.box.width &&
                   middle >= read.box.y && middle <= read.box.y + read.box.height;
        });
    };
    const auto english = [](const OCRLine& line) { return line.text.find("SIGNED") != std::string::npos; };
    // Without the scanner's line, the page's reading reads the stamp's time
    // again in English; with it, nothing under the card is read so.
    EXPECT_TRUE(std::any_of(plain.begin(), plain.end(), [&](const OCRLine& l) { return underTheCard(l) && english(l); }));
    EXPECT_FALSE(std::any_of(left.begin(), left.end(), [&](const OCRLine& l) { return underTheCard(l) && english(l); }));
    ASSERT_EQ(left.size(), plain.size());
    for (std::size_t k = 0; k < plain.size(); ++k) {
        if (!underTheCard(plain[k])) {
            EXPECT_EQ(left[k].text, plain[k].text);
        }
    }

    CountingRecogniser counting;
    const DocumentVerdict verdict = DocumentAsk::verdict(
        thai.record, thai.check, false, thai.locator, thai.record.code, "Test Person", PageReader::diffInput(left),
        DocumentVerdict::Source::published, page, counting, underCard);
    EXPECT_EQ(DocumentVerdict::rawValue(verdict.word), "Signed.") << paper::rowsOf(verdict);
    EXPECT_EQ(counting.linesRead(), 0);
}

} } // namespace
} // namespace velmora
