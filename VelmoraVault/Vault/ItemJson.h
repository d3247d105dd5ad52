#pragma once

#include "VelmoraVault/Vault/VaultItem.h"

#include <nlohmann/json_fwd.hpp>

// The stored JSON form of an item. Keys are the record field names; absent
// optionals are left out; an enumeration with payloads is an object with one
// key, the case name, holding its payload (under "_0" for a field value).
// Readers ignore keys they do not know and refuse everything else that is not
// as written: a failure reads the whole item as unreadable, never one field.
namespace velmora {

// Throws vaultjson::EncodingError for a number value that is not finite.
nlohmann::json itemJson(const VaultItem& item);
nlohmann::json attachmentRefJson(const AttachmentRef& ref);

// Throw vaultjson::DecodingError. An enumeration object without exactly one
// case key fails with "Invalid number of keys found, expected one.".
VaultItem itemFromJson(const nlohmann::json& json);
AttachmentRef attachmentRefFromJson(const nlohmann::json& json);

} // namespace velmora
