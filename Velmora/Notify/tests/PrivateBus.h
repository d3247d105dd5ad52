#pragma once

// A private D-Bus daemon with a notification server of the test's own, so
// that tests never reach the desktop's session bus.

#include <QDBusConnection>
#include <QObject>
#include <QProcess>
#include <QList>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>

#include <QtCore/qglobal.h>

namespace velmora::app::test {

class PrivateBus {
public:
    // A name the bus starts a program for on the first call to it.
    struct Startable {
        QString name;
        QString program;
        QStringList arguments;
    };

    // The bus starts only what is named here, never the services installed
    // on this computer.
    explicit PrivateBus(const QList<Startable>& startable = {});
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool started() const { return !m_address.isEmpty(); }
    // A new connection of this bus under its own name.
    QDBusConnection connect(const QString& name) const;

private:
    QTemporaryDir m_folder;
    QProcess m_daemon;
    QString m_address;
    QStringList m_names;
};

// Records every notification it is asked to show and answers as the
// person would.
class NotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Shown {
        uint id = 0;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
    };

    // Owns the notification name on the bus.
    bool install(QDBusConnection bus);
    const QList<Shown>& shown() const { return m_shown; }
    void answer(uint id, const QString& action) { emit ActionInvoked(id, action); }

public slots:
    uint Notify(const QString& app, uint replaces, const QString& icon, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap& hints, int timeout);
    QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }
    void CloseNotification(uint id) { emit NotificationClosed(id, 3); }

signals:
    void ActionInvoked(uint id, const QString& action);
    void NotificationClosed(uint id, uint reason);

private:
    QList<Shown> m_shown;
    uint m_next = 1;
};

} // namespace velmora::app::test
