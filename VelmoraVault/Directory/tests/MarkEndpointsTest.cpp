/*
 * Drives a directory client against a fake directory and checks what is sent, what comes back and
 * what is refused. The helpers build real key pairs, signed rosters, admissions and device
 * statements, so a test can break one signed part and leave the rest valid. A usual run creates a
 * mark, registers it, derives the next version from the one shown and publishes it, then reads the
 * result back through several endpoints. The fake directory and the client share one fixed clock,
 * so expected times are exact. The calls have an order: a statement needs a challenge fetched
 * beforehand, and a version can be published only after the mark it extends is registered.
 */
#include "VelmoraVault/Directory/DeviceListEndpoints.h"
#include "VelmoraVault/Directory/MarkEndpoints.h"

#include "TestDoubles.h"
#include "VelmoraVault/Forms/MarkLocator.h"
#include "VelmoraVault/Forms/SigningBytes.h"
#include "VelmoraVault/Forms/StrictDecoders.h"
#include "VelmoraVault/Roster/DeviceStatement.h"
#include "VelmoraVault/Roster/SessionKey.h"
#include "VelmoraVault/Roster/SigningSession.h"
#include "VelmoraVault/Support/Base64.h"
#include "tests/support/directory/FakeDirectory.h"
#include "tests/support/directory/FakeMarks.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using velmora::testing::FakeDirectory;
using velmora::testing::FakeMarks;
using velmora::testing::RecordingSleeper;
using nlohmann::json;

