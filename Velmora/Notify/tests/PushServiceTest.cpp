/*
 * Checks how a push payload becomes a desktop notification and how the person's answer to it
 * becomes a route in the app. Payloads enter through deliver() or requests through the centre,
 * cross a private D-Bus to a recording notification server, and come back as signals that the push
 * service turns into a route. The set-up tests add a scripted directory, a confirmation gate and a
 * token provider, and follow the standing and the stored registration. Messages and timers move
 * while the event loop runs, so the tests turn it through settle(), until() and qWait(). The tests
 * look at the server's list of shown notifications before they answer one, because the answer
 * needs its id.
 */
#include "Velmora/Notify/PushService.h"

#include "Velmora/Notify/DesktopNotifications.h"
#include "Velmora/Notify/tests/PrivateBus.h"
#include "VelmoraVault/Notices/NoticeStores.h"
#include "VelmoraVault/Forms/SigningBytes.h"
#include "VelmoraVault/Identity/IdentityKey.h"
#include "VelmoraVault/Platform/NotificationCentre.h"
#include "VelmoraVault/Portable/DeviceListWatcher.h"
#include "VelmoraVault/Push/PushSteps.h"
#include "tests/support/chain/ChainJSON.h"
#include "tests/support/directory/FakeDirectory.h"
#include "tests/support/directory/FakePush.h"
#include "tests/support/identity/IdentityWorld.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFuture>
#include <QDBusMessage>
#include <QSignalSpy>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace velmora::app {
namespace { namespace VELMORA_UNITY_ID {

using velmora::testing::FakeDirectory;
using velmora::testing::FakePush;
using Kind = PushService::Standing::Kind;
using json = nlohmann::json;

// The prefix ev_ and 32 digits. The route cases below refuse a payload whose event id is shorter,
// so a new id made for a test has to keep this shape.
const QString kEvent = QStringLiteral("ev_0123456789abcdef0123456789abcdef");
// Sixteen lower-case hexadecimal digits. In capitals, or one digit short, the same code no longer
// makes a document ask.
const std::string kCode = "9aec2ec9588bbb27";
const std::string kAsker = "0123456789abcdef";

// Turns the event loop until the future finishes or the time is up. A blocking wait would hold up
// events meant for this thread, and work that needs them could not finish. False means the time
// ran out, so a test fails instead of hanging.
template <typename T>
bool settle(const QFuture<T>& future, int ms = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!future.isFinished() && timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // One more pass handles events that were posted just as the future finished, so the checks
    // that follow see their effect.
    QCoreApplication::processEvents();
    return future.isFinished();
}

// Like settle(), but for a condition. It is called again on each turn, so it should be a cheap
// look at state without side effects.
bool until(const std::function<bool()>& ready, int ms = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!ready() && timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Asked afresh rather than remembered, so a condition that comes true during the last turn
    // still counts.
    return ready();
}

// The payload sits under "vm" beside an empty "aps" object, and the whole is handed over as JSON
// text, the form that deliver() and routeFor() take.
QByteArray info(const json& vm) { return QByteArray::fromStdString(json{{"aps", json::object()}, {"vm", vm}}.dump()); }
// The least a payload needs to be routed: version, event id and kind. Tests add or spoil single
// fields on top of it.
json notice(const std::string& kind) { return {{"v", 1}, {"ev", kEvent.toStdString()}, {"k", kind}}; }
// The kind stays "ask"; it is the code and the asker that make it a document ask. An asker of
// nullopt leaves the key out altogether instead of writing a null.
json documentAsk(std::string code = kCode, std::optional<std::string> asker = kAsker)
{
    json vm = notice("ask");
    vm["code"] = code;
    if (asker) vm["asker"] = *asker;
    return vm;
}

// Whether a notification server owns the name on a given bus.
TEST(PushServiceRouteTest, TappedNotificationsLeadWhereTheirPayloadSays)
{
    using R = PushService::Route;
    // Builds the expected route. Code and asker are filled in for a document ask alone, so a
    // payload that falls back to a plain ask is expected to carry neither.
    const auto route = [](R::Kind kind, std::optional<QString> answer = std::nullopt) {
        R r{kind, kEvent, {}, {}, answer};
        if (kind == R::Kind::documentAsk) {
            r.code = QString::fromStdString(kCode);
            r.asker = QString::fromStdString(kAsker);
        }
        return r;
    };
    // An expected value of nullopt means that the action leads nowhere.
    struct Case {
        const char* why;
        QByteArray userInfo;
        QString action;
        std::optional<R> expected;
    };
    // Both spoiled payloads start from a valid one and change a single field, so that field alone
    // explains the refusal.
    json wrongVersion = notice("ask");
    wrongVersion["v"] = 2;
    json badEvent = notice("ask");
    badEvent["ev"] = "ev_0123";
    // Faults are graded. A bad code or a missing asker only lowers a document ask to a plain ask,
    // and a Yes is then dropped: the code in capitals with YES gives kind ask and no answer. A
    // wrong version, a malformed event id, an unknown kind or broken JSON gives no route at all.
    // NOT_NOW gives none even for a valid payload.
    const std::vector<Case> cases = {
        {"document ask, Yes", info(documentAsk()), "YES", route(R::Kind::documentAsk, "yes")},
        {"document ask, No", info(documentAsk()), "NO", route(R::Kind::documentAsk, "no")},
        {"document ask, clicked", info(documentAsk()), "default", route(R::Kind::documentAsk)},
        {"document ask, not now", info(documentAsk()), "NOT_NOW", std::nullopt},
        {"code in capitals", info(documentAsk("9AEC2EC9588BBB27")), "YES", route(R::Kind::ask)},
        {"code of fifteen", info(documentAsk(kCode.substr(1))), "default", route(R::Kind::ask)},
        {"no asker", info(documentAsk(kCode, std::nullopt)), "default", route(R::Kind::ask)},
        {"plain ask", info(notice("ask")), "OPEN", route(R::Kind::ask)},
        {"answer received", info(notice("answer_received")), "default", route(R::Kind::answer)},
        {"ask expired", info(notice("ask_expired")), "OPEN", route(R::Kind::answer)},
        {"device added", info(notice("device_added")), "default", route(R::Kind::other)},
        {"not now on devices", info(notice("device_added")), "NOT_NOW", std::nullopt},
        {"wrong version", info(wrongVersion), "default", std::nullopt},
        {"malformed event id", info(badEvent), "OPEN", std::nullopt},
        {"unknown kind", info(notice("party")), "OPEN", std::nullopt},
        {"not JSON", QByteArray("{\"vm\":"), "OPEN", std::nullopt},
    };
    for (const Case& c : cases) {
        // Adds the case's description to a failure message, since the comparison is the same line
        // for all cases.
        SCOPED_TRACE(c.why);
        EXPECT_EQ(PushService::routeFor(c.userInfo, c.action), c.expected);
    }
}

// Button identifiers are what comes back from the server when a button is pressed, so they must
// match the actions that routeFor() understands.
TEST(PushServiceRouteTest, TheSevenCategoriesAndTheirButtons)
{
    const auto categories = PushService::categories();
    ASSERT_EQ(categories.size(), 7u);
    // at() throws for a category that is not there, so a missing one fails the test instead of
    // looking like one without buttons.
    const auto ids = [&](const std::string& category) {
        std::vector<std::string> out;
        for (const auto& action : categories.at(category)) out.push_back(action.identifier);
        return out;
    };
    EXPECT_EQ(ids("VM_DOC_ASK"), (std::vector<std::string>{"YES", "NO"}));
    EXPECT_EQ(ids("VM_ASK"), (std::vector<std::string>{"OPEN", "NOT_NOW"}));
    EXPECT_EQ(ids("VM_WAITING"), (std::vector<std::string>{"OPEN"}));
    EXPECT_EQ(ids("VM_ANSWER"), (std::vector<std::string>{"OPEN"}));
    // The first action is YES, as checked above: saying yes to a document asks for authentication
    // first.
    EXPECT_TRUE(categories.at("VM_DOC_ASK").front().authenticationRequired);
}

// A private bus with a notification server, and the centre a push service
// shows through it. Made after the test's home, whose folders it uses.
struct Desk {
    // Members are built in this order and destroyed in reverse. The bus has to run before the two
    // connections are made, and the app's connection has to exist before the reading made from it.
    test::PrivateBus bus;
    test::NotificationServer server;
    // Server and app get separate connections, so each has its own unique name on the bus and the
    // app can tell who sent a signal.
    QDBusConnection serverBus = bus.connect(QStringLiteral("server"));
    QDBusConnection appBus = bus.connect(QStringLiteral("app"));
    // The desktop's own reading, on this bus.
    std::unique_ptr<NotificationsHealth::Source> reading = NotificationsHealth::Source::onBus(appBus);
    // Refers to the object that reading owns, so it must be declared after it, and reading must
    // not be given another object.
    NotificationsHealth::Source& source = *reading;
    NotificationCentre centre{NotificationCentre::defaultFile()};

