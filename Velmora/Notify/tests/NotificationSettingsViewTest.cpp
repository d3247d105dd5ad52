/*
 * Checks the notification settings sheet, from the pure mapping of a standing to what is shown up
 * to a real PushService behind a real view. The service's standing drives the sheet: a test
 * prepares a permission source, builds the service and then the view, runs the event loop through
 * until() until the standing it needs appears, and reads the sheet's texts and buttons. SheetWorld
 * scripts the permission and uses a fake directory; the later tests read a private session bus
 * instead. Widgets are found by object name, so renaming screenWhat or statusControl in the view
 * breaks these tests.
 */
#include "Velmora/Notify/NotificationSettingsView.h"

#include "Velmora/Notify/DesktopNotifications.h"
#include "Velmora/Notify/tests/PrivateBus.h"
#include "Velmora/Notify/tests/SheetGrab.h"
#include "Velmora/Style/Buttons.h"
#include "Velmora/Style/KitText.h"
#include "VelmoraVault/Notices/NoticeStores.h"
#include "VelmoraVault/Forms/SigningBytes.h"
#include "VelmoraVault/Identity/IdentityKey.h"
#include "VelmoraVault/Platform/NotificationCentre.h"
#include "VelmoraVault/Push/PushSteps.h"
#include "tests/support/directory/FakeDirectory.h"
#include "tests/support/common/TempHome.h"
#include "tests/support/identity/IdentityWorld.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QDBusConnectionInterface>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace velmora::app {
namespace { namespace VELMORA_UNITY_ID {

using velmora::testing::FakeDirectory;
using Kind = PushService::Standing::Kind;

// Goes into the stored registration record and into the directory path that registrations()
// counts, so both follow from this one value.
const std::string kLocator = "0123456789abcdef";

// Answers each reading with the status a test chose and leaves the other settings at their
// defaults. The tests below pass 1 to reach offInSettings and 2 to get past the permission to
// setUp or notSetUp.
class ScriptedSource final : public NotificationsHealth::Source {
public:
    explicit ScriptedSource(int status) : status(status) {}
    NotificationsHealth::Settings read() override
    {
        NotificationsHealth::Settings settings;
        settings.authorizationStatus = status;
        return settings;
    }
    int status;
};

// Turns the event loop instead of sleeping, because the service's worker results come back to the
// main thread as events. The condition is asked once more at the end, so one that comes true in
// the last pass still counts; it is called many times and must have no side effects.
bool until(const std::function<bool()>& ready, int ms = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!ready() && timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return ready();
}

// A missing line gives an empty string, so a comparison fails with a readable message instead of
// the test crashing on a null pointer.
QString what(const NotificationSettingsView& view)
{
    const auto* line = view.findChild<KitText*>(QStringLiteral("screenWhat"));
    return line ? line->text() : QString();
}

// The same object name is carried by a button when there is something to press and by a chip when
// there is only a state to show, so both types are tried. With no control at all the casts yield
// null and the result is empty.
QString statusTitle(const NotificationSettingsView& view)
{
    const QWidget* control = view.findChild<QWidget*>(QStringLiteral("statusControl"));
    if (const auto* go = qobject_cast<const GoButton*>(control)) return go->titleText()->text();
    if (const auto* chip = qobject_cast<const StateChip*>(control)) return chip->text();
    return {};
}

// A push service over a scripted permission, with this computer's key, a
// token and a directory that refuses everything (so a registration is sent
// and fails).
struct SheetWorld {
    explicit SheetWorld(int permission, bool registered) : source(permission)
    {
        // The key has to exist before a registration can be signed, so it is made before the
        // service learns its token and directory.
        IdentityKey::create(PresencePolicy::userPresence);
        if (registered)
            standard->set(PushSteps::registeredKey,
                          kLocator + "|" + Canonical::sha256HexOfString("0a1b") + "|trace,true");
        // The same text whose digest went into the stored record above. With another token the
        // record would no longer match, and the registered case would not come out as setUp.
        push.setToken(QStringLiteral("0a1b"));
        push.update(*Url::parse(fake.baseText()), QString::fromStdString(kLocator));
        // Holds the constructor until the first standing has been read, so a test does not start
        // while it is still unknown. A timeout is not reported here; the test's own wait for a
        // particular standing catches it.
        until([this] { return push.standing().kind != Kind::unknown; });
    }
    // Counts what reached the directory, for example at /api/marks/0123456789abcdef/push, whether
    // or not it was refused.
    std::size_t registrations() const { return fake.requestsTo("/api/marks/" + kLocator + "/push").size(); }

