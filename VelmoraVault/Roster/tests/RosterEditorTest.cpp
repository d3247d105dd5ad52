/*
 * Exercises the roster editor against the chain verifier, so that what the editor produces is
 * checked by the code that has to accept it. The chain tests start from a genesis version, ask the
 * editor for the next roster, sign it with a chosen key, append it and verify the whole chain
 * again. Refusals are checked from both sides: the editor declines to build a version, and the
 * chain rejects the same change when it is signed anyway. The last two tests cover the policy
 * preview, which works from entry details and a clock value and needs no signatures.
 */
#include "VelmoraVault/Roster/RosterEditor.h"

#include "VelmoraVault/Forms/MarkLocator.h"
#include "VelmoraVault/Forms/SigningBytes.h"
#include "VelmoraVault/Roster/P256Signature.h"
#include "VelmoraVault/Roster/RosterChain.h"
#include "VelmoraVault/Roster/SessionKey.h"
#include "VelmoraVault/Roster/SigningSession.h"
#include "VelmoraVault/Support/Base64.h"
#include "tests/support/chain/TestKey.h"

#include <gtest/gtest.h>

#include <limits>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using velmora::test::TestKey;

namespace {

const Date kNoon{1'700'049'600}; // 2023-11-15T12:00:00Z
// Dates here are advanced in seconds, so waits given in hours are multiplied by this.
constexpr double kHour = 3600;

// Hands the chain the same key-to-locator function that the genesis test compares the editor's
// locator with.
RosterChain::DeriveLocator derive() { return [](const Bytes& key) { return MarkLocator::of(key); }; }

// A mark made by the editor, with this device's key at hand.
struct Mark {
    // The device key and ID must stay declared before genesis: members are initialised in
    // declaration order, and the constructor passes both to the editor.
    TestKey device = TestKey::generate();
    Uuid deviceID = Uuid::random();
    RosterEditor::Genesis genesis;
    std::vector<SignedRoster> chain;

    // The label carries spaces and a newline on purpose; the genesis test expects it back as "Work
    // Mac". The editor receives just the public half of the device key, so the first version is
    // signed by a root key other than the device's.
    Mark() : genesis(RosterEditor::genesis(device.publicKeyDER(), deviceID, "  Work Mac \n", kNoon))
    {
        chain.push_back(genesis.version);
    }
    const Roster& head() const { return chain.back().roster; }
    // Signs whatever it is given without checking it, which lets a test append a version the chain
    // must reject. Signatures made here are raw while the genesis one is DER, so verifying a
    // longer chain covers both forms.
    void append(const Roster& next, const TestKey& signer)
    {
        chain.push_back(SignedRoster{next, signer.signRaw(next.canonicalBytes()), signer.publicKeyDER()});
    }
    // Replays the chain from version 1, so one bad version anywhere makes this throw, not just a
    // bad head.
    RosterState verify() const { return RosterChain::verify(chain, genesis.locator, derive()); }
};

RosterEntry deviceEntry(const TestKey& key, std::string label, Date at)
{
    return RosterEntry(Uuid::random(), RosterEntry::Kind::device, key.publicKeyDER(), std::move(label), at);
}

} // namespace

// The earliest time allowed is the previous time rounded down to its second, plus one second. With
// a previous time of noon + 0.4 that floor is noon + 1: a clock reading noon + 0.7 or noon - 30 is
// lifted to it, while noon + 1.2 is kept, fraction included.
TEST(RosterEditorTest, SigningTimeNeverPrecedesThePreviousWholeSecond)
{
    Roster current;
    current.signedAt = kNoon.adding(0.4);
    struct Case {
        const char* name;
        Date now;
        Date expected;
    };
    const Case cases[] = {
        {"within the same second", kNoon.adding(0.7), kNoon.adding(1)},
        {"before the previous version", kNoon.adding(-30), kNoon.adding(1)},
        {"exactly the next whole second", kNoon.adding(1), kNoon.adding(1)},
        {"later", kNoon.adding(1.2), kNoon.adding(1.2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RosterEditor::signingTime(current, c.now), c.expected);
        // A cancelling version takes its time by the same rule, so a clock that was set back
        // cannot give it a time before its predecessor's.
        EXPECT_EQ(RosterEditor::cancelling(current, c.now).signedAt, c.expected);
    }
}

TEST(RosterEditorTest, GenesisVerifiesWithItsOwnRoot)
{
    Mark mark;
    const auto& g = mark.genesis;
    EXPECT_EQ(g.locator, MarkLocator::of(g.rootPublicKey));
    EXPECT_EQ(g.version.signedBy, g.rootPublicKey);
    EXPECT_EQ(g.version.roster.version, 1);
    EXPECT_FALSE(g.version.roster.previousHash);
    // Asserted rather than expected, because the next lines index the first entry.
    ASSERT_EQ(g.version.roster.entries.size(), 1u);
    EXPECT_EQ(g.version.roster.entries[0].label, "Work Mac");
    EXPECT_EQ(g.version.roster.entries[0].addedAt, kNoon);

    const auto state = mark.verify();
    EXPECT_EQ(state.version, 1);
    // Signed in DER, as the platform signs.
    EXPECT_TRUE(verifyP256(g.rootPublicKey, g.version.signature, g.version.roster.canonicalBytes(),
                           SignatureForm::derThenRaw));

    EXPECT_EQ(g.admission.admission.path, "genesis");
    EXPECT_EQ(g.admission.admission.entryID, mark.deviceID.lowerText());
    // There is no earlier entry or offer to refer to at genesis; a rotation's admission uses this
    // field for the ID of the entry it replaces.
    EXPECT_FALSE(g.admission.admission.offerID);
    // The time is written as UTC text with three decimals, even when they are zero.
    EXPECT_EQ(g.admission.admission.signedAt, "2023-11-15T12:00:00.000Z");
    EXPECT_TRUE(g.admission.verifies(g.rootPublicKey));
    EXPECT_EQ(Admissions::check({g.admission}, mark.chain).valid.size(), 1u);

    // A second mark built from the same label and time must still get its own root key, and with
    // it its own locator.
    Mark other;
    EXPECT_NE(other.genesis.rootPublicKey, g.rootPublicKey);
    EXPECT_NE(other.genesis.locator, g.locator);
}

// Walks one chain through five versions: genesis is 1, the added phone 2, the cancellation 3, the
// phone's rotation 4 and the removal of the first device 5. The chain is verified again after each
// step, so a failure points at the change that caused it.
TEST(RosterEditorTest, NextVersionsVerifyUnderTheRosterCore)
{
    Mark mark;
    const TestKey phone = TestKey::generate();
    const Date t2 = kNoon.adding(60);

    // Adding a device, signed by this device.
    const RosterEntry phoneEntry = deviceEntry(phone, "iPhone", t2);
    mark.append(RosterEditor::adding(phoneEntry, t2, mark.head()), mark.device);
    EXPECT_EQ(mark.verify().version, 2);

    // Cancelling: the same entries one version later.
    mark.append(RosterEditor::cancelling(mark.head(), t2.adding(1)), mark.device);
    EXPECT_EQ(mark.verify().head.entries.size(), 2u);

    // Rotating the phone's key: signed by its old key, with its admission.
    const TestKey newPhone = TestKey::generate();
    const Uuid newID = Uuid::random();
    // The result is empty when the entry cannot be rotated, so it is asserted before use. It holds
    // both the new roster and the replacement entry, which the admission below needs.
    const auto rotation = RosterEditor::rotating(phoneEntry.id, newPhone.publicKeyDER(), mark.head(), t2.adding(2),
                                                 newID);
    ASSERT_TRUE(rotation);
    // The new key is not on the version being amended, so the old phone key has to sign the step
    // that replaces it.
    mark.append(rotation->version, phone);
    // Version and time are taken from the rotated roster itself, so the admission describes the
    // same version the chain now holds.
    const auto fields = RosterEditor::rotationAdmission(rotation->entry, phoneEntry.id, mark.genesis.locator,
                                                        rotation->version.version, rotation->version.signedAt);
    const auto admission = SignedAdmission::make(fields, [&](const Bytes& b) { return phone.signDER(b); });
    EXPECT_EQ(mark.verify().version, 4);
    EXPECT_EQ(Admissions::check({admission}, mark.chain).valid.size(), 1u);

    // Removing this device leaves the new phone key.
    const auto removed = RosterEditor::removing({mark.deviceID}, t2.adding(3), mark.head());
    ASSERT_TRUE(removed);
    // The new phone key can sign here because version 4 put it on the list; this also shows that
    // the rotated key has taken over the old one's right to amend.
    mark.append(*removed, newPhone);
    const auto state = mark.verify();
    ASSERT_EQ(state.head.entries.size(), 1u);
    EXPECT_EQ(state.head.entries[0].id, newID);
}

TEST(RosterEditorTest, RemovalThatStrandsTheListIsRefusedAsTheChainRefusesIt)
{
    Mark mark;
    const TestKey member = TestKey::generate();
    RosterEntry helper(Uuid::random(), RosterEntry::Kind::member, member.publicKeyDER(), "Helper", kNoon);
    mark.append(RosterEditor::adding(helper, kNoon.adding(1), mark.head()), mark.device);
    ASSERT_EQ(mark.verify().version, 2);

    // Only a member would be left: no one could amend the list any more.
    EXPECT_FALSE(RosterEditor::removing({mark.deviceID}, kNoon.adding(2), mark.head()));

    // A recovery kit with a P-256 key can still amend the list, so the chain
    // takes a version that leaves only the kit (and the member), and so does
    // the editor.
    Mark withKit = mark;
    const TestKey kitKey = TestKey::generate();
    const RosterEntry kit(Uuid::random(), RosterEntry::Kind::recovery, kitKey.publicKeyDER(), "Kit", kNoon);
    withKit.append(RosterEditor::makingKit(kit, withKit.head(), kNoon.adding(2)), withKit.device);
    const auto kitLeft = RosterEditor::removing({withKit.deviceID}, kNoon.adding(3), withKit.head());
    ASSERT_TRUE(kitLeft);
    // The device signs its own removal: a signer is judged by the list before the change, not by
    // the one that results.
    withKit.append(*kitLeft, withKit.device);
    // The helper is still on the list but is absent here, since members do not count among those
    // who can amend it.
    EXPECT_EQ(withKit.verify().amenders, std::vector<RosterEntry>{kit});

    // The chain refuses the same version when it is made by hand.
    Roster stranded = *mark.head().removing(helper.id, kNoon.adding(2));
    stranded.entries.clear();
    stranded.entries.push_back(helper);
    mark.append(stranded, mark.device);
    // Written as try and catch because the failure's code matters as well as the throw. Without
    // the FAIL line, a chain that verified would pass unnoticed.
    try {
        mark.verify();
        FAIL() << "a stranded list verified";
    } catch (const RosterChain::Failure& failure) {
        EXPECT_EQ(failure.code(), "would-strand");
    }
}

TEST(RosterEditorTest, ChangesTheChainRefusesAreRefusedWhoeverSignsThem)
{
    Mark mark;
    const TestKey member = TestKey::generate();
    const RosterEntry helper(Uuid::random(), RosterEntry::Kind::member, member.publicKeyDER(), "Helper", kNoon);
    mark.append(RosterEditor::adding(helper, kNoon.adding(1), mark.head()), mark.device);
    ASSERT_EQ(mark.verify().version, 2);

    // A member may only leave: an addition it signs does not verify, as the
    // preview's "member-may-only-leave" says.
    const TestKey phone = TestKey::generate();
    // The refused addition goes onto a copy; appended to the original it would make the later
    // verification of the member's own removal fail too.
    Mark byMember = mark;
    byMember.append(RosterEditor::adding(deviceEntry(phone, "iPhone", kNoon), kNoon.adding(2), mark.head()), member);
    try {
        byMember.verify();
        FAIL() << "a member's addition verified";
    } catch (const RosterChain::Failure& failure) {
        EXPECT_EQ(failure.code(), "member-may-only-leave");
    }
    // Its own removal does.
    mark.append(*RosterEditor::removing({helper.id}, kNoon.adding(2), mark.head()), member);
    EXPECT_EQ(mark.verify().version, 3);

    // No version follows the largest version number.
    Roster last = mark.head();
    // The next number would not fit in the signed 64-bit version, so the editor throws instead of
    // wrapping round. This differs from removals and rotations, which report refusal with an empty
    // optional.
    last.version = std::numeric_limits<std::int64_t>::max();
    EXPECT_THROW(RosterEditor::cancelling(last, kNoon), RosterEditor::Refusal);
}

TEST(RosterEditorTest, KitsReplaceEachOtherAndRotationsKeepKindAndLabel)
{
    Mark mark;
    const TestKey k1 = TestKey::generate(), k2 = TestKey::generate();
    const RosterEntry kit1(Uuid::random(), RosterEntry::Kind::recovery, k1.publicKeyDER(), "Kit", kNoon);
    const Roster v2 = RosterEditor::makingKit(kit1, mark.head(), kNoon.adding(5));
    const RosterEntry kit2(Uuid::random(), RosterEntry::Kind::recovery, k2.publicKeyDER(), "Kit", kNoon);
    // The second kit takes the first one's place, so version 3 holds two entries, the device and
    // the new kit, rather than three.
    const Roster v3 = RosterEditor::makingKit(kit2, v2, kNoon.adding(6));
    EXPECT_EQ(v3.version, 3);
    ASSERT_EQ(v3.entries.size(), 2u);
    EXPECT_EQ(v3.entries[0].id, mark.deviceID);
    EXPECT_EQ(v3.entries[1], kit2);

    const TestKey fresh = TestKey::generate();
    const Uuid newID = Uuid::random();
    // The caller passes the new ID, key and time, while kind and label come from the entry being
    // replaced.
    const auto rotation = RosterEditor::rotating(mark.deviceID, fresh.publicKeyDER(), v3, kNoon.adding(7), newID);
    ASSERT_TRUE(rotation);
    EXPECT_EQ(rotation->entry.id, newID);
    EXPECT_EQ(rotation->entry.kind, RosterEntry::Kind::device);
    EXPECT_EQ(rotation->entry.label, "Work Mac");
    EXPECT_EQ(rotation->entry.publicKey, fresh.publicKeyDER());
    EXPECT_EQ(rotation->version.version, 4);
    ASSERT_EQ(rotation->version.entries.size(), 2u);
    // Rotation drops the old entry and appends the new one at the end, so the kit moves up to
    // first place. Order is part of what is compared here.
    EXPECT_EQ(rotation->version.entries[0], kit2);
    EXPECT_EQ(rotation->version.entries[1], rotation->entry);
    // An ID that is not on the list gives an empty result.
    EXPECT_FALSE(RosterEditor::rotating(Uuid::random(), fresh.publicKeyDER(), v3, kNoon, newID));
    // The old id again would drop the device from the list instead.
    EXPECT_FALSE(RosterEditor::rotating(mark.deviceID, fresh.publicKeyDER(), v3, kNoon, mark.deviceID));

    // Parsed from capitals to show that the admission writes IDs in lower case. This ID is not on
    // the roster either: the admission is built from its arguments alone, without looking the
    // replaced entry up.
    const auto upperReplaced = *Uuid::parse("6BA7B810-9DAD-11D1-80B4-00C04FD430C8");
    // The quarter second must survive into the text, as ".250Z" below.
    const auto fields = RosterEditor::rotationAdmission(rotation->entry, upperReplaced, "0123456789abcdef", 4,
                                                        kNoon.adding(7.25));
    EXPECT_EQ(fields.entryID, newID.lowerText());
    EXPECT_EQ(fields.offerID, "6ba7b810-9dad-11d1-80b4-00c04fd430c8");
    EXPECT_EQ(fields.path, "rotated");
    EXPECT_EQ(fields.kind, "device");
    EXPECT_EQ(fields.scope, "");
    EXPECT_EQ(fields.version, 4);
    EXPECT_EQ(fields.signedAt, "2023-11-15T12:00:07.250Z");
    EXPECT_EQ(fields.entryPublicKey, fresh.publicKeyText());
}

TEST(RosterEditorTest, MigrationIsAFirstVersionRootedInTheDeviceKey)
{
    const TestKey device = TestKey::generate();
    const Uuid id = Uuid::random();
    const std::string locator = MarkLocator::of(device.publicKeyDER());
    // Unlike genesis, this makes no root key: the device key is the root and the locator must
    // already belong to it. The editor gets only the public key, so both the version and the
    // admission come back unsigned.
    const auto m = RosterEditor::migration(locator, device.publicKeyDER(), id, "Mac", kNoon);
    EXPECT_EQ(m.version.rootPublicKey, device.publicKeyDER());
    EXPECT_EQ(m.admission.path, "migrated");
    // The caller signs with the device key, and the result verifies.
    const std::vector<SignedRoster> chain{
        SignedRoster{m.version, device.signDER(m.version.canonicalBytes()), device.publicKeyDER()}};
    EXPECT_EQ(RosterChain::verify(chain, locator, derive()).version, 1);
    const auto admission = SignedAdmission::make(m.admission, [&](const Bytes& b) { return device.signDER(b); });
    EXPECT_EQ(Admissions::check({admission}, chain).valid.size(), 1u);
}

TEST(RosterEditorTest, CosignSignsInsideTheSession)
{
    Mark mark;
    const auto key = SoftwareSessionKey::generate();
    const Roster next = RosterEditor::cancelling(mark.head(), kNoon.adding(10));
    // The session is opened for list versions and tied to the version being amended, by its
    // number, 1, and its hash. The roster to be signed is therefore version 2, built from that
    // same head.
    SigningSession session("Change your devices", {SignedKind::listVersion},
                           SigningSession::ListVersion{1, mark.head().hash()}, kNoon.adding(10));
    const auto signed_ = RosterEditor::cosign(next, session, key, kNoon.adding(11));
    // The session key is not on the mark's roster, so the signature is checked directly instead of
    // through the chain.
    EXPECT_EQ(signed_.signer, key.publicSPKI());
    EXPECT_TRUE(verifyP256(signed_.signer, signed_.signature, next.canonicalBytes(), SignatureForm::derThenRaw));
    // One list version per session: a second one fails and returns nothing.
    EXPECT_THROW(RosterEditor::cosign(next, session, key, kNoon.adding(12)), SigningSession::Failure);
}

TEST(RosterEditorTest, PreviewTable)
{
    // A thousand hours after noon, so entries settled at noon are long settled and the waits
    // expected below stand out clearly.
    const Date now = kNoon.adding(1000 * kHour);
    // Defaults describe a Mac with current biometry, which by itself adds no wait; a case
    // overrides just what it is about.
    const auto entry = [](RosterEntry::Kind kind, std::int64_t version, std::optional<Date> settledAt,
                          std::optional<PresencePolicy> presence = PresencePolicy::biometryCurrentSet,
                          std::optional<DevicePlatform> platform = DevicePlatform::mac) {
        PolicyEntry e;
        e.id = Uuid::random();
        e.kind = kind;
        e.addedInVersion = version;
        e.settledAt = settledAt;
        e.presence = presence;
        e.platform = platform;
        return e;
    };
    const auto device = RosterEntry::Kind::device;
    // Seniority follows the version in which an entry was added: 1 outranks 2, and 2 outranks 3.
    // The three share a settling time, so nothing else separates them.
    const PolicyEntry senior = entry(device, 1, kNoon);
    const PolicyEntry signer = entry(device, 2, kNoon);
    const PolicyEntry junior = entry(device, 3, kNoon);
    const PolicyEntry password = entry(device, 2, kNoon, PresencePolicy::userPresence);
    const PolicyEntry noPresence = entry(device, 2, kNoon, PresencePolicy::none);
    const PolicyEntry unknownPresence = entry(device, 2, kNoon, std::nullopt);
    // Has the same presence as the password device but another platform, and it is the platform
    // that spares it the 24-hour wait.
    const PolicyEntry processor = entry(device, 2, kNoon, PresencePolicy::userPresence, DevicePlatform::processor);
    // Its settling time lies ahead, so a change it signs waits until that moment, 10 hours from
    // now, and not for a fixed span.
    const PolicyEntry settling = entry(device, 4, now.adding(10 * kHour));
    // With no settling date there is no moment to wait for, so the preview falls back to 72 hours
    // from now.
    const PolicyEntry unsettled = entry(device, 4, std::nullopt);
    const PolicyEntry member = entry(RosterEntry::Kind::member, 3, std::nullopt);
    const PolicyEntry kit = entry(RosterEntry::Kind::recovery, 3, std::nullopt);
    PolicyEntry odd = entry(device, 3, std::nullopt);
    // Starts as a device and then gets a kind the policy does not know, which must be refused
    // rather than treated as a device.
    odd.kind = *RosterEntry::Kind::make("watch_strap");

    // Keeps the ID and kind and gives every removed entry the same key, label and date. Seniority
    // and settling are not part of a roster entry, so the preview has to find them in the policy
    // list by ID.
    const auto as = [](const PolicyEntry& e) {
        return RosterEntry(e.id, e.kind, Bytes(91, 1), "x", Date{});
    };
    const RosterEntry newcomer(Uuid::random(), device, Bytes(91, 2), "New", Date{});
    using R = std::vector<RosterEntry>;

    struct Case {
        const char* name;
        PolicyEntry signer;
        std::vector<PolicyEntry> list;
        R added;
        R removed;
        PolicyPreview expected;
    };
    // Counts from the table's clock value, so the expected moment is exact and can be compared for
    // equality.
    const auto waits = [&](double hours, const char* reason) {
        return PolicyPreview::waits(now.adding(hours * kHour), reason);
    };
    // When several rules apply, the longest wait decides: a password device removing its senior
    // gets 48 hours for seniority, not 24. On a tie at 48 hours, as when the signer removes both
    // its senior and itself and leaves just a settling device, seniority is the reason reported.
    // The "last_settled" rule looks at what remains after the change, so it also holds back a
    // member who leaves a list with no settled device, though that member was never settled.
    const Case cases[] = {
        {"no change", signer, {signer}, {}, {}, PolicyPreview::now()},
        {"settled device adds", signer, {senior, signer}, {newcomer}, {}, PolicyPreview::now()},
        {"settled device removes a junior", signer, {senior, signer, junior}, {}, {as(junior)},
         PolicyPreview::now()},
        {"settled device removes a senior", signer, {senior, signer}, {}, {as(senior)}, waits(48, "seniority")},
        {"password device adds", password, {senior, password}, {newcomer}, {}, waits(24, "password_device")},
        {"device without presence adds", noPresence, {noPresence}, {newcomer}, {}, waits(24, "password_device")},
        {"unknown presence adds no wait", unknownPresence, {unknownPresence}, {newcomer}, {}, PolicyPreview::now()},
        {"processor with password presence", processor, {processor}, {newcomer}, {}, PolicyPreview::now()},
        {"seniority outweighs password", password, {senior, password}, {}, {as(senior)}, waits(48, "seniority")},
        {"settling device waits for itself", settling, {senior, settling}, {newcomer}, {},
         PolicyPreview::waits(*settling.settledAt, "new_device")},
        {"device without settle date", unsettled, {senior, unsettled}, {newcomer}, {}, waits(72, "new_device")},
        {"member leaves", member, {signer, member}, {}, {as(member)}, PolicyPreview::now()},
        {"member leaves the last settled-less list", member, {settling, member}, {}, {as(member)},
         waits(48, "last_settled")},
        {"member adds", member, {signer, member}, {newcomer}, {}, PolicyPreview::notAllowed("member-may-only-leave")},
        {"member removes another", member, {signer, member}, {}, {as(signer)},
         PolicyPreview::notAllowed("member-may-only-leave")},
        {"kit signs", kit, {signer, kit}, {newcomer}, {}, waits(48, "recovery_kit")},
        {"unknown kind signs", odd, {signer, odd}, {newcomer}, {}, PolicyPreview::notAllowed("unsupported")},
        {"last settled device leaves", signer, {signer, settling}, {}, {as(signer)}, waits(48, "last_settled")},
        {"another settled device stays", signer, {signer, junior}, {}, {as(signer)}, PolicyPreview::now()},
        {"seniority ties with last settled", signer, {senior, signer, settling}, {}, {as(senior), as(signer)},
         waits(48, "seniority")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = RosterEditor::preview(c.signer, c.list, c.added, c.removed, now);
        // Compared field by field, so that a failure shows whether the kind, the moment or the
        // reason differs.
        EXPECT_EQ(got.kind, c.expected.kind);
        EXPECT_EQ(got.until, c.expected.until);
        EXPECT_EQ(got.reason, c.expected.reason);
    }
}

TEST(RosterEditorTest, PreviewFindsTheSignerOnTheDeviceList)
{
    // These types are local to the test, so the preview has to accept a device list by its shape,
    // reading kinds, platforms and presence as text.
    struct Listed {
        std::string entryID, kind;
        std::optional<std::string> path, platform, presence;
        std::int64_t addedInVersion = 0;
        std::optional<Date> addedAt, acceptedAt, settledAt;
    };
    struct DeviceList {
        std::vector<Listed> devices;
    };
    const std::string id = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";
    DeviceList list;
    // An entry whose ID does not parse comes first, so the lookup has to pass over it and still
    // reach the valid one behind it.
    list.devices.push_back(Listed{"not-a-uuid", "device", {}, {}, {}, 1, kNoon, kNoon, kNoon});
    list.devices.push_back(Listed{id, "device", "genesis", "mac", "biometry_current_set", 1, kNoon, kNoon, kNoon});
    const RosterEntry newcomer(Uuid::random(), RosterEntry::Kind::device, Bytes(91, 2), "New", Date{});
    const Date now = kNoon.adding(10);

    // IDs are compared as UUIDs, not as text: capitals still find the entry listed in lower case.
    EXPECT_EQ(RosterEditor::preview("6BA7B810-9DAD-11D1-80B4-00C04FD430C8", {newcomer}, {}, list, now),
              PolicyPreview::now());
    // Differs from the listed ID in the last digit alone.
    EXPECT_EQ(RosterEditor::preview("6ba7b810-9dad-11d1-80b4-00c04fd430c9", {newcomer}, {}, list, now),
              PolicyPreview::notAllowed("not-on-list"));
    // This text equals the first entry's ID exactly, yet it finds nothing, because a signer ID
    // that is no UUID matches no entry.
    EXPECT_EQ(RosterEditor::preview("not-a-uuid", {newcomer}, {}, list, now),
              PolicyPreview::notAllowed("not-on-list"));
}

} } // namespace
