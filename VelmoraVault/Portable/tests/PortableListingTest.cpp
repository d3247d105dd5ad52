/*
 * Checks what listing() makes of the directory's chain, evidence and device keys, and which alarm
 * it raises when the chain conflicts with what this Mac has pinned. The tests shape the directory
 * by publishing through MarkWorld, by scripting replies for single paths, or by editing the stored
 * record directly, which gets past the checks made on publishing. Where a test needs a version
 * pinned first, it lists before the edit and again after it, since listing moves the pin. A held
 * change takes a path of its own: checkWaitingChange verifies it, later listings show it, and
 * cancelWaitingChange records its hash as denied.
 */
#include "tests/support/portable/MarkWorld.h"

#include "VelmoraVault/Directory/DeviceListEndpoints.h"
#include "VelmoraVault/Directory/VelmoraHTTP.h"
#include "VelmoraVault/Forms/SigningBytes.h"
#include "VelmoraVault/Identity/IdentityKey.h"
#include "VelmoraVault/Portable/DevicesWords.h"
#include "VelmoraVault/Roster/DeviceStatement.h"
#include "VelmoraVault/Roster/RosterEditor.h"
#include "VelmoraVault/Roster/RosterWire.h"
#include "VelmoraVault/Support/Base64.h"
#include "VelmoraVault/Support/TimeText.h"
#include "tests/support/directory/FakeKeysAndRotations.h"
#include "tests/support/directory/FakeMarks.h"

#include <gtest/gtest.h>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using test::MarkWorld;
using test::refusedCode;
using velmora::testing::FakeDirectory;
using velmora::testing::FakeMarks;

namespace {

// In seconds, the unit in which the clock and Date::adding take their spans.
constexpr double kHour = 3600;

FakeDirectory::Reply serverError() { return FakeDirectory::Reply::json(500, {{"error", "down"}}); }

// The reference points into the listing passed in. With a temporary listing, use or copy the
// result within the same statement, as the typed device test does.
const DeviceSummary& summaryOf(const DeviceListing& listing, const Uuid& id)
{
    for (const DeviceSummary& summary : listing.devices)
        if (summary.id == id) return summary;
    throw Error("no such summary");
}

// The other device states itself to the directory, answering a challenge.
void stateItself(MarkWorld& w, const MarkWorld::Other& other, DevicePlatform platform)
{
    // One reading of the clock serves the whole exchange. The time text that is signed must be the
    // text sent along with it, or the signature would not match.
    const Date at = w.clock.now();
    const std::string atText = timeString(at);
    const Bytes key = other.key.publicKeyDER();
    const Bytes request = Canonical::challengeRequestBytes(w.client.audience(), base64URLString(key), atText);
    const std::string challenge = w.client.challenge(key, atText, other.key.signDER(request));
    // The challenge becomes one of the signed fields, which ties the statement to this exchange
    // and keeps an older one from standing in for it.
    const DeviceStatementFields fields = DeviceStatement::fields(
        key, std::nullopt, std::nullopt, platform, PresencePolicy::biometryCurrentSet, DeviceStatement::phoneAppID,
        "1.0 (1)", DeviceStatement::statusUnsupported, std::nullopt, challenge, at);
    const SignedStatement statement =
        SignedStatement::make(fields, std::nullopt, [&](const Bytes& bytes) { return other.key.signDER(bytes); });
    w.client.postStatement(w.locator(), fields, statement.signature, std::nullopt);
}

// Replaces the directory's version `number` with another one.
void serveInstead(MarkWorld& w, std::int64_t number, const SignedRoster& version)
{
    // Versions count from 1 and the array from 0, so version 3 sits at index 2. Later versions are
    // not linked anew to the replacement, and both callers replace the last one.
    FakeMarks::edit(w.fake, w.locator(), [&](nlohmann::json& record) {
        record["chain"][static_cast<std::size_t>(number - 1)] = test::wireJSON(version);
    });
}

std::string keyPrefix(const Bytes& key) { return "signed by " + base64URLString(key).substr(0, 16) + "\u2026"; }

} // namespace

