/*
 * Checks the devices screen from the words on a single chip up to a whole removal. The chip, kit
 * and lede tests call plain functions with a fixed time and need no widget. The widget tests put a
 * view over a model, click child widgets found by object name, and read the result back from the
 * view, the model or the identity behind them. Model changes reach the widgets a turn of the event
 * loop later, so checks that follow an action wait for a condition first. Most widget tests share
 * one fixture, while the removal test runs against a directory whose roster it compares before and
 * after.
 */
#include "Velmora/Devices/DeviceBanners.h"
#include "Velmora/Devices/DeviceChrome.h"
#include "Velmora/Devices/DeviceDetailView.h"
#include "Velmora/Devices/DevicesModel.h"
#include "Velmora/Devices/DevicesView.h"
#include "Velmora/Devices/EndMarkView.h"
#include "Velmora/Devices/RecoveryKitView.h"
#include "Velmora/Devices/tests/DevicesAt.h"
#include "Velmora/Devices/tests/Finished.h"
#include "Velmora/Devices/tests/KitTestSupport.h"
#include "Velmora/Devices/tests/Shown.h"
#include "Velmora/Frame/CallWatch.h"
#include "Velmora/Frame/MacSheet.h"
#include "Velmora/Style/Screen.h"
#include "Velmora/Style/TextBlocks.h"
#include "tests/support/portable/MarkWorld.h"
#include "tests/support/portable/DeviceFixtures.h"
#include "tests/support/portable/ScriptedPortableIdentity.h"

#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using namespace velmora::app;
using app::test::AnsweredPanels;
using app::test::finished;
using app::test::grabTo;
using app::test::offered;
using app::test::texts;
using app::test::waitUntil;
using DeviceWords::Kind;
using DeviceWords::Platform;
using DeviceWords::Presence;
using ChipTone = StateChip::Tone;

namespace {

using app::test::deviceAdded;
using app::test::kDay;
using app::test::kNow;

// Finds a named child as the screen stands now, or null. It may delete widgets that were waiting
// for deletion, so a pointer found earlier can dangle if the screen was rebuilt since.
template <class T = QWidget>
T* find(QWidget* root, const QString& name)
{
    // A rebuilt screen can leave its old widgets waiting in deleteLater under the same object
    // names. Without this flush findChild could return a button from the previous drawing.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return root->findChild<T*>(name);
}

// A missing heading gives an empty string, so a comparison with the expected words fails with a
// readable message instead of crashing on null.
QString headingText(QWidget* root, const char* name)
{
    auto* heading = find<Heading>(root, QString::fromLatin1(name));
    return heading ? heading->text() : QString();
}

// The devices screen over a scripted identity, read once.
struct Screen_ {
    // With a listing the fixture waits for a successful first read. With nullopt no listing is
    // scripted, the first read is expected to fail, and the wait is for the model's problem
    // instead.
    explicit Screen_(const std::optional<DeviceListing>& listing)
    {
        if (listing) identity.setListing(*listing);
        view = std::make_unique<DevicesView>(model, panels, &watch);
        view->resize(600, 1000);
        view->show();
        // Until the read's outcome has reached the model, not only until the
        // list was asked for: the outcome comes a turn of the event loop later.
        EXPECT_TRUE(waitUntil([&] { return listing ? model.listing() == listing : model.problem().has_value(); }));
        // The model has its answer by now, but the screen is redrawn a little later. This pause
        // lets that redraw happen before a test looks for widgets.
        QTest::qWait(20);
    }
    // Member order matters here: the model is built from held, and the view takes references to
    // the model, the panels and the watch. Being declared last, the view is destroyed first, while
    // everything it refers to still exists.
    const std::shared_ptr<velmora::test::ScriptedPortableIdentity> held =
        std::make_shared<velmora::test::ScriptedPortableIdentity>();
    velmora::test::ScriptedPortableIdentity& identity = *held;
    // A clock that stands still and a fixed zone keep ages and day names the same on every machine
    // and at every hour.
    DevicesModel model{held, [] { return kNow; }, QTimeZone(QByteArray("UTC"))};
    AnsweredPanels panels;
    CallWatch watch;
    std::unique_ptr<DevicesView> view;
};

} // namespace

