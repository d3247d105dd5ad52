/*
 * Moves the wire records between JSON objects and structs, and gives each one equality and a hash.
 * Decoding runs from fromJSON through decodeQuietly to the record's from_json, where a Reader
 * fetches and checks the members; the first bad one throws, and decodeQuietly turns that into an
 * empty optional. Two records also derive a SHA-256 value from their signing bytes, so it depends
 * on the statement and not on how the JSON was laid out. The label helpers at the end are
 * independent of the records.
 */
#include "VelmoraVault/Forms/WireRecords.h"

#include "VelmoraVault/Forms/SigningBytes.h"
#include "VelmoraVault/Support/Base64.h"
#include "VelmoraVault/Support/Sha256.h"
#include "VelmoraVault/Support/Unicode.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace velmora {
namespace {

using Canonical::DecodingError;
using Canonical::Hasher;
using Canonical::sameText;
using Canonical::sameTexts;
using nlohmann::json;

// Reads the fields of one record from a JSON object, failing the whole record
// on the first missing or mistyped required field.
class Reader {
public:
    // Refusing a non-object here lets the later failures speak of single members. The Reader keeps
    // a reference to the JSON value and a pointer to the record name, so both must outlive it; the
    // from_json functions use it as a local with a literal name.
    Reader(const json& j, const char* record) : m_j(j), m_record(record)
    {
        if (!j.is_object()) throw DecodingError(std::string(record) + " is not a JSON object");
    }

    std::string text(const char* key) const
    {
        const json* v = find(key);
        if (!v) fail(key, "is missing");
        return asText(*v, key);
    }

    // The fallback covers only a missing or null member. A member of the wrong type still fails
    // the record.
    std::string textOr(const char* key, const char* fallback) const
    {
        const json* v = find(key);
        return v ? asText(*v, key) : std::string(fallback);
    }

    // An empty string is a value here and stays distinct from no value; a member that is present
    // but not a string throws.
    std::optional<std::string> optionalText(const char* key) const
    {
        const json* v = find(key);
        if (!v) return std::nullopt;
        return asText(*v, key);
    }

    // Accepts the library's three number kinds as long as the value is a whole number that fits
    // std::int64_t. Text such as "3" is refused, never converted.
    std::int64_t integer(const char* key) const
    {
        const json* v = find(key);
        if (!v) fail(key, "is missing");
        // is_number_integer is also true for unsigned values, so the second test sends those to
        // the range check below.
        if (v->is_number_integer() && !v->is_number_unsigned()) return v->get<std::int64_t>();
        if (v->is_number_unsigned()) {
            const auto u = v->get<std::uint64_t>();
            // A larger unsigned value would turn negative in the cast, so it falls through to the
            // failure at the end.
            if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return static_cast<std::int64_t>(u);
        } else if (v->is_number_float()) {
            // A number written with a fraction part still holds an integer when
            // that part is zero.
            const double d = v->get<double>();
            // The bounds are -2^63, which fits and is included, and 2^63, which does not fit and
            // is excluded. They must be tested before the cast, since converting an out-of-range
            // double is undefined. 5.0 gives 5, while 5.5 differs from its floor and is refused.
            if (std::isfinite(d) && d == std::floor(d) && d >= -9.2233720368547758e18 && d < 9.2233720368547758e18)
                return static_cast<std::int64_t>(d);
        }
        fail(key, "is not an integer");
    }

    // No other type is converted: 0, 1 and "true" all fail.
    bool boolean(const char* key) const
    {
        const json* v = find(key);
        if (!v) fail(key, "is missing");
        if (!v->is_boolean()) fail(key, "is not a boolean");
        return v->get<bool>();
    }

    // An empty array is accepted and gives an empty list, but a missing or null one is not. One
    // element that is not a string refuses the whole record, and the order of the array is kept.
    std::vector<std::string> texts(const char* key) const
    {
        const json* v = find(key);
        if (!v) fail(key, "is missing");
        if (!v->is_array()) fail(key, "is not an array");
        std::vector<std::string> out;
        out.reserve(v->size());
        for (const auto& item : *v) {
            if (!item.is_string()) fail(key, "holds a value that is not a string");
            out.push_back(item.get<std::string>());
        }
        return out;
    }

private:
    // The member, or nullptr when it is missing or null.
    const json* find(const char* key) const
    {
        // Treating null as missing gives one rule for all readers: a required member fails, an
        // optional one has no value, and one with a fallback takes it.
        const auto it = m_j.find(key);
        if (it == m_j.end() || it->is_null()) return nullptr;
        return &*it;
    }