TEST(PortableListing, AFreshListHoldsThisMacAlone)
{
    MarkWorld w;
    const IdentityRecord record = w.make();
    const DeviceListing listing = w.identity.listing();
    ASSERT_EQ(listing.devices.size(), 1u);
    const DeviceSummary& mac = listing.devices[0];
    EXPECT_EQ(mac.id, record.entryID);
    EXPECT_TRUE(mac.isThisDevice);
    EXPECT_EQ(mac.kind, DeviceWords::Kind::device);
    EXPECT_EQ(mac.path, DeviceWords::Path::genesis);
    EXPECT_EQ(mac.platform, DeviceWords::Platform::mac);
    EXPECT_EQ(mac.presence, DeviceWords::Presence::userPresence);
    // Not attested with a reason differs from not stated: this Mac did send a statement, and the
    // statement said that attestation is unsupported.
    EXPECT_EQ(mac.custody, DeviceWords::Custody::notAttested);
    EXPECT_EQ(mac.custodyReason, "unsupported");
    EXPECT_TRUE(mac.hasCheckedIn);
    EXPECT_EQ(mac.answersFrom, std::nullopt);
    EXPECT_EQ(listing.history.size(), 1u);
    EXPECT_EQ(listing.history.at(0).said, "Made on Mac");
    EXPECT_EQ(listing.kitMadeAt, std::nullopt);
    EXPECT_FALSE(listing.unprovenChange);
    EXPECT_EQ(listing.waiting, std::nullopt);
    EXPECT_EQ(w.identity.alarm(), std::nullopt);
}

TEST(PortableListing, WhatOnlyDecoratesTheListingMayFail)
{
    MarkWorld w;
    const IdentityRecord record = w.make();
    const std::string devices = "/api/marks/" + record.locator + "/devices";
    const std::string evidence = devices + "/" + record.entryID.lowerText() + "/evidence";
    // Device rows, evidence and device keys all fail, but the roster path is left alone. The chain
    // alone decides who is listed; a failed roster read makes listing() throw, as an alarm test
    // below shows.
    w.fake.script("GET", devices, serverError());
    w.fake.script("GET", evidence, serverError());
    w.fake.script("GET", "/api/marks/" + record.locator + "/device-keys", serverError());

    const DeviceListing listing = w.identity.listing();
    ASSERT_EQ(listing.devices.size(), 1u);
    // Without evidence the entry stays on the list and its custody reads as not stated, with no
    // reason and no presence.
    EXPECT_EQ(listing.devices[0].custody, DeviceWords::Custody::notStated);
    EXPECT_EQ(listing.devices[0].custodyReason, std::nullopt);
    EXPECT_FALSE(listing.devices[0].custodyCheckedHere);
    EXPECT_EQ(listing.devices[0].presence, std::nullopt);
    // A failed evidence fetch is tried again; a checked entry is not.
    w.identity.listing();
    EXPECT_EQ(w.fake.requestsTo(evidence).size(), 2u);

    // A second world without scripted failures. Its first listing checks the evidence and its
    // second reuses the result, so two listings make one request.
    MarkWorld fresh;
    const IdentityRecord other = fresh.make();
    fresh.identity.listing();
    fresh.identity.listing();
    EXPECT_EQ(fresh.fake.requestsTo("/api/marks/" + other.locator + "/devices/" + other.entryID.lowerText()
                                    + "/evidence")
                  .size(),
              1u);
}

