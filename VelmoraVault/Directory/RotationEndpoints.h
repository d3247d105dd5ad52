#pragma once

#include "VelmoraVault/Roster/Roster.h"
#include "VelmoraVault/Roster/RosterWire.h"
#include "VelmoraVault/Roster/SignedAdmission.h"
#include "VelmoraVault/Support/Date.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace velmora {

// The directory's receipt for a rotation request. Only what it reports.
struct RotationTicket {
    std::string id;
    std::int64_t version = 0;
    // The entry id being replaced.
    std::string replaces;
    std::optional<Date> effectiveAt;

    // None unless "id" is text; other members fall back to 0, "" and none.
    static std::optional<RotationTicket> fromJSONObject(const nlohmann::json& object);

    friend bool operator==(const RotationTicket&, const RotationTicket&) = default;
};

// A rotation the directory holds. Nothing in it is believed until `verify`
// has checked it on top of a chain this device verified itself.
struct PendingRotation {
    std::string id;
    // The list version the rotation would create, and the one it builds on.
    std::int64_t version = 0;
    std::int64_t baseVersion = 0;
    std::string replaces;
    std::optional<Date> effectiveAt;
    std::optional<SignedRosterWire> wire;
    // The new key's signature over the version's signing text.
    std::optional<Bytes> newKeySignature;
    std::optional<SignedAdmission> admission;

    // None unless "id" is text. `locator` stands in for an admission that
    // names none.
    static std::optional<PendingRotation> fromJSONObject(const nlohmann::json& object, std::string_view locator);

    // The pending version's roster when the rotation is valid on top of the
    // verified chain (oldest first) of the mark `locator`; none otherwise.
    std::optional<Roster> verify(const std::vector<SignedRoster>& chain, std::string_view locator) const;
};

} // namespace velmora
