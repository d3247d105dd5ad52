// A signed page photographed at a steep tilt (15 degrees, under a heavy
// shadow), as a phone held at a slant takes it: the page is levelled before
// it is read, and whatever ink on it is not read is shown place by place,
// each place alone, never the page's whole print as one place.
#include "VelmoraVault/Documents/DocumentCode.h"
#include "VelmoraVault/Documents/DocumentVerdict.h"

#include "tests/support/paper/Lease.h"
#include "tests/support/paper/SignedPaper.h"

#include <gtest/gtest.h>

namespace velmora {
namespace { namespace VELMORA_UNITY_ID {

using paper::Writing;

TEST(TiltedPhoto, IsLevelledAndEachPlaceNotReadIsItsOwn)
{
    const paper::SignedPaper lease(paper::leasePdf(Writing::latin), paper::leasePageTexts(Writing::latin));
    ASSERT_TRUE(lease.check.isVerified());
    const std::string code = groupedDocumentCode(lease.record.code);
    const auto photographed = [&](paper::Mark mark) {
        const paper::PrintedPage page =
            paper::printedLeasePage({Writing::latin, paper::kDepositPage, paper::Alteration::none, {}, mark}, code);
        return lease.judged(
            paper::captured(paper::renderPage(paper::makePrintedPdf({page}), 0, 200), paper::Capture::photoTurned15));
    };

    // The page as printed reads as it does flat.
    const DocumentVerdict plain = photographed(paper::Mark::none);
    EXPECT_EQ(plain.word, DocumentVerdict::Word::wasSigned) << plain.unreadInk.size() << " places not read";

    // A cup's ring across the ends of its lines is the one place not read,
    // and what is shown of it is the ring with a little of the page.
    const DocumentVerdict ringed = photographed(paper::Mark::coffeeRing);
    EXPECT_EQ(ringed.word, DocumentVerdict::Word::partlyChecked);
    ASSERT_EQ(ringed.unreadInk.size(), 1u);
    ASSERT_TRUE(ringed.unreadInk[0].crop);
    // The ring is 96 points across: at 200 dpi some 270 pixels, and its
    // crop with the page about it under twice that.
    EXPECT_LT(ringed.unreadInk[0].crop->width, 540);
    EXPECT_LT(ringed.unreadInk[0].crop->height, 540);
}

} } // namespace
} // namespace velmora
