#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace velmora {

// The "vm" dictionary of a remote notification: an event id and the kind of
// notice, nothing personal. The notice itself is fetched, signed, by its id.
struct NoticePayload {
    std::string eventID;
    // One of the ten kind words (the eight notice kinds, "answer_received"
    // and "ask_expired").
    std::string kind;

    // The ten kind words; made once.
    static const std::set<std::string, std::less<>>& kindWords();

    // From the notification's user info (a JSON object): "vm" must be an
    // object with "v" the number 1, "ev" an event id and "k" a kind word.
    // Other keys are ignored; anything else gives none.
    static std::optional<NoticePayload> parse(const nlohmann::json& userInfo);
    // "ev_" followed by exactly 32 of 0-9 and a-f.
    static bool isEventID(std::string_view text);

    friend bool operator==(const NoticePayload&, const NoticePayload&) = default;
};

} // namespace velmora
