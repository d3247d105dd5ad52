/*
 * Exercises replacing this Mac's key. A replacement makes a pending key, publishes a version
 * signed by the old key that swaps this Mac's entry for one with a new id, and promotes the
 * pending key once the version is applied. If the answer is lost, the next listing finds the
 * pending key on the head and finishes the promotion, which is why many tests end with a listing
 * that must raise no alarm. The later tests cover the 72 hours in which the new key counts as
 * newly added, and the cosigned rotation that skips them.
 */
#include "tests/support/portable/MarkWorld.h"

#include "VelmoraVault/Identity/IdentityKey.h"
#include "VelmoraVault/Roster/RosterEditor.h"
#include "VelmoraVault/Support/TimeText.h"
#include "tests/support/directory/FakeMarks.h"

#include <gtest/gtest.h>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using test::MarkWorld;
using test::refusalOf;
using velmora::testing::FakeDirectory;
using velmora::testing::FakeMarks;

namespace {

constexpr double kHour = 3600;

// Loading a pending key that isn't there throws, so any exception is read as "none".
bool pendingKeyExists()
{
    try {
        (void)IdentityKey::loadPending();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// The result points into the roster passed in. Callers that read the entry keep the roster in a
// local first; where w.head() is passed directly, the pointer is only compared with null.
const RosterEntry* entryOf(const Roster& roster, const Uuid& id)
{
    for (const RosterEntry& entry : roster.entries)
        if (entry.id == id) return &entry;
    return nullptr;
}

} // namespace

TEST(ReplaceKey, swapsThisMacsEntryForOneNamingTheNewKeyAtOneInstant)
{
    MarkWorld w;
    const IdentityRecord before = w.make();
    MarkWorld::Other phone = w.add(RosterEntry::Kind::member, "iPhone");
    const Bytes oldKey = IdentityKey::load().publicKeyDER();
    // Separates the time of the rotation from the time the mark was made, so the new entry's date
    // can't match by accident.
    w.clock.advance(90);

    const ReplaceOutcome outcome = w.identity.replaceKey();
    // The new key starts its own settling time of 72 hours, counted from the rotation.
    EXPECT_EQ(outcome, ReplaceOutcome{ReplaceOutcome::SettlesAsNew{w.clock.now().adding(72 * kHour)}});

    const IdentityRecord after = *IdentityRecord::load();
    const Bytes newKey = IdentityKey::load().publicKeyDER();
    EXPECT_NE(newKey, oldKey);
    EXPECT_FALSE(pendingKeyExists());
    EXPECT_NE(after.entryID, before.entryID);

    const Roster head = w.head();
    EXPECT_EQ(entryOf(head, before.entryID), nullptr);
    ASSERT_NE(entryOf(head, phone.id), nullptr);
    const RosterEntry* mine = entryOf(head, after.entryID);
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(mine->publicKey, newKey);
    EXPECT_EQ(mine->kind, RosterEntry::Kind::device);
    EXPECT_EQ(mine->label, "Mac");
    // The entry, the version and the admission below must all carry the same instant, so the time
    // is worked out once and shared among them.
    EXPECT_EQ(mine->addedAt, head.signedAt);
    EXPECT_EQ(after.pin.version, head.version);

    // The old key signed the version; the admission ties the new entry to
    // the one it replaces.
    const ChainRead read = w.client.chainRead(w.locator());
    // The new key isn't on the list until this version is applied, so it can't be the one that
    // signs it.
    EXPECT_EQ(read.state.chain.back().signedBy, oldKey);
    const std::optional<SignedAdmission> admission = Admissions::admission(after.entryID, read.admissions);
    ASSERT_TRUE(admission);
    EXPECT_EQ(admission->admission.path, "rotated");
    // For a "rotated" admission this field holds the id of the replaced entry.
    EXPECT_EQ(admission->admission.offerID, before.entryID.lowerText());
    EXPECT_EQ(admission->admission.entryID, after.entryID.lowerText());
    EXPECT_EQ(admission->admission.signedAt, timeString(head.signedAt));

    // The next listing shows this Mac on its new entry, without an alarm.
    const DeviceListing listing = w.identity.listing();
    EXPECT_FALSE(w.identity.alarm());
    bool thisMac = false;
    for (const DeviceSummary& device : listing.devices) thisMac = thisMac || (device.isThisDevice && device.id == after.entryID);
    EXPECT_TRUE(thisMac);
}

TEST(ReplaceKey, aRefusalOrConflictLeavesTheOldKeyAndEntryAndNoPendingKey)
{
    for (const test::RefusedPublish& c : test::refusedPublishes()) {
        SCOPED_TRACE(c.name);
        MarkWorld w;
        const IdentityRecord before = w.make();
        const Bytes oldKey = IdentityKey::load().publicKeyDER();
        // Scripts the reply to the POST alone, so the reads around it still reach the real list.
        w.fake.script("POST", "/api/marks/" + before.locator + "/roster", c.reply);
        EXPECT_EQ(refusalOf([&] { (void)w.identity.replaceKey(); }), c.sentence);
        EXPECT_EQ(IdentityKey::load().publicKeyDER(), oldKey);
        // A clear refusal means the new key will never be on the list, so the pending key is
        // dropped. Compare the lost answer further down, where it has to be kept.
        EXPECT_FALSE(pendingKeyExists());
        EXPECT_EQ(IdentityRecord::load()->entryID, before.entryID);
        EXPECT_NE(entryOf(w.head(), before.entryID), nullptr);
    }
}

TEST(ReplaceKey, aHeldVersionWaitsWithTheOldKeyAndKeepsThePendingOne)
{
    MarkWorld w;
    const IdentityRecord before = w.make();
    const Bytes oldKey = IdentityKey::load().publicKeyDER();
    // 30 hours differs from the 48 hours assumed when no time is given, so the outcome shows whose
    // time was used.
    const Date effective = w.clock.now().adding(30 * kHour);
    FakeMarks::holdNextPublish(w.fake, "seniority", effective);

    EXPECT_EQ(w.identity.replaceKey(), ReplaceOutcome{ReplaceOutcome::WaitingForConfirmation{effective}});
    EXPECT_EQ(IdentityKey::load().publicKeyDER(), oldKey);
    // The held version names the pending key. If that key were dropped now, this Mac would have no
    // key for its entry once the hold ends.
    EXPECT_TRUE(pendingKeyExists());
    EXPECT_EQ(IdentityRecord::load()->entryID, before.entryID);

    // Without a time of its own the hold is taken to last two days.
    MarkWorld other;
    other.make();
    FakeMarks::holdNextPublish(other.fake, "seniority");
    EXPECT_EQ(other.identity.replaceKey(),
              ReplaceOutcome{ReplaceOutcome::WaitingForConfirmation{other.clock.now().adding(48 * kHour)}});
}

TEST(ReplaceKey, aListingFollowsTheKeyWhenTheRecordStillNamesTheOldEntry)
{
    // The record could not be saved after the promotion: it still names
    // the replaced entry, which is gone from the list.
    MarkWorld w;
    const IdentityRecord before = w.make();
    w.add(RosterEntry::Kind::member, "iPhone");
    (void)w.identity.replaceKey();
    // Despite its name this is the id of the new entry, the one the record should come back to.
    const Uuid replaced = IdentityRecord::load()->entryID;
    IdentityRecord stale = *IdentityRecord::load();
    // The record now names an entry missing from the head, which on its own looks like a removal
    // by another device. The listing has to look for the identity key on the head before it
    // decides that.
    stale.entryID = before.entryID;
    IdentityRecord::save(stale);

    (void)w.identity.listing();
    EXPECT_FALSE(w.identity.alarm());
    EXPECT_FALSE(LivePortableIdentity::readRemovedMarker());
    EXPECT_TRUE(IdentityKey::exists());
    EXPECT_EQ(IdentityRecord::load()->entryID, replaced);
}

TEST(ReplaceKey, aListingPromotesAPendingKeyFoundOnTheHead)
{
    // The version was applied but the answer never came back: the head names
    // the pending key while the old key is still the identity key.
    MarkWorld w;
    const IdentityRecord before = w.make();
    w.add(RosterEntry::Kind::member, "iPhone");
    // The directory took the version behind this Mac's back: the pending key
    // is made and the version published by hand.
    const IdentityKey pending = IdentityKey::createPending(PresencePolicy::userPresence);
    const Roster current = w.head();
    const Uuid newID = Uuid::random();
    // The signing time is derived from the current head as well as the clock, so the version isn't
    // dated before the one it follows.
    const auto rotation = RosterEditor::rotating(before.entryID, pending.publicKeyDER(), current,
                                                 RosterEditor::signingTime(current, w.clock.now()), newID);
    ASSERT_TRUE(rotation);
    const IdentityKey key = IdentityKey::load();
    // The version number and time are taken from the built version, because the admission has to
    // describe exactly the version it is sent with.
    const AdmissionFields fields = RosterEditor::rotationAdmission(rotation->entry, before.entryID, before.locator,
                                                                   rotation->version.version, rotation->version.signedAt);
    const SignedAdmission admission =
        SignedAdmission::make(fields, [&](const Bytes& bytes) { return key.sign(bytes, "Sign for a test"); });
    ASSERT_TRUE(w.publish(rotation->version, {admission}).asApplied());

    (void)w.identity.listing();
    EXPECT_FALSE(w.identity.alarm());
    EXPECT_FALSE(pendingKeyExists());
    EXPECT_EQ(IdentityKey::load().publicKeyDER(), pending.publicKeyDER());
    // The record follows the promoted key to the id chosen above.
    EXPECT_EQ(IdentityRecord::load()->entryID, newID);
}

TEST(ReplaceKey, aVersionAppliedWhoseAnswerIsLostLeavesThePendingKeyForTheListing)
{
    MarkWorld w;
    const IdentityRecord before = w.make();
    w.add(RosterEntry::Kind::member, "iPhone");
    // The directory applies the version and then cuts the answer off, so this Mac sees an error
    // although the list has changed.
    w.fake.afterApplying("POST", "/api/marks/" + before.locator + "/roster", FakeDirectory::Reply::Delivery::cutOff);
    // The failure doesn't tell whether the version was applied, so the pending key must outlive
    // it. Otherwise the head would name a key this Mac no longer has.
    EXPECT_ANY_THROW((void)w.identity.replaceKey());
    ASSERT_EQ(entryOf(w.head(), before.entryID), nullptr) << "the directory did not apply the version";

    (void)w.identity.listing();
    EXPECT_FALSE(w.identity.alarm());
    EXPECT_FALSE(LivePortableIdentity::readRemovedMarker());
    ASSERT_TRUE(IdentityKey::exists());
    const Bytes key = IdentityKey::load().publicKeyDER();
    const IdentityRecord after = *IdentityRecord::load();
    const Roster head = w.head();
    const RosterEntry* mine = entryOf(head, after.entryID);
    ASSERT_NE(mine, nullptr);
    // Checks the key against the entry the record names, so the key, the record and the head all
    // have to agree.
    EXPECT_EQ(mine->publicKey, key);
}

namespace {

// Counts POST requests only, since reading the chain uses the same path.
std::size_t rosterPosts(MarkWorld& w)
{
    std::size_t posts = 0;
    for (const FakeDirectory::Request& request : w.fake.requestsTo("/api/marks/" + w.locator() + "/roster"))
        posts += request.method == "POST" ? 1 : 0;
    return posts;
}

// Runs a full listing for the lookup, so a change that calls it also takes in the current head
// first.
DeviceSummary listed(MarkWorld& w, const Uuid& id)
{
    for (const DeviceSummary& summary : w.identity.listing().devices)
        if (summary.id == id) return summary;
    throw Error("not listed");
}

} // namespace

// The new key counts as newly added: every change that needs a settled
// signer is refused, before any prompt and with nothing sent, until its three
// days are over, and works from then on. The person's own change never raises
// an alarm.
TEST(ReplaceKey, theNewKeyChangesTheListOnlyOnceItsThreeDaysAreOver)
{
    struct Change {
        const char* name;
        // Makes the change in the given world; only the removal uses the second argument.
        std::function<void(MarkWorld&, const MarkWorld::Other&)> make;
    };
    const std::vector<Change> changes{
        {"recovery kit", [](MarkWorld& w, const MarkWorld::Other&) { (void)w.identity.addKit(w.identity.draftKit()); }},
        {"removal", [](MarkWorld& w, const MarkWorld::Other& phone) { (void)w.identity.remove(listed(w, phone.id)); }},
        {"ending", [](MarkWorld& w, const MarkWorld::Other&) { w.identity.endMark(); }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        MarkWorld w;
        w.make();
        const MarkWorld::Other phone = w.add(RosterEntry::Kind::member, "iPhone");
        w.clock.advance(90);
        const ReplaceOutcome outcome = w.identity.replaceKey();
        // The world starts on December 12 at 10:00:00. With the 90 seconds and 72 hours added this
        // is December 15 at 10:01:30, which the sentences below show as 10:01.
        const Date until = w.clock.now().adding(72 * kHour);
        EXPECT_EQ(outcome, ReplaceOutcome{ReplaceOutcome::SettlesAsNew{until}});
        (void)w.identity.listing();
        EXPECT_FALSE(w.identity.alarm());

        // The version and the number of posts are taken before the first attempt, so the checks
        // below cover both refused attempts.
        const std::int64_t version = w.head().version;
        const std::size_t posts = rosterPosts(w);
        w.clock.advance(kHour);
        EXPECT_EQ(refusalOf([&] { change.make(w, phone); }),
                  "This Mac counts as newly added, so it can make this change from Tue, Dec 15 at 10:01 AM UTC.");
        // The last second that is still refused. It falls on the same day as the end of the wait,
        // so the sentence says "today" instead of the date.
        w.clock.set(until.adding(-1));
        const std::size_t prompts = w.world.gate->requests().size();
        EXPECT_EQ(refusalOf([&] { change.make(w, phone); }),
                  "This Mac counts as newly added, so it can make this change from today at 10:01 AM UTC.");
        EXPECT_EQ(w.world.gate->requests().size(), prompts);
        EXPECT_EQ(rosterPosts(w), posts);
        EXPECT_EQ(w.head().version, version);
        (void)w.identity.listing();
        EXPECT_FALSE(w.identity.alarm());

        // The limit itself already counts as settled: the change that was refused one second
        // earlier goes through.
        w.clock.set(until);
        EXPECT_EQ(refusalOf([&] { change.make(w, phone); }), "(nothing thrown)");
        EXPECT_EQ(w.head().version, version + 1);
        EXPECT_FALSE(w.identity.alarm());
        // Ending the mark erases this Mac's record, so only the other two changes have a pin left
        // to compare.
        if (IdentityRecord::load()) {
            (void)w.identity.listing();
            EXPECT_FALSE(w.identity.alarm());
            EXPECT_EQ(IdentityRecord::load()->pin.version, version + 1);
        }
    }
}

// Leaving, and cancelling a waiting change, need no settled signer.
TEST(ReplaceKey, theNewKeyMayLeaveAtOnce)
{
    MarkWorld w;
    w.make();
    (void)w.add(RosterEntry::Kind::device, "Studio", JoinPath::typed);
    (void)w.identity.replaceKey();
    // One minute is far inside the three days, so both changes below are made by a key that hasn't
    // settled.
    w.clock.advance(60);
    EXPECT_TRUE(w.identity.publishUnchanged("Cancel this change", {}).result.asApplied());
    // Studio is a device and can change the list, so this Mac isn't the last one that can and may
    // leave.
    EXPECT_EQ(w.identity.removeThisDevice(), RemoveOutcome{RemoveOutcome::Removed{0}});
}

// A rotation cosigned by a settled device of the list keeps the seniority of
// the entry it replaced: this Mac changes the list at once.
TEST(ReplaceKey, aRotationCosignedByASettledDeviceIsNotHeldBack)
{
    MarkWorld w;
    const IdentityRecord before = w.make();
    const MarkWorld::Other studio = w.add(RosterEntry::Kind::device, "Studio");
    // Studio was added at the start, so after 72 hours it is settled and its cosignature counts.
    w.clock.advance(72 * kHour);

    // Only the public key is kept here. The private one stays stored as pending for the listing to
    // promote.
    const Bytes newKey = IdentityKey::createPending(PresencePolicy::userPresence).publicKeyDER();
    const Roster head = w.head();
    const Date at = RosterEditor::signingTime(head, w.clock.now());
    const Uuid newID = Uuid::random();
    const std::optional<RosterEditor::Rotation> rotation =
        RosterEditor::rotating(before.entryID, newKey, head, at, newID);
    ASSERT_TRUE(rotation);
    const IdentityKey oldKey = IdentityKey::load();
    const AdmissionFields fields =
        RosterEditor::rotationAdmission(rotation->entry, before.entryID, w.locator(), rotation->version.version, at);
    const SignedAdmission admission = SignedAdmission::make(
        fields, [&](const Bytes& bytes) { return oldKey.sign(bytes, "Sign for a test"); });
    // Studio signs the same canonical bytes as the version itself, and its public key goes along
    // to show which listed device cosigned.
    const std::pair<Bytes, Bytes> cosignature{studio.key.publicKeyDER(),
                                              studio.key.signDER(rotation->version.canonicalBytes())};
    ASSERT_TRUE(w.client.publish(w.sign(rotation->version), {admission}, nullptr, cosignature).asApplied());

    // The listing takes up the new key; the kit goes on the list at once.
    (void)w.identity.listing();
    ASSERT_EQ(IdentityRecord::load()->entryID, newID);
    EXPECT_EQ(IdentityKey::load().publicKeyDER(), newKey);
    // A rotation without the cosignature would have this refused for three days, as the earlier
    // test shows.
    EXPECT_EQ(refusalOf([&] { (void)w.identity.addKit(w.identity.draftKit()); }), "(nothing thrown)");
    (void)w.identity.listing();
    EXPECT_FALSE(w.identity.alarm());
    // The rotation is version 3 and the kit adds version 4.
    EXPECT_EQ(IdentityRecord::load()->pin.version, rotation->version.version + 1);
}

} } // namespace
