#pragma once

// What the device detail sheet says and offers for one device: pure
// functions of the device, the listing, one reading of the clock and the
// time zone (an IANA identifier).

#include "VelmoraVault/Portable/DevicesWords.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::app {

// A device is new on the list for three days after it was added.
inline constexpr double kRecentlyAddedSeconds = 259200;

// What a device of the kind may do, in one sentence.
std::string kindSentence(DeviceWords::Kind kind);

// A device by its own name: the name this Mac gave it, or its label.
std::string deviceName(const DeviceSummary& device);

// How the device came onto the list; none is a device from before joins
// were recorded.
std::string pathSentence(const std::optional<DeviceWords::Path>& path);

// How the device holds what it signs with, its dates written "Mar 4" like
// every other date of the device screens.
std::string custodySentence(const DeviceSummary& device, std::string_view zone);

struct DetailLede {
    std::string headline;
    std::string sentence;
    DeviceWords::Tone tone = DeviceWords::Tone::ink;
    bool operator==(const DetailLede&) const = default;
};

// The device's first note in amber when it has notes, else what it may do.
DetailLede detailLede(const DeviceSummary& device, Date now, std::string_view zone);

// The lede once the person has removed the device from this sheet: what it
// could do and what it asked for no longer hold.
DetailLede removedLede(const DeviceSummary& device);

// The "Details" block: what it may do, when it was added, how it joined, how
// it signs, what it asks before signing, every note, and a long silence.
// Once `removed`, what it may do and its notes are left out.
std::vector<DevicesWords::Line> detailLines(const DeviceSummary& device, Date now, std::string_view zone,
                                            bool removed = false);

// The "More about this device" block.
std::vector<DevicesWords::Line> moreLines(const DeviceSummary& device, std::string_view zone);

enum class DetailArea { normal, removeThis, removeOther, reset };

// Which block the action area shows; confirming a removal wins over
// resetting.
DetailArea detailArea(const DeviceSummary& device, const std::optional<DeviceListing>& listing, bool confirming,
                      bool replacing);

// One button of the normal action area, in its tint: amber, ink or alarm.
struct DetailButton {
    enum class Does { grant, reset, remove };
    Does does = Does::remove;
    std::string title;
    DeviceWords::Tone tint = DeviceWords::Tone::alarm;
    bool operator==(const DetailButton&) const = default;
};
std::vector<DetailButton> normalActions(const DeviceSummary& device);

// A confirmation block: its lede, the lines folded under it, and the button
// that goes ahead (none when it may not).
struct ConfirmBlock {
    std::string headline;
    std::string sentence;
    DeviceWords::Tone tone = DeviceWords::Tone::ink;
    std::vector<DevicesWords::Line> details;
    std::optional<std::string> button;
    bool operator==(const ConfirmBlock&) const = default;
};

// Removing a device that was on the list before this computer is held for
// two days, so that an older device cannot be pushed off at once.
bool removalHeld(const DeviceSummary& device, const std::optional<DeviceListing>& listing);

// Removing another device. `alerted`: a call or a screen capture is under way.
ConfirmBlock removeOtherBlock(const DeviceSummary& device, const std::optional<DeviceListing>& listing, Date now,
                              std::string_view zone, bool alerted);

// This computer may not leave when it is the last full device and no kit
// could take over; a member computer never holds the mark alone.
bool removingThisBlocked(const std::optional<DeviceListing>& listing);

ConfirmBlock removeThisBlock(const DeviceSummary& device, const std::optional<DeviceListing>& listing);

// The sentence after this computer asked to leave the list.
std::string thisRemovedSentence(const RemoveOutcome& outcome, const DeviceSummary& device, Date now,
                                std::string_view zone);

ConfirmBlock resetBlock(const DeviceSummary& device);

} // namespace velmora::app
