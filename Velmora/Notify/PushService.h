#pragma once

#include "Velmora/Frame/NotificationsHealth.h"
#include "VelmoraVault/Directory/Url.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QFuture>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora {
class Defaults;
class NotificationCentre;
struct NotificationAction;
} // namespace velmora

namespace velmora::app {

class DesktopNotifications;

namespace PushClient {
// Lower-case hexadecimal, two digits per byte, in byte order, no separators.
QString tokenHex(const QByteArray& token);
} // namespace PushClient

// The application's one notification object: this Mac's push set-up with
// the directory (registration, keeping it matched to the token, turning it
// off), the notification categories, and what a shown notification and the
// person's answer to it lead to. Main thread only; the directory and key
// work runs on a worker and comes back here.
class PushService : public QObject {
    Q_OBJECT
public:
    struct Route {
        enum class Kind { documentAsk, ask, answer, other };
        Kind kind = Kind::other;
        QString eventID;
        // For a document ask only.
        QString code;
        QString asker;
        // "yes" or "no" when the person chose a button of the notification.
        std::optional<QString> answer;
        bool operator==(const Route&) const = default;
    };

    struct Standing {
        // `noServer`: nothing on this desktop shows notifications, so no
        // setting of this application can turn them on. `localOnly`: a
        // notification server shows what this computer itself finds, but no
        // push service can reach it, so there is nothing to register.
        enum class Kind { failed, unknown, offInSettings, noServer, localOnly, notSetUp, setUp };
        Kind kind = Kind::unknown;
        // The complete sentence of `failed`.
        QString sentence;
        bool operator==(const Standing&) const = default;
        static Standing failed(QString sentence) { return Standing{Kind::failed, std::move(sentence)}; }
    };

    using Permission = NotificationsHealth::Authorization;

    // The sentence shown for a standing.
    static QString sentence(const Standing& standing);

    static PushService& shared();
    // A service of its own, for tests; the application uses `shared()`.
    PushService(NotificationsHealth::Source& source, NotificationCentre& centre, std::shared_ptr<Defaults> standard);
    ~PushService() override;

    // Called once at launch: installs the categories and starts showing the
    // centre's due notifications on `bus`, then reads the standing.
    void start(const QDBusConnection& bus = QDBusConnection::sessionBus());
    bool started() const { return m_started; }
    DesktopNotifications* desktop() const { return m_desktop; }

    // The directory and the mark, whenever either is known or changes.
    void update(const Url& base, const QString& locator);
    std::optional<Url> base() const { return m_base; }
    QString locator() const { return m_locator; }

    QFuture<void> refresh();
    QFuture<void> tokenArrived();
    QFuture<void> turnOn();
    // Registers again; answers whether it succeeded (the standing is left
    // alone on a failure).
    QFuture<bool> registerAgain();
    QFuture<void> turnOff();
    QFuture<void> reconcile();

    // Who answers a registration request: it later sets the token (and runs
    // tokenArrived) or reports a failure; without one nothing is asked.
    void setRegistrar(std::function<void()> registrar) { m_registrar = std::move(registrar); }
    // Whether a push service can reach this computer at all. Without one no
    // registration can succeed: none is tried, and the standing says what
    // this computer shows of its own.
    void setPushServiceReachable(bool reachable) { m_pushServiceReachable = reachable; }
    bool pushServiceReachable() const { return m_pushServiceReachable; }
    // How long turnOn waits for a token: checks, and the pause between them.
    void setTokenWait(int checks, int pauseMs)
    {
        m_tokenChecks = checks;
        m_tokenPauseMs = pauseMs;
    }

    // The seven categories this Mac installs.
    static std::map<std::string, std::vector<NotificationAction>> categories();
    // Where a notification's user info (JSON object text) and the action the
    // person chose ("default" for a click) lead.
    static std::optional<Route> routeFor(const QByteArray& userInfo, const QString& action);
    // A remote notification arriving: it is shown at once.
    void deliver(const QByteArray& userInfo);
    // The person answered a shown notification.
    void respond(const QByteArray& userInfo, const QString& action);

    std::optional<Route> route() const { return m_route; }
    Standing standing() const { return m_standing; }
    Permission permission() const { return m_permission; }
    std::optional<QString> token() const { return m_token; }
    bool isRegistered() const;
    // Equal values are stored silently; a change notifies once.
    void setRoute(std::optional<Route> route);
    void setStanding(const Standing& standing);
    void setToken(std::optional<QString> token);

signals:
    void routeChanged();
    void standingChanged();
    void tokenChanged();

private:
    struct Outcome {
        bool ok = true;
        bool declined = false;
        QString sentence;
    };
    // Runs one set-up step (on a worker) and says how it ended.
    static Outcome attempt(const std::function<void()>& step);
    void setPermission(Permission permission);
    // The standing a token check leads to, unless nothing here shows
    // notifications.
    void settle(Standing::Kind kind);
    QFuture<Outcome> runRegister();
    QFuture<void> waitForToken(int checksLeft);
    QString storedFingerprint() const;

    NotificationsHealth::Source* m_source;
    NotificationCentre* m_centre;
    std::shared_ptr<Defaults> m_standard;
    DesktopNotifications* m_desktop = nullptr;
    bool m_started = false;
    std::function<void()> m_registrar;
    bool m_pushServiceReachable = true;
    int m_tokenChecks = 50;
    int m_tokenPauseMs = 100;
    std::optional<Url> m_base;
    QString m_locator;
    std::optional<Route> m_route;
    Standing m_standing;
    Permission m_permission = Permission::notDetermined;
    std::optional<QString> m_token;
};

} // namespace velmora::app
