/*
 * Builds roster entries and their kinds, checking or cleaning text once on the way in. JSON text
 * goes through kindFromJSON to Kind::make, which lets only well-formed kinds through, known or
 * not. Entries take one of two paths that meet in the same private constructor: the public
 * constructor cleans the label first, while exactly passes each field on as given.
 */
#include "VelmoraVault/Roster/RosterEntry.h"

#include "VelmoraVault/Roster/DataCorrupted.h"
#include "VelmoraVault/Support/Unicode.h"

#include <array>

#include <nlohmann/json.hpp>

namespace velmora {

const RosterEntry::Kind RosterEntry::Kind::device{"device"};
const RosterEntry::Kind RosterEntry::Kind::member{"member"};
const RosterEntry::Kind RosterEntry::Kind::recovery{"recovery"};

std::span<const RosterEntry::Kind> RosterEntry::Kind::allCases()
{
    // Built on the first call and kept until the program ends, so the returned span stays valid
    // for callers.
    static const std::array<Kind, 3> cases{device, member, recovery};
    return cases;
}

bool RosterEntry::Kind::isWellFormed(std::string_view raw)
{
    if (raw.empty() || raw.size() > 32) return false;
    if (raw[0] < 'a' || raw[0] > 'z') return false;
    for (char c : raw.substr(1)) {
        // Plain byte ranges keep the test to ASCII whatever the locale: "tablet_2" passes,
        // "tablet-2" fails at the hyphen.
        const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) return false;
    }
    return true;
}

std::optional<RosterEntry::Kind> RosterEntry::Kind::make(std::string_view raw)
{
    if (!isWellFormed(raw)) return std::nullopt;
    return Kind(std::string(raw));
}

bool RosterEntry::Kind::isKnown() const
{
    return m_raw == "device" || m_raw == "member" || m_raw == "recovery";
}

bool containsTabOrLineBreak(std::string_view text)
{
    return text.find_first_of("\t\n\r") != std::string_view::npos;
}

std::string normalisedLabel(std::string_view label)
{
    std::string text(label);
    // Runs before the trim, so inner breaks stay as spaces and outer ones disappear: TAB, "My",
    // LF, "key", CR ends as "My key".
    for (char& c : text)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';

    // Line and paragraph separators are trimmed too. Ill-formed UTF-8 is
    // never white space, so it stays.
    return std::string(trimmedWhiteSpace(text, true));
}

RosterEntry::RosterEntry(Exact, Uuid id, Kind kind, Bytes publicKey, std::string label, Date addedAt)
    : id(id), kind(std::move(kind)), publicKey(std::move(publicKey)), label(std::move(label)), addedAt(addedAt)
{
}

RosterEntry::RosterEntry(Uuid id, Kind kind, Bytes publicKey, std::string label, Date addedAt)
    : RosterEntry(Exact{}, id, std::move(kind), std::move(publicKey), normalisedLabel(label), addedAt)
{
}

RosterEntry RosterEntry::exactly(Uuid id, Kind kind, Bytes publicKey, std::string label, Date addedAt)
{
    return RosterEntry(Exact{}, id, std::move(kind), std::move(publicKey), std::move(label), addedAt);
}

void to_json(nlohmann::json& json, const RosterEntry::Kind& kind) { json = kind.rawValue(); }

RosterEntry::Kind kindFromJSON(const nlohmann::json& json)
{
    if (!json.is_string()) throw DataCorrupted("not a kind: " + json.dump());
    const auto& text = json.get_ref<const std::string&>();
    auto kind = RosterEntry::Kind::make(text);
    if (!kind) throw DataCorrupted("not a kind: " + text);
    return *kind;
}

} // namespace velmora
