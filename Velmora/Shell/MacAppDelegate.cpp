#include "Velmora/Shell/MacAppDelegate.h"

#include "Velmora/Notify/PushService.h"
#include "Velmora/Shell/MacCommands.h"

#include <QFileInfo>
#include <QPointer>
#include <QTimer>

namespace velmora::app {

MacAppDelegate::MacAppDelegate(MacCommands* commands, PushService* push, QObject* parent)
    : QObject(parent), m_commands(commands ? commands : &MacCommands::shared()),
      m_push(push ? push : &PushService::shared())
{
}

void MacAppDelegate::applicationDidFinishLaunching() { m_push->start(); }

void MacAppDelegate::didRegisterForRemoteNotifications(const QByteArray& deviceToken)
{
    m_push->setToken(PushClient::tokenHex(deviceToken));
    QPointer<PushService> push = m_push;
    QTimer::singleShot(0, m_push, [push] {
        if (push) push->tokenArrived();
    });
}

void MacAppDelegate::didFailToRegisterForRemoteNotifications()
{
    // The token provider fails because no push service can be reached from
    // this computer, not for a while but at all: the standing then says what
    // is shown here instead of asking the person to try again.
    m_push->setPushServiceReachable(false);
    m_push->refresh();
}

void MacAppDelegate::openURLs(const QList<QUrl>& urls)
{
    for (const QUrl& url : urls) {
        if (QFileInfo(url.path()).suffix().toLower() == QLatin1String("pdf")) {
            m_commands->setOpenFile(url);
            return;
        }
    }
}

} // namespace velmora::app
