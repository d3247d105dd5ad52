#pragma once

#include <QString>
#include <QUrl>

#include <functional>

namespace velmora::app {

// A one-shot reading of how this application's notifications stand, and
// the way to the system's notification settings.
namespace NotificationsHealth {

enum class Authorization { notDetermined, denied, provisional, authorized, ephemeral };

struct Snapshot {
    Authorization authorization = Authorization::notDetermined;
    bool timeSensitive = true;
    bool backgroundRefresh = true;
    bool lowPower = false;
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
};

// Where the settings come from; the desktop one asks the session's
// notification service and power profile over D-Bus.
class Source {
public:
    virtual ~Source() = default;
    virtual Settings read() = 0;
    static Source& desktop();
};

// The snapshot for a set of settings. Background refresh is always true on
// the desktop; time-sensitive is true unless it is reported disabled.
Snapshot snapshotOf(const Settings& settings);

// Reads the source now (main thread).
Snapshot snapshot(Source& source = Source::desktop());

// The system settings address the screens open for notifications.
QUrl settingsUrl();

// Asks the opener (by default the desktop's URL handler) to open the
// notification settings; false when nothing could open it.
bool openSettings(const std::function<bool(const QUrl&)>& opener = {});

} // namespace NotificationsHealth

// The sentence about App Attest that the home window logs after each load.
QString appAttestAvailabilityMessage(bool supported, const QString& systemVersion);
// For this computer: App Attest is not offered on this platform.
QString appAttestAvailabilityMessage();

} // namespace velmora::app
