/*
 * Turns one device, the listing and a time into the words and choices of the device detail sheet;
 * nothing is stored between calls. Small sentence helpers for kind, join path and custody feed the
 * lede and the detail lines. For the action area, detailArea picks which block applies, and
 * normalActions or one of the block builders fills it. The removal blocks first consult
 * removalHeld or removingThisBlocked, so the text a person confirms follows from the same listing
 * that decides whether the removal waits or may go ahead at all.
 */
#include "Velmora/Devices/DeviceDetailWords.h"

#include "Velmora/Devices/DevicesViewParts.h"
#include "VelmoraVault/Custody/CustodyWords.h"
#include "VelmoraVault/Directory/DirectoryBase.h"
#include "VelmoraVault/Support/TimeText.h"
#include "VelmoraVault/Support/Unicode.h"

#include <algorithm>

namespace velmora::app {

namespace {

using DeviceWords::Kind;
using DeviceWords::Path;
using DeviceWords::Tone;
using Line = DevicesWords::Line;

// A removal of a device older on the list than this computer is held for
// two days.
constexpr double kHoldSeconds = 172800;

// Ends the sentence of every removeOtherBlock: alone, or after the mention of a recently added
// device.
const std::string kRemoveThisDevice = "If anyone asked you to remove your devices, stop.";

std::string service() { return std::string(DirectoryAddress::serviceName); }

std::string thisName(const DeviceSummary& device) { return DeviceWords::thisName(device.platform); }

std::string shortDay(Date at, std::string_view zone) { return posixDateFormatter("MMM d", zone).string(at); }

} // namespace

// The switch has no default, so a compiler that checks enum switches can point out a kind added
// later without a sentence. The empty string after it is reached only by a value outside the
// enumerators.
std::string kindSentence(Kind kind)
{
    switch (kind) {
    case Kind::device: return "Can answer for you and change your devices.";
    case Kind::member: return "Can answer for you. Cannot change your devices.";
    case Kind::recovery: return "Can change your devices after a two-day wait. Cannot answer.";
    }
    return {};
}

std::string deviceName(const DeviceSummary& device) { return device.localName.value_or(device.publicLabel); }

// An absent path gets its own sentence, so it stays distinct from the empty string that a value
// outside the enumerators would give.
std::string pathSentence(const std::optional<Path>& path)
{
    if (!path) return "Added before " + service() + " recorded how devices join.";
    switch (*path) {
    case Path::genesis: return "The device this mark was made on.";
    case Path::migrated:
        return "The device this mark was made on, before device lists existed. The mark's code comes from this device "
               "itself.";
    case Path::scanned: return "Added by scanning the code on its screen.";
    case Path::typed: return "Added by typing its code, so it waited a day before it could answer.";
    case Path::pairedWatch: return "Added through the iPhone it is paired with.";
    case Path::recovery: return "Added with the recovery kit.";
    case Path::kitMade: return "Made on your device on a day not recorded.";
    case Path::rotated: return "It replaced the secret it signs with. Your mark stayed the same.";
    }
    return {};
}

// Takes the shared custody wording and rewrites its dates for these screens. When the custody
// wording has nothing to say, a fixed sentence stands in, so the caller still has a line to show.
std::string custodySentence(const DeviceSummary& device, std::string_view zone)
{
    const std::optional<std::string> said = CustodyWords::holder(
        DeviceWords::text(device.custody), device.custodyReason, device.addedAt, device.custodyCheckedHere, zone);
    if (!said) return "Nothing has been said about how this device signs.";
    // The custody wording writes its days "4 Mar"; these screens write "Mar 4".
    const std::string wordingDay = CustodyWords::day(device.addedAt, zone);
    const std::string screenDay = shortDay(device.addedAt, zone);
    std::string sentence = *said;
    // An empty search text matches at every position, so without this return the loop would keep
    // inserting the day.
    if (wordingDay.empty()) return sentence;
    // Replaces each occurrence and resumes after the inserted text, so the replacement is not
    // searched again. With "4 Mar" found at 10 and "Mar 4" put in its place, the next search
    // starts at 15.
    for (std::size_t at = sentence.find(wordingDay); at != std::string::npos;
         at = sentence.find(wordingDay, at + screenDay.size()))
        sentence.replace(at, wordingDay.size(), screenDay);
    return sentence;
}

DetailLede detailLede(const DeviceSummary& device, Date now, std::string_view zone)
{
    DetailLede lede;
    // thisName is worded for the middle of a sentence, as in "Remove " + thisName(device), so its
    // first letter is raised when it stands alone as a headline.
    lede.headline = device.isThisDevice ? upperCasedFirst(thisName(device)) : deviceName(device);
    const std::vector<std::string> notes = DevicesWords::notes(device, now, zone);
    if (!notes.empty()) {
        // Only the first note fits in the lede, so the order in which DevicesWords::notes returns
        // them decides what is seen first. detailLines shows them all.
        lede.sentence = notes.front();
        lede.tone = Tone::amber;
    } else {
        lede.sentence = kindSentence(device.kind);
        lede.tone = Tone::ink;
    }
    return lede;
}

DetailLede removedLede(const DeviceSummary& device)
{
    DetailLede lede;
    lede.headline = device.isThisDevice ? upperCasedFirst(thisName(device)) : deviceName(device);
    lede.sentence = "You removed " + (device.isThisDevice ? thisName(device) : deviceName(device)) + ".";
    lede.tone = Tone::ink;
    return lede;
}

// The order of the pushes is the order on the screen. A removed device loses its kind sentence and
// its notes, while the lines on how it was added, how it joined and how it signs stay, as does a
// long silence.
std::vector<Line> detailLines(const DeviceSummary& device, Date now, std::string_view zone, bool removed)
{
    std::vector<Line> lines;
    if (!removed) lines.push_back({kindSentence(device.kind), Tone::quiet});
    lines.push_back({DevicesWords::addedLine(device, now, zone), Tone::quiet});
    // A typed code is the one path marked amber. Comparing the optional with Path::typed is false
    // when no path was recorded, so such a device gets the quiet tone.
    lines.push_back({pathSentence(device.path), device.path == Path::typed ? Tone::amber : Tone::quiet});
    // These custody states turn the custody line amber; any other state leaves it quiet.
    const bool weak =
        device.custody == DeviceWords::Custody::attestationRefused || device.custody == DeviceWords::Custody::software;
    lines.push_back({custodySentence(device, zone), weak ? Tone::amber : Tone::quiet});
    // Two things can leave this line out: the device reported no presence value, or the custody
    // wording has no sentence for it.
    if (device.presence)
        if (std::optional<std::string> presence = CustodyWords::presence(DeviceWords::text(*device.presence)))
            lines.push_back({*presence, Tone::quiet});
    if (!removed)
        for (const std::string& note : DevicesWords::notes(device, now, zone)) lines.push_back({note, Tone::amber});
    if (std::optional<std::string> silent = DevicesWords::notHeardFrom(device, now, zone))
        lines.push_back({*silent, Tone::quiet});
    return lines;
}

// Repeats the custody sentence of detailLines, but in the quiet tone even where that line would be
// amber.
std::vector<Line> moreLines(const DeviceSummary& device, std::string_view zone)
{
    return {
        {custodySentence(device, zone), Tone::quiet},
        {concat({service(), " recorded this. How it works names the way to check it again yourself."}), Tone::quiet}};
}

DetailArea detailArea(const DeviceSummary& device, const std::optional<DeviceListing>& listing, bool confirming,
                      bool replacing)
{
    if (confirming) {
        // removeThis needs both the device's own flag and a listing that contains this computer.
        // If the listing is absent or lacks it, the removal goes through the removeOther block,
        // which is why removeOtherBlock also handles isThisDevice when it picks a name.
        const bool thisListed = listing && listing->thisDevice().has_value();
        return device.isThisDevice && thisListed ? DetailArea::removeThis : DetailArea::removeOther;
    }
    return replacing ? DetailArea::reset : DetailArea::normal;
}

std::vector<DetailButton> normalActions(const DeviceSummary& device)
{
    using Does = DetailButton::Does;
    std::vector<DetailButton> buttons;
    // A device waiting for its grant gets that button ahead of the others. Resetting is offered
    // only for the computer the sheet runs on; any other device can only be removed.
    if (device.waitingForItemsGrant) buttons.push_back({Does::grant, "Check it is yours", Tone::amber});
    if (device.isThisDevice) {
        buttons.push_back({Does::reset, "Reset " + thisName(device) + "'s signing", Tone::ink});
        buttons.push_back({Does::remove, "Remove " + thisName(device) + " from my mark", Tone::alarm});
    } else {
        buttons.push_back({Does::remove, "Remove " + deviceName(device), Tone::alarm});
    }
    return buttons;
}

bool removalHeld(const DeviceSummary& device, const std::optional<DeviceListing>& listing)
{
    // Without a listing, or when this computer is not on it, there is no date to compare with and
    // the removal counts as not held. The comparison is strict: if this computer joined on Mar 10,
    // a device from Mar 4 is held, while one from Mar 12, or from the very same instant, is not.
    const std::optional<DeviceSummary> self = listing ? listing->thisDevice() : std::nullopt;
    return self && device.addedAt < self->addedAt;
}

ConfirmBlock removeOtherBlock(const DeviceSummary& device, const std::optional<DeviceListing>& listing, Date now,
                              std::string_view zone, bool alerted)
{
    const std::string name = deviceName(device);
    ConfirmBlock block;
    const std::string lineOne =
        removalHeld(device, listing)
            ? "Remove " + name + "? It stops answering for you now. It leaves your list " +
                  dayAndTimeText(now.adding(kHoldSeconds), now, zone) +
                  " unless it cancels, which needs its owner's face."
            : "Remove " + name +
                  "? It stops answering, asking and receiving anything new. Your other devices stop "
                  "sealing to it as soon as they see the change. It keeps what it already had until it "
                  "is erased. Use Find My to erase it.";
    block.details = {{lineOne, Tone::ink}};

    const std::optional<DeviceSummary> recent = listing ? listing->recentlyAdded(now) : std::nullopt;
    // The newcomer is mentioned only if it is not the device being removed, is not a recovery
    // entry and joined less than 259200 seconds ago. One added on Mar 1 at 09:00 is named until
    // just before Mar 4 at 09:00. This case is amber whether or not `alerted` is set; the other is
    // amber only when it is.
    if (recent && recent->id != device.id && recent->kind != Kind::recovery &&
        now < recent->addedAt.adding(kRecentlyAddedSeconds)) {
        block.sentence = upperCasedFirst(DeviceWords::aName(recent->platform)) + " added " +
                         agoText(recent->addedAt, now) + " is on your list. " + kRemoveThisDevice;
        block.tone = Tone::amber;
    } else {
        block.sentence = kRemoveThisDevice;
        block.tone = alerted ? Tone::amber : Tone::ink;
    }
    // Headline and button use "this" wording for the sheet's own computer, while the detail line
    // above keeps the device's name.
    const std::string headlineName = device.isThisDevice ? thisName(device) : name;
    block.headline = "Remove " + headlineName + "?";
    block.button = "Remove " + headlineName;
    return block;
}

bool removingThisBlocked(const std::optional<DeviceListing>& listing)
{
    // The order of these tests matters. An unread listing blocks, since nothing shows that another
    // device could take over. A kit entry then allows leaving. A computer that is unlisted or not
    // of Kind::device may also leave, since the list does not depend on it for changes.
    if (!listing) return true;
    if (listing->kitEntry()) return false;
    const std::optional<DeviceSummary> self = listing->thisDevice();
    if (!self || self->kind != Kind::device) return false;
    const std::vector<DeviceSummary> entries = listing->deviceEntries();
    // Blocked when no other entry is a full device. This computer plus a member gives true; this
    // computer plus a second Kind::device gives false.
    return std::none_of(entries.begin(), entries.end(),
                        [&](const DeviceSummary& d) { return d.kind == Kind::device && d.id != self->id; });
}

ConfirmBlock removeThisBlock(const DeviceSummary& device, const std::optional<DeviceListing>& listing)
{
    ConfirmBlock block;
    block.headline = "Remove " + thisName(device) + " from your mark?";
    // In the blocked case `button` stays unset, which tells the sheet that there is nothing to
    // press; only the other branch fills it.
    if (removingThisBlocked(listing)) {
        block.sentence = "This is the only device that can change your devices. Removing it ends your mark on every "
                         "device. Add a device or make a recovery kit first.";
        block.tone = Tone::amber;
    } else {
        block.sentence = "Remove " + thisName(device) +
                         "? It leaves your list, then deletes what it signs with, your details on it, and its "
                         "notices. Your mark stays on your other devices.";
        block.tone = Tone::ink;
        block.button = "Remove " + thisName(device) + " from my mark";
    }
    return block;
}

std::string thisRemovedSentence(const RemoveOutcome& outcome, const DeviceSummary& device, Date now,
                                std::string_view zone)
{
    // A held outcome carries the moment the computer leaves the list, so the sentence asks the
    // person to keep it until then. Any other outcome is worded as a finished removal.
    if (const auto* held = std::get_if<RemoveOutcome::Held>(&outcome.value))
        return "Your old " + std::string(DeviceWords::name(device.platform)) + " leaves your list " +
               dayAndTimeText(held->until, now, zone) + ". Keep it until then; you can cancel from it.";
    return "Removed. What it signed with is gone from this device.";
}

ConfirmBlock resetBlock(const DeviceSummary& device)
{
    ConfirmBlock block;
    block.headline = "Reset " + thisName(device) + "'s signing?";
    block.sentence = "Your mark and its mark number stay the same.";
    block.tone = Tone::ink;
    // The explanation goes into the folded details, so the lede can stay with the one assurance
    // that the mark does not change.
    block.details = {{DevicesWords::replaceExplainer(device), Tone::quiet}};
    block.button = "Reset it";
    return block;
}

} // namespace velmora::app
