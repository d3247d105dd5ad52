#pragma once

#include "VelmoraVault/Asks/Asking.h"
#include "VelmoraVault/Directory/VelmoraHTTP.h"
#include "VelmoraVault/Forms/MarkLocator.h"
#include "VelmoraVault/Identity/IdentityKey.h"
#include "VelmoraVault/Requests/RequestActs.h"
#include "VelmoraVault/Roster/SessionKey.h"
#include "VelmoraVault/Support/Base64.h"
#include "VelmoraVault/Support/TimeText.h"
#include "tests/support/directory/FakeDirectory.h"
#include "tests/support/directory/FakeMarks.h"
#include "tests/support/directory/FakeRequests.h"
#include "tests/support/identity/IdentityWorld.h"

#include <nlohmann/json.hpp>

#include <string>

namespace velmora::test {

// 2026-12-12T09:00:00Z
inline constexpr Date kRequestsNow{1'797'066'000};

// Two marks over one fake directory: this computer's (B, the identity key in
// a memory key store) and an asker's (A, a software key), each registered by
// its key alone.
struct RequestsHarness {
    RequestsHarness()
    {
        testing::FakeMarks::install(fake, clock);
        testing::installRequests(fake, clock);
        IdentityKey::create(PresencePolicy::userPresence);
        mine = registerKey(IdentityKey::load().publicKeyDER());
        theirs = registerKey(asker.publicSPKI());
        context.base = base();
        context.locator = mine;
        context.clock = &clock;
    }

    Url base() const { return *Url::parse(fake.baseText() + "/"); }

    std::string registerKey(const Bytes& key)
    {
        HTTPRequest request;
        request.method = "POST";
        request.url = *Url::parse(fake.baseText() + "/api/marks");
        request.setHeader("content-type", "application/json");
        const std::string body = nlohmann::json{{"public_key", base64URLString(key)}}.dump();
        request.body.assign(body.begin(), body.end());
        VelmoraHTTP::session().send(request);
        return MarkLocator::of(key);
    }

    // A's signed ask to this mark; the directory's id for it.
    std::string send(const std::string& requester, std::vector<Canonical::ClaimRequest> claims)
    {
        Asking::Draft draft;
        draft.requesterLocator = theirs;
        draft.subjectLocator = mine;
        draft.requester = requester;
        draft.purpose = "Registration";
        draft.claims = std::move(claims);
        const std::string at = timeString(clock.now());
        const Bytes signature = asker.sessionSign(draft.statement(at), "", {});
        HTTPRequest request;
        request.method = "POST";
        request.url = *Url::parse(fake.baseText() + "/api/requests");
        request.setHeader("content-type", "application/json");
        const std::string body = draft.json(at, signature).dump();
        request.body.assign(body.begin(), body.end());
        const HTTPResponse response = VelmoraHTTP::session().send(request);
        return nlohmann::json::parse(response.body.begin(), response.body.end()).value("id", "");
    }

    void allow(int times)
    {
        world.gate->script(std::vector<PresenceAnswer>(static_cast<std::size_t>(times), PresenceAnswer::allow));
    }

    IdentityWorld world;
    testing::FakeDirectory fake;
    FixedClock clock{kRequestsNow};
    SoftwareSessionKey asker = SoftwareSessionKey::generate();
    std::string mine;
    std::string theirs;
    Requests::Context context;
};

inline Canonical::ClaimRequest disclose(std::string key)
{
    Canonical::ClaimRequest claim;
    claim.key = std::move(key);
    claim.mode = Canonical::ClaimMode::disclose;
    return claim;
}

} // namespace velmora::test
