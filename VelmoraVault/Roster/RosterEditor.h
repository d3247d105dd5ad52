#pragma once

#include "VelmoraVault/Forms/WireRecords.h"
#include "VelmoraVault/Roster/PersonPolicy.h"
#include "VelmoraVault/Roster/Roster.h"
#include "VelmoraVault/Roster/SignedAdmission.h"
#include "VelmoraVault/Roster/Uuid.h"
#include "VelmoraVault/Support/Date.h"
#include "VelmoraVault/Support/Error.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

class SessionKey;
class SigningSession;

// The entries added and removed between an older and a newer version, by id.
struct RosterDelta {
    // Entries of the newer version whose id the older lacks, in its order.
    std::vector<RosterEntry> added;
    // Entries of the older version whose id the newer lacks, in its order.
    std::vector<RosterEntry> removed;

    RosterDelta() = default;
    RosterDelta(const Roster& from, const Roster& to);

    bool isNoOp() const { return added.empty() && removed.empty(); }

    friend bool operator==(const RosterDelta&, const RosterDelta&) = default;
};

// The one writer of new roster versions. Holds no state.
namespace RosterEditor {

// A next version cannot be formed: the current one already carries the
// largest version number.
class Refusal : public Error {
public:
    Refusal() : Error("version-limit") {}
};

// The platform could not make or use the throwaway root key of a genesis.
class SignerFailure : public Error {
public:
    using Error::Error;
};

// The signing time of the next version: `now`, but never before the whole
// second that follows (or is) the current version's signing time.
Date signingTime(const Roster& current, Date now);

// The next version with the entry appended.
Roster adding(const RosterEntry& entry, Date now, const Roster& current);
// The next version without the entries; none when no device or recovery key
// with a P-256 key would be left to amend the list.
std::optional<Roster> removing(const std::vector<Uuid>& ids, Date now, const Roster& current);
// The next version with the same entries.
Roster cancelling(const Roster& current, Date now);
// The next version holding the new kit entry and no other recovery entry.
Roster makingKit(const RosterEntry& kit, const Roster& current, Date now);

struct Rotation {
    Roster version;
    RosterEntry entry;
};
// The next version in which a new entry (new id, new key, the same kind and
// trimmed label) replaces the entry `id`; none when `id` is not listed or
// `newID` is `id` itself.
std::optional<Rotation> rotating(const Uuid& id, const Bytes& newPublicKey, const Roster& current, Date now,
                                 const Uuid& newID);
// The admission of a rotation's new entry: path "rotated", the replaced id in
// the offer id, ids in lower case.
AdmissionFields rotationAdmission(const RosterEntry& entry, const Uuid& replacedID, std::string_view locator,
                                  std::int64_t version, Date signedAt);

struct Cosignature {
    Bytes signature;
    // DER public key of the key that signed.
    Bytes signer;
};
// Signs the version inside the session at `now`; the session's failure, or
// the key's, passes through.
Cosignature cosign(const Roster& version, SigningSession& session, const SessionKey& key, Date now);

struct Genesis {
    Bytes rootPublicKey;
    std::string locator;
    SignedRoster version;
    SignedAdmission admission;
};
// A new mark: a throwaway root key signs version 1, holding this device, and
// its "genesis" admission. Throws SignerFailure when the key cannot be made or
// cannot sign.
Genesis genesis(const Bytes& devicePublicKey, const Uuid& entryID, std::string_view label, Date signingTime);

struct Migration {
    Roster version;
    AdmissionFields admission;
};
// Version 1 of an existing mark whose root is this device's own key, with its
// "migrated" admission; nothing is signed here.
Migration migration(std::string_view locator, const Bytes& devicePublicKey, const Uuid& entryID,
                    std::string_view label, Date signingTime);

// Whether the policy lets a change signed by `signer` apply now, makes it
// wait, or refuses it. `entries` are the policy entries of the whole list.
PolicyPreview preview(const PolicyEntry& signer, const std::vector<PolicyEntry>& entries,
                      const std::vector<RosterEntry>& added, const std::vector<RosterEntry>& removed, Date now,
                      const PersonPolicy& policy = PersonPolicy::person());
// The same from the signer's id text and the directory's device list entries.
PolicyPreview preview(std::string_view signerID, const std::vector<RosterEntry>& added,
                      const std::vector<RosterEntry>& removed, const std::vector<PolicyEntry::Listed>& listed,
                      Date now, const PersonPolicy& policy = PersonPolicy::person());
// The same for the directory's device list record (any record with a
// `devices` list whose elements have the fields of PolicyEntry::Listed).
template <class DeviceList>
PolicyPreview preview(std::string_view signerID, const std::vector<RosterEntry>& added,
                      const std::vector<RosterEntry>& removed, const DeviceList& list, Date now,
                      const PersonPolicy& policy = PersonPolicy::person())
{
    std::vector<PolicyEntry::Listed> listed;
    for (const auto& e : list.devices)
        listed.push_back(PolicyEntry::Listed{e.entryID, e.kind, e.path, e.platform, e.presence, e.addedInVersion,
                                             e.addedAt, e.acceptedAt, e.settledAt});
    return preview(signerID, added, removed, listed, now, policy);
}

} // namespace RosterEditor

} // namespace velmora
