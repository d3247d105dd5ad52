/*
 * Checks the wording and the behaviour of the sheet for one device. The first tests call the word
 * functions with summaries made by hand, at the fixed time kNow and in UTC, so that dates can be
 * compared as exact text. The others click through a real DeviceDetailView over a DevicesModel,
 * which talks to a scripted identity that is told beforehand what to answer or refuse and counts
 * its calls. Answers come back later than the click, so the model is refreshed before the view is
 * built, and the tests wait for it to stop being busy before they read the screen.
 */
#include "Velmora/Devices/DeviceChrome.h"
#include "Velmora/Devices/DeviceDetailView.h"
#include "Velmora/Devices/DeviceDetailWords.h"
#include "Velmora/Devices/DevicesModel.h"
#include "Velmora/Devices/ItemsGrantView.h"
#include "Velmora/Devices/tests/DevicesAt.h"
#include "Velmora/Devices/tests/Finished.h"
#include "Velmora/Devices/tests/KitTestSupport.h"
#include "Velmora/Devices/tests/Shown.h"
#include "Velmora/Frame/CallWatch.h"
#include "Velmora/Frame/MacSheet.h"
#include "Velmora/Style/TextBlocks.h"
#include "VelmoraVault/Identity/IdentityKey.h"
#include "VelmoraVault/Platform/Keychain.h"
#include "tests/support/portable/DeviceFixtures.h"
#include "tests/support/portable/ScriptedPortableIdentity.h"

#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using namespace velmora::app;
using app::test::grabTo;
using app::test::offered;
using app::test::texts;
using app::test::waitUntil;
using DeviceWords::Kind;
using DeviceWords::Path;
using DeviceWords::Platform;
using DeviceWords::Presence;
using DeviceWords::Tone;
using Line = DevicesWords::Line;

namespace {

using app::test::deviceAdded;
using app::test::kDay;
using app::test::kNow;

// Expected wherever a device has no custody sentence of its own; the detail lines and the further
// lines must both use these same words.
const std::string kNothingSaid = "Nothing has been said about how this device signs.";

template <class T = QWidget>
T* find(QWidget* root, const char* name)
{
    // A replaced widget that waits for its deferred delete can still be found by name. Running
    // those deletes first keeps the search from returning the old one, but it also means that a
    // pointer from an earlier find may be gone after the next.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return root->findChild<T*>(QString::fromLatin1(name));
}

// Presses the button through Qt's click, which needs no mouse position and does nothing on a
// disabled button. A missing button ends this helper alone: the calling test carries on unless it
// wraps the call in ASSERT_NO_FATAL_FAILURE.
void click(QWidget* root, const char* name)
{
    auto* button = find<QAbstractButton>(root, name);
    ASSERT_NE(button, nullptr) << name;
    button->click();
}

} // namespace

