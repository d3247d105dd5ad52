#include "Velmora/Devices/DeviceListWatcher.h"

#include "VelmoraVault/Platform/Defaults.h"
#include "VelmoraVault/Portable/DeviceListWatcher.h"

#include <QtConcurrent/QtConcurrentRun>

namespace velmora::app {

DeviceListWatcher::DeviceListWatcher(PortableIdentity& identity, std::shared_ptr<Defaults> defaults, std::string key)
    : m_watcher(std::make_unique<velmora::DeviceListWatcher>(identity, std::move(defaults),
                                                             velmora::DeviceListWatcher::Post{}, std::move(key)))
{
}

DeviceListWatcher::~DeviceListWatcher() = default;

const std::string& DeviceListWatcher::key() const { return m_watcher->key(); }

QFuture<std::optional<DeviceListing>> DeviceListWatcher::check(Date now, const QTimeZone& zone)
{
    velmora::DeviceListWatcher* watcher = m_watcher.get();
    const std::string zoneID = zone.id().toStdString();
    return QtConcurrent::run([watcher, now, zoneID] { return watcher->check(now, zoneID); });
}

} // namespace velmora::app
