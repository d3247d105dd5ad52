#pragma once

// What verification reads from a wire version, worked out once per version:
// lower-cased ids, strictly decoded keys with their classes, and parsed times.
// Internal to the roster module.

#include "VelmoraVault/Roster/Roster.h"
#include "VelmoraVault/Roster/RosterWire.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::wirefacts {

// The full lower-case mapping of an id text; plain ASCII texts (every real id)
// take a fast path with the same result.
std::string lowerID(std::string_view text);

struct Entry {
    std::string lowerID;
    std::optional<Bytes> key; // strict base64url
    std::string keyClass;     // "p256", "foreign" or "bad" (undecodable is "bad")
    std::optional<std::int64_t> addedMillis;
};

struct Version {
    std::vector<Entry> entries;
    std::optional<Bytes> root;
    std::string rootClass;
    std::optional<std::int64_t> signedMillis;
};

Version of(const RosterWire& version);

// The wire signing text from the received strings, with the lower-cased ids
// and added-at times already worked out (one per entry, in list order).
std::optional<Bytes> signingText(const RosterWire& version, std::span<const std::string> lowerIDs,
                                 std::span<const std::optional<std::int64_t>> addedMillis,
                                 std::optional<std::int64_t> signedMillis);
std::optional<Bytes> signingText(const RosterWire& version, const Version& facts);

// The typed version, or none when a text does not decode strictly.
std::optional<SignedRoster> typed(const SignedRosterWire& signedWire, const Version& facts);

} // namespace velmora::wirefacts
