#pragma once

#include "VelmoraVault/Portable/PortableValues.h"

#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// How safe the mark is, in the few sentences the standing block and the home
// list show: the device count with the recovery kit, whether one device (or
// none) alone can change the list, a kit alert and a recently added device.
struct StandingState {
    // The device count followed by the recovery-kit phrase.
    std::string count;
    // One device or none can change the list and there is no recovery kit.
    std::optional<std::string> alone;
    std::optional<std::string> kitAlert;
    // A device added in the last three days; `recentDevice` is that device.
    std::optional<std::string> recentlyAdded;
    std::optional<DeviceSummary> recentDevice;

    // `zone` is an IANA identifier; dates and calendar days are read in it.
    // `countThisDevice` false leaves this device out of the count and of
    // the devices that can change the list. Pure.
    StandingState(const DeviceListing& listing, Date now, std::string_view zone, bool countThisDevice);

    friend bool operator==(const StandingState&, const StandingState&) = default;
};

} // namespace velmora
