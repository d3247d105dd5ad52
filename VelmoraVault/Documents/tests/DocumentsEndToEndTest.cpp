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
#include "tests/support/chain/ChainBuilder.h"
#include "tests/support/directory/FakeDirectory.h"
#include "tests/support/directory/FakeDocuments.h"
#include "tests/support/identity/IdentityWorld.h"
#include "tests/support/paper/Paper.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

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

} // namespace
} // namespace velmora
