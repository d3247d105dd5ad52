#pragma once

#include "VelmoraVault/Roster/DeviceEnumerations.h"
#include "VelmoraVault/Roster/Roster.h"
#include "VelmoraVault/Roster/RosterPin.h"
#include "VelmoraVault/Roster/SignedAdmission.h"
#include "VelmoraVault/Roster/Uuid.h"
#include "VelmoraVault/Support/Bytes.h"
#include "VelmoraVault/Support/Date.h"
#include "VelmoraVault/Support/Error.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

// A roster change the directory holds until its effective time.
struct PendingHold {
    // The hold's id at the directory.
    std::string id;
    // The held roster version and its hash.
    std::int64_t version = 0;
    Bytes hash;
    // When the hold ends.
    std::optional<Date> effectiveAt;

    friend bool operator==(const PendingHold&, const PendingHold&) = default;
};

// The drawing of the mark: its trace as path text and the trace's width.
struct TraceGeometry {
    std::string path;
    std::int64_t width = 0;

    friend bool operator==(const TraceGeometry&, const TraceGeometry&) = default;
};

// This device's persisted view of its own mark and of the roster it last
// accepted. Stored as compact JSON with sorted keys (the field names), bytes
// as padded standard base64, UUIDs in upper case, dates as whole-second UTC
// texts, absent optionals left out.
struct IdentityRecord {
    // The mark's locator.
    std::string locator;
    // The mark's root public key, DER SubjectPublicKeyInfo.
    Bytes rootPublicKey;
    // This device's entry on the roster.
    Uuid entryID;
    EntryKind kind = EntryKind::device;
    JoinPath joinedVia = JoinPath::genesis;
    // Whether the mark's root key is this device's own identity key.
    bool rootIsThisDevice = false;
    // The last roster head this device accepted (version 0: none yet).
    RosterPin pin;
    // The accepted chain, first version first, and the admissions accepted
    // with it.
    std::vector<SignedRoster> chain;
    std::vector<SignedAdmission> admissions;
    // Hashes of held versions the person cancelled.
    std::vector<Bytes> deniedHolds;
    std::optional<PendingHold> pendingHold;
    // Hashes of versions still waiting to appear in an accepted chain.
    std::vector<Bytes> unlanded;
    // Per other mark's locator, the last head of its roster accepted here.
    std::map<std::string, RosterPin> foreignPins;
    // Names this device gives roster entries, by entry id.
    std::map<Uuid, std::string> localNames;
    std::optional<TraceGeometry> trace;
    // The hash of an unlanded version that later appeared in an accepted chain.
    std::optional<Bytes> lateArrival;

    // Every field but lateArrival, in declaration order; lateArrival absent.
    IdentityRecord(std::string locator, Bytes rootPublicKey, Uuid entryID, EntryKind kind, JoinPath joinedVia,
                   bool rootIsThisDevice, RosterPin pin, std::vector<SignedRoster> chain,
                   std::vector<SignedAdmission> admissions, std::vector<Bytes> deniedHolds,
                   std::optional<PendingHold> pendingHold, std::vector<Bytes> unlanded,
                   std::map<std::string, RosterPin> foreignPins, std::map<Uuid, std::string> localNames,
                   std::optional<TraceGeometry> trace);

    // A stored record that cannot be read back.
    class DecodingError : public Error {
    public:
        using Error::Error;
    };

    // The stored record, or none when nothing is stored. Throws the backend's
    // failure or DecodingError; a record that cannot be decoded is left as it
    // is.
    static std::optional<IdentityRecord> load();
    // Stores the record and, once it is stored, sets the breadcrumb. Saves are
    // serialised: two saves never interleave at the backend. Throws the
    // backend's failure; a failed save leaves the earlier record in place and
    // the breadcrumb unchanged.
    static void save(const IdentityRecord& record);
    // Deletes the stored record (deleting nothing succeeds); the breadcrumb
    // stays as it is.
    static void erase();

    // The stored JSON form, and reading it back (throws DecodingError for a
    // missing required key, a value of the wrong type or a malformed text).
    Bytes encoded() const;
    static IdentityRecord decode(const Bytes& json);

    // --- Taking newly verified rosters (defined in IdentityRecordAdvance.cpp).
    // None of these saves the record; the caller saves it after an ok.

    // Accepts the verified state as the next one this device believes, or
    // says why not (fork or rollback against the pin, a cancelled version
    // brought back, a version signed in the future, a change applied before
    // its wait). The record changes only with an ok verdict.
    RosterPin::Verdict advance(const RosterState& state, const std::vector<SignedAdmission>& admissions,
                               const std::vector<std::optional<Bytes>>& cosigners, Date now);
    // Trust on first sight for another mark's roster: never backwards or
    // sideways from the head last accepted for that locator.
    RosterPin::Verdict pinForeign(const std::string& locator, const RosterState& state);
    // Sets the pin to the version and the chain to the state's, unchecked.
    void adopt(const Roster& version, const RosterState& state);
    // --- end of taking newly verified rosters.

    friend bool operator==(const IdentityRecord&, const IdentityRecord&) = default;
};

// The flag in the standard defaults that remembers that this device once held
// an identity; absent reads as false.
namespace IdentityBreadcrumb {
inline constexpr const char* key = "velmora.hadIdentity";
bool get();
void set(bool value);
} // namespace IdentityBreadcrumb

} // namespace velmora
