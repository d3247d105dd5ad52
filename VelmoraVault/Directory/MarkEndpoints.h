#pragma once

// The directory's mark and roster endpoints: a mark's public view, its chain
// of roster versions (raw, typed or verified), publishing a new version,
// registering a new mark and asking for an attestation challenge.

#include "VelmoraVault/Directory/DeviceKey.h"
#include "VelmoraVault/Directory/DirectoryClient.h"
#include "VelmoraVault/Roster/DeviceStatement.h"
#include "VelmoraVault/Roster/Roster.h"
#include "VelmoraVault/Roster/RosterState.h"
#include "VelmoraVault/Roster/RosterWire.h"
#include "VelmoraVault/Roster/SignedAdmission.h"
#include "VelmoraVault/Support/Bytes.h"
#include "VelmoraVault/Support/Date.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace velmora {

// A mark as the directory shows it.
struct MarkView {
    // What the directory says about who speaks for the mark.
    struct Authority {
        std::string kind;
        std::int64_t rosterVersion = 0;
        std::optional<std::string> headHash;
        std::int64_t devices = 0;
        std::int64_t members = 0;
        bool recoveryKit = false;
        // When a held roster version takes effect.
        std::optional<Date> holdEffectiveAt;
        std::optional<std::string> publicKeyRole;

        friend bool operator==(const Authority&, const Authority&) = default;
    };

    std::string locator;
    // DER SubjectPublicKeyInfo.
    std::optional<Bytes> publicKey;
    std::optional<std::string> label;
    // As the server wrote it; not parsed.
    std::optional<std::string> createdAt;
    std::optional<Authority> authority;

    // None without a text "locator"; members of another JSON type count as
    // absent.
    static std::optional<MarkView> fromJSONObject(const nlohmann::json& object);

    friend bool operator==(const MarkView&, const MarkView&) = default;
};

// A held (delayed) roster version as chain and device-list answers mention it.
struct HoldSummary {
    std::string id;
    std::optional<Date> effectiveAt;

    // None unless the value is an object with a text "id".
    static std::optional<HoldSummary> fromJSONObject(const nlohmann::json& value);

    friend bool operator==(const HoldSummary&, const HoldSummary&) = default;
};

// A held roster version as the publish answer describes it.
struct Hold {
    std::string id;
    std::int64_t version = 0;
    std::string reason;
    std::optional<Date> effectiveAt;

    // None without a text "id".
    static std::optional<Hold> fromJSONObject(const nlohmann::json& object);

    friend bool operator==(const Hold&, const Hold&) = default;
};

// A roster chain as fetched, before verification.
struct DirectoryClient::RawChain {
    // The whole answer body.
    Bytes data;
    // The versions that read, in answer order.
    std::vector<SignedRosterWire> wire;
    // The admissions that read.
    std::vector<SignedAdmission> admissions;
    std::optional<HoldSummary> hold;
    // The server's head version (0 when absent).
    std::int64_t version = 0;
};

// A verified chain read.
struct ChainRead {
    RosterState state;
    std::vector<SignedAdmission> admissions;
    std::vector<Admissions::Problem> admissionProblems;
    // Per chain version: the key of the device whose cosignature verifies.
    std::vector<std::optional<Bytes>> cosigners;
    std::optional<HoldSummary> hold;
};

// The outcome of publishing a roster version.
struct PublishResult {
    struct Applied {
        std::int64_t version = 0;
        friend bool operator==(const Applied&, const Applied&) = default;
    };
    struct Held {
        Hold hold;
        friend bool operator==(const Held&, const Held&) = default;
    };
    struct Refused {
        DirectoryClient::Refusal refusal;
        friend bool operator==(const Refused&, const Refused&) = default;
    };
    struct Conflict {
        friend bool operator==(const Conflict&, const Conflict&) = default;
    };

    std::variant<Applied, Held, Refused, Conflict> value;

    static PublishResult applied(std::int64_t version) { return {Applied{version}}; }
    static PublishResult held(Hold hold) { return {Held{std::move(hold)}}; }
    static PublishResult refused(DirectoryClient::Refusal refusal) { return {Refused{std::move(refusal)}}; }
    static PublishResult conflict() { return {Conflict{}}; }

    const Applied* asApplied() const { return std::get_if<Applied>(&value); }
    const Held* asHeld() const { return std::get_if<Held>(&value); }
    const Refused* asRefused() const { return std::get_if<Refused>(&value); }
    bool isConflict() const { return std::holds_alternative<Conflict>(value); }

    friend bool operator==(const PublishResult&, const PublishResult&) = default;
};

// A device's signed statement with its optional published device key.
struct GenesisDevice {
    SignedStatement statement;
    std::optional<SignedDeviceKey> deviceKey;

    friend bool operator==(const GenesisDevice&, const GenesisDevice&) = default;
};

// The result of registering a new mark.
struct Registration {
    std::string locator;
    std::optional<std::string> headHash;
    std::optional<Custody> custody;

    friend bool operator==(const Registration&, const Registration&) = default;
};

// The roster object every roster upload carries: "version", "locator",
// "root_public_key", "previous_hash" (null in a genesis), "signed_at" and
// "entries" in the roster's own order.
nlohmann::json jsonObject(const Roster& roster);
// "id" (lower case), "kind", "public_key", "label", "added_at".
nlohmann::json jsonObject(const RosterEntry& entry);

// A strict UTC time text as a date; none for any other text or value.
std::optional<Date> strictTime(const nlohmann::json& value);

} // namespace velmora