TEST(DeviceDetailWords, NotesLeadInAmberAndAreRepeatedInTheDetails)
{
    // The third argument is the device's age in seconds. kNow is Mar 5 at 3:00 PM UTC, so twenty
    // days earlier gives the "added Feb 13" expected below.
    DeviceSummary watch = deviceAdded("Watch", Platform::watch, 20 * kDay);
    watch.watchCannotAnswer = true;
    watch.path = Path::pairedWatch;
    EXPECT_EQ(detailLede(watch, kNow, "UTC"),
              (DetailLede{"Watch", "This watch can no longer answer. Remove it.", Tone::amber}));
    // The order is fixed: what the device may do, the day it was added, how it was added, and the
    // notes at the very end. The first line stays even when a note says that the watch can no
    // longer answer.
    const std::vector<Line> lines = detailLines(watch, kNow, "UTC");
    EXPECT_EQ(lines.front(), (Line{"Can answer for you and change your devices.", Tone::quiet}));
    EXPECT_EQ(lines[1], (Line{"added Feb 13", Tone::quiet}));
    EXPECT_EQ(lines[2], (Line{"Added through the iPhone it is paired with.", Tone::quiet}));
    EXPECT_EQ(lines.back(), (Line{"This watch can no longer answer. Remove it.", Tone::amber}));

    // Without notes the lede and the first line both say what it may do.
    DeviceSummary mine = deviceAdded("Mac", Platform::mac, 20 * kDay, true, Kind::member);
    // Being this computer changes the headline from the device's name to "This Mac", and the
    // member kind changes the sentence to say that it cannot change devices.
    EXPECT_EQ(detailLede(mine, kNow, "UTC"),
              (DetailLede{"This Mac", "Can answer for you. Cannot change your devices.", Tone::ink}));
    EXPECT_EQ(detailLines(mine, kNow, "UTC").front().text, "Can answer for you. Cannot change your devices.");

    // Once removed, neither what it could do nor what it asked for is said.
    EXPECT_EQ(removedLede(watch), (DetailLede{"Watch", "You removed Watch.", Tone::ink}));
    EXPECT_EQ(removedLede(mine), (DetailLede{"This Mac", "You removed this Mac.", Tone::ink}));
    // The last argument marks the device as removed. The line about what it may do and the amber
    // note both drop out, which leaves the date, the path and the custody line.
    EXPECT_EQ(detailLines(watch, kNow, "UTC", true),
              (std::vector<Line>{{"added Feb 13", Tone::quiet},
                                 {"Added through the iPhone it is paired with.", Tone::quiet},
                                 {kNothingSaid, Tone::quiet}}));
}

TEST(DeviceDetailWords, PathPresenceAndCustodyLines)
{
    // The checks in this test read lines by position: 0 is what the device may do, 1 the date, 2
    // the path, 3 the custody, and 4 onwards the presence. A new line put in between would shift
    // them all.
    DeviceSummary kit = deviceAdded("Recovery kit", Platform::kit, 20 * kDay, false, Kind::recovery);
    kit.path = Path::kitMade;
    kit.custody = DeviceWords::Custody::recoveryKit;
    EXPECT_EQ(detailLines(kit, kNow, "UTC")[2], (Line{"Made on your device on a day not recorded.", Tone::quiet}));

    DeviceSummary old = deviceAdded("iPad", Platform::ipad, 400 * kDay);
    EXPECT_EQ(detailLines(old, kNow, "UTC")[2], (Line{"Added before Velmora recorded how devices join.", Tone::quiet}));
    DeviceSummary typed = deviceAdded("iPad", Platform::ipad, 20 * kDay);
    typed.path = Path::typed;
    // A typed code is the path that is shown in amber; the other paths checked in these tests are
    // quiet.
    EXPECT_EQ(detailLines(typed, kNow, "UTC")[2],
              (Line{"Added by typing its code, so it waited a day before it could answer.", Tone::amber}));

    // Custody that has no sentence reads the same in both blocks.
    DeviceSummary unsaid = deviceAdded("iPhone", Platform::iphone, 20 * kDay);
    unsaid.custody = DeviceWords::Custody::notAttested;
    EXPECT_EQ(detailLines(unsaid, kNow, "UTC")[3], (Line{kNothingSaid, Tone::quiet}));
    EXPECT_EQ(moreLines(unsaid, "UTC"),
              (std::vector<Line>{
                  {kNothingSaid, Tone::quiet},
                  {"Velmora recorded this. How it works names the way to check it again yourself.", Tone::quiet}}));

    // The custody wording's day is written as every other date here.
    DeviceSummary attested = deviceAdded("iPhone", Platform::iphone, 20 * kDay);
    attested.custody = DeviceWords::Custody::appleAttested;
    attested.custodyCheckedHere = true;
    // The day comes from the same twenty days before kNow. Both orders are looked for, because a
    // sentence holding "13 Feb" would differ from the dates in the lines around it.
    const std::string sentence = custodySentence(attested, "UTC");
    EXPECT_NE(sentence.find("Feb 13"), std::string::npos) << sentence;
    EXPECT_EQ(sentence.find("13 Feb"), std::string::npos) << sentence;

    DeviceSummary browser = deviceAdded("Browser", Platform::browser, 20 * kDay);
    browser.custody = DeviceWords::Custody::software;
    EXPECT_EQ(detailLines(browser, kNow, "UTC")[3].tone, Tone::amber);

    DeviceSummary mac = deviceAdded("Mac", Platform::mac, 20 * kDay);
    // User presence adds two lines after the custody: a quiet one that says what is asked for each
    // time, and an amber one at position 5.
    mac.presence = Presence::userPresence;
    const std::vector<Line> macLines = detailLines(mac, kNow, "UTC");
    EXPECT_EQ(macLines[4], (Line{"Touch ID or the Mac's password each time (the app's own setting)", Tone::quiet}));
    EXPECT_EQ(macLines[5].tone, Tone::amber);
}

