#pragma once

#include <QDBusConnection>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace velmora::app {

// A one-shot reading of how this application's notifications stand, and
// the way to this desktop's notification settings.
namespace NotificationsHealth {

enum class Authorization { notDetermined, denied, provisional, authorized, ephemeral };

struct Snapshot {
    Authorization authorization = Authorization::notDetermined;
    bool timeSensitive = true;
    bool backgroundRefresh = true;
    bool lowPower = false;
    // Something on this desktop shows notifications at all. Without it the
    // authorization reads denied, but no setting can turn them on.
    bool server = true;
    bool operator==(const Snapshot&) const = default;
};

// What the notification service reports, in the platform's own values.
struct Settings {
    // 0 not determined, 1 denied, 2 authorized, 3 provisional, 4 ephemeral;
    // values added later read as authorized.
    int authorizationStatus = 0;
    // 0 not supported, 1 disabled, 2 enabled.
    int timeSensitiveSetting = 0;
    bool lowPowerMode = false;
    // A notification server runs on the session bus, or the bus starts one
    // when it is called.
    bool serverPresent = true;
};

// Where the settings come from; the desktop one asks the session's
// notification service and power profile over D-Bus.
class Source {
public:
    virtual ~Source() = default;
    virtual Settings read() = 0;
    // The session bus's.
    static Source& desktop();
    // The same reading on another bus.
    static std::unique_ptr<Source> onBus(QDBusConnection bus);
};

// A notification server answers on the bus: one owns the notification name
// now, or the bus starts one when the name is first called, and the last
// call to it did not go unanswered.
bool serverOnBus(const QDBusConnection& bus);
// What became of the last call to the notification server on `bus`: whether
// it answered (main thread). A server the bus lists but cannot start, or one
// that never answers, shows nothing, so it is not counted until a call
// reaches one again or another program takes the name.
void noteServerStarted(const QDBusConnection& bus, bool started);

// The snapshot for a set of settings. Background refresh is always true on
// the desktop; time-sensitive is true unless it is reported disabled.
Snapshot snapshotOf(const Settings& settings);

// Reads the source now (main thread).
Snapshot snapshot(Source& source = Source::desktop());

// The program and its arguments that open the notification settings of the
// desktops named in `desktops` (XDG_CURRENT_DESKTOP: names joined by ':'),
// the first whose settings program is found on `path` (PATH); none when no
// named desktop has one here.
std::optional<QStringList> settingsCommand(const QString& desktops, const QString& path);
// This session's.
std::optional<QStringList> settingsCommand();

// Starts a program with its arguments without waiting for it; true when it
// started.
using Launcher = std::function<bool(const QString& program, const QStringList& arguments)>;

// Opens this desktop's notification settings with the launcher (by default a
// detached process); false when none was found or it did not start.
bool openSettings(const Launcher& launcher = {});

// What a button that opens the notification settings runs; empty when this
// desktop's were not found, so that no button is offered that does nothing.
std::function<bool()> settingsOpener();

} // namespace NotificationsHealth

// The sentence about App Attest that the home window logs after each load.
QString appAttestAvailabilityMessage(bool supported, const QString& systemVersion);
// For this computer: App Attest is not offered on this platform.
QString appAttestAvailabilityMessage();

} // namespace velmora::app
