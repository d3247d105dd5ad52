/*
 * Puts an ItemsGrantView over a DevicesModel and a scripted identity, then checks its wording,
 * what a call or a screen capture hides, and which actions ask to close it. A click goes from the
 * view through the model to the identity, where failures and holds set beforehand decide the
 * outcome. The answer comes back through the event loop, so the tests wait on the model's state,
 * or on what is shown, before they look at the result. Widgets are looked up afresh by object name
 * for each check, because the view may replace them as its state changes.
 */
#include "Velmora/Devices/DeviceChrome.h"
#include "Velmora/Devices/DevicesModel.h"
#include "Velmora/Devices/ItemsGrantView.h"
#include "Velmora/Devices/tests/DevicesAt.h"
#include "Velmora/Devices/tests/Finished.h"
#include "Velmora/Devices/tests/KitTestSupport.h"
#include "Velmora/Frame/CallWatch.h"
#include "Velmora/Style/TextBlocks.h"
#include "tests/support/portable/DeviceFixtures.h"
#include "tests/support/portable/ScriptedPortableIdentity.h"

#include <QTest>
#include <gtest/gtest.h>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using namespace velmora::app;
using app::test::grabTo;
using app::test::waitUntil;
using DeviceWords::Platform;
using DeviceWords::Tone;
using Line = DevicesWords::Line;

namespace {

using app::test::kNow;
// 2026-03-04T23:30:00Z
constexpr Date kLateEvening{1772667000};

template <class T = QWidget>
T* find(QWidget* root, const char* name)
{
    // A widget given to deleteLater stays a child of its parent until this event is delivered, so
    // without the flush findChild could return one the view has already replaced.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return root->findChild<T*>(QString::fromLatin1(name));
}

// True only for a widget that exists and would be visible were root on screen. False covers both
// hidden and absent, so a misspelt name also passes an EXPECT_FALSE; keep a positive check of the
// same name nearby.
bool shown(QWidget* root, const char* name)
{
    QWidget* widget = find(root, name);
    return widget && widget->isVisibleTo(root);
}

// Every text the person sees on the sheet, in the kit's widgets, once the
// widgets it added are shown.
QStringList shownTexts(QWidget* root)
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QStringList texts;
    for (auto* text : root->findChildren<KitText*>())
        if (text->isVisibleTo(root)) texts << text->shownText();
    return texts;
}

// A device that was added by typed code and still waits for its details. It has no localName, so
// the sheet calls it iPhone.
DeviceSummary typedPhone()
{
    DeviceSummary phone = velmora::test::summaryOf("iPhone", Platform::iphone, kLateEvening);
    phone.path = DeviceWords::Path::typed;
    phone.waitingForItemsGrant = true;
    return phone;
}

// The sheet with everything it depends on. Member order matters: the model and the watch are built
// before the view that takes them and destroyed after it. The close handler captures this, so a
// Sheet must stay where it was made.
struct Sheet {
    explicit Sheet(const DeviceSummary& device)
    {
        // The Mac is put 900000 s, or 10 days and 10 hours, before kNow.
        identity.setListing(velmora::test::listingOf(
            {velmora::test::summaryOf("Mac", Platform::mac, kNow.adding(-900000), true), device}));
        view = std::make_unique<ItemsGrantView>(model, device, &watch);
        // Closing is only counted here, never carried out, so the view stays usable after it has
        // asked to close.
        QObject::connect(view.get(), &ItemsGrantView::closeRequested, [this] { ++closed; });
        view->resize(600, 900);
        view->show();
    }
    const std::shared_ptr<velmora::test::ScriptedPortableIdentity> held =
        std::make_shared<velmora::test::ScriptedPortableIdentity>();
    velmora::test::ScriptedPortableIdentity& identity = *held;
    DevicesModel model{held, [] { return kNow; }, QTimeZone(QByteArray("UTC"))};
    CallWatch watch;
    std::unique_ptr<ItemsGrantView> view;
    int closed = 0;
};

} // namespace

// The same instant falls on two dates: 23:30 UTC on Mar 4 is 00:30 on Mar 5 in Berlin, one hour
// ahead at that time of year.
TEST(ItemsGrantView, TheAddedDayIsTheZonesDay)
{
    const DeviceSummary phone = typedPhone();
    EXPECT_EQ(
        grantLines(phone, "UTC"),
        (std::vector<Line>{{"It was added by typing its code on Mar 4. Typing a code is how scams work.", Tone::amber},
                           {"If you send, it gets all your details in Velmora.", Tone::ink}}));
    EXPECT_EQ(grantLines(phone, "Europe/Berlin").front().text,
              "It was added by typing its code on Mar 5. Typing a code is how scams work.");
}