TEST(DeviceDetailWords, RemovingAnotherDevice)
{
    // The ages decide the outcome. The iPad, at thirty days, was on the list before this Mac, at
    // ten; the iPhone, at five days, came after it.
    const DeviceSummary mine = deviceAdded("Mac", Platform::mac, 10 * kDay, true);
    const DeviceSummary older = deviceAdded("iPad", Platform::ipad, 30 * kDay);
    const DeviceSummary newer = deviceAdded("iPhone", Platform::iphone, 5 * kDay);
    std::optional<DeviceListing> listing = velmora::test::listingOf({mine, older, newer});

    // Removing a device that is older than this one is held back; removing a newer one is not. If
    // this Mac is not on the list, or there is no list, there is nothing to compare with and the
    // answer is no.
    EXPECT_TRUE(removalHeld(older, listing));
    EXPECT_FALSE(removalHeld(newer, listing));
    EXPECT_FALSE(removalHeld(older, velmora::test::listingOf({older, newer})));
    EXPECT_FALSE(removalHeld(older, std::nullopt));

    // A held removal must name the day it takes effect: two days after kNow, which is Sat, Mar 7
    // at 3:00 PM UTC. The tone is ink until the last argument is true, which by itself turns it
    // amber.
    const ConfirmBlock held = removeOtherBlock(older, listing, kNow, "UTC", false);
    EXPECT_EQ(held.headline, "Remove iPad?");
    EXPECT_EQ(held.button, std::optional<std::string>("Remove iPad"));
    EXPECT_EQ(held.details, (std::vector<Line>{{"Remove iPad? It stops answering for you now. It leaves your list Sat, "
                                                "Mar 7 at 3:00 PM UTC unless it cancels, which needs its owner's face.",
                                                Tone::ink}}));
    EXPECT_EQ(held.sentence, "If anyone asked you to remove your devices, stop.");
    EXPECT_EQ(held.tone, Tone::ink);
    EXPECT_EQ(removeOtherBlock(older, listing, kNow, "UTC", true).tone, Tone::amber);

    // The iPhone is newer than this Mac, so its removal is not held and the text gives no date.
    const ConfirmBlock now = removeOtherBlock(newer, listing, kNow, "UTC", false);
    EXPECT_EQ(
        now.details.front().text,
        "Remove iPhone? It stops answering, asking and receiving anything new. Your other devices stop sealing to "
        "it as soon as they see the change. It keeps what it already had until it is erased. Use Find My to "
        "erase it.");

    // A device added one second short of three days ago is named; one added
    // exactly three days ago, or the one being removed, is not.
    DeviceSummary recent = deviceAdded("Watch", Platform::watch, 259199);
    // Three days are 259200 seconds. One second less holds only two whole days, hence "added 2
    // days ago" below. The device goes last in the list so that back() can reach it further down.
    listing->devices.push_back(recent);
    const ConfirmBlock warned = removeOtherBlock(older, listing, kNow, "UTC", false);
    EXPECT_EQ(warned.sentence, "An Apple Watch added 2 days ago is on your list. If anyone asked you to remove your "
                               "devices, stop.");
    EXPECT_EQ(warned.tone, Tone::amber);
    EXPECT_EQ(removeOtherBlock(recent, listing, kNow, "UTC", false).sentence,
              "If anyone asked you to remove your devices, stop.");
    // Changes the copy inside the listing, not the variable recent. At exactly three days the
    // device is no longer counted as new, so the plain sentence returns.
    listing->devices.back().addedAt = kNow.adding(-259200);
    EXPECT_EQ(removeOtherBlock(older, listing, kNow, "UTC", false).sentence,
              "If anyone asked you to remove your devices, stop.");
}