namespace {

// 2026-12-12T05:00:00Z
const Date kNow{1'797'051'600};

// Member order matters here, because C++ initialises members in declaration order: the sleeper and
// pacer take the clock, and the client takes the fake's address, the pacer, the clock and the
// sleeper. Moving the client up would hand it members that do not exist yet.
struct Harness {
    // The body runs once all members are built, so the fake and the clock are ready when the mark
    // endpoints are installed on them. Sharing the clock is what lets tests compare recorded times
    // with kNow exactly.
    Harness() { FakeMarks::install(fake, clock); }

    FakeDirectory fake;
    FixedClock clock{kNow};
    RecordingSleeper sleeper{clock};
    std::shared_ptr<DirectoryClient::Pacer> pacer = std::make_shared<DirectoryClient::Pacer>(1.0, 5, clock);
    // The parse result is dereferenced without a check, so the fake must already supply a
    // well-formed base address at this point.
    DirectoryClient client{*Url::parse(fake.baseText()), VelmoraHTTP::session(), pacer, clock, sleeper};
};

// One device of the mark: its key, its entry and its signed statement.
struct Device {
    // Declared before the entry, since the entry's initialiser reads the public key from it.
    SoftwareSessionKey key = SoftwareSessionKey::generate();
    RosterEntry entry;

    explicit Device(std::string label, Date at)
        : entry(Uuid::random(), RosterEntry::Kind::device, key.publicSPKI(), std::move(label), at)
    {
    }

    // A statement answering a fresh challenge of the directory.
    SignedStatement statement(const DirectoryClient& client, Date at, PresencePolicy presence) const
    {
        // The time text and the key bytes are computed once, because the same values go into the
        // signed request and into the challenge call. If the two differed, the signature would not
        // cover what is sent.
        const std::string atText = Canonical::timeString(at);
        const Bytes spki = key.publicSPKI();
        const Bytes request = Canonical::challengeRequestBytes(client.audience(), base64URLString(spki), atText);
        // Fetching the challenge is a request to the directory, so this method adds to the fake's
        // request log, while answering() works purely locally.
        return answering(client.challenge(spki, atText, key.sessionSign(request, "", {})), at, presence);
    }

    // A statement carrying the given challenge text.
    SignedStatement answering(const std::string& challenge, Date at, PresencePolicy presence) const
    {
        // The challenge is taken as given and signed with the rest of the fields. That lets tests
        // pass an invented challenge, or one issued to another key, and still get a correctly
        // signed statement.
        const DeviceStatementFields fields =
            DeviceStatement::fields(key.publicSPKI(), std::nullopt, std::nullopt, DevicePlatform::mac, presence,
                                    DeviceStatement::desktopAppID, "1.0 (1)", DeviceStatement::statusUnsupported,
                                    std::nullopt, challenge, at);
        return SignedStatement::make(fields, std::nullopt, [&](const Bytes& bytes) { return key.sessionSign(bytes, "", {}); });
    }
};

// Builds the signed admission for one entry of one roster version. The locator, version, entry id
// and entry key are all copied from the arguments, so the admission fits that roster alone: one
// made for version 2 does not fit version 3. The signer is the root key for a genesis and the
// signing device for later versions.
SignedAdmission admit(const Roster& roster, const RosterEntry& entry, JoinPath path, const SessionKey& signer,
                      Date at)
{
    AdmissionFields fields;
    fields.locator = roster.locator;
    fields.version = roster.version;
    fields.entryID = entry.id.lowerText();
    fields.entryPublicKey = base64URLString(entry.publicKey);
    fields.kind = entry.kind.rawValue();
    fields.path = std::string(rawValue(path));
    fields.signedAt = Canonical::timeString(at);
    return SignedAdmission::make(fields, [&](const Bytes& bytes) { return signer.sessionSign(bytes, "", {}); });
}

// A new mark: a throwaway root key signs the genesis holding the first
// device, and the first device's statement answers a directory challenge.
struct NewMark {
    // The root comes before the locator, which is derived from its public key. Each instance
    // generates a new root, so two NewMark objects stand for two different marks.
    SoftwareSessionKey root = SoftwareSessionKey::generate();
    Device first{"Mac", kNow};
    std::string locator = MarkLocator::of(root.publicSPKI());
    SignedRoster genesis;
    SignedAdmission admission;

    NewMark()
    {
        Roster roster;
        roster.version = 1;
        roster.locator = locator;
        roster.rootPublicKey = root.publicSPKI();
        roster.entries = {first.entry};
        roster.signedAt = kNow;
        // The roster signs its canonical bytes, so all its fields must be set before this line. A
        // later change to a field leaves the signature covering the old content, which some tests
        // use on purpose.
        genesis = SignedRoster{roster, root.sessionSign(roster.canonicalBytes(), "", {}), root.publicSPKI()};
        admission = admit(roster, first.entry, JoinPath::genesis, root, kNow);
    }

    // Fetches a fresh challenge on each call but sends the same genesis and admission. Callers may
    // edit those two members first to register something invalid.
    Registration registerWith(const DirectoryClient& client) const
    {
        const GenesisDevice device{first.statement(client, kNow, PresencePolicy::userPresence), std::nullopt};
        return client.registerMark(root.publicSPKI(), genesis, admission, device);
    }
};

// The next version adding `added`, signed by `signer` inside a signing
// session opened on the version shown.
struct NextVersion {
    SignedRoster version;
    SignedAdmission admission;
};

// Builds the version after the one shown, with one more entry: shown version 1 gives version 2,
// and the admission is made from that new roster so it carries 2 as well. Nothing here checks that
// the signer is on the list, so a stranger's key also yields a complete version, and the refusal
// is left to the directory.
NextVersion adding(const SignedRoster& shown, const RosterEntry& added, const SessionKey& signer, Date at)
{
    // The session is bound to the number and hash of the version shown, and the list signature
    // below goes through it. The admission is signed by the key directly in admit().
    SigningSession session("Add a device", {SignedKind::listVersion, SignedKind::admission},
                           SigningSession::ListVersion{shown.roster.version, shown.roster.hash()}, at);
    Roster next = shown.roster.adding(added, at);
    NextVersion out;
    out.version = SignedRoster{next, session.signList(next, signer, at), signer.publicSPKI()};
    out.admission = admit(next, added, JoinPath::typed, signer, at);
    return out;
}

// Turns a thrown Failure into a value that can be compared with the expected one. If nothing is
// thrown the result is empty, which does not equal any Failure, so the comparison fails.
// Exceptions of unrelated types pass through.
template <class F> std::optional<DirectoryClient::Failure> malformedOf(F&& call)
{
    try {
        call();
    } catch (const DirectoryClient::Failure& failure) {
        return failure;
    }
    return std::nullopt;
}

} // namespace

TEST(MarkEndpoints, RegistersANewMarkAndReadsItBackEveryWay)
{
    Harness h;
    const NewMark mark;
    const Registration registration = mark.registerWith(h.client);
    EXPECT_EQ(registration.locator, mark.locator);
    EXPECT_EQ(registration.headHash, base64URLString(mark.genesis.roster.hash()));
    ASSERT_TRUE(registration.custody.has_value());
    EXPECT_EQ(registration.custody->cls, "not_attested");
    // The confirmation time equals kNow because the fixed clock has not been advanced.
    EXPECT_EQ(registration.custody->confirmedAt, kNow);

    const MarkView view = h.client.mark(mark.locator);
    EXPECT_EQ(view.locator, mark.locator);
    EXPECT_EQ(view.publicKey, mark.root.publicSPKI());
    ASSERT_TRUE(view.authority.has_value());
    EXPECT_EQ(view.authority->rosterVersion, 1);
    EXPECT_EQ(view.authority->devices, 1);
    EXPECT_EQ(view.authority->headHash, registration.headHash);

    // The raw read keeps the roster in its wire form, so it is compared with the wire form of the
    // genesis. The chain read further down returns decoded rosters.
    const DirectoryClient::RawChain raw = h.client.rawChain(mark.locator);
    EXPECT_EQ(raw.version, 1);
    ASSERT_EQ(raw.wire.size(), 1u);
    EXPECT_EQ(raw.wire[0], SignedRosterWire::of(mark.genesis));
    EXPECT_EQ(raw.admissions, std::vector<SignedAdmission>{mark.admission});
    EXPECT_FALSE(raw.hold.has_value());

    EXPECT_EQ(h.client.chain(mark.locator), std::vector<SignedRoster>{mark.genesis});
    EXPECT_EQ(h.client.listVersion(mark.locator), 1);

    const ChainRead read = h.client.chainRead(mark.locator);
    EXPECT_EQ(read.state.version, 1);
    EXPECT_EQ(read.state.headHash, mark.genesis.roster.hash());
    EXPECT_EQ(read.admissions, std::vector<SignedAdmission>{mark.admission});
    EXPECT_TRUE(read.admissionProblems.empty());
    EXPECT_EQ(read.cosigners, std::vector<std::optional<Bytes>>{std::nullopt});

    // Asks for the chain up to version 1. The bound shows up in the request as upto=1, while the
    // first read of this path, made without a bound, had an empty query.
    EXPECT_EQ(h.client.chainRead(mark.locator, 1).state.version, 1);
    const auto requests = h.fake.requestsTo("/api/marks/" + mark.locator + "/roster");
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().param("upto"), "1");
    EXPECT_EQ(requests.front().query, "");
}

