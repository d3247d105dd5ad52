/*
 * Drives DevicesModel over a scripted identity, with the clock stopped at one moment, and checks
 * what a screen would see: the listing, the alarm, the problem, the last sentence said, the busy
 * state and the signals for their changes. Most tests script the identity first, then start
 * refresh or run, and wait for the returned future before looking at the model. A refresh takes in
 * the listing and the alarm, or leaves a problem. A run performs an action, keeps its sentence
 * and, if it succeeded, reads the list again, so one action can end with both a sentence and a
 * problem.
 */
#include "Velmora/Devices/DevicesModel.h"
#include "Velmora/Devices/tests/Finished.h"
#include "VelmoraVault/Directory/VelmoraHTTP.h"
#include "VelmoraVault/Portable/PendingPortableIdentity.h"
#include "VelmoraVault/Support/JsonReader.h"
#include "tests/support/portable/DeviceFixtures.h"
#include "tests/support/portable/ScriptedPortableIdentity.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using namespace velmora::app;
using DeviceWords::Platform;

namespace {

// 2026-03-03T05:10:00Z: Tuesday 00:10 EST in New York.
constexpr Date kNow{1772514600};

using app::test::finished;

// Added 864000 seconds, or ten days, before kNow.
DeviceSummary device(const char* label, Platform platform, bool thisOne = false)
{
    return velmora::test::summaryOf(label, platform, kNow.adding(-864000), thisOne);
}

using velmora::test::listingOf;

// Member order matters: the model is built from held, and identity refers to the same object, so
// held has to come first. Scripting identity in the middle of a test therefore changes what the
// model's next call gets.
struct Harness {
    const std::shared_ptr<velmora::test::ScriptedPortableIdentity> held =
        std::make_shared<velmora::test::ScriptedPortableIdentity>();
    velmora::test::ScriptedPortableIdentity& identity = *held;
    // The New York zone is what the expected sentences are written in, so their times are five
    // hours behind UTC.
    DevicesModel model{held, [] { return kNow; }, QTimeZone("America/New_York")};
};

const PortableAlarm kAlarm{PortableAlarm::ListDisagrees{{"The directory shows version 4."}}};

} // namespace

TEST(DevicesModelTest, StartsEmptyAndIdle)
{
    Harness h;
    EXPECT_EQ(h.model.listing(), std::nullopt);
    EXPECT_EQ(h.model.alarm(), std::nullopt);
    EXPECT_EQ(h.model.problem(), std::nullopt);
    EXPECT_EQ(h.model.said(), std::nullopt);
    EXPECT_FALSE(h.model.busy());
    EXPECT_EQ(h.model.now(), kNow);
    EXPECT_EQ(h.model.zoneID(), "America/New_York");
}

// No listing is set, so the identity refuses the read with its own sentence. The alarm must still
// arrive, which means a failed listing may not cut the refresh short.
TEST(DevicesModelTest, FailingFirstReadStillTakesTheAlarm)
{
    Harness h;
    h.identity.setAlarm(kAlarm);
    ASSERT_TRUE(finished(h.model.refresh()));
    EXPECT_EQ(h.model.listing(), std::nullopt);
    EXPECT_EQ(h.model.problem(), QStringLiteral("This device has no list of devices yet."));
    EXPECT_EQ(h.model.alarm(), kAlarm);
}

