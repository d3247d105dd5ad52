/*
 * Carries the records by which a new device joins a mark between their structs, JSON and the
 * directory's endpoints. One side posts a JoinBundle, polls offerStatus with its status secret,
 * then sends reveal and accept; the other fetches the offer by pairing code, posts a claim and
 * polls claimerProgress with its claim signature. Answers are read into structs that keep optional
 * parts empty when they do not read, and a missing required part becomes Failure::malformed.
 * Reading never checks a bundle's signatures: JoinBundle::verify does that and has to be called
 * separately. Ids are lower-cased in paths, pacing keys and the records sent.
 */
#include "VelmoraVault/Directory/JoinOffers.h"

#include "VelmoraVault/Directory/AnswerFields.h"
#include "VelmoraVault/Forms/SigningBytes.h"
#include "VelmoraVault/Forms/StrictDecoders.h"
#include "VelmoraVault/Roster/JSONValue.h"
#include "VelmoraVault/Roster/Joining.h"
#include "VelmoraVault/Roster/P256Signature.h"
#include "VelmoraVault/Support/Base64.h"
#include "VelmoraVault/Support/JsonReader.h"
#include "VelmoraVault/Support/Unicode.h"

#include <nlohmann/json.hpp>

namespace velmora {

using json = nlohmann::json;

namespace {

using AnswerFields::member;

std::optional<std::string> text(const json& object, const char* key)
{
    if (!object.is_object()) return std::nullopt;
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

// None both for a missing member and for text the strict base64url decoder refuses; callers that
// must tell the two apart have to look at the member themselves.
std::optional<Bytes> strictBytes(const json& object, const char* key)
{
    const auto t = text(object, key);
    if (!t) return std::nullopt;
    return base64URLDecodeStrict(*t);
}

// Turns the strict parser's exception into none, so that one bad time does not throw out of a
// reader that treats it as optional.
std::optional<Date> strictTime(const json& object, const char* key)
{
    const auto t = text(object, key);
    if (!t) return std::nullopt;
    try {
        return Date::fromMillis(Canonical::parseTime(*t));
    } catch (const Canonical::StrictError&) {
        return std::nullopt;
    }
}

std::optional<Bytes> paddedBytes(const json& object, const char* key)
{
    const auto t = text(object, key);
    if (!t) return std::nullopt;
    return base64Decode(*t);
}

// Changes the object in place; a member that is missing or not a string is left as it is.
void lowerMember(json& object, const char* key)
{
    if (auto found = object.find(key); found != object.end() && found->is_string())
        *found = lowercased(found->get<std::string>());
}

std::string lowerID(std::string_view id) { return lowercased(id); }

// The id is lower-cased before it becomes a path segment, so every spelling of an offer's id
// reaches the same path. `tail` is appended unescaped and must bring its own slash, as "/claim"
// does.
std::string joinPath(std::string_view offerID, std::string_view tail = {})
{
    return "api/join/offers/" + DirectoryClient::segment(lowerID(offerID)) + std::string(tail);
}

// Proves to the directory that the caller holds the offer's status secret; offerStatus, reveal and
// accept send it.
DirectoryClient::Headers statusHeader(const Bytes& statusSecret)
{
    return {{"Velmora-Offer-Status", base64URLString(statusSecret)}};
}

} // namespace

// MARK: Records

json joinOfferObject(const JoinOfferFields& offer)
{
    // Only the JSON copy is lower-cased; the caller's struct keeps its spelling. The claim and
    // accept records below work the same way.
    json object = offer.toJSON();
    lowerMember(object, "offer_id");
    lowerMember(object, "entry_id");
    return object;
}

json joinClaimObject(const JoinClaimFields& claim)
{
    json object = claim.toJSON();
    lowerMember(object, "offer_id");
    lowerMember(object, "claimer_entry_id");
    return object;
}

json joinAcceptObject(const JoinAcceptFields& accept)
{
    json object = accept.toJSON();
    lowerMember(object, "offer_id");
    return object;
}

// The form postOffer sends. Absent optional parts are written as null rather than left out, unlike
// in keyedJSON.
json JoinBundle::wireBody() const
{
    json body = json::object();
    body["offer"] = joinOfferObject(offer);
    body["signature"] = base64URLString(signature);
    body["statement"] = DeviceStatement::jsonObject(statement);
    body["statement_signature"] = base64URLString(statementSignature);
    body["attestation"] = attestation ? json(base64URLString(*attestation)) : json(nullptr);
    // The time and the signature only mean something together, so a bundle with just one of them
    // sends null for the device key.
    if (deviceKeyPublishedAt && deviceKeySignature)
        body["device_key"] = {{"published_at", *deviceKeyPublishedAt},
                              {"signature", base64URLString(*deviceKeySignature)}};
    else
        body["device_key"] = nullptr;
    return body;
}

// Reads what wireBody writes, but only its form: a bundle returned from here still has to pass
// verify.
std::optional<JoinBundle> JoinBundle::fromWire(const json& wire)
{
    static constexpr const char* offerKeys[] = {
        "audience",  "offer_id", "pairing_locator", "entry_id",           "signing_key", "wrapping_key", "label",
        "platform", "presence", "nonce_commit",    "status_secret_hash", "accept_key",  "created_at"};
    const json* offerObject = member(wire, "offer");
    if (!offerObject || !offerObject->is_object()) return std::nullopt;
    // Every member is required here, the wrapping key too.
    for (const char* key : offerKeys)
        if (!text(*offerObject, key)) return std::nullopt;
    auto offer = JoinOfferFields::fromJSON(*offerObject);
    if (!offer) return std::nullopt;
    auto signature = strictBytes(wire, "signature");
    if (!signature) return std::nullopt;
    // The statement, its signature and the attestation lie beside the offer at the top level, so
    // the whole wire object is handed over.
    auto signedStatement = SignedStatement::fromJSONObject(wire);
    if (!signedStatement) return std::nullopt;

    JoinBundle bundle;
    bundle.offer = std::move(*offer);
    bundle.signature = std::move(*signature);
    bundle.statement = std::move(signedStatement->statement);
    bundle.statementSignature = std::move(signedStatement->signature);
    bundle.attestation = std::move(signedStatement->attestation);
    // A null or missing device key is accepted. If only one of its two members reads, the bundle
    // is returned half filled, and verify then refuses it in either of its branches.
    if (const json* deviceKey = member(wire, "device_key"); deviceKey && deviceKey->is_object()) {
        bundle.deviceKeyPublishedAt = text(*deviceKey, "published_at");
        bundle.deviceKeySignature = strictBytes(*deviceKey, "signature");
    }
    return bundle;
}

// The keyed form uses padded base64, leaves absent members out and does not lower-case ids. It is
// read back by fromKeyedJSON and cannot be exchanged with the wire form.
json JoinBundle::keyedJSON() const
{
    json object = json::object();
    object["offer"] = offer.toJSON();
    object["signature"] = base64String(signature);
    if (deviceKeyPublishedAt) object["deviceKeyPublishedAt"] = *deviceKeyPublishedAt;
    if (deviceKeySignature) object["deviceKeySignature"] = base64String(*deviceKeySignature);
    object["statement"] = statement.toJSON();
    object["statementSignature"] = base64String(statementSignature);
    if (attestation) object["attestation"] = base64String(*attestation);
    return object;
}

std::optional<JoinBundle> JoinBundle::fromKeyedJSON(const json& object)
{
    const json* offerObject = member(object, "offer");
    const json* statementObject = member(object, "statement");
    if (!offerObject || !statementObject) return std::nullopt;
    auto offer = JoinOfferFields::fromJSON(*offerObject);
    auto statement = DeviceStatementFields::fromJSON(*statementObject);
    auto signature = paddedBytes(object, "signature");
    auto statementSignature = paddedBytes(object, "statementSignature");
    if (!offer || !statement || !signature || !statementSignature) return std::nullopt;

    JoinBundle bundle;
    bundle.offer = std::move(*offer);
    bundle.signature = std::move(*signature);
    bundle.statement = std::move(*statement);
    bundle.statementSignature = std::move(*statementSignature);
    // An optional member that is present must read.
    const auto optionalBytes = [&](const char* key, std::optional<Bytes>& out) {
        const json* value = member(object, key);
        if (!value || value->is_null()) return true;
        out = paddedBytes(object, key);
        return out.has_value();
    };
    if (const json* at = member(object, "deviceKeyPublishedAt"); at && !at->is_null()) {
        if (!at->is_string()) return std::nullopt;
        bundle.deviceKeyPublishedAt = at->get<std::string>();
    }
    if (!optionalBytes("deviceKeySignature", bundle.deviceKeySignature)) return std::nullopt;
    if (!optionalBytes("attestation", bundle.attestation)) return std::nullopt;
    return bundle;
}

// Rebuilds the signed device key from the offer's id and keys plus the published time and
// signature, so the bundle need not carry those values twice. None when a part is missing or does
// not read; the signature is not checked here.
std::optional<SignedDeviceKey> JoinBundle::deviceKey() const
{
    if (offer.wrappingKey.empty() || !deviceKeyPublishedAt || !deviceKeySignature) return std::nullopt;
    const auto id = Uuid::parse(offer.entryID);
    const auto wrapping = base64URLDecodeStrict(offer.wrappingKey);
    if (!id || !wrapping) return std::nullopt;
    try {
        DeviceKey key{*id, Canonical::decodeP256Key(offer.signingKey), *wrapping,
                      Date::fromMillis(Canonical::parseTime(*deviceKeyPublishedAt))};
        return SignedDeviceKey{std::move(key), *deviceKeySignature};
    } catch (const Canonical::StrictError&) {
        return std::nullopt;
    }
}

// Returns normally only if every check holds, and otherwise throws badSignature, whichever check
// failed. The offer and the statement are both checked under the signing key that the offer names.
void JoinBundle::verify() const
{
    // The lambda always throws, so the code after a call to it is not reached; in particular `key`
    // is set whenever the checks below run.
    const auto bad = [] { throw Joining::Failure(Joining::Failure::Case::badSignature); };
    Bytes key;
    try {
        key = Canonical::decodeP256Key(offer.signingKey);
    } catch (const Canonical::StrictError&) {
        bad();
    }
    if (!verifyP256(key, signature, Canonical::joinOfferBytes(offer), SignatureForm::derThenRaw)) bad();
    if (!verifyP256(key, statementSignature, Canonical::deviceStatementBytes(statement), SignatureForm::derThenRaw))
        bad();
    // Two valid signatures do not show that the offer and the statement describe the same device.
    // These comparisons tie them together: a statement with another wrapping key, for example, is
    // refused even though the same signing key signed it.
    if (statement.signingKey != offer.signingKey || statement.wrappingKey != offer.wrappingKey
        || statement.platform != offer.platform || statement.presence != offer.presence)
        bad();
    // A wrapping key requires a device key that reads and verifies. Without one, neither the time
    // nor the signature may be present, so a half-filled pair fails on both sides of this branch.
    if (!offer.wrappingKey.empty()) {
        const auto published = deviceKey();
        if (!published || !published->verify()) bad();
    } else if (deviceKeyPublishedAt || deviceKeySignature) {
        bad();
    }
}

// The offer, its signature and the expiry are required. The posting time, the Apple check and the
// statement are optional, and one that does not read is treated like one that was not sent.
std::optional<FetchedOffer> FetchedOffer::fromJSONObject(const json& object)
{
    const json* offerObject = member(object, "offer");
    if (!offerObject || !offerObject->is_object()) return std::nullopt;
    auto offer = JoinOfferFields::fromJSON(*offerObject);
    auto signature = strictBytes(object, "signature");
    auto expiresAt = strictTime(object, "expires_at");
    if (!offer || !signature || !expiresAt) return std::nullopt;

    FetchedOffer fetched;
    fetched.offer = std::move(*offer);
    fetched.signature = std::move(*signature);
    fetched.expiresAt = *expiresAt;
    fetched.postedAt = strictTime(object, "posted_at");
    // A missing result reads as "none", so callers always have a text to compare.
    fetched.appleCheck = text(object, "apple_check").value_or("none");
    fetched.appleFailure = text(object, "apple_failure");
    fetched.statement = SignedStatement::fromJSONObject(object);
    return fetched;
}

// None without a statement, as the other parts have nothing to support then. A missing posting
// time does not prevent it.
std::optional<DeviceEvidence> FetchedOffer::evidence() const
{
    if (!statement) return std::nullopt;
    return DeviceEvidence{statement->statement, statement->signature, statement->attestation, postedAt};
}

// Only the state is required, because the other parts may be absent while the offer is still
// waiting. The claim and its signature are read independently, so a caller must check that both
// are there before using either.
std::optional<OfferStatus> OfferStatus::fromJSONObject(const json& object)
{
    const auto state = text(object, "state");
    if (!state) return std::nullopt;
    OfferStatus status;
    status.state = *state;
    status.expiresAt = strictTime(object, "expires_at");
    if (const json* claim = member(object, "claim"); claim && claim->is_object())
        status.claim = JoinClaimFields::fromJSON(*claim);
    status.claimSignature = strictBytes(object, "claim_signature");
    if (const json* admitted = member(object, "admitted"); admitted && admitted->is_object()) {
        const auto locator = text(*admitted, "locator");
        const auto entryID = text(*admitted, "entry_id");
        const json* version = member(*admitted, "version");
        if (locator && entryID && version && version->is_number_integer()) {
            // A version beyond the signed 64-bit range is not one.
            if (!version->is_number_unsigned() || version->get<std::uint64_t>() <= INT64_MAX)
                status.admitted = Admitted{*locator, version->get<std::int64_t>(), *entryID};
        }
    }
    return status;
}

// Never fails: a missing state becomes an empty text. waitForClaimer does not count that as an
// ended offer, so it goes on reading until its condition holds or its time is up.
ClaimerProgress ClaimerProgress::fromJSONObject(const json& object)
{
    ClaimerProgress progress;
    progress.state = text(object, "state").value_or("");
    progress.nonce = strictBytes(object, "nonce");
    if (const json* accept = member(object, "accept"); accept && accept->is_object())
        progress.accept = JoinAcceptFields::fromJSON(*accept);
    progress.acceptSignature = strictBytes(object, "accept_signature");
    return progress;
}

// MARK: Endpoints

PostedOffer DirectoryClient::postOffer(const JoinBundle& bundle, std::stop_token stop) const
{
    const auto [status, answer] = post("api/join/offers", bundle.wireBody(), {}, stop);
    (void)status;
    const auto pairing = text(answer, "pairing_locator");
    const auto expires = strictTime(answer, "expires_at");
    // This is thrown after the post has returned, so it does not mean that the offer was never
    // posted.
    if (!pairing || !expires) throw Failure::malformed("offer");
    return PostedOffer{*pairing, *expires};
}

FetchedOffer DirectoryClient::offer(std::string_view pairingCode, std::stop_token stop) const
{
    // The code is cleaned before it enters the path, so callers can pass it as the person typed
    // it.
    const std::string path = "api/join/offers/by-pairing/" + segment(Joining::cleanedCode(pairingCode));
    const Bytes body = get(path, {}, {}, stop);
    // A body that is not JSON fails with the reader's refusal.
    const json parsed = JsonReader::parse(body);
    if (!parsed.is_object()) throw Failure::malformed(path);
    auto fetched = FetchedOffer::fromJSONObject(parsed);
    if (!fetched) throw Failure::malformed("offer");
    return std::move(*fetched);
}

// Returns the expiry the directory answers with, which callers should use from then on. The
// claim's own offer id also decides the path, so the two cannot disagree.
Date DirectoryClient::claim(const JoinClaimFields& claim, const Bytes& signature, std::stop_token stop) const
{
    const json body = {{"claim", joinClaimObject(claim)}, {"signature", base64URLString(signature)}};
    const auto [status, answer] = post(joinPath(claim.offerID, "/claim"), body, {}, stop);
    (void)status;
    const auto expires = strictTime(answer, "expires_at");
    if (!expires) throw Failure::malformed("claim");
    return *expires;
}

OfferStatus DirectoryClient::offerStatus(std::string_view offerID, const Bytes& statusSecret,
                                         std::stop_token stop) const
{
    // The pacing key holds the lower-cased id, so differently spelled reads of one offer are
    // spaced together. waitForOffer has no sleep of its own and relies on this; a plain get here
    // would make it loop without a pause.
    const json answer = pacedGet(joinPath(offerID), "status:" + lowerID(offerID), statusHeader(statusSecret), stop);
    auto status = OfferStatus::fromJSONObject(answer);
    if (!status) throw Failure::malformed("offer status");
    return std::move(*status);
}

// The nonce is sent as it is given; whether it fits the offer's nonce_commit is not compared here.
void DirectoryClient::reveal(std::string_view offerID, const Bytes& nonce, const Bytes& statusSecret,
                             std::stop_token stop) const
{
    post(joinPath(offerID, "/reveal"), {{"nonce", base64URLString(nonce)}}, statusHeader(statusSecret), stop);
}

void DirectoryClient::accept(const JoinAcceptFields& accept, const Bytes& signature, const Bytes& statusSecret,
                             std::stop_token stop) const
{
    const json body = {{"accept", joinAcceptObject(accept)}, {"signature", base64URLString(signature)}};
    post(joinPath(accept.offerID, "/accept"), body, statusHeader(statusSecret), stop);
}

ClaimerProgress DirectoryClient::claimerProgress(std::string_view offerID, const Bytes& claimSignature,
                                                 std::stop_token stop) const
{
    // The prefix "claimer:" keeps these reads apart from the "status:" reads of the same offer, so
    // each kind has its own pacing key. The claim signature in the header stands in for the status
    // secret, which this side does not send.
    const json answer = pacedGet(joinPath(offerID, "/claimer"), "claimer:" + lowerID(offerID),
                                 {{"Velmora-Claim", base64URLString(claimSignature)}}, stop);
    return ClaimerProgress::fromJSONObject(answer);
}

// Sends `byKey` and `at` unchanged, so they must be the very texts the signature was made over. No
// status secret goes along; the signature in the body speaks for the caller.
void DirectoryClient::decline(std::string_view offerID, const std::string& byKey, const std::string& at,
                              const Bytes& signature, std::stop_token stop) const
{
    const json body = {{"by_key", byKey}, {"at", at}, {"signature", base64URLString(signature)}};
    post(joinPath(offerID, "/decline"), body, {}, stop);
}

// For callers that hold the key as bytes: it is written as base64url and passed to the overload
// above, so both send the same body.
void DirectoryClient::decline(std::string_view offerID, const Bytes& byKey, const std::string& at,
                              const Bytes& signature, std::stop_token stop) const
{
    decline(offerID, base64URLString(byKey), at, signature, stop);
}

} // namespace velmora