// Walks the chip's rules in order of precedence. Several cases fit two rules at once, and the
// expected chip shows which one comes first; others sit exactly on a limit or one second beside
// it.
TEST(DevicesViewChip, TheFirstRuleThatFitsDecides)
{
    const Date now = kNow;
    struct Case {
        const char* name;
        std::function<void(DeviceSummary&)> shape;
        DeviceChip chip;
    };
    // An iPhone that checked in a week after it was added, with no other mark.
    const auto plain = [] { return deviceAdded("iPhone", Platform::iphone, 10 * kDay); };
    // Each case changes only the fields it names on a fresh plain device. Since the plain device
    // itself gets an empty quiet chip, any words in a result come from those changes.
    const std::vector<Case> cases = {
        {"watch cannot answer though added recently",
         [](DeviceSummary& d) {
             // Added 60 seconds ago, this watch also fits the recently added rule, so the case
             // fails if that rule is asked before the one for a watch that cannot answer.
             d.platform = Platform::watch;
             d.watchCannotAnswer = true;
             d.addedAt = kNow.adding(-60);
         },
         {"Can't answer", ChipTone::warn}},
        {"waiting for an items grant wins over no Touch ID",
         [](DeviceSummary& d) {
             // Without the waiting grant, this Mac with userPresence would read "No Touch ID", as
             // a later case shows. The grant has to be asked about first.
             d.platform = Platform::mac;
             d.presence = Presence::userPresence;
             d.waitingForItemsGrant = true;
         },
         {"Needs your OK", ChipTone::warn}},
        {"answers from tomorrow",
         [](DeviceSummary& d) { d.answersFrom = kNow.adding(kDay); },
         {"Waiting a day", ChipTone::warn}},
        {"answers from now is no longer waiting",
         [](DeviceSummary& d) { d.answersFrom = kNow; },
         {"", ChipTone::quiet}},
        {"added one second short of three days",
         [](DeviceSummary& d) { d.addedAt = kNow.adding(-259199); },
         {"Added recently", ChipTone::warn}},
        {"added exactly three days ago",
         [](DeviceSummary& d) { d.addedAt = kNow.adding(-259200); },
         {"", ChipTone::quiet}},
        {"this computer added a minute ago",
         [](DeviceSummary& d) {
             // Sixty seconds is well inside the three days, yet the chip stays empty: the recently
             // added rule leaves out the computer the person is sitting at.
             d.isThisDevice = true;
             d.addedAt = kNow.adding(-60);
         },
         {"", ChipTone::quiet}},
        {"a kit added a minute ago",
         [](DeviceSummary& d) {
             // A kit is left out of the recently added rule as well, so making one raises no
             // warning on its own chip.
             d.kind = Kind::recovery;
             d.platform = Platform::kit;
             d.addedAt = kNow.adding(-60);
         },
         {"", ChipTone::quiet}},
        {"browser used 40 days ago",
         [](DeviceSummary& d) {
             // The last use decides, not the day it was added: 40 days without use is over the
             // limit of 30.
             d.platform = Platform::browser;
             d.addedAt = kNow.adding(-90 * kDay);
             d.lastUsedAt = kNow.adding(-40 * kDay);
         },
         {"Not used lately", ChipTone::warn}},
        {"browser used exactly thirty days ago, software custody",
         [](DeviceSummary& d) {
             // 2592000 seconds is exactly 30 days, which does not yet count as unused. The device
             // falls through to the custody rule and gets "Web browser", so this case fixes both
             // the limit and the order of the two rules.
             d.platform = Platform::browser;
             d.lastUsedAt = kNow.adding(-2592000);
             d.addedAt = kNow.adding(-90 * kDay);
             d.custody = DeviceWords::Custody::software;
         },
         {"Web browser", ChipTone::warn}},
        {"browser never used, added just over thirty days ago",
         [](DeviceSummary& d) {
             // With no last use the age is counted from addedAt. One second over 30 days, 2592001,
             // is enough to make it stale.
             d.platform = Platform::browser;
             d.addedAt = kNow.adding(-2592001);
         },
         {"Not used lately", ChipTone::warn}},
        {"browser used yesterday, software custody",
         [](DeviceSummary& d) {
             d.platform = Platform::browser;
             d.lastUsedAt = kNow.adding(-kDay);
             d.custody = DeviceWords::Custody::software;
         },
         {"Web browser", ChipTone::warn}},
        {"browser used yesterday that never checked in",
         [](DeviceSummary& d) {
             // A browser that has not checked in gets no chip, whereas the iPhone in the last case
             // gets "Hasn't checked in" for the same flag. The check-in rule therefore has to skip
             // browsers.
             d.platform = Platform::browser;
             d.lastUsedAt = kNow.adding(-kDay);
             d.custody = DeviceWords::Custody::notAttested;
             d.hasCheckedIn = false;
         },
         {"", ChipTone::quiet}},
        {"browser used yesterday whose attestation was refused",
         [](DeviceSummary& d) {
             // Refused attestation is reported for a browser too, unlike notAttested in the case
             // above, which stays quiet.
             d.platform = Platform::browser;
             d.lastUsedAt = kNow.adding(-kDay);
             d.custody = DeviceWords::Custody::attestationRefused;
         },
         {"Not a verified Apple device", ChipTone::warn}},
        {"a Mac that asks for its password",
         [](DeviceSummary& d) {
             d.platform = Platform::mac;
             d.presence = Presence::userPresence;
         },
         {"No Touch ID", ChipTone::warn}},
        {"an iPhone asking for its password is not a Mac",
         [](DeviceSummary& d) { d.presence = Presence::userPresence; },
         {"", ChipTone::quiet}},
        {"attestation refused",
         [](DeviceSummary& d) { d.custody = DeviceWords::Custody::attestationRefused; },
         {"Not a verified Apple device", ChipTone::warn}},
        {"checked in", [](DeviceSummary&) {}, {"", ChipTone::quiet}},
        {"this computer that never checked in",
         [](DeviceSummary& d) {
             // The check-in rule skips this computer. The next case differs only in isThisDevice
             // and does get the warning.
             d.isThisDevice = true;
             d.hasCheckedIn = false;
         },
         {"", ChipTone::quiet}},
        {"another device that never checked in",
         [](DeviceSummary& d) { d.hasCheckedIn = false; },
         {"Hasn't checked in", ChipTone::warn}},
    };
    for (const Case& c : cases) {
        // A new copy for every case, because shape changes the device in place and marks would
        // otherwise pile up from one case to the next.
        DeviceSummary d = plain();
        c.shape(d);
        EXPECT_EQ(deviceChip(d, now), c.chip) << c.name;
    }
}

