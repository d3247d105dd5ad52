#pragma once

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QString>
#include <QTimer>

#include <deque>
#include <functional>
#include <optional>

namespace velmora {
class NotificationCentre;
struct NotificationRequest;
} // namespace velmora

namespace velmora::app {

// Shows the notification centre's due requests through the desktop's
// notification server (org.freedesktop.Notifications) and reports the
// person's answers. The category of a request gives the buttons; a click on
// the notification itself is the action "default". Main thread only.
class DesktopNotifications : public QObject, protected QDBusContext {
    Q_OBJECT
public:
    static constexpr const char* service = "org.freedesktop.Notifications";
    static constexpr const char* path = "/org/freedesktop/Notifications";

    // Looks again whenever the centre's requests change.
    DesktopNotifications(NotificationCentre& centre, QDBusConnection bus, QObject* parent = nullptr);
    ~DesktopNotifications() override;

    // A server owns the notification name on the bus, or the bus starts one
    // when the name is called, and the last call to it was answered. A name
    // the bus only lists as one it can start is called once as this is made.
    static bool serverPresent(const QDBusConnection& bus);
    bool serverPresent() const { return serverPresent(m_bus); }

    // Shows every due request now, then waits for the next one. The sound
    // setting is read afresh for each notification shown.
    void deliverDue();

signals:
    // The user info of the answered notification and the action chosen.
    void responded(const QByteArray& userInfo, const QString& action);
    // A call found that the bus could not start the server it lists or that
    // nothing answered, or reached one after such a failure: whether a
    // server is present changed.
    void serverChanged();

private slots:
    void actionInvoked(uint id, const QString& action);
    void notificationClosed(uint id, uint reason);

private:
    // The name has a new owner (none when it was let go).
    void ownerChanged(const QString& owner);
    // Whether the last call to the server was answered; tells when that
    // changes whether a server is present.
    void noteAnswered(bool answered);
    // Calls the server once, to learn whether one answers.
    void probe();
    void show(const NotificationRequest& request);
    // Drops what a notification shown by that server carries and hands it
    // back.
    std::optional<QByteArray> forget(const QString& server, uint id);
    // The unique bus name of the server that sent the signal being handled.
    QString signalSender() const;
    void schedule();

    NotificationCentre* m_centre;
    QDBusConnection m_bus;
    QTimer m_timer;
    // What each shown notification carries, by the unique bus name of the
    // server that showed it and that server's id, oldest first. Ids are the
    // server's own: another server that takes the name numbers its own
    // notifications afresh.
    struct Shown {
        QString server;
        uint id = 0;
        QByteArray userInfo;
    };
    std::deque<Shown> m_shown;
};

} // namespace velmora::app
