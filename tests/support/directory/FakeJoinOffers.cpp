/*
 * Serves join offers and mark rosters from JSON records in the fake's shared state, through
 * handlers registered on it. The handlers that act on one offer look it up with find, which
 * expires it first if its time has passed, and make their checks before they write to the record.
 * Claim, reveal and accept each want the state the step before left behind, so a test has to run
 * them in that order. The last step comes from the roster side: a posted admission that names an
 * offer writes the result into that offer's record, which ties installRosters to the offers kept
 * by install on the same fake. Tests reach the same records directly through seedChain, offer and
 * expire.
 */
#include "tests/support/directory/FakeJoinOffers.h"

#include "VelmoraVault/Support/Base64.h"
#include "VelmoraVault/Support/Sha256.h"
#include "VelmoraVault/Support/TimeText.h"

#include <algorithm>
#include <cctype>

namespace velmora::testing {

using json = nlohmann::json;
using Reply = FakeDirectory::Reply;
using Request = FakeDirectory::Request;

namespace {

// Offer ids are stored and looked up in lower case, so "AB-1" and "ab-1" name the same offer.
std::string lower(std::string text)
{
    // The parameter is unsigned char because std::tolower is undefined for negative values, which
    // a plain char can hold.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

Reply refuse(int status, const std::string& code, const std::string& error)
{
    return Reply::json(status, {{"error", error}, {"code", code}});
}

// Creates the map on first use, so callers can search it without a check for null. The reference
// points into the shared state, so writes through it are kept.
json& offers(FakeDirectory::State& state)
{
    if (!state.data.contains("join_offers")) state.data["join_offers"] = json::object();
    return state.data["join_offers"];
}

// Gives an empty string when the member is missing or is not a string, so one empty() test covers
// both cases for the callers.
std::string textOf(const json& object, const char* key)
{
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Moves an offer past its expiry to "expired" (ended offers stay as they are).
void age(json& record, const Clock& clock)
{
    // Ended states return before the clock is read, so a declined or admitted offer keeps its
    // outcome however late it is looked at. An accepted offer has not ended and can still expire.
    const std::string state = record["state"];
    if (state == "declined" || state == "admitted" || state == "expired") return;
    // The moment of expiry already counts as expired: with expires_ms 1600000 the offer is usable
    // at 1599999 and expired at 1600000.
    if (clock.now().secondsSince(Date::fromMillis(record["expires_ms"].get<std::int64_t>())) >= 0)
        record["state"] = "expired";
}

// The header carries the secret itself in base64url, while the offer holds only its hash. The hash
// is taken over the decoded bytes, not over the header's text, and compared in base64url form. A
// missing header or one that does not decode counts as no match.
bool statusSecretMatches(const Request& request, const json& record)
{
    const auto header = request.header("velmora-offer-status");
    if (!header) return false;
    const auto secret = base64URLDecodeStrict(*header);
    return secret && base64URLString(sha256(*secret)) == textOf(record["bundle"]["offer"], "status_secret_hash");
}

// Finds the offer of the path's first group; a refusal when it is not there.
json* find(FakeDirectory::State& state, const std::smatch& match, const Clock& clock)
{
    // The pointer returned below leads into this map, so what a handler writes through it stays in
    // the shared state. The record is aged before it is handed out, so the caller's state check
    // already takes the expiry into account.
    json& all = offers(state);
    const std::string id = lower(FakeDirectory::decoded(match[1].str()));
    if (!all.contains(id)) return nullptr;
    json& record = all[id];
    age(record, clock);
    return &record;
}

json timeText(std::int64_t ms) { return timeString(Date::fromMillis(ms)); }

} // namespace

// The reveal and accept handlers check in a fixed order: unknown offer (404), status secret (403),
// state (409), body (400). A test that expects one of these refusals must satisfy the checks
// before it. Nothing is written until the last check has passed, so a refused request leaves the
// offer's step as it was.
void FakeJoinOffers::install(FakeDirectory& fake, const Clock& clock, double lifetime)
{
    // The lambdas copy this pointer and read the clock at each request, so expiry follows the
    // clock's time at the request, not the time of installation.
    const Clock* c = &clock;

    fake.on("POST", "/api/join/offers", [c, lifetime](const Request& request, const std::smatch&, auto& state) {
        const json body = request.json();
        if (!body.is_object() || !body.contains("offer") || !body["offer"].is_object())
            return refuse(400, "bad_request", "The offer is missing.");
        const json& offer = body["offer"];
        const std::string id = lower(textOf(offer, "offer_id"));
        if (id.empty() || textOf(offer, "status_secret_hash").empty() || textOf(offer, "pairing_locator").empty())
            return refuse(400, "bad_request", "The offer is incomplete.");
        // Times are kept as whole milliseconds since 1970. The default lifetime of 600 seconds
        // adds 600000 to the posting time.
        const auto now = static_cast<std::int64_t>(c->now().secondsSince1970 * 1000);
        const auto expires = now + static_cast<std::int64_t>(lifetime * 1000);
        // The members of later steps start as null, and the read handlers take null to mean that
        // the step has not happened yet. Posting an id that is already stored replaces the whole
        // record and starts again at "open".
        offers(state)[id] = {{"bundle", body},     {"state", "open"},   {"posted_ms", now},
                             {"expires_ms", expires}, {"claim", nullptr}, {"claim_signature", nullptr},
                             {"nonce", nullptr},    {"accept", nullptr}, {"accept_signature", nullptr},
                             {"admitted", nullptr}};
        return Reply::json(201, {{"pairing_locator", offer["pairing_locator"]}, {"expires_at", timeText(expires)}});
    });

    fake.on("GET", "/api/join/offers/by-pairing/([^/]+)", [c](const Request&, const std::smatch& match, auto& state) {
        const std::string code = FakeDirectory::decoded(match[1].str());
        // Offers are keyed by id, so finding a pairing code takes a scan. The code is compared
        // exactly, without the lower-casing used for ids.
        for (auto& [id, record] : offers(state).items()) {
            age(record, *c);
            if (textOf(record["bundle"]["offer"], "pairing_locator") != code) continue;
            // The first offer with the code decides the answer: 410 if it has moved on from
            // "open", even when it was merely claimed. A code that matches no offer gets the 404
            // below, with the same "offer-gone" code.
            if (record["state"] != "open") return refuse(410, "offer-gone", "The offer is no longer open.");
            const json& bundle = record["bundle"];
            // What the joining device posted, as it posted it (members it
            // left out stay out).
            json answer = json::object();
            for (const char* key : {"offer", "signature", "statement", "statement_signature", "attestation"})
                if (bundle.contains(key)) answer[key] = bundle[key];
            // These members are added after the copy, so they stand beside the posted ones and do
            // not become part of the stored bundle.
            answer.update(json{{"posted_at", timeText(record["posted_ms"])},
                           {"expires_at", timeText(record["expires_ms"])},
                               {"apple_check", "none"}});
            return Reply::json(200, answer);
        }
        return refuse(404, "offer-gone", "There is no offer with this code.");
    });

    fake.on("POST", "/api/join/offers/([^/]+)/claim", [c](const Request& request, const std::smatch& match, auto& state) {
        json* record = find(state, match, *c);
        if (!record) return refuse(404, "offer-gone", "There is no such offer.");
        // Only one claim can succeed, since it moves the offer out of "open". A second claimer
        // gets 409 and the first claim stays as stored.
        if ((*record)["state"] != "open") return refuse(409, "wrong_state", "The offer is not open.");
        const json body = request.json();
        if (!body.is_object() || !body.contains("claim") || !body["claim"].is_object()
            || !body.contains("signature") || !body["signature"].is_string())
            return refuse(400, "bad_request", "The claim is missing.");
        (*record)["claim"] = body["claim"];
        (*record)["claim_signature"] = body["signature"];
        (*record)["state"] = "claimed";
        return Reply::json(200, {{"expires_at", timeText((*record)["expires_ms"])}});
    });

    fake.on("GET", "/api/join/offers/([^/]+)", [c](const Request& request, const std::smatch& match, auto& state) {
        json* record = find(state, match, *c);
        if (!record) return refuse(404, "offer-gone", "There is no such offer.");
        if (!statusSecretMatches(request, *record)) return refuse(403, "forbidden", "The status secret is wrong.");
        json answer = {{"state", (*record)["state"]}, {"expires_at", timeText((*record)["expires_ms"])}};
        // The claim and its signature are stored together, so testing one for null is enough for
        // both.
        if (!(*record)["claim"].is_null()) {
            answer["claim"] = (*record)["claim"];
            answer["claim_signature"] = (*record)["claim_signature"];
        }
        // Filled in by the roster handler, this tells the joining device which mark and version
        // took it in.
        if (!(*record)["admitted"].is_null()) answer["admitted"] = (*record)["admitted"];
        return Reply::json(200, answer);
    });

    fake.on("POST", "/api/join/offers/([^/]+)/reveal", [c](const Request& request, const std::smatch& match, auto& state) {
        json* record = find(state, match, *c);
        if (!record) return refuse(404, "offer-gone", "There is no such offer.");
        if (!statusSecretMatches(request, *record)) return refuse(403, "forbidden", "The status secret is wrong.");
        // The nonce is accepted only after a claim is stored, and by then the claim can no longer
        // be replaced by another one.
        if ((*record)["state"] != "claimed") return refuse(409, "wrong_state", "The offer is not claimed.");
        const json body = request.json();
        if (!body.is_object() || !body.contains("nonce") || !body["nonce"].is_string())
            return refuse(400, "bad_request", "The nonce is missing.");
        (*record)["nonce"] = body["nonce"];
        (*record)["state"] = "revealed";
        return Reply::json(200, {{"status", "ok"}});
    });

    fake.on("POST", "/api/join/offers/([^/]+)/accept", [c](const Request& request, const std::smatch& match, auto& state) {
        json* record = find(state, match, *c);
        if (!record) return refuse(404, "offer-gone", "There is no such offer.");
        if (!statusSecretMatches(request, *record)) return refuse(403, "forbidden", "The status secret is wrong.");
        // Acceptance needs the nonce to be out first. A repeated accept is refused too, because
        // the state has become "accepted".
        if ((*record)["state"] != "revealed") return refuse(409, "wrong_state", "The nonce has not been revealed.");
        const json body = request.json();
        if (!body.is_object() || !body.contains("accept") || !body["accept"].is_object())
            return refuse(400, "bad_request", "The acceptance is missing.");
        (*record)["accept"] = body["accept"];
        (*record)["accept_signature"] = body["signature"];
        (*record)["state"] = "accepted";
        return Reply::json(200, {{"status", "ok"}});
    });

    fake.on("GET", "/api/join/offers/([^/]+)/claimer", [c](const Request& request, const std::smatch& match, auto& state) {
        json* record = find(state, match, *c);
        if (!record) return refuse(404, "offer-gone", "There is no such offer.");
        const auto header = request.header("velmora-claim");
        // The claimer does not send the status secret; it shows the signature it posted with the
        // claim. Before a claim the stored value is null, so the read is refused whatever the
        // header says.
        if (!header || (*record)["claim_signature"].is_null() || *header != (*record)["claim_signature"])
            return refuse(403, "forbidden", "The claim signature is wrong.");
        json answer = {{"state", (*record)["state"]}};
        // The answer grows with the offer: no extra member while "claimed", the nonce once
        // "revealed", and all three once "accepted".
        for (const char* key : {"nonce", "accept", "accept_signature"})
            if (!(*record)[key].is_null()) answer[key] = (*record)[key];
        return Reply::json(200, answer);
    });

    fake.on("POST", "/api/join/offers/([^/]+)/decline", [c](const Request& request, const std::smatch& match, auto& state) {
        json* record = find(state, match, *c);
        if (!record) return refuse(404, "offer-gone", "There is no such offer.");
        const json body = request.json();
        // A decline is tied to the accept key named in the offer, not to the status secret.
        if (!body.is_object() || textOf(body, "by_key") != textOf((*record)["bundle"]["offer"], "accept_key"))
            return refuse(403, "forbidden", "The declining key is not the offer's.");
        const std::string current = (*record)["state"];
        // Declining works from any step before admission, and declining twice answers ok both
        // times.
        if (current == "admitted" || current == "expired") return refuse(409, "wrong_state", "The offer has ended.");
        (*record)["state"] = "declined";
        return Reply::json(200, {{"status", "ok"}});
    });
}

void FakeJoinOffers::installRosters(FakeDirectory& fake)
{
    fake.on("GET", "/api/marks/([^/]+)/roster", [](const Request&, const std::smatch& match, auto& state) {
        const std::string locator = FakeDirectory::decoded(match[1].str());
        // Before the first seedChain this lookup yields null, which the is_object test turns into
        // a 404.
        const json& rosters = state.data["join_rosters"];
        if (!rosters.is_object() || !rosters.contains(locator))
            return refuse(404, "not_found", "There is no such mark.");
        return Reply::json(200, rosters[locator]);
    });
    fake.on("POST", "/api/marks/([^/]+)/roster", [](const Request& request, const std::smatch& match, auto& state) {
        const std::string locator = FakeDirectory::decoded(match[1].str());
        json& rosters = state.data["join_rosters"];
        // Posting does not create a mark; seedChain has to store the locator first.
        if (!rosters.is_object() || !rosters.contains(locator))
            return refuse(404, "not_found", "There is no such mark.");
        const json body = request.json();
        if (!body.is_object() || !body.contains("roster")) return refuse(400, "bad_request", "The roster is missing.");
        json& stored = rosters[locator];
        stored["chain"].push_back(
            {{"roster", body["roster"]}, {"signature", body["signature"]}, {"signed_by", body["signed_by"]}});
        // A roster without a version counts as version 0, here and in the admissions stamped
        // below.
        const json version = body["roster"].value("version", json(0));
        if (body.contains("admissions") && body["admissions"].is_array()) {
            // Each admission is copied, because the request body is const and the copy gets the
            // locator and version added.
            for (json admission : body["admissions"]) {
                admission["locator"] = locator;
                admission["version"] = version;
                stored["admissions"].push_back(admission);
                const std::string offerID = lower(textOf(admission, "offer_id"));
                // An admission that names no stored offer is still kept in the roster; only the
                // offer update is skipped.
                if (!offerID.empty() && offers(state).contains(offerID)) {
                    json& record = offers(state)[offerID];
                    record["state"] = "admitted";
                    record["admitted"] = {{"locator", locator}, {"version", version},
                                          {"entry_id", admission["entry_id"]}};
                }
            }
        }
        return Reply::json(200, {{"version", version}});
    });
}

// Replaces what was stored for the locator, so seeding again also clears the admissions collected
// so far.
void FakeJoinOffers::seedChain(FakeDirectory& fake, const std::string& locator, const json& chain)
{
    fake.withState([&](FakeDirectory::State& state) {
        state.data["join_rosters"][locator] = {{"chain", chain}, {"admissions", json::array()}};
    });
}

// Returns a copy, so changing it does not touch the fake. The record is not aged here: an offer
// past its time still shows its last state until a handler looks at it.
json FakeJoinOffers::offer(FakeDirectory& fake, const std::string& offerID)
{
    json out;
    fake.withState([&](FakeDirectory::State& state) {
        const json& all = offers(state);
        if (all.contains(lower(offerID))) out = all[lower(offerID)];
    });
    return out;
}

void FakeJoinOffers::expire(FakeDirectory& fake, const std::string& offerID)
{
    fake.withState([&](FakeDirectory::State& state) {
        json& all = offers(state);
        // Only the state changes and expires_ms stays. The state holds because age leaves
        // "expired" alone. An unknown id is ignored.
        if (all.contains(lower(offerID))) all[lower(offerID)]["state"] = "expired";
    });
}

} // namespace velmora::testing