TEST(DevicesViewWords, CountAndKitChip)
{
    // Only a count of one takes the singular; zero is written with the plural.
    EXPECT_EQ(deviceCountHeading(0), "0 devices.");
    EXPECT_EQ(deviceCountHeading(1), "1 device.");
    EXPECT_EQ(deviceCountHeading(12), "12 devices.");

    DeviceListing listing;
    // A listing without kitMadeAt gives an empty quiet chip, not a word about a missing kit.
    EXPECT_EQ(kitChip(listing, "UTC"), (DeviceChip{"", ChipTone::quiet}));
    // 23:30 UTC on Mar 4 is already Mar 5 in Tokyo.
    listing.kitMadeAt = Date{1772667000};
    EXPECT_EQ(kitChip(listing, "UTC"), (DeviceChip{"made Mar 4", ChipTone::quiet}));
    EXPECT_EQ(kitChip(listing, "Asia/Tokyo"), (DeviceChip{"made Mar 5", ChipTone::quiet}));
    // The two flags are raised one at a time, with kitWasUsed cleared before kitIsOlder is set, so
    // each is shown to turn the chip to warn by itself. Only the tone is checked for them.
    listing.kitWasUsed = true;
    EXPECT_EQ(kitChip(listing, "UTC").tone, ChipTone::warn);
    listing.kitWasUsed = false;
    listing.kitIsOlder = true;
    EXPECT_EQ(kitChip(listing, "UTC").tone, ChipTone::warn);
}