TEST(DeviceDetailWords, WhenThisMacMayLeave)
{
    const DeviceSummary mac = deviceAdded("Mac", Platform::mac, 10 * kDay, true);
    const DeviceSummary memberMac = deviceAdded("Mac", Platform::mac, 10 * kDay, true, Kind::member);
    const DeviceSummary phone = deviceAdded("iPhone", Platform::iphone, 20 * kDay);
    const DeviceSummary memberPad = deviceAdded("iPad", Platform::ipad, 20 * kDay, false, Kind::member);
    const DeviceSummary kit = deviceAdded("Recovery kit", Platform::kit, 20 * kDay, false, Kind::recovery);
    struct Case {
        const char* name;
        std::optional<DeviceListing> listing;
        bool blocked;
    };
    // Leaving is blocked when the list is unknown or when it would leave no full device and no kit
    // behind. A member cannot change devices, so {mac, memberPad} is blocked, while {mac, phone}
    // and {mac, kit} are not.
    const std::vector<Case> cases = {
        {"no listing", std::nullopt, true},
        {"the only device", velmora::test::listingOf({mac}), true},
        {"beside a member only", velmora::test::listingOf({mac, memberPad}), true},
        {"beside a second full device", velmora::test::listingOf({mac, phone}), false},
        {"with a kit", velmora::test::listingOf({mac, kit}), false},
        // A member Mac never held the list alone: the full device stays.
        {"a member beside one full device", velmora::test::listingOf({memberMac, phone}), false},
    };
    for (const Case& c : cases) EXPECT_EQ(removingThisBlocked(c.listing), c.blocked) << c.name;

    // A blocked removal explains itself in amber and carries no button. The view depends on that
    // missing button to offer no way forward.
    const ConfirmBlock blocked = removeThisBlock(mac, velmora::test::listingOf({mac}));
    EXPECT_EQ(blocked.headline, "Remove this Mac from your mark?");
    EXPECT_EQ(blocked.sentence, "This is the only device that can change your devices. Removing it ends your mark on "
                                "every device. Add a device or make a recovery kit first.");
    EXPECT_EQ(blocked.tone, Tone::amber);
    EXPECT_FALSE(blocked.button.has_value());
    const ConfirmBlock free = removeThisBlock(memberMac, velmora::test::listingOf({memberMac, phone}));
    EXPECT_EQ(free.tone, Tone::ink);
    EXPECT_EQ(free.button, std::optional<std::string>("Remove this Mac from my mark"));

    // The two outcomes read differently: Removed says that the signing is gone now, while Held
    // gives the day and asks the person to keep the Mac until then. Two days after kNow is Mar 7
    // again.
    EXPECT_EQ(thisRemovedSentence(RemoveOutcome{RemoveOutcome::Removed{1}}, mac, kNow, "UTC"),
              "Removed. What it signed with is gone from this device.");
    EXPECT_EQ(thisRemovedSentence(RemoveOutcome{RemoveOutcome::Held{kNow.adding(2 * kDay)}}, mac, kNow, "UTC"),
              "Your old Mac leaves your list Sat, Mar 7 at 3:00 PM UTC. Keep it until then; you can cancel from it.");
}