TEST(PortableListing, APlatformComesFromTheStatementThenTheLabel)
{
    MarkWorld w;
    w.make();
    const MarkWorld::Other stated = w.add(RosterEntry::Kind::device, "iPhone");
    // The statement says mac while the label says iPhone, so a listing that shows mac can only
    // have taken it from the statement.
    stateItself(w, stated, DevicePlatform::mac);
    const MarkWorld::Other tablet = w.add(RosterEntry::Kind::device, "iPad 3");
    const MarkWorld::Other desk = w.add(RosterEntry::Kind::member, "Desk");

    const DeviceListing listing = w.identity.listing();
    EXPECT_EQ(summaryOf(listing, stated.id).platform, DeviceWords::Platform::mac);
    EXPECT_EQ(summaryOf(listing, stated.id).presence, DeviceWords::Presence::biometryCurrentSet);
    EXPECT_EQ(summaryOf(listing, tablet.id).platform, DeviceWords::Platform::ipad);
    // The label Desk names no platform and this entry made no statement, so the platform falls
    // back to iphone.
    EXPECT_EQ(summaryOf(listing, desk.id).platform, DeviceWords::Platform::iphone);
    EXPECT_EQ(summaryOf(listing, desk.id).kind, DeviceWords::Kind::member);
    EXPECT_EQ(summaryOf(listing, tablet.id).path, DeviceWords::Path::scanned);
    // History runs newest first: Desk was added last and stands at index 0.
    EXPECT_EQ(listing.history.at(0).said, "Desk added by this Mac");
}

// The directory serves one device's own statement as the evidence of
// another: what that statement says is not the other device's word.
TEST(PortableListing, AStatementSpeaksOnlyForTheDeviceWhoseKeySignedIt)
{
    MarkWorld w;
    w.make();
    const MarkWorld::Other stated = w.add(RosterEntry::Kind::device, "iPhone");
    stateItself(w, stated, DevicePlatform::mac);
    const MarkWorld::Other tablet = w.add(RosterEntry::Kind::device, "iPad 3");
    const std::string devices = "/api/marks/" + w.locator() + "/devices/";
    // Fetches the real evidence over HTTP, so the copy served for the tablet is genuine and well
    // formed. What rules it out is that its key is not the tablet's.
    HTTPRequest read;
    read.url = *Url::parse(w.fake.baseText() + devices + stated.id.lowerText() + "/evidence");
    const HTTPResponse own = VelmoraHTTP::session().send(read);
    ASSERT_EQ(own.status, 200);
    w.fake.script("GET", devices + tablet.id.lowerText() + "/evidence",
                  FakeDirectory::Reply::json(200, nlohmann::json::parse(own.body.begin(), own.body.end())));

    const DeviceListing listing = w.identity.listing();
    EXPECT_EQ(summaryOf(listing, stated.id).platform, DeviceWords::Platform::mac);
    EXPECT_EQ(summaryOf(listing, stated.id).presence, DeviceWords::Presence::biometryCurrentSet);
    // Falls back to the label iPad 3. Showing mac here would mean that the other device's
    // statement had been believed.
    EXPECT_EQ(summaryOf(listing, tablet.id).platform, DeviceWords::Platform::ipad);
    EXPECT_EQ(summaryOf(listing, tablet.id).presence, std::nullopt);
    EXPECT_FALSE(summaryOf(listing, tablet.id).custodyCheckedHere);
}

TEST(PortableListing, EntriesThisApplicationCannotUseAreLeftOut)
{
    MarkWorld w;
    w.make();
    w.add(RosterEntry::Kind::device, "Laptop", JoinPath::scanned, test::foreignPublicKeyDER());
    // make() returns an optional, and gadget is a kind it accepts although the listing has no use
    // for it. So the entry travels in the chain but gets no summary.
    w.add(*RosterEntry::Kind::make("gadget"), "Gadget");
    const DeviceListing listing = w.identity.listing();
    ASSERT_EQ(listing.devices.size(), 1u);
    EXPECT_TRUE(listing.devices[0].isThisDevice);
    // They still count for the chain.
    EXPECT_EQ(IdentityRecord::load()->pin.version, 3);
    EXPECT_EQ(listing.history.at(0).said, "Gadget added by this Mac");
}