TEST(MarkEndpoints, TheDirectoryRefusesARegistrationThatDoesNotHold)
{
    Harness h;
    NewMark mark;
    // The admission names another key than the entry's.
    AdmissionFields fields = mark.admission.admission;
    // The entry keeps its own key and the admission names a newly generated one. The admission is
    // then signed again by the root, so its signature holds and the mismatch of keys is what
    // remains to be refused.
    fields.entryPublicKey = base64URLString(SoftwareSessionKey::generate().publicSPKI());
    mark.admission = SignedAdmission::make(fields, [&](const Bytes& b) { return mark.root.sessionSign(b, "", {}); });
    try {
        mark.registerWith(h.client);
        // Reached only if the registration went through. FAIL records the failure and returns from
        // the test, so the handler below is not involved.
        FAIL() << "registered";
    } catch (const DirectoryClient::Refusal& refusal) {
        EXPECT_EQ(refusal.status, 422);
        EXPECT_EQ(refusal.code, "admission-invalid");
    }
    // A refused registration must leave nothing stored under the locator.
    EXPECT_TRUE(FakeMarks::mark(h.fake, mark.locator).is_null());
}

TEST(MarkEndpoints, StatementsMustAnswerAChallengeIssuedToTheirOwnKey)
{
    Harness h;
    const NewMark mark;
    // Returns the refusal code, or nothing when the call succeeds, so an unexpected success shows
    // up as a mismatch with the expected code.
    const auto refusalCode = [](const std::function<void()>& call) -> std::optional<std::string> {
        try {
            call();
        } catch (const DirectoryClient::Refusal& refusal) {
            return refusal.code;
        }
        return std::nullopt;
    };

    // A challenge the directory never issued.
    const GenesisDevice unissued{mark.first.answering("ch-made-up", kNow, PresencePolicy::userPresence), std::nullopt};
    EXPECT_EQ(refusalCode([&] { h.client.registerMark(mark.root.publicSPKI(), mark.genesis, mark.admission, unissued); }),
              "unknown-challenge");
    EXPECT_TRUE(FakeMarks::mark(h.fake, mark.locator).is_null());
    // The same mark registers with a proper challenge after the refusal above, so the genesis and
    // admission were not the cause of it. The posts below also need the mark to exist.
    mark.registerWith(h.client);

    // A challenge issued to another key, replayed in the first device's statement.
    const Device other("Other", kNow);
    // The other device is used just to obtain a challenge issued to its key; it is not added to
    // the mark.
    const std::string othersChallenge = other.statement(h.client, kNow, PresencePolicy::none).statement.challenge;
    // Signed by the first device with its own key, so the signature is valid and the borrowed
    // challenge is the one thing wrong.
    const SignedStatement replayed = mark.first.answering(othersChallenge, kNow, PresencePolicy::none);
    EXPECT_EQ(refusalCode([&] {
                  h.client.postStatement(mark.locator, replayed.statement, replayed.signature, std::nullopt);
              }),
              "unknown-challenge");

    // The same for a device sent along with a new version.
    const Device second("Laptop", kNow.adding(60));
    const NextVersion v2 = adding(mark.genesis, second.entry, mark.first.key, kNow.adding(60));
    const GenesisDevice stale{second.answering(othersChallenge, kNow.adding(60), PresencePolicy::none), std::nullopt};
    // The version and its admission are valid. The bad statement alone makes the directory refuse
    // the whole publish, and the list stays at version 1.
    const PublishResult refused = h.client.publish(v2.version, {v2.admission}, &stale);
    ASSERT_NE(refused.asRefused(), nullptr);
    EXPECT_EQ(refused.asRefused()->refusal.code, "unknown-challenge");
    EXPECT_EQ(h.client.listVersion(mark.locator), 1);
}