TEST(DeviceDetailWords, TheActionsThatFit)
{
    using Does = DetailButton::Does;
    DeviceSummary mac = deviceAdded("Mac", Platform::mac, 10 * kDay, true);
    // The waiting grant comes first in the list of actions. Reset appears for this computer and
    // not for the iPad below, and removal stands last in alarm.
    mac.waitingForItemsGrant = true;
    EXPECT_EQ(normalActions(mac),
              (std::vector<DetailButton>{{Does::grant, "Check it is yours", Tone::amber},
                                         {Does::reset, "Reset this Mac's signing", Tone::ink},
                                         {Does::remove, "Remove this Mac from my mark", Tone::alarm}}));
    DeviceSummary pad = deviceAdded("iPad", Platform::ipad, 10 * kDay);
    // A name given locally is used on the button in place of the device's own name.
    pad.localName = "Kitchen iPad";
    EXPECT_EQ(normalActions(pad), (std::vector<DetailButton>{{Does::remove, "Remove Kitchen iPad", Tone::alarm}}));

    const std::optional<DeviceListing> with = velmora::test::listingOf({mac, pad});
    // The two flags say that a removal or a reset is being confirmed. With both set the removal
    // wins, so that one confirmation is shown at a time.
    EXPECT_EQ(detailArea(mac, with, true, true), DetailArea::removeThis);
    // Without this computer on the list its removal reads as any other's.
    EXPECT_EQ(detailArea(mac, velmora::test::listingOf({pad}), true, false), DetailArea::removeOther);
    EXPECT_EQ(detailArea(pad, with, true, false), DetailArea::removeOther);
    EXPECT_EQ(detailArea(mac, with, false, true), DetailArea::reset);
    EXPECT_EQ(detailArea(mac, with, false, false), DetailArea::normal);
}