TEST(DevicesViewWords, TheRecentlyAddedLedeIsForAnotherDeviceWhileNothingWaits)
{
    // The iPad is 259199 seconds old, one second short of three days. Whole days are counted, so
    // 259199 / 86400 = 2.99 reads as "2 days ago" in the headline below.
    DeviceListing listing = velmora::test::listingOf(
        {deviceAdded("Mac", Platform::mac, 20 * kDay, true), deviceAdded("iPad", Platform::ipad, 259199)});
    const std::optional<RecentLede> lede = recentLede(listing, kNow, "UTC");
    ASSERT_TRUE(lede.has_value());
    EXPECT_EQ(lede->headline, "An iPad was added 2 days ago.");
    EXPECT_EQ(lede->sentence, "If it is not your own iPad, remove it now.");
    EXPECT_EQ(lede->warning, DevicesWords::recentWarning(listing.devices[1], kNow, "UTC"));

    // At exactly 259200 seconds the lede is gone, the same limit as the chip's. Both must change
    // together, or the row and the lede would disagree.
    listing.devices[1].addedAt = kNow.adding(-259200);
    EXPECT_FALSE(recentLede(listing, kNow, "UTC").has_value());

    listing.devices[1].addedAt = kNow.adding(-60);
    // An empty WaitingChange is enough to silence the lede even for a device one minute old: it is
    // the presence of a change that counts, not what is in it.
    listing.waiting = WaitingChange{};
    EXPECT_FALSE(recentLede(listing, kNow, "UTC").has_value());
    // The row still says so.
    EXPECT_EQ(deviceChip(listing.devices[1], kNow).text, "Added recently");

    // This computer added a minute ago is no news to the person at it.
    DeviceListing alone = velmora::test::listingOf({deviceAdded("Mac", Platform::mac, 60, true)});
    EXPECT_FALSE(recentLede(alone, kNow, "UTC").has_value());
}

TEST(DevicesView, ThisMacAndItsKit)
{
    // The listing has two entries but the heading below says "1 device.", so a recovery kit must
    // be left out of the count and be given its own row.
    DeviceListing listing =
        velmora::test::listingOf({deviceAdded("Mac", Platform::mac, 20 * kDay, true),
                                  deviceAdded("Recovery kit", Platform::kit, 20 * kDay, false, Kind::recovery)});
    listing.kitMadeAt = Date{1772700000}; // Mar 5, 08:40 UTC
    Screen_ s(listing);

    EXPECT_EQ(headingText(s.view.get(), "deviceCount"), QStringLiteral("1 device."));
    // Rows are named by the device's id in lower case. Other tests build the same name, so
    // changing the scheme in the view breaks them too.
    auto* mine = find<KitButton>(s.view.get(), QStringLiteral("deviceRow-") +
                                                   QString::fromStdString(listing.devices[0].id.lowerText()));
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(mine->findChild<KitText*>("rowWhat")->text(), QStringLiteral("this Mac"));
    EXPECT_EQ(mine->findChild<Why*>()->text(), QStringLiteral("Can answer for you and change your devices."));
    auto* kit = find<KitButton>(s.view.get(), QStringLiteral("kitRow"));
    ASSERT_NE(kit, nullptr);
    EXPECT_EQ(kit->findChild<KitText*>("rowChip")->text(), QStringLiteral("made Mar 5"));
    // Once there is a kit its row stands in place of the button that makes one, so the two are not
    // offered together.
    EXPECT_EQ(find(s.view.get(), QStringLiteral("makeKit")), nullptr);
    EXPECT_EQ(find(s.view.get(), QStringLiteral("historyDetails")), nullptr);
    EXPECT_TRUE(grabTo(s.view.get(), QStringLiteral("devices-this-mac-and-kit")));

    // The kit's row opens the kit sheet.
    kit->click();
    ASSERT_NE(s.view->sheet(), nullptr);
    EXPECT_TRUE(s.view->kit());
    // Dismissing the sheet from outside has to clear the view's own state as well. That may come
    // later than the call, hence the wait.
    s.view->sheet()->reject();
    EXPECT_TRUE(waitUntil([&] { return !s.view->kit(); }));
}

TEST(DevicesView, WithoutAKitItsButtonOpensTheKitSheetAtItsFirstStep)
{
    Screen_ s(velmora::test::listingOf({deviceAdded("Mac", Platform::mac, 20 * kDay, true)}));
    EXPECT_EQ(find(s.view.get(), QStringLiteral("kitRow")), nullptr);
    auto* make = find<QAbstractButton>(s.view.get(), QStringLiteral("makeKit"));
    ASSERT_NE(make, nullptr);
    make->click();
    ASSERT_NE(s.view->sheet(), nullptr);
    auto* kit = s.view->sheet()->findChild<RecoveryKitView*>();
    ASSERT_NE(kit, nullptr);
    // Opening the sheet must not begin a kit by itself: it stands at the intro and no draft exists
    // until the person goes on.
    EXPECT_EQ(kit->step(), RecoveryKitView::Step::intro);
    EXPECT_FALSE(kit->draft().has_value());
    EXPECT_TRUE(s.view->kit());
    // Its own Close clears the state that showed it.
    kit->close();
    EXPECT_TRUE(waitUntil([&] { return !s.view->kit() && s.view->sheet() == nullptr; }));
    EXPECT_FALSE(s.view->kit());
    EXPECT_EQ(s.view->sheet(), nullptr);
}

