/*
 * Builds device summaries and listings for tests from a few given values, leaving the fields it
 * does not name at their defaults.
 */
#include "tests/support/portable/DeviceFixtures.h"

namespace velmora::test {

DeviceSummary summaryOf(const char* label, DeviceWords::Platform platform, Date addedAt, bool isThisDevice,
                        DeviceWords::Kind kind)
{
    DeviceSummary d;
    // Random, so two summaries with the same label still differ by id.
    d.id = Uuid::random();
    d.publicLabel = label;
    d.platform = platform;
    d.addedAt = addedAt;
    d.isThisDevice = isThisDevice;
    d.kind = kind;
    d.hasCheckedIn = true;
    return d;
}

DeviceListing listingOf(std::vector<DeviceSummary> devices)
{
    DeviceListing listing;
    listing.devices = std::move(devices);
    return listing;
}

} // namespace velmora::test
