/*
 * Sorts what a device holds into one LocalIdentity case, working from its arguments alone and
 * reading no storage itself.
 */
#include "VelmoraVault/Identity/LocalIdentity.h"

namespace velmora {

LocalIdentity LocalIdentity::classify(const std::optional<IdentityRecord>& record,
                                      const std::optional<Bytes>& currentPublicKey,
                                      const std::optional<Bytes>& legacyPublicKey, bool flag,
                                      const std::optional<std::string>& legacyLocator, bool breadcrumb)
{
    if (record) {
        return currentPublicKey ? ready(*record) : cannotSign(*record);
    }
    if (currentPublicKey) {
        // Both optionals are tested before they are dereferenced; if either is absent, the key
        // counts as unrecognised.
        if (legacyPublicKey && *legacyPublicKey == *currentPublicKey && !flag && legacyLocator) {
            return legacySingleKey(*legacyLocator);
        }
        return unrecognised();
    }
    return breadcrumb ? restoredWithoutSecret() : none();
}

} // namespace velmora
