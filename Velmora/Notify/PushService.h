#pragma once

#include "VelmoraVault/Directory/Url.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace velmora::app {

namespace PushClient {
// Lower-case hexadecimal, two digits per byte, in byte order, no separators.
QString tokenHex(const QByteArray& token);
} // namespace PushClient

// The application's notification service as the shell needs it so far: the
// fields the home window and the application delegate read and write. The
// notification centre, its categories and the directory's push registration
// arrive with the notification subsystem.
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
        std::optional<QString> answer;
        bool operator==(const Route&) const = default;
    };

    struct Standing {
        enum class Kind { failed, unknown, offInSettings, notSetUp, setUp };
        Kind kind = Kind::unknown;
        // The complete sentence of `failed`.
        QString sentence;
        bool operator==(const Standing&) const = default;
        static Standing failed(QString sentence) { return Standing{Kind::failed, std::move(sentence)}; }
    };

    static PushService& shared();

    // Called once at launch, on the main thread.
    void start();
    bool started() const { return m_started; }
    // After `token` is set: brings an existing push registration made with
    // another token up to date. No registration is ever made in this build,
    // so there is none to update.
    void tokenArrived();
    // Asks the system to register this computer for remote notifications;
    // the answer comes back through the application delegate.
    void turnOn();
    // Who answers a registration request: the application sets it; without
    // one nothing is asked.
    void setRegistrar(std::function<void()> registrar) { m_registrar = std::move(registrar); }
    // Keeps the directory base and this Mac's mark number for the push set-up.
    void update(const Url& base, const QString& locator);
    std::optional<Url> base() const { return m_base; }
    QString locator() const { return m_locator; }

    std::optional<Route> route() const { return m_route; }
    Standing standing() const { return m_standing; }
    std::optional<QString> token() const { return m_token; }
    // Equal values are stored silently; a change notifies once.
    void setRoute(std::optional<Route> route);
    void setStanding(const Standing& standing);
    void setToken(std::optional<QString> token);

signals:
    void routeChanged();
    void standingChanged();
    void tokenChanged();

private:
    PushService() = default;
    bool m_started = false;
    std::function<void()> m_registrar;
    std::optional<Url> m_base;
    QString m_locator;
    std::optional<Route> m_route;
    Standing m_standing;
    std::optional<QString> m_token;
};

} // namespace velmora::app
