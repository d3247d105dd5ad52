#include "VelmoraVault/Directory/DeviceKey.h"

#include "VelmoraVault/Roster/P256Signature.h"
#include "VelmoraVault/Roster/SignatureEncoding.h"
#include "VelmoraVault/Support/Base64.h"

#include <cmath>
#include <limits>
#include <string>

namespace velmora {

namespace {

std::int64_t wholeSecondsTowardZero(Date date)
{
    const double t = std::trunc(date.secondsSince1970);
    if (std::isnan(t)) return 0;
    if (t >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
    if (t <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(t);
}

} // namespace

Bytes DeviceKey::canonicalBytes() const
{
    std::string text = "velmora.devicekey.v1\n";
    text += id.lowerText() + "\n";
    text += base64URLString(signingKey) + "\n";
    text += base64URLString(wrappingKey) + "\n";
    text += std::to_string(wholeSecondsTowardZero(publishedAt)) + "\n";
    return bytesOf(text);
}

bool SignedDeviceKey::verify() const
{
    return verifyP256(key.signingKey, signature, key.canonicalBytes(), SignatureForm::derThenRaw);
}

std::optional<Bytes> SignedDeviceKey::wireSignature() const { return ecdsaRawFromDER(signature); }

} // namespace velmora