TEST(DevicesView, AFailedFirstReadShowsOnlyTheSentence)
{
    Screen_ s(std::nullopt);
    // The fixture only expects a problem and goes on without one. This assert stops the test
    // before it dereferences the problem further down.
    ASSERT_TRUE(s.model.problem().has_value());
    auto* lede = find<Lede>(s.view.get(), QStringLiteral("readFailed"));
    ASSERT_NE(lede, nullptr);
    EXPECT_EQ(lede->heading()->text(), QStringLiteral("Your devices couldn't be read."));
    ASSERT_NE(lede->sentence(), nullptr);
    EXPECT_EQ(lede->sentence()->text(), *s.model.problem());
    // With no list ever read, nothing that depends on one may be offered: no adding, no count and
    // no deleting of the mark.
    EXPECT_EQ(find(s.view.get(), QStringLiteral("addDevice")), nullptr);
    EXPECT_EQ(find(s.view.get(), QStringLiteral("deviceCount")), nullptr);
    EXPECT_EQ(find(s.view.get(), QStringLiteral("deleteMark")), nullptr);

    // It offers to read the list again, from the keyboard too.
    auto* again = find<TinyButton>(s.view.get(), QStringLiteral("readAgain"));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->titleText()->text(), QStringLiteral("Try again"));
    // From here the scripted identity has a list to give, so the next read succeeds. The view
    // learns of it only by asking again.
    s.identity.setListing(velmora::test::listingOf({deviceAdded("Mac", Platform::mac, 20 * kDay, true)}));
    QTest::keyClick(again, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return s.model.listing().has_value() && !s.model.busy(); }));
    // The screen is rebuilt a turn of the event loop after the model changes.
    ASSERT_TRUE(waitUntil([&] { return find(s.view.get(), QStringLiteral("readFailed")) == nullptr; }));
    EXPECT_EQ(headingText(s.view.get(), "deviceCount"), QStringLiteral("1 device."));
    EXPECT_EQ(find(s.view.get(), QStringLiteral("readFailed")), nullptr);

    // A later failure keeps the list and shows the problem below the actions.
    s.identity.fail("listing", PortableUnavailable::refused("The directory is busy."));
    // Here finished() tells that the read is over, not that it went well; this one was scripted to
    // fail. The older list must survive it, unlike the failed first read above, where there was
    // none to keep.
    ASSERT_TRUE(finished(s.model.refresh()));
    EXPECT_EQ(headingText(s.view.get(), "deviceCount"), QStringLiteral("1 device."));
    auto* outcome = find<Outcome>(s.view.get(), QStringLiteral("outcome"));
    ASSERT_NE(outcome, nullptr);
    ASSERT_NE(outcome->problemText(), nullptr);
}

TEST(DevicesView, ASentenceOneSheetLeftIsNotShownOnTheNext)
{
    // Held in an optional and emplaced so that the view can be dropped later while the model, with
    // the sentence it holds, lives on for the sheets opened after it.
    std::optional<Screen_> s;
    s.emplace(velmora::test::listingOf({deviceAdded("Mac", Platform::mac, 20 * kDay, true)}));
    DevicesModel& model = s->model;
    // An act of the devices sheet fails, and is said there.
    const QFuture<bool> failed = model.run([]() -> std::optional<std::string> {
        throw PortableUnavailable::refused("The directory is busy.");
    });
    ASSERT_TRUE(finished(failed));
    ASSERT_FALSE(failed.result());
    auto* outcome = find<Outcome>(s->view.get(), QStringLiteral("outcome"));
    ASSERT_NE(outcome, nullptr);
    ASSERT_NE(outcome->problemText(), nullptr);

    // Closed; the recovery kit opened next asked nothing yet.
    s->view.reset();
    RecoveryKitView kit(model, s->panels);
    kit.resize(600, 900);
    kit.show();
    QTest::qWait(20);
    // This kit shares the model that just failed, so the old sentence could only be kept away by
    // the handover between sheets. The object name and the visible texts are both checked, in case
    // the words turn up in another widget.
    EXPECT_EQ(find<Said>(&kit, QStringLiteral("outcomeProblem")), nullptr);
    EXPECT_FALSE(texts(&kit).contains(QStringLiteral("The directory is busy.")));

    // Nor does a devices sheet opened after one whose act succeeded.
    ASSERT_TRUE(finished(model.run([]() -> std::optional<std::string> { return "Something happened."; })));
    DevicesView again(model, s->panels, &s->watch);
    again.resize(600, 1000);
    again.show();
    // The new view reads the list when it opens. Checking before that read is over could miss a
    // sentence drawn with its result.
    ASSERT_TRUE(waitUntil([&] { return !model.busy(); }));
    QTest::qWait(20);
    EXPECT_EQ(find<Note>(&again, QStringLiteral("outcomeSaid")), nullptr);
}

