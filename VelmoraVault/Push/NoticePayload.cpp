/*
 * Decides whether a remote notification carries a notice this program understands and extracts its
 * event id and kind. parse checks each value's presence and type before reading it and gives none
 * at the first mismatch, so a payload it returns holds a well-formed id and a listed kind.
 */
#include "VelmoraVault/Push/NoticePayload.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace velmora {

const std::set<std::string, std::less<>>& NoticePayload::kindWords()
{
    static const std::set<std::string, std::less<>> words = {
        "ask",          "escrow_task",  "escrow_outcome", "device_added",    "device_removed",
        "change_waiting", "kit_change", "device_acted",   "answer_received", "ask_expired"};
    return words;
}

bool NoticePayload::isEventID(std::string_view text)
{
    // The length is tested first, so the prefix and the start of the digits exist when they are
    // read; 3 and 32 characters make 35.
    return text.size() == 35 && text.substr(0, 3) == "ev_"
        && std::all_of(text.begin() + 3, text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::optional<NoticePayload> NoticePayload::parse(const nlohmann::json& userInfo)
{
    if (!userInfo.is_object()) return std::nullopt;
    const auto vm = userInfo.find("vm");
    if (vm == userInfo.end() || !vm->is_object()) return std::nullopt;
    const auto v = vm->find("v");
    // An integer 1, or a number that is exactly 1 (the platform may hand the
    // version over as a floating-point number).
    if (v == vm->end() || !v->is_number()) return std::nullopt;
    // Floating-point values are compared as such, because converting 1.5 to an integer would cut
    // it to 1 and let it pass.
    if (v->is_number_float() ? v->get<double>() != 1.0 : v->get<std::int64_t>() != 1) return std::nullopt;
    const auto ev = vm->find("ev");
    const auto k = vm->find("k");
    // The string test must precede get_ref, which throws on any other type.
    if (ev == vm->end() || !ev->is_string() || !isEventID(ev->get_ref<const std::string&>())) return std::nullopt;
    if (k == vm->end() || !k->is_string() || !kindWords().count(k->get_ref<const std::string&>())) return std::nullopt;
    return NoticePayload{ev->get<std::string>(), k->get<std::string>()};
}

} // namespace velmora
