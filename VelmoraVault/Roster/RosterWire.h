#pragma once

#include "VelmoraVault/Roster/JSONValue.h"
#include "VelmoraVault/Support/Bytes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace velmora {

struct SignedRoster;

// One entry as the directory sent it: texts only, judged later.
struct RosterEntryWire {
    std::string id;
    std::string kind;
    std::string publicKey; // "public_key"
    std::string label;
    std::string addedAt; // "added_at"

    friend bool operator==(const RosterEntryWire&, const RosterEntryWire&) = default;
};

// One version as received. Verifiers work on exactly these strings.
struct RosterWire {
    std::optional<std::string> domain;
    std::int64_t version = 0;
    std::string locator;
    std::string rootPublicKey; // "root_public_key"
    std::vector<RosterEntryWire> entries;
    std::optional<std::string> previousHash; // "previous_hash"
    std::string signedAt; // "signed_at"

    // The signing text built from the received strings; none when a time does
    // not parse. Ids are sorted by their lower-cased text, stably.
    std::optional<Bytes> canonicalBytes() const;
    // Unpadded base64url of SHA-256 of the signing text; none as above.
    std::optional<std::string> hash() const;

    friend bool operator==(const RosterWire&, const RosterWire&) = default;
};

struct SignedRosterWire {
    // A second signature over the same signing text by another device.
    struct Cosignature {
        std::string by;
        std::string signature;
        friend bool operator==(const Cosignature&, const Cosignature&) = default;
    };

    RosterWire roster;
    std::string signature;
    std::string signedBy; // "signed_by"
    std::optional<Cosignature> cosignature;

    // Reads a version from a JSONValue; none when the shape is wrong. No text
    // is decoded or judged here.
    static std::optional<SignedRosterWire> read(const JSONValue& value);
    // Reads a version from a value as the generic parser produces it; the
    // cosignature is not read from this form.
    static std::optional<SignedRosterWire> read(const nlohmann::json& json);
    // The wire form of a typed version: entries in list order, times as the
    // 24-character time text, signature bytes exactly as held.
    static SignedRosterWire of(const SignedRoster& signedRoster);

    // The typed version, or none when a text does not decode strictly.
    std::optional<SignedRoster> typed() const;

    friend bool operator==(const SignedRosterWire&, const SignedRosterWire&) = default;
};

} // namespace velmora