TEST(DevicesView, WhileBusyOnlyAddADeviceIsDisabled)
{
    DeviceListing listing = velmora::test::listingOf(
        {deviceAdded("Mac", Platform::mac, 20 * kDay, true), deviceAdded("iPad", Platform::ipad, 10 * kDay)});
    // The flag brings up the line about the change that cannot be proved, and the checkChange
    // button that the test uses to make the model busy.
    listing.unprovenChange = true;
    listing.history = {{1, kNow.adding(-20 * kDay), "made on Mac"}, {2, kNow.adding(-10 * kDay), "iPad added"}};
    Screen_ s(listing);
    int asked = 0;
    QObject::connect(s.view.get(), &DevicesView::addDeviceRequested, [&] { ++asked; });
    EXPECT_EQ(find<Why>(s.view.get(), QStringLiteral("unprovenLine"))->text(),
              QStringLiteral("Velmora reports a change it cannot prove."));

    // The hold must be in place before the click. Otherwise the call could finish at once and
    // there would be no busy state to look at.
    s.identity.hold("checkWaitingChange");
    find<QAbstractButton>(s.view.get(), QStringLiteral("checkChange"))->click();
    ASSERT_TRUE(waitUntil([&] { return s.model.busy(); }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(find<QAbstractButton>(s.view.get(), QStringLiteral("addDevice"))->isEnabled());
    for (const char* name : {"checkChange", "deleteMark"})
        EXPECT_TRUE(find<QAbstractButton>(s.view.get(), QString::fromLatin1(name))->isEnabled()) << name;
    for (const DeviceSummary& d : listing.devices)
        EXPECT_TRUE(
            find<QAbstractButton>(s.view.get(), QStringLiteral("deviceRow-") + QString::fromStdString(d.id.lowerText()))
                ->isEnabled());
    // The disabled button is not the only way in: openAdding called directly must also do nothing
    // while the model is busy, so the signal count stays at zero.
    s.view->openAdding();
    EXPECT_EQ(asked, 0);
    s.identity.release("checkWaitingChange");
    ASSERT_TRUE(waitUntil([&] { return !s.model.busy(); }));
    // One press led to one call; neither the redraws nor the release asked again.
    EXPECT_EQ(s.identity.calls("checkWaitingChange"), 1);

    // The history lists every version in order.
    auto* history = find<Details>(s.view.get(), QStringLiteral("historyDetails"));
    ASSERT_NE(history, nullptr);
    QStringList lines;
    // The lines come in the order the widgets were made, so this compares their order as well as
    // their words. Counting back from Mar 5, 20 days gives Feb 13 and 10 days gives Feb 23.
    for (KitText* line : history->findChildren<KitText*>("historyLine")) lines << line->text();
    EXPECT_EQ(lines, (QStringList{QString::fromUtf8("v1 \u00B7 Feb 13 \u00B7 made on Mac"),
                                  QString::fromUtf8("v2 \u00B7 Feb 23 \u00B7 iPad added")}));

    // Without a maker the button only says it was pressed; with one, the
    // adding sheet opens over the screen and closing it ends the adding.
    find<QAbstractButton>(s.view.get(), QStringLiteral("addDevice"))->click();
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(s.view->adding());
    // The maker is a function that builds new content when it is called. The view puts that widget
    // into its sheet, and the test keeps no pointer to delete.
    s.view->setAddDeviceSheet([] {
        auto* content = new QWidget();
        content->setObjectName(QStringLiteral("addingContent"));
        return content;
    });
    find<QAbstractButton>(s.view.get(), QStringLiteral("addDevice"))->click();
    EXPECT_TRUE(s.view->adding());
    ASSERT_NE(s.view->sheet(), nullptr);
    EXPECT_NE(s.view->sheet()->findChild<QWidget*>("addingContent"), nullptr);
    s.view->sheet()->reject();
    EXPECT_TRUE(waitUntil([&] { return !s.view->adding(); }));
}

TEST(DevicesView, RowsOpenTheirDetailAndTheEndingSheetOpensEmpty)
{
    DeviceListing listing = velmora::test::listingOf(
        {deviceAdded("Mac", Platform::mac, 20 * kDay, true), deviceAdded("iPad", Platform::ipad, 10 * kDay)});
    Screen_ s(listing);
    find<QAbstractButton>(s.view.get(),
                          QStringLiteral("deviceRow-") + QString::fromStdString(listing.devices[1].id.lowerText()))
        ->click();
    ASSERT_TRUE(s.view->opened().has_value());
    EXPECT_EQ(s.view->opened()->id, listing.devices[1].id);
    auto* detail = s.view->sheet()->findChild<DeviceDetailView*>();
    ASSERT_NE(detail, nullptr);
    // The whole summary is compared, not just the id, so the detail must get the row's device with
    // every field as listed.
    EXPECT_EQ(detail->device(), listing.devices[1]);
    find<QAbstractButton>(detail, QStringLiteral("closeButton"))->click();
    EXPECT_TRUE(waitUntil([&] { return !s.view->opened().has_value(); }));

    find<QAbstractButton>(s.view.get(), QStringLiteral("deleteMark"))->click();
    EXPECT_TRUE(s.view->ending());
    auto* ending = s.view->sheet()->findChild<EndMarkView*>();
    ASSERT_NE(ending, nullptr);
    // The phrase has to be typed anew each time, so the sheet must open with an empty field and
    // without an ended state.
    EXPECT_TRUE(ending->field()->text().isEmpty());
    EXPECT_FALSE(ending->ended());
    find<QAbstractButton>(ending, QStringLiteral("closeButton"))->click();
    EXPECT_TRUE(waitUntil([&] { return !s.view->ending(); }));
}

// Removes a device through the screen and follows it into the directory. The roster is compared
// around the confirming click, and then the detail sheet and the screen beneath it are both
// checked for what they say afterwards.
TEST(DevicesView, RemovingASecondDeviceOverTheDirectory)
{
    velmora::test::MarkWorld w;
    w.make();
    w.clock.advance(600);
    const velmora::test::MarkWorld::Other phone = w.add(RosterEntry::Kind::device, "iPhone");
    // Four days puts the iPhone past the three-day limit, so the screen opens without the warning
    // about a recently added device.
    w.clock.advance(4 * kDay);

    DevicesModel model(
        w.held, [&] { return w.clock.now(); }, QTimeZone(QByteArray("UTC")));
    AnsweredPanels panels;
    CallWatch watch;
    DevicesView view(model, panels, &watch);
    // Fixes the appearance so the grabbed pictures do not depend on the system's light or dark
    // setting.
    Palette::force(&view, Appearance::light);
    view.resize(600, 1000);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return model.listing().has_value() && !model.busy(); }));
    EXPECT_EQ(headingText(&view, "deviceCount"), QStringLiteral("2 devices."));
    EXPECT_TRUE(grabTo(&view, QStringLiteral("devices-two")));

    const QString row = QStringLiteral("deviceRow-") + QString::fromStdString(phone.id.lowerText());
    find<QAbstractButton>(&view, row)->click();
    ASSERT_NE(view.sheet(), nullptr);
    auto* detail = view.sheet()->findChild<DeviceDetailView*>();
    ASSERT_NE(detail, nullptr);
    // The first press only asks. The roster is read after it and before the confirming press, so
    // the one new version checked below belongs to the confirmation alone.
    find<QAbstractButton>(detail, QStringLiteral("removeDevice"))->click();
    EXPECT_TRUE(detail->confirming());
    EXPECT_EQ(find<Lede>(detail, QStringLiteral("confirmLede"))->heading()->text(), QStringLiteral("Remove iPhone?"));
    EXPECT_TRUE(grabTo(detail, QStringLiteral("device-detail-confirm-remove")));
    const Roster before = w.head();
    find<QAbstractButton>(detail, QStringLiteral("confirmRemove"))->click();
    ASSERT_TRUE(waitUntil([&] { return model.said().has_value() && !model.busy(); }));
    EXPECT_EQ(*model.said(), QStringLiteral("Removed. 1 device left. Items added or changed from now on are sealed "
                                            "only to your other devices."));
    // The screen takes the model's answer after it: wait for what it shows.
    EXPECT_TRUE(waitUntil([&] { return !detail->confirming(); }));
    // The directory took the version without the iPhone.
    const Roster after = w.head();
    // Exactly one version more: the removal must be a single change, and the entry left is the
    // Mac's.
    EXPECT_EQ(after.version, before.version + 1);
    EXPECT_EQ(after.entries.size(), 1u);
    EXPECT_EQ(find<Outcome>(detail, QStringLiteral("outcome"))->saidText()->text(), *model.said());
    // The sheet no longer speaks of the iPhone as able to answer, nor offers
    // to remove it again.
    EXPECT_FALSE(texts(detail).contains(QStringLiteral("Can answer for you and change your devices.")))
        << texts(detail).join(u'|').toStdString();
    // The sheet stays open on a device that is no longer listed, so it must speak of it in the
    // past instead of closing or going blank.
    EXPECT_EQ(find<Lede>(detail, QStringLiteral("detailLede"))->sentence()->text(),
              QStringLiteral("You removed iPhone."));
    EXPECT_FALSE(offered(detail).contains(QStringLiteral("Remove iPhone"))) << offered(detail).join(u'|').toStdString();
    EXPECT_TRUE(grabTo(detail, QStringLiteral("device-detail-removed")));
    // The answer given on the sheet must also be found on the screen after closing, together with
    // the lowered count.
    view.sheet()->reject();
    QTest::qWait(20);
    EXPECT_EQ(headingText(&view, "deviceCount"), QStringLiteral("1 device."));
    EXPECT_TRUE(texts(&view).contains(*model.said()));
}

