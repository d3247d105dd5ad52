#pragma once

#include "VelmoraVault/Portable/PortableValues.h"

#include <QFuture>
#include <QTimeZone>

#include <memory>
#include <optional>
#include <string>

namespace velmora {
class Defaults;
class PortableIdentity;
} // namespace velmora

namespace velmora::app {

// Watches this mark's device list between launches. So far it reads the
// listing; comparing it with the snapshot under its defaults key and posting
// a notice per change arrive with the device screens.
class DeviceListWatcher {
public:
    static constexpr const char* seenKey = "velmora.devicelist.seen.v1";

    // `identity` must outlive the watcher.
    DeviceListWatcher(PortableIdentity& identity, std::shared_ptr<Defaults> defaults, std::string key = seenKey);

    const std::string& key() const { return m_key; }

    // The listing, or none when it could not be read. Never fails.
    QFuture<std::optional<DeviceListing>> check(Date now, const QTimeZone& zone);

private:
    PortableIdentity* m_identity;
    std::shared_ptr<Defaults> m_defaults;
    std::string m_key;
};

} // namespace velmora::app