    Desk()
    {
        // EXPECT and not ASSERT, because a fatal assertion returns from its function and cannot be
        // used in a constructor. After a failure here construction still goes on.
        EXPECT_TRUE(bus.started());
        EXPECT_TRUE(server.install(serverBus));
    }
};

// The home comes first, because the desk's centre keeps its file there. The push service comes
// last, so it is destroyed before the source and the centre it was given.
struct BusWorld {
    velmora::test::TempHome home;
    Desk desk;
    test::NotificationServer& server = desk.server;
    NotificationCentre& centre = desk.centre;
    PushService push{desk.source, desk.centre, std::make_shared<MemoryDefaults>()};

    BusWorld() { push.start(desk.appBus); }
};

// One world goes through the three ways to respond: a button, a click on the notification itself,
// and "Not now".
TEST(PushServiceBusTest, ADocumentAskShowsYesAndNoAndEachAnswerRoutes)
{
    BusWorld w;
    w.push.deliver(info(documentAsk()));
    ASSERT_TRUE(until([&] { return w.server.shown().size() == 1; }));
    const auto shown = w.server.shown().front();
    // Actions travel as a flat list of identifier and label in turn. The "default" entry stands
    // for a click on the notification itself and has an empty label.
    EXPECT_EQ(shown.actions,
              (QStringList{"default", "", "YES", "Yes", "NO", "No"}));
    EXPECT_EQ(shown.body, QStringLiteral("Did you sign a document?"));
    EXPECT_EQ(shown.hints.value(QStringLiteral("suppress-sound")), QVariant(true)) << "sound is off unless stored";

    // Allow the id to come back before the person answers.
    QTest::qWait(100);
    w.server.answer(shown.id, QStringLiteral("YES"));
    ASSERT_TRUE(until([&] { return w.push.route().has_value(); }));
    EXPECT_EQ(w.push.route()->kind, PushService::Route::Kind::documentAsk);
    EXPECT_EQ(w.push.route()->answer, QStringLiteral("yes"));

    // A click on the notification itself: no answer.
    w.push.setRoute(std::nullopt);
    w.push.deliver(info(documentAsk()));
    ASSERT_TRUE(until([&] { return w.server.shown().size() == 2; }));
    QTest::qWait(100);
    w.server.answer(w.server.shown().back().id, QStringLiteral("default"));
    ASSERT_TRUE(until([&] { return w.push.route().has_value(); }));
    EXPECT_EQ(w.push.route()->answer, std::nullopt);

    // "Not now": nothing.
    w.push.setRoute(std::nullopt);
    // With sound on, the hint is left out altogether rather than sent as false, which is what the
    // check on contains() looks for.
    NotifyPrefs().setSound(true);
    w.push.deliver(info(notice("ask")));
    ASSERT_TRUE(until([&] { return w.server.shown().size() == 3; }));
    EXPECT_EQ(w.server.shown().back().actions, (QStringList{"default", "", "OPEN", "Open", "NOT_NOW", "Not now"}));
    EXPECT_FALSE(w.server.shown().back().hints.contains(QStringLiteral("suppress-sound")));
    QTest::qWait(100);
    w.server.answer(w.server.shown().back().id, QStringLiteral("NOT_NOW"));
    // Nothing happening cannot be waited for as a condition, so the loop runs for a fixed time in
    // which a wrong route could still arrive.
    QTest::qWait(200);
    EXPECT_EQ(w.push.route(), std::nullopt);
    EXPECT_TRUE(w.centre.pending().empty()) << "shown requests leave the centre";
}

TEST(PushServiceBusTest, WaitingRequestsStayInTheListOnlyWhileThePersonKeepsThemThere)
{
    BusWorld w;
    // Stores the setting, delivers one notice and reads the hint of the notification that results.
    // A hint that was not sent reads as false, so "kept" covers both an absent hint and a false
    // one. The count is taken before delivery so that the wait is for this notice and not an
    // earlier one.
    const auto transient = [&](const std::string& kind, bool keep) {
        NotifyPrefs().setLive(keep);
        const auto before = w.server.shown().size();
        w.push.deliver(info(notice(kind)));
        EXPECT_TRUE(until([&] { return w.server.shown().size() == before + 1; }));
        return w.server.shown().back().hints.value(QStringLiteral("transient")).toBool();
    };
    // The hint is the reverse of the setting: keeping requests in the list gives false, not
    // keeping them gives true.
    EXPECT_FALSE(transient("ask", true));
    EXPECT_TRUE(transient("ask", false));
    // Only waiting requests: a device added is kept whatever the setting.
    EXPECT_FALSE(transient("device_added", false));
}

// This computer reaches no push service: only the notices it makes itself
// are shown, and nothing offers or tries a registration that cannot work.
TEST(PushServiceBusTest, WithoutAPushServiceOnlyThisComputersOwnNoticesShowAndNothingIsTurnedOn)
{
    BusWorld w;
    int registrations = 0;
    // Counts the attempts to register, so that the zeros below show that turning on never asked
    // for an address.
    w.push.setRegistrar([&] { ++registrations; });
    w.push.setTokenWait(20, 10);
    // Set before update(), so that the first standing worked out already takes it into account.
    w.push.setPushServiceReachable(false);
    const QString devicesOnly = QStringLiteral("While Velmora is open, it tells you here when your devices change. "
                                               "It cannot tell you when a request or an answer is waiting.");
    w.push.update(*Url::parse("http://127.0.0.1:1/"), QStringLiteral("0123456789abcdef"));
    ASSERT_TRUE(until([&] { return w.push.standing().kind != Kind::unknown; }));
    // A little longer than the first standing needs, so that a later change overwriting it would
    // be seen.
    QTest::qWait(50);
    EXPECT_EQ(w.push.standing().kind, Kind::localOnly);
    EXPECT_EQ(PushService::sentence(w.push.standing()), devicesOnly);

    // Turning on asks nobody for an address and leaves the words.
    ASSERT_TRUE(settle(w.push.turnOn()));
    EXPECT_EQ(registrations, 0);
    EXPECT_EQ(PushService::sentence(w.push.standing()), devicesOnly);

    // What it does show: the notices about the device list, through the
    // server.
    velmora::DeviceListWatcher::post(w.centre, {"changed-1", "Your devices changed: a Mac was added.", 0, false});
    ASSERT_TRUE(until([&] { return w.server.shown().size() == 1; }));
    EXPECT_EQ(w.server.shown().front().body, QStringLiteral("Your devices changed: a Mac was added."));

    // Without the server nothing shows at all, and the words say so.
    w.desk.serverBus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    ASSERT_TRUE(settle(w.push.refresh()));
    EXPECT_EQ(w.push.standing().kind, Kind::noServer);
    // Turning on must not cover the missing server with another standing, and it must still not
    // try to register.
    ASSERT_TRUE(settle(w.push.turnOn()));
    EXPECT_EQ(w.push.standing().kind, Kind::noServer);
    EXPECT_EQ(registrations, 0);
}

// With a delay of 0.3 the request is still held back after 100 ms and has to appear by itself
// within the five seconds until() allows.
TEST(PushServiceBusTest, ARemindLaterRequestIsShownWhenItFallsDue)
{
    BusWorld w;
    NotificationRequest request;
    request.identifier = "reminder";
    request.title = "Velmora";
    request.body = "Later";
    request.category = "VM_WAITING";
    // Added by another part of the program: nobody asks for a look.
    w.centre.add(request, 0.3);
    QTest::qWait(100);
    EXPECT_TRUE(w.server.shown().isEmpty());
    ASSERT_TRUE(until([&] { return w.server.shown().size() == 1; }));
    EXPECT_EQ(w.server.shown().front().body, QStringLiteral("Later"));
}

TEST(PushServiceBusTest, TimeSensitiveRequestsAreCriticalAndOthersNormal)
{
    BusWorld w;
    NotificationRequest urgent;
    urgent.identifier = "removed";
    urgent.title = "Velmora";
    urgent.body = "This Mac was removed from your devices.";
    urgent.timeSensitive = true;
    // A copy, so that everything not changed below is the same for both, and the difference in
    // urgency comes down to the timeSensitive flag.
    NotificationRequest ordinary = urgent;
    ordinary.identifier = "changed";
    ordinary.body = "Your devices changed: a Mac was added.";
    ordinary.timeSensitive = false;
    w.centre.add(urgent, 0);
    // Waiting for the first before adding the second fixes their order, which the indexes below
    // depend on.
    ASSERT_TRUE(until([&] { return w.server.shown().size() == 1; }));
    w.centre.add(ordinary, 0);
    ASSERT_TRUE(until([&] { return w.server.shown().size() == 2; }));

    const auto& shown = w.server.shown();
    EXPECT_EQ(shown[0].summary, QStringLiteral("Velmora"));
    EXPECT_EQ(shown[0].body, QStringLiteral("This Mac was removed from your devices."));
    // In the desktop notification standard, urgency 2 is critical and 1 is normal.
    EXPECT_EQ(shown[0].hints.value(QStringLiteral("urgency")).toInt(), 2);
    EXPECT_EQ(shown[1].hints.value(QStringLiteral("urgency")).toInt(), 1);
}

// The payload carries no urgency of its own; the kind decides it. A device added comes out as 2,
// an answer received as 1.
TEST(PushServiceBusTest, PushedNoticesKeepTheUrgencyOfTheirKind)
{
    BusWorld w;
    w.push.deliver(info(notice("device_added")));
    ASSERT_TRUE(until([&] { return w.server.shown().size() == 1; }));
    w.push.deliver(info(notice("answer_received")));
    ASSERT_TRUE(until([&] { return w.server.shown().size() == 2; }));
    EXPECT_EQ(w.server.shown()[0].hints.value(QStringLiteral("urgency")).toInt(), 2) << "a device added must not wait";
    EXPECT_EQ(w.server.shown()[1].hints.value(QStringLiteral("urgency")).toInt(), 1);
}

TEST(PushServiceBusTest, OnlyTheNotificationServerAnswersForThePerson)
{
    BusWorld w;
    w.push.deliver(info(documentAsk()));
    ASSERT_TRUE(until([&] { return w.server.shown().size() == 1; }));
    // The real id is used for the signals below, so they differ from the server's own by their
    // sender alone.
    const uint id = w.server.shown().front().id;
    QTest::qWait(100);

    // Another program on the same bus sends the server's signals.
    QDBusConnection intruder = w.desk.bus.connect(QStringLiteral("intruder"));
    // Path, interface and signal name are those of the real server. The bus itself puts the
    // sender's unique name on the message, and that is what tells the two apart.
    const auto forge = [&](const char* name, const QVariantList& arguments) {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                         QStringLiteral("org.freedesktop.Notifications"),
                                                         QString::fromLatin1(name));
        signal.setArguments(arguments);
        return intruder.send(signal);
    };
    // Sending has to succeed, or the missing route below would prove nothing.
    ASSERT_TRUE(forge("ActionInvoked", {id, QStringLiteral("YES")}));
    QTest::qWait(300);
    EXPECT_EQ(w.push.route(), std::nullopt) << "a forged answer was taken as the person's";
    // If this close were believed, the ask would be forgotten and the server's answer below would
    // find nothing to route. The number is unsigned because the signal's signature asks for that
    // type.
    ASSERT_TRUE(forge("NotificationClosed", {id, uint(2)}));
    QTest::qWait(200);