TEST(DeviceDetailView, AFinishedResetOrLeavingIsNotOfferedAgain)
{
    const DeviceSummary mac = deviceAdded("Mac", Platform::mac, 10 * kDay, true);
    // The model shares ownership of the scripted identity through this pointer, while the test
    // goes on steering the same object through the reference below.
    const std::shared_ptr<velmora::test::ScriptedPortableIdentity> held =
        std::make_shared<velmora::test::ScriptedPortableIdentity>();
    velmora::test::ScriptedPortableIdentity& identity = *held;
    identity.setListing(velmora::test::listingOf({mac}));
    identity.setReplaceOutcome(ReplaceOutcome{ReplaceOutcome::KeptItsPlace{}});
    // The clock and the time zone are passed in, so the sentences the view shows can be compared
    // with ones made from kNow and UTC.
    DevicesModel model(
        held, [] { return kNow; }, QTimeZone(QByteArray("UTC")));
    ASSERT_TRUE(app::test::finished(model.refresh()));
    // Declared after the model and before the view. Locals are destroyed in reverse order, so the
    // view goes first, while the model and the watch it was given still exist.
    CallWatch watch;
    DeviceDetailView view(model, mac, &watch);
    view.resize(600, 900);
    view.show();
    EXPECT_EQ(find<Lede>(&view, "detailLede")->heading()->text(), QStringLiteral("This Mac"));
    // Lists the offered buttons and the texts on screen, for use in failure messages.
    const auto shown = [&] {
        return offered(&view).join(u'|').toStdString() + " / " + texts(&view).join(u'|').toStdString();
    };

    click(&view, "resetSigning");
    EXPECT_TRUE(view.replacing());
    EXPECT_EQ(find<Lede>(&view, "confirmLede")->heading()->text(), QStringLiteral("Reset this Mac's signing?"));
    // Without the hold the reset could finish before the next lines look, and the busy state would
    // be missed.
    identity.hold("replaceKey");
    click(&view, "resetIt");
    ASSERT_TRUE(waitUntil([&] { return model.busy(); }));
    // While the reset is running its button must be disabled, so that a second press cannot start
    // another one.
    EXPECT_FALSE(find<QAbstractButton>(&view, "resetIt")->isEnabled());
    identity.release("replaceKey");
    ASSERT_TRUE(waitUntil([&] { return !model.busy(); }));

    // Done: the sentence shows, and neither the reset nor its confirmation
    // is offered again; leaving the mark still is.
    const QString done = QString::fromStdString(
        DevicesWords::replaceOutcome(ReplaceOutcome{ReplaceOutcome::KeptItsPlace{}}, mac, kNow, "UTC"));
    EXPECT_TRUE(waitUntil([&] { return texts(&view).contains(done); })) << shown();
    // Both the confirmation's buttons and the action that opened it have to be gone, since the
    // reset is already done.
    for (const char* gone : {"Reset it", "Not now", "Reset this Mac's signing"})
        EXPECT_FALSE(offered(&view).contains(QString::fromLatin1(gone))) << gone << ": " << shown();
    EXPECT_TRUE(offered(&view).contains(QStringLiteral("Remove this Mac from my mark"))) << shown();
    // It stands where the reset stood, above the removal, so that it does
    // not read as what the red button under it did.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const KitText* doneText = nullptr;
    // Looks for the sentence by its text among the texts that are visible, because a hidden one
    // may carry the same words.
    for (const KitText* text : view.findChildren<KitText*>())
        if (text->isVisibleTo(&view) && text->text() == done) doneText = text;
    auto* removal = find<QAbstractButton>(&view, "removeDevice");
    ASSERT_NE(doneText, nullptr);
    ASSERT_NE(removal, nullptr);
    // The two widgets may have different parents, so both points are mapped into the view before
    // they are compared: the bottom of the sentence must lie above the top of the button.
    EXPECT_LT(doneText->mapTo(&view, QPoint(0, doneText->height())).y(), removal->mapTo(&view, QPoint(0, 0)).y());
    EXPECT_TRUE(grabTo(&view, QStringLiteral("device-detail-reset")));

    // Alone on the list, this Mac is told why it may not leave and offered
    // no way to; the reset's sentence belongs to the reset and goes.
    click(&view, "removeDevice");
    EXPECT_TRUE(view.confirming());
    auto* lede = find<Lede>(&view, "confirmLede");
    EXPECT_EQ(lede->heading()->text(), QStringLiteral("Remove this Mac from your mark?"));
    EXPECT_EQ(lede->heading()->tint(), Tint(PaletteMember::caution));
    // The confirmation has no button for a blocked removal, so the widget is missing altogether
    // and not merely disabled.
    EXPECT_EQ(find(&view, "confirmRemove"), nullptr);
    EXPECT_FALSE(texts(&view).contains(done)) << shown();
    EXPECT_TRUE(grabTo(&view, QStringLiteral("device-detail-only-device")));

    // With a kit it may; once it has left, the sheet says so and offers
    // neither the removal nor keeping it.
    DeviceListing withKit =
        velmora::test::listingOf({mac, deviceAdded("Recovery kit", Platform::kit, kDay, false, Kind::recovery)});
    // The list changes while the confirmation is open. After the refresh the same confirmation has
    // to gain its button, without being closed and opened again.
    identity.setListing(withKit);
    identity.setRemoveOutcome(RemoveOutcome{RemoveOutcome::Removed{1}});
    ASSERT_TRUE(app::test::finished(model.refresh()));
    click(&view, "confirmRemove");
    ASSERT_TRUE(waitUntil([&] { return model.said().has_value() && !model.busy(); }));
    EXPECT_EQ(identity.calls("removeThisDevice"), 1);
    // The model has its answer before the screen has caught up, so the sentence is waited for
    // separately.
    EXPECT_TRUE(waitUntil([&] {
        return texts(&view).contains(QStringLiteral("Removed. What it signed with is gone from this device."));
    })) << shown();
    EXPECT_EQ(find<Lede>(&view, "detailLede")->sentence()->text(), QStringLiteral("You removed this Mac."));
    EXPECT_FALSE(texts(&view).contains(QStringLiteral("Can answer for you and change your devices."))) << shown();
    for (const char* gone : {"Remove this Mac from my mark", "Keep it", "Reset this Mac's signing"})
        EXPECT_FALSE(offered(&view).contains(QString::fromLatin1(gone))) << gone << ": " << shown();
}

