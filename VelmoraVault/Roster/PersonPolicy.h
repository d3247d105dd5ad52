#pragma once

#include "VelmoraVault/Roster/DeviceEnumerations.h"
#include "VelmoraVault/Roster/Roster.h"
#include "VelmoraVault/Roster/RosterEntry.h"
#include "VelmoraVault/Roster/SignedAdmission.h"
#include "VelmoraVault/Roster/Uuid.h"
#include "VelmoraVault/Support/Date.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace velmora {

// When each entry of a mark's roster may do what: ten durations in seconds.
struct PersonPolicy {
    std::int64_t newDeviceSettleSeconds = 259200;
    std::int64_t seniorityHoldSeconds = 172800;
    std::int64_t passwordDeviceHoldSeconds = 86400;
    std::int64_t recoveryHoldSeconds = 172800;
    std::int64_t lastSettledHoldSeconds = 172800;
    std::int64_t typedWaitSeconds = 86400;
    std::int64_t newDeviceItemsSeconds = 86400;
    std::int64_t valueAskSettleSeconds = 259200;
    // Carried with the policy; their readers live elsewhere.
    std::int64_t browserLifetimeSeconds = 2592000;
    std::int64_t kitCooldownSeconds = 172800;

    // The one shared policy with the defaults above.
    static const PersonPolicy& person();

    // An object with the ten field names as keys, all written.
    nlohmann::json toJSON() const;
    // All ten keys must be present and integers that fit 64 bits; none otherwise.
    static std::optional<PersonPolicy> fromJSON(const nlohmann::json& json);

    friend bool operator==(const PersonPolicy&, const PersonPolicy&) = default;
};

// One roster entry as the policy rules see it.
struct PolicyEntry {
    Uuid id;
    RosterEntry::Kind kind = RosterEntry::Kind::device;
    // From the entry's admission; absent when none is known or its path text
    // names no path.
    std::optional<JoinPath> path;
    std::optional<PresencePolicy> presence;
    std::optional<DevicePlatform> platform;
    // The version from which the entry counts.
    std::int64_t addedInVersion = 0;
    // When that version was signed.
    Date addedAt;
    // From when a device counts as settled; absent for other kinds.
    std::optional<Date> settledAt;

    // A device whose settle date has come.
    bool isSettled(Date at) const;

    // Everything one derivation reads. `cosigners[i]` is the DER key that
    // cosigned version i, and may be shorter than the chain.
    struct Inputs {
        const std::vector<SignedRoster>& chain;
        const std::vector<SignedAdmission>& admissions;
        const std::vector<std::optional<Bytes>>& cosigners;
        const std::map<Uuid, PresencePolicy>& presenceOf;
        const std::map<Uuid, DevicePlatform>& platformOf;
        const PersonPolicy& policy;
    };
    // Results already derived within one call, by entry id.
    using Memo = std::map<Uuid, PolicyEntry>;

    // Derives one entry from the verified chain. The recovery and cosigner
    // rules recurse; `depth` bounds that recursion by the chain's length.
    static PolicyEntry derive(const RosterEntry& entry, std::size_t depth, Memo& memo, const Inputs& inputs);

    // One entry of the directory's device list, as texts and times.
    struct Listed {
        std::string entryID;
        std::string kind;
        std::optional<std::string> path;
        std::optional<std::string> platform;
        std::optional<std::string> presence;
        std::int64_t addedInVersion = 0;
        std::optional<Date> addedAt;
        std::optional<Date> acceptedAt;
        std::optional<Date> settledAt;
    };
    // None when the id is not a UUID or the kind is not a well-formed kind.
    static std::optional<PolicyEntry> fromListed(const Listed& listed);
    // The same for the directory's device-list entry record (any record with
    // the fields of Listed under the same names).
    template <class DeviceListEntry> static std::optional<PolicyEntry> fromDeviceListEntry(const DeviceListEntry& e)
    {
        return fromListed(Listed{e.entryID, e.kind, e.path, e.platform, e.presence, e.addedInVersion, e.addedAt,
                                 e.acceptedAt, e.settledAt});
    }

    friend bool operator==(const PolicyEntry&, const PolicyEntry&) = default;
};

// The verdict of the editor's preview of a change.
struct PolicyPreview {
    enum class Case { waits, notAllowed, now };
    Case kind = Case::now;
    // For `waits`.
    std::optional<Date> until;
    // The reason word for `waits` and `notAllowed`; empty for `now`.
    std::string reason;

    static PolicyPreview waits(Date until, std::string reason) { return {Case::waits, until, std::move(reason)}; }
    static PolicyPreview notAllowed(std::string reason) { return {Case::notAllowed, std::nullopt, std::move(reason)}; }
    static PolicyPreview now() { return {}; }

    friend bool operator==(const PolicyPreview&, const PolicyPreview&) = default;
};

namespace RosterEditor {

// One policy entry per entry of the newest version, in its order.
std::vector<PolicyEntry> policyEntries(const std::vector<SignedRoster>& chain,
                                       const std::vector<SignedAdmission>& admissions,
                                       const std::vector<std::optional<Bytes>>& cosigners,
                                       const std::map<Uuid, PresencePolicy>& presenceOf,
                                       const std::map<Uuid, DevicePlatform>& platformOf,
                                       const PersonPolicy& policy = PersonPolicy::person());

// When the entry may act: after the typed wait for a typed join, else at once.
Date actingFrom(const PolicyEntry& entry, const PersonPolicy& policy = PersonPolicy::person());

// Whether the entry may ask others for values at `at`.
bool mayAskForValues(const PolicyEntry& entry, Date at, const PersonPolicy& policy = PersonPolicy::person());

} // namespace RosterEditor

} // namespace velmora
