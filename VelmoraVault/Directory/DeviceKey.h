#pragma once

#include "VelmoraVault/Roster/Uuid.h"
#include "VelmoraVault/Support/Bytes.h"
#include "VelmoraVault/Support/Date.h"

#include <optional>

#include <nlohmann/json_fwd.hpp>

namespace velmora {

// What a device publishes about itself: the key it signs with and the key its
// sealed items are wrapped to, signed by itself.
struct DeviceKey {
    // The id of the device's entry on the roster.
    Uuid id;
    // P-256 signing key, DER SubjectPublicKeyInfo (the entry's key).
    Bytes signingKey;
    // The wrapping key (DER) that items are sealed to.
    Bytes wrappingKey;
    Date publishedAt;

    // Five LF-terminated lines: "velmora.devicekey.v1", the lower-case id, both
    // keys as unpadded base64url, the publication time in whole seconds.
    Bytes canonicalBytes() const;

    // Stored form, written as the program's stored records write these
    // values: "id" as UUID text, "signingKey" and "wrappingKey" as base64,
    // "publishedAt" as whole-second UTC text. Reading gives none for a
    // missing member or a value of the wrong form.
    nlohmann::json toJSON() const;
    static std::optional<DeviceKey> fromJSON(const nlohmann::json& json);

    friend bool operator==(const DeviceKey&, const DeviceKey&) = default;
};

struct SignedDeviceKey {
    DeviceKey key;
    // ECDSA P-256 over the signing text by key.signingKey; DER or raw r||s.
    Bytes signature;

    // True when the signature holds with the record's own signing key; false
    // for an unreadable key or signature.
    bool verify() const;
    // The signature as raw 64-byte r||s; none when it is not DER.
    std::optional<Bytes> wireSignature() const;

    // Stored form: "key" (the record's stored form) and "signature" (base64).
    nlohmann::json toJSON() const;
    static std::optional<SignedDeviceKey> fromJSON(const nlohmann::json& json);

    friend bool operator==(const SignedDeviceKey&, const SignedDeviceKey&) = default;
};

} // namespace velmora
