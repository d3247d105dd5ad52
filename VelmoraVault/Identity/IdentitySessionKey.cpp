/*
 * Forwards the public key and session signing calls, arguments unchanged, to publicKeyDER and
 * signForSession.
 */
#include "VelmoraVault/Identity/IdentityKey.h"

namespace velmora {

Bytes IdentityKey::publicSPKI() const { return publicKeyDER(); }

Bytes IdentityKey::sessionSign(const Bytes& data, const std::string& reason, const std::any& context) const
{
    return signForSession(data, reason, context);
}

} // namespace velmora
