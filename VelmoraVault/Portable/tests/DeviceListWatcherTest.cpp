/*
 * Pins down how the watcher compares a remembered snapshot with a current listing and which
 * notices come out: their ids, texts, delays in seconds and urgency. The Seen tests cover what a
 * snapshot takes from a listing and how it survives storage as JSON. The Notices tests call the
 * comparison directly with a fixed time and zone, so whole sentences can be compared. The Check
 * tests run the full path, from a scripted identity through stored defaults to a posting callback,
 * where the outcome depends on the snapshot that earlier checks stored.
 */
#include "VelmoraVault/Portable/DeviceListWatcher.h"

#include "VelmoraVault/Platform/Defaults.h"
#include "VelmoraVault/Platform/NotificationCentre.h"
#include "tests/support/common/TempHome.h"
#include "tests/support/portable/DeviceFixtures.h"
#include "tests/support/portable/ScriptedPortableIdentity.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using DeviceWords::Kind;
using DeviceWords::Platform;
using Notice = DeviceListWatcher::Notice;
using Seen = DeviceListWatcher::Seen;

namespace {

// 2026-03-03T05:10:00Z: Tuesday 00:10 EST in New York.
constexpr Date kNow{1772514600};
// Five hours behind UTC at kNow, so an hour earlier is still Mar 2 here but already Mar 3 in UTC;
// a text dated without the zone would fail.
constexpr const char* kZone = "America/New_York";

// The default time is ten days before kNow, Feb 21 in New York. Tests of additions can use it too,
// because a device counts as added when its id is not in the snapshot, whatever its addedAt says.
DeviceSummary device(const char* label, Platform platform, Date addedAt = kNow.adding(-864000),
                     bool here = false, Kind kind = Kind::device)
{
    return test::summaryOf(label, platform, addedAt, here, kind);
}

// The notices from a listing of `before` to one of `after`.
std::vector<Notice> between(const DeviceListing& before, const DeviceListing& after, Date now = kNow)
{
    return DeviceListWatcher::notices(Seen::of(before), after, now, kZone);
}

std::vector<std::string> ids(const std::vector<Notice>& notices)
{
    std::vector<std::string> out;
    for (const auto& n : notices) out.push_back(n.id);
    return out;
}

// Builds a held change marked as verified, since an unverified one is not announced. The fixed id
// returns in the expected notice ids, as in waiting-hold-7-0.
WaitingChange waitingFrom(const DeviceSummary& asker, const DeviceSummary& adds, Date happensAt)
{
    WaitingChange change;
    change.id = "hold-7";
    change.asker = asker;
    change.adds = {adds};
    change.happensAt = happensAt;
    change.verifiedHere = true;
    return change;
}

} // namespace

TEST(DeviceListWatcherSeen, TakesIdsThisDeviceVerifiedWaitingAndGrants)
{
    auto here = device("Mac", Platform::mac, kNow.adding(-864000), true);
    auto phone = device("iPhone", Platform::iphone);
    phone.waitingForItemsGrant = true;
    auto listing = test::listingOf({phone, here});
    listing.waiting = waitingFrom(here, phone, kNow.adding(3600));

    const Seen seen = Seen::of(listing);
    EXPECT_EQ(seen.ids, (std::vector<Uuid>{phone.id, here.id}));
    EXPECT_EQ(seen.thisDevice, here.id);
    EXPECT_EQ(seen.waitingID, "hold-7");
    EXPECT_EQ(seen.grantsWaiting, std::vector<Uuid>{phone.id});

    // An unverified change is left out of the snapshot, so once this Mac has verified it, it still
    // counts as new and gets announced.
    listing.waiting->verifiedHere = false;
    EXPECT_EQ(Seen::of(listing).waitingID, std::nullopt);
}

