#pragma once

#include <memory>

namespace velmora {
class PortableIdentity;
}

namespace velmora::app {

class DeviceListWatcher;
class DevicesModel;

// The process-wide holder of the portable identity, with the device model and
// device-list watcher built over it on first use. Main thread only.
class PortableHub {
public:
    explicit PortableHub(std::shared_ptr<PortableIdentity> identity);
    ~PortableHub();
    PortableHub(const PortableHub&) = delete;
    PortableHub& operator=(const PortableHub&) = delete;

    // Built on first use over the directory's built-in address (a stored
    // override is removed), and kept for the process.
    static PortableHub& shared();

    PortableIdentity& identity() const { return *m_identity; }
    DevicesModel& devices();
    DeviceListWatcher& watcher();

private:
    std::shared_ptr<PortableIdentity> m_identity;
    std::unique_ptr<DevicesModel> m_devices;
    std::unique_ptr<DeviceListWatcher> m_watcher;
};

} // namespace velmora::app
