// The page reader over the real recogniser, on pages rendered from PDFs and
// worn like photographs. Exact readings belong to the scripted tests: here
// only what a person relies on is checked, the printed code being found.
#include "VelmoraVault/Documents/DocumentCodeReader.h"
#include "VelmoraVault/Documents/DocumentVerdict.h"
#include "VelmoraVault/Documents/PageReader.h"

#include "VelmoraVault/Support/Unicode.h"
#include "tests/support/paper/Lease.h"
#include "tests/support/paper/Paper.h"
#include "tests/support/paper/SignedPaper.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace velmora {
namespace { namespace VELMORA_UNITY_ID {

constexpr const char* kCode = "5a1f0c2e3b4d4e5f";

const Bytes& signedPage()
{
    static const Bytes pdf = paper::makePdf({{"Lease of the flat at 12 Harbour Road", "Rent: 900 a month, paid monthly",
                                              "", "Signed 2025-05-01", "DOCUMENT 5a1f 0c2e 3b4d 4e5f"}},
                                            std::nullopt, 16);
    return pdf;
}

TextImage viewOf(const text::GreyImage& image)
{
    return {image.pixels.data(), image.width, image.height, static_cast<std::size_t>(image.width),
            TextImage::Format::grey8};
}

bool holdsCode(const std::vector<OCRLine>& lines)
{
    const auto codes = DocumentCodeReader::codes(lines, std::nullopt);
    return std::find(codes.begin(), codes.end(), kCode) != codes.end();
}

TEST(PageReaderTesseractTest, UprightPageReadsItsCode)
{
    const text::GreyImage page = paper::worn(paper::renderPage(signedPage(), 0, 150),
                                             {.turnDegrees = 0.7, .blurSigma = 0.6, .noise = 6, .jpegQuality = 80});
    const auto lines = PageReader::read(viewOf(page));
    EXPECT_TRUE(holdsCode(lines));
    for (const OCRLine& line : lines) {
        EXPECT_GE(line.confidence, 0.0);
        EXPECT_LE(line.confidence, 1.0);
        // One confidence for each word of the line.
        EXPECT_EQ(line.wordConfidences.size(), spaceSeparated(line.text).size()) << line.text;
        for (double confidence : line.wordConfidences) {
            EXPECT_GE(confidence, 0.0);
            EXPECT_LE(confidence, 1.0);
        }
        EXPECT_GE(line.box.x, 0.0);
        EXPECT_LE(line.box.y + line.box.height, 1.0);
    }
}

TEST(PageReaderTesseractTest, ATurnedPageIsSetUprightBeforeItIsRead)
{
    for (int turns : {1, 3}) {
        SCOPED_TRACE(turns);
        const text::GreyImage page =
            paper::worn(paper::renderPage(signedPage(), 0, 150), {.blurSigma = 0.5, .quarterTurns = turns});
        const RecognisedPage reading = TesseractRecogniser::shared().readPage(viewOf(page));
        // The photograph was stored turned counter-clockwise; it is read
        // turned back.
        const ImageOrientation upright[] = {ImageOrientation::up, ImageOrientation::right, ImageOrientation::down,
                                            ImageOrientation::left};
        EXPECT_EQ(reading.orientation, upright[turns]);
        const auto lines = PageReader::read(viewOf(page));
        ASSERT_TRUE(holdsCode(lines));
        // The boxes are those of the page turned upright: the lines run
        // across the page's width, not down it.
        const bool sideways = turns % 2 == 1;
        const double across = sideways ? page.height : page.width;
        const double down = sideways ? page.width : page.height;
        const auto widest = std::max_element(lines.begin(), lines.end(), [](const OCRLine& a, const OCRLine& b) {
            return a.box.width < b.box.width;
        });
        EXPECT_GT(widest->box.width * across, 4 * widest->box.height * down);
        // Every piece of ink is print of a line read: nothing is left over.
        for (const OCRLine& line : lines)
            EXPECT_FALSE(line.text.empty()) << line.box.x << " " << line.box.y;
    }
}

// A page read for a check against a signed text is read first as that text
// is written; any page that does not read so (turned, or printed in another
// writing than the text's) is read exactly as it is without that premise,
// and so is an upright page in the text's own writing, whose reading the
// premise only makes cheaper. A Thai record's stamped last page, whose
// stamp and code are Latin print, is read so as scanned (the top of its
// print Thai) and photographed (its top told as Latin), and still reads
// turned when stored upside down or on its side.
TEST(PageReaderTesseractTest, APageExpectedInAWritingReadsAsItDoesWithoutThePremise)
{
    const Bytes english = paper::leasePdf(paper::Writing::latin);
    const Bytes thai = paper::leasePdf(paper::Writing::thai);
    const auto deposit = [](const Bytes& pdf, int quarterTurns) {
        return paper::worn(paper::renderPage(pdf, paper::kDepositPage, 150),
                           {.blurSigma = 0.5, .quarterTurns = quarterTurns});
    };
    const paper::SignedPaper thaiLease(thai, paper::leasePageTexts(paper::Writing::thai));
    const text::GreyImage thaiStamped = paper::renderPage(
        thaiLease.stamped(), static_cast<int>(paper::leasePageTexts(paper::Writing::thai).size()) - 1, 200);
    const struct {
        const char* name;
        text::GreyImage page;
        std::vector<std::string> writings;
        bool storedTurned;
    } cases[] = {
        {"upright, in the expected writing", deposit(english, 0), {"Latn"}, false},
        {"on its side", deposit(english, 1), {"Latn"}, true},
        {"upside down", deposit(english, 2), {"Latn"}, true},
        {"English, expected in Thai", deposit(english, 0), {"Thai", "Latn"}, false},
        {"Thai, expected in English", deposit(thai, 0), {"Latn"}, false},
        {"Thai stamped, scanned", paper::captured(thaiStamped, paper::Capture::scan200), {"Thai", "Latn"}, false},
        {"Thai stamped, photographed", paper::captured(thaiStamped, paper::Capture::photo), {"Thai", "Latn"}, false},
        {"Thai stamped, upside down", paper::captured(thaiStamped, paper::Capture::upsideDown), {"Thai", "Latn"}, true},
        {"Thai stamped, on its side", paper::captured(thaiStamped, paper::Capture::sideways), {"Thai", "Latn"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RecognisedPage plain = TesseractRecogniser::shared().readPage(viewOf(c.page));
        const RecognisedPage expecting =
            TesseractRecogniser::shared().readPageExpecting(viewOf(c.page), c.writings, {}, {});
        EXPECT_EQ(expecting.orientation, plain.orientation);
        // A page stored turned is read turned back.
        EXPECT_EQ(expecting.orientation != ImageOrientation::up, c.storedTurned);
        EXPECT_EQ(expecting.levelledDegrees, plain.levelledDegrees);
        ASSERT_EQ(expecting.lines.size(), plain.lines.size());
        for (std::size_t k = 0; k < plain.lines.size(); ++k)
            EXPECT_EQ(expecting.lines[k], plain.lines[k]) << plain.lines[k].text;
        EXPECT_EQ(expecting.ink, plain.ink);
    }
}

// The witness's line on the Thai lease's stamped last page, scanned: the
// page's reading reads it as printed (พยาน สมชาย ใจดี), where the line read
// alone, in either model, takes the name's ด for ค (ใจคี, ใจดคี). That
// reading already says the signed line, and is handed to the check as it
// stands, undoubted. The same page printed with ค there, another name,
// never has its line handed over as the signed one.
TEST(PageReaderTesseractTest, AThaiLineReadAsSignedIsHandedOverAsRead)
{
    const std::string printedDo = "\u0E43\u0E08\u0E14\u0E35";
    const std::string printedKho = "\u0E43\u0E08\u0E04\u0E35";
    const paper::SignedPaper lease(paper::leasePdf(paper::Writing::thai),
                                   paper::leasePageTexts(paper::Writing::thai));
    const std::vector<std::vector<paper::SetLine>> signedPages = paper::leasePages(paper::Writing::thai);
    const std::size_t last = signedPages.size() - 1;
    std::string witness;
    for (const paper::SetLine& line : signedPages[last])
        if (const std::string whole = line.wholeText(); whole.find(printedDo) != std::string::npos)
            witness = whole;
    ASSERT_FALSE(witness.empty());
    for (const bool otherName : {false, true}) {
        SCOPED_TRACE(otherName ? "printed with another name" : "as signed");
        std::vector<std::vector<paper::SetLine>> pages = signedPages;
        if (otherName)
            for (paper::SetLine& line : pages[last])
                if (const std::size_t at = line.text.find(printedDo); at != std::string::npos)
                    line.text.replace(at, printedDo.size(), printedKho);
        const Bytes pdf = otherName ? lease.stamped(paper::makePdfInFamilies(pages)) : lease.stamped();
        const text::GreyImage scan = paper::renderPage(pdf, static_cast<int>(last), 200);
        const std::vector<OCRLine> lines = PageReader::readAgainst(viewOf(scan), lease.record.text);
        const bool readAsSigned = std::any_of(lines.begin(), lines.end(), [&](const OCRLine& line) {
            return line.otherReadings.empty() && DocumentAsk::readsAsSigned(witness, line.text);
        });
        EXPECT_EQ(readAsSigned, !otherName);
    }
}

TEST(PageReaderTesseractTest, APassAskedToReadThaiReadsThaiPrint)
{
    const paper::SignedPaper lease(paper::leasePdf(paper::Writing::thai),
                                   paper::leasePageTexts(paper::Writing::thai));
    const std::string heading = paper::leasePages(paper::Writing::thai).front().front().wholeText();
    const text::GreyImage scan = paper::renderPage(lease.stamped(), 0, 200);
    const std::vector<OCRLine> lines =
        PageReader::recognize(viewOf(scan), ImageOrientation::up, TesseractRecogniser::shared(), {"Thai"});
    // The pass sets a space between Thai glyphs, as Thai sets none: the
    // heading's letters, run together, are read as printed.
    std::string read;
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const OCRLine& line) {
        std::string together = line.text;
        std::erase(together, ' ');
        read += "\n" + line.text;
        return together == heading;
    })) << heading << read;
}

} } // namespace
} // namespace velmora