TEST(DeviceDetailView, AFailedRemovalKeepsTheConfirmation)
{
    const DeviceSummary mac = deviceAdded("Mac", Platform::mac, 10 * kDay, true);
    DeviceSummary pad = deviceAdded("iPad", Platform::ipad, 20 * kDay);
    // This flag is what puts the grant button on the sheet, which a later part of the test
    // presses.
    pad.waitingForItemsGrant = true;
    const std::shared_ptr<velmora::test::ScriptedPortableIdentity> held =
        std::make_shared<velmora::test::ScriptedPortableIdentity>();
    velmora::test::ScriptedPortableIdentity& identity = *held;
    identity.setListing(velmora::test::listingOf({mac, pad}));
    DevicesModel model(
        held, [] { return kNow; }, QTimeZone(QByteArray("UTC")));
    ASSERT_TRUE(app::test::finished(model.refresh()));
    CallWatch watch;
    DeviceDetailView view(model, pad, &watch);
    view.resize(560, 900);
    view.show();

    click(&view, "removeDevice");
    // Scripts the next remove to be refused with a sentence meant for the person; the view is
    // expected to show it and to keep the confirmation open.
    identity.fail("remove", PortableUnavailable::refused("Your list changed while you were looking. Nothing was "
                                                         "changed; try again."));
    click(&view, "confirmRemove");
    ASSERT_TRUE(waitUntil([&] { return model.problem().has_value() && !model.busy(); }));
    EXPECT_TRUE(view.confirming());
    ASSERT_NE(find<Outcome>(&view, "outcome")->problemText(), nullptr);
    // Copied as text and not kept as a widget, because the outcome may be rebuilt by the steps
    // that follow.
    const QString failure = find<Outcome>(&view, "outcome")->problemText()->headline()->text();
    EXPECT_TRUE(texts(&view).contains(failure));
    click(&view, "keepIt");
    // The failure belonged to the removal the person has now set aside.
    EXPECT_FALSE(texts(&view).contains(failure)) << texts(&view).join(u'|').toStdString();

    // A removal cancelled at the confirmation says so in plain words; the
    // error's domain and code never reach the screen.
    const QString declined = QStringLiteral("Confirmation was declined.");
    click(&view, "removeDevice");
    // The same call now fails with a system error in place of a ready sentence, so the words on
    // screen have to be made from it.
    identity.fail("remove", IdentityKey::SigningError(Keychain::statusDomain, Keychain::userCanceled));
    click(&view, "confirmRemove");
    ASSERT_TRUE(waitUntil([&] { return model.problem() != failure && !model.busy(); }));
    ASSERT_NE(find<Outcome>(&view, "outcome")->problemText(), nullptr);
    EXPECT_EQ(find<Outcome>(&view, "outcome")->problemText()->headline()->text().toStdString(), declined.toStdString());
    for (const QString& text : texts(&view)) {
        // Two full stops in a row would show that one was added to a sentence that already ended
        // with its own.
        EXPECT_FALSE(text.contains(QStringLiteral("NSOSStatusErrorDomain")) || text.contains(QStringLiteral("-128"))
                     || text.contains(QStringLiteral("..")))
            << text.toStdString();
    }
    EXPECT_TRUE(grabTo(&view, QStringLiteral("device-detail-removal-cancelled")));
    click(&view, "keepIt");

    // A device waiting for the person's details opens the grant sheet.
    click(&view, "checkItIsYours");
    EXPECT_TRUE(view.granting());
    ASSERT_NE(view.sheet(), nullptr);
    ASSERT_NE(view.sheet()->findChild<ItemsGrantView*>(), nullptr);
    // Closing the sheet reaches the view a little later, so the end of granting is waited for.
    view.sheet()->reject();
    EXPECT_TRUE(waitUntil([&] { return !view.granting(); }));

    // Once removed, the device is neither offered for removal again nor
    // asked about.
    identity.clearFailure("remove");
    click(&view, "removeDevice");
    click(&view, "confirmRemove");
    ASSERT_TRUE(waitUntil([&] { return model.said().has_value() && !model.busy(); }));
    // The screen takes the model's answer after it: wait for what it shows.
    ASSERT_TRUE(waitUntil([&] { return !view.confirming(); }));
    EXPECT_EQ(find<Lede>(&view, "detailLede")->sentence()->text(), QStringLiteral("You removed iPad."));
    for (const char* gone : {"Remove iPad", "Check it is yours", "Keep it"})
        EXPECT_FALSE(offered(&view).contains(QString::fromLatin1(gone))) << gone;
}

