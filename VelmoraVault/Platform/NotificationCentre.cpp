/*
 * Keeps waiting notifications in a JSON file and treats that file, not memory, as the list: a
 * change takes the lock, reads the whole file, edits the list and writes it back. Entries are
 * parsed one by one, so a bad one does not hide the others. add and remove call the listener after
 * releasing the lock. Categories and the listener live in memory only, under the same lock. read
 * and write take no lock themselves and rely on their callers holding it.
 */
#include "VelmoraVault/Platform/NotificationCentre.h"

#include "VelmoraVault/Platform/OwnFolders.h"
#include "VelmoraVault/Platform/PrivateFolder.h"
#include "VelmoraVault/Support/AtomicFile.h"
#include "VelmoraVault/Support/JsonReader.h"
#include "VelmoraVault/Support/StoreFile.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>

namespace velmora {

namespace {

using json = nlohmann::json;

// Far above maxRequests of ordinary notifications; a larger file is not ours.
constexpr std::uintmax_t maxFileBytes = 4u << 20;

// Gives a request only when every required field is there with the right JSON type and the id is
// not empty; otherwise none, which decode counts as damage. The lambda returns pointers into j, so
// the strings are copied into the request while j is still alive.
std::optional<NotificationRequest> requestOf(const json& j)
{
    if (!j.is_object()) return std::nullopt;
    const auto text = [&j](const char* key) -> const std::string* {
        const auto it = j.find(key);
        return it != j.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
    };
    const std::string* id = text("id");
    const std::string* title = text("title");
    const std::string* body = text("body");
    const std::string* category = text("category");
    const std::string* userInfo = text("user_info");
    const auto sound = j.find("sound");
    const auto at = j.find("deliver_at");
    if (!id || id->empty() || !title || !body || !category || !userInfo || sound == j.end() || !sound->is_boolean()
        || at == j.end() || !at->is_number())
        return std::nullopt;
    NotificationRequest request{*id, *title, *body, *category, *userInfo, sound->get<bool>(), Date{at->get<double>()}};
    // Files written before the urgency was kept hold ordinary notices.
    const auto urgent = j.find("time_sensitive");
    request.timeSensitive = urgent != j.end() && urgent->is_boolean() && urgent->get<bool>();
    return request;
}

// Every request that reads goes into `out` (at most maxRequests); true when
// the whole text read.
bool decode(std::string_view text, std::vector<NotificationRequest>& out)
{
    const json doc = JsonReader::parseOrDiscarded(text);
    if (!doc.is_object() || !doc.contains("requests") || !doc["requests"].is_array()) return false;
    // Too many entries also count as not wholly read, because the surplus is left out: with 300
    // good entries, 256 reach out and the result is false, so write has the old file kept aside.
    bool whole = doc["requests"].size() <= NotificationCentre::maxRequests;
    for (const json& element : doc["requests"]) {
        if (out.size() == NotificationCentre::maxRequests) break;
        if (auto request = requestOf(element)) {
            out.push_back(std::move(*request));
        } else {
            whole = false;
        }
    }
    return whole;
}

bool earlier(const NotificationRequest& a, const NotificationRequest& b)
{
    return a.deliverAt.secondsSince1970 < b.deliverAt.secondsSince1970;
}

} // namespace

std::filesystem::path NotificationCentre::defaultFile() { return velmoraDataFolder() / "notifications.json"; }

// The clock is kept by address and must outlive the centre. A folder that cannot be closed does
// not stop construction; write checks the folder again and throws.
NotificationCentre::NotificationCentre(std::filesystem::path file, const Clock& clock)
    : m_file(std::move(file)), m_clock(&clock)
{
    // A folder left open to others is closed now, not at the next write.
    std::string problem;
    closeFoldersThatExist({m_file.parent_path()}, problem);
    // A write killed before it finished leaves its temporary copy behind.
    AtomicFile::sweep(m_file.parent_path());
}

NotificationCentre& NotificationCentre::shared()
{
    static NotificationCentre centre;
    return centre;
}

// A missing, oversized or unreadable file gives an empty list, and a partly damaged one gives the
// entries that parse. The verdict of decode matters only in write.
std::vector<NotificationRequest> NotificationCentre::read() const
{
    std::vector<NotificationRequest> requests;
    std::string text;
    if (StoreFile::read(m_file, maxFileBytes, text) != StoreFile::State::read) return requests;
    decode(text, requests);
    return requests;
}

// The order matters: the folder is made private, then a damaged file is set aside, and only then
// is the new list written, so a failure in an early step throws while the old file still stands.
void NotificationCentre::write(const std::vector<NotificationRequest>& requests) const
{
    json list = json::array();
    for (const NotificationRequest& r : requests)
        list.push_back({{"id", r.identifier},
                        {"title", r.title},
                        {"body", r.body},
                        {"category", r.category},
                        {"user_info", r.userInfo},
                        {"sound", r.sound},
                        {"deliver_at", r.deliverAt.secondsSince1970},
                        {"time_sensitive", r.timeSensitive}});
    // The list goes only into a folder of this user's alone; one that cannot
    // be made so (another user's, or reached through their link) fails as
    // the write itself would, and nothing is written there.
    if (const auto failure = makePrivateFolder(m_file.parent_path())) {
        throw AtomicFile::Failure(AtomicFile::Step::create, failure->code().value(), m_file);
    }
    const std::string text = json{{"requests", list}}.dump();
    // Pending reminders in a damaged file are kept aside, not written over.
    StoreFile::keepUnreadable(m_file, maxFileBytes, [](std::string_view bytes) {
        std::vector<NotificationRequest> ignored;
        return decode(bytes, ignored);
    });
    // Through a link of the person's own; any other link stays.
    try {
        StoreFile::write(m_file, text);
    } catch (const StoreFile::LinkRefused&) {
        throw AtomicFile::Failure(AtomicFile::Step::create, EPERM, m_file);
    }
}

void NotificationCentre::add(NotificationRequest request, double delaySeconds)
{
    // A negative delay becomes 0: with the clock at 1000, a delay of 60 gives 1060 and one of -5
    // gives 1000.
    request.deliverAt = m_clock->now().adding(std::max(0.0, delaySeconds));
    std::function<void()> onChange;
    {
        const std::lock_guard lock(m_lock);
        std::vector<NotificationRequest> requests = read();
        std::erase_if(requests, [&](const NotificationRequest& r) { return r.identifier == request.identifier; });
        requests.push_back(std::move(request));
        // Requests due at the same moment keep their order in the list. The sort puts the
        // latest-due last, so a 257th request pushes out the last one, which may be the new one
        // itself.
        std::stable_sort(requests.begin(), requests.end(), earlier);
        if (requests.size() > maxRequests) requests.resize(maxRequests);
        write(requests);
        // The listener is copied under the lock but called outside it: m_lock is not recursive, so
        // a listener that calls pending or takeDue would otherwise deadlock.
        onChange = m_onChange;
    }
    if (onChange) onChange();
}

void NotificationCentre::remove(const std::vector<std::string>& identifiers)
{
    std::function<void()> onChange;
    {
        const std::lock_guard lock(m_lock);
        std::vector<NotificationRequest> requests = read();
        const auto removed = std::erase_if(requests, [&](const NotificationRequest& r) {
            return std::find(identifiers.begin(), identifiers.end(), r.identifier) != identifiers.end();
        });
        // With no match the file is not rewritten and the listener is not called.
        if (removed == 0) return;
        write(requests);
        onChange = m_onChange;
    }
    if (onChange) onChange();
}

void NotificationCentre::setOnChange(std::function<void()> onChange)
{
    const std::lock_guard lock(m_lock);
    m_onChange = std::move(onChange);
}

std::vector<NotificationRequest> NotificationCentre::pending() const
{
    const std::lock_guard lock(m_lock);
    std::vector<NotificationRequest> requests = read();
    std::stable_sort(requests.begin(), requests.end(), earlier);
    return requests;
}

std::vector<NotificationRequest> NotificationCentre::takeDue()
{
    const std::lock_guard lock(m_lock);
    std::vector<NotificationRequest> requests = read();
    std::stable_sort(requests.begin(), requests.end(), earlier);
    const Date now = m_clock->now();
    const auto firstLater = std::find_if(requests.begin(), requests.end(), [now](const NotificationRequest& r) {
        return r.deliverAt.secondsSince1970 > now.secondsSince1970;
    });
    std::vector<NotificationRequest> due(requests.begin(), firstLater);
    if (due.empty()) return due;
    // At time 100, requests due at 90, 100 and 130 split into the first two, returned, and the
    // last, kept. The rest is written before anything is returned, so if the write throws, the due
    // requests stay in the file for a later call.
    write(std::vector<NotificationRequest>(firstLater, requests.end()));
    return due;
}

std::optional<Date> NotificationCentre::nextDue() const
{
    // pending takes the lock itself, so it must not be held here; its result is sorted, which puts
    // the earliest in front.
    const std::vector<NotificationRequest> requests = pending();
    if (requests.empty()) return std::nullopt;
    return requests.front().deliverAt;
}

void NotificationCentre::setCategories(std::map<std::string, std::vector<NotificationAction>> categories)
{
    const std::lock_guard lock(m_lock);
    m_categories = std::move(categories);
}

std::optional<std::vector<NotificationAction>> NotificationCentre::actions(const std::string& category) const
{
    const std::lock_guard lock(m_lock);
    const auto it = m_categories.find(category);
    if (it == m_categories.end()) return std::nullopt;
    return it->second;
}

} // namespace velmora
