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

#include <algorithm>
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
                                    photoKept ? std::optional(photo) : std::nullopt);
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

TEST(DocumentsEndToEndTest, WritingWithoutAModelIsNamedAndThePageNotPassed)
{
    const ThreeWritingLease lease;
    const std::vector<PageImage> photos = photographedPages(leaseInThreeWritings(kKeysLine), lease.record->code);

    // A computer with the English and Cyrillic models, the detection of
    // writing, and no Greek model.
    const test::TempHome home;
    const std::filesystem::path installed = TesseractRecogniser::shared().modelFolder();
    ASSERT_FALSE(installed.empty());
    for (const char* model : {"eng.traineddata", "Cyrillic.traineddata", "osd.traineddata"})
        std::filesystem::create_symlink(installed / model, home.root() / model);
    const TesseractRecogniser withoutGreek(home.root());
    EXPECT_EQ(withoutGreek.readableWritings(), (std::set<std::string>{"Cyrl"}));

    // Greek print is never passed: what an English model makes of it is
    // no reading of the Greek lines signed.
    const DocumentVerdict greek = lease.judged(photos[2], withoutGreek);
    EXPECT_NE(DocumentVerdict::rawValue(greek.word), "Signed.");
    EXPECT_NE(DocumentVerdict::rawValue(greek.word), "Not signed.");

    // The pages it can read are judged as ever, also without the photograph.
    for (std::size_t k : {0u, 1u}) {
        SCOPED_TRACE(k + 1);
        EXPECT_TRUE(lease.judged(photos[k], withoutGreek).allLinesMatch());
        EXPECT_TRUE(lease.judged(photos[k], withoutGreek, false).allLinesMatch());
    }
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
        texts.push_back(line.wholeText());
    return texts;
}

// A page as printed and photographed, with its signature block.
PageImage photographedPage(std::vector<paper::SetLine> printed, const std::string& code)
{
    printed.push_back({""});
    printed.push_back({"DOCUMENT " + groupedDocumentCode(code)});
    const text::GreyImage page =
        paper::worn(paper::renderPage(paper::makePdfInFamilies({printed}), 0, 300),
                    {.turnDegrees = 0.4, .blurSigma = 0.8, .noise = 6, .jpegQuality = 80, .seed = 5});
    return {page.width, page.height, std::make_shared<const std::vector<std::uint8_t>>(text::toBGRA(page))};
}

// The deposit page as printed and photographed.
PageImage photographedDeposit(const std::string& amount, const std::string& code)
{
    return photographedPage(depositPage(amount), code);
}

std::string joinedLines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += (text.empty() ? "" : "\n") + line;
    return text;
}

// A record of one page of lines, signed as printed.
struct SignedPage : SignedRecord {
    explicit SignedPage(const std::vector<paper::SetLine>& lines)
        : SignedRecord(DocumentDraft::make(paper::makePdfInFamilies({lines}), {joinedLines(textOf(lines))},
                                           std::nullopt))
    {
    }
};

struct DepositWitnessedInThai : SignedPage {
    DepositWitnessedInThai() : SignedPage(depositPage("2,500")) {}
};

TEST(DocumentsEndToEndTest, AThaiNameBesideEnglishIsReadInItsOwnWriting)
{
    const DepositWitnessedInThai deposit;
    ASSERT_TRUE(deposit.check.isVerified());
    ASSERT_TRUE(TesseractRecogniser::shared().readableWritings().contains("Thai"));

    const DocumentVerdict changed =
        deposit.judged(photographedDeposit("9,500", deposit.record->code), TesseractRecogniser::shared());
    EXPECT_EQ(DocumentVerdict::rawValue(changed.word), "Changed.");
    ASSERT_TRUE(changed.paper);
    // The figure is found and shown as read, whatever else the reading
    // missed.
    ASSERT_FALSE(changed.differingRows().empty());
    EXPECT_EQ(changed.differingRows()[0].signedText, "The deposit of 2,500 euros is paid on signing");
    EXPECT_EQ(DocumentVerdict::changeWords(changed.differingRows()[0]),
              std::make_pair(std::vector<std::string>{"2,500"}, std::vector<std::string>{"9,500"}));
    EXPECT_FALSE(changed.pageNotComparedText());
    EXPECT_FALSE(changed.noModelLinesText());

    const DocumentVerdict same =
        deposit.judged(photographedDeposit("2,500", deposit.record->code), TesseractRecogniser::shared());
    // The recogniser may doubt a letter or mark of the Thai name and keep
    // it as read, offering the printed one among others: that line is then
    // left unchecked, never found changed.
    EXPECT_NE(DocumentVerdict::rawValue(same.word), "Changed.");
    if (same.word == DocumentVerdict::Word::wasSigned) {
        EXPECT_EQ(same.allLinesMatchText(), "Every line on this page matches what they signed.");
    }
    EXPECT_FALSE(same.differenceSummary());
    EXPECT_FALSE(same.noModelLinesText());
}

