/*
 * Works out whether this computer can show and receive notifications, registers it with the
 * directory, and turns notices into desktop requests and answers into routes. The standing is the
 * shared result: refresh() derives it from the notification server, the reachability of a push
 * service, the permission and the stored registration, while registering and turning off set it
 * from their outcome. Directory calls run on the work pool with copied values, and their outcomes
 * return through afterWork(), where the standing is set. Incoming notices go through deliver() to
 * the notification centre; the person's answer comes back through respond() and becomes the
 * current route.
 */
#include "Velmora/Notify/PushService.h"

#include "Velmora/Frame/AfterWork.h"
#include "Velmora/Frame/WorkPool.h"
#include "Velmora/Notify/DesktopNotifications.h"
#include "VelmoraVault/Notices/AppGroup.h"
#include "VelmoraVault/Notices/NoticeStores.h"
#include "VelmoraVault/Notices/NoticeWords.h"
#include "VelmoraVault/Directory/DirectoryBase.h"
#include "VelmoraVault/Platform/Defaults.h"
#include "VelmoraVault/Platform/NotificationCentre.h"
#include "VelmoraVault/Push/NoticeEnricher.h"
#include "VelmoraVault/Push/NoticePayload.h"
#include "VelmoraVault/Push/PushClient.h"
#include "VelmoraVault/Push/PushSteps.h"
#include "VelmoraVault/Roster/Uuid.h"
#include "VelmoraVault/Support/JsonReader.h"

#include <QCoreApplication>
#include <QPromise>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <nlohmann/json.hpp>

