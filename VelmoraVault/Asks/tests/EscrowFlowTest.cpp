// One official check over HTTP with three marks: the subject deposits a
// chip-read passport sealed to the processor's device key, and the processor
// registers, opens, checks, examines and decides.
#include "EscrowFixtures.h"
#include "tests/support/directory/FakeDirectory.h"
#include "tests/support/directory/FakeEscrow.h"
#include "tests/support/directory/FakeKeysAndRotations.h"
#include "tests/support/directory/FakeMarks.h"
#include "tests/support/directory/FakeRelay.h"
#include "VelmoraVault/Asks/EscrowDeposit.h"
#include "VelmoraVault/Asks/EscrowSeal.h"
#include "VelmoraVault/Asks/GrantCheck.h"
#include "VelmoraVault/Asks/ProcessorClient.h"
#include "VelmoraVault/Asks/ProcessorDecision.h"
#include "VelmoraVault/Directory/DeviceKey.h"
#include "VelmoraVault/Directory/DirectoryClient.h"
#include "VelmoraVault/Platform/P256.h"
#include "VelmoraVault/Roster/RosterState.h"
#include "VelmoraVault/Support/TimeText.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using namespace velmora::escrowtest;
namespace fake = velmora::testing;

namespace {

// A party's signing key pair, made fresh for each object. Members are initialised in the order
// they are declared, and spki is computed from key, so key must stay first.
struct Mark {
    p256::PrivateKey key = *p256::PrivateKey::generate();
    Bytes spki = *p256::subjectPublicKeyInfo(key.publicKeyX963());
    std::function<Bytes(const Bytes&)> signer() const
    {
        // The key is copied into the function, so the signer stays usable after the Mark is gone.
        return [key = key](const Bytes& message) { return *key.sign(message); };
    }
};

const std::string kGrantID = "esc_5a1e0000000000000000000000000001";

} // namespace

