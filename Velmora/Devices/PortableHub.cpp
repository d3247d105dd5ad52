/*
 * Builds the device model and the list watcher when first asked for, both over one identity.
 * devices() makes the model and connects its listing changes to the watcher, which is made when
 * the first listing arrives unless watcher() was called earlier. shared() keeps one hub for the
 * process, set up with the live identity.
 */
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

PortableHub::PortableHub(std::shared_ptr<PortableIdentity> identity, std::shared_ptr<Defaults> defaults,
                         NotificationCentre* centre)
    : m_identity(std::move(identity)), m_defaults(std::move(defaults)), m_centre(centre)
{
}

// Defined here because the header only declares DevicesModel and DeviceListWatcher, and unique_ptr
// needs the complete types to delete them.
PortableHub::~PortableHub() = default;

PortableHub& PortableHub::shared()
{
    static PortableHub* hub = [] {
        const Url base = DirectoryBase::resolve(DirectoryBase::Build::release, *Defaults::standard());
        auto live = std::make_shared<LivePortableIdentity>(base);
        // The pairing check's radio and its queue live as long as the hub.
        static QtProximityQueue queue;
        // useRadio gets plain pointers, so the radio and the queue are static; ordinary locals
        // would be gone once this lambda returned.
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
    if (!m_devices) {
        m_devices = std::make_unique<DevicesModel>(m_identity);
        // Every listing the application reads is held against the last one
        // seen, so that a change is told while the application is open.
        DevicesModel* devices = m_devices.get();
        QObject::connect(devices, &DevicesModel::listingChanged, devices, [this, devices] {
            // The listing may be absent when the signal comes, and then there is nothing to
            // compare.
            if (devices->listing()) watcher().note(*devices->listing(), devices->now(), devices->zone());
        });
    }
    return *m_devices;
}

DeviceListWatcher& PortableHub::watcher()
{
    // The watcher is given a plain reference to the identity; m_identity is declared before
    // m_watcher and so is destroyed after it.
    if (!m_watcher)
        m_watcher = std::make_unique<DeviceListWatcher>(*m_identity, m_defaults ? m_defaults : Defaults::standard(),
                                                        DeviceListWatcher::seenKey, m_centre);
    return *m_watcher;
}

} // namespace velmora::app
