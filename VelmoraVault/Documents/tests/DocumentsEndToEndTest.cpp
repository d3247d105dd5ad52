// A document's whole road: drafted from a PDF, signed by this computer's key
// after the person confirms, kept as a file, verified against the mark's
// device list, published, found by its printed code and withdrawn.
#include "VelmoraVault/Documents/DocumentDraft.h"
#include "VelmoraVault/Documents/DocumentPublishing.h"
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

TEST(DocumentsEndToEndTest, DraftSignVerifyPublishFetchWithdraw)
{
    test::IdentityWorld world;
    const IdentityKey key = IdentityKey::create(PresencePolicy::userPresence);

    // The mark's device list gains this computer's key.
    test::ChainBuilder chain;
    Roster next = chain.head();
    next.version += 1;
    next.previousHash = chain.head().hash();
    next.signedAt = chain.head().signedAt.adding(60);
    next.entries.emplace_back(Uuid::random(), RosterEntry::Kind::device, key.publicKeyDER(), "This Mac", next.signedAt);
    chain.append(next, chain.firstDevice());
    const RosterState state = chain.verify(chain.wire());
    std::vector<SignedDocument::DeviceKey> deviceKeys;
    for (const RosterEntry& entry : state.acting)
        deviceKeys.push_back({entry.id.upperText(), entry.publicKey});
    const std::string entryID = state.acting.back().id.upperText();

    const Bytes pdf = paper::makePdf({{"Lease of the flat", "Rent: 900 a month"}, {"Signatures"}}, std::string("Lease"));
    const DocumentDraft draft = DocumentDraft::fromPDF(pdf);
    EXPECT_EQ(draft.pages, 2);

    const FixedClock clock(Date{1'746'100'800}); // 2025-05-01T12:00:00Z
    const std::string signedAt = timeString(clock.now());
    world.gate->script({PresenceAnswer::allow, PresenceAnswer::allow, PresenceAnswer::allow});
    const SignedDocument signedDocument =
        SignedDocument::sign(draft, chain.locator(), entryID, "biometry_current_set", signedAt,
                             [&](const Bytes& statement) { return key.sign(statement, "Sign \u201CLease\u201D"); });
    ASSERT_EQ(world.gate->requests().size(), 1u);

    const SignedDocument read = SignedDocument::fromJSON(signedDocument.jsonData());
    EXPECT_EQ(read, signedDocument);
    EXPECT_EQ(read.verify(chain.locator(), draft.code(), deviceKeys), SignedDocument::Verdict::verified());

    // Published over HTTP.
    testing::FakeDirectory fake;
    testing::FakeDocuments::install(fake, clock);
    std::vector<std::pair<std::string, Bytes>> rosterKeys;
    for (const auto& k : deviceKeys)
        rosterKeys.emplace_back(lowercased(k.entryID), k.publicKey);
    testing::FakeDocuments::setDeviceKeys(fake, chain.locator(), rosterKeys);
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

} // namespace
} // namespace velmora
