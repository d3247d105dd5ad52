#pragma once

#include "VelmoraVault/Portable/PortableValues.h"

#include <QFuture>
#include <QTimeZone>

#include <memory>
#include <optional>
#include <string>

namespace velmora {
class Defaults;
class DeviceListWatcher;
class PortableIdentity;
} // namespace velmora

namespace velmora::app {

// The device-list watcher as the window uses it: its check runs off the main
// thread, because reading the listing waits on the directory.
class DeviceListWatcher {
public:
    static constexpr const char* seenKey = "velmora.devicelist.seen.v1";

    // `identity` must outlive the watcher.
    DeviceListWatcher(PortableIdentity& identity, std::shared_ptr<Defaults> defaults, std::string key = seenKey);
    ~DeviceListWatcher();

    const std::string& key() const;

    // The listing, or none when it could not be read. Never fails. One check
    // runs at a time: the watcher must outlive it.
    QFuture<std::optional<DeviceListing>> check(Date now, const QTimeZone& zone);

private:
    std::unique_ptr<velmora::DeviceListWatcher> m_watcher;
};

} // namespace velmora::app
