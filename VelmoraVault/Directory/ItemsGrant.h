#pragma once

#include "VelmoraVault/Directory/DeviceKey.h"
#include "VelmoraVault/Support/Bytes.h"

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace velmora {

// The signed content of an items grant: one device of the mark lets another
// receive the person's sealed items.
struct ItemsGrantFields {
    // The directory's audience origin the grant is meant for.
    std::string audience;
    std::string locator;
    // The receiving device's entry id as UUID text.
    std::string entryID;
    // The receiving device's key, unpadded base64url of its DER.
    std::string entryPublicKey;
    // The signing time as the 24-character time text.
    std::string at;

    // The canonical list of the items-grant tag and the five texts, the entry
    // id lower-cased.
    Bytes canonicalBytes() const;

    // The keyed form with the field names as keys, all required.
    nlohmann::json toJSON() const;
    static std::optional<ItemsGrantFields> fromJSON(const nlohmann::json& json);

    friend bool operator==(const ItemsGrantFields&, const ItemsGrantFields&) = default;
};

struct ItemsGrant {
    ItemsGrantFields fields;
    // The entry id of the granting device.
    std::string byEntry;
    // The granting device's signature over fields.canonicalBytes().
    Bytes signature;

    // Keys "fields", "byEntry", "signature" (padded standard base64).
    nlohmann::json toJSON() const;
    static std::optional<ItemsGrant> fromJSON(const nlohmann::json& json);

    friend bool operator==(const ItemsGrant&, const ItemsGrant&) = default;
};

// One row of the directory's device keys of a mark.
struct DeviceKeyRow {
    SignedDeviceKey key;
    std::optional<std::string> kind;
    std::optional<ItemsGrant> itemsGrant;

    // None when the entry id, a key, the publication time or the signature
    // does not read; an unreadable grant only leaves `itemsGrant` empty. The
    // grant's fields are completed from the row and `locator`.
    static std::optional<DeviceKeyRow> fromJSONObject(const nlohmann::json& object, std::string_view locator);

    friend bool operator==(const DeviceKeyRow&, const DeviceKeyRow&) = default;
};

// An internet date-time with fractional seconds and a "Z" or "+hh:mm" /
// "-hh:mm" offset, as milliseconds since 1970; none for any other text.
std::optional<std::int64_t> parseInternetDateTimeMillis(std::string_view text);

} // namespace velmora
