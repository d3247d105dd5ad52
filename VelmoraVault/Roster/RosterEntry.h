#pragma once

#include "VelmoraVault/Roster/Uuid.h"
#include "VelmoraVault/Support/Bytes.h"
#include "VelmoraVault/Support/Date.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace velmora {

// One entry of a roster version: a device, a member or a recovery key, or a
// kind this program does not know yet.
struct RosterEntry {
    // The open kind of an entry. Only well-formed texts become kinds: 1 to 32
    // bytes, a lower-case ASCII letter first, then lower-case letters, digits
    // or "_". A well-formed kind outside the known list is kept as written so
    // that entries added by a newer peer survive; it makes its entry inert.
    class Kind {
    public:
        static std::optional<Kind> make(std::string_view rawValue);
        static bool isWellFormed(std::string_view rawValue);

        static const Kind device;
        static const Kind member;
        static const Kind recovery;
        // The known kinds, in this order: device, member, recovery.
        static std::span<const Kind> allCases();

        const std::string& rawValue() const { return m_raw; }
        bool isKnown() const;

        friend bool operator==(const Kind&, const Kind&) = default;

    private:
        explicit Kind(std::string raw) : m_raw(std::move(raw)) {}
        std::string m_raw;
    };

    Uuid id;
    Kind kind;
    // DER SubjectPublicKeyInfo (91 bytes for a P-256 key).
    Bytes publicKey;
    std::string label;
    Date addedAt;

    // Makes an entry with its label normalised: TAB, LF and CR become spaces,
    // then leading and trailing white space and line breaks are removed.
    RosterEntry(Uuid id, Kind kind, Bytes publicKey, std::string label, Date addedAt);

    // Makes an entry with every field exactly as given, as readers of signed or
    // stored versions must.
    static RosterEntry exactly(Uuid id, Kind kind, Bytes publicKey, std::string label, Date addedAt);

    // Inert: an unknown kind, or a key that is not an uncompressed P-256 key.
    bool isInert() const;

    friend bool operator==(const RosterEntry&, const RosterEntry&) = default;

private:
    struct Exact {};
    RosterEntry(Exact, Uuid id, Kind kind, Bytes publicKey, std::string label, Date addedAt);
};

// The label rule applied when an entry is made.
std::string normalisedLabel(std::string_view label);

// True when the text holds TAB, LF or CR.
bool containsTabOrLineBreak(std::string_view text);

// Stored form: the kind is a JSON string; reading a text that is not a
// well-formed kind throws DataCorrupted("not a kind: " + text).
void to_json(nlohmann::json& json, const RosterEntry::Kind& kind);
RosterEntry::Kind kindFromJSON(const nlohmann::json& json);

} // namespace velmora