TEST(DeviceListWatcherSeen, StoresUpperCaseIdsAndLeavesAbsentFieldsOut)
{
    // The id is parsed from lower case and must come out in upper case, with the keys in
    // alphabetical order, as the stored text is compared whole. The two unset fields are omitted
    // rather than written as null, while an empty list is still written because reading requires
    // it.
    Seen seen;
    seen.ids = {*Uuid::parse("0a1b2c3d-0000-4000-8000-00000000abcd")};
    EXPECT_EQ(seen.json(), R"({"grantsWaiting":[],"ids":["0A1B2C3D-0000-4000-8000-00000000ABCD"]})");
    EXPECT_EQ(Seen::fromJson(seen.json()), seen);

    seen.thisDevice = seen.ids[0];
    seen.waitingID = "hold-1";
    seen.grantsWaiting = seen.ids;
    EXPECT_EQ(Seen::fromJson(seen.json()), seen);
}

TEST(DeviceListWatcherSeen, UnreadableTextIsNoSnapshot)
{
    // Both lists are required, and one bad element rejects the whole text instead of being
    // skipped. thisDevice and waitingID may be absent, but a value of the wrong type there is
    // rejected as well.
    for (const char* text : {"", "not json", "[]", R"({"ids":[]})", R"({"grantsWaiting":[]})",
                             R"({"ids":["nope"],"grantsWaiting":[]})", R"({"ids":[1],"grantsWaiting":[]})",
                             R"({"ids":[],"grantsWaiting":[],"thisDevice":7})",
                             R"({"ids":[],"grantsWaiting":[],"waitingID":false})"})
        EXPECT_EQ(Seen::fromJson(text), std::nullopt) << text;
}

// Without a snapshot there is nothing to compare with, so three listed devices give no notice,
// even with this Mac dated at kNow. Otherwise the first check would announce devices that were
// there before.
TEST(DeviceListWatcherNotices, FirstRunSaysNothing)
{
    const auto listing = test::listingOf({device("Mac", Platform::mac, kNow, true), device("iPhone", Platform::iphone),
                                          device("iPad", Platform::ipad)});
    EXPECT_TRUE(DeviceListWatcher::notices(std::nullopt, listing, kNow, kZone).empty());
}

TEST(DeviceListWatcherNotices, MacAddedGetsSummaryAndTwoReminders)
{
    const auto here = device("Mac", Platform::mac, kNow.adding(-864000), true);
    // 2026-03-03T04:10Z: Monday 11:10 PM EST.
    const auto added = device("Mac 2", Platform::mac, kNow.adding(-3600));
    const auto notices = between(test::listingOf({here}), test::listingOf({here, added}));

    // The day is that of addedAt, and the closing time is 24 hours after it: added Monday Mar 2 at
    // 11:10 PM, items from Tuesday Mar 3 at 11:10 PM.
    const std::string reminder = "A Mac was added to your devices on Mar 2. If it is not your own Mac, remove it "
                                 "now. Anyone who asked you to add it gets everything you keep in Velmora from "
                                 "Tue, Mar 3 at 11:10 PM EST.";
    const std::string id = "added-" + added.id.upperText();
    // The summary id carries the whole seconds of the check time, while the reminder ids carry the
    // device's id and an index. The delays are 24 and 60 hours from the check, not from addedAt.
    EXPECT_EQ(notices, (std::vector<Notice>{
                           {"changed-1772514600", "Your devices changed: a Mac was added.", 0, false},
                           {id + "-0", reminder, 86400, true},
                           {id + "-1", reminder, 216000, true},
                       }));
}

TEST(DeviceListWatcherNotices, SummaryTable)
{
    const auto here = device("Mac", Platform::mac, kNow.adding(-864000), true);
    const auto a = device("iPad", Platform::ipad);
    const auto b = device("Apple Watch", Platform::watch);
    const auto phone = device("iPhone", Platform::iphone);
    struct Case {
        DeviceListing before, after;
        std::string summary;
        std::vector<std::string> ids;
    };
    const std::string phoneID = "added-" + phone.id.upperText();
    // A single addition is named by its platform, while removals are only counted, as the ids in a
    // snapshot do not tell the platform. The second case shows that a removal gets a summary but
    // no reminders.
    const std::vector<Case> cases{
        {test::listingOf({here, a, b}), test::listingOf({here, phone}),
         "Your devices changed: an iPhone was added and 2 devices were removed.",
         {"changed-1772514600", phoneID + "-0", phoneID + "-1"}},
        {test::listingOf({here, a}), test::listingOf({here}), "Your devices changed: a device was removed.",
         {"changed-1772514600"}},
    };
    for (const auto& c : cases) {
        const auto notices = between(c.before, c.after);
        EXPECT_EQ(ids(notices), c.ids) << c.summary;
        ASSERT_FALSE(notices.empty());
        EXPECT_EQ(notices[0].body, c.summary);
    }
    EXPECT_TRUE(between(test::listingOf({here, a}), test::listingOf({here, a})).empty());
}