TEST(MarkEndpoints, PublishingGetsAppliedConflictRefusedAndHeld)
{
    Harness h;
    const NewMark mark;
    mark.registerWith(h.client);

    // Applied: a second device added by the first, with its statement.
    const Device second("Laptop", kNow.adding(60));
    // Based on the genesis, so this is version 2, signed by the first device, which the genesis
    // lists.
    const NextVersion v2 = adding(mark.genesis, second.entry, mark.first.key, kNow.adding(60));
    const GenesisDevice secondDevice{second.statement(h.client, kNow.adding(60), PresencePolicy::none), std::nullopt};
    EXPECT_EQ(h.client.publish(v2.version, {v2.admission}, &secondDevice), PublishResult::applied(2));
    const json body = h.fake.requestsTo("/api/marks/" + mark.locator + "/roster").back().json();
    // The 64 signature bytes are 512 bits, which need 86 characters at 6 bits each; padding would
    // make it 88.
    EXPECT_EQ(body["signature"].get<std::string>().size(), 86u); // raw r||s, unpadded base64url
    EXPECT_EQ(body["roster"]["previous_hash"], base64URLString(mark.genesis.roster.hash()));
    EXPECT_FALSE(body.contains("cosignature"));

    // Conflict: another version 2.
    const Device third("Tablet", kNow.adding(120));
    // Also built on the genesis, so it is numbered 2 although version 2 is already stored. The
    // signature and admission are valid, and the outcome is a conflict and not a refusal.
    const NextVersion rival = adding(mark.genesis, third.entry, mark.first.key, kNow.adding(120));
    EXPECT_EQ(h.client.publish(rival.version, {rival.admission}), PublishResult::conflict());

    // Refused: version 3 signed by a key that is not on the list; the
    // refusal travels whole.
    const SoftwareSessionKey stranger = SoftwareSessionKey::generate();
    // Built on the stored version 2, so number and previous hash fit and the signer is the only
    // fault.
    const NextVersion forged = adding(v2.version, third.entry, stranger, kNow.adding(120));
    const PublishResult refused = h.client.publish(forged.version, {forged.admission});
    ASSERT_NE(refused.asRefused(), nullptr);
    EXPECT_EQ(refused.asRefused()->refusal.status, 422);
    EXPECT_EQ(refused.asRefused()->refusal.code, "signer-not-authorised");

    // Without the admission for the added entry the version is refused too.
    const NextVersion unadmitted = adding(v2.version, third.entry, mark.first.key, kNow.adding(120));
    // The empty admission list is the only thing wrong here. The same signed version is sent again
    // below with its admission, and is then accepted into a hold.
    const PublishResult missing = h.client.publish(unadmitted.version, {});
    ASSERT_NE(missing.asRefused(), nullptr);
    EXPECT_EQ(missing.asRefused()->refusal.code, "admission-missing");

    // Held: the directory keeps version 3 back until its effective time.
    const Date effective = kNow.adding(72 * 3600);
    // Must come right before the publish it is meant for, since it affects the next one. The
    // effective time is 72 hours, or 259200 seconds, after kNow.
    FakeMarks::holdNextPublish(h.fake, "new-device-wait", effective);
    const PublishResult held = h.client.publish(unadmitted.version, {unadmitted.admission});
    ASSERT_NE(held.asHeld(), nullptr);
    EXPECT_EQ(held.asHeld()->hold.version, 3);
    EXPECT_EQ(held.asHeld()->hold.reason, "new-device-wait");
    EXPECT_EQ(held.asHeld()->hold.effectiveAt, effective);
    EXPECT_FALSE(held.asHeld()->hold.id.empty());

    const ChainRead read = h.client.chainRead(mark.locator);
    // The held version 3 does not count yet: the chain still ends at 2, and the two admissions are
    // those of the genesis and of version 2. The hold is reported beside them with the same id the
    // publish returned.
    EXPECT_EQ(read.state.version, 2);
    EXPECT_EQ(read.admissions.size(), 2u);
    ASSERT_TRUE(read.hold.has_value());
    EXPECT_EQ(read.hold->id, held.asHeld()->hold.id);
    EXPECT_EQ(read.hold->effectiveAt, effective);
}

