#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QUrl>

namespace velmora::app {

class MacCommands;
class PushService;

// Connects the platform's application events to the rest of the program. It
// holds no state of its own; every method runs on the main thread.
class MacAppDelegate : public QObject {
    Q_OBJECT
public:
    // The shared command object and notification service unless given.
    explicit MacAppDelegate(MacCommands* commands = nullptr, PushService* push = nullptr, QObject* parent = nullptr);

    void applicationDidFinishLaunching();
    void didRegisterForRemoteNotifications(const QByteArray& deviceToken);
    void didFailToRegisterForRemoteNotifications();
    // The first file whose extension is "pdf" in any case goes to the home
    // window; the rest are ignored.
    void openURLs(const QList<QUrl>& urls);
    bool applicationShouldTerminateAfterLastWindowClosed() const { return true; }

private:
    MacCommands* m_commands;
    PushService* m_push;
};

} // namespace velmora::app