TEST(DeviceListWatcherNotices, RecoveryKitGetsKitReminders)
{
    const auto here = device("Mac", Platform::mac, kNow.adding(-864000), true);
    const auto kit = device("Recovery kit", Platform::kit, kNow.adding(-3600), false, Kind::recovery);
    auto after = test::listingOf({here, kit});
    after.kitMadeOn = "Mac";
    const auto notices = between(test::listingOf({here}), after);

    const std::string body = "A recovery kit was made on your Mac on Mar 2. If that was not you, remove it.";
    const std::string id = "kit-" + kit.id.upperText();
    EXPECT_EQ(notices, (std::vector<Notice>{
                           {"changed-1772514600", "Your devices changed: a recovery kit was added.", 0, false},
                           {id + "-0", body, 86400, true},
                           {id + "-1", body, 259200, true},
                       }));

    // Without a record of where or when, the kit's own entry stands in.
    after.kitMadeOn.reset();
    // kitMadeAt wins over the entry's addedAt: five days before kNow is Feb 26, where the entry
    // would give Mar 2. With kitMadeOn empty the text says device.
    after.kitMadeAt = kNow.adding(-86400 * 5);
    EXPECT_EQ(between(test::listingOf({here}), after)[1].body,
              "A recovery kit was made on your device on Feb 26. If that was not you, remove it.");
}

TEST(DeviceListWatcherNotices, WaitingChangeRemindsEveryTwelveHoursUntilItHappens)
{
    const auto here = device("Mac", Platform::mac, kNow.adding(-864000), true);
    const auto phone = device("iPhone", Platform::iphone);
    struct Case {
        double hoursAhead;
        std::vector<std::string> ids;
        std::vector<double> afters;
    };
    // Reminders fall every 43200 seconds from now, strictly before the change happens. For 30
    // hours that is 0, 12 and 24; for 36 hours it is the same three, as one at 36 would coincide
    // with the change. A change due now or already past gets none.
    for (const Case& c : std::vector<Case>{
             {30, {"waiting-hold-7-0", "waiting-hold-7-1", "waiting-hold-7-2"}, {0, 43200, 86400}},
             {36, {"waiting-hold-7-0", "waiting-hold-7-1", "waiting-hold-7-2"}, {0, 43200, 86400}},
             {0, {}, {}},
             {-1, {}, {}},
         }) {
        auto listing = test::listingOf({here, phone});
        listing.waiting = waitingFrom(phone, device("iPad", Platform::ipad), kNow.adding(c.hoursAhead * 3600));
        const auto notices = between(test::listingOf({here, phone}), listing);
        EXPECT_EQ(ids(notices), c.ids) << c.hoursAhead;
        std::vector<double> afters;
        for (const auto& n : notices) {
            afters.push_back(n.after);
            EXPECT_TRUE(n.timeSensitive);
        }
        EXPECT_EQ(afters, c.afters) << c.hoursAhead;
        if (c.hoursAhead == 30) {
            EXPECT_EQ(notices[0].body, "A change to your devices is waiting: your iPhone asked to add an iPad. It "
                                       "happens tomorrow at 6:10 AM EST unless you cancel.");
        }

        // Seen once, the same change says nothing more; unverified it says nothing yet.
        EXPECT_TRUE(between(listing, listing).empty());
        listing.waiting->verifiedHere = false;
        EXPECT_TRUE(between(test::listingOf({here, phone}), listing).empty());
    }
}