TEST(ItemsGrantView, ACallOrCaptureHidesSending)
{
    DeviceSummary phone = typedPhone();
    // A local name takes the place of iPhone in both the question and the remove button.
    phone.localName = "Sam's phone";
    Sheet s(phone);
    EXPECT_EQ(find<Lede>(s.view.get(), "grantLede")->heading()->text(), QStringLiteral("Is this Sam's phone yours?"));
    EXPECT_EQ(find<GoButton>(s.view.get(), "removeDevice")->titleText()->text(), QStringLiteral("Remove Sam's phone"));
    EXPECT_TRUE(shown(s.view.get(), "sendDetails"));
    EXPECT_FALSE(shown(s.view.get(), "sendHidden"));

    s.watch.setOnCall(true);
    EXPECT_FALSE(shown(s.view.get(), "sendDetails"));
    EXPECT_TRUE(shown(s.view.get(), "sendHidden"));
    EXPECT_TRUE(grabTo(s.view.get(), QStringLiteral("grant-on-call")));
    // Capturing starts before the call ends, so there is no moment with neither. Sending that is
    // still hidden afterwards can then be due to the capture alone.
    s.watch.setCapturing(true);
    s.watch.setOnCall(false);
    EXPECT_FALSE(shown(s.view.get(), "sendDetails"));
    s.watch.setCapturing(false);
    EXPECT_TRUE(shown(s.view.get(), "sendDetails"));
    EXPECT_FALSE(shown(s.view.get(), "sendHidden"));
}

TEST(ItemsGrantView, SendingStaysAndRemovingCloses)
{
    Sheet s(typedPhone());
    EXPECT_EQ(find<TinyButton>(s.view.get(), "sendDetails")->titleText()->text(),
              QStringLiteral("Send my details to iPhone"));

    // A refused grant is the model's problem; the sheet stays and sending
    // is still offered.
    s.identity.fail("grantItems", PortableUnavailable::refused("That device is not on your list."));
    find<QAbstractButton>(s.view.get(), "sendDetails")->click();
    // The problem and the end of the work are both awaited, so that the next click does not meet a
    // model that is still busy.
    ASSERT_TRUE(waitUntil([&] { return s.model.problem().has_value() && !s.model.busy(); }));
    EXPECT_EQ(*s.model.problem(), QStringLiteral("That device is not on your list."));
    EXPECT_EQ(s.closed, 0);
    EXPECT_TRUE(shown(s.view.get(), "sendDetails"));

    // Remove is disabled while anything runs, sending is not; a failed
    // removal stays open.
    s.identity.hold("remove");
    s.identity.fail("remove", PortableUnavailable::refused("Not now."));
    find<QAbstractButton>(s.view.get(), "removeDevice")->click();
    // The hold keeps the removal running until release, which makes the busy state last long
    // enough to compare the two buttons.
    ASSERT_TRUE(waitUntil([&] { return s.model.busy(); }));
    EXPECT_FALSE(find<QAbstractButton>(s.view.get(), "removeDevice")->isEnabled());
    EXPECT_TRUE(find<QAbstractButton>(s.view.get(), "sendDetails")->isEnabled());
    s.identity.release("remove");
    ASSERT_TRUE(waitUntil([&] { return !s.model.busy(); }));
    EXPECT_EQ(s.closed, 0);

    // Sent: the sheet stays with the sentence and does not offer to send
    // again, not even after a call. The question it answered goes with its
    // answers: nothing on screen still asks whether the device is theirs.
    s.identity.clearFailure("grantItems");
    find<QAbstractButton>(s.view.get(), "sendDetails")->click();
    ASSERT_TRUE(waitUntil([&] { return s.model.said().has_value() && !s.model.busy(); }));
    // The screen takes the sending as done in a hand-back of its own, after
    // the model's: wait for what it shows.
    ASSERT_TRUE(waitUntil([&] { return !shown(s.view.get(), "sendDetails"); }));
    EXPECT_EQ(*s.model.said(), QStringLiteral("Your details go to iPhone now."));
    // The refused attempt counts as well: one call failed earlier and one has now succeeded.
    EXPECT_EQ(s.identity.calls("grantItems"), 2);
    EXPECT_EQ(find<Outcome>(s.view.get(), "outcome")->saidText()->text(), *s.model.said());
    EXPECT_EQ(s.closed, 0);
    EXPECT_FALSE(shown(s.view.get(), "sendDetails"));
    s.watch.setOnCall(true);
    EXPECT_FALSE(shown(s.view.get(), "sendHidden"));
    s.watch.setOnCall(false);
    EXPECT_FALSE(shown(s.view.get(), "sendDetails"));
    const QStringList sentTexts = shownTexts(s.view.get());
    EXPECT_TRUE(sentTexts.contains(QStringLiteral("Your details go to iPhone now.")))
        << sentTexts.join(" | ").toStdString();
    for (const char* gone : {"Is this iPhone yours?", "If anyone asked you to open this, remove the device.",
                             "Not now", "Remove iPhone"})
        EXPECT_FALSE(sentTexts.contains(QString::fromUtf8(gone))) << gone;
    EXPECT_TRUE(grabTo(s.view.get(), QStringLiteral("grant-sent")));

    // A successful removal closes the sheet; so does Not now.
    Sheet other(typedPhone());
    // A fresh sheet, since the first has already sent and no longer shows its remove button.
    find<QAbstractButton>(other.view.get(), "removeDevice")->click();
    ASSERT_TRUE(waitUntil([&] { return other.closed == 1; }));
    EXPECT_EQ(other.identity.removed().size(), 1u);

    // The view is still there after the removal, so Not now can be clicked on the same sheet and
    // takes the count from 1 to 2.
    find<QAbstractButton>(other.view.get(), "notNow")->click();
    EXPECT_EQ(other.closed, 2);
}

} } // namespace
