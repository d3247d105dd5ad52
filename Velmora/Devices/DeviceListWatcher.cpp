/*
 * Wraps the portable device-list watcher so that its blocking work runs on a private pool and
 * callers get futures. Both check and note queue onto that one-thread pool, so the shared watcher
 * sees one job at a time, in the order the calls were made.
 */
#include "Velmora/Devices/DeviceListWatcher.h"

#include "VelmoraVault/Platform/Defaults.h"
#include "VelmoraVault/Portable/DeviceListWatcher.h"

#include <QtConcurrent/QtConcurrentRun>

namespace velmora::app {

namespace {

// An empty function stands for "no centre given" and leaves the choice of centre to the portable
// watcher. Otherwise the raw pointer is captured, so the centre must live as long as notices can
// be posted.
velmora::DeviceListWatcher::Post postTo(NotificationCentre* centre)
{
    if (!centre) return {};
    return [centre](const velmora::DeviceListWatcher::Notice& notice) {
        velmora::DeviceListWatcher::post(*centre, notice);
    };
}

} // namespace

DeviceListWatcher::DeviceListWatcher(PortableIdentity& identity, std::shared_ptr<Defaults> defaults, std::string key,
                                     NotificationCentre* centre)
    : m_watcher(std::make_unique<velmora::DeviceListWatcher>(identity, std::move(defaults), postTo(centre),
                                                             std::move(key)))
{
    m_order.setMaxThreadCount(1);
}

// Defined here because the header only declares the portable watcher, and unique_ptr needs the
// full type to delete it. Members are destroyed in reverse order, so m_order goes first and waits
// for its jobs while the watcher they point to still exists.
DeviceListWatcher::~DeviceListWatcher() = default;

const std::string& DeviceListWatcher::key() const { return m_watcher->key(); }

QFuture<std::optional<DeviceListing>> DeviceListWatcher::check(Date now, const QTimeZone& zone)
{
    velmora::DeviceListWatcher* watcher = m_watcher.get();
    const std::string zoneID = zone.id().toStdString();
    return QtConcurrent::run(&m_order, [watcher, now, zoneID] { return watcher->check(now, zoneID); });
}

QFuture<void> DeviceListWatcher::note(const DeviceListing& listing, Date now, const QTimeZone& zone)
{
    // The job captures the listing and zone text by value, since the caller's references may be
    // gone by the time it runs.
    velmora::DeviceListWatcher* watcher = m_watcher.get();
    const std::string zoneID = zone.id().toStdString();
    return QtConcurrent::run(&m_order, [watcher, listing, now, zoneID] { watcher->note(listing, now, zoneID); });
}

} // namespace velmora::app
