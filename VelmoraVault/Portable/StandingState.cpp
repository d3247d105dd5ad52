/*
 * Turns a device listing and a moment into the sentences about how well the mark is protected. One
 * filtered copy of the device entries feeds both the count and the check for a lone device. The
 * kit alert and the recently added device are read from the listing itself, so countThisDevice
 * does not affect them.
 */
#include "VelmoraVault/Portable/StandingState.h"

#include "VelmoraVault/Support/TimeText.h"
#include "VelmoraVault/Support/Unicode.h"

#include <algorithm>

namespace velmora {

namespace {

// Within this many seconds a kit or a device counts as new.
constexpr double kRecentSeconds = 259200;

std::string dayText(Date date, std::string_view zone) { return posixDateFormatter("MMM d", zone).string(date); }

// Compares calendar days in the given zone, not elapsed time: 11 PM and 1 AM two hours later are
// different days.
bool sameDay(Date a, Date b, std::string_view zone)
{
    const PosixDateFormatter day = posixDateFormatter("yyyy-MM-dd", zone);
    return day.string(a) == day.string(b);
}

} // namespace

StandingState::StandingState(const DeviceListing& listing, Date now, std::string_view zone, bool countThisDevice)
{
    std::vector<DeviceSummary> counted = listing.deviceEntries();
    if (!countThisDevice)
        std::erase_if(counted, [](const DeviceSummary& d) { return d.isThisDevice; });
    const std::optional<DeviceSummary> kit = listing.kitEntry();

    const std::string kitPhrase = listing.kitMadeAt && kit
                                      ? "Recovery kit: made " + dayText(*listing.kitMadeAt, zone) + "."
                                      : std::string("No recovery kit.");
    count = "Your devices: " + std::to_string(counted.size()) + ". " + kitPhrase;

    // Entries of another kind stay in the count but cannot change the list. With countThisDevice
    // false, a listing of this Mac and one phone leaves the phone as the lone changer.
    std::vector<DeviceSummary> changers;
    std::copy_if(counted.begin(), counted.end(), std::back_inserter(changers),
                 [](const DeviceSummary& d) { return d.kind == DeviceWords::Kind::device; });
    if (!kit && changers.size() == 1) {
        alone = "Only " + changers.front().spokenName()
                + " can change your devices, and there is no recovery kit. If you lose it, your mark cannot come "
                  "back.";
    } else if (!kit && changers.empty()) {
        alone = "No device here can change your devices, and there is no recovery kit.";
    }

    // At most one alert is set, so the order is the priority. A kit made exactly 259200 seconds
    // ago no longer counts as new.
    if (listing.kitWasUsed) {
        kitAlert = "Your recovery kit has been used. Make a new one.";
    } else if (listing.kitIsOlder) {
        kitAlert = "Your recovery kit is an older kind. Make a new one.";
    } else if (listing.kitMadeAt && kit && now.secondsSince(*listing.kitMadeAt) < kRecentSeconds) {
        const std::string day = sameDay(*listing.kitMadeAt, now, zone) ? std::string("today")
                                                                        : dayText(*listing.kitMadeAt, zone);
        kitAlert = "Recovery kit: made " + day + " on your " + listing.kitMadeOn.value_or("device")
                   + ". If that was not you, remove it.";
    }

    const std::optional<DeviceSummary> recent = listing.recentlyAdded(now);
    if (recent && !recent->isThisDevice) {
        recentDevice = recent;
        recentlyAdded = upperCasedFirst(DeviceWords::aName(recent->platform)) + " was added "
                        + agoText(recent->addedAt, now) + ". If it is not yours, remove it.";
    }
}

} // namespace velmora
