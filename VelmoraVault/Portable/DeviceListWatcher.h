#pragma once

#include "VelmoraVault/Portable/PortableValues.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

class Defaults;
class NotificationCentre;
class PortableIdentity;

// Tells the person, by local notices, that their device list changed since
// the application last looked. It keeps a snapshot of what it last saw under
// one defaults key, compares each fresh listing with it, schedules the
// notices and stores the new snapshot, so that each change is announced once.
class DeviceListWatcher {
public:
    static constexpr const char* seenKey = "velmora.devicelist.seen.v1";

    // What the watcher saw at its last check.
    struct Seen {
        // Every device of the listing, in listing order.
        std::vector<Uuid> ids;
        // The entry flagged as this computer.
        std::optional<Uuid> thisDevice;
        // The waiting change, only while it is verified here.
        std::optional<std::string> waitingID;
        // The devices waiting for the person's details, in listing order.
        std::vector<Uuid> grantsWaiting;

        static Seen of(const DeviceListing& listing);

        // JSON object text; absent optional fields are left out.
        std::string json() const;
        // None for text that is not such an object or lacks "ids" or
        // "grantsWaiting".
        static std::optional<Seen> fromJson(std::string_view text);

        friend bool operator==(const Seen&, const Seen&) = default;
    };

    // One local notice to schedule; a notice under an id already scheduled
    // takes that one's place.
    struct Notice {
        std::string id;
        std::string body;
        // Seconds from scheduling; 0 delivers at once.
        double after = 0;
        bool timeSensitive = false;

        friend bool operator==(const Notice&, const Notice&) = default;
    };

    // Schedules one notice; must not throw.
    using Post = std::function<void(const Notice&)>;

    // `identity` must outlive the watcher. Without `post` the notices go to
    // the shared notification centre.
    DeviceListWatcher(PortableIdentity& identity, std::shared_ptr<Defaults> defaults, Post post = {},
                      std::string key = seenKey);

    const std::string& key() const { return m_key; }

    // Reads the listing, posts its notices in order and stores its snapshot.
    // None, with nothing posted and the snapshot left alone, when the listing
    // cannot be read. Never throws.
    std::optional<DeviceListing> check(Date now, std::string_view zone);
    // The same for a listing read elsewhere: every listing the application
    // reads is compared, so that a change is told while it is open, once.
    // Safe to call from any thread.
    void note(const DeviceListing& listing, Date now, std::string_view zone);

    // The notices that tell the change from `seen` to `listing`, in order;
    // none without a snapshot. `zone` is an IANA identifier.
    static std::vector<Notice> notices(const std::optional<Seen>& seen, const DeviceListing& listing, Date now,
                                       std::string_view zone);

    // Who asked for a waiting change, inside a sentence.
    static std::string askerPhrase(const WaitingChange& change);

    // Schedules the notice with the centre under the application's name and
    // without sound; a failure is swallowed.
    static void post(NotificationCentre& centre, const Notice& notice);

private:
    std::optional<Seen> readSeen() const;

    PortableIdentity* m_identity;
    std::shared_ptr<Defaults> m_defaults;
    Post m_post;
    std::string m_key;
    std::mutex m_lock;
};

} // namespace velmora