TEST(DevicesModelTest, ReadsNotifyOnlyWhatChanged)
{
    Harness h;
    const DeviceListing listing = listingOf({device("Mac", Platform::mac, true)});
    h.identity.setListing(listing);
    // The spies are attached before the first read and never cleared, so every count below is a
    // running total for the whole test.
    QSignalSpy listings(&h.model, &DevicesModel::listingChanged);
    QSignalSpy alarms(&h.model, &DevicesModel::alarmChanged);
    QSignalSpy problems(&h.model, &DevicesModel::problemChanged);
    QSignalSpy busy(&h.model, &DevicesModel::busyChanged);

    ASSERT_TRUE(finished(h.model.refresh()));
    EXPECT_EQ(h.model.listing(), listing);
    EXPECT_EQ(listings.count(), 1);
    // An equal listing, no alarm and no problem: nothing to tell.
    ASSERT_TRUE(finished(h.model.refresh()));
    EXPECT_EQ(listings.count(), 1);
    EXPECT_EQ(alarms.count(), 0);
    EXPECT_EQ(problems.count(), 0);

    // A failed read keeps the last good listing.
    h.identity.fail("listing", PortableUnavailable::refused("Too many tries. Wait a minute, then try again."));
    // The alarm is set together with the failure, so this one read has to report a problem, take
    // the alarm and leave the listing alone.
    h.identity.setAlarm(kAlarm);
    ASSERT_TRUE(finished(h.model.refresh()));
    EXPECT_EQ(h.model.listing(), listing);
    EXPECT_EQ(h.model.problem(), QStringLiteral("Too many tries. Wait a minute, then try again."));
    EXPECT_EQ(h.model.alarm(), kAlarm);
    EXPECT_EQ(alarms.count(), 1);

    h.identity.clearFailure("listing");
    ASSERT_TRUE(finished(h.model.refresh()));
    EXPECT_EQ(h.model.problem(), std::nullopt);
    // Two changes in all: the problem appeared with the failed read and went away with this good
    // one.
    EXPECT_EQ(problems.count(), 2);
    // Reads never touch busy.
    EXPECT_EQ(busy.count(), 0);
}