// Rows as the lines they show: what was read, else what was signed.
std::vector<std::string> shownLines(const std::vector<PaperDiff::Row>& rows)
{
    std::vector<std::string> lines;
    for (const PaperDiff::Row& row : rows)
        lines.push_back(row.read.value_or(row.signedText.value_or("")));
    return lines;
}

TEST(DocumentsEndToEndTest, APlainLineIsNeverTakenForALineInAnotherWriting)
{
    const DepositWitnessedInThai deposit;
    ASSERT_TRUE(deposit.check.isVerified());

    // The Thai line replaced by an English clause: the clause is printed
    // plainly, a line they never signed, where a line they signed is gone.
    const std::string clause = "The tenant waives the deposit in full.";
    std::vector<paper::SetLine> replaced = depositPage("2,500");
    replaced[4] = {clause};
    const DocumentVerdict waived =
        deposit.judged(photographedPage(replaced, deposit.record->code), TesseractRecogniser::shared());
    EXPECT_EQ(DocumentVerdict::rawValue(waived.word), "Changed.");
    EXPECT_FALSE(waived.allLinesMatchText());
    std::vector<std::string> shownThere = shownLines(waived.unsignedRows());
    for (const PaperDiff::Row& row : waived.differingRows())
        shownThere.push_back(row.read.value_or(row.signedText.value_or("")));
    EXPECT_NE(std::find(shownThere.begin(), shownThere.end(), clause), shownThere.end());

    // A page of English clauses checked against a record all in Thai.
    std::vector<paper::SetLine> thai;
    for (const char* line : {"\u0E2A\u0E31\u0E0D\u0E0D\u0E32\u0E40\u0E0A\u0E48\u0E32\u0E2B\u0E49\u0E2D\u0E07",
                             "\u0E04\u0E48\u0E32\u0E40\u0E0A\u0E48\u0E32\u0E40\u0E14\u0E37\u0E2D\u0E19\u0E25\u0E30",
                             "\u0E1C\u0E39\u0E49\u0E40\u0E0A\u0E48\u0E32\u0E08\u0E48\u0E32\u0E22\u0E17\u0E38\u0E01\u0E40\u0E14\u0E37\u0E2D\u0E19",
                             kThaiWitness.c_str()})
        thai.push_back({line, "Noto Sans Thai"});
    const SignedPage allThai(thai);
    ASSERT_TRUE(allThai.check.isVerified());
    const std::vector<paper::SetLine> english = {{"The tenant waives the deposit in full."},
                                                 {"The rent is paid to the landlord's brother."},
                                                 {"Either side may end it without notice."},
                                                 {"The tenant keeps the furniture."}};
    const DocumentVerdict other =
        allThai.judged(photographedPage(english, allThai.record->code), TesseractRecogniser::shared());
    EXPECT_EQ(DocumentVerdict::rawValue(other.word), "Changed.");
    EXPECT_EQ(other.differenceSummary(), "This page is not the document that was signed.");
    EXPECT_FALSE(other.pageNotComparedText());
    EXPECT_EQ(shownLines(other.unsignedRows()), textOf(english));

    // The Thai page itself is read in its own writing and compared. A line
    // of its small print the recogniser reads one way at the page's scale
    // and another larger is left open where it was printed, never passed.
    const DocumentVerdict same =
        allThai.judged(photographedPage(thai, allThai.record->code), TesseractRecogniser::shared());
    EXPECT_NE(DocumentVerdict::rawValue(same.word), "Changed.");
    EXPECT_FALSE(same.pageNotComparedText());
    EXPECT_TRUE(same.unsignedRows().empty());
    for (const DocumentVerdict::UnreadInk& ink : same.unreadInk)
        EXPECT_EQ(ink.hides.size(), 1u) << ink.read.value_or("");

    // A clause printed under its lines, or among them, is read plainly: a
    // line they did not sign, so the page is not what they signed.
    std::vector<paper::SetLine> under = thai;
    under.push_back({clause});
    const DocumentVerdict appended =
        allThai.judged(photographedPage(under, allThai.record->code), TesseractRecogniser::shared());
    EXPECT_EQ(DocumentVerdict::rawValue(appended.word), "Changed.");
    EXPECT_FALSE(appended.allLinesMatchText());
    EXPECT_EQ(appended.unsignedLinesText(), "1 line on this page is not part of what they signed:");
    EXPECT_EQ(shownLines(appended.unsignedRows()), std::vector<std::string>{clause});
    std::vector<paper::SetLine> among = thai;
    among.insert(among.begin() + 2, {clause});
    const DocumentVerdict inserted =
        allThai.judged(photographedPage(among, allThai.record->code), TesseractRecogniser::shared());
    EXPECT_EQ(DocumentVerdict::rawValue(inserted.word), "Changed.");
    EXPECT_EQ(inserted.unsignedLinesText(), "1 line on this page is not part of what they signed:");
    EXPECT_EQ(shownLines(inserted.unsignedRows()), std::vector<std::string>{clause});
}