TEST(PortableListing, AKitEntryAsksForNoEvidenceAndDatesTheKit)
{
    MarkWorld w;
    w.make();
    // Moves the kit's date an hour past the world's start, so that it cannot be mistaken for the
    // time this Mac's list was made.
    w.clock.advance(kHour);
    const MarkWorld::Other kit = w.add(RosterEntry::Kind::recovery, "Recovery kit", JoinPath::kitMade);
    const DeviceListing listing = w.identity.listing();
    const DeviceSummary& entry = summaryOf(listing, kit.id);
    EXPECT_EQ(entry.platform, DeviceWords::Platform::kit);
    EXPECT_EQ(entry.kind, DeviceWords::Kind::recovery);
    EXPECT_EQ(entry.path, DeviceWords::Path::kitMade);
    EXPECT_EQ(listing.kitMadeAt, entry.addedAt);
    EXPECT_EQ(listing.kitMadeAt, test::kMarkWorldStart.adding(kHour));
    EXPECT_EQ(listing.kitMadeOn, "Mac");
    EXPECT_TRUE(w.fake.requestsTo("/api/marks/" + w.locator() + "/devices/" + kit.id.lowerText() + "/evidence").empty());
}

TEST(PortableListing, ATypedDeviceAnswersADayOnAndWaitsForItsItems)
{
    MarkWorld w;
    w.make();
    const MarkWorld::Other typed = w.add(RosterEntry::Kind::device, "iPad", JoinPath::typed);
    const Date added = test::kMarkWorldStart;

    // Both times count from the addition, because set() replaces the time instead of adding to it.
    // Ten hours falls inside the 24 hour wait, thirty hours past it.
    w.clock.set(added.adding(10 * kHour));
    DeviceSummary summary = summaryOf(w.identity.listing(), typed.id);
    EXPECT_EQ(summary.answersFrom, added.adding(24 * kHour));
    // While the device may not answer yet, it is not shown as waiting for items; that state begins
    // once the day is over.
    EXPECT_FALSE(summary.waitingForItemsGrant);

    w.clock.set(added.adding(30 * kHour));
    EXPECT_TRUE(summaryOf(w.identity.listing(), typed.id).waitingForItemsGrant);

    // The row pairs the device's signing key with a separate wrapping key and is signed by the
    // device itself. Once it is published, the device no longer counts as waiting.
    const DeviceKey key{typed.id, typed.key.publicKeyDER(), test::TestKey::generate().publicKeyDER(), w.clock.now()};
    velmora::testing::publishKeyRow(w.fake, w.locator(),
                           {{"entry_id", typed.id.lowerText()},
                            {"signing_key", base64URLString(key.signingKey)},
                            {"wrapping_key", base64URLString(key.wrappingKey)},
                            {"published_at", timeString(key.publishedAt)},
                            {"signature", base64URLString(typed.key.signDER(key.canonicalBytes()))}});
    EXPECT_FALSE(summaryOf(w.identity.listing(), typed.id).waitingForItemsGrant);
}