namespace velmora::app {

namespace {

using Kind = PushService::Standing::Kind;

// The permissions with which turnOn() goes ahead. notDetermined and denied are left out.
bool allowed(PushService::Permission permission)
{
    return permission == PushService::Permission::authorized || permission == PushService::Permission::provisional
        || permission == PushService::Permission::ephemeral;
}

// Accepts lower-case digits only: "0123456789abcdef" passes, the same text in capitals or one
// character shorter does not. The type is checked first because get_ref() throws on a value that
// is not a string.
bool isSixteenHex(const nlohmann::json& value)
{
    if (!value.is_string()) return false;
    const std::string& text = value.get_ref<const std::string&>();
    return text.size() == 16
        && std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A future that is already finished, so a method with nothing to wait for can still be chained
// like the rest.
QFuture<void> ready() { return QtFuture::makeReadyFuture(); }

} // namespace

// The namespace is spelled out because inside velmora::app the plain name means this class, not
// the one that does the conversion.
QString PushClient::tokenHex(const QByteArray& token)
{
    return QString::fromStdString(velmora::PushClient::tokenHex(Bytes(token.begin(), token.end())));
}

// Gives the text for a standing. A failed one carries its own sentence; the others have fixed
// wording.
QString PushService::sentence(const Standing& standing)
{
    switch (standing.kind) {
    case Kind::failed: return standing.sentence;
    case Kind::offInSettings: return QStringLiteral("Notifications for Velmora are off in Settings.");
    case Kind::noServer:
        return QStringLiteral("Nothing on this desktop shows notifications, so Velmora cannot show you any here.");
    case Kind::localOnly:
        return QStringLiteral("While Velmora is open, it tells you here when your devices change. It cannot tell you "
                              "when a request or an answer is waiting.");
    case Kind::setUp: return QStringLiteral("This Mac is set up. Silent unless you turn sound on.");
    // Both fall through to the last sentence, so a standing not yet worked out reads the same as
    // one that is not set up.
    case Kind::unknown:
    case Kind::notSetUp: break;
    }
    return QStringLiteral("This Mac is not set up for notifications.");
}

// Runs a step and turns a std::exception into a value, so the code that continues after the pool
// reads an Outcome and needs no try block. The outcome keeps "declined" apart from other failures
// because turnOn() and turnOff() word that case themselves.
PushService::Outcome PushService::attempt(const std::function<void()>& step)
{
    try {
        step();
        return {};
    } catch (const std::exception& failure) {
        return {false, PushSteps::isDeclined(failure), QString::fromStdString(PushSteps::failureText(failure))};
    }
}

// Made on the first call and never deleted, so its destructor does not run at exit. No store is
// passed in; each method then asks for Defaults::standard() when it needs it.
PushService& PushService::shared()
{
    static PushService* service =
        new PushService(NotificationsHealth::Source::desktop(), NotificationCentre::shared(), nullptr);
    return *service;
}

PushService::PushService(NotificationsHealth::Source& source, NotificationCentre& centre,
                         std::shared_ptr<Defaults> standard)
    : m_source(&source), m_centre(&centre), m_standard(std::move(standard)), m_base(DirectoryBase::compiled())
{
}

PushService::~PushService() = default;

// May be called again: the categories are set anew, but the desktop side and its connections are
// made once, so a later call's bus is not used.
void PushService::start(const QDBusConnection& bus)
{
    m_centre->setCategories(categories());
    if (!m_desktop) {
        m_desktop = new DesktopNotifications(*m_centre, bus, this);
        connect(m_desktop, &DesktopNotifications::responded, this, &PushService::respond);
        // A server that appears or goes away changes the standing, so it is worked out again.
        connect(m_desktop, &DesktopNotifications::serverChanged, this, [this] { refresh(); });
    }
    m_started = true;
    // Reminders left by the last run are shown now or when they fall due.
    QTimer::singleShot(0, m_desktop, &DesktopNotifications::deliverDue);
    // Put off to the event loop, so a caller can finish its own setup before the standing changes.
    QTimer::singleShot(0, this, [this] { refresh(); });
}

// Empty when nothing is stored.
QString PushService::storedFingerprint() const
{
    const std::shared_ptr<Defaults> standard = m_standard ? m_standard : Defaults::standard();
    return QString::fromStdString(standard->string(PushSteps::registeredKey).value_or(""));
}

// Compares the stored registration with the current locator. An empty locator is passed as no
// value, not as an empty text.
bool PushService::isRegistered() const
{
    const std::shared_ptr<Defaults> standard = m_standard ? m_standard : Defaults::standard();
    return PushSteps::isRegistered(standard->string(PushSteps::registeredKey),
                                   m_locator.isEmpty() ? std::nullopt : std::optional(m_locator.toStdString()));
}

// Takes a new directory address and locator, and does nothing when both are unchanged. They are
// also written to the app group when it can be opened, and an empty locator removes the stored one
// there.
void PushService::update(const Url& base, const QString& locator)
{
    if (m_base == base && m_locator == locator) return;
    m_base = base;
    m_locator = locator;
    if (const std::shared_ptr<Defaults> group = openAppGroup()) {
        group->set("velmora.notify.base", base.absoluteString());
        if (locator.isEmpty()) group->remove("velmora.notify.locator");
        else group->set("velmora.notify.locator", locator.toStdString());
    }
    // Without a locator there is nothing to register, so neither the refresh nor the reconcile
    // below is scheduled.
    if (locator.isEmpty()) return;
    QTimer::singleShot(0, this, [this] {
        // Must come first: it reads the permission that the next condition tests, and it has
        // finished by the time it returns.
        refresh();
        if ((m_permission == Permission::authorized || m_permission == Permission::provisional) && m_registrar
            && m_pushServiceReachable)
            m_registrar();
        reconcile();
    });
}

// Does its work before returning; the future is there only for chaining. The order of the checks
// decides which reason wins: with no server the standing is noServer even if a registration is
// stored. A refresh also replaces a failed standing, so an earlier failure sentence goes away
// here.
QFuture<void> PushService::refresh()
{
    const NotificationsHealth::Snapshot health = NotificationsHealth::snapshot(*m_source);
    // Stored before the early returns, so m_permission is current even when there is no server.
    setPermission(health.authorization);
    if (!health.server) {
        setStanding(Standing{Kind::noServer, {}});
        return ready();
    }
    // The notices this computer makes itself are shown; nothing pushed can
    // arrive, whatever a registration stored earlier says.
    if (!m_pushServiceReachable) {
        setStanding(Standing{Kind::localOnly, {}});
        return ready();
    }
    switch (m_permission) {
    case Permission::notDetermined: setStanding(Standing{Kind::notSetUp, {}}); break;
    case Permission::denied: setStanding(Standing{Kind::offInSettings, {}}); break;
    default: setStanding(Standing{isRegistered() ? Kind::setUp : Kind::notSetUp, {}}); break;
    }
    return ready();
}

// Compares the token already held by setToken() with the stored registration; the token has to be
// set before this is called.
QFuture<void> PushService::tokenArrived() { return reconcile(); }

// Looks for the token up to checksLeft + 1 times with a pause between looks. With 2 it looks at
// once, then after one pause and after a second, and finishes then even if no token came. The
// future does not tell which it was, so whoever continues must read m_token.
QFuture<void> PushService::waitForToken(int checksLeft)
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    // The function refers to itself through a weak pointer. Holding a shared one would make it own
    // itself, and it would never be freed.
    auto check = std::make_shared<std::function<void(int)>>();
    std::weak_ptr<std::function<void(int)>> weak = check;
    *check = [this, promise, weak](int left) {
        if (m_token || left <= 0) {
            promise->finish();
            return;
        }
        QTimer::singleShot(m_tokenPauseMs, this, [weak, left, promise] {
            if (const auto next = weak.lock()) (*next)(left - 1);
        });
    };
    // The checks keep themselves alive through the future's continuation.
    (*check)(checksLeft);
    return afterWork(this, future, [check] {});
}

// Checks first whether turning on can work, then calls the registrar, waits for a token and
// registers. Each early return leaves a standing that says why nothing was started.
QFuture<void> PushService::turnOn()
{
    // Asking a desktop for permission is asking whether a notification server
    // runs: there is no dialog to answer. Without one, or without a push
    // service to register with, there is nothing to turn on.
    refresh();
    if (m_standing.kind == Kind::noServer || m_standing.kind == Kind::localOnly) return ready();
    // Also reached with notDetermined, for which refresh() gives notSetUp; here it becomes
    // offInSettings.
    if (!allowed(m_permission)) {
        setStanding(Standing{Kind::offInSettings, {}});
        return ready();
    }
    if (m_registrar) m_registrar();
    QPointer<PushService> self(this);
    // The continuation returns a future of its own. unwrap() joins the two, so the next step waits
    // for the registration to end, not merely to start.
    const QFuture<Outcome> registered =
        afterWork(this, waitForToken(m_tokenChecks), [this] { return runRegister(); }).unwrap();
    return afterWork(this, registered, [this](const Outcome& outcome) {
            // Success needs nothing more, since runRegister() has already set the standing.
            if (outcome.ok) return;
            setStanding(Standing::failed(outcome.declined ? QString::fromUtf8(PushSteps::declinedAtTurnOn.data(),
                                                                              PushSteps::declinedAtTurnOn.size())
                                                          : outcome.sentence));
        });
}

// Registers this computer on the work pool. Everything the step needs is copied first, so the pool
// thread does not read this object's members. m_base must hold a value, and a missing token goes
// along as an empty text.
QFuture<PushService::Outcome> PushService::runRegister()
{
    PushSteps::Setup setup;
    setup.base = *m_base;
    setup.locator = m_locator.toStdString();
    setup.environment = APNs::detect(QCoreApplication::applicationDirPath().toStdString());
    const std::string token = m_token.value_or(QString()).toStdString();
    const std::shared_ptr<Defaults> standard = m_standard ? m_standard : Defaults::standard();
    // The preferences object is made inside the step, when the pool runs it, not when the
    // registration is asked for.
    return afterWork(this, QtConcurrent::run(workPool(), [setup, token, standard] {
               return attempt([&] { PushSteps::registerDevice(setup, token, NotifyPrefs(), *standard); });
           }),
            [this](const Outcome& outcome) {
            // Only success changes the standing here. A failure is left to the caller: turnOn()
            // shows it, while registerAgain() reports false and keeps the standing as it was.
            if (outcome.ok) setStanding(Standing{Kind::setUp, {}});
            return outcome;
        });
}

QFuture<bool> PushService::registerAgain()
{
    return afterWork(this, runRegister(), [](const Outcome& outcome) { return outcome.ok; });
}

// Without a locator this ends at once and leaves the standing alone. Otherwise success gives
// notSetUp, and a failure is shown with its sentence in place of the former standing.
QFuture<void> PushService::turnOff()
{
    if (m_locator.isEmpty()) return ready();
    PushSteps::Setup setup;
    setup.base = *m_base;
    setup.locator = m_locator.toStdString();
    const std::shared_ptr<Defaults> standard = m_standard ? m_standard : Defaults::standard();
    return afterWork(this, QtConcurrent::run(workPool(), [setup, standard] { return attempt([&] { PushSteps::turnOff(setup, *standard); }); }),
            [this](const Outcome& outcome) {
            if (outcome.ok) setStanding(Standing{Kind::notSetUp, {}});
            else
                setStanding(Standing::failed(outcome.declined
                                                 ? QString::fromUtf8(PushSteps::declinedAtTurnOff.data(),
                                                                     PushSteps::declinedAtTurnOff.size())
                                                 : outcome.sentence));
        });
}

// Brings the stored registration in line with the current locator and token. It either finds
// nothing to do, finds the registration current, or sends the token on the work pool.
QFuture<void> PushService::reconcile()
{
    const std::shared_ptr<Defaults> standard = m_standard ? m_standard : Defaults::standard();
    const std::optional<std::string> locator =
        m_locator.isEmpty() ? std::nullopt : std::optional(m_locator.toStdString());
    const std::optional<std::string> token = m_token ? std::optional(m_token->toStdString()) : std::nullopt;
    switch (PushSteps::reconcileStep(locator, token, standard->string(PushSteps::registeredKey))) {
    case PushSteps::Reconcile::nothing: return ready();
    case PushSteps::Reconcile::current: settle(Kind::setUp); return ready();
    case PushSteps::Reconcile::sendTokenAct: break;
    }
    PushSteps::Setup setup;
    setup.base = *m_base;
    // Here and for the token below, the value is read without a check. This relies on
    // reconcileStep() asking for a send only when it was given both.
    setup.locator = *locator;
    setup.environment = APNs::detect(QCoreApplication::applicationDirPath().toStdString());
    // A failed send ends as notSetUp, without a failure sentence, unlike a failure in turnOn().
    return afterWork(this, QtConcurrent::run(workPool(), [setup, token = *token, standard] {
               return attempt([&] { PushSteps::sendTokenAct(setup, token, *standard); });
           }),
            [this](const Outcome& sent) { settle(sent.ok ? Kind::setUp : Kind::notSetUp); });
}

// The buttons for each category. The action names are compared as text in routeFor(), so a name
// changed here must change there too; "OPEN" has no branch of its own there and leads to the same
// route as a click on the notification.
std::map<std::string, std::vector<NotificationAction>> PushService::categories()
{
    const NotificationAction open{"OPEN", "Open", true, false};
    const NotificationAction notNow{"NOT_NOW", "Not now", false, false};
    const NotificationAction yes{"YES", "Yes", true, true};
    const NotificationAction no{"NO", "No", true, true};
    return {
        {"VM_ASK", {open, notNow}},     {"VM_DOC_ASK", {yes, no}},  {"VM_TASK", {open, notNow}},
        {"VM_OUTCOME", {open, notNow}}, {"VM_DEVICES", {open, notNow}}, {"VM_WAITING", {open}},
        {"VM_ANSWER", {open}},
    };
}

// Turns an answered notification into the place to go. No route comes back for a notice that does
// not parse or for "NOT_NOW". A document ask answered with "YES" gives a route with the answer
// "yes"; a plain click on it gives the same route without an answer.
std::optional<PushService::Route> PushService::routeFor(const QByteArray& userInfo, const QString& action)
{
    const nlohmann::json info = JsonReader::parseOrDiscarded(std::string_view(userInfo.constData(), userInfo.size()));
    const std::optional<NoticePayload> payload = NoticePayload::parse(info);
    if (!payload || action == QLatin1String("NOT_NOW")) return std::nullopt;
    Route route;
    route.eventID = QString::fromStdString(payload->eventID);
    if (payload->kind == "ask") {
        // at() throws when the key is missing, so this relies on the parse above accepting only
        // notices that have "vm".
        const nlohmann::json& vm = info.at("vm");
        const auto code = vm.find("code");
        const auto asker = vm.find("asker");
        // Both values must be well formed. If either is missing or malformed, the notice is
        // treated as a plain ask, without code or asker.
        if (code != vm.end() && asker != vm.end() && isSixteenHex(*code) && isSixteenHex(*asker)) {
            route.kind = Route::Kind::documentAsk;
            route.code = QString::fromStdString(code->get<std::string>());
            route.asker = QString::fromStdString(asker->get<std::string>());
            if (action == QLatin1String("YES")) route.answer = QStringLiteral("yes");
            else if (action == QLatin1String("NO")) route.answer = QStringLiteral("no");
        } else {
            route.kind = Route::Kind::ask;
        }
    } else if (payload->kind == "answer_received" || payload->kind == "ask_expired") {
        route.kind = Route::Kind::answer;
    } else {
        route.kind = Route::Kind::other;
    }
    return route;
}

// Builds a request from a pushed notice and hands it to the centre. A notice that does not parse
// is still shown, with the content that base() gives for no payload.
void PushService::deliver(const QByteArray& userInfo)
{
    const nlohmann::json info = JsonReader::parseOrDiscarded(std::string_view(userInfo.constData(), userInfo.size()));
    const std::optional<NoticePayload> payload = NoticePayload::parse(info);
    const EnrichedNotice content = NoticeEnricher::base(payload);
    NotificationRequest request;
    // A notice without a readable event id gets a random one, so two such notices do not share an
    // identifier.
    request.identifier = payload ? payload->eventID : Uuid::random().lowerText();
    request.title = content.title.value_or("Velmora");
    request.body = content.body;
    request.category = content.category;
    request.timeSensitive = content.timeSensitive;
    request.userInfo = info.is_object() ? info.dump() : "{}";
    // Asked for on each request; the person's sound setting is applied when the notification is
    // shown.
    request.sound = true;
    // A document ask carries its code and asker: it is answered on the
    // notification itself.
    if (const std::optional<Route> route = routeFor(userInfo, QStringLiteral("default"));
        route && route->kind == Route::Kind::documentAsk) {
        request.category = "VM_DOC_ASK";
        const NotifyPrefs prefs;
        request.body = NoticeWords::documentAskTitle(DocumentTitles().title(route->code.toStdString(), prefs));
    }
    // Shown by the desktop side, which hears of every new request.
    try {
        // A request the centre refuses by throwing is dropped, and the caller is not told.
        m_centre->add(request, 0);
    } catch (const std::exception&) {
    }
}

// An answer that leads nowhere, such as "NOT_NOW", leaves the current route in place and does not
// clear it.
void PushService::respond(const QByteArray& userInfo, const QString& action)
{
    if (const std::optional<Route> route = routeFor(userInfo, action)) setRoute(route);
}

void PushService::setPermission(Permission permission) { m_permission = permission; }

// Setting an equal route again sends no signal. For the same route to be announced twice, it has
// to be cleared in between.
void PushService::setRoute(std::optional<Route> route)
{
    if (route == m_route) return;
    m_route = std::move(route);
    emit routeChanged();
}

// The new value is stored before the signal, so a listener that asks for the standing gets the new
// one. An equal standing sends nothing, which spares the sheet a redraw.
void PushService::setStanding(const Standing& standing)
{
    if (standing == m_standing) return;
    m_standing = standing;
    emit standingChanged();
}

// Sets the standing after reconcile(), except where refresh() has found no server or no push
// service: there even a current registration must not turn the standing into setUp.
void PushService::settle(Standing::Kind kind)
{
    // Keeping the registration matched to the token says nothing about
    // whether anything here can show a notification, or be pushed one.
    if (m_standing.kind == Kind::noServer || m_standing.kind == Kind::localOnly) return;
    setStanding(Standing{kind, {}});
}

// Only keeps the token and tells of the change. A running waitForToken() sees it at its next look;
// matching it to the registration is left to tokenArrived().
void PushService::setToken(std::optional<QString> token)
{
    if (token == m_token) return;
    m_token = std::move(token);
    emit tokenChanged();
}

} // namespace velmora::app