// The deposit page with its payee named in Thai on the line of the amount.
std::vector<paper::SetLine> paidInThai(const std::string& amount, const std::string& payee)
{
    std::vector<paper::SetLine> lines = depositPage(amount);
    lines[1] = {"The deposit of " + amount + " euros is paid to ", paper::kFontFamily,
                {{payee, "Noto Sans Thai"}, {"."}}};
    return lines;
}

TEST(DocumentsEndToEndTest, OnALineThatAlsoHoldsThaiEveryWordIsCompared)
{
    const SignedPage deposit(paidInThai("2,500", kThaiWitness));
    ASSERT_TRUE(deposit.check.isVerified());
    const std::string paidLine = "The deposit of 2,500 euros is paid to " + kThaiWitness + ".";

    const DocumentVerdict changed = deposit.judged(photographedPage(paidInThai("9,500", kThaiWitness), deposit.record->code),
                                                   TesseractRecogniser::shared());
    EXPECT_EQ(DocumentVerdict::rawValue(changed.word), "Changed.");
    ASSERT_TRUE(changed.paper);
    ASSERT_FALSE(changed.differingRows().empty());
    EXPECT_EQ(changed.differingRows()[0].signedText, paidLine);
    EXPECT_EQ(DocumentVerdict::changeWords(changed.differingRows()[0]),
              std::make_pair(std::vector<std::string>{"2,500"}, std::vector<std::string>{"9,500"}));

    // English words printed where the payee was signed in Thai are read
    // plainly: no reading of the Thai name, but words they never signed.
    std::vector<paper::SetLine> renamed = paidInThai("2,500", kThaiWitness);
    renamed[1] = {"The deposit of 2,500 euros is paid to John Smith."};
    const DocumentVerdict other =
        deposit.judged(photographedPage(renamed, deposit.record->code), TesseractRecogniser::shared());
    EXPECT_EQ(DocumentVerdict::rawValue(other.word), "Changed.");
    ASSERT_FALSE(other.differingRows().empty());
    EXPECT_EQ(other.differingRows()[0].signedText, paidLine);
    EXPECT_EQ(DocumentVerdict::changeWords(other.differingRows()[0]),
              std::make_pair(PaperDiff::words(PaperDiff::fold(kThaiWitness)), std::vector<std::string>{"john", "smith"}));

    // Unchanged it reads "Signed."; with only its Thai words changed, read
    // in their own writing, "Changed.".
    const DocumentVerdict same = deposit.judged(photographedPage(paidInThai("2,500", kThaiWitness), deposit.record->code),
                                                TesseractRecogniser::shared());
    const std::string otherPayee = "\u0E2A\u0E21\u0E28\u0E23\u0E35 \u0E21\u0E35\u0E2A\u0E38\u0E02";
    const DocumentVerdict payee = deposit.judged(photographedPage(paidInThai("2,500", otherPayee), deposit.record->code),
                                                 TesseractRecogniser::shared());
    EXPECT_EQ(DocumentVerdict::rawValue(payee.word), "Changed.");
    // A doubted glyph of the Thai name kept as read leaves its line
    // unchecked, never changed.
    EXPECT_NE(DocumentVerdict::rawValue(same.word), "Changed.");
    if (same.word == DocumentVerdict::Word::wasSigned) {
        EXPECT_EQ(same.allLinesMatchText(), "Every line on this page matches what they signed.");
    }
}

} } // namespace
} // namespace velmora
