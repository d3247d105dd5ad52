#include "tests/support/paper/SignedPaper.h"

#include "VelmoraVault/Documents/DocumentDraft.h"
#include "VelmoraVault/Documents/PageReader.h"
#include "VelmoraVault/Documents/SignedPage.h"
#include "VelmoraVault/HolderMark/ScanCardRecord.h"
#include "VelmoraVault/Scanner/PageReader.h"
#include "VelmoraVault/Scanner/ScanHeld.h"
#include "VelmoraVault/Scanner/ScanImaging.h"
#include "VelmoraVault/Support/Hex.h"
#include "VelmoraVault/Support/TimeText.h"
#include "tests/support/raster/Raster.h"
#include "velmora-decode/velmora_engine.h"

#include <memory>
#include <stdexcept>

namespace velmora::paper {

namespace {

const char* const kSignerKey = "-----BEGIN PRIVATE KEY-----\n"
                               "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQg+JQY02K18ppAjejk\n"
                               "qj+BK62+hr5iH++UIV5t0EAYREGhRANCAAQNOxeSRkUaIu/63JFaFpr+g/9Pd8tM\n"
                               "6h2Mt1VkHwrHzCOZOrv8bulBLCphDvcbsjqYmALQ8eWhzwkZtrpFfKla\n"
                               "-----END PRIVATE KEY-----\n";

// Another signer's key, fixed: a card of someone else's mark.
const char* const kOtherSignerKey = "-----BEGIN PRIVATE KEY-----\n"
                                    "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgQXmxmpDp44u8IUzG\n"
                                    "NHAcmOzgPEZjcrEN8+daPkgFvvmhRANCAARf3EaGn4OxuSH/zj0nsug1e9Xemx2j\n"
                                    "h6BAOg1DFScM01bP0VbcprXOc2fR3dfOT8Oj2ZsV1R4pfEGEHtM5efAp\n"
                                    "-----END PRIVATE KEY-----\n";

const std::string kEntry = "6C0C2D4E-8B1A-4F57-9E0D-3A2B1C4D5E6F";

std::string markLocator(const Bytes& der)
{
    const VelmoraRenderResult drawn =
        velmora_scan_card(der.data(), static_cast<std::uint32_t>(der.size()), nullptr, 0);
    return hexNumber(drawn.mark_id);
}

SignedDocument signedWith(const DocumentDraft& draft, const std::string& locator, const test::TestKey& key)
{
    return SignedDocument::sign(draft, locator, kEntry, "biometry_current_set", timeString(Date{1'746'100'800}),
                                [&](const Bytes& statement) { return key.signDER(statement); });
}

} // namespace

test::TestKey signerKey()
{
    return test::TestKey::fromPEM(kSignerKey);
}

test::TestKey otherSignerKey()
{
    return test::TestKey::fromPEM(kOtherSignerKey);
}

SignedPaper::SignedPaper(const Bytes& printed)
    : key(signerKey()),
      locator(markLocator(key.publicKeyDER())),
      pdf(printed),
      record(signedWith(DocumentDraft::fromPDF(pdf), locator, key)),
      check(record.verify(locator, record.code, {{kEntry, key.publicKeyDER()}}))
{
}

SignedPaper::SignedPaper(const Bytes& printed, const std::vector<std::string>& pageTexts)
    : key(signerKey()),
      locator(markLocator(key.publicKeyDER())),
      pdf(printed),
      record(signedWith(DocumentDraft::make(pdf, pageTexts, std::string("Lease")), locator, key)),
      check(record.verify(locator, record.code, {{kEntry, key.publicKeyDER()}}))
{
}

Bytes SignedPaper::stamped() const { return stamped(pdf); }

Bytes SignedPaper::stamped(const Bytes& printed) const
{
    const std::optional<ScanCardRecord> card = SignedPage::scanCard(key.publicKeyDER());
    if (!card)
        throw std::runtime_error("no scan card for the test key");
    return SignedPage::render(printed, record, *card);
}

DocumentVerdict SignedPaper::judged(const text::GreyImage& grey) const
{
    const ScanImaging::Bitmap still{grey.width, grey.height,
                                    std::make_shared<const std::vector<std::uint8_t>>(text::toBGRA(grey))};
    // As the scanner hands a page to the check: the card looked for on the
    // photograph and the line under it read for the code; the page is then
    // read against the record where that line held one, and as any page is
    // read where it did not (no card found, a code printed elsewhere).
    // The line under the card goes with the page to the verdict where the
    // page is the photograph it was read from.
    // So does the card the scanner read there, with the locator it read.
    std::vector<OCRLine> underCard;
    std::optional<ScannedCard> scanned;
    const ScanImaging::SearchOutcome found = ScanImaging::search(
        still, raster::NO_DEADLINE_MS, ScanImaging::engineCrop(std::nullopt, still.width, still.height));
    if (found.status == 0) {
        if (const std::optional<ScanRect> card = ScanHeld::cardRect(found.cropX, found.cropY, found.cropWidth,
                                                                     found.cropHeight, still.width, still.height)) {
            scanned = ScannedCard{card->x, card->y, card->width, card->height, hexNumber(found.locator)};
            underCard = recognisedCodeLine(still, *card);
            if (!holdsCodeUnderCard(underCard, *card))
                underCard.clear();
        }
    }
    const PageImage photo = pageOnly(still);
    if (photo.cutFrom)
        scanned.reset();
    const std::vector<OCRLine> lines =
        !underCard.empty()
            ? PageReader::readAgainst(photo.view(), record.text, TesseractRecogniser::shared(),
                                      photo.cutFrom ? std::vector<OCRLine>{} : underCard)
            : PageReader::read(photo.view());
    if (photo.cutFrom)
        underCard.clear();
    return DocumentAsk::verdict(record, check, false, locator, record.code, "Test Person",
                                PageReader::diffInput(lines), DocumentVerdict::Source::published, photo,
                                TesseractRecogniser::shared(), underCard, scanned);
}

std::string shown(const DocumentVerdict& v)
{
    std::string text(DocumentVerdict::rawValue(v.word));
    for (const std::optional<std::string>& sentence :
         {v.allLinesMatchText(), v.differenceSummary(), v.unsignedLinesText(), v.pageNotComparedText(),
          v.noModelLinesText(), v.lostLinesText(), v.unreadLinesText(), v.tracesText()})
        if (sentence)
            text += " " + *sentence;
    return text;
}

std::string rowsOf(const DocumentVerdict& v)
{
    std::string text;
    if (v.paper)
        for (const PaperDiff::Row& row : v.paper->rows)
            text += "  " + row.kind + " | " + row.signedText.value_or("-") + " | " + row.read.value_or("-") + "\n";
    for (const DocumentVerdict::UnreadInk& ink : v.unreadInk) {
        text += "  ink not read: " + ink.read.value_or("-");
        for (const std::string& hidden : ink.hides)
            text += " | hides " + hidden;
        text += "\n";
    }
    return text;
}

} // namespace velmora::paper
