/*
 * Fetches a mark's roster, verifies it against the locator and looks up the entry id for one
 * public key, giving an empty string whenever any step fails.
 */
#include "VelmoraVault/Directory/OwnRosterEntry.h"

#include "VelmoraVault/Directory/DirectoryClient.h"
#include "VelmoraVault/Directory/VelmoraHTTP.h"
#include "VelmoraVault/Forms/MarkLocator.h"
#include "VelmoraVault/Roster/RosterChain.h"

namespace velmora {

namespace {

constexpr double answerTimeoutSeconds = 3;

} // namespace

std::string ownRosterEntryID(const Url& base, std::string_view locator, const Bytes& publicKeyDER,
                             HTTPSession& session, std::stop_token stop)
{
    // The try spans URL building, the request and verification, which is what lets callers use
    // this without handling exceptions.
    try {
        HTTPRequest request;
        request.url = appendingPath(base, "api/marks/" + DirectoryClient::segment(std::string(locator)) + "/roster");
        request.timeoutSeconds = answerTimeoutSeconds;
        const HTTPResponse response = session.send(request, stop);
        if (response.status != 200) return {};
        // A key that yields no locator is reported as "", so the verifier sees a key that does not
        // match instead of an exception from MarkLocator.
        const RosterState state = RosterChain::verify(response.body, locator, [](const Bytes& key) {
            try {
                return MarkLocator::of(key);
            } catch (...) {
                return std::string();
            }
        });
        // Searches the acting entries, not the head's full list, so a key the roster merely
        // mentions gets no id.
        for (const RosterEntry& entry : state.acting)
            if (entry.publicKey == publicKeyDER) return entry.id.lowerText();
    } catch (...) {
        // Callers carry on with an empty entry id whatever went wrong.
    }
    return {};
}

std::string ownRosterEntryID(const Url& base, std::string_view locator, const Bytes& publicKeyDER)
{
    return ownRosterEntryID(base, locator, publicKeyDER, VelmoraHTTP::session());
}

} // namespace velmora
