// A document's whole road: drafted from a PDF, signed by this computer's key
// after the person confirms, kept as a file, verified against the mark's
// device list, published, found by its printed code and withdrawn; and a
// printed page photographed, read and compared with what was signed.
#include "VelmoraVault/Documents/DocumentCode.h"
#include "VelmoraVault/Documents/DocumentDraft.h"
#include "VelmoraVault/Documents/DocumentPublishing.h"
#include "VelmoraVault/Documents/DocumentVerdict.h"
#include "VelmoraVault/Documents/PageReader.h"
#include "VelmoraVault/Documents/SignedDocument.h"

#include "VelmoraVault/Directory/DirectoryClient.h"
#include "VelmoraVault/Identity/IdentityKey.h"
#include "VelmoraVault/Support/TimeText.h"
#include "VelmoraVault/Platform/TextRecogniser/TesseractRecogniser.h"
#include "tests/support/chain/ChainBuilder.h"
#include "tests/support/common/TempHome.h"
#include "tests/support/directory/FakeDirectory.h"
#include "tests/support/directory/FakeDocuments.h"
#include "tests/support/identity/IdentityWorld.h"
#include "tests/support/paper/Paper.h"

#include <gtest/gtest.h>

namespace velmora {
namespace { namespace VELMORA_UNITY_ID {

namespace Publishing = DocumentPublishing;

// A mark whose device list holds this computer's key.
struct SigningMark {
    test::IdentityWorld world;
    IdentityKey key = IdentityKey::create(PresencePolicy::userPresence);
    test::ChainBuilder chain;
    std::vector<SignedDocument::DeviceKey> deviceKeys;
    std::string entryID;

    SigningMark()
    {
        Roster next = chain.head();
        next.version += 1;
        next.previousHash = chain.head().hash();
        next.signedAt = chain.head().signedAt.adding(60);
        next.entries.emplace_back(Uuid::random(), RosterEntry::Kind::device, key.publicKeyDER(), "This Mac",
                                  next.signedAt);
        chain.append(next, chain.firstDevice());
        const RosterState state = chain.verify(chain.wire());
        for (const RosterEntry& entry : state.acting)
            deviceKeys.push_back({entry.id.upperText(), entry.publicKey});
        entryID = state.acting.back().id.upperText();
    }