    std::string asText(const json& v, const char* key) const
    {
        if (!v.is_string()) fail(key, "is not a string");
        return v.get<std::string>();
    }

    [[noreturn]] void fail(const char* key, const char* problem) const
    {
        // The text names the record and the key but not the offending value, so received content
        // does not end up in the message.
        throw DecodingError(std::string(m_record) + ": \"" + key + "\" " + problem);
    }

    // Borrowed, not copied; pointers returned by find lead into this value.
    const json& m_j;
    const char* m_record;
};

// Runs the from_json overload that belongs to T and drops the reason for a refusal. Only decoding
// errors and the library's own exceptions become an empty result; others, such as a failed
// allocation, still reach the caller. T must be default constructible.
template <typename T>
std::optional<T> decodeQuietly(const json& j)
{
    try {
        T value;
        from_json(j, value);
        return value;
    } catch (const DecodingError&) {
        return std::nullopt;
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

// Leaves the member out when there is no value instead of writing null. The Reader takes both the
// same way, so a round trip keeps the value absent.
void putOptional(json& j, const char* key, const std::optional<std::string>& value)
{
    if (value) j[key] = *value;
}

} // namespace

// JoinOfferFields

void to_json(json& j, const JoinOfferFields& v)
{
    // Each inner pair starts with a string, which makes the library build an object and not an
    // array. The member names are the wire format and must match those read in from_json.
    j = json{{"audience", v.audience},       {"offer_id", v.offerID},
             {"pairing_locator", v.pairingLocator}, {"entry_id", v.entryID},
             {"signing_key", v.signingKey},  {"wrapping_key", v.wrappingKey},
             {"label", v.label},             {"platform", v.platform},
             {"presence", v.presence},       {"nonce_commit", v.nonceCommit},
             {"status_secret_hash", v.statusSecretHash}, {"accept_key", v.acceptKey},
             {"created_at", v.createdAt}};
}

void from_json(const json& j, JoinOfferFields& v)
{
    const Reader r(j, "JoinOfferFields");
    // The values are positional and nearly all are strings, so two swapped entries would compile
    // and silently fill the wrong fields. The record is built in full before it is assigned, so a
    // throw leaves v as it was. A missing wrapping_key reads as empty text, and to_json then
    // writes it as an empty member.
    v = JoinOfferFields{r.text("audience"),    r.text("offer_id"),     r.text("pairing_locator"),
                        r.text("entry_id"),    r.text("signing_key"),  r.textOr("wrapping_key", ""),
                        r.text("label"),       r.text("platform"),     r.text("presence"),
                        r.text("nonce_commit"), r.text("status_secret_hash"), r.text("accept_key"),
                        r.text("created_at")};
}

json JoinOfferFields::toJSON() const { return json(*this); }
// Tells the caller only that decoding failed; use from_json directly where the message naming the
// bad member is needed.
std::optional<JoinOfferFields> JoinOfferFields::fromJSON(const json& j) { return decodeQuietly<JoinOfferFields>(j); }

// Covers the same fields as hashValue. A field added to the record has to go into both: left out
// here, differing records compare equal; put only into the hash, equal records could hash
// differently and be lost in an unordered container.
bool operator==(const JoinOfferFields& a, const JoinOfferFields& b)
{
    return sameText(a.audience, b.audience) && sameText(a.offerID, b.offerID) &&
           sameText(a.pairingLocator, b.pairingLocator) && sameText(a.entryID, b.entryID) &&
           sameText(a.signingKey, b.signingKey) && sameText(a.wrappingKey, b.wrappingKey) &&
           sameText(a.label, b.label) && sameText(a.platform, b.platform) && sameText(a.presence, b.presence) &&
           sameText(a.nonceCommit, b.nonceCommit) && sameText(a.statusSecretHash, b.statusSecretHash) &&
           sameText(a.acceptKey, b.acceptKey) && sameText(a.createdAt, b.createdAt);
}

// The fields are fed in the order in which operator== compares them, which makes the two easy to
// check against each other.
std::size_t JoinOfferFields::hashValue() const
{
    return Hasher()
        .text(audience).text(offerID).text(pairingLocator).text(entryID).text(signingKey).text(wrappingKey)
        .text(label).text(platform).text(presence).text(nonceCommit).text(statusSecretHash).text(acceptKey)
        .text(createdAt)
        .value();
}

// JoinClaimFields

void to_json(json& j, const JoinClaimFields& v)
{
    // base_version is written as a JSON number, the only member of this record that is not text.
    j = json{{"audience", v.audience},          {"offer_id", v.offerID},
             {"pairing_locator", v.pairingLocator}, {"offer_signing_key", v.offerSigningKey},
             {"locator", v.locator},            {"claimer_entry_id", v.claimerEntryID},
             {"claimer_key", v.claimerKey},     {"base_version", v.baseVersion},
             {"head_hash", v.headHash},         {"path", v.path},
             {"kind", v.kind},                  {"claimed_at", v.claimedAt}};
}

void from_json(const json& j, JoinClaimFields& v)
{
    const Reader r(j, "JoinClaimFields");
    // All twelve members are required. base_version goes through integer, so 3 and 3.0 both give
    // 3, while "3" refuses the claim.
    v = JoinClaimFields{r.text("audience"),     r.text("offer_id"),         r.text("pairing_locator"),
                        r.text("offer_signing_key"), r.text("locator"),     r.text("claimer_entry_id"),
                        r.text("claimer_key"),  r.integer("base_version"),  r.text("head_hash"),
                        r.text("path"),         r.text("kind"),             r.text("claimed_at")};
}

json JoinClaimFields::toJSON() const { return json(*this); }
std::optional<JoinClaimFields> JoinClaimFields::fromJSON(const json& j) { return decodeQuietly<JoinClaimFields>(j); }

// Hashes the bytes that joinClaimBytes builds for signing, not the JSON, so member order and white
// space in the received text have no effect. A change to that builder changes this value too. The
// 32-byte digest becomes 43 characters of unpadded base64url.
std::string JoinClaimFields::claimHash() const { return base64URLString(sha256(Canonical::joinClaimBytes(*this))); }

// baseVersion is compared as a number, the other fields through sameText. Fields left out here
// would let two different claims pass as one.
bool operator==(const JoinClaimFields& a, const JoinClaimFields& b)
{
    return sameText(a.audience, b.audience) && sameText(a.offerID, b.offerID) &&
           sameText(a.pairingLocator, b.pairingLocator) && sameText(a.offerSigningKey, b.offerSigningKey) &&
           sameText(a.locator, b.locator) && sameText(a.claimerEntryID, b.claimerEntryID) &&
           sameText(a.claimerKey, b.claimerKey) && a.baseVersion == b.baseVersion &&
           sameText(a.headHash, b.headHash) && sameText(a.path, b.path) && sameText(a.kind, b.kind) &&
           sameText(a.claimedAt, b.claimedAt);
}

// baseVersion enters as an integer at the place it has in the record, between the claimer key and
// the head hash.
std::size_t JoinClaimFields::hashValue() const
{
    return Hasher()
        .text(audience).text(offerID).text(pairingLocator).text(offerSigningKey).text(locator)
        .text(claimerEntryID).text(claimerKey).integer(baseVersion).text(headHash).text(path).text(kind)
        .text(claimedAt)
        .value();
}

// JoinAcceptFields

void to_json(json& j, const JoinAcceptFields& v)
{
    j = json{{"audience", v.audience},  {"offer_id", v.offerID},         {"claim_hash", v.claimHash},
             {"locator", v.locator},    {"base_version", v.baseVersion}, {"head_hash", v.headHash},
             {"at", v.at}};
}

void from_json(const json& j, JoinAcceptFields& v)
{
    const Reader r(j, "JoinAcceptFields");
    // No member has a fallback, so an accept record without its claim_hash or base_version is
    // refused as a whole. The integer stands fifth in the list, after four texts.
    v = JoinAcceptFields{r.text("audience"), r.text("offer_id"),        r.text("claim_hash"), r.text("locator"),
                         r.integer("base_version"), r.text("head_hash"), r.text("at")};
}

json JoinAcceptFields::toJSON() const { return json(*this); }
std::optional<JoinAcceptFields> JoinAcceptFields::fromJSON(const json& j)
{
    return decodeQuietly<JoinAcceptFields>(j);
}

// claimHash is compared as the text it arrived in; it is not recomputed from a claim here.
bool operator==(const JoinAcceptFields& a, const JoinAcceptFields& b)
{
    return sameText(a.audience, b.audience) && sameText(a.offerID, b.offerID) && sameText(a.claimHash, b.claimHash) &&
           sameText(a.locator, b.locator) && a.baseVersion == b.baseVersion && sameText(a.headHash, b.headHash) &&
           sameText(a.at, b.at);
}

std::size_t JoinAcceptFields::hashValue() const
{
    return Hasher()
        .text(audience).text(offerID).text(claimHash).text(locator).integer(baseVersion).text(headHash).text(at)
        .value();
}

// AdmissionFields

void to_json(json& j, const AdmissionFields& v)
{
    // scope is written even when empty, while offer_id is left to putOptional, because a list
    // entry here would always create the member.
    j = json{{"locator", v.locator},  {"version", v.version},          {"entry_id", v.entryID},
             {"entry_public_key", v.entryPublicKey}, {"kind", v.kind}, {"path", v.path},
             {"signed_at", v.signedAt}, {"scope", v.scope}};
    putOptional(j, "offer_id", v.offerID);
}

void from_json(const json& j, AdmissionFields& v)
{
    const Reader r(j, "AdmissionFields");
    // A missing scope reads as empty text, the one value that scopeProblem accepts. A missing
    // offer_id stays without a value and is not turned into empty text.
    v = AdmissionFields{r.text("locator"), r.integer("version"), r.text("entry_id"),
                        r.text("entry_public_key"), r.text("kind"), r.text("path"),
                        r.optionalText("offer_id"), r.text("signed_at"), r.textOr("scope", "")};
}

json AdmissionFields::toJSON() const { return json(*this); }
std::optional<AdmissionFields> AdmissionFields::fromJSON(const json& j) { return decodeQuietly<AdmissionFields>(j); }

// Reports a problem for any non-empty scope, whatever its text. Decoding does not call this, so a
// record with a scope still decodes and the caller has to ask before acting on it.
std::optional<std::string> AdmissionFields::scopeProblem() const
{
    if (scope.empty()) return std::nullopt;
    return "scope-not-live";
}

bool operator==(const AdmissionFields& a, const AdmissionFields& b)
{
    // offerID is optional and is passed to sameText as such, without being unwrapped first.
    return sameText(a.locator, b.locator) && a.version == b.version && sameText(a.entryID, b.entryID) &&
           sameText(a.entryPublicKey, b.entryPublicKey) && sameText(a.kind, b.kind) && sameText(a.path, b.path) &&
           sameText(a.offerID, b.offerID) && sameText(a.signedAt, b.signedAt) && sameText(a.scope, b.scope);
}

std::size_t AdmissionFields::hashValue() const
{
    return Hasher()
        .text(locator).integer(version).text(entryID).text(entryPublicKey).text(kind).text(path).text(offerID)
        .text(signedAt).text(scope)
        .value();
}

// DeviceStatementFields

void to_json(json& j, const DeviceStatementFields& v)
{
    j = json{{"signing_key", v.signingKey}, {"wrapping_key", v.wrappingKey},
             {"notice_key", v.noticeKey},   {"platform", v.platform},
             {"presence", v.presence},      {"app_id", v.appID},
             {"app_version", v.appVersion}, {"attestation_status", v.attestationStatus},
             {"challenge", v.challenge},    {"statement_at", v.statementAt}};
    // Added after the list, so a device without an attest key id sends no such member at all.
    putOptional(j, "attest_key_id", v.attestKeyID);
}

void from_json(const json& j, DeviceStatementFields& v)
{
    const Reader r(j, "DeviceStatementFields");
    // The two fallbacks differ: a missing wrapping_key becomes empty text, a missing notice_key
    // becomes "-". They become field values like received ones, so changing either changes how a
    // record without that member compares and hashes.
    v = DeviceStatementFields{r.text("signing_key"), r.textOr("wrapping_key", ""), r.textOr("notice_key", "-"),
                              r.text("platform"),    r.text("presence"),           r.text("app_id"),
                              r.text("app_version"), r.text("attestation_status"), r.optionalText("attest_key_id"),
                              r.text("challenge"),   r.text("statement_at")};
}

json DeviceStatementFields::toJSON() const { return json(*this); }
std::optional<DeviceStatementFields> DeviceStatementFields::fromJSON(const json& j)
{
    return decodeQuietly<DeviceStatementFields>(j);
}

// Returns the raw 32 digest bytes, unlike JoinClaimFields::claimHash, which returns text. The
// digest is taken over the signing bytes, so a fallback filled in by from_json is part of the
// record that is hashed.
Bytes DeviceStatementFields::attestationDigest() const { return sha256(Canonical::deviceStatementBytes(*this)); }

bool operator==(const DeviceStatementFields& a, const DeviceStatementFields& b)
{
    return sameText(a.signingKey, b.signingKey) && sameText(a.wrappingKey, b.wrappingKey) &&
           sameText(a.noticeKey, b.noticeKey) && sameText(a.platform, b.platform) &&
           sameText(a.presence, b.presence) && sameText(a.appID, b.appID) && sameText(a.appVersion, b.appVersion) &&
           sameText(a.attestationStatus, b.attestationStatus) && sameText(a.attestKeyID, b.attestKeyID) &&
           sameText(a.challenge, b.challenge) && sameText(a.statementAt, b.statementAt);
}

// Takes in all eleven fields, attestKeyID included in its optional form, in step with the
// comparison above.
std::size_t DeviceStatementFields::hashValue() const
{
    return Hasher()
        .text(signingKey).text(wrappingKey).text(noticeKey).text(platform).text(presence).text(appID)
        .text(appVersion).text(attestationStatus).text(attestKeyID).text(challenge).text(statementAt)
        .value();
}

// AskNoticeFields

void to_json(json& j, const AskNoticeFields& v)
{
    j = json{{"kind", v.kind},          {"asker_locator", v.askerLocator}, {"subject_locator", v.subjectLocator},
             {"content_hash", v.contentHash}, {"signed_at", v.signedAt},   {"expires_at", v.expiresAt}};
}

void from_json(const json& j, AskNoticeFields& v)
{
    const Reader r(j, "AskNoticeFields");
    // All six members are required texts. The two times are taken as plain strings: their form is
    // not checked here, and neither is their order.
    v = AskNoticeFields{r.text("kind"),         r.text("asker_locator"), r.text("subject_locator"),
                        r.text("content_hash"), r.text("signed_at"),     r.text("expires_at")};
}

json AskNoticeFields::toJSON() const { return json(*this); }
std::optional<AskNoticeFields> AskNoticeFields::fromJSON(const json& j) { return decodeQuietly<AskNoticeFields>(j); }

bool operator==(const AskNoticeFields& a, const AskNoticeFields& b)
{
    return sameText(a.kind, b.kind) && sameText(a.askerLocator, b.askerLocator) &&
           sameText(a.subjectLocator, b.subjectLocator) && sameText(a.contentHash, b.contentHash) &&
           sameText(a.signedAt, b.signedAt) && sameText(a.expiresAt, b.expiresAt);
}

std::size_t AskNoticeFields::hashValue() const
{
    return Hasher()
        .text(kind).text(askerLocator).text(subjectLocator).text(contentHash).text(signedAt).text(expiresAt)
        .value();
}

// PushDeviceFields

void to_json(json& j, const PushDeviceFields& v)
{
    // kinds becomes a JSON array in the order the record holds, and live_activity a JSON boolean;
    // the other ten members are texts.
    j = json{{"audience", v.audience},     {"locator", v.locator},         {"entry_id", v.entryID},
             {"token_hash", v.tokenHash},  {"token_kind", v.tokenKind},    {"environment", v.environment},
             {"bundle_id", v.bundleID},    {"notice_key", v.noticeKey},    {"kinds", v.kinds},
             {"detail", v.detail},         {"live_activity", v.liveActivity}, {"signed_at", v.signedAt}};
}

void from_json(const json& j, PushDeviceFields& v)
{
    const Reader r(j, "PushDeviceFields");
    // kinds may be an empty array but not missing, and live_activity has no default, so a sender
    // must state both.
    v = PushDeviceFields{r.text("audience"),    r.text("locator"),    r.text("entry_id"),
                         r.text("token_hash"),  r.text("token_kind"), r.text("environment"),
                         r.text("bundle_id"),   r.text("notice_key"), r.texts("kinds"),
                         r.text("detail"),      r.boolean("live_activity"), r.text("signed_at")};
}

json PushDeviceFields::toJSON() const { return json(*this); }
std::optional<PushDeviceFields> PushDeviceFields::fromJSON(const json& j)
{
    return decodeQuietly<PushDeviceFields>(j);
}

// The list of kinds goes through sameTexts and the flag through a plain comparison; hashValue has
// matching calls, texts and flag, at the same places.
bool operator==(const PushDeviceFields& a, const PushDeviceFields& b)
{
    return sameText(a.audience, b.audience) && sameText(a.locator, b.locator) && sameText(a.entryID, b.entryID) &&
           sameText(a.tokenHash, b.tokenHash) && sameText(a.tokenKind, b.tokenKind) &&
           sameText(a.environment, b.environment) && sameText(a.bundleID, b.bundleID) &&
           sameText(a.noticeKey, b.noticeKey) && sameTexts(a.kinds, b.kinds) && sameText(a.detail, b.detail) &&
           a.liveActivity == b.liveActivity && sameText(a.signedAt, b.signedAt);
}

std::size_t PushDeviceFields::hashValue() const
{
    return Hasher()
        .text(audience).text(locator).text(entryID).text(tokenHash).text(tokenKind).text(environment)
        .text(bundleID).text(noticeKey).texts(kinds).text(detail).flag(liveActivity).text(signedAt)
        .value();
}

// NoticeKeyActFields

void to_json(json& j, const NoticeKeyActFields& v)
{
    j = json{{"audience", v.audience}, {"locator", v.locator}, {"notice_key", v.noticeKey},
             {"action", v.action},     {"at", v.at}};
    // Each of the four is written on its own. Nothing here ties them together, so a record with a
    // token_hash but no token_kind passes in both directions.
    putOptional(j, "event_id", v.eventID);
    putOptional(j, "token_hash", v.tokenHash);
    putOptional(j, "token_kind", v.tokenKind);
    putOptional(j, "environment", v.environment);
}

void from_json(const json& j, NoticeKeyActFields& v)
{
    const Reader r(j, "NoticeKeyActFields");
    // Written one per line because the four optional members sit between required ones: at comes
    // last in the record, although to_json writes it before them.
    v = NoticeKeyActFields{r.text("audience"),
                           r.text("locator"),
                           r.text("notice_key"),
                           r.text("action"),
                           r.optionalText("event_id"),
                           r.optionalText("token_hash"),
                           r.optionalText("token_kind"),
                           r.optionalText("environment"),
                           r.text("at")};
}

json NoticeKeyActFields::toJSON() const { return json(*this); }
std::optional<NoticeKeyActFields> NoticeKeyActFields::fromJSON(const json& j)
{
    return decodeQuietly<NoticeKeyActFields>(j);
}

// The optional fields are compared as optionals, so the whole record takes part even when an act
// uses only some of them.
bool operator==(const NoticeKeyActFields& a, const NoticeKeyActFields& b)
{
    return sameText(a.audience, b.audience) && sameText(a.locator, b.locator) &&
           sameText(a.noticeKey, b.noticeKey) && sameText(a.action, b.action) && sameText(a.eventID, b.eventID) &&
           sameText(a.tokenHash, b.tokenHash) && sameText(a.tokenKind, b.tokenKind) &&
           sameText(a.environment, b.environment) && sameText(a.at, b.at);
}

std::size_t NoticeKeyActFields::hashValue() const
{
    return Hasher()
        .text(audience).text(locator).text(noticeKey).text(action).text(eventID).text(tokenHash).text(tokenKind)
        .text(environment).text(at)
        .value();
}

namespace Canonical {

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid. The std::less<> comparator allows a lookup with a string_view without making a string.
// Keys match exactly, so "iPhone" is not found under "iphone".
const std::map<std::string, std::string, std::less<>>& platformNames()
{
    static const std::map<std::string, std::string, std::less<>> names{
        {"iphone", "iPhone"}, {"ipad", "iPad"},       {"mac", "Mac"},
        {"watch", "Apple Watch"}, {"browser", "Browser"}, {"processor", "Processor"}};
    return names;
}

// True for a listed label, or for one followed by a space and a single digit from 2 to 9. If X is
// listed, "X", "X 2" and "X 9" pass. "X 1" fails on the digit range, and "X 12" fails because the
// character before the last one is not a space.
bool isDefaultLabel(std::string_view label)
{
    // An exact comparison with each entry, so a difference in case or an extra space is enough to
    // miss.
    const auto isDefault = [](std::string_view text) {
        return std::find(defaultLabels.begin(), defaultLabels.end(), text) != defaultLabels.end();
    };
    // Tried before the suffix is looked at, so a listed label passes whatever it ends with.
    if (isDefault(label)) return true;
    // The last two scalars are ASCII here, so they are the last two bytes.
    if (scalarCount(label) <= 2 || label.size() < 2) return false;
    // Looking at single bytes works in UTF-8 because the bytes of a multi-byte character are all
    // 0x80 or above and cannot pass for a digit or a space.
    const char last = label[label.size() - 1];
    if (last < '2' || last > '9' || label[label.size() - 2] != ' ') return false;
    // The length test above leaves at least one character in front of the suffix, so a bare " 2"
    // never gets here as empty text.
    return isDefault(label.substr(0, label.size() - 2));
}

} // namespace Canonical
} // namespace velmora
