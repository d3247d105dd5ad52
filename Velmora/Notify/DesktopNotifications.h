#pragma once

#include <QByteArray>
#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QTimer>

#include <deque>
#include <functional>
#include <optional>
#include <utility>

namespace velmora {
class NotificationCentre;
struct NotificationRequest;
} // namespace velmora

namespace velmora::app {

// Shows the notification centre's due requests through the desktop's
// notification server (org.freedesktop.Notifications) and reports the
// person's answers. The category of a request gives the buttons; a click on
// the notification itself is the action "default". Main thread only.
class DesktopNotifications : public QObject {
    Q_OBJECT
public:
    static constexpr const char* service = "org.freedesktop.Notifications";
    static constexpr const char* path = "/org/freedesktop/Notifications";

    // Looks again whenever the centre's requests change.
    DesktopNotifications(NotificationCentre& centre, QDBusConnection bus, QObject* parent = nullptr);
    ~DesktopNotifications() override;

    // A server owns the notification name on the bus.
    static bool serverPresent(const QDBusConnection& bus);
    bool serverPresent() const { return serverPresent(m_bus); }

    // Shows every due request now, then waits for the next one. The sound
    // setting is read afresh for each notification shown.
    void deliverDue();

signals:
    // The user info of the answered notification and the action chosen.
    void responded(const QByteArray& userInfo, const QString& action);

private slots:
    void actionInvoked(uint id, const QString& action);
    void notificationClosed(uint id, uint reason);

private:
    void show(const NotificationRequest& request);
    // Drops what a shown notification carries and hands it back.
    std::optional<QByteArray> forget(uint id);
    void schedule();

    NotificationCentre* m_centre;
    QDBusConnection m_bus;
    QTimer m_timer;
    // What each shown notification carries, by the server's id, oldest
    // first.
    std::deque<std::pair<uint, QByteArray>> m_shown;
};

} // namespace velmora::app
