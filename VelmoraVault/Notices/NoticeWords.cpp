/*
 * Chooses the wording of notices: a kind word is looked up in a fixed table with a general line as
 * fallback, and the two title functions set a trimmed name into a sentence or use a nameless one.
 */
#include "VelmoraVault/Notices/NoticeWords.h"

#include "VelmoraVault/Support/Unicode.h"

namespace velmora::NoticeWords {

const std::map<std::string, std::string, std::less<>>& bodies()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. std::less<> lets find take a string_view without building a string.
    static const std::map<std::string, std::string, std::less<>> table = {
        {"ask", "Someone is asking you something."},
        {"confirm", "Someone asks you to confirm something."},
        {"escrow_task", "Someone is asking you to allow a check."},
        {"escrow_outcome", "A check has finished. Open Velmora to see it."},
        {"device_added", "A device was added to your mark."},
        {"device_removed", "A device was removed from your mark."},
        {"change_waiting", "A change to your devices is waiting. Open Velmora to see it."},
        {"kit_change", "Your recovery kit asked to change your devices. Open Velmora to see it."},
        {"device_acted", "One of your devices answered for you. Open Velmora to see it."},
        {"answer_received", "Your ask has an answer."},
        {"ask_expired", "An ask you sent ran out of time."},
    };
    return table;
}

std::string body(std::string_view kind)
{
    const auto& table = bodies();
    const auto found = table.find(kind);
    return found != table.end() ? found->second : std::string(waiting);
}

std::string documentAskTitle(const std::optional<std::string>& title)
{
    // A missing title and a blank one both end as an empty view, so one test covers them. The view
    // points into the caller's string, and the result copies from it: "  Lease " gives “Lease”
    // between the quotes.
    const std::string_view trimmed = title ? trimmedWhiteSpace(*title) : std::string_view();
    if (trimmed.empty()) return "Did you sign a document?";
    return "Did you sign \u201C" + std::string(trimmed) + "\u201D?";
}

std::string askerTitle(const std::optional<std::string>& label)
{
    const std::string_view trimmed = label ? trimmedWhiteSpace(*label) : std::string_view();
    if (trimmed.empty()) return "Someone is asking";
    return std::string(trimmed) + " is asking";
}

} // namespace velmora::NoticeWords
