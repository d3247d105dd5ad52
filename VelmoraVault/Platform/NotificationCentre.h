#pragma once

#include "VelmoraVault/Support/Date.h"

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// One notification waiting to be shown.
struct NotificationRequest {
    // A new request with the same identifier replaces the old one.
    std::string identifier;
    std::string title;
    std::string body;
    // The category whose actions the notification offers.
    std::string category;
    // The notification's user info as JSON object text, handed back with the
    // person's response.
    std::string userInfo = "{}";
    bool sound = false;
    // When it becomes due.
    Date deliverAt;
    // Interrupts the person more urgently than an ordinary notice.
    bool timeSensitive = false;

    friend bool operator==(const NotificationRequest&, const NotificationRequest&) = default;
};

// A button of a category. "default" stands for a click on the notification
// itself and is offered by every category.
struct NotificationAction {
    std::string identifier;
    std::string title;
    bool foreground = false;
    bool authenticationRequired = false;

    friend bool operator==(const NotificationAction&, const NotificationAction&) = default;
};

// This computer's one notification centre: the requests waiting to be shown,
// each with its delay, kept in one file (written atomically, private to the
// owner) so that a reminder survives a restart, and the installed categories.
// The application takes the due requests and shows them on the desktop.
// Thread-safe. A file that cannot be read counts as no requests; before a
// change replaces a file that did not wholly read, that file is kept beside
// it (see StoreFile), so no reminder in it is lost unseen. A change that cannot be written (or whose damaged file cannot
// be kept) throws AtomicFile::Failure and keeps the old list.
class NotificationCentre {
public:
    // The file under $XDG_DATA_HOME/velmora/.
    static std::filesystem::path defaultFile();
    // Requests kept at most: a runaway caller cannot grow the file forever.
    static constexpr std::size_t maxRequests = 256;

    explicit NotificationCentre(std::filesystem::path file = defaultFile(),
                                const Clock& clock = SystemClock::shared());

    // Due `delaySeconds` from now (0 or less: at once). Replaces a request
    // with the same identifier; beyond maxRequests the latest-due goes.
    void add(NotificationRequest request, double delaySeconds);
    void remove(const std::vector<std::string>& identifiers);
    std::vector<NotificationRequest> pending() const;
    // The due requests, earliest first, removed from the file.
    std::vector<NotificationRequest> takeDue();
    // When the earliest pending request is due.
    std::optional<Date> nextDue() const;

    // Replaces every installed category.
    void setCategories(std::map<std::string, std::vector<NotificationAction>> categories);
    // The actions of a category; none for a category never installed.
    std::optional<std::vector<NotificationAction>> actions(const std::string& category) const;

    // Called, on the thread that made the change, after every request added
    // or removed, so that whoever shows them can look again. None clears it.
    void setOnChange(std::function<void()> onChange);

    static NotificationCentre& shared();

private:
    std::vector<NotificationRequest> read() const;
    void write(const std::vector<NotificationRequest>& requests) const;

    std::filesystem::path m_file;
    const Clock* m_clock;
    mutable std::mutex m_lock;
    std::map<std::string, std::vector<NotificationAction>> m_categories;
    std::function<void()> m_onChange;
};

} // namespace velmora