    // Member order matters: push keeps pointers to source and centre, so it is declared last and
    // destroyed first. The identity and the fake directory are likewise still there while push
    // goes away.
    velmora::test::IdentityWorld identity;
    FakeDirectory fake;
    ScriptedSource source;
    NotificationCentre centre{NotificationCentre::defaultFile()};
    std::shared_ptr<MemoryDefaults> standard = std::make_shared<MemoryDefaults>();
    PushService push{source, centre, standard};
};

// Tests the mapping alone, with no widget, bus or service. The defaults of the helper stand for an
// idle sheet on a desktop whose settings can be opened, so a call names only what differs from
// that.
TEST(NotificationSettingsViewTest, StatesByStanding)
{
    using Status = NotificationSettingsState::Status;
    const auto state = [](PushService::Standing standing, bool busy = false, bool settingsFound = true) {
        return notificationSettingsState(standing, busy, settingsFound);
    };
    EXPECT_EQ(state({Kind::setUp, {}}).status, Status::on);
    EXPECT_TRUE(state({Kind::setUp, {}}).offersTurnOff);
    EXPECT_EQ(state({Kind::offInSettings, {}}).status, Status::openSettings);
    EXPECT_FALSE(state({Kind::offInSettings, {}}).offersTurnOff);
    // Settings that cannot be opened are not offered, and without a
    // notification server nothing is.
    EXPECT_EQ(state({Kind::offInSettings, {}}, false, false).status, Status::none);
    EXPECT_EQ(state({Kind::noServer, {}}).status, Status::none);
    EXPECT_FALSE(state({Kind::noServer, {}}).offersTurnOff);
    EXPECT_EQ(state({Kind::unknown, {}}).what, QStringLiteral("This Mac is not set up for notifications."));
    // A failure brings its own complete sentence, which must reach the sheet word for word.
    EXPECT_EQ(state(PushService::Standing::failed("Broken.")).what, QStringLiteral("Broken."));
    EXPECT_EQ(state({Kind::notSetUp, {}}).status, Status::turnOn);
    EXPECT_FALSE(state({Kind::notSetUp, {}}, true).turnOnEnabled) << "disabled while a turn-on runs";
}

// With the permission denied, the sheet can only lead to the desktop's settings: no button to turn
// notifications off, and a click must reach the callback given to the view.
TEST(NotificationSettingsViewTest, OffInSettingsOffersOnlyTheSettings)
{
    SheetWorld w(1, false);
    int opened = 0;
    // The last argument is what the sheet calls to open the settings; counting the calls shows
    // that one click opens them exactly once.
    NotificationSettingsView view(w.push, {}, nullptr, [&] { ++opened; });
    ASSERT_TRUE(until([&] { return w.push.standing().kind == Kind::offInSettings; }));
    EXPECT_EQ(what(view), QStringLiteral("Notifications for Velmora are off in Settings."));
    EXPECT_EQ(statusTitle(view), QStringLiteral("Open Settings"));
    EXPECT_EQ(view.findChild<QWidget*>(QStringLiteral("turnOffButton")), nullptr);
    QTest::mouseClick(view.findChild<QWidget*>(QStringLiteral("statusControl")), Qt::LeftButton);
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(test::grabSheet(view, QStringLiteral("notification-settings-off")));
}

// Starts from a stored record that matches the token, so the sheet opens as set up, and then
// follows three kinds of toggle: one that only stores, one that also registers again, and one that
// clears stored titles.
TEST(NotificationSettingsViewTest, SetUpShowsOnAndTogglesReRegisterOnlyWhenSetUp)
{
    SheetWorld w(2, true);
    NotificationSettingsView view(w.push, {});
    ASSERT_TRUE(until([&] { return w.push.standing().kind == Kind::setUp; }));
    EXPECT_EQ(what(view), QStringLiteral("This Mac is set up. Silent unless you turn sound on."));
    EXPECT_EQ(statusTitle(view), QStringLiteral("On"));
    ASSERT_NE(view.findChild<QWidget*>(QStringLiteral("turnOffButton")), nullptr);
    EXPECT_TRUE(test::grabSheet(view, QStringLiteral("notification-settings-on")));

    // A separate object from whatever the view uses, so the expectations below read what the
    // toggles really stored.
    NotifyPrefs prefs;
    // Sound changes two preferences and tells the directory nothing.
    view.toggle(QStringLiteral("soundToggle"))->click();
    EXPECT_TRUE(prefs.sound());
    EXPECT_TRUE(prefs.haptic());
    // Read straight after the click, with no event loop turn between: a registration started by
    // the sound toggle would show here as busy.
    EXPECT_FALSE(view.busy());

    // Who is asking: stored, and the registration sent again; its failure
    // changes nothing the person sees.
    w.identity.gate->script({PresenceAnswer::allow});
    view.toggle(QStringLiteral("traceToggle"))->click();
    EXPECT_EQ(prefs.detail(), "none");
    EXPECT_TRUE(view.busy());
    // The directory refuses the request, so busy must end on a failure as well as on a success.
    // One request is then on record and the standing is still setUp, as registerAgain leaves it
    // alone when it fails.
    ASSERT_TRUE(until([&] { return !view.busy(); }));
    EXPECT_EQ(w.registrations(), 1u);
    EXPECT_EQ(w.push.standing().kind, Kind::setUp);

    // Titles off forgets every title; on again starts from none.
    DocumentTitles titles;
    prefs.setTitles(true);
    // A title is remembered while titles are on, so there is something to forget. The second view
    // is built after that, and its first click therefore turns titles off.
    titles.remember("9aec2ec9588bbb27", "Lease", prefs);
    NotificationSettingsView again(w.push, {});
    again.toggle(QStringLiteral("titlesToggle"))->click();
    EXPECT_FALSE(prefs.titles());
    again.toggle(QStringLiteral("titlesToggle"))->click();
    // Titles are on again by now, so the empty answer means the title itself is gone; asked while
    // they were off, it could have come from the preference alone.
    EXPECT_EQ(titles.title("9aec2ec9588bbb27", prefs), std::nullopt);
}

// Without a stored record the same toggles must change preferences and nothing else. Pressing the
// main button then starts a turn-on that the scripted presence check cancels.
TEST(NotificationSettingsViewTest, NotSetUpTogglesOnlyStore)
{
    SheetWorld w(2, false);
    NotificationSettingsView view(w.push, {});
    ASSERT_TRUE(until([&] { return w.push.standing().kind == Kind::notSetUp; }));
    EXPECT_EQ(statusTitle(view), QStringLiteral("Turn on notifications"));
    view.toggle(QStringLiteral("traceToggle"))->click();
    view.toggle(QStringLiteral("liveToggle"))->click();
    EXPECT_EQ(NotifyPrefs().detail(), "none");
    EXPECT_FALSE(NotifyPrefs().live());
    EXPECT_FALSE(view.busy());
    // Nothing signals that a request was not sent, so the loop runs for a fixed time in which a
    // stray registration could arrive before the count is read.
    QTest::qWait(100);
    EXPECT_EQ(w.registrations(), 0u);

    // While turning on runs, the button is disabled and the screen working.
    // A fast answer can end the work before the click returns, so the busy
    // state is watched as it changes rather than read afterwards.
    w.identity.gate->script({PresenceAnswer::cancel});
    bool sawBusy = false;
    bool controlOffWhileBusy = false;
    // The slot runs inside the change itself, so the control must already be disabled when
    // busyChanged is emitted, not some time after it.
    QObject::connect(&view, &NotificationSettingsView::busyChanged, [&] {
        if (!view.busy()) return;
        sawBusy = true;
        controlOffWhileBusy = !view.findChild<QWidget*>(QStringLiteral("statusControl"))->isEnabled();
    });
    QTest::mouseClick(view.findChild<QWidget*>(QStringLiteral("statusControl")), Qt::LeftButton);
    // No wait stands between the click and this line: busy has to begin within the click.
    EXPECT_TRUE(sawBusy);
    EXPECT_TRUE(controlOffWhileBusy);
    ASSERT_TRUE(until([&] { return !view.busy(); }));
    // A declined confirmation has its own sentence, and the button is enabled again so the person
    // can try once more.
    EXPECT_EQ(what(view), QStringLiteral("Your confirmation was declined, so this Mac was not set up."));
    EXPECT_TRUE(view.findChild<QWidget*>(QStringLiteral("statusControl"))->isEnabled());
}

// The desktop's own reading of a private session bus, with or without a
// notification server on it.
TEST(NotificationSettingsViewTest, WithoutANotificationServerTheSheetSaysSoAndOffersNothingToPress)
{
    velmora::test::TempHome home;
    test::PrivateBus bus;
    ASSERT_TRUE(bus.started());
    // Server and application get a connection each, as two programs on a desktop would. This one
    // owns no name until the server is installed further down, so the first sheet finds a bus
    // without a notification server.
    QDBusConnection serverBus = bus.connect(QStringLiteral("sheet-server"));
    const std::unique_ptr<NotificationsHealth::Source> source =
        NotificationsHealth::Source::onBus(bus.connect(QStringLiteral("sheet-app")));
    NotificationCentre centre{NotificationCentre::defaultFile()};
    PushService push{*source, centre, std::make_shared<MemoryDefaults>()};
    // Collects the titles of the real buttons, so an unexpected one is named in the failure
    // message.
    const auto buttons = [](const QWidget& view) {
        QStringList titles;
        for (const auto* go : view.findChildren<GoButton*>()) titles << go->titleText()->text();
        return titles;
    };

    int opened = 0;
    int gapBelowTheSentence = 0;
    {
        // This view lives in a block of its own, so it is gone before the server appears and the
        // second sheet is built afresh from the same service.
        NotificationSettingsView view(push, {}, nullptr, [&] { ++opened; });
        ASSERT_TRUE(until([&] { return push.standing().kind != Kind::unknown; }));
        EXPECT_EQ(what(view),
                  QStringLiteral("Nothing on this desktop shows notifications, so Velmora cannot show you any here."));
        EXPECT_EQ(view.findChild<QWidget*>(QStringLiteral("statusControl")), nullptr);
        EXPECT_EQ(buttons(view), QStringList());
        EXPECT_EQ(view.findChild<QWidget*>(QStringLiteral("turnOffButton")), nullptr);
        EXPECT_TRUE(test::grabSheet(view, QStringLiteral("notification-settings-no-server")));
        // Nothing here has a Lock Screen, a phone or a watch to speak of.
        QStringList said;
        for (const auto* text : view.findChildren<KitText*>()) said << text->text();
        for (const auto* box : view.findChildren<QCheckBox*>()) said << box->accessibleName();
        for (const QString& text : said)
            for (const char* word : {"Lock Screen", "phone", "Watch"})
                EXPECT_FALSE(text.contains(QLatin1String(word), Qt::CaseInsensitive)) << text.toStdString();
        // The toggles follow the sentence at once, with no band left where a
        // button would stand.
        const QWidget* firstToggle = view.toggle(QStringLiteral("soundToggle"));
        const auto* line = view.findChild<KitText*>(QStringLiteral("screenWhat"));
        ASSERT_NE(firstToggle, nullptr);
        ASSERT_NE(line, nullptr);
        // The distance from the bottom of the sentence to the top of the group holding the first
        // toggle, both in the view's coordinates because the widgets may have different parents. A
        // sentence ending at 120 and a group starting at 144 give 24.
        gapBelowTheSentence = firstToggle->parentWidget()->mapTo(&view, QPoint(0, 0)).y() -
                              line->mapTo(&view, QPoint(0, line->height())).y();
    }

    test::NotificationServer server;
    ASSERT_TRUE(server.install(serverBus));
    NotificationSettingsView view(push, {}, nullptr, [&] { ++opened; });
    ASSERT_TRUE(until([&] { return push.standing().kind == Kind::notSetUp; }));
    EXPECT_EQ(what(view), QStringLiteral("This Mac is not set up for notifications."));
    EXPECT_EQ(buttons(view), QStringList{QStringLiteral("Turn on notifications")});
    EXPECT_EQ(opened, 0);
    // Without the button the toggles stand where it stood.
    ASSERT_TRUE(test::grabSheet(view, QStringLiteral("notification-settings-not-set-up")));
    const QWidget* control = view.findChild<QWidget*>(QStringLiteral("statusControl"));
    const auto* line = view.findChild<KitText*>(QStringLiteral("screenWhat"));
    const int gapToTheButton =
        control->mapTo(&view, QPoint(0, 0)).y() - line->mapTo(&view, QPoint(0, line->height())).y();
    // The same distance measured to the button. One pixel of difference is allowed for rounding in
    // the layout.
    EXPECT_NEAR(gapBelowTheSentence, gapToTheButton, 1);
}

// Many desktops start their notification server only when the name is first
// called: until then nothing owns the name, but the bus lists it as one it
// can start, and what is sent to it is shown.
TEST(NotificationSettingsViewTest, AServerTheBusStartsOnDemandCountsAsOneAndShowsWhatIsSent)
{
    velmora::test::TempHome home;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Handed to the server program as its argument. The server is a separate process, so this file
    // is how the test learns what it was asked to show.
    const QString shownFile = folder.filePath(QStringLiteral("shown.txt"));
    const QString server = QCoreApplication::applicationDirPath() + QStringLiteral("/NotificationServerForTests");
    ASSERT_TRUE(QFileInfo(server).isExecutable()) << server.toStdString();
    test::PrivateBus bus({{QStringLiteral("org.freedesktop.Notifications"), server, {shownFile}}});
    ASSERT_TRUE(bus.started());
    QDBusConnection appBus = bus.connect(QStringLiteral("on-demand-app"));
    // Confirms the starting point: with a server already running, the rest would not show that one
    // started on demand is counted.
    ASSERT_FALSE(appBus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications")).value())
        << "the server must not run before it is called";

    // Asking must be enough to count a server that the bus can start, though nothing owns the name
    // yet.
    EXPECT_TRUE(DesktopNotifications::serverPresent(appBus));
    const std::unique_ptr<NotificationsHealth::Source> source = NotificationsHealth::Source::onBus(appBus);
    NotificationCentre centre{NotificationCentre::defaultFile()};
    PushService push{*source, centre, std::make_shared<MemoryDefaults>()};
    {
        NotificationSettingsView view(push, {}, nullptr, [] {});
        ASSERT_TRUE(until([&] { return push.standing().kind != Kind::unknown; }));
        // The same sheet as with a server running (grabbed as such above).
        EXPECT_EQ(what(view), QStringLiteral("This Mac is not set up for notifications."));
    }

    // The service is not started in this test, so showing what the centre holds is left to this
    // object, made on the same connection.
    DesktopNotifications desktop(centre, appBus);
    NotificationRequest request;
    request.identifier = "on-demand";
    request.title = "Velmora";
    request.body = "Your devices changed: an iPad was added.";
    centre.add(request, 0);
    // Reads the file anew each time. Until the server has written it, opening fails and the text
    // is empty, which keeps the wait going.
    const auto shown = [&] {
        QFile file(shownFile);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    ASSERT_TRUE(until([&] { return !shown().isEmpty(); })) << "the bus did not start the server";
    EXPECT_EQ(shown(), QStringLiteral("Your devices changed: an iPad was added.\n"));
    // The name has an owner now, so the text came through a server that the bus started for the
    // call.
    EXPECT_TRUE(appBus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications")).value());
}

// A server the bus lists but that never answers shows nothing: its program
// ends at once (as a broken install's does), ends without taking the name,
// or never takes it. The name is called once as the service starts, so the
// sheet and the standing turn to there being no server before any
// notification is due, and nothing more is claimed of this computer; a
// notification that then goes unanswered keeps it so.
TEST(NotificationSettingsViewTest, AServerTheBusListsButThatNeverAnswersIsNotCounted)
{
    struct Case {
        const char* name;
        QString program;
        QStringList arguments;
    };
    // The first two programs end at once with different exit codes. The third stays alive for 15
    // seconds without owning the name, so the call to it gets no quick failure.
    const Case cases[] = {
        {"ends at once, failing", QStringLiteral("/bin/false"), {}},
        {"ends without taking the name", QStringLiteral("/bin/true"), {}},
        {"never takes the name", QStringLiteral("/bin/sleep"), {QStringLiteral("15")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        velmora::test::TempHome home;
        test::PrivateBus bus({{QStringLiteral("org.freedesktop.Notifications"), c.program, c.arguments}});
        ASSERT_TRUE(bus.started());
        // Qt keeps connections by name for the whole process, and connecting under a name in use
        // returns the existing one. Each case therefore has its own name, or it could be handed
        // the bus of the case before.
        QDBusConnection appBus = bus.connect(QStringLiteral("unanswering-app-") + QString::fromLatin1(c.name));
        const std::unique_ptr<NotificationsHealth::Source> source = NotificationsHealth::Source::onBus(appBus);
        NotificationCentre centre{NotificationCentre::defaultFile()};
        PushService push{*source, centre, std::make_shared<MemoryDefaults>()};
        // With no push service, a desktop counted as having a server would stand at localOnly, so
        // reaching noServer below shows that the listed server was ruled out.
        push.setPushServiceReachable(false);
        push.start(appBus);
        NotificationSettingsView view(push, {}, nullptr, [] {});
        // Allows more than the usual 10 seconds, because the sleeping program can hold the call
        // open for up to its 15 seconds; the private bus's own start limit is 120 seconds and
        // would not end it sooner.
        ASSERT_TRUE(until([&] { return push.standing().kind == Kind::noServer; }, 30000))
            << "the standing stayed " << static_cast<int>(push.standing().kind);
        EXPECT_EQ(what(view), QStringLiteral("Nothing on this desktop shows notifications, so Velmora cannot show you "
                                             "any here."));
        // The bus still lists the name as startable, so this answer rests on the call that went
        // unanswered and not on the list.
        EXPECT_FALSE(DesktopNotifications::serverPresent(appBus));

        NotificationRequest request;
        request.identifier = "unanswered";
        request.title = "Velmora";
        request.body = "Your devices changed: an iPad was added.";
        centre.add(request, 0);
        // A fixed wait, since the point is that nothing changes: sending a notification must not
        // bring the server back into the count.
        QTest::qWait(200);
        EXPECT_EQ(push.standing().kind, Kind::noServer);
        EXPECT_FALSE(DesktopNotifications::serverPresent(appBus));
    }
}

// This computer as it is: no push service reaches it. With a notification
// server it shows its own notices about the device list; without one,
// nothing. Either way nothing on the sheet would try to register.
TEST(NotificationSettingsViewTest, WithoutAPushServiceTheSheetSaysWhatThisMacShowsAndOffersNothingThatCannotWork)
{
    velmora::test::TempHome home;
    test::PrivateBus bus;
    ASSERT_TRUE(bus.started());
    QDBusConnection serverBus = bus.connect(QStringLiteral("local-server"));
    test::NotificationServer server;
    ASSERT_TRUE(server.install(serverBus));
    const std::unique_ptr<NotificationsHealth::Source> source =
        NotificationsHealth::Source::onBus(bus.connect(QStringLiteral("local-app")));
    NotificationCentre centre{NotificationCentre::defaultFile()};
    PushService push{*source, centre, std::make_shared<MemoryDefaults>()};
    push.setPushServiceReachable(false);
    int registrations = 0;
    // Counts requests for a token. It has to stay at zero through both halves of the test, with
    // the server and without it.
    push.setRegistrar([&] { ++registrations; });
    // Nothing the person can press or switch, and no word of what only
    // pushed notifications would show.
    const auto offered = [](const QWidget& view) {
        // Asks isVisibleTo because the view itself may not be on screen, where isVisible would be
        // false for each child and the list would be empty for the wrong reason. The Done button
        // is left out, as it only closes the sheet.
        QStringList offered;
        for (const auto* button : view.findChildren<QAbstractButton*>())
            if (button->isVisibleTo(&view) && button->objectName() != QLatin1String("doneButton"))
                offered << (button->accessibleName().isEmpty() ? button->objectName() : button->accessibleName());
        return offered;
    };
    const auto shown = [](const QWidget& view) {
        QStringList shown;
        for (const auto* text : view.findChildren<KitText*>())
            if (text->isVisibleTo(&view)) shown << text->text();
        return shown;
    };

    {
        NotificationSettingsView view(push, {}, nullptr, [] {});
        ASSERT_TRUE(until([&] { return push.standing().kind != Kind::unknown; }));
        EXPECT_EQ(what(view), QStringLiteral("While Velmora is open, it tells you here when your devices change. It "
                                             "cannot tell you when a request or an answer is waiting."));
        EXPECT_EQ(view.findChild<QWidget*>(QStringLiteral("statusControl")), nullptr);
        EXPECT_EQ(offered(view), QStringList());
        for (const QString& text : shown(view))
            for (const char* word : {"who is asking", "document titles", "waiting requests", "Sound"})
                EXPECT_FALSE(text.contains(QLatin1String(word), Qt::CaseInsensitive)) << text.toStdString();
        EXPECT_TRUE(test::grabSheet(view, QStringLiteral("notification-settings-devices-only")));
    }
    EXPECT_EQ(registrations, 0);

    // Gives up the name while the connection stays open. This bus was made with no startable
    // services, so the desktop now has no server, running or on demand.
    ASSERT_TRUE(serverBus.unregisterService(QStringLiteral("org.freedesktop.Notifications")));
    NotificationSettingsView view(push, {}, nullptr, [] {});
    ASSERT_TRUE(until([&] { return push.standing().kind == Kind::noServer; }));
    EXPECT_EQ(what(view),
              QStringLiteral("Nothing on this desktop shows notifications, so Velmora cannot show you any here."));
    EXPECT_EQ(offered(view), QStringList());
    EXPECT_TRUE(test::grabSheet(view, QStringLiteral("notification-settings-nothing-shows")));
    EXPECT_EQ(registrations, 0);
}

} } // namespace
} // namespace velmora::app