TEST(MarkEndpoints, APublishedSignatureMustBeDERAndNothingIsSentOtherwise)
{
    Harness h;
    const NewMark mark;
    // Nothing is registered in this test. NewMark only signs locally, so the request log starts
    // empty and must stay so.
    SignedRoster version = mark.genesis;
    version.roster.version = 2;
    // A DER signature starts with a sequence tag, 0x30. These 64 bytes are all 1, so they cannot
    // be one, and the client has to notice before it converts the signature for sending.
    version.signature = Bytes(64, 1);
    EXPECT_EQ(malformedOf([&] { h.client.publish(version, {}); }),
              DirectoryClient::Failure::malformed("signature is not DER"));
    EXPECT_EQ(malformedOf([&] {
                  SignedRoster second = mark.genesis;
                  second.roster.version = 2;
                  // The empty statement does not matter: the version check must stop the call
                  // before any part of it is sent.
                  h.client.registerMark(mark.root.publicSPKI(), second, mark.admission,
                                        GenesisDevice{SignedStatement{}, std::nullopt});
              }),
              DirectoryClient::Failure::malformed("genesis must be version 1"));
    EXPECT_TRUE(h.fake.requests().empty());
}

TEST(DeviceListEndpoints, DeviceListEvidenceAndStatements)
{
    Harness h;
    const NewMark mark;
    mark.registerWith(h.client);
    const Device second("Laptop", kNow.adding(60));
    const NextVersion v2 = adding(mark.genesis, second.entry, mark.first.key, kNow.adding(60));
    const GenesisDevice secondDevice{second.statement(h.client, kNow.adding(60), PresencePolicy::none), std::nullopt};
    ASSERT_EQ(h.client.publish(v2.version, {v2.admission}, &secondDevice), PublishResult::applied(2));

    const DeviceList list = h.client.devices(mark.locator);
    EXPECT_EQ(list.locator, mark.locator);
    EXPECT_EQ(list.version, 2);
    EXPECT_EQ(list.headHash, base64URLString(v2.version.roster.hash()));
    ASSERT_EQ(list.devices.size(), 2u);
    // The devices come in list order, so the genesis device is first and the one added in version
    // 2 is second.
    EXPECT_EQ(list.devices[0].entryID, mark.first.entry.id.lowerText());
    EXPECT_EQ(list.devices[0].path, "genesis");
    EXPECT_EQ(list.devices[0].presence, "user_presence");
    EXPECT_EQ(list.devices[1].label, "Laptop");
    EXPECT_EQ(list.devices[1].addedInVersion, 2);
    EXPECT_EQ(list.devices[1].path, "typed");
    EXPECT_EQ(list.devices[1].platform, "mac");
    EXPECT_EQ(list.devices[1].presence, "none");
    EXPECT_EQ(list.devices[1].addedAt, kNow.adding(60));
    EXPECT_EQ(list.devices[1].wrappingKeyPublished, false);
    ASSERT_TRUE(list.devices[1].custody.has_value());
    EXPECT_EQ(list.devices[1].custody->cls, "not_attested");

    // The signed variant carries its query in order.
    h.client.devices(mark.locator, Bytes{1, 2}, "2026-12-12T05:00:00.000Z", Bytes{0xfb, 0xff});
    EXPECT_EQ(h.fake.requests().back().query, "by=AQI&at=2026-12-12T05%3A00%3A00.000Z&sig=-_8");

    // Evidence: the entry id goes into the path in lower case.
    const Uuid upper = *Uuid::parse(second.entry.id.upperText());
    // Parsed from upper-case text, to show that the path does not depend on how the id was
    // written.
    const DeviceEvidence evidence = h.client.evidence(mark.locator, upper);
    EXPECT_EQ(h.fake.requests().back().path,
              "/api/marks/" + mark.locator + "/devices/" + second.entry.id.lowerText() + "/evidence");
    EXPECT_EQ(evidence.statement, secondDevice.statement.statement);
    EXPECT_EQ(evidence.statementSignature, secondDevice.statement.signature);
    EXPECT_FALSE(evidence.attestation.has_value());
    // The statement is dated 60 seconds after kNow, yet the evidence was recorded at kNow: the
    // recording time comes from the directory's clock and not from the statement.
    EXPECT_EQ(evidence.recordedAt, kNow);
    EXPECT_TRUE(evidence.signedStatement().isSelfConsistent());

    // A new statement from the first device replaces its evidence.
    h.clock.advance(30);
    const SignedStatement renewed = mark.first.statement(h.client, h.clock.now(), PresencePolicy::biometryCurrentSet);
    const auto custody =
        h.client.postStatement(mark.locator, renewed.statement, renewed.signature, renewed.attestation);
    ASSERT_TRUE(custody.has_value());
    EXPECT_EQ(custody->cls, "not_attested");
    EXPECT_EQ(h.client.evidence(mark.locator, mark.first.entry.id).statement, renewed.statement);

    // A statement whose signature does not hold is refused by the directory.
    SignedStatement forged = renewed;
    // The copy keeps the signature made over the earlier presence value, so the signature no
    // longer matches the fields.
    forged.statement.presence = "none";
    EXPECT_THROW(h.client.postStatement(mark.locator, forged.statement, forged.signature, std::nullopt),
                 DirectoryClient::Refusal);
}

