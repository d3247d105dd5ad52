// A page's reading depends on that page alone: the recogniser keeps its
// engines for the thread, and nothing a page before it left in them may
// change how the next one is turned or read.
#include "VelmoraVault/Documents/PageReader.h"
#include "VelmoraVault/Platform/TextRecogniser/TesseractRecogniser.h"

#include "tests/support/paper/Lease.h"
#include "tests/support/paper/Paper.h"
#include "tests/support/paper/SignedPaper.h"

#include <gtest/gtest.h>

#include <thread>

namespace velmora {
namespace { namespace VELMORA_UNITY_ID {

// The signed lease's last page, stamped, printed and captured, as the
// document check cuts it out of the photograph.
PageImage stampedPage(paper::Writing writing, paper::Capture capture)
{
    const paper::SignedPaper lease(paper::leasePdf(writing), paper::leasePageTexts(writing));
    const int last = static_cast<int>(paper::leasePageTexts(writing).size()) - 1;
    const text::GreyImage grey = paper::captured(paper::renderPage(lease.stamped(), last, 200), capture);
    return PageReader::pageOnly(
        {grey.width, grey.height, std::make_shared<const std::vector<std::uint8_t>>(text::toBGRA(grey))});
}

// The pages read one after another on a thread of their own, whose engines
// start fresh.
std::vector<RecognisedPage> readOnAThread(const std::vector<const PageImage*>& pages)
{
    std::vector<RecognisedPage> read;
    std::thread([&] {
        for (const PageImage* page : pages)
            read.push_back(TesseractRecogniser::shared().readPage(page->view()));
    }).join();
    return read;
}

// What a reading says, for the failure's message.
std::string said(const RecognisedPage& page)
{
    std::string out = "turned " + std::to_string(static_cast<int>(page.orientation)) + ", levelled " +
                      std::to_string(page.levelledDegrees) + "\n";
    for (const RecognisedLine& line : page.lines) {
        out += line.text + " (" + std::to_string(line.confidence) + ":";
        for (double c : line.wordConfidences)
            out += " " + std::to_string(c);
        out += ")\n";
    }
    return out;
}

// Pages that take every path of the reading: one found sideways on a desk,
// one stored upside down, one whose turn the detection is unsure of, and
// Thai beside Latin, whose unsure words are read again in other models.
TEST(PageReadAlone, APageReadsTheSameAfterOthersOnTheSameThread)
{
    struct Shot {
        paper::Writing writing;
        paper::Capture capture;
    };
    const Shot shots[] = {
        {paper::Writing::thai, paper::Capture::deskPhoto},
        {paper::Writing::latin, paper::Capture::upsideDown},
        {paper::Writing::besideThai, paper::Capture::photo},
        {paper::Writing::cyrillic, paper::Capture::deskPhotoSideways},
    };
    std::vector<PageImage> pages;
    std::vector<const PageImage*> inOrder;
    for (const Shot& shot : shots)
        pages.push_back(stampedPage(shot.writing, shot.capture));
    for (const PageImage& page : pages)
        inOrder.push_back(&page);
    const std::vector<const PageImage*> reversed(inOrder.rbegin(), inOrder.rend());
    const std::vector<RecognisedPage> forwards = readOnAThread(inOrder);
    const std::vector<RecognisedPage> backwards = readOnAThread(reversed);
    for (std::size_t k = 0; k < pages.size(); ++k) {
        SCOPED_TRACE("page " + std::to_string(k));
        const RecognisedPage alone = readOnAThread({&pages[k]}).front();
        // After the pages before it, and after those after it.
        const RecognisedPage& after = forwards[k];
        const RecognisedPage& before = backwards[pages.size() - 1 - k];
        EXPECT_EQ(said(after), said(alone));
        EXPECT_EQ(said(before), said(alone));
        EXPECT_TRUE(after == alone && before == alone) << "the lines' boxes, glyphs or ink differ";
    }
}

}} // namespace VELMORA_UNITY_ID
} // namespace velmora
