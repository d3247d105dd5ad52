#include "Velmora/Frame/NotificationsHealth.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDesktopServices>
#include <QSysInfo>

namespace velmora::app {

namespace NotificationsHealth {

namespace {

// A desktop notification server has no per-application permission: when one
// runs on the session bus, notifications are allowed; without one nothing
// can be shown, which the screens should hear as "denied".
class DesktopSource final : public Source {
public:
    Settings read() override
    {
        Settings settings;
        settings.timeSensitiveSetting = 0; // the desktop has no such setting
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected() || bus.interface() == nullptr) {
            settings.authorizationStatus = 1;
            return settings;
        }
        const QDBusReply<bool> owned =
            bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications"));
        settings.authorizationStatus = owned.isValid() && owned.value() ? 2 : 1;

        QDBusInterface profiles(QStringLiteral("net.hadess.PowerProfiles"), QStringLiteral("/net/hadess/PowerProfiles"),
                                QStringLiteral("net.hadess.PowerProfiles"), QDBusConnection::systemBus());
        if (profiles.isValid()) {
            settings.lowPowerMode = profiles.property("ActiveProfile").toString() == QLatin1String("power-saver");
        }
        return settings;
    }
};

} // namespace

Source& Source::desktop()
{
    static DesktopSource source;
    return source;
}

Snapshot snapshotOf(const Settings& settings)
{
    Snapshot snapshot;
    switch (settings.authorizationStatus) {
    case 0: snapshot.authorization = Authorization::notDetermined; break;
    case 1: snapshot.authorization = Authorization::denied; break;
    case 2: snapshot.authorization = Authorization::authorized; break;
    case 3: snapshot.authorization = Authorization::provisional; break;
    case 4: snapshot.authorization = Authorization::ephemeral; break;
    default: snapshot.authorization = Authorization::authorized; break;
    }
    snapshot.timeSensitive = settings.timeSensitiveSetting != 1;
    snapshot.backgroundRefresh = true;
    snapshot.lowPower = settings.lowPowerMode;
    return snapshot;
}

Snapshot snapshot(Source& source)
{
    return snapshotOf(source.read());
}

QUrl settingsUrl()
{
    return QUrl(QStringLiteral("x-apple.systempreferences:com.apple.Notifications-Settings.extension"));
}

bool openSettings(const std::function<bool(const QUrl&)>& opener)
{
    const QUrl url = settingsUrl();
    if (opener) {
        return opener(url);
    }
    return QDesktopServices::openUrl(url);
}

} // namespace NotificationsHealth

QString appAttestAvailabilityMessage(bool supported, const QString& systemVersion)
{
    if (supported) {
        return QStringLiteral("Apple's App Attest is available on this Mac (") + systemVersion
               + QStringLiteral("). Custody can be Apple-confirmed here.");
    }
    return QStringLiteral("Apple's App Attest is not available to this app on ") + systemVersion
           + QStringLiteral(". Custody for this Mac says Apple did not check it.");
}

QString appAttestAvailabilityMessage()
{
    return appAttestAvailabilityMessage(false, QSysInfo::prettyProductName());
}

} // namespace velmora::app
