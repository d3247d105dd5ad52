// The stamped copy of a signed PDF: where the stamp goes on the last page or
// on an added one, that every page survives, that the card reads back as the
// signer's mark, and the choice of a title.
#include "VelmoraVault/Documents/SignedPage.h"

#include "VelmoraVault/HolderMark/ScanCardRecord.h"
#include "VelmoraVault/Documents/DocumentDraft.h"
#include "VelmoraVault/Documents/SignedDocument.h"
#include "VelmoraVault/Identity/IdentityKey.h"
#include "VelmoraVault/Platform/PdfReader/PdfReader.h"
#include "tests/support/common/TempHome.h"
#include "tests/support/identity/IdentityWorld.h"
#include "tests/support/paper/Paper.h"
#include "velmora-decode/velmora_engine.h"
#include "tests/support/raster/Raster.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <random>

namespace velmora {
namespace { namespace VELMORA_UNITY_ID {

using paper::linesPage;
using paper::rawPdf;
using paper::RawPage;

SignedDocument document()
{
    // Only the code, title and signing time are filled in; the rest keeps its defaults. The time,
    // 22:07 UTC, falls on a March day before the change to summer time, so Pacific time is eight
    // hours behind and the stamp must say 2:07 PM.
    SignedDocument d;
    d.code = "9aec2ec9588bbb27";
    d.title = "Quarterly report";
    d.signed_at = "2026-03-05T22:07:31.123Z";
    return d;
}

// A card without a view box: 360 points square, drawn as given.
ScanCardRecord squareCard()
{
    ScanCardRecord card;
    card.tracePath = "M0 0 L1 1";
    return card;
}

std::vector<std::string> numbered(int count, const std::string& word = "Line")
{
    std::vector<std::string> lines;
    for (int i = 1; i <= count; ++i)
        lines.push_back(word + " " + std::to_string(i) + " of the agreement between the parties");
    return lines;
}

int pageCount(const Bytes& pdf)
{
    const auto text = readPdfText(pdf);
    // Gives 0 when the bytes cannot be read as a PDF, so comparing the result with a positive
    // count also checks that the copy is readable.
    return text ? static_cast<int>(text->pages.size()) : 0;
}

// Rows of the rendered page (1 pixel per point) that hold ink in x from
// `left` to `right`.
bool inkBetween(const text::GreyImage& page, int top, int bottom, int left, int right)
{
    // The range is clamped to the image, and bottom and right are exclusive. A range wholly
    // outside the page gives false, the same answer as blank paper.
    for (int y = std::max(top, 0); y < std::min(bottom, page.height); ++y)
        for (int x = std::max(left, 0); x < std::min(right, page.width); ++x)
            if (page.pixels[static_cast<std::size_t>(y) * page.width + x] < 128) return true;
    return false;
}

TEST(SignedPageTest, StampGoesInTheEmptyLowerPartAtTheTextMargin)
{
    // Ten lines from the top: everything below them is free.
    const Bytes pdf = rawPdf({linesPage(numbered(10))});
    const SignedPage::Stamp stamp = SignedPage::plan(pdf, document(), squareCard());
    ASSERT_FALSE(stamp.addedPage);
    // The last text line's box ends near 72 + 9 * 14 + 12 = 210; the card
    // starts 28.8 below the first blank row after it.
    EXPECT_GT(stamp.cardTop, 210 + 28.8 - 6);
    // Together the two bounds allow 232.8 to 242.8. The slack is needed because the blank rows are
    // found by looking at the drawn page, where the last line's ink need not end exactly at its
    // box.
    EXPECT_LT(stamp.cardTop, 210 + 28.8 + 4);
    EXPECT_NEAR(stamp.x, 72, 1.5);
    // The stamp line follows from the card: its top, 360 points of height for the square card, and
    // the same 28.8 gap as above it.
    EXPECT_DOUBLE_EQ(stamp.lineTop, stamp.cardTop + 360 + 28.8);
    EXPECT_TRUE(stamp.footer);

    const Bytes stamped = SignedPage::render(pdf, document(), squareCard());
    EXPECT_EQ(pageCount(stamped), 1);
    // At 72 dpi one pixel is one point, so the stamp's positions can be used directly as pixel
    // rows and columns.
    const text::GreyImage page = paper::renderPage(stamped, 0, 72);
    // The original text is still there, and the stamp line is drawn.
    EXPECT_TRUE(inkBetween(page, 72, 90, 72, 300));
    EXPECT_TRUE(inkBetween(page, static_cast<int>(stamp.lineTop), static_cast<int>(stamp.lineTop) + 14,
                           static_cast<int>(stamp.x), static_cast<int>(stamp.x) + 360));
}

TEST(SignedPageTest, AFullPageWithAParagraphGapTakesTheStampInTheGapWithoutFooter)
{
    // Lines to the foot of the page, with a gap of 470 points in between.
    RawPage page = linesPage(numbered(8));
    // The eighth line starts at 72 + 7 * 14 = 170 and the first clause at 640. The fourteenth
    // clause starts at 822, close to the foot of a page 841.89 high, so the gap is the only place
    // for a card of 360 points.
    for (int i = 0; i < 14; ++i)
        page.lines.push_back({72, 72 + 7 * 14 + 470 + 14.0 * i, "Clause " + std::to_string(i) + " continues", 12});
    const Bytes pdf = rawPdf({page});
    const SignedPage::Stamp stamp = SignedPage::plan(pdf, document(), squareCard());
    ASSERT_FALSE(stamp.addedPage);
    EXPECT_GT(stamp.cardTop, 72 + 7 * 14 + 12 + 28.8 - 6);
    // The text above the gap ends near 182, which puts the card near 210.8: the same 28.8 distance
    // as on a page with an empty lower part.
    EXPECT_LT(stamp.cardTop, 72 + 7 * 14 + 12 + 28.8 + 4);
    // Ink lies below the stamp, so no footer.
    EXPECT_FALSE(stamp.footer);
    EXPECT_EQ(pageCount(SignedPage::render(pdf, document(), squareCard())), 1);
}

TEST(SignedPageTest, APageWithoutRoomGetsOneAddedPageOfItsSize)
{
    // The last page starts at 40 and its 52nd line at 40 + 51 * 14 = 754, so less than 80 points
    // stay free. The first page has plenty of room, but only the last page is considered for the
    // stamp.
    const Bytes pdf = rawPdf({linesPage(numbered(3)), linesPage(numbered(52), 40)});
    const SignedPage::Stamp stamp = SignedPage::plan(pdf, document(), squareCard());
    EXPECT_TRUE(stamp.addedPage);
    EXPECT_DOUBLE_EQ(stamp.cardTop, 100.8);
    // On an added page the card starts at 72 + 28.8 = 100.8, and the line follows at 100.8 + 360 +
    // 28.8 = 489.6.
    EXPECT_DOUBLE_EQ(stamp.lineTop, 489.6);
    EXPECT_TRUE(stamp.footer);
    EXPECT_NEAR(stamp.x, 72, 1.5);
    EXPECT_NEAR(stamp.pageWidth, 595.28, 0.01);
    EXPECT_NEAR(stamp.pageHeight, 841.89, 0.01);

    const Bytes stamped = SignedPage::render(pdf, document(), squareCard());
    const auto text = readPdfText(stamped);
    ASSERT_TRUE(text);
    ASSERT_EQ(text->pages.size(), 3u);
    EXPECT_NE(text->pages[1].find("Line 52 of the agreement"), std::string::npos);
    // The added page comes after the existing ones, at index 2, and shows the code in groups of
    // four characters.
    EXPECT_NE(text->pages[2].find("9aec 2ec9 588b bb27"), std::string::npos);
    EXPECT_NE(text->pages[2].find("SCAN THE SIGNATURE AT VELMORA.ID"), std::string::npos);
}

TEST(SignedPageTest, ANarrowPageGetsAnAddedPageAsLargeAsTheStampNeeds)
{
    struct Case {
        double width, height;
    };
    // The card with its smallest margins needs 36 + 360 + 36 = 432 points, so even a width of 420
    // is too little. The three sizes are short of width only, far too narrow but tall, and too
    // small both ways.
    for (const Case& c : {Case{420, 600}, Case{300, 800}, Case{300, 300}}) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const Bytes pdf = rawPdf({linesPage({"Short note"}, 72, c.width, c.height)});
        const SignedPage::Stamp stamp = SignedPage::plan(pdf, document(), squareCard());
        EXPECT_TRUE(stamp.addedPage);
        EXPECT_DOUBLE_EQ(stamp.x, 36);
        // The card with the smallest margin either side, and the lines under
        // it with the same margin below.
        EXPECT_GE(stamp.pageWidth, 36 + 360 + 36);
        EXPECT_GE(stamp.pageWidth, c.width);
        EXPECT_GE(stamp.pageHeight, stamp.footerTop + 7 + 36);
        // Neither side may shrink below the original: the 800 points of the second case must be
        // kept even though the width has to grow.
        EXPECT_GE(stamp.pageHeight, c.height);

        const Bytes stamped = SignedPage::render(pdf, document(), squareCard());
        const auto text = readPdfText(stamped);
        ASSERT_TRUE(text);
        ASSERT_EQ(text->pages.size(), 2u);
        // The whole line and footer are on the page, not cut at its edge.
        EXPECT_NE(text->pages[1].find("SIGNED MARCH 5, 2026, 2:07 PM PACIFIC"), std::string::npos) << text->pages[1];
        EXPECT_NE(text->pages[1].find("SCAN THE SIGNATURE AT VELMORA.ID"), std::string::npos) << text->pages[1];
        // The card's right edge is drawn, and nothing touches the page's edge.
        const text::GreyImage added = paper::renderPage(stamped, 1, 72);
        EXPECT_NEAR(added.width, stamp.pageWidth, 1);
        // With x at 36 the card ends at 396, so its right edge must show as ink in columns 390 to
        // 396.
        EXPECT_TRUE(inkBetween(added, 100, 461, 390, 397));
        EXPECT_FALSE(inkBetween(added, 0, added.height, added.width - 25, added.width));
        EXPECT_FALSE(inkBetween(added, added.height - 30, added.height, 0, added.width));
    }
}

TEST(SignedPageTest, APageTreeThatClaimsMorePagesThanItHoldsIsCountedAsTheReaderCountsIt)
{
    // Two pages claimed; the second kid is the page tree itself, so one page
    // is held. And a tree whose middle kid is no page: two of three held.
    std::string looped = [] {
        const Bytes pdf = rawPdf({linesPage(numbered(3)), linesPage({"Never reached"})});
        return std::string(pdf.begin(), pdf.end());
    }();
    // The new reference is as long as the old one, so no byte after it moves and the offsets in
    // the file stay right. Searching from /Kids makes sure that the entry of the page tree is
    // changed and not another use of the same object.
    looped.replace(looped.find("7 0 R", looped.find("/Kids [")), 5, "2 0 R");
    std::string broken = [] {
        const Bytes pdf = rawPdf({linesPage({"One"}), linesPage({"Two"}), linesPage({"Three"})});
        return std::string(pdf.begin(), pdf.end());
    }();
    broken.replace(broken.find("7 0 R", broken.find("/Kids [")), 5, "8 0 R");
    for (const auto& [bytes, held] : {std::pair{looped, 1}, std::pair{broken, 2}}) {
        SCOPED_TRACE(held);
        const Bytes pdf(bytes.begin(), bytes.end());
        const DocumentDraft draft = DocumentDraft::fromPDF(pdf);
        // The draft must count the pages that can be reached, not the count the file claims,
        // because the stamped copy below is compared with the same number.
        EXPECT_EQ(draft.pages, held);
        EXPECT_EQ(draft.text.find("Never reached"), std::string::npos);
        const SignedPage::Stamp stamp = SignedPage::plan(pdf, document(), squareCard());
        EXPECT_FALSE(stamp.addedPage) << "the last held page has room";
        const Bytes stamped = SignedPage::render(pdf, document(), squareCard());
        // Signing and stamping have to agree on the pages; a copy with more or fewer would show
        // something other than the text that was signed.
        EXPECT_EQ(pageCount(stamped), held) << "the copy holds the pages whose text was signed";
        EXPECT_TRUE(SignedPage::lastPagePreview(pdf, 100));
    }
}

TEST(SignedPageTest, ATurnedPageIsMeasuredAndRedrawnAsItShows)
{
    for (int rotate : {90, 270}) {
        SCOPED_TRACE(rotate);
        RawPage page = linesPage({"Landscape table"});
        page.rotate = rotate;
        const Bytes pdf = rawPdf({page});
        const SignedPage::Stamp stamp = SignedPage::plan(pdf, document(), squareCard());
        // A quarter turn swaps the sides of the 595.28 x 841.89 page. The plan works in the page
        // as it is shown, so the stamp's positions are also meant for the turned view.
        EXPECT_NEAR(stamp.pageWidth, 841.89, 0.01);
        EXPECT_NEAR(stamp.pageHeight, 595.28, 0.01);
        const text::GreyImage shown = paper::renderPage(SignedPage::render(pdf, document(), squareCard()), 0, 72);
        EXPECT_NEAR(shown.width, 842, 1);
        EXPECT_NEAR(shown.height, 595, 1);
    }
}

TEST(SignedPageTest, WrittenCopyCarriesTitleCreatorAndTheStampText)
{
    const Bytes stamped = SignedPage::render(rawPdf({linesPage(numbered(4))}), document(), squareCard());
    const auto text = readPdfText(stamped);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->title, "Quarterly report");
    EXPECT_NE(text->pages[0].find("MARCH 5, 2026, 2:07 PM PACIFIC"), std::string::npos);
    const std::string raw(stamped.begin(), stamped.end());
    // The name is looked for in the raw bytes of the file, so it has to stand there as plain text
    // and not inside a compressed stream.
    EXPECT_NE(raw.find("Velmora"), std::string::npos);
    // The stamp marks the copy as signed: it cannot be signed again.
    try {
        DocumentDraft::fromPDF(stamped);
        ADD_FAILURE() << "a stamped copy was accepted for signing";
    } catch (const DocumentDraft::Problem& problem) {
        // The kind is checked because a draft can be refused for other reasons too, and those
        // would not show that the stamp was recognised.
        EXPECT_EQ(problem.kind(), DocumentDraft::Problem::Case::alreadySigned);
    }
}

TEST(SignedPageTest, WhatIsNotAReadablePdfFailsWithOneSentence)
{
    // This one has a catalog and a page tree but no page in it. There is no last page to stamp, so
    // it must fail like bytes that are no PDF at all.
    std::string zeroPages = "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
                            "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n"
                            "trailer\n<< /Root 1 0 R >>\n%%EOF\n";
    for (const std::string& bytes : {std::string(), std::string("not a pdf at all"), zeroPages}) {
        SCOPED_TRACE(bytes.substr(0, 20));
        try {
            SignedPage::render(Bytes(bytes.begin(), bytes.end()), document(), squareCard());
            ADD_FAILURE() << "rendered";
        } catch (const SignedPage::Failure& failure) {
            EXPECT_STREQ(failure.what(), "The PDF could not be opened to make the signed page.");
        }
    }
}

TEST(SignedPageTest, AnyBytesGiveACopyOrTheFailure)
{
    const Bytes good = rawPdf({linesPage(numbered(5)), linesPage(numbered(2))});
    // The fixed seed gives the same damaged inputs on every run, so a failing round can be
    // repeated.
    std::mt19937 random(5);
    for (int round = 0; round < 40; ++round) {
        Bytes bytes = good;
        if (round % 2 == 0) {
            // Even rounds cut the file at a length from 0 up to one byte short of the whole. Odd
            // rounds keep the length and overwrite up to twelve bytes, fewer if a position comes
            // up twice.
            bytes.resize(random() % bytes.size());
        } else {
            for (int k = 0; k < 12; ++k)
                bytes[random() % bytes.size()] = static_cast<std::uint8_t>(random());
        }
        try {
            const Bytes stamped = SignedPage::render(bytes, document(), squareCard());
            // Either outcome is accepted, but a copy must be readable and have a page. An
            // exception other than Failure is not caught below and fails the test.
            EXPECT_GT(pageCount(stamped), 0);
        } catch (const SignedPage::Failure&) {
        }
    }
}

TEST(SignedPageTest, TheCardReadsBackAsTheSignersMarkAt300Dpi)
{
    test::IdentityWorld world;
    // The key has to exist before ownScanCard is called, because without an identity key it
    // returns no card.
    const IdentityKey key = IdentityKey::create(PresencePolicy::userPresence);
    const std::optional<ScanCardRecord> card = SignedPage::ownScanCard();
    ASSERT_TRUE(card);
    const Bytes der = key.publicKeyDER();
    // Drawn straight from the same public key, this result supplies the expected mark: the locator
    // read from the rendered page must equal its mark_id.
    const VelmoraRenderResult drawn =
        velmora_scan_card(der.data(), static_cast<std::uint32_t>(der.size()), nullptr, 0);

    const Bytes pdf = rawPdf({linesPage(numbered(6))});
    const SignedPage::Stamp stamp = SignedPage::plan(pdf, document(), *card);
    ASSERT_FALSE(stamp.addedPage);
    const text::GreyImage page = paper::renderPage(SignedPage::render(pdf, document(), *card), 0, 300);
    std::vector<std::uint8_t> rgba(page.pixels.size() * 4);
    for (std::size_t i = 0; i < page.pixels.size(); ++i) {
        // The search takes four bytes per pixel, so each grey value is copied into red, green and
        // blue and the alpha byte is set to opaque.
        rgba[4 * i] = rgba[4 * i + 1] = rgba[4 * i + 2] = page.pixels[i];
        rgba[4 * i + 3] = 255;
    }
    const double s = 300.0 / 72;
    // The crop leaves 20 points around the card and converts points to pixels at 300 / 72. With x
    // at 72 this gives (72 - 20) * 4.1667, cut to 216.
    const auto cropX = static_cast<std::uint32_t>(std::max(0.0, (stamp.x - 20) * s));
    const auto cropY = static_cast<std::uint32_t>(std::max(0.0, (stamp.cardTop - 20) * s));
    // The width is 400 points, or 1666 pixels, limited to what remains of the page. The
    // subtraction is unsigned, so cropX must not lie beyond the right edge.
    const auto cropW = std::min(static_cast<std::uint32_t>((360 + 40) * s), static_cast<std::uint32_t>(page.width) - cropX);
    const auto cropH =
        std::min(static_cast<std::uint32_t>((stamp.cardHeight + 40) * s), static_cast<std::uint32_t>(page.height) - cropY);
    const VelmoraSearchResult found =
        velmora_search(rgba.data(), static_cast<std::uint32_t>(page.width), static_cast<std::uint32_t>(page.height),
                       static_cast<std::uint32_t>(page.width) * 4, velmora::raster::NO_DEADLINE_MS, cropX, cropY, cropW, cropH);
    // An assertion, because the locator compared next has no meaning unless the status says a mark
    // was read.
    ASSERT_EQ(found.status, VELMORA_STATUS_READ);
    EXPECT_EQ(found.locator, drawn.mark_id);
}

TEST(SignedPageTest, NoIdentityKeyMeansNoCard)
{
    test::IdentityWorld world;
    // The world is fresh and no key was created in it. The answer is an empty optional, neither an
    // exception nor a blank card.
    EXPECT_FALSE(SignedPage::ownScanCard());
}

TEST(SignedPageTest, WriteReplacesTheCopyInThePrivateCacheFolder)
{
    test::TempHome home;
    const auto first = SignedPage::write(Bytes{'a'}, document());
    // The file name comes from the document's code alone, so writing the same document again gives
    // the same path whatever the bytes are.
    EXPECT_EQ(first, home.cacheHome() / "velmora" / "tmp" / "9aec2ec9588bbb27.signed.pdf");
    const auto second = SignedPage::write(Bytes{'b', 'c'}, document());
    EXPECT_EQ(second, first);
    std::ifstream in(second, std::ios::binary);
    // Reading "bc" and not "abc" shows that the second write replaced the content and did not
    // append to it.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "bc");
}

TEST(SignedPageTest, MeasurementsOfAGreyPage)
{
    SignedPage::GreyPage page{200, 10, std::vector<std::uint8_t>(2000, 255)};
    // A page without ink has no left edge to measure, so the usual margin of 72 is used.
    EXPECT_EQ(SignedPage::leftMargin(&page), 72);
    EXPECT_EQ(SignedPage::blankBands(&page), (std::vector<std::pair<int, int>>{{0, 10}}));
    EXPECT_FALSE(SignedPage::inkBottom(&page));
    // Row 3, column 50. The value 199 is the lightest grey that counts as ink, one below the 200
    // that is still paper.
    page.pixels[3 * 200 + 50] = 199;
    page.pixels[5 * 200 + 120] = 0;
    EXPECT_EQ(SignedPage::leftMargin(&page), 50);
    // Bands are pairs of first row and end row, the end not included. Ink in rows 3 and 5 leaves
    // rows 0 to 2, row 4 and rows 6 to 9.
    EXPECT_EQ(SignedPage::blankBands(&page), (std::vector<std::pair<int, int>>{{0, 3}, {4, 5}, {6, 10}}));
    // The bottom is the row after the last ink, so ink in row 5 gives 6.
    EXPECT_EQ(SignedPage::inkBottom(&page), 6);
    // A grey of 200 is paper; ink too near the edge gives the usual margin.
    page.pixels[1 * 200 + 10] = 200;
    page.pixels[8 * 200 + 20] = 10;
    EXPECT_EQ(SignedPage::leftMargin(&page), 72);
    EXPECT_EQ(SignedPage::leftMargin(nullptr), 72);
    EXPECT_TRUE(SignedPage::blankBands(nullptr).empty());

    ScanCardRecord card;
    EXPECT_DOUBLE_EQ(SignedPage::cardHeight(card), 360);
    card.viewBox = {0, 0, 200, 100};
    // The card is always 360 wide and its height follows the view box: 360 * 100 / 200 = 180.
    EXPECT_DOUBLE_EQ(SignedPage::cardHeight(card), 180);
    card.viewBox = {0, 0, 0, 2};
    // A view box of width 0 is measured as if it were 1 wide, which avoids a division by zero: 360
    // * 2 / 1 = 720.
    EXPECT_DOUBLE_EQ(SignedPage::cardHeight(card), 720);
}

TEST(SignedPageTest, PreviewOfTheLastPageKeepsItsProportions)
{
    RawPage turned = linesPage({"Landscape"});
    turned.rotate = 90;
    const auto upright = SignedPage::lastPagePreview(rawPdf({linesPage({"One"}), linesPage({"Two"})}), 1000);
    ASSERT_TRUE(upright);
    EXPECT_EQ(upright->width, 1000);
    // The height follows from the page: 1000 * 841.89 / 595.28 is about 1414.3, kept as 1414. For
    // the turned page below the ratio is inverted and gives 707.
    EXPECT_EQ(upright->height, 1414);
    // Three bytes per pixel with no padding at the end of a row; code that shows the preview can
    // use width * 3 as the stride.
    EXPECT_EQ(upright->rgb.size(), 1000u * 1414 * 3);
    const auto sideways = SignedPage::lastPagePreview(rawPdf({turned}), 1000);
    ASSERT_TRUE(sideways);
    EXPECT_EQ(sideways->height, 707);
    EXPECT_FALSE(SignedPage::lastPagePreview(Bytes{'x'}, 1000));
    // A width of 0 gives no preview, even for a good PDF, so a caller never receives an image
    // without pixels.
    EXPECT_FALSE(SignedPage::lastPagePreview(rawPdf({linesPage({"One"})}), 0));
}

TEST(SignedPageTest, UsableTitles)
{
    // The pairs mark the borders of the rules. A dot alone does not rule a title out, as
    // notes.final_v2x passes where a.docx does not, and a space makes tmp file.pdf acceptable.
    // Trailing digits are fine after a real word but not after tmp.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"Quarterly report", true}, {"report.pdf", false},      {"untitled", false}, {"Untitled-3", false},
        {"tmp123", false},          {"3e7a9c0d5b1f8246", false}, {"   ", false},     {"Lease", true},
        {"Agreement2025", true},    {"notes.final_v2x", true},   {"a.docx", false},  {"Report.", false},
        {"tmp file.pdf", true},
    };
    for (const auto& [title, usable] : cases) EXPECT_EQ(SignedPage::isUsableTitle(title), usable) << title;
}