// The detail sheet of an iPad waiting for the person's details, with the
// sheet that asks whether it is theirs opened over it.
struct GrantSheetOverDetail {
    // The members below are initialised before this body runs, so the iPad and the identity
    // already exist here. The flag is set before the list is made, because the list is built from
    // the iPad as it stands.
    GrantSheetOverDetail()
    {
        const DeviceSummary mac = deviceAdded("Mac", Platform::mac, 10 * kDay, true);
        pad.waitingForItemsGrant = true;
        identity.setListing(velmora::test::listingOf({mac, pad}));
    }
    // Two days old against the Mac's ten, so the iPad is the newer device and its removal is not
    // one that would be held.
    DeviceSummary pad = deviceAdded("iPad", Platform::ipad, 2 * kDay);
    const std::shared_ptr<velmora::test::ScriptedPortableIdentity> held =
        std::make_shared<velmora::test::ScriptedPortableIdentity>();
    // These members depend on their order: the reference and the model both need held, and the
    // view, declared after the model and the watch, is destroyed before them.
    velmora::test::ScriptedPortableIdentity& identity = *held;
    DevicesModel model{held, [] { return kNow; }, QTimeZone(QByteArray("UTC"))};
    CallWatch watch;
    // Empty until open() runs, since the view is to be built on a model that has already been
    // refreshed.
    std::unique_ptr<DeviceDetailView> view;
    // Not owned: it points into the sheet that the view has opened and is of use only while that
    // sheet exists.
    ItemsGrantView* grant = nullptr;

    // Returns nothing because ASSERT_ macros require that. Tests call it inside
    // ASSERT_NO_FATAL_FAILURE, so that a failed step here stops them before they use a null grant.
    void open()
    {
        ASSERT_TRUE(app::test::finished(model.refresh()));
        view = std::make_unique<DeviceDetailView>(model, pad, &watch);
        view->show();
        click(view.get(), "checkItIsYours");
        ASSERT_NE(view->sheet(), nullptr);
        grant = view->sheet()->findChild<ItemsGrantView*>();
        ASSERT_NE(grant, nullptr);
    }
};

TEST(DeviceDetailView, ADeviceRemovedFromTheGrantSheetReadsAsRemoved)
{
    GrantSheetOverDetail w;
    ASSERT_NO_FATAL_FAILURE(w.open());
    // On this sheet one press removes the device, with no second confirmation to click.
    click(w.grant, "removeDevice");
    // The sheet closes by itself after the removal, so the wait covers the view leaving the
    // granting state as well as the model's answer.
    ASSERT_TRUE(waitUntil([&] { return w.model.said().has_value() && !w.model.busy() && !w.view->granting(); }));
    EXPECT_EQ(w.identity.calls("remove"), 1);
    EXPECT_EQ(find<Lede>(w.view.get(), "detailLede")->sentence()->text(), QStringLiteral("You removed iPad."));
    for (const char* gone : {"Remove iPad", "Check it is yours"})
        EXPECT_FALSE(offered(w.view.get()).contains(QString::fromLatin1(gone))) << gone;
}

TEST(DeviceDetailView, DetailsSentFromTheGrantSheetAreNotAskedForAgain)
{
    GrantSheetOverDetail w;
    ASSERT_NO_FATAL_FAILURE(w.open());
    click(w.grant, "sendDetails");
    ASSERT_TRUE(waitUntil([&] { return w.model.said().has_value() && !w.model.busy(); }));
    EXPECT_EQ(w.identity.calls("grantItems"), 1);
    // After sending, the test closes the sheet itself, unlike the removal above.
    w.view->sheet()->reject();
    // Gives the event loop a short turn, so that the view can react to the closed sheet before the
    // missing button is checked.
    QTest::qWait(20);
    EXPECT_FALSE(offered(w.view.get()).contains(QStringLiteral("Check it is yours")))
        << offered(w.view.get()).join(u'|').toStdString();
    // Sending the details settles the question of whose device it is but leaves it on the list, so
    // it can still be removed.
    EXPECT_TRUE(offered(w.view.get()).contains(QStringLiteral("Remove iPad")));
}

} } // namespace