    // The server's own answer still counts.
    w.server.answer(id, QStringLiteral("NO"));
    ASSERT_TRUE(until([&] { return w.push.route().has_value(); }));
    EXPECT_EQ(w.push.route()->answer, QStringLiteral("no"));
}

TEST(PushServiceBusTest, ANewNotificationServerCannotAnswerWhatTheOldOneShowed)
{
    BusWorld w;
    w.push.deliver(info(documentAsk()));
    ASSERT_TRUE(until([&] { return w.server.shown().size() == 1; }));
    // Both servers begin counting at 1, so this id is also one that the second server will use for
    // a notification of its own.
    const uint id = w.server.shown().front().id;
    QTest::qWait(100);

    // The first server goes; another program takes the name and numbers its
    // own notifications from 1 again.
    ASSERT_TRUE(w.desk.serverBus.unregisterService(QStringLiteral("org.freedesktop.Notifications")));
    w.desk.serverBus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
    test::NotificationServer second;
    QDBusConnection secondBus = w.desk.bus.connect(QStringLiteral("second"));
    ASSERT_TRUE(second.install(secondBus));
    // Seen from the app's own connection. The wait after it gives the push service time to take in
    // the change of owner as well.
    ASSERT_TRUE(until([&] { return DesktopNotifications::serverPresent(w.desk.appBus); }));
    QTest::qWait(200);

    // The second server has shown nothing yet, so this id can only belong to what the first one
    // showed.
    second.answer(id, QStringLiteral("YES"));
    QTest::qWait(300);
    EXPECT_EQ(w.push.route(), std::nullopt) << "the new server answered the old one's ask";

    // What the new server shows itself is answered through it.
    w.push.deliver(info(documentAsk()));
    ASSERT_TRUE(until([&] { return second.shown().size() == 1; }));
    QTest::qWait(100);
    second.answer(second.shown().front().id, QStringLiteral("NO"));
    ASSERT_TRUE(until([&] { return w.push.route().has_value(); }));
    EXPECT_EQ(w.push.route()->answer, QStringLiteral("no"));
}

TEST(PushServiceBusTest, TheOldestShownNotificationIsForgottenFirst)
{
    BusWorld w;
    // One more than the number remembered: of 201 shown, number 0 is dropped and numbers 1 to 200
    // are kept.
    constexpr int kShown = 201;
    // Pads the number to 32 digits so that the event id is well formed. For 7 that is ev_,
    // thirty-one zeros and a 7.
    const auto event = [](int i) { return QStringLiteral("ev_%1").arg(i, 32, 10, QLatin1Char('0')); };
    for (int i = 0; i < kShown; ++i) {
        NotificationRequest request;
        request.identifier = "n" + std::to_string(i);
        request.title = "Velmora";
        request.body = "Open Velmora to see what is waiting.";
        request.category = "VM_ASK";
        json vm = notice("ask");
        vm["ev"] = event(i).toStdString();
        request.userInfo = info(vm).toStdString();
        w.centre.add(request, 0);
    }
    // 201 notifications take more round trips over the bus than the other tests make, hence the
    // longer limit.
    ASSERT_TRUE(until([&] { return w.server.shown().size() == kShown; }, 20000));
    QTest::qWait(300);

    // The first one shown is the one no longer remembered.
    w.server.answer(w.server.shown()[0].id, QStringLiteral("OPEN"));
    QTest::qWait(200);
    EXPECT_EQ(w.push.route(), std::nullopt);
    // The two ends of what is kept. Number 1 still answering shows that just one was dropped, and
    // the event id shows that the answer reached the right request.
    for (int i : {1, kShown - 1}) {
        SCOPED_TRACE(i);
        w.push.setRoute(std::nullopt);
        w.server.answer(w.server.shown()[i].id, QStringLiteral("OPEN"));
        ASSERT_TRUE(until([&] { return w.push.route().has_value(); }));
        EXPECT_EQ(w.push.route()->eventID, event(i));
    }
}

// A mark whose device list holds this computer's key, the fake directory's
// push endpoints, a notification server and a token provider that answers.
struct SetUpWorld {
    velmora::test::IdentityWorld identity;
    Desk desk;
    FakeDirectory fake;
    velmora::test::ChainBuilder builder;
    IdentityKey key = IdentityKey::create(PresencePolicy::userPresence);
    // Shared with the push service, so a test can read what has been stored about the
    // registration.
    std::shared_ptr<MemoryDefaults> standard = std::make_shared<MemoryDefaults>();
    PushService push{desk.source, desk.centre, standard};

