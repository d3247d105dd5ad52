#include "Velmora/Frame/NotificationsHealth.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDir>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QSysInfo>

#include <vector>

namespace velmora::app {

namespace NotificationsHealth {

namespace {

// A desktop notification server has no per-application permission: when one
// runs on the session bus, notifications are allowed. Without one nothing
// can be shown: that reads as denied, and as no server, so that no screen
// sends the person to a setting that cannot change it.
class DesktopSource final : public Source {
public:
    explicit DesktopSource(QDBusConnection bus) : m_bus(std::move(bus)) {}

    Settings read() override
    {
        Settings settings;
        settings.timeSensitiveSetting = 0; // the desktop has no such setting
        const bool present = serverOnBus(m_bus);
        settings.serverPresent = present;
        settings.authorizationStatus = present ? 2 : 1;
        if (!present) return settings;

        QDBusInterface profiles(QStringLiteral("net.hadess.PowerProfiles"), QStringLiteral("/net/hadess/PowerProfiles"),
                                QStringLiteral("net.hadess.PowerProfiles"), QDBusConnection::systemBus());
        if (profiles.isValid()) {
            settings.lowPowerMode = profiles.property("ActiveProfile").toString() == QLatin1String("power-saver");
        }
        return settings;
    }

private:
    QDBusConnection m_bus;
};

// Each desktop's own notification settings, by the name it gives itself in
// XDG_CURRENT_DESKTOP (compared without case), the programs tried in order.
struct DesktopSettings {
    const char* desktop;
    std::vector<QStringList> commands;
};

const std::vector<DesktopSettings>& knownDesktops()
{
    static const std::vector<DesktopSettings> desktops{
        {"GNOME", {{"gnome-control-center", "notifications"}}},
        {"KDE", {{"systemsettings", "kcm_notifications"}, {"systemsettings5", "kcm_notifications"}}},
        {"XFCE", {{"xfce4-notifyd-config"}}},
        {"X-Cinnamon", {{"cinnamon-settings", "notifications"}}},
        {"Cinnamon", {{"cinnamon-settings", "notifications"}}},
        {"MATE", {{"mate-notification-properties"}}},
        {"LXQt", {{"lxqt-config-notificationd"}}},
    };
    return desktops;
}

// The buses (by connection name) on which the last call to the notification
// server went unanswered: the bus could not start it, or it never answered.
QSet<QString>& unanswering()
{
    static QSet<QString> buses;
    return buses;
}

} // namespace

void noteServerStarted(const QDBusConnection& bus, bool started)
{
    if (started) unanswering().remove(bus.name());
    else unanswering().insert(bus.name());
}

bool serverOnBus(const QDBusConnection& bus)
{
    if (!bus.isConnected() || bus.interface() == nullptr) return false;
    // A server that does not answer shows nothing, whoever holds its name.
    if (unanswering().contains(bus.name())) return false;
    const QString name = QStringLiteral("org.freedesktop.Notifications");
    const QDBusReply<bool> owned = bus.interface()->isServiceRegistered(name);
    if (owned.isValid() && owned.value()) return true;
    // Many desktops start their server on the first call to the name: the
    // bus lists such a name as one it can start.
    const QDBusReply<QStringList> startable = bus.interface()->activatableServiceNames();
    return startable.isValid() && startable.value().contains(name);
}

Source& Source::desktop()
{
    static DesktopSource source(QDBusConnection::sessionBus());
    return source;
}

std::unique_ptr<Source> Source::onBus(QDBusConnection bus)
{
    return std::make_unique<DesktopSource>(std::move(bus));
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
    snapshot.server = settings.serverPresent;
    return snapshot;
}

Snapshot snapshot(Source& source)
{
    return snapshotOf(source.read());
}

std::optional<QStringList> settingsCommand(const QString& desktops, const QString& path)
{
    QStringList folders;
    for (const QString& folder : path.split(QDir::listSeparator(), Qt::SkipEmptyParts))
        // Only whole paths: a relative entry would find programs in whatever
        // folder the application was started from.
        if (QDir::isAbsolutePath(folder)) folders << folder;
    if (folders.isEmpty()) return std::nullopt;
    for (const QString& name : desktops.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        for (const DesktopSettings& known : knownDesktops()) {
            if (name.compare(QLatin1String(known.desktop), Qt::CaseInsensitive) != 0) continue;
            for (const QStringList& command : known.commands) {
                const QString program = QStandardPaths::findExecutable(command.front(), folders);
                if (program.isEmpty()) continue;
                QStringList found = command;
                found.front() = program;
                return found;
            }
        }
    }
    return std::nullopt;
}

std::optional<QStringList> settingsCommand()
{
    return settingsCommand(qEnvironmentVariable("XDG_CURRENT_DESKTOP"), qEnvironmentVariable("PATH"));
}

bool openSettings(const Launcher& launcher)
{
    const std::optional<QStringList> command = settingsCommand();
    if (!command) return false;
    const QString program = command->front();
    const QStringList arguments = command->mid(1);
    if (launcher) return launcher(program, arguments);
    return QProcess::startDetached(program, arguments);
}

std::function<bool()> settingsOpener()
{
    if (!settingsCommand()) return {};
    return [] { return openSettings(); };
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
