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
    // The "chain" of a roster record, genesis first; a mark without a device
    // list has an empty one. The member is required: an answer without it is
    // not a roster record (an error reply, a proxy's page turned into an
    // object), and reading it as "no device list" would judge the mark by its
    // own key alone. Throws MarkKeys::Failure unreadable with "not an object",
    // "no chain", "chain is not a list" or "roster <n>" (the first element
    // that does not read, counted from 1).
    static std::vector<SignedRoster> rosterChain(const nlohmann::json& value);
    static std::optional<SignedRoster> signedRoster(const nlohmann::json& object);
    // The "public_key" of the "mark" object.
    static std::optional<Bytes> markPublicKey(const nlohmann::json& value);
    // The same of a mark record that must hold it: a record without its
    // mark, or whose key is not text or does not decode, throws
    // MarkKeys::Failure unreadable with "no mark key".
    static Bytes requiredMarkPublicKey(const nlohmann::json& value);
    // The "keys" that read, in order; objects that do not read are skipped.
    // The list itself is required: without it, or with anything but objects
    // in it, throws MarkKeys::Failure unreadable with "no keys", rather than
    // telling a failed read as a mark that published none.
    static std::vector<SignedDeviceKey> deviceKeys(const nlohmann::json& value);
    // A raw 64-byte signature is stored as DER.
    static std::optional<SignedDeviceKey> signedDeviceKey(const nlohmann::json& object);
};

} // namespace velmora