TEST(PortableListing, AHeldChangeIsUnprovenUntilCheckedAndCancellingDeniesIt)
{
    MarkWorld w;
    const IdentityRecord record = w.make();
    const Date due = test::kMarkWorldStart.adding(72 * kHour);
    // Must come before the addition, because it holds the next publication. The iPad's version
    // then waits in the hold instead of joining the chain.
    FakeMarks::holdNextPublish(w.fake, "new_device", due);
    const MarkWorld::Other iPad = w.add(RosterEntry::Kind::device, "iPad");

    DeviceListing listing = w.identity.listing();
    // A plain listing reports that something is held but gives no details, since nothing has
    // verified it yet. The details appear after checkWaitingChange, which prompts the person
    // first.
    EXPECT_TRUE(listing.unprovenChange);
    EXPECT_EQ(listing.waiting, std::nullopt);

    w.identity.checkWaitingChange();
    EXPECT_EQ(w.world.gate->requests().back().prompt, "Check the change waiting on your devices");
    listing = w.identity.listing();
    EXPECT_FALSE(listing.unprovenChange);
    ASSERT_TRUE(listing.waiting.has_value());
    const WaitingChange& change = *listing.waiting;
    const nlohmann::json hold = FakeMarks::mark(w.fake, record.locator)["hold"];
    EXPECT_EQ(change.id, hold["id"]);
    // Asserted before std::get, which throws when the variant holds the other alternative.
    ASSERT_FALSE(change.askedByKit());
    EXPECT_EQ(std::get<DeviceSummary>(change.asker), listing.devices.at(0));
    EXPECT_EQ(change.why, WaitingChange::Why::newDevice);
    ASSERT_EQ(change.adds.size(), 1u);
    EXPECT_EQ(change.adds[0].id, iPad.id);
    EXPECT_EQ(change.adds[0].platform, DeviceWords::Platform::ipad);
    EXPECT_EQ(change.adds[0].custody, DeviceWords::Custody::notStated);
    EXPECT_TRUE(change.removes.empty());
    EXPECT_EQ(change.happensAt, due);
    EXPECT_TRUE(change.verifiedHere);
    EXPECT_TRUE(change.cancelHere);

    // Computed from the directory's own record of the hold, so the verified hold and the later
    // denial are both measured against a separate source.
    const Bytes heldHash = SignedRosterWire::read(hold)->typed()->roster.hash();
    EXPECT_EQ(w.identity.verifiedHold()->hash, heldHash);
    w.identity.cancelWaitingChange();
    // The denial is kept in the stored identity record, by the hash of the held roster.
    EXPECT_EQ(IdentityRecord::load()->deniedHolds, std::vector<Bytes>{heldHash});
    EXPECT_EQ(w.identity.verifiedHold(), std::nullopt);
    listing = w.identity.listing();
    EXPECT_FALSE(listing.unprovenChange);
    EXPECT_EQ(listing.history.at(0).said, "A waiting change canceled by this Mac");
    // The iPad was only ever in the held version, so this Mac is still alone on the list.
    EXPECT_EQ(listing.devices.size(), 1u);
}

