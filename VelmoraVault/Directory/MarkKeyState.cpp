/*
 * Gives the settled state of a mark's typed device list, or builds a minimal one from the mark key
 * when the chain is empty.
 */
#include "VelmoraVault/Directory/MarkKeys.h"

#include "VelmoraVault/Roster/RosterChain.h"
#include "VelmoraVault/Roster/RosterState.h"

namespace velmora {

RosterState MarkKeys::verifiedState(std::string_view locator, const std::vector<SignedRoster>& chain,
                                    const std::optional<Bytes>& markKey, const DeriveLocator& deriveLocator)
{
    if (chain.empty()) {
        if (!markKey) throw Failure::noKey();
        if (deriveLocator(*markKey) != locator) throw Failure::keyDoesNotDerive();
        // Only the locator and root key are set; the other fields keep their defaults, so code
        // reading this state must cope with a head that came from no signed version.
        RosterState state;
        state.head.locator = std::string(locator);
        state.head.rootPublicKey = *markKey;
        return state;
    }
    try {
        return RosterChain::verify(chain, locator, deriveLocator);
    } catch (const RosterChain::Failure& failure) {
        throw Failure::rosterDoesNotVerify(failure.sentence());
    }
}

} // namespace velmora
