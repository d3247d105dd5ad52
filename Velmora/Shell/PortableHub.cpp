/*
 * Holds one identity and builds the devices model and the list watcher over it, each on first
 * request, so that both work from the same identity and later calls return the same objects.
 */
#include "Velmora/Shell/PortableHub.h"

#include "Velmora/Devices/DeviceListWatcher.h"
#include "Velmora/Devices/DevicesModel.h"
#include "VelmoraVault/Directory/DirectoryBase.h"
#include "VelmoraVault/Platform/Defaults.h"
#include "VelmoraVault/Portable/LivePortableIdentity.h"

namespace velmora::app {

PortableHub::PortableHub(std::shared_ptr<PortableIdentity> identity) : m_identity(std::move(identity)) {}

PortableHub::~PortableHub() = default;

PortableHub& PortableHub::shared()
{
    // Made once, on the first call, and never deleted: references taken from it stay valid while
    // other statics are destroyed at exit.
    static PortableHub* hub = [] {
        const Url base = DirectoryBase::resolve(DirectoryBase::Build::release, *Defaults::standard());
        return new PortableHub(std::make_shared<LivePortableIdentity>(base));
    }();
    return *hub;
}

DevicesModel& PortableHub::devices()
{
    if (!m_devices) m_devices = std::make_unique<DevicesModel>(*m_identity);
    return *m_devices;
}

DeviceListWatcher& PortableHub::watcher()
{
    if (!m_watcher) m_watcher = std::make_unique<DeviceListWatcher>(*m_identity, Defaults::standard());
    return *m_watcher;
}

} // namespace velmora::app