    // The fake directory knows the mark's device keys.
    void publishKeys(testing::FakeDirectory& fake) const
    {
        std::vector<std::pair<std::string, Bytes>> rosterKeys;
        for (const auto& k : deviceKeys)
            rosterKeys.emplace_back(lowercased(k.entryID), k.publicKey);
        testing::FakeDocuments::setDeviceKeys(fake, chain.locator(), rosterKeys);
    }
};

TEST(DocumentsEndToEndTest, DraftSignVerifyPublishFetchWithdraw)
{
    SigningMark mark;
    auto& [world, key, chain, deviceKeys, entryID] = mark;

    const Bytes pdf = paper::makePdf({{"Lease of the flat", "Rent: 900 a month"}, {"Signatures"}}, std::string("Lease"));
    const DocumentDraft draft = DocumentDraft::fromPDF(pdf);
    EXPECT_EQ(draft.pages, 2);

    const FixedClock clock(Date{1'746'100'800}); // 2025-05-01T12:00:00Z
    const std::string signedAt = timeString(clock.now());
    world.gate->script({PresenceAnswer::allow, PresenceAnswer::allow, PresenceAnswer::allow});
    const SignedDocument signedDocument =
        SignedDocument::sign(draft, chain.locator(), entryID, "biometry_current_set", signedAt,
                             [&key = key](const Bytes& statement) { return key.sign(statement, "Sign \u201CLease\u201D"); });
    ASSERT_EQ(world.gate->requests().size(), 1u);

    const SignedDocument read = SignedDocument::fromJSON(signedDocument.jsonData());
    EXPECT_EQ(read, signedDocument);
    EXPECT_EQ(read.verify(chain.locator(), draft.code(), deviceKeys), SignedDocument::Verdict::verified());

    // Published over HTTP.
    testing::FakeDirectory fake;
    testing::FakeDocuments::install(fake, clock);
    mark.publishKeys(fake);
    const Url base = *Url::parse(fake.baseText());
    const std::string at = isoSecondsString(clock.now());
    Publishing::publish(read, at, key.sign(*Publishing::publishStatement(read, at), "Publish \u201CLease\u201D"), base);

    // Fetched by the code as printed, in upper case, and verified.
    std::string printed = read.code;
    for (char& c : printed)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const PublishedDocuments published = Publishing::fetch(printed, base);
    ASSERT_EQ(published.statements.size(), 1u);
    const auto fetched = published.statements[0].signedDocument();
    ASSERT_TRUE(fetched);
    EXPECT_EQ(fetched->verify(chain.locator(), printed, deviceKeys), SignedDocument::Verdict::verified());

    // Withdrawn: then the directory no longer knows the code.
    const std::string audience = DirectoryClient::origin(base);
    Publishing::unpublish(read, at,
                          key.sign(*Publishing::unpublishStatement(read, audience, at), "Withdraw \u201CLease\u201D"),
                          base);
    try {
        Publishing::fetch(read.code, base);
        FAIL() << "still published";
    } catch (const Publishing::Failure& f) {
        EXPECT_EQ(f, Publishing::Failure::refused(404, std::string("not-found")));
    }
}

TEST(DocumentsEndToEndTest, StaleTimeStampIsPutDownToTheClock)
{
    test::IdentityWorld world;
    const IdentityKey key = IdentityKey::create(PresencePolicy::none);
    const FixedClock clock(Date{1'746'100'800});
    const DocumentDraft draft = DocumentDraft::make(bytesOf("pdf"), {"Lease"}, std::nullopt);
    const SignedDocument d = SignedDocument::sign(draft, "0123456789abcdef", "e", "none", timeString(clock.now()),
                                                  [&](const Bytes& m) { return key.sign(m, "Sign"); });
    testing::FakeDirectory fake;
    testing::FakeDocuments::install(fake, clock);
    testing::FakeDocuments::setDeviceKeys(fake, "0123456789abcdef", {{"e", key.publicKeyDER()}});
    const std::string stale = isoSecondsString(clock.now().adding(-3600));
    try {
        Publishing::publish(d, stale, key.sign(*Publishing::publishStatement(d, stale), "Publish"),
                            *Url::parse(fake.baseText()));
        FAIL() << "a stale time stamp was taken";
    } catch (const Publishing::Failure& f) {
        EXPECT_EQ(Publishing::failureText(f), "this phone's clock is off");
    }
}

// The lines of the lease, with the amount due as given.
std::vector<std::string> leaseLines(const std::string& amount)
{
    return {"Lease of the flat at 12 Harbour Road", "Total due " + amount + " on the first day",
            "Paid each month by bank transfer", "Either side may end it with a month of notice"};
}

// A printed page photographed: the lines and the signature block, rendered at
// 300 dpi and worn, then read by the page reader over tesseract.
std::vector<OCRLine> photographed(const std::vector<std::string>& lines, const std::string& code)
{
    std::vector<std::string> printed = lines;
    printed.push_back("");
    printed.push_back("DOCUMENT " + groupedDocumentCode(code));
    const text::GreyImage page =
        paper::worn(paper::renderPage(paper::makePdf({printed}), 0, 300),
                    {.turnDegrees = 0.4, .blurSigma = 0.8, .noise = 6, .jpegQuality = 80, .seed = 5});
    return PageReader::read(
        {page.pixels.data(), page.width, page.height, static_cast<std::size_t>(page.width), TextImage::Format::grey8});
}

TEST(DocumentsEndToEndTest, PhotographedPageAgainstThePublishedRecord)
{
    SigningMark mark;
    const FixedClock clock(Date{1'746'100'800});
    const std::string at = timeString(clock.now());
    const Bytes pdf = paper::makePdf({leaseLines("$120.50")}, std::string("Lease"));
    const DocumentDraft draft = DocumentDraft::fromPDF(pdf);
    mark.world.gate->script({PresenceAnswer::allow, PresenceAnswer::allow});
    const SignedDocument record = SignedDocument::sign(draft, mark.chain.locator(), mark.entryID, "biometry_current_set",
                                                       at, [&](const Bytes& m) { return mark.key.sign(m, "Sign"); });

    testing::FakeDirectory fake;
    testing::FakeDocuments::install(fake, clock);
    mark.publishKeys(fake);
    const Url base = *Url::parse(fake.baseText());
    const std::string publishedAt = isoSecondsString(clock.now());
    Publishing::publish(record, publishedAt,
                        mark.key.sign(*Publishing::publishStatement(record, publishedAt), "Publish"), base);

    // The checker knows only the code printed on the page.
    const PublishedDocuments published = Publishing::fetch(record.code, base);
    ASSERT_EQ(published.statements.size(), 1u);
    const std::optional<SignedDocument> fetched = published.statements[0].signedDocument();
    ASSERT_TRUE(fetched);
    const SignedDocument::Verdict check = fetched->verify(mark.chain.locator(), record.code, mark.deviceKeys);
    ASSERT_TRUE(check.isVerified());

    const auto verdictOf = [&](const std::vector<OCRLine>& lines) {
        return DocumentAsk::verdict(fetched, check, false, mark.chain.locator(), record.code, std::nullopt,
                                    PageReader::diffInput(lines), DocumentVerdict::Source::published);
    };

    const DocumentVerdict same = verdictOf(photographed(leaseLines("$120.50"), record.code));
    EXPECT_EQ(same.word, DocumentVerdict::Word::wasSigned);
    EXPECT_TRUE(same.pageCompared);
    EXPECT_EQ(same.allLinesMatchText(), "Every line on this page matches what they signed.");
    ASSERT_TRUE(same.paper);
    EXPECT_EQ(same.paper->block_code, record.code);
    EXPECT_EQ(same.paper->code_matches, true);

    // The same page with the amount changed after signing.
    const DocumentVerdict changed = verdictOf(photographed(leaseLines("$128.50"), record.code));
    EXPECT_EQ(changed.word, DocumentVerdict::Word::changed);
    ASSERT_TRUE(changed.paper);
    EXPECT_EQ(changed.differenceSummary(), "1 of " + std::to_string(changed.paper->total) + " lines differs:");
    const auto row = changed.firstFlaggedRow();
    ASSERT_TRUE(row);
    EXPECT_EQ(row->kind, "changed");
    EXPECT_EQ(row->reason, "figures");
    EXPECT_EQ(DocumentVerdict::changeWords(*row),
              std::make_pair(std::vector<std::string>{"$120.50"}, std::vector<std::string>{"$128.50"}));
}

// A lease of three pages: English, Russian and Greek.
std::vector<std::vector<std::string>> leaseInThreeWritings(const std::string& keysLine)
{
    return {{"Lease of the flat at 12 Harbour Road", "Total due $120.50 on the first day",
             "Paid each month by bank transfer", "Either side may end it with a month of notice"},
            {"Договор аренды квартиры", keysLine, "Оплата: сорок пять тысяч рублей в месяц",
             "Срок: двенадцать месяцев"},
            {"Συμφωνία μίσθωσης διαμερίσματος", "Το ενοίκιο πληρώνεται κάθε μήνα.",
             "Η διάρκεια είναι δώδεκα μήνες.", "Τα κλειδιά παραδίδονται στον ενοικιαστή."}};
}

const std::string kKeysLine = "Ключи: в комплекте, передать арендатору.";

// Each printed page, with its signature block, photographed as in the
// scanner: worn, then held as the scanner's colour still.
std::vector<PageImage> photographedPages(const std::vector<std::vector<std::string>>& pages, const std::string& code)
{
    std::vector<std::vector<std::string>> printed = pages;
    for (auto& page : printed) {
        page.push_back("");
        page.push_back("DOCUMENT " + groupedDocumentCode(code));
    }
    const Bytes pdf = paper::makePdf(printed);
    std::vector<PageImage> photos;
    for (int k = 0; k < static_cast<int>(printed.size()); ++k) {
        const text::GreyImage page =
            paper::worn(paper::renderPage(pdf, k, 300),
                        {.turnDegrees = 0.4, .blurSigma = 0.8, .noise = 6, .jpegQuality = 80, .seed = 5});
        photos.push_back({page.width, page.height,
                          std::make_shared<const std::vector<std::uint8_t>>(text::toBGRA(page))});
    }
    return photos;
}

// A signed record, verified, and the check of a photographed page against
// it as the document check makes it: the page read in English first, the
// photograph at hand.
struct SignedRecord {
    SigningMark mark;
    std::optional<SignedDocument> record;
    SignedDocument::Verdict check = SignedDocument::Verdict::verified();

    explicit SignedRecord(const DocumentDraft& draft)
    {
        const FixedClock clock(Date{1'746'100'800});
        mark.world.gate->script({PresenceAnswer::allow, PresenceAnswer::allow});
        record = SignedDocument::sign(draft, mark.chain.locator(), mark.entryID, "biometry_current_set",
                                      timeString(clock.now()), [&](const Bytes& m) { return mark.key.sign(m, "Sign"); });
        check = record->verify(mark.chain.locator(), record->code, mark.deviceKeys);
    }

    DocumentVerdict judged(const PageImage& photo, const TextRecogniser& recogniser, bool photoKept = true) const
    {
        const std::vector<OCRLine> lines = PageReader::read(photo.view(), recogniser);
        return DocumentAsk::verdict(record, check, false, mark.chain.locator(), record->code, "Test Person",
                                    PageReader::diffInput(lines), DocumentVerdict::Source::published,
                                    photoKept ? std::optional(photo) : std::nullopt, recogniser);
    }
};

// The three-page lease.
struct ThreeWritingLease : SignedRecord {
    ThreeWritingLease()
        : SignedRecord(DocumentDraft::fromPDF(paper::makePdf(leaseInThreeWritings(kKeysLine))))
    {
    }
};

TEST(DocumentsEndToEndTest, PagesInCyrillicAndGreekAreReadInTheirOwnWriting)
{
    const ThreeWritingLease lease;
    ASSERT_TRUE(lease.check.isVerified());
    const std::vector<PageImage> photos = photographedPages(leaseInThreeWritings(kKeysLine), lease.record->code);
    for (std::size_t k = 0; k < photos.size(); ++k) {
        SCOPED_TRACE(k + 1);
        const DocumentVerdict verdict = lease.judged(photos[k], TesseractRecogniser::shared());
        EXPECT_EQ(DocumentVerdict::rawValue(verdict.word), "Signed.");
        EXPECT_EQ(verdict.allLinesMatchText(), "Every line on this page matches what they signed.");
        ASSERT_TRUE(verdict.paper);
        EXPECT_EQ(verdict.paper->page, static_cast<std::int64_t>(k + 1));
    }

    // One Russian word changed after signing is found, and shown as read.
    const std::vector<PageImage> altered = photographedPages(
        leaseInThreeWritings("Ключи: в комплекте, оставить арендатору."), lease.record->code);
    const DocumentVerdict changed = lease.judged(altered[1], TesseractRecogniser::shared());
    EXPECT_EQ(DocumentVerdict::rawValue(changed.word), "Changed.");
    EXPECT_EQ(changed.headline("UTC", "en_US"), "The signature is Test Person's, but this page is not what they signed.");
    ASSERT_TRUE(changed.paper);
    EXPECT_EQ(changed.differenceSummary(), "1 of " + std::to_string(changed.paper->total) + " lines differs:");
    const auto row = changed.firstFlaggedRow();
    ASSERT_TRUE(row);
    EXPECT_EQ(row->signedText, kKeysLine);
    // The words as the comparison folds them, which is how the screen marks
    // them in the lines.
    EXPECT_EQ(DocumentVerdict::changeWords(*row),
              std::make_pair(std::vector<std::string>{PaperDiff::fold("передать")},
                             std::vector<std::string>{PaperDiff::fold("оставить")}));
}

TEST(DocumentsEndToEndTest, WritingWithoutAModelLeavesThePageUncompared)
{
    const ThreeWritingLease lease;
    const std::vector<PageImage> photos = photographedPages(leaseInThreeWritings(kKeysLine), lease.record->code);

    // A computer with the English and Cyrillic models and no Greek one.
    const test::TempHome home;
    const std::filesystem::path installed = TesseractRecogniser::shared().modelFolder();
    ASSERT_FALSE(installed.empty());
    for (const char* model : {"eng.traineddata", "Cyrillic.traineddata"})
        std::filesystem::create_symlink(installed / model, home.root() / model);
    const TesseractRecogniser withoutGreek(home.root());
    EXPECT_EQ(withoutGreek.readableWritings(), (std::set<std::string>{"Cyrl"}));

    const DocumentVerdict greek = lease.judged(photos[2], withoutGreek);
    EXPECT_EQ(DocumentVerdict::rawValue(greek.word), "Signed.");
    EXPECT_FALSE(greek.pageCompared);
    EXPECT_FALSE(greek.differenceSummary());
    EXPECT_EQ(greek.pageNotComparedText(), "This computer cannot read Greek writing, so this page could not be compared.");

    // The pages it can read are judged as ever.
    for (std::size_t k : {0u, 1u}) {
        SCOPED_TRACE(k + 1);
        EXPECT_TRUE(lease.judged(photos[k], withoutGreek).allLinesMatch());
    }

    // With only the English reading kept, a Russian page is not judged
    // changed either.
    const DocumentVerdict kept = lease.judged(photos[1], TesseractRecogniser::shared(), false);
    EXPECT_EQ(DocumentVerdict::rawValue(kept.word), "Signed.");
    EXPECT_EQ(kept.pageNotComparedText(),
              "The camera could not read enough of this page to compare it with what was signed.");
}

// A deposit agreement whose witness signs with a name in Thai, set in a face
// that has Thai letters, with the amount as given.
const std::string kThaiWitness = "\u0E2A\u0E21\u0E0A\u0E32\u0E22 \u0E43\u0E08\u0E14\u0E35";

std::vector<paper::SetLine> depositPage(const std::string& amount)
{
    return {{"Deposit for the flat at 12 Harbour Road"},
            {"The deposit of " + amount + " euros is paid on signing"},
            {"It is returned within a month of the end of the lease"},
            {"Witnessed by"},
            {kThaiWitness, "Noto Sans Thai"},
            {"Both sides keep a copy of this page"}};
}

std::vector<std::string> textOf(const std::vector<paper::SetLine>& lines)
{
    std::vector<std::string> texts;
    for (const paper::SetLine& line : lines)
        texts.push_back(line.text);
    return texts;
}

// The deposit page as printed and photographed, with its signature block.
PageImage photographedDeposit(const std::string& amount, const std::string& code)
{
    std::vector<paper::SetLine> printed = depositPage(amount);
    printed.push_back({""});
    printed.push_back({"DOCUMENT " + groupedDocumentCode(code)});
    const text::GreyImage page =
        paper::worn(paper::renderPage(paper::makePdfInFamilies({printed}), 0, 300),
                    {.turnDegrees = 0.4, .blurSigma = 0.8, .noise = 6, .jpegQuality = 80, .seed = 5});
    return {page.width, page.height, std::make_shared<const std::vector<std::uint8_t>>(text::toBGRA(page))};
}

std::string joinedLines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += (text.empty() ? "" : "\n") + line;
    return text;
}

struct DepositWitnessedInThai : SignedRecord {
    DepositWitnessedInThai()
        : SignedRecord(DocumentDraft::make(paper::makePdfInFamilies({depositPage("2,500")}),
                                           {joinedLines(textOf(depositPage("2,500")))}, std::nullopt))
    {
    }
};

TEST(DocumentsEndToEndTest, ALineInWritingWithoutAModelDoesNotHideAChangedFigure)
{
    const DepositWitnessedInThai deposit;
    ASSERT_TRUE(deposit.check.isVerified());
    ASSERT_FALSE(TesseractRecogniser::shared().readableWritings().contains("Thai"));
    const std::string cannotRead = "This computer cannot read Thai writing, so 1 line on this page could not be compared:";

    const DocumentVerdict changed =
        deposit.judged(photographedDeposit("9,500", deposit.record->code), TesseractRecogniser::shared());
    EXPECT_EQ(DocumentVerdict::rawValue(changed.word), "Changed.");
    ASSERT_TRUE(changed.paper);
    EXPECT_EQ(changed.differenceSummary(), "1 of " + std::to_string(changed.paper->total) + " lines differs:");
    ASSERT_EQ(changed.differingRows().size(), 1u);
    EXPECT_EQ(changed.differingRows()[0].signedText, "The deposit of 2,500 euros is paid on signing");
    EXPECT_EQ(DocumentVerdict::changeWords(changed.differingRows()[0]),
              std::make_pair(std::vector<std::string>{"2,500"}, std::vector<std::string>{"9,500"}));
    EXPECT_FALSE(changed.pageNotComparedText());
    EXPECT_EQ(changed.noModelLinesText(), cannotRead);
    ASSERT_EQ(changed.noModelRows().size(), 1u);
    EXPECT_EQ(changed.noModelRows()[0].signedText, kThaiWitness);

    const DocumentVerdict same =
        deposit.judged(photographedDeposit("2,500", deposit.record->code), TesseractRecogniser::shared());
    EXPECT_EQ(DocumentVerdict::rawValue(same.word), "Signed.");
    EXPECT_EQ(same.allLinesMatchText(), "Every line that could be compared matches what they signed.");
    EXPECT_FALSE(same.differenceSummary());
    EXPECT_EQ(same.noModelLinesText(), cannotRead);
    ASSERT_EQ(same.noModelRows().size(), 1u);
    EXPECT_EQ(same.noModelRows()[0].signedText, kThaiWitness);
}

} } // namespace
} // namespace velmora