TEST(EscrowFlow, ThreeMarksCarryAnOfficialCheckFromDepositToPurge)
{
    fake::FakeDirectory directory;
    // The clock stands at the instant that the client calls below pass as their time, so both
    // sides agree on what is current.
    FixedClock clock(kNow);
    fake::FakeMarks::install(directory, clock);
    fake::installKeysAndRotations(directory);
    fake::installRelay(directory);
    fake::installEscrow(directory);
    const Url base = *Url::parse(directory.baseText());

    // Three separate keys, one for each party, so a signature by one can be shown not to pass for
    // another's.
    const Mark subject, relying, processorMark;
    const std::string subjectLocator = ProcessorClient::registerMark(base, subject.spki, "Subject");
    const std::string relyingLocator = ProcessorClient::registerMark(base, relying.spki, "Employer");
    const std::string processorLocator = ProcessorClient::registerMark(base, processorMark.spki, "Checks Ltd");
    // The client is tied to the processor's locator, public key and signer; the steps made through
    // it below act as the processor.
    const ProcessorClient processor(base, processorLocator, processorMark.spki, processorMark.signer());

    // The processor puts itself on the directory with its device key.
    processor.registerProcessor("Checks Ltd", {"b", "B", "a"}, std::nullopt, kNow);
    const auto listed = ProcessorClient::processors(base, std::string("a"));
    ASSERT_EQ(listed.size(), 1u);
    // The tasks were sent as b, B, a and come back in byte order, where capitals precede small
    // letters.
    EXPECT_EQ(listed[0].tasks, (std::vector<std::string>{"B", "a", "b"}));
    EXPECT_TRUE(ProcessorClient::processors(base, std::string("c")).empty());
    const Mark wrapping;
    // The wrapping pair is separate from the mark: the mark's key signs, while deposits are sealed
    // to the wrapping key. The signature in the next line covers the canonical bytes that name
    // both, which ties the wrapping key to the processor.
    DeviceKey deviceKey{Uuid::random(), processorMark.spki, wrapping.spki, kNow};
    processor.publishDeviceKey(SignedDeviceKey{deviceKey, *processorMark.key.sign(deviceKey.canonicalBytes())});
    EXPECT_TRUE(ProcessorClient::hasWrappingKey(base, processorLocator, wrapping.spki));

    // The subject deposits the passport's details, bound to the grant and
    // sealed to the keys the processor's devices published.
    const chip::TestState pki;
    const std::vector<std::string> fields = {"field:legal_name", "field:date_of_birth"};
    EscrowDeposit deposit = EscrowDeposit::fromItems(fields, {passportItem(pki)}, kNow);
    // The processor comes before the relying party here, but after it in the seeded grant below.
    // All are strings, so a swap would compile and show up only when the checks run.
    deposit.grant = EscrowDeposit::GrantBinding::make(kGrantID, subjectLocator, processorLocator, relyingLocator,
                                                      "background_check", fields);
    std::vector<Bytes> recipients;
    // The keys come from the directory, so each must pass its signature check before anything is
    // sealed to it. Otherwise the directory could put in a key of its own and read the deposit.
    for (const SignedDeviceKey& key : DirectoryClient(base).deviceKeys(processorLocator))
        if (key.verify()) recipients.push_back(key.key.wrappingKey);
    ASSERT_EQ(recipients.size(), 1u);
    const std::string sealed = EscrowSeal::seal(deposit.wireData(), recipients);
    // kNow is noon on 15 June 2026, two hours after the latest past time given here and a day
    // before the one on 16 June, so the grant is in force during the test.
    fake::seedEscrowGrant(directory, {kGrantID, "bind_1", subjectLocator, relyingLocator, processorLocator,
                                      "background_check", "consent", "pre-employment screening", fields,
                                      "2026-06-14T09:00:00.000Z", "2026-06-16T12:00:00.000Z",
                                      "2026-06-15T10:00:00.000Z", sealed, subject.signer(), relying.signer()});

    // The processor lists and opens the grant and runs the three checks.
    const auto grants = processor.grants(kNow);
    ASSERT_EQ(grants.size(), 1u);
    EXPECT_EQ(grants[0].id, kGrantID);
    // The directory counts this opening, and the purge below must report the same number. A
    // further open here would mean changing the count of 1 given to the work item.
    const ProcessorClient::Opened opened = processor.open(kGrantID, kNow);
    // The keys that vouch for the grant come from each party's verified roster and not from the
    // reply being checked, which could otherwise vouch for itself.
    const auto subjectKeys = std::vector<Bytes>{processor.verifiedRoster(subjectLocator).head.rootPublicKey};
    const auto relyingKeys = std::vector<Bytes>{processor.verifiedRoster(relyingLocator).head.rootPublicKey};
    EXPECT_NO_THROW(GrantCheck::verifyGrant(opened.grant, processorLocator, subjectKeys, relyingKeys, kNow));
    // Ties the sealed text to the grant before it is opened. The returned hash then names this
    // material in the work item, the outcome and the purge, so all of them must use the same one.
    const std::string hash = GrantCheck::verifySealed(opened.sealed, opened.grant, opened.sealedHash);
    // Opening takes the private half of the wrapping key; the mark's key was never a recipient.
    const EscrowDeposit received = EscrowDeposit::fromWireData(EscrowSeal::open(opened.sealed, wrapping.key));
    EXPECT_EQ(received, deposit);
    // Compares the binding sealed inside the deposit with the grant around it, which can be done
    // only after opening.
    EXPECT_NO_THROW(GrantCheck::verifyBinding(received, opened.grant, processorLocator));
    // The subject's key does not stand in for the relying party's.
    EXPECT_THROW(GrantCheck::verifyGrant(opened.grant, processorLocator, subjectKeys, subjectKeys, kNow),
                 GrantCheck::Failure);

    // Examination against the test country's signing authority.
    const std::vector<X509Certificate> anchors = {certificate(pki.csca.certificate())};
    EXPECT_EQ(received.examine(anchors, kNow).at("field:legal_name").sentence(),
              "Confirmed by Test Document Signer UT: the signed document says this.");
    const std::string checkedAt = timeString(kNow);
    auto automatic = ProcessorDecision::automaticFindings(received, opened.grant.fields, anchors, kNow, checkedAt);
    // The work item gets its own copy of the deposit, and the literal 1 is the number of openings
    // so far.
    const auto item = ProcessorDecision::WorkItem::make(kGrantID, opened.grant.task, opened.grant.relying_locator,
                                                        opened.grant.subject_locator, opened.grant.fields,
                                                        opened.grant.expires_at, hash, 1, EscrowDeposit(received),
                                                        automatic, checkedAt);
    // The empty first argument adds nothing to the automatic findings, and the two requested
    // fields give two findings.
    const auto findings = item.findings({}, checkedAt);
    ASSERT_EQ(findings.size(), 2u);
    EXPECT_EQ(findings[1].verdict, Canonical::FindingVerdict::issuerVerified);
    const Canonical::Outcome outcome = ProcessorDecision::outcome(findings);
    // The finding checked above is issuer-verified, and the outcome is still inconclusive.
    EXPECT_EQ(outcome, Canonical::Outcome::inconclusive);

    // The fake verifies both signed posts against the processor's mark.
    processor.postOutcome(kGrantID, hash, outcome, std::nullopt, findings, kNow);
    // The count comes from the work item and matches the single opening. Of the two times, the
    // first is the one recorded as purged_at below.
    processor.markPurged(kGrantID, hash, item.openedCount, kNow.adding(60), kNow.adding(61));
    const nlohmann::json record = fake::escrowRecord(directory, kGrantID);
    EXPECT_EQ(record["opens"], 1);
    EXPECT_EQ(record["outcome"]["outcome"], "inconclusive");
    EXPECT_EQ(record["grant"]["purged_at"], timeString(kNow.adding(60)));
    const auto read = processor.grant(kGrantID);
    // A fatal check, because the next line dereferences the outcome.
    ASSERT_TRUE(read.outcome);
    EXPECT_EQ(read.outcome->findings->size(), 2u);
    EXPECT_EQ(read.grant.purged_at, timeString(kNow.adding(60)));

    // An outcome bound to other material, or a purge that miscounts the
    // opens, is refused by the directory.
    EXPECT_THROW(processor.postOutcome(kGrantID, "other", outcome, std::nullopt, findings, kNow), ProcessorClient::Failure);
    // The hash is right this time; the count of 2 disagrees with the one opening on record.
    EXPECT_THROW(processor.markPurged(kGrantID, hash, 2, kNow, kNow), ProcessorClient::Failure);
}

} } // namespace
