#include "Velmora/Notify/DesktopNotifications.h"

#include "Velmora/Frame/AfterWork.h"
#include "Velmora/Frame/NotificationsHealth.h"

#include "VelmoraVault/Notices/NoticeStores.h"
#include "VelmoraVault/Platform/NotificationCentre.h"

#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDateTime>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

#include <algorithm>
#include <cmath>

namespace velmora::app {

namespace {

// A desktop notification keeps at most this many answers waiting; older ones
// are forgotten so a long run does not grow without end.
constexpr int maxShown = 200;
// Timers take milliseconds as an int: wait at most a day, then look again.
constexpr double maxWaitSeconds = 24 * 60 * 60;

// How long the look at a server the bus would start waits for its answer:
// a server that is there answers well within it, and one the bus starts
// but that never takes its name is not counted for longer.
constexpr int probeMs = 10000;

// The errors of a call that reached no server: nothing owns the name and the
// bus could not start the server it lists for it, or nothing answered (a
// program that ends without taking the name, or never takes it, or a server
// that hangs). Any other answer, an error included, came from a server.
bool unanswered(const QDBusError& error)
{
    const QString name = error.name();
    return error.type() == QDBusError::ServiceUnknown || error.type() == QDBusError::NoReply
        || error.type() == QDBusError::TimedOut || name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")
        || name.startsWith(QLatin1String("org.freedesktop.DBus.Error.Spawn."));
}

} // namespace

DesktopNotifications::DesktopNotifications(NotificationCentre& centre, QDBusConnection bus, QObject* parent)
    : QObject(parent), m_centre(&centre), m_bus(std::move(bus))
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &DesktopNotifications::deliverDue);
    // A request may be added from any thread; the look happens here.
    m_centre->setOnChange([back = HandBack(this), self = this] { back([self] { self->deliverDue(); }); });
    // Only the notification server may say what the person answered: any
    // other program on the bus can send a signal under the same path and
    // interface. Naming the service makes the bus deliver signals from the
    // name's current owner alone, followed across a restart of the server.
    m_bus.connect(QString::fromLatin1(service), QString::fromLatin1(path), QString::fromLatin1(service),
                  QStringLiteral("ActionInvoked"), this, SLOT(actionInvoked(uint, QString)));
    m_bus.connect(QString::fromLatin1(service), QString::fromLatin1(path), QString::fromLatin1(service),
                  QStringLiteral("NotificationClosed"), this, SLOT(notificationClosed(uint, uint)));
    // Whoever owns the name next did not show what the last owner showed.
    auto* watcher = new QDBusServiceWatcher(QString::fromLatin1(service), m_bus,
                                            QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& owner) { ownerChanged(owner); });
    // A name the bus only lists as one it can start counts only while it
    // answers: it is called once now, rather than when the first
    // notification is due.
    if (m_bus.isConnected() && m_bus.interface() != nullptr
        && !m_bus.interface()->isServiceRegistered(QString::fromLatin1(service)).value())
        probe();
}

DesktopNotifications::~DesktopNotifications() { m_centre->setOnChange({}); }

bool DesktopNotifications::serverPresent(const QDBusConnection& bus)
{
    return NotificationsHealth::serverOnBus(bus);
}

void DesktopNotifications::deliverDue()
{
    std::vector<NotificationRequest> due;
    try {
        due = m_centre->takeDue();
    } catch (const std::exception&) {
        // The list could not be rewritten: the requests stay and are tried
        // again at the next look.
    }
    for (const NotificationRequest& request : due) show(request);
    schedule();
}

void DesktopNotifications::schedule()
{
    const std::optional<Date> next = m_centre->nextDue();
    if (!next) {
        m_timer.stop();
        return;
    }
    const double now = QDateTime::currentMSecsSinceEpoch() / 1000.0;
    const double wait = std::clamp(next->secondsSince1970 - now, 0.0, maxWaitSeconds);
    m_timer.start(static_cast<int>(std::ceil(wait * 1000)));
}

void DesktopNotifications::show(const NotificationRequest& request)
{
    QStringList actions;
    actions << QStringLiteral("default") << QString();
    if (const auto list = m_centre->actions(request.category))
        for (const NotificationAction& action : *list)
            actions << QString::fromStdString(action.identifier) << QString::fromStdString(action.title);
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("com.corvane.velmora.mac"));
    // A request may sound only while the person's sound setting, read now
    // rather than when the request was made, is on.
    if (!request.sound || !NotifyPrefs().sound()) hints.insert(QStringLiteral("suppress-sound"), true);
    // A waiting request stays in the desktop's notification list only while
    // the person keeps it there; otherwise it goes once it has been shown.
    if ((request.category == "VM_ASK" || request.category == "VM_DOC_ASK") && !NotifyPrefs().live())
        hints.insert(QStringLiteral("transient"), true);
    // Critical for what must not wait, normal otherwise.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(request.timeSensitive ? 2 : 1)));

    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(service), QString::fromLatin1(path),
                                                       QString::fromLatin1(service), QStringLiteral("Notify"));
    call << QStringLiteral("Velmora") << uint(0) << QString() << QString::fromStdString(request.title)
         << QString::fromStdString(request.body) << actions << hints << int(-1);
    // Not waited for: the server may be slow, and the window must not be.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    const QByteArray userInfo = QByteArray::fromStdString(request.userInfo);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, userInfo](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        const QDBusPendingReply<uint> reply = *done;
        // A server the bus lists but cannot start (its program missing or
        // failing), or one that does not answer, shows nothing: the person is
        // told there is none rather than that changes are shown here.
        const bool unstarted = reply.isError() && unanswered(reply.error());
        if (unstarted || !reply.isError()) noteAnswered(!unstarted);
        if (reply.isError()) return;
        // The server that answered: its signals alone speak for this id.
        const QString server = reply.reply().service();
        if (server.isEmpty()) return;
        forget(server, reply.value());
        while (m_shown.size() >= maxShown) m_shown.pop_front();
        m_shown.push_back(Shown{server, reply.value(), userInfo});
    });
}

std::optional<QByteArray> DesktopNotifications::forget(const QString& server, uint id)
{
    if (server.isEmpty()) return std::nullopt;
    const auto it = std::find_if(m_shown.begin(), m_shown.end(),
                                 [&](const Shown& shown) { return shown.id == id && shown.server == server; });
    if (it == m_shown.end()) return std::nullopt;
    QByteArray userInfo = std::move(it->userInfo);
    m_shown.erase(it);
    return userInfo;
}

QString DesktopNotifications::signalSender() const
{
    return calledFromDBus() ? message().service() : QString();
}

void DesktopNotifications::actionInvoked(uint id, const QString& action)
{
    if (const std::optional<QByteArray> userInfo = forget(signalSender(), id)) emit responded(*userInfo, action);
}

void DesktopNotifications::notificationClosed(uint id, uint)
{
    forget(signalSender(), id);
}

void DesktopNotifications::ownerChanged(const QString& owner)
{
    m_shown.clear();
    // A program that takes the name is a server again, whatever the last
    // one did.
    if (!owner.isEmpty()) noteAnswered(true);
}

void DesktopNotifications::noteAnswered(bool answered)
{
    const bool before = serverPresent();
    NotificationsHealth::noteServerStarted(m_bus, answered);
    if (serverPresent() != before) emit serverChanged();
}

void DesktopNotifications::probe()
{
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(service), QString::fromLatin1(path),
                                                       QString::fromLatin1(service), QStringLiteral("GetCapabilities"));
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, probeMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        noteAnswered(!(done->isError() && unanswered(done->error())));
    });
}

} // namespace velmora::app