TEST(DeviceListWatcherNotices, AskerPhrase)
{
    WaitingChange change;
    change.asker = WaitingChange::Kit{};
    EXPECT_EQ(DeviceListWatcher::askerPhrase(change), "your recovery kit");
    auto phone = device("iPhone", Platform::iphone);
    change.asker = phone;
    EXPECT_EQ(DeviceListWatcher::askerPhrase(change), "your iPhone");
    phone.localName = "Ana's phone";
    change.asker = phone;
    EXPECT_EQ(DeviceListWatcher::askerPhrase(change), "your Ana's phone");
    change.asker = device("Mac", Platform::mac, kNow, true);
    EXPECT_EQ(DeviceListWatcher::askerPhrase(change), "this Mac");
}

TEST(DeviceListWatcherNotices, DetailsWaitingOncePerDevice)
{
    const auto here = device("Mac", Platform::mac, kNow.adding(-864000), true);
    auto phone = device("iPhone", Platform::iphone);
    auto before = test::listingOf({here, phone});
    // The earlier listing holds a copy of phone taken while the flag was still off, so setting it
    // afterwards makes the flag the one difference between the two listings. The order of these
    // lines matters.
    phone.waitingForItemsGrant = true;
    const auto after = test::listingOf({here, phone});

    EXPECT_EQ(between(before, after),
              (std::vector<Notice>{{"grant-" + phone.id.upperText(),
                                    "A device added by typing a code on Feb 21 is waiting. Open Velmora and check "
                                    "it is yours.",
                                    0, false}}));
    // The snapshot of this listing already has the phone's id under grantsWaiting, so a second
    // check stays quiet while the grant is still waiting.
    EXPECT_TRUE(between(after, after).empty());
}

TEST(DeviceListWatcherNotices, ThisMacRemovedSaysOnlyThat)
{
    const auto here = device("Mac", Platform::mac, kNow.adding(-864000), true);
    const auto phone = device("iPhone", Platform::iphone);
    const auto before = test::listingOf({here});
    // The listing both loses this Mac and gains a phone, yet the removal is the one notice: there
    // is no summary and no reminder for the phone.
    const auto after = test::listingOf({phone});

    EXPECT_EQ(between(before, after), (std::vector<Notice>{{"removed-" + here.id.upperText(),
                                                            "This Mac was removed from your devices.", 0, true}}));
    // Its next snapshot already holds the added phone: nothing is announced later.
    EXPECT_EQ(Seen::of(after).thisDevice, std::nullopt);
    EXPECT_TRUE(between(after, after).empty());

    // Still listed but no longer flagged as this computer, it is named by its own platform.
    auto watchHere = device("Apple Watch", Platform::watch, kNow, true);
    auto watchGone = watchHere;
    watchGone.isThisDevice = false;
    EXPECT_EQ(between(test::listingOf({watchHere}), test::listingOf({watchGone}))[0].body,
              "This watch was removed from your devices.");
}

// The entry flagged as this computer is swapped for another such entry, which is read as the same
// Mac and not as a removal and an addition. With the phone gone as well, the summary counts one
// removed device rather than two.
TEST(DeviceListWatcherNotices, ThisMacUnderANewKeyIsNeitherRemovedNorAdded)
{
    const auto here = device("Mac", Platform::mac, kNow.adding(-864000), true);
    const auto phone = device("iPhone", Platform::iphone);
    const auto replaced = device("Mac", Platform::mac, kNow, true);
    EXPECT_TRUE(between(test::listingOf({here, phone}), test::listingOf({replaced, phone})).empty());

    // Other changes in the same check are still told.
    const auto notices = between(test::listingOf({here, phone}), test::listingOf({replaced}));
    EXPECT_EQ(ids(notices), std::vector<std::string>{"changed-1772514600"});
    EXPECT_EQ(notices[0].body, "Your devices changed: a device was removed.");
}

