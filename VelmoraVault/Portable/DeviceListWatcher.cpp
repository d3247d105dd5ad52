/*
 * Turns a device listing into local notices by comparing it with the snapshot kept from the last
 * look. check reads the listing and hands it to note, which under one lock loads the old snapshot,
 * builds the notices, posts them in order and then stores a snapshot of the new listing. The
 * comparison is a static function of its arguments and touches neither the lock nor the stored
 * snapshot. A first look, or a stored text that cannot be read, gives no notices and only sets the
 * baseline for the next look.
 */
#include "VelmoraVault/Portable/DeviceListWatcher.h"

#include "VelmoraVault/Platform/Defaults.h"
#include "VelmoraVault/Platform/NotificationCentre.h"
#include "VelmoraVault/Portable/DevicesWords.h"
#include "VelmoraVault/Portable/PortableIdentity.h"
#include "VelmoraVault/Support/TimeText.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace velmora {

namespace {

// A stored snapshot is a few ids; anything much larger is not ours.
constexpr std::size_t maxSeenBytes = 1 << 20;
// The centre keeps no more requests than this, so a longer reminder series
// (a change held absurdly far ahead) would only push out other notices.
constexpr int maxWaitingReminders = static_cast<int>(NotificationCentre::maxRequests);

// Changes only an ASCII letter a to z, so "this Mac" becomes "This Mac", while empty text or any
// other first byte passes through as it is.
std::string capitalised(std::string text)
{
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

bool contains(const std::vector<Uuid>& ids, const Uuid& id)
{
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// All or nothing: a single item that is not a string, or does not parse as an id, discards the
// whole list. Dropping just that item would make a known device look newly added. An empty array
// is valid and gives an empty list.
std::optional<std::vector<Uuid>> uuidList(const nlohmann::json& value)
{
    if (!value.is_array()) return std::nullopt;
    std::vector<Uuid> ids;
    for (const auto& item : value) {
        if (!item.is_string()) return std::nullopt;
        auto id = Uuid::parse(item.get_ref<const std::string&>());
        if (!id) return std::nullopt;
        ids.push_back(*id);
    }
    return ids;
}

std::string monthDay(Date moment, std::string_view zone)
{
    return posixDateFormatter("MMM d", zone).string(moment);
}

} // namespace

DeviceListWatcher::Seen DeviceListWatcher::Seen::of(const DeviceListing& listing)
{
    Seen seen;
    for (const auto& device : listing.devices) {
        seen.ids.push_back(device.id);
        // A device that stops waiting leaves this list at the next snapshot, so a later wait of
        // the same device is announced again.
        if (device.waitingForItemsGrant) seen.grantsWaiting.push_back(device.id);
    }
    // Stays empty when no entry is flagged. After this computer has been taken off, the next
    // snapshot therefore names none, which keeps the removal notice from being repeated at every
    // look.
    if (auto here = listing.thisDevice()) seen.thisDevice = here->id;
    // A change not yet verified here is left out, so it still counts as new once a later listing
    // verifies it.
    if (listing.waiting && listing.waiting->verifiedHere) seen.waitingID = listing.waiting->id;
    return seen;
}

std::string DeviceListWatcher::Seen::json() const
{
    auto texts = [](const std::vector<Uuid>& ids) {
        auto list = nlohmann::json::array();
        for (const auto& id : ids) list.push_back(id.upperText());
        return list;
    };
    nlohmann::json object = nlohmann::json::object();
    object["ids"] = texts(ids);
    // Absent fields get no key at all, because fromJson takes a key that holds anything but a
    // string, null included, as a reason to reject the text.
    if (thisDevice) object["thisDevice"] = thisDevice->upperText();
    if (waitingID) object["waitingID"] = *waitingID;
    object["grantsWaiting"] = texts(grantsWaiting);
    return object.dump();
}

std::optional<DeviceListWatcher::Seen> DeviceListWatcher::Seen::fromJson(std::string_view text)
{
    if (text.size() > maxSeenBytes) return std::nullopt;
    // With exceptions turned off, malformed text gives a discarded value. That is not an object,
    // so the next test covers both bad syntax and JSON of another shape.
    const auto object = nlohmann::json::parse(text, nullptr, false);
    if (!object.is_object()) return std::nullopt;
    const auto ids = object.find("ids");
    const auto grants = object.find("grantsWaiting");
    if (ids == object.end() || grants == object.end()) return std::nullopt;
    Seen seen;
    auto idList = uuidList(*ids);
    auto grantList = uuidList(*grants);
    if (!idList || !grantList) return std::nullopt;
    seen.ids = std::move(*idList);
    seen.grantsWaiting = std::move(*grantList);
    // A missing key is fine, but a bad value rejects the whole snapshot. Reading it as "no device"
    // would switch off the test for the removal of this computer.
    if (const auto here = object.find("thisDevice"); here != object.end()) {
        if (!here->is_string()) return std::nullopt;
        seen.thisDevice = Uuid::parse(here->get_ref<const std::string&>());
        if (!seen.thisDevice) return std::nullopt;
    }
    if (const auto waiting = object.find("waitingID"); waiting != object.end()) {
        if (!waiting->is_string()) return std::nullopt;
        seen.waitingID = waiting->get<std::string>();
    }
    return seen;
}

DeviceListWatcher::DeviceListWatcher(PortableIdentity& identity, std::shared_ptr<Defaults> defaults, Post post,
                                     std::string key)
    : m_identity(&identity), m_defaults(std::move(defaults)), m_post(std::move(post)), m_key(std::move(key))
{
    // The shared centre is looked up at each notice, not when the watcher is built.
    if (!m_post) m_post = [](const Notice& notice) { DeviceListWatcher::post(NotificationCentre::shared(), notice); };
}

// Nothing stored and something unreadable both come back as none, and notices treats them alike:
// no comparison, no announcements.
std::optional<DeviceListWatcher::Seen> DeviceListWatcher::readSeen() const
{
    const auto text = m_defaults->string(m_key);
    if (!text) return std::nullopt;
    return Seen::fromJson(*text);
}

std::optional<DeviceListing> DeviceListWatcher::check(Date now, std::string_view zone)
{
    DeviceListing listing;
    try {
        listing = m_identity->listing();
    } catch (const std::exception&) {
        // The old snapshot stays, so the next listing that can be read is compared with it and a
        // change made in between is still found.
        return std::nullopt;
    }
    note(listing, now, zone);
    return listing;
}

void DeviceListWatcher::note(const DeviceListing& listing, Date now, std::string_view zone)
{
    // Two listings compared at once would both find the same change.
    std::lock_guard guard(m_lock);
    // The notices are built once, before the loop starts, from the snapshot as it was. Posting
    // runs with the lock held and the mutex is not recursive, so m_post must not call note or
    // check on this watcher.
    for (const auto& notice : notices(readSeen(), listing, now, zone)) {
        try {
            m_post(notice);
        } catch (const std::exception&) {
            // A notice that cannot be scheduled must not stop the others.
        }
    }
    // Stored after posting: if the process ends in between, the old snapshot remains and the
    // change is told again instead of being lost.
    try {
        m_defaults->set(m_key, Seen::of(listing).json());
    } catch (const std::exception&) {
        // Reached, for example, when the waiting id is not valid UTF-8, which makes dump throw.
        // Keeping the old snapshot would announce the same change at every look; without one, the
        // next look only sets a new baseline.
        m_defaults->remove(m_key);
    }
}

std::vector<DeviceListWatcher::Notice> DeviceListWatcher::notices(const std::optional<Seen>& seen,
                                                                  const DeviceListing& listing, Date now,
                                                                  std::string_view zone)
{
    std::vector<Notice> out;
    if (!seen) return out;

    const auto here = listing.thisDevice();
    if (seen->thisDevice) {
        const auto stillHere = std::any_of(listing.devices.begin(), listing.devices.end(), [&](const DeviceSummary& d) {
            return d.id == *seen->thisDevice && d.isThisDevice;
        });
        // Replacing this computer's key lists it under a new id: an entry
        // still flagged as this computer means it was not taken off.
        if (!stillHere && !here) {
            // A computer that was taken off is usually missing from the listing, so its platform
            // is unknown and the Mac wording stands. The loop finds a better word only when the
            // old id is still listed without its flag.
            auto platform = DeviceWords::Platform::mac;
            for (const auto& device : listing.devices)
                if (device.id == *seen->thisDevice) {
                    platform = device.platform;
                    break;
                }
            out.push_back({"removed-" + seen->thisDevice->upperText(),
                           capitalised(DeviceWords::thisName(platform)) + " was removed from your devices.", 0, true});
            // This notice goes out alone. Other differences in the same listing are not told later
            // either, since note stores this listing as the new baseline.
            return out;
        }
    }

    // This computer under a new id is neither an added device nor, by its
    // old id, a removed one.
    const bool hereRenamed = seen->thisDevice && here && here->id != *seen->thisDevice;
    std::vector<DeviceSummary> added;
    for (const auto& device : listing.devices) {
        if (contains(seen->ids, device.id)) continue;
        // Say the snapshot holds A (this computer) and B, and the listing holds C (this computer)
        // and B. C is skipped here and A in the loop below, so a replaced key produces no change
        // notice.
        if (hereRenamed && device.isThisDevice) continue;
        added.push_back(device);
    }
    std::size_t removed = 0;
    for (const auto& id : seen->ids) {
        if (hereRenamed && id == *seen->thisDevice) continue;
        const bool listed = std::any_of(listing.devices.begin(), listing.devices.end(),
                                        [&](const DeviceSummary& d) { return d.id == id; });
        if (!listed) ++removed;
    }

    // One added iPhone and two lost devices give "Your devices changed: an iPhone was added and 2
    // devices were removed." Each addition gets its own phrase, while removals are only counted,
    // because the snapshot keeps ids and no names.
    std::vector<std::string> phrases;
    for (const auto& device : added) phrases.push_back(std::string(DeviceWords::aName(device.platform)) + " was added");
    if (removed == 1)
        phrases.emplace_back("a device was removed");
    else if (removed > 1)
        phrases.push_back(std::to_string(removed) + " devices were removed");
    if (!phrases.empty()) {
        std::string body = "Your devices changed: ";
        for (std::size_t i = 0; i < phrases.size(); ++i) body += (i ? " and " : "") + phrases[i];
        body += ".";
        // The time of the look in whole seconds makes the id: 1000.9 gives "changed-1000". Changes
        // told at different seconds thus stand side by side.
        const auto seconds = static_cast<std::int64_t>(std::trunc(now.secondsSince1970));
        out.push_back({"changed-" + std::to_string(seconds), body, 0, false});
    }

    // Besides the immediate summary above, each added device gets two delayed reminders under ids
    // of its own. Recovery kits have their own wording in the next loop.
    for (const auto& device : added) {
        if (device.kind == DeviceWords::Kind::recovery) continue;
        const Date from = device.addedAt.adding(86400);
        const std::string name(DeviceWords::name(device.platform));
        const std::string body = capitalised(std::string(DeviceWords::aName(device.platform))) +
                                 " was added to your devices on " + monthDay(device.addedAt, zone) + ". " +
                                 "If it is not your own " + name + ", remove it now. " +
                                 "Anyone who asked you to add it gets everything you keep in Velmora from " +
                                 posixDateFormatter("EEE, MMM d", zone).string(from) + " at " +
                                 clockTimeText(from, zone) + ".";
        const std::string id = "added-" + device.id.upperText();
        // The delays count from posting, not from addedAt: one day, then 216000 seconds, which is
        // two and a half days.
        out.push_back({id + "-0", body, 86400, true});
        out.push_back({id + "-1", body, 216000, true});
    }

    for (const auto& device : added) {
        if (device.kind != DeviceWords::Kind::recovery) continue;
        // Without kitMadeOn the text reads "on your device", and without kitMadeAt the date on
        // which the entry was added stands in.
        const std::string body = "A recovery kit was made on your " + listing.kitMadeOn.value_or("device") + " on " +
                                 monthDay(listing.kitMadeAt.value_or(device.addedAt), zone) +
                                 ". If that was not you, remove it.";
        const std::string id = "kit-" + device.id.upperText();
        out.push_back({id + "-0", body, 86400, true});
        out.push_back({id + "-1", body, 259200, true});
    }

    // A snapshot without a waiting id compares unequal to any id, so the first sighting counts as
    // new. The same id at a later look schedules nothing more.
    if (listing.waiting && listing.waiting->verifiedHere && seen->waitingID != listing.waiting->id) {
        const auto& change = *listing.waiting;
        const std::string body = "A change to your devices is waiting: " + askerPhrase(change) + " asked to " +
                                 DevicesWords::changeSummary(change) + ". It happens " +
                                 dayAndTimeText(change.happensAt, now, zone) + " unless you cancel.";
        // One reminder at once and one every twelve hours, strictly before the change happens. If
        // it happens in 100000 seconds they fall at 0, 43200 and 86400, as 129600 is too late. A
        // change already due gives none.
        for (int k = 0; k < maxWaitingReminders && now.adding(43200.0 * k) < change.happensAt; ++k)
            out.push_back({"waiting-" + change.id + "-" + std::to_string(k), body, 43200.0 * k, true});
    }

    // Runs over the whole listing and not only the added devices, so a device that was already
    // known and has now begun to wait is told as well.
    for (const auto& device : listing.devices) {
        if (!device.waitingForItemsGrant || contains(seen->grantsWaiting, device.id)) continue;
        out.push_back({"grant-" + device.id.upperText(),
                       "A device added by typing a code on " + monthDay(device.addedAt, zone) +
                           " is waiting. Open Velmora and check it is yours.",
                       0, false});
    }
    return out;
}

std::string DeviceListWatcher::askerPhrase(const WaitingChange& change)
{
    // get_if gives null when the asker is not a device, and anything else is worded as the kit.
    // The result starts in lower case because the notice puts it after a colon.
    if (const auto* device = std::get_if<DeviceSummary>(&change.asker)) return device->spokenName();
    return "your recovery kit";
}

void DeviceListWatcher::post(NotificationCentre& centre, const Notice& notice)
{
    NotificationRequest request;
    request.identifier = notice.id;
    // The desktop shows a notice under a summary; the application's name
    // is the least it can say.
    request.title = "Velmora";
    request.body = notice.body;
    request.sound = false;
    request.timeSensitive = notice.timeSensitive;
    try {
        centre.add(std::move(request), notice.after);
    } catch (const std::exception&) {
        // Notices are a courtesy: one that cannot be kept is let go.
    }
}

} // namespace velmora
