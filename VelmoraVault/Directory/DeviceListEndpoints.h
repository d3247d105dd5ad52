#pragma once

// What the directory reports about a mark's devices beyond the signed list:
// the device list with custody and activity, the evidence a device presented,
// and a roster version held back until its effective time, with the local
// check of what that version would do.

#include "VelmoraVault/Directory/DirectoryClient.h"
#include "VelmoraVault/Directory/MarkEndpoints.h"
#include "VelmoraVault/Directory/Url.h"
#include "VelmoraVault/Forms/WireRecords.h"
#include "VelmoraVault/Roster/Roster.h"
#include "VelmoraVault/Roster/RosterChain.h"
#include "VelmoraVault/Roster/RosterState.h"
#include "VelmoraVault/Roster/RosterWire.h"
#include "VelmoraVault/Roster/SignedAdmission.h"
#include "VelmoraVault/Support/Bytes.h"
#include "VelmoraVault/Support/Date.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora {

// One device as the directory reports it. Texts stay as the directory wrote
// them; they are shown, not trusted.
struct DeviceListEntry {
    std::string entryID;
    std::string kind;
    std::string label;
    std::int64_t addedInVersion = 0;
    std::optional<Custody> custody;
    std::optional<std::string> path;
    std::optional<std::string> platform;
    std::optional<std::string> presence;
    std::optional<Date> addedAt;
    std::optional<Date> acceptedAt;
    std::optional<Date> settledAt;
    std::optional<Date> actingFrom;
    std::optional<bool> wrappingKeyPublished;
    std::optional<Date> lastActedAt;
    std::optional<std::int64_t> acts7d;

    // None without text "entry_id", "kind" and "label".
    static std::optional<DeviceListEntry> fromJSONObject(const nlohmann::json& object);

    friend bool operator==(const DeviceListEntry&, const DeviceListEntry&) = default;
};

// The device list answer.
struct DeviceList {
    std::string locator;
    std::int64_t version = 0;
    std::optional<std::string> headHash;
    std::vector<DeviceListEntry> devices;
    std::optional<HoldSummary> hold;
};

// The evidence a device presented: its signed statement and attestation.
struct DeviceEvidence {
    DeviceStatementFields statement;
    Bytes statementSignature;
    std::optional<Bytes> attestation;
    std::optional<Date> recordedAt;

    // None when the signed statement does not read.
    static std::optional<DeviceEvidence> fromJSONObject(const nlohmann::json& object);
    // The signed statement, for the custody check.
    SignedStatement signedStatement() const { return {statement, statementSignature, attestation}; }
};

// A roster version the directory holds back until its effective time.
struct HeldVersion {
    std::string id;
    std::int64_t version = 0;
    std::int64_t baseVersion = 0;
    std::string reason;
    std::optional<Date> createdAt;
    std::optional<Date> effectiveAt;
    std::optional<SignedRosterWire> wire;
    std::vector<SignedAdmission> admissions;
    std::optional<std::string> signedByEntry;
    std::vector<std::string> removes;
    std::int64_t actsByRemoved = 0;

    // None without a text "id". Admissions without a locator or version take
    // `locator` and the hold's version.
    static std::optional<HeldVersion> fromJSONObject(const nlohmann::json& object, const std::string& locator);

    // What the held version would do on top of the verified chain: the
    // state after it and the entries it adds and removes. None when it does
    // not follow the chain's head, does not verify, or its admissions do not
    // account for every added entry. Never contacts the directory.
    std::optional<std::pair<RosterState, RosterChain::Delta>> verify(const std::vector<SignedRoster>& chain,
                                                                     const std::string& locator) const;
};

// The signed-read query: "by" and "sig" as unpadded base64url, "at" as given.
std::vector<QueryItem> signedReadQuery(const Bytes& by, const std::string& at, const Bytes& sig);

} // namespace velmora