TEST(DevicesView, ARedrawKeepsWhatThePersonDidOnTheScreen)
{
    const DeviceSummary mac = deviceAdded("Mac", Platform::mac, 20 * kDay, true);
    const DeviceSummary pad = deviceAdded("iPad", Platform::ipad, 10 * kDay);
    DeviceListing listing = velmora::test::listingOf({mac, pad});
    // Builds a change that is still a day from happening. Its id matters most here, since it is
    // changed at the end to tell one banner from the next.
    WaitingChange change;
    change.id = "hold-1";
    change.asker = pad;
    change.adds = {deviceAdded("iPhone", Platform::iphone, 60)};
    change.happensAt = kNow.adding(kDay);
    change.verifiedHere = true;
    change.cancelHere = true;
    listing.waiting = change;
    listing.history = {{1, kNow.adding(-20 * kDay), "made on Mac"}};
    Screen_ s(listing);

    find<QAbstractButton>(s.view.get(), QStringLiteral("itWasMe"))->click();
    find<Details>(s.view.get(), QStringLiteral("historyDetails"))->toggle();
    // Reading the same list again redraws the screen.
    ASSERT_TRUE(finished(s.model.refresh()));
    // Refresh with an unchanged list may not alter anything by itself. Setting a sentence as well
    // changes the model once more before the kept state is checked.
    s.model.setSaid(QStringLiteral("Something happened."));
    // Removes banners left over from earlier drawings, so that the count of one and front() below
    // speak of the current one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(s.view->findChildren<HoldBanner*>().size(), 1);
    EXPECT_TRUE(s.view->findChildren<HoldBanner*>().front()->closedHere());
    EXPECT_TRUE(find<Details>(s.view.get(), QStringLiteral("historyDetails"))->isOpen());

    // A different change is a new banner, open again.
    listing.waiting->id = "hold-2";
    s.identity.setListing(listing);
    ASSERT_TRUE(finished(s.model.refresh()));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(s.view->findChildren<HoldBanner*>().size(), 1);
    EXPECT_FALSE(s.view->findChildren<HoldBanner*>().front()->closedHere());
}

} } // namespace
