/*
 * Builds the signed text of a device key, checks signatures over it, and converts both records to
 * and from their stored JSON. The signed text and the JSON are separate encodings: a stored record
 * is decoded to fields first, and verify() then rebuilds the signed bytes from those fields.
 */
#include "VelmoraVault/Directory/DeviceKey.h"

#include "VelmoraVault/Roster/P256Signature.h"
#include "VelmoraVault/Roster/SignatureEncoding.h"
#include "VelmoraVault/Support/Base64.h"
#include "VelmoraVault/Support/TimeText.h"

#include <cmath>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

namespace velmora {

namespace {

// Drops the fraction toward zero, so 12.9 gives 12 and -1.5 gives -1. NaN becomes 0, and values
// beyond the 64-bit range clamp to its ends, because casting such a double to an integer is
// undefined in C++.
std::int64_t wholeSecondsTowardZero(Date date)
{
    const double t = std::trunc(date.secondsSince1970);
    if (std::isnan(t)) return 0;
    if (t >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
    if (t <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(t);
}

// Points at the string inside `object` without copying, so the object must outlive the result.
const std::string* textMember(const nlohmann::json& object, const char* key)
{
    if (!object.is_object()) return nullptr;
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return nullptr;
    return &found->get_ref<const std::string&>();
}

} // namespace

Bytes DeviceKey::canonicalBytes() const
{
    // Signatures cover these exact bytes: a change to the line order, the id's case, the base64
    // form or the last newline makes existing signatures fail.
    std::string text = "velmora.devicekey.v1\n";
    text += id.lowerText() + "\n";
    text += base64URLString(signingKey) + "\n";
    text += base64URLString(wrappingKey) + "\n";
    text += std::to_string(wholeSecondsTowardZero(publishedAt)) + "\n";
    return bytesOf(text);
}

// The key comes from the record itself, so success shows that the record is self-consistent, not
// that the key is on a roster.
bool SignedDeviceKey::verify() const
{
    return verifyP256(key.signingKey, signature, key.canonicalBytes(), SignatureForm::derThenRaw);
}

std::optional<Bytes> SignedDeviceKey::wireSignature() const { return ecdsaRawFromDER(signature); }

nlohmann::json DeviceKey::toJSON() const
{
    return {{"id", id.upperText()},
            {"signingKey", base64String(signingKey)},
            {"wrappingKey", base64String(wrappingKey)},
            {"publishedAt", isoSecondsString(publishedAt)}};
}

std::optional<DeviceKey> DeviceKey::fromJSON(const nlohmann::json& json)
{
    const auto* idText = textMember(json, "id");
    const auto* signingText = textMember(json, "signingKey");
    const auto* wrappingText = textMember(json, "wrappingKey");
    const auto* publishedText = textMember(json, "publishedAt");
    if (!idText || !signingText || !wrappingText || !publishedText) return std::nullopt;
    auto id = Uuid::parse(*idText);
    auto signing = base64Decode(*signingText);
    auto wrapping = base64Decode(*wrappingText);
    auto published = parseISOSeconds(*publishedText);
    if (!id || !signing || !wrapping || !published) return std::nullopt;
    return DeviceKey{*id, std::move(*signing), std::move(*wrapping), *published};
}

nlohmann::json SignedDeviceKey::toJSON() const
{
    return {{"key", key.toJSON()}, {"signature", base64String(signature)}};
}

std::optional<SignedDeviceKey> SignedDeviceKey::fromJSON(const nlohmann::json& json)
{
    const auto* signatureText = textMember(json, "signature");
    // A found signature text already proves `json` is an object, so at("key") below cannot throw.
    if (!signatureText || !json.contains("key")) return std::nullopt;
    auto key = DeviceKey::fromJSON(json.at("key"));
    auto signature = base64Decode(*signatureText);
    if (!key || !signature) return std::nullopt;
    return SignedDeviceKey{std::move(*key), std::move(*signature)};
}

} // namespace velmora
