#pragma once

#include "VelmoraVault/Directory/DeviceKey.h"
#include "VelmoraVault/Roster/Roster.h"
#include "VelmoraVault/Support/Bytes.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string_view>
#include <vector>

namespace velmora {

// Base64url as directory answers carry it: "-" and "_" or "+" and "/",
// padding optional but only at the end and never more than the length needs.
// No value for any other character, white space included.
std::optional<Bytes> base64URLDecodedLenient(std::string_view text);

// Readers of the directory's JSON records. Pure; callable from any thread.
struct DirectoryWire {
    // The "chain" of a roster record, genesis first. An object without
    // "chain" is an empty chain. Throws MarkKeys::Failure unreadable with
    // "not an object", "chain is not a list" or "roster <n>" (the first
    // element that does not read, counted from 1).
    static std::vector<SignedRoster> rosterChain(const nlohmann::json& value);
    static std::optional<SignedRoster> signedRoster(const nlohmann::json& object);
    // The "public_key" of the "mark" object.
    static std::optional<Bytes> markPublicKey(const nlohmann::json& value);
    // The "keys" that read, in order; elements that do not read are skipped.
    static std::vector<SignedDeviceKey> deviceKeys(const nlohmann::json& value);
    // A raw 64-byte signature is stored as DER.
    static std::optional<SignedDeviceKey> signedDeviceKey(const nlohmann::json& object);
};

} // namespace velmora
