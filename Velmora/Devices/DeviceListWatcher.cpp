#include "Velmora/Devices/DeviceListWatcher.h"

#include "VelmoraVault/Platform/Defaults.h"
#include "VelmoraVault/Portable/PortableIdentity.h"

#include <QtConcurrent/QtConcurrentRun>

namespace velmora::app {

DeviceListWatcher::DeviceListWatcher(PortableIdentity& identity, std::shared_ptr<Defaults> defaults, std::string key)
    : m_identity(&identity), m_defaults(std::move(defaults)), m_key(std::move(key))
{
}

QFuture<std::optional<DeviceListing>> DeviceListWatcher::check(Date, const QTimeZone&)
{
    PortableIdentity* identity = m_identity;
    return QtConcurrent::run([identity]() -> std::optional<DeviceListing> {
        try {
            return identity->listing();
        } catch (const std::exception&) {
            return std::nullopt;
        }
    });
}

} // namespace velmora::app