TEST(PortableListing, AWaitingChangeReadsItsReasonAndWaitsTwoDaysWithoutATime)
{
    struct Case {
        const char* reason;
        WaitingChange::Why why;
    };
    const Case cases[] = {
        {"password_device", WaitingChange::Why::passwordMac},
        {"recovery_kit", WaitingChange::Why::kit},
        {"seniority", WaitingChange::Why::seniority},
        {"", WaitingChange::Why::lastSettled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        // A new world for each case, so that a hold left by one reason cannot be read as the next
        // one's.
        MarkWorld w;
        w.make();
        // No due time is given here, unlike in the test above, so the change is dated two days
        // from the check.
        FakeMarks::holdNextPublish(w.fake, c.reason);
        w.add(RosterEntry::Kind::device, "iPad");
        w.identity.checkWaitingChange();
        const std::optional<LivePortableIdentity::VerifiedHold> held = w.identity.verifiedHold();
        ASSERT_TRUE(held.has_value());
        EXPECT_EQ(held->change.why, c.why);
        // Checked at 10:00: due at 10:00 two days on.
        EXPECT_EQ(held->change.happensAt, test::kMarkWorldStart.adding(48 * kHour));
    }
}

TEST(PortableListing, CheckingWhenNothingIsHeldForgetsTheVerifiedHold)
{
    MarkWorld w;
    w.make();
    // Having nothing to check is not an error: the call returns normally and leaves no verified
    // hold.
    EXPECT_NO_THROW(w.identity.checkWaitingChange());
    EXPECT_EQ(w.identity.verifiedHold(), std::nullopt);
}

TEST(PortableAlarms, ADirectoryBehindThePinDisagreesAndTheAlarmOutlivesAFailedRead)
{
    MarkWorld w;
    w.make();
    // make() gives version 1 and six more publications follow, so the head is version 7 when it is
    // pinned.
    for (int i = 0; i < 6; ++i) {
        const Roster head = w.head();
        ASSERT_TRUE(w.publish(RosterEditor::cancelling(head, RosterEditor::signingTime(head, w.clock.now())), {})
                        .asApplied());
    }
    w.identity.listing();
    EXPECT_EQ(IdentityRecord::load()->pin.version, 7);
    FakeMarks::edit(w.fake, w.locator(), [](nlohmann::json& record) {
        // Erases from the back: index 6 is version 7 and index 5 is version 6, which leaves
        // version 5 as the newest. In the other order the second index would lie past the end.
        record["chain"].erase(6);
        record["chain"].erase(5);
    });

    const IdentityRecord before = *IdentityRecord::load();
    const DeviceListing listing = w.identity.listing();
    const PortableAlarm expected{PortableAlarm::ListDisagrees{
        {"This device checked version 7.", "Velmora showed version 5."}}};
    EXPECT_EQ(w.identity.alarm(), expected);
    // The shorter chain must not overwrite what was stored: the pin stays at 7 and the history
    // still comes from the seven stored versions.
    EXPECT_EQ(*IdentityRecord::load(), before);
    EXPECT_EQ(listing.history.size(), 7u);

    w.fake.script("GET", "/api/marks/" + w.locator() + "/roster", serverError());
    // Here the roster read itself fails, so listing() throws. A failed read proves nothing about
    // the chain, so the alarm raised earlier stays.
    EXPECT_THROW(w.identity.listing(), DirectoryClient::Refusal);
    EXPECT_EQ(w.identity.alarm(), expected);
}

TEST(PortableAlarms, AForkByARemovedDeviceNamesItAndTheDayItWasRemoved)
{
    MarkWorld w(Date{1'803'895'200}); // 2027-03-01T10:00:00Z
    const IdentityRecord record = w.make();
    const MarkWorld::Other iPad = w.add(RosterEntry::Kind::device, "iPad");
    w.clock.set(Date{1'804'086'000}); // 2027-03-03T15:00:00Z
    w.removeEntry(iPad.id);
    // Stores and pins version 3, this Mac's removal of the iPad. Without it there would be nothing
    // for the replacement to conflict with.
    w.identity.listing();

    // The directory serves instead a third version by the removed iPad.
    const SignedRoster second = w.client.chainRead(record.locator).state.chain.at(1);
    // Built on version 2, where the iPad was still listed, so it competes with the real version 3
    // as a successor. It removes this Mac and is dated a minute after the clock.
    const Roster theirs = *RosterEditor::removing({record.entryID}, w.clock.now().adding(60), second.roster);
    serveInstead(w, 3, w.sign(theirs, &iPad));

    w.identity.listing();
    EXPECT_EQ(w.identity.alarm(), (PortableAlarm{PortableAlarm::Fork{
                                      "the iPad you removed on Mar 3",
                                      {"version 3", keyPrefix(iPad.key.publicKeyDER())}}}));
    // The competing version drops this Mac, yet neither the pin nor the key gives way. Compare the
    // removal test below, where an accepted version takes the key.
    EXPECT_EQ(IdentityRecord::load()->pin.version, 3);
    EXPECT_TRUE(IdentityKey::exists());
}

TEST(PortableAlarms, AForkByASignerNeverRemovedShowsTheStartOfItsKey)
{
    MarkWorld w;
    const IdentityRecord record = w.make();
    w.add(RosterEntry::Kind::device, "iPad");
    w.identity.listing();

    const SignedRoster first = w.client.chainRead(record.locator).state.chain.at(0);
    const Roster theirs = RosterEditor::adding(
        RosterEntry(Uuid::random(), RosterEntry::Kind::device, test::TestKey::generate().publicKeyDER(), "iPhone",
                    w.clock.now()),
        w.clock.now(), first.roster);
    // Signed with this Mac's own key, which was never removed. The alarm therefore has no removed
    // device to name and shows the version and the start of the key instead.
    serveInstead(w, 2, w.sign(theirs));

    w.identity.listing();
    EXPECT_EQ(w.identity.alarm(),
              (PortableAlarm{PortableAlarm::ListDisagrees{
                  {"version 2", keyPrefix(IdentityKey::load().publicKeyDER())}}}));
}

TEST(PortableAlarms, TheOtherMacDroppingThisOneTakesItsKeyAndLeavesTheMarker)
{
    MarkWorld w;
    w.make();
    const MarkWorld::Other studio = w.droppedByAnotherMac();
    // Read from the directory before listing, so the alarm and the marker are compared with the
    // date of the removing version.
    const Date removedAt = w.head().signedAt;

    const DeviceListing listing = w.identity.listing();
    EXPECT_EQ(w.identity.alarm(), (PortableAlarm{PortableAlarm::Removed{"Studio", removedAt}}));
    // Read through a static function, so the marker is found without help from this identity
    // object.
    EXPECT_EQ(LivePortableIdentity::readRemovedMarker(), (LivePortableIdentity::RemovedMarker{"Studio", removedAt}));
    EXPECT_FALSE(IdentityKey::exists());
    // Losing the key does not take the list away: the remaining device and the history can still
    // be shown.
    EXPECT_TRUE(w.identity.hasDeviceList());
    ASSERT_EQ(listing.devices.size(), 1u);
    EXPECT_EQ(listing.devices[0].id, studio.id);
    EXPECT_EQ(listing.history.at(0).said, "Mac removed by your Studio");
}

TEST(PortableAlarms, AVersionThatSkippedItsWaitOrComesFromTheFutureIsNotAccepted)
{
    {
        SCOPED_TRACE("applied before its wait");
        MarkWorld w;
        w.make();
        const MarkWorld::Other studio = w.add(RosterEntry::Kind::device, "Studio");
        const MarkWorld::Other iPad = w.add(RosterEntry::Kind::device, "iPad");
        // The iPad, new on the list, removes the Studio at once; a careful
        // directory refuses that, so it is one that does not serve it.
        const Roster head = w.head();
        // The Mac's list is version 1, the Studio 2 and the iPad 3, so this removal would be
        // version 4, the number the alarm names.
        const std::optional<Roster> early =
            RosterEditor::removing({studio.id}, RosterEditor::signingTime(head, w.clock.now()), head);
        ASSERT_TRUE(early);
        // The directory refuses it with the code whose sentence the person reads.
        const std::string code = refusedCode(w.publish(*early, {}, &iPad));
        EXPECT_EQ(code, "not-settled");
        EXPECT_EQ(DevicesWords::refusal(code), "This device was added less than three days ago, so it cannot do that yet.");
        FakeMarks::edit(w.fake, w.locator(),
                        [&](nlohmann::json& record) { record["chain"].push_back(test::wireJSON(w.sign(*early, &iPad))); });
        w.identity.listing();
        EXPECT_EQ(w.identity.alarm(), (PortableAlarm{PortableAlarm::WaitSkipped{{"version 4"}}}));
        // Nothing was listed before, so the pin still stands at 1. Versions 2 and 3 are in order,
        // but they are not pinned either while version 4 behind them is not accepted.
        EXPECT_EQ(IdentityRecord::load()->pin.version, 1);
    }
    {
        SCOPED_TRACE("signed in the future");
        MarkWorld w;
        w.make();
        const Roster head = w.head();
        // 86400 seconds is one day ahead of the clock that this device and the directory go by.
        const Roster ahead = RosterEditor::cancelling(head, w.clock.now().adding(86400));
        // A version from the directory's future says this device's clock is off.
        const std::string code = refusedCode(w.publish(ahead, {}));
        EXPECT_EQ(code, "not-fresh");
        EXPECT_EQ(DevicesWords::refusal(code),
                  "This device's clock is off. Check the date and time in Settings, then try again.");
        FakeMarks::edit(w.fake, w.locator(),
                        [&](nlohmann::json& record) { record["chain"].push_back(test::wireJSON(w.sign(ahead))); });
        w.identity.listing();
        // The alarm carries no detail lines here, unlike the one for a directory that falls behind
        // the pin.
        EXPECT_EQ(w.identity.alarm(), (PortableAlarm{PortableAlarm::ListDisagrees{}}));
        EXPECT_EQ(IdentityRecord::load()->pin.version, 1);
    }
}

} } // namespace
