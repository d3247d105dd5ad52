#include "Velmora/Devices/PortableHub.h"

#include "Velmora/Artefacts/VelmoraMark.h"
#include "Velmora/Devices/DeviceListWatcher.h"
#include "Velmora/Devices/DevicesModel.h"
#include "Velmora/Devices/QtProximityQueue.h"
#include "Velmora/Devices/QtProximityRadio.h"
#include "VelmoraVault/Directory/DirectoryBase.h"
#include "VelmoraVault/Platform/Defaults.h"
#include "VelmoraVault/Portable/LivePortableIdentity.h"

namespace velmora::app {

PortableHub::PortableHub(std::shared_ptr<PortableIdentity> identity) : m_identity(std::move(identity)) {}

PortableHub::~PortableHub() = default;

PortableHub& PortableHub::shared()
{
    static PortableHub* hub = [] {
        const Url base = DirectoryBase::resolve(DirectoryBase::Build::release, *Defaults::standard());
        auto live = std::make_shared<LivePortableIdentity>(base);
        // The pairing check's radio and its queue live as long as the hub.
        static QtProximityQueue queue;
        static const std::unique_ptr<ProximityRadio> radio = makeProximityRadio();
        live->useRadio(radio.get(), &queue);
        live->useMarkDrawer([](const Bytes& root) {
            const VelmoraMark::Mark mark = VelmoraMark::make(root);
            return LivePortableIdentity::DrawnMark{mark.locator.toStdString(), mark.path.toStdString(), mark.width};
        });
        return new PortableHub(std::move(live));
    }();
    return *hub;
}

DevicesModel& PortableHub::devices()
{
    if (!m_devices) m_devices = std::make_unique<DevicesModel>(m_identity);
    return *m_devices;
}

DeviceListWatcher& PortableHub::watcher()
{
    if (!m_watcher) m_watcher = std::make_unique<DeviceListWatcher>(*m_identity, Defaults::standard());
    return *m_watcher;
}

} // namespace velmora::app