// Offline, or with an answer that does not read, "My devices" tells the
// person what happened and what to do, never the networking library's or
// the reader's own words.
TEST(DevicesModelTest, AListThatCouldNotBeReadIsToldInThePersonsWords)
{
    struct Case {
        const char* what;
        // Held as an exception_ptr so that one table can carry unrelated exception types and hand
        // each to the identity unchanged.
        std::exception_ptr failure;
        const char* problem;
    };
    const Case cases[] = {
        {"no such host", std::make_exception_ptr(URLError(URLError::cannotFindHost)),
         "The directory did not answer. Check this computer's connection to the internet, then try again."},
        {"offline", std::make_exception_ptr(URLError(URLError::notConnectedToInternet)),
         "This computer is offline. Check its connection to the internet, then try again."},
        {"an answer that is not JSON", std::make_exception_ptr(JsonReader::Unreadable("The data is not valid JSON.")),
         "The directory's answer could not be read. Try again later."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h;
        // Unlike a refusal, whose own text is shown as it stands, these exceptions are translated.
        // The reader's "The data is not valid JSON." must not reach the problem.
        h.identity.failWith("listing", c.failure);
        ASSERT_TRUE(finished(h.model.refresh()));
        EXPECT_EQ(h.model.problem(), QString::fromUtf8(c.problem));
    }
}

TEST(DevicesModelTest, ActionsKeepSaidAndProblemConsistent)
{
    Harness h;
    h.identity.setListing(listingOf({}));
    QSignalSpy busy(&h.model, &DevicesModel::busyChanged);

    // An action returns the sentence to show, or nothing if it has none, and reports failure by
    // throwing. The future's result tells only whether the action itself succeeded.
    auto ok = h.model.run([] { return std::optional<std::string>("First done."); });
    ASSERT_TRUE(finished(ok));
    EXPECT_TRUE(ok.result());
    EXPECT_EQ(h.model.said(), QStringLiteral("First done."));
    EXPECT_EQ(h.identity.calls("listing"), 1);
    // Busy once, for the action and the read after it.
    EXPECT_FALSE(h.model.busy());
    // One signal for turning busy and one for turning idle. A gap between the action and its read
    // would make it four.
    EXPECT_EQ(busy.count(), 2);

    // A failure after it keeps the earlier sentence and reads nothing.
    auto bad = h.model.run([]() -> std::optional<std::string> {
        // Thrown inside the action. The model has to catch it and finish the future with false, so
        // that result() can be read below without throwing.
        throw PortableUnavailable::refused("That change is no longer waiting.");
    });
    ASSERT_TRUE(finished(bad));
    EXPECT_FALSE(bad.result());
    EXPECT_EQ(h.model.said(), QStringLiteral("First done."));
    EXPECT_EQ(h.model.problem(), QStringLiteral("That change is no longer waiting."));
    EXPECT_EQ(h.identity.calls("listing"), 1);
    EXPECT_FALSE(h.model.busy());
    // The failed action adds its own pair of signals to the earlier two, so busy is let go on the
    // failure path too.
    EXPECT_EQ(busy.count(), 4);

    // Any other failure shows its own description.
    auto plain = h.model.run([]() -> std::optional<std::string> { throw std::runtime_error("Disk full."); });
    ASSERT_TRUE(finished(plain));
    EXPECT_EQ(h.model.problem(), QStringLiteral("Disk full."));

    // A success whose read fails: the action's sentence and the read's problem.
    h.identity.fail("listing", PortableUnavailable::refused("This device has no list of devices yet."));
    // Success with no sentence clears the earlier "First done." instead of keeping it, and the
    // result stays true although the read after it fails.
    auto mixed = h.model.run([] { return std::optional<std::string>(); });
    ASSERT_TRUE(finished(mixed));
    EXPECT_TRUE(mixed.result());
    EXPECT_EQ(h.model.said(), std::nullopt);
    EXPECT_EQ(h.model.problem(), QStringLiteral("This device has no list of devices yet."));
}

TEST(DevicesModelTest, BusyLastsUntilTheLastRunningActionEnds)
{
    Harness h;
    h.identity.setListing(listingOf({}));
    // Held before the action starts, so its call to the identity cannot return until release and
    // the two actions are sure to overlap.
    h.identity.hold("cancelWaitingChange");
    QSignalSpy busy(&h.model, &DevicesModel::busyChanged);

    const WaitingChange change{};
    auto slow = h.model.run(h.model.cancelWaiting(change));
    // Waits until the slow action has really reached the identity. Without this the quick one
    // might run to its end before the slow one had begun.
    ASSERT_TRUE(h.identity.waitForCalls("cancelWaitingChange", 1));
    auto quick = h.model.run([] { return std::optional<std::string>("Quick."); });
    ASSERT_TRUE(finished(quick));
    // The quick action is over, but the slow one still runs.
    EXPECT_TRUE(h.model.busy());
    // The second action started while the model was already busy, so it added no signal, and its
    // end adds none either.
    EXPECT_EQ(busy.count(), 1);
    EXPECT_FALSE(slow.isFinished());

    h.identity.release("cancelWaitingChange");
    ASSERT_TRUE(finished(slow));
    EXPECT_TRUE(slow.result());
    EXPECT_FALSE(h.model.busy());
    EXPECT_EQ(busy.count(), 2);
    // The slow action ends last, so its sentence replaces "Quick.".
    EXPECT_EQ(h.model.said(), QStringLiteral("Cancelled. Nothing on your list changed."));
}

// Covers both outcomes of a removal. Removed gives the number of devices left, with the singular
// only for 1, so 0 and 12 both say "devices". Held gives the moment the device leaves the list,
// written in the model's zone.
TEST(DevicesModelTest, RemovalSentences)
{
    const DeviceSummary ipad = device("iPad", Platform::ipad);
    // The first held date is 14:00 UTC on March 5, so 9:00 AM EST, on another day than kNow and
    // told with its weekday and date. The second is kNow plus an hour, 06:10 UTC or 1:10 AM EST,
    // still the same day in New York and so told as "today". The device's thisOne flag turns "Your
    // iPad" into "This Mac".
    const struct {
        const char* name;
        RemoveOutcome outcome;
        DeviceSummary device;
        const char* sentence;
    } cases[] = {
        {"one left", {RemoveOutcome::Removed{1}}, ipad,
         "Removed. 1 device left. Items added or changed from now on are sealed only to your other devices."},
        {"none left", {RemoveOutcome::Removed{0}}, ipad,
         "Removed. 0 devices left. Items added or changed from now on are sealed only to your other devices."},
        {"many left", {RemoveOutcome::Removed{12}}, ipad,
         "Removed. 12 devices left. Items added or changed from now on are sealed only to your other devices."},
        {"held", {RemoveOutcome::Held{Date{1772719200}}}, ipad,
         "Your iPad stops answering for you now. It leaves your list Thu, Mar 5 at 9:00 AM EST unless it cancels, "
         "which needs its owner's face."},
        {"held, this computer", {RemoveOutcome::Held{kNow.adding(3600)}}, device("Mac", Platform::mac, true),
         "This Mac stops answering for you now. It leaves your list today at 1:10 AM EST unless it cancels, which "
         "needs its owner's face."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        // An empty listing is enough for the read after the action to succeed, so no problem from
        // it mixes with the sentence under test.
        h.identity.setListing(listingOf({}));
        h.identity.setRemoveOutcome(c.outcome);
        auto done = h.model.run(h.model.remove(c.device));
        ASSERT_TRUE(finished(done));
        EXPECT_TRUE(done.result());
        EXPECT_EQ(h.model.said(), QString::fromStdString(c.sentence));
        // Compares the whole list of removals, so a second call or a different device would fail
        // here.
        EXPECT_EQ(h.identity.removed(), std::vector<DeviceSummary>{c.device});
    }

    // A new harness without a listing is enough here, because a refused action is not followed by
    // a read. The problem can only be the refusal's own sentence.
    Harness h;
    h.identity.fail("remove", PortableUnavailable::refused("Your list changed while you were looking. Nothing was "
                                                           "changed; try again."));
    auto refused = h.model.run(h.model.remove(ipad));
    ASSERT_TRUE(finished(refused));
    EXPECT_FALSE(refused.result());
    EXPECT_EQ(h.model.problem(),
              QStringLiteral("Your list changed while you were looking. Nothing was changed; try again."));
}

// The asker decides the sentence: a change asked for by the recovery kit ends in advice to replace
// the kit, one asked for by a device in a plain confirmation.
TEST(DevicesModelTest, CancellingSaysWhoAsked)
{
    WaitingChange byKit;
    byKit.asker = WaitingChange::Kit{};
    WaitingChange byDevice;
    byDevice.asker = device("iPhone", Platform::iphone);
    EXPECT_EQ(DevicesModel::cancelledSentence(byKit),
              "Your recovery kit asked for a change you did not want. Anyone with the file and its words could ask "
              "again in two days. Replace your recovery kit now.");
    EXPECT_EQ(DevicesModel::cancelledSentence(byDevice), "Cancelled. Nothing on your list changed.");

    Harness h;
    h.identity.setListing(listingOf({}));
    auto done = h.model.run(h.model.cancelWaiting(byKit));
    ASSERT_TRUE(finished(done));
    // The same sentence has to come out of a real run, not only out of the static function.
    EXPECT_EQ(h.model.said(), QString::fromStdString(DevicesModel::cancelledSentence(byKit)));
    EXPECT_EQ(h.identity.calls("cancelWaitingChange"), 1);

    // Once the identity refuses, its reason becomes the problem, though the change itself is one
    // that would otherwise be confirmed as cancelled.
    h.identity.fail("cancelWaitingChange", PortableUnavailable::refused("That change is no longer waiting."));
    auto refused = h.model.run(h.model.cancelWaiting(byDevice));
    ASSERT_TRUE(finished(refused));
    EXPECT_EQ(h.model.problem(), QStringLiteral("That change is no longer waiting."));
}

// Here the model sits on the identity that manages no devices. Its refusal has to arrive as an
// ordinary problem, with no listing and no alarm made up in its place.
TEST(DevicesModelTest, OverThePendingIdentityAReadSaysNotInThisBuild)
{
    const auto pending = std::make_shared<PendingPortableIdentity>();
    DevicesModel model(pending, [] { return kNow; }, QTimeZone::utc());
    ASSERT_TRUE(finished(model.refresh()));
    EXPECT_EQ(model.problem(), QStringLiteral("This build of Velmora cannot manage devices yet. Nothing was changed."));
    EXPECT_EQ(model.alarm(), std::nullopt);
    EXPECT_EQ(model.listing(), std::nullopt);
}

// A new clock is announced on every call, even when it gives the same time, so two calls make two
// signals. The zone and the sentence are announced only when their value differs from the one
// held.
TEST(DevicesModelTest, ClockAndZoneNotifications)
{
    Harness h;
    QSignalSpy nows(&h.model, &DevicesModel::nowChanged);
    QSignalSpy zones(&h.model, &DevicesModel::zoneChanged);
    QSignalSpy saids(&h.model, &DevicesModel::saidChanged);
    h.model.setClock([] { return kNow; });
    h.model.setClock([] { return kNow; });
    EXPECT_EQ(nows.count(), 2);
    // The harness already uses this zone, so setting it again is no change.
    h.model.setZone(QTimeZone("America/New_York"));
    EXPECT_EQ(zones.count(), 0);
    h.model.setZone(QTimeZone::utc());
    EXPECT_EQ(zones.count(), 1);
    // Nothing has been said yet, so clearing the sentence changes nothing and stays silent.
    h.model.setSaid(std::nullopt);
    EXPECT_EQ(saids.count(), 0);
}

} } // namespace
