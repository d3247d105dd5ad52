/*
 * Answers questions about a device listing by scanning its entries in order. Recovery entries sit
 * in the same list as devices, so the queries for devices filter them out and the one for the kit
 * picks the first. Results are copies, and an empty optional means nothing matched.
 */
#include "VelmoraVault/Portable/PortableValues.h"

#include <algorithm>

namespace velmora {

namespace {

// A device added this recently may not yet change the list on its own.
constexpr double kSettlingSeconds = 259200;

} // namespace

std::string DeviceSummary::spokenName() const
{
    if (isThisDevice) return DeviceWords::thisName(platform);
    return "your " + localName.value_or(publicLabel);
}

std::vector<DeviceSummary> DeviceListing::deviceEntries() const
{
    std::vector<DeviceSummary> out;
    std::copy_if(devices.begin(), devices.end(), std::back_inserter(out),
                 [](const DeviceSummary& d) { return d.kind != DeviceWords::Kind::recovery; });
    return out;
}

std::optional<DeviceSummary> DeviceListing::kitEntry() const
{
    const auto it = std::find_if(devices.begin(), devices.end(),
                                 [](const DeviceSummary& d) { return d.kind == DeviceWords::Kind::recovery; });
    if (it == devices.end()) return std::nullopt;
    return *it;
}

std::optional<DeviceSummary> DeviceListing::thisDevice() const
{
    const auto it = std::find_if(devices.begin(), devices.end(), [](const DeviceSummary& d) { return d.isThisDevice; });
    if (it == devices.end()) return std::nullopt;
    return *it;
}

std::optional<DeviceSummary> DeviceListing::recentlyAdded(Date now) const
{
    std::optional<DeviceSummary> latest;
    for (const DeviceSummary& d : devices) {
        if (d.kind == DeviceWords::Kind::recovery) continue;
        // The window is three days, with its end excluded: a device added at second 1000 counts
        // through second 260199 and drops out at 260200.
        if (!(now < d.addedAt.adding(kSettlingSeconds))) continue;
        // Strictly later only, so the first listed wins a tie.
        if (!latest || d.addedAt > latest->addedAt) latest = d;
    }
    return latest;
}

} // namespace velmora