    SetUpWorld()
    {
        // The key goes into the builder before the chain is written out; a chain taken earlier
        // would not list this device.
        velmora::test::addDeviceKey(builder, key.publicKeyDER());
        const json chain = velmora::test::chainJSON(builder);
        FakePush::install(fake);
        FakePush::seedMark(fake, builder.locator(), chain);
        fake.script("GET", "/api/marks/" + builder.locator() + "/roster",
                    FakeDirectory::Reply::json(200, {{"chain", chain}}));
        push.start(desk.appBus);
        push.setTokenWait(20, 10);
        // The token arrives on a later turn of the event loop and not inside the call, as it would
        // from a real provider. With the push service as the timer's context, the callback is
        // dropped if the service is gone by then.
        push.setRegistrar([this] {
            QTimer::singleShot(0, &push, [this] {
                push.setToken(QStringLiteral("0a1b2c3d"));
                push.tokenArrived();
            });
        });
        // The locator must be the one the fake directory was seeded with, since its scripted paths
        // contain it.
        push.update(*Url::parse(fake.baseText()), QString::fromStdString(builder.locator()));
        until([this] { return push.standing().kind != Kind::unknown; });
    }
    // For example, "/notice-key" gives the mark's push path followed by /notice-key; with no
    // argument it is the path a registration is posted to.
    std::string pushPath(const std::string& rest = "") const { return "/api/marks/" + builder.locator() + "/push" + rest; }
};

TEST(PushServiceSetUpTest, TurningOnRegistersAndTurningOffRemovesTheRecord)
{
    SetUpWorld w;
    ASSERT_EQ(w.push.standing().kind, Kind::notSetUp) << "allowed, but not registered yet";
    w.identity.gate->script({PresenceAnswer::allow});
    ASSERT_TRUE(settle(w.push.turnOn()));
    EXPECT_EQ(w.push.standing().kind, Kind::setUp);
    // The stored record joins the mark's locator, a SHA-256 of the token and the switches with
    // bars. The token itself is not in it.
    EXPECT_EQ(w.standard->string(PushSteps::registeredKey),
              w.builder.locator() + "|" + Canonical::sha256HexOfString("0a1b2c3d") + "|trace,true");

    // The person declines the confirmation at turn-off: still set up.
    w.identity.gate->script({PresenceAnswer::cancel});
    ASSERT_TRUE(settle(w.push.turnOff()));
    EXPECT_EQ(w.push.standing(),
              PushService::Standing::failed(QStringLiteral("Your confirmation was declined, so this Mac is still set up.")));
    EXPECT_TRUE(w.standard->string(PushSteps::registeredKey).has_value());

    w.identity.gate->script({PresenceAnswer::allow});
    ASSERT_TRUE(settle(w.push.turnOff()));
    EXPECT_EQ(w.push.standing().kind, Kind::notSetUp);
    EXPECT_EQ(w.standard->string(PushSteps::registeredKey), std::nullopt);
}

// Three failures follow one another in the same world, so each one also has to replace the
// sentence of the one before.
TEST(PushServiceSetUpTest, TurnOnFailuresBecomeTheirSentences)
{
    SetUpWorld w;
    w.identity.gate->script({PresenceAnswer::cancel});
    ASSERT_TRUE(settle(w.push.turnOn()));
    EXPECT_EQ(w.push.standing(),
              PushService::Standing::failed(QStringLiteral("Your confirmation was declined, so this Mac was not set up.")));

    // The sentence is chosen by the code in the detail, not taken from the reply's error text.
    w.fake.script("POST", w.pushPath(), FakeDirectory::Reply::json(409, {{"error", "in use"}, {"detail", {{"code", "token-in-use"}}}}));
    w.identity.gate->script({PresenceAnswer::allow});
    ASSERT_TRUE(settle(w.push.turnOn()));
    EXPECT_EQ(w.push.standing(), PushService::Standing::failed(QStringLiteral("Another mark is using this Mac's notifications.")));

    // No token ever comes.
    w.push.setRegistrar({});
    // The attempts above left a token behind, so it has to be cleared as well as the registrar.
    // The future still finishes, because the wait for a token is limited.
    w.push.setToken(std::nullopt);
    ASSERT_TRUE(settle(w.push.turnOn()));
    EXPECT_EQ(w.push.standing(),
              PushService::Standing::failed(
                  QStringLiteral("Apple has not given this Mac a notification address yet. Try again in a moment.")));
    EXPECT_EQ(w.standard->string(PushSteps::registeredKey), std::nullopt);
}

TEST(PushServiceSetUpTest, ANewTokenSendsOneActWithoutAskingAndNoServerMeansNothingToTurnOn)
{
    SetUpWorld w;
    w.identity.gate->script({PresenceAnswer::allow});
    ASSERT_TRUE(settle(w.push.turnOn()));
    // Counted after turning on, so that a confirmation asked for by the new token would show as a
    // higher number.
    const auto asked = w.identity.gate->requests().size();

    w.push.setToken(QStringLiteral("ffee0011"));
    ASSERT_TRUE(settle(w.push.tokenArrived()));
    EXPECT_EQ(w.fake.requestsTo(w.pushPath("/notice-key")).size(), 1u);
    EXPECT_EQ(w.identity.gate->requests().size(), asked);
    EXPECT_EQ(w.push.standing().kind, Kind::setUp);
    // The token's arrival is reported a second time with nothing changed. The count of requests
    // stays at one.
    ASSERT_TRUE(settle(w.push.tokenArrived()));
    EXPECT_EQ(w.fake.requestsTo(w.pushPath("/notice-key")).size(), 1u) << "the same token is not sent again";

    // The server goes away: nothing here can show a notification, and no
    // setting or turning on changes that; a token check does not claim
    // otherwise.
    w.desk.serverBus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    const QString none =
        QStringLiteral("Nothing on this desktop shows notifications, so Velmora cannot show you any here.");
    ASSERT_TRUE(settle(w.push.refresh()));
    EXPECT_EQ(w.push.standing().kind, Kind::noServer);
    EXPECT_EQ(PushService::sentence(w.push.standing()), none);
    ASSERT_TRUE(settle(w.push.tokenArrived()));
    EXPECT_EQ(w.push.standing().kind, Kind::noServer);
    ASSERT_TRUE(settle(w.push.turnOn()));
    EXPECT_EQ(w.push.standing().kind, Kind::noServer);

    // A server that comes back is found by the next reading.
    ASSERT_TRUE(w.desk.serverBus.registerService(QStringLiteral("org.freedesktop.Notifications")));
    ASSERT_TRUE(settle(w.push.refresh()));
    EXPECT_EQ(w.push.standing().kind, Kind::setUp);
}

} } // namespace
} // namespace velmora::app