TEST(DeviceListWatcherCheck, StoresTheSnapshotAndPostsInOrder)
{
    test::ScriptedPortableIdentity identity;
    // Shared with the second watcher further down, so both read and write one stored snapshot.
    auto defaults = std::make_shared<MemoryDefaults>();
    std::vector<Notice> posted;
    DeviceListWatcher watcher(identity, defaults, [&](const Notice& n) { posted.push_back(n); });

    const auto here = device("Mac", Platform::mac, kNow.adding(-864000), true);
    const auto a = device("iPad", Platform::ipad);
    const auto b = device("iPhone", Platform::iphone);

    // An unreadable listing posts nothing and keeps what was stored.
    defaults->set(watcher.key(), std::string("kept"));
    EXPECT_EQ(watcher.check(kNow, kZone), std::nullopt);
    EXPECT_EQ(defaults->string(watcher.key()), "kept");

    // First run (the stored text is no snapshot): nothing posted, three ids stored.
    identity.setListing(test::listingOf({here, a, b}));
    EXPECT_TRUE(watcher.check(kNow, kZone).has_value());
    EXPECT_TRUE(posted.empty());
    EXPECT_EQ(Seen::fromJson(*defaults->string(watcher.key()))->ids, (std::vector<Uuid>{here.id, a.id, b.id}));

    // A failing post stops neither the others nor the snapshot.
    const auto added = device("Mac 2", Platform::mac, kNow);
    identity.setListing(test::listingOf({here, a, b, added}));
    int calls = 0;
    // Throws on the first notice, the summary, before it is recorded. The count of 3 shows that
    // both reminders were still tried, and the quiet check a minute later shows that the new
    // snapshot was stored despite the failure.
    DeviceListWatcher failing(identity, defaults, [&](const Notice& n) {
        if (++calls == 1) throw std::runtime_error("not allowed");
        posted.push_back(n);
    });
    failing.check(kNow, kZone);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(ids(posted), (std::vector<std::string>{"added-" + added.id.upperText() + "-0",
                                                     "added-" + added.id.upperText() + "-1"}));
    posted.clear();
    watcher.check(kNow.adding(60), kZone);
    EXPECT_TRUE(posted.empty());
}

TEST(DeviceListWatcherCheck, SameSecondChangesReplaceOneRequest)
{
    test::TempHome home;
    FixedClock clock(kNow);
    NotificationCentre centre(home.dataHome() / "velmora" / "notifications.json", clock);
    test::ScriptedPortableIdentity identity;
    auto defaults = std::make_shared<MemoryDefaults>();
    DeviceListWatcher watcher(identity, defaults, [&](const Notice& n) { DeviceListWatcher::post(centre, n); });

    const auto here = device("Mac", Platform::mac, kNow.adding(-864000), true);
    const auto a = device("iPad", Platform::ipad);
    identity.setListing(test::listingOf({here, a}));
    watcher.check(kNow, kZone);
    identity.setListing(test::listingOf({here}));
    // The offsets 0.4 and 0.8 fall in the same whole second, so both summaries get the id
    // changed-1772514600 and the later request replaces the earlier. The 0.8 also shows that the
    // time is cut down and not rounded, which would give 1772514601.
    watcher.check(kNow.adding(0.4), kZone);
    identity.setListing(test::listingOf({here, a}));
    watcher.check(kNow.adding(0.8), kZone);

    const auto pending = centre.pending();
    std::vector<NotificationRequest> changed;
    for (const auto& r : pending)
        if (r.identifier == "changed-1772514600") changed.push_back(r);
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0].body, "Your devices changed: an iPad was added.");
    EXPECT_EQ(changed[0].title, "Velmora");
    EXPECT_FALSE(changed[0].sound);
    EXPECT_FALSE(changed[0].timeSensitive);

    // The reminders keep their delay and urgency through the centre's file.
    const std::string reminder = "added-" + a.id.upperText() + "-1";
    const auto it = std::find_if(pending.begin(), pending.end(),
                                 [&](const NotificationRequest& r) { return r.identifier == reminder; });
    ASSERT_NE(it, pending.end());
    EXPECT_TRUE(it->timeSensitive);
    // Counted from the centre's clock, which stays at kNow while the checks are given later times,
    // and not from the iPad's addedAt ten days back.
    EXPECT_DOUBLE_EQ(it->deliverAt.secondsSince1970, kNow.secondsSince1970 + 216000);
}

} } // namespace
