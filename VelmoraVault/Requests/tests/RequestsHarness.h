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
#include "tests/support/chain/ChainBuilder.h"
#include "tests/support/chain/ChainJSON.h"
#include "tests/support/directory/FakeDirectory.h"
#include "tests/support/directory/FakeMarks.h"
#include "tests/support/directory/FakeRequests.h"
#include "tests/support/identity/IdentityWorld.h"

#include <nlohmann/json.hpp>

#include <functional>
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
        return sendAs(
            theirs, [&](const Bytes& statement) { return asker.sessionSign(statement, "", {}); }, requester,
            std::move(claims));
    }

    // The signed ask of the mark `locator`, signing with `sign`, to this mark.
    std::string sendAs(const std::string& locator, const std::function<Bytes(const Bytes&)>& sign,
                       const std::string& requester, std::vector<Canonical::ClaimRequest> claims)
    {
        Asking::Draft draft;
        draft.requesterLocator = locator;
        draft.subjectLocator = mine;
        draft.requester = requester;
        draft.purpose = "Registration";
        draft.claims = std::move(claims);
        const std::string at = timeString(clock.now());
        const Bytes signature = sign(draft.statement(at));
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

// A mark with a device list of one device, as the directory holds it: what
// it signs, it signs on that device, so that its own key alone never checks
// it.
struct ListedMark {
    ListedMark(testing::FakeDirectory& fake, Date now)
        : locator(testing::FakeMarks::registerKey(fake, chain.root().publicKeyDER(), now))
    {
        testing::FakeMarks::edit(fake, locator, [&](nlohmann::json& record) { record["chain"] = chainJSON(chain); });
    }

    const TestKey& device() const { return chain.firstDevice(); }
    std::string deviceID() const { return chain.idAt(0).lowerText(); }
    Bytes sign(const Bytes& statement) const { return device().signDER(statement); }

    ChainBuilder chain{Date{1'700'000'000}};
    std::string locator;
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

// The mark `locator`, signing with `sign`, answers request `id` with an
// attestation of the first form signed at `at`; the directory's reply.
inline HTTPResponse answerRequest(testing::FakeDirectory& fake, const std::function<Bytes(const Bytes&)>& sign,
                                  const std::string& locator, const std::string& id,
                                  const std::vector<Canonical::ClaimAnswer>& answers, const std::string& at)
{
    const Bytes statement = Canonical::attestationV1Bytes(Canonical::bindingID(id), locator, at, answers);
    nlohmann::json claims = nlohmann::json::array();
    for (const Canonical::ClaimAnswer& answer : answers) claims.push_back(Requests::answerJSON(answer));
    return postJSON(fake, "/api/requests/" + id + "/answer",
                    {{"locator", locator},
                     {"decline", false},
                     {"signed_at", at},
                     {"signature", base64URLString(sign(statement))},
                     {"domain", std::string(Canonical::attestationV1Tag)},
                     {"claims", claims}});
}

// The same for a mark without a device list, whose key is `key`.
inline HTTPResponse answerRequest(testing::FakeDirectory& fake, SoftwareSessionKey& key, const std::string& locator,
                                  const std::string& id, const std::vector<Canonical::ClaimAnswer>& answers,
                                  const std::string& at)
{
    return answerRequest(
        fake, [&](const Bytes& statement) { return key.sessionSign(statement, "", {}); }, locator, id, answers, at);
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
