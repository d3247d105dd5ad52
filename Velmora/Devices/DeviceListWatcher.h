#pragma once

#include "VelmoraVault/Portable/PortableValues.h"

#include <QFuture>
#include <QThreadPool>
#include <QTimeZone>

#include <memory>
#include <optional>
#include <string>

namespace velmora {
class Defaults;
class DeviceListWatcher;
class NotificationCentre;
class PortableIdentity;
} // namespace velmora

namespace velmora::app {

// The device-list watcher as the window uses it: its check runs off the main
// thread, because reading the listing waits on the directory.
class DeviceListWatcher {
public:
    static constexpr const char* seenKey = "velmora.devicelist.seen.v1";

    // `identity` must outlive the watcher, and `centre` too when given;
    // without one the notices go to the shared notification centre.
    DeviceListWatcher(PortableIdentity& identity, std::shared_ptr<Defaults> defaults, std::string key = seenKey,
                      NotificationCentre* centre = nullptr);
    ~DeviceListWatcher();

    const std::string& key() const;

    // The listing, or none when it could not be read. Never fails. One check
    // runs at a time: the watcher must outlive it.
    QFuture<std::optional<DeviceListing>> check(Date now, const QTimeZone& zone);
    // Compares a listing the application read itself and tells its changes,
    // after the checks and listings handed in before it. Never fails.
    QFuture<void> note(const DeviceListing& listing, Date now, const QTimeZone& zone);

private:
    std::unique_ptr<velmora::DeviceListWatcher> m_watcher;
    // One thread, so that listings are compared in the order they were read.
    QThreadPool m_order;
};

} // namespace velmora::app
