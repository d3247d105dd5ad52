#pragma once

#include "VelmoraVault/Portable/PortableValues.h"

#include <vector>

namespace velmora::test {

// One entry of a device list as the device screens see it: a fresh id, the
// label, the platform, when it was added, and a device that has checked in.
DeviceSummary summaryOf(const char* label, DeviceWords::Platform platform, Date addedAt, bool isThisDevice = false,
                        DeviceWords::Kind kind = DeviceWords::Kind::device);

// A listing of just these devices, nothing waiting.
DeviceListing listingOf(std::vector<DeviceSummary> devices);

} // namespace velmora::test
