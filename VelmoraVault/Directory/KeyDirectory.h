#pragma once

#include "VelmoraVault/Directory/DeviceKey.h"
#include "VelmoraVault/Directory/ItemsGrant.h"
#include "VelmoraVault/Roster/PersonPolicy.h"
#include "VelmoraVault/Roster/RosterState.h"
#include "VelmoraVault/Roster/SignedAdmission.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace velmora {

// The device keys that count for a mark: one per entry of the newest list
// version, the latest published. Decides which wrapping keys sealed items go
// to, and says why a published key was left out.
struct KeyDirectory {
    std::map<Uuid, DeviceKey> keys;

    // Why a record was left out when built from verified records.
    struct Failure {
        enum class Case { badSignature, signerNotAuthorised, entryMismatch };
        Case kind;
        Uuid entryID;
        friend bool operator==(const Failure&, const Failure&) = default;
    };

    // Why a row was left out of the full build.
    struct Exclusion {
        enum class Case { badSignature, notOnList, typedWait, needsItemsGrant, newDevice, beingRemoved };
        Case kind;
        Uuid entryID;
        // Until when, for typedWait and newDevice.
        std::optional<Date> until;
        friend bool operator==(const Exclusion&, const Exclusion&) = default;
    };

    // The records vouched for by the entries of the state's newest version.
    static std::pair<KeyDirectory, std::vector<Failure>> verifying(const std::vector<SignedDeviceKey>& records,
                                                                   const RosterState& state);

    struct Built;
    // The full build with the person policy's waits and the items grants.
    // `grants` come before the rows' own grants; `removing` holds the ids a
    // pending change removes; `audience` is the one the grants were made for.
    static Built build(const std::vector<DeviceKeyRow>& rows, const RosterState& state,
                       const std::vector<SignedAdmission>& admissions, const std::vector<ItemsGrant>& grants,
                       const std::vector<std::optional<Bytes>>& cosigners, const std::set<Uuid>& removing,
                       const std::string& audience, Date now, const PersonPolicy& policy = PersonPolicy::person());

    // The wrapping keys ordered by lower-case entry id text.
    std::vector<Bytes> recipients() const;
    // Entries of the version that have no key here, in list order.
    std::vector<RosterEntry> silent(const Roster& version) const;
    std::optional<Bytes> wrapping(const Uuid& entryID) const;

    friend bool operator==(const KeyDirectory&, const KeyDirectory&) = default;
};

struct KeyDirectory::Built {
    // Wrapping keys in ascending order of lower-case entry id.
    std::vector<Bytes> recipients;
    KeyDirectory directory;
    std::vector<Exclusion> exclusions;
};

} // namespace velmora
