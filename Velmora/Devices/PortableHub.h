#pragma once

#include <memory>

namespace velmora {
class Defaults;
class NotificationCentre;
class PortableIdentity;
} // namespace velmora

namespace velmora::app {

class DeviceListWatcher;
class DevicesModel;

// The process-wide holder of the portable identity, with the device model and
// device-list watcher built over it on first use. Every listing the model
// reads is also compared by the watcher. Main thread only.
class PortableHub {
public:
    // The watcher keeps what it saw in `defaults` (the standard ones when
    // none) and gives its notices to `centre` (the shared one when none),
    // which must outlive the hub.
    explicit PortableHub(std::shared_ptr<PortableIdentity> identity, std::shared_ptr<Defaults> defaults = nullptr,
                         NotificationCentre* centre = nullptr);
    ~PortableHub();
    PortableHub(const PortableHub&) = delete;
    PortableHub& operator=(const PortableHub&) = delete;

    // Built on first use over the directory's built-in address (a stored
    // override is removed), and kept for the process.
    static PortableHub& shared();

    PortableIdentity& identity() const { return *m_identity; }
    // What work off the main thread holds the identity by: a hub made by its
    // owner may go, with the screens and models over it, while that work runs.
    const std::shared_ptr<PortableIdentity>& sharedIdentity() const { return m_identity; }
    DevicesModel& devices();
    DeviceListWatcher& watcher();

private:
    std::shared_ptr<PortableIdentity> m_identity;
    std::shared_ptr<Defaults> m_defaults;
    NotificationCentre* m_centre;
    std::unique_ptr<DevicesModel> m_devices;
    std::unique_ptr<DeviceListWatcher> m_watcher;
};

} // namespace velmora::app