TEST(DeviceListEndpoints, HeldVersionsAreVerifiedOnTopOfTheChain)
{
    Harness h;
    const NewMark mark;
    mark.registerWith(h.client);
    const Device second("Laptop", kNow.adding(60));
    const NextVersion v2 = adding(mark.genesis, second.entry, mark.first.key, kNow.adding(60));
    // Arranged before the publish, so version 2 becomes a held version and the stored chain stays
    // at version 1.
    FakeMarks::holdNextPublish(h.fake, "new-device-wait", kNow.adding(3 * 86400));
    ASSERT_NE(h.client.publish(v2.version, {v2.admission}).asHeld(), nullptr);

    // The hold read is signed by a device of the mark.
    const std::string at = Canonical::timeString(h.clock.now());
    const Bytes by = mark.first.key.publicSPKI();
    // This session allows read signatures alone and is tied to no list version, since nothing on
    // the list is being changed.
    SigningSession session("Check a waiting change", {SignedKind::read}, std::nullopt, h.clock.now());
    const Bytes sig = session.sign(Canonical::holdReadBytes(h.client.audience(), mark.locator, at), SignedKind::read,
                                   mark.first.key, h.clock.now());
    const std::optional<HeldVersion> held = h.client.hold(mark.locator, by, at, sig);
    ASSERT_TRUE(held.has_value());
    EXPECT_EQ(held->version, 2);
    EXPECT_EQ(held->baseVersion, 1);
    EXPECT_EQ(held->reason, "new-device-wait");
    EXPECT_EQ(held->signedByEntry, mark.first.entry.id.lowerText());
    EXPECT_EQ(held->admissions, std::vector<SignedAdmission>{v2.admission});

    // This chain holds the genesis alone, because the held version is not part of it. It is the
    // base on which the held version must verify.
    const std::vector<SignedRoster> chain = h.client.chainRead(mark.locator).state.chain;
    const auto preview = held->verify(chain, mark.locator);
    // The result pairs the roster that would come into force with its difference from the chain's
    // last version: here one device added and none removed.
    ASSERT_TRUE(preview.has_value());
    EXPECT_EQ(preview->first.version, 2);
    EXPECT_EQ(preview->second.added, std::vector<RosterEntry>{second.entry});
    EXPECT_TRUE(preview->second.removed.empty());

    // Every tampered field, and a chain it does not follow, gives none.
    const SoftwareSessionKey stranger = SoftwareSessionKey::generate();
    // Each edit receives both the held version and the chain, so a case can spoil either one.
    struct Case {
        const char* name;
        std::function<void(HeldVersion&, std::vector<SignedRoster>&)> edit;
    };
    // Most edits change a wire field and keep the old signature. Indexing entries[1] and
    // admissions[0] relies on the held version having two entries and one admission, as published
    // above. The untouched pair verified just before, so each failure is due to its edit.
    const Case cases[] = {
        {"label changed after signing", [](HeldVersion& v, auto&) { v.wire->roster.entries[1].label = "Other"; }},
        {"entry key swapped",
         [&](HeldVersion& v, auto&) { v.wire->roster.entries[1].publicKey = base64URLString(stranger.publicSPKI()); }},
        {"signer swapped", [&](HeldVersion& v, auto&) { v.wire->signedBy = base64URLString(stranger.publicSPKI()); }},
        {"signature of another text",
         [&](HeldVersion& v, auto&) { v.wire->signature = base64URLString(mark.first.key.sessionSign(bytesOf("x"), "", {})); }},
        {"previous hash changed", [](HeldVersion& v, auto&) { v.wire->roster.previousHash = base64URLString(Bytes(32, 7)); }},
        {"signing time changed", [](HeldVersion& v, auto&) { v.wire->roster.signedAt = "2026-12-12T05:02:00.000Z"; }},
        {"locator changed", [](HeldVersion& v, auto&) { v.wire->roster.locator = "0123456789abcdef"; }},
        {"root key swapped",
         [&](HeldVersion& v, auto&) { v.wire->roster.rootPublicKey = base64URLString(stranger.publicSPKI()); }},
        {"entry made a member", [](HeldVersion& v, auto&) { v.wire->roster.entries[1].kind = "member"; }},
        {"entry added at another time",
         [](HeldVersion& v, auto&) { v.wire->roster.entries[1].addedAt = "2026-12-12T05:00:00.000Z"; }},
        {"entry id changed", [](HeldVersion& v, auto&) { v.wire->roster.entries[1].id = Uuid::random().lowerText(); }},
        {"first device dropped", [](HeldVersion& v, auto&) { v.wire->roster.entries.erase(v.wire->roster.entries.begin()); }},
        {"version skips one", [](HeldVersion& v, auto&) { v.wire->roster.version = 3; }},
        {"no version", [](HeldVersion& v, auto&) { v.wire.reset(); }},
        {"admission missing", [](HeldVersion& v, auto&) { v.admissions.clear(); }},
        {"admission for another key",
         [&](HeldVersion& v, auto&) {
             // Signed again by the first device, so the admission's signature holds and
             // verification has to compare its key with the entry's.
             AdmissionFields f = v.admissions[0].admission;
             f.entryPublicKey = base64URLString(stranger.publicSPKI());
             v.admissions[0] = SignedAdmission::make(f, [&](const Bytes& b) { return mark.first.key.sessionSign(b, "", {}); });
         }},
        {"admission signature broken", [](HeldVersion& v, auto&) { v.admissions[0].signature = Bytes(64, 3); }},
        {"empty chain", [](HeldVersion&, std::vector<SignedRoster>& c) { c.clear(); }},
        {"chain of another mark",
         [&](HeldVersion&, std::vector<SignedRoster>& c) { c = {NewMark().genesis}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh copies for each case, so that one edit does not carry over and hide whether the
        // next is detected by itself.
        HeldVersion edited = *held;
        std::vector<SignedRoster> editedChain = chain;
        c.edit(edited, editedChain);
        EXPECT_FALSE(edited.verify(editedChain, mark.locator).has_value());
    }

    // A read signed by a key that is not the mark's is refused.
    const Bytes strangerSig = stranger.sessionSign(Canonical::holdReadBytes(h.client.audience(), mark.locator, at), "", {});
    EXPECT_THROW(h.client.hold(mark.locator, stranger.publicSPKI(), at, strangerSig), DirectoryClient::Refusal);
}

TEST(DeviceListEndpoints, ANewMarkHasNoHeldVersion)
{
    Harness h;
    const NewMark mark;
    mark.registerWith(h.client);
    const std::string at = Canonical::timeString(kNow);
    const Bytes sig = mark.first.key.sessionSign(Canonical::holdReadBytes(h.client.audience(), mark.locator, at), "", {});
    // With nothing held, a properly signed read gives an empty result and not an exception.
    // Callers can therefore tell a mark without a waiting change from a read that was refused.
    EXPECT_FALSE(h.client.hold(mark.locator, mark.first.key.publicSPKI(), at, sig).has_value());
}

} } // namespace
