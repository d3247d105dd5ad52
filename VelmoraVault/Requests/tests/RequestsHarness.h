#pragma once

#include "VelmoraVault/Asks/Asking.h"
#include "VelmoraVault/Documents/DocumentDraft.h"
#include "VelmoraVault/Documents/SignedDocument.h"
#include "VelmoraVault/Forms/DomainTags.h"
#include "VelmoraVault/Forms/SigningBytes.h"
#include "VelmoraVault/Requests/AnswerForms.h"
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

// A signed JSON post to the fake directory.
inline HTTPResponse postJSON(testing::FakeDirectory& fake, const std::string& path, const nlohmann::json& body)
{
    HTTPRequest request;
    request.method = "POST";
    request.url = *Url::parse(fake.baseText() + path);
    request.setHeader("content-type", "application/json");
    const std::string text = body.dump();
    request.body.assign(text.begin(), text.end());
    return VelmoraHTTP::session().send(request);
}

// The mark `locator`, whose key is `key`, answers request `id` with an
// attestation of the first form signed at `at`; the directory's reply.
inline HTTPResponse answerRequest(testing::FakeDirectory& fake, SoftwareSessionKey& key, const std::string& locator,
                                  const std::string& id, const std::vector<Canonical::ClaimAnswer>& answers,
                                  const std::string& at)
{
    const Bytes statement = Canonical::attestationV1Bytes(Canonical::bindingID(id), locator, at, answers);
    nlohmann::json claims = nlohmann::json::array();
    for (const Canonical::ClaimAnswer& answer : answers) claims.push_back(Requests::answerJSON(answer));
    return postJSON(fake, "/api/requests/" + id + "/answer",
                    {{"locator", locator},
                     {"decline", false},
                     {"signed_at", at},
                     {"signature", base64URLString(key.sessionSign(statement, "", {}))},
                     {"domain", std::string(Canonical::attestationV1Tag)},
                     {"claims", claims}});
}

// The record of a one-line document signed by the mark `locator` with `key`
// and no device list. Documents of other lines are other files, with codes of
// their own.
inline SignedDocument signedDocument(SoftwareSessionKey& key, const std::string& locator, const std::string& line,
                                     const std::string& presence, const std::string& at)
{
    Bytes pdf{'%', 'P', 'D', 'F', ' '};
    pdf.insert(pdf.end(), line.begin(), line.end());
    const DocumentDraft draft = DocumentDraft::make(pdf, {line}, std::nullopt);
    return SignedDocument::sign(draft, locator, "", presence, at,
                                [&](const Bytes& statement) { return key.sessionSign(statement, "", {}); });
}

inline Canonical::ClaimRequest disclose(std::string key)
{
    Canonical::ClaimRequest claim;
    claim.key = std::move(key);
    claim.mode = Canonical::ClaimMode::disclose;
    return claim;
}

} // namespace velmora::test