TEST(SignedPageTest, SuggestedTitleFallsBackToTheFirstLineCutAtASpace)
{
    using SignedPage::suggestedTitle;
    // A usable title is returned exactly as given, with its outer spaces; only the fallback line
    // is trimmed.
    EXPECT_EQ(suggestedTitle(std::string("  Quarterly report "), {"Body"}), "  Quarterly report ");
    // The file name is not usable, so the pages are searched: the empty page and the blank first
    // line are skipped, and the line found loses its outer spaces.
    EXPECT_EQ(suggestedTitle(std::string("report.pdf"), {"", "\n  Rental agreement  \nMore"}), "Rental agreement");
    const std::string longLine = "This agreement is made between the landlord and the tenant named below";
    // The first 60 characters end in "tenant n", so the cut moves back to the space after "tenant"
    // and leaves 58.
    EXPECT_EQ(suggestedTitle(std::nullopt, {longLine}), "This agreement is made between the landlord and the tenant");
    const std::string noLateSpace = "Agreement " + std::string(70, 'x');
    // The only space is at index 9, too early to cut there without losing nearly the whole line,
    // so the title is cut hard at 60 characters.
    EXPECT_EQ(suggestedTitle(std::nullopt, {noLateSpace}), noLateSpace.substr(0, 60));
    // When no page holds more than white space, there is no suggestion at all and the unusable
    // title is not used as a last resort.
    EXPECT_EQ(suggestedTitle(std::string("untitled"), {"", " \n"}), std::nullopt);
}

} } // namespace
} // namespace velmora
