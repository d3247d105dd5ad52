/*
 * These calls let a processor work with escrow grants held by the directory: list them, read one,
 * open one for its sealed material, post an outcome and report a purge. Apart from the plain read
 * of one grant, each builds a statement with Canonical, signs it, and sends the signature beside
 * the values that the statement covers, so both must come from the same inputs. Replies pass
 * through the decoders here, which throw Canonical::DecodingError for a member of the wrong type,
 * while a reply lacking its main parts gives Failure::malformed. The calls are const and keep
 * nothing between them.
 */
#include "VelmoraVault/Asks/ProcessorClient.h"

#include "VelmoraVault/Forms/SigningBytes.h"
#include "VelmoraVault/Support/TimeText.h"
#include "VelmoraVault/Vault/SyncClient.h"

#include <nlohmann/json.hpp>

namespace velmora {

namespace {

using json = nlohmann::json;

constexpr std::string_view kGrantPrefix = "esc_";
// With the four-character prefix this makes an id exactly 36 bytes long.
constexpr std::size_t kGrantHexDigits = 32;

// Builds the error and leaves the throw to the caller, so a missing member and one of the wrong
// type read alike: a "fields" that is a string gives a grant's "fields" is missing or not of its
// type.
Canonical::DecodingError wrongMember(const char* record, const char* key)
{
    return Canonical::DecodingError(std::string("a ") + record + "'s \"" + key + "\" is missing or not of its type");
}

// JSON null is refused here like a missing member, but an empty string is accepted.
std::string requiredText(const json& object, const char* record, const char* key)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) throw wrongMember(record, key);
    return found->get<std::string>();
}

// Absent and null both mean no value. Anything else must be a string, so a number under an
// optional key still throws instead of being dropped.
std::optional<std::string> optionalText(const json& object, const char* record, const char* key)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::nullopt;
    if (!found->is_string()) throw wrongMember(record, key);
    return found->get<std::string>();
}

// One element that is not a string fails the whole list; an empty array is valid and gives an
// empty vector.
std::vector<std::string> requiredTexts(const json& object, const char* record, const char* key)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_array()) throw wrongMember(record, key);
    std::vector<std::string> out;
    for (const json& element : *found) {
        if (!element.is_string()) throw wrongMember(record, key);
        out.push_back(element.get<std::string>());
    }
    return out;
}

// Whole seconds as decimal text for the "at" parameter. It uses the same unixSeconds that the
// signed statements use, so request and signature name the same instant.
std::string seconds(Date time) { return std::to_string(unixSeconds(time)); }

} // namespace

ProcessorClient::Grant ProcessorClient::Grant::fromJSON(const json& value)
{
    if (!value.is_object()) throw Canonical::DecodingError("a grant is not an object");
    const char* r = "grant";
    // The values are matched to the members of Grant by position, and nearly all are strings, so
    // two swapped lines would still compile and put texts in the wrong members. The braces
    // evaluate from left to right, so the error names the first bad member in this order.
    return Grant{requiredText(value, r, "id"),
                 requiredText(value, r, "binding_id"),
                 requiredText(value, r, "subject_locator"),
                 requiredText(value, r, "relying_locator"),
                 requiredText(value, r, "processor_locator"),
                 requiredText(value, r, "task"),
                 requiredText(value, r, "basis"),
                 requiredText(value, r, "reason"),
                 requiredTexts(value, r, "fields"),
                 requiredText(value, r, "asked_at"),
                 requiredText(value, r, "state"),
                 requiredText(value, r, "expires_at"),
                 optionalText(value, r, "granted_at"),
                 optionalText(value, r, "sealed_hash"),
                 optionalText(value, r, "revoked_at"),
                 optionalText(value, r, "purged_at"),
                 optionalText(value, r, "task_signature"),
                 optionalText(value, r, "grant_signature")};
}

json ProcessorClient::Grant::toJSON() const
{
    json out = {{"id", id},
                {"binding_id", binding_id},
                {"subject_locator", subject_locator},
                {"relying_locator", relying_locator},
                {"processor_locator", processor_locator},
                {"task", task},
                {"basis", basis},
                {"reason", reason},
                {"fields", fields},
                {"asked_at", asked_at},
                {"state", state},
                {"expires_at", expires_at}};
    // An unset member is left out instead of written as null. Grant::fromJSON treats the two
    // alike, so a grant reads back unchanged.
    const auto put = [&](const char* key, const std::optional<std::string>& value) {
        if (value) out[key] = *value;
    };
    put("granted_at", granted_at);
    put("sealed_hash", sealed_hash);
    put("revoked_at", revoked_at);
    put("purged_at", purged_at);
    put("task_signature", task_signature);
    put("grant_signature", grant_signature);
    return out;
}

ProcessorClient::Outcome ProcessorClient::Outcome::fromJSON(const json& value)
{
    if (!value.is_object()) throw Canonical::DecodingError("an outcome is not an object");
    const char* r = "outcome";
    Outcome out;
    out.outcome = requiredText(value, r, "outcome");
    out.signed_at = requiredText(value, r, "signed_at");
    out.valid_until = optionalText(value, r, "valid_until");
    const auto findings = value.find("findings");
    if (findings != value.end() && !findings->is_null()) {
        if (!findings->is_array()) throw wrongMember(r, "findings");
        // Set before the loop so that an empty list stays distinct from no list: "findings": []
        // gives an empty vector, while null or a missing member leaves the optional unset.
        out.findings.emplace();
        for (const json& element : *findings) out.findings->push_back(element.get<Canonical::Finding>());
    }
    const auto seq = value.find("seq");
    if (seq != value.end() && !seq->is_null()) {
        // The parser stores non-negative integers as unsigned 64-bit values, so
        // 9223372036854775808 would pass the integer test and then wrap to a negative number in
        // the conversion below. The range test refuses it. A value such as 3.0 is a floating-point
        // number and is refused as well.
        if (!seq->is_number_integer() || (seq->is_number_unsigned() && seq->get<std::uint64_t>() > INT64_MAX))
            throw wrongMember(r, "seq");
        out.seq = seq->get<std::int64_t>();
    }
    return out;
}

// Accepts the prefix followed by 32 lowercase hex digits and nothing else; uppercase A to F fails.
// The length is compared first, so the substr calls stay in range for short or empty text.
bool ProcessorClient::isGrantID(std::string_view text)
{
    // Every allowed character is ASCII, so a byte count is a scalar count.
    if (text.size() != kGrantPrefix.size() + kGrantHexDigits || text.substr(0, kGrantPrefix.size()) != kGrantPrefix)
        return false;
    for (const char c : text.substr(kGrantPrefix.size())) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// The methods below join the id into a request path, so they call this first; an id with a slash
// or a question mark would otherwise change which path is asked for.
void ProcessorClient::checkGrantID(std::string_view text)
{
    if (!isGrantID(text)) throw Failure::malformed("not a grant id: " + SyncClient::quote(text));
}

std::vector<ProcessorClient::Grant> ProcessorClient::grants(Date now) const
{
    // Both this text and the signed statement derive from the one `now`; reading the clock twice
    // could put different seconds in them.
    const std::string at = seconds(now);
    // The directory checks a processor's grant list with the same signed
    // statement a mark reads its inbox with.
    const std::string signature = sign(Canonical::inboxReadBytes(m_locator, unixSeconds(now)));
    const json reply = get("api/marks/" + m_locator + "/escrow", {{"role", "processor"}, {"at", at}, {"sig", signature}});
    const auto list = reply.find("grants");
    if (list == reply.end()) throw Failure::malformed("no grants in the reply");
    if (!list->is_array()) throw Canonical::DecodingError("the grants are not a list");
    std::vector<Grant> out;
    // One entry that does not decode throws out of the loop, so the caller gets the whole list or
    // none of it.
    for (const json& element : *list) out.push_back(Grant::fromJSON(element));
    return out;
}

// Reads one grant without a signature. The grant itself must decode, but its outcome is optional
// and may be absent, null or unreadable without failing the call.
ProcessorClient::GrantRead ProcessorClient::grant(const std::string& id) const
{
    checkGrantID(id);
    const json reply = get("api/escrow/grants/" + id);
    const auto grant = reply.find("grant");
    if (grant == reply.end()) throw Failure::malformed("no grant in the reply");
    GrantRead out{Grant::fromJSON(*grant), std::nullopt};
    const auto outcome = reply.find("outcome");
    if (outcome != reply.end() && !outcome->is_null()) {
        try {
            out.outcome = Outcome::fromJSON(*outcome);
        } catch (const std::exception&) {
            // An outcome that does not read is left out; the grant stands.
        }
    }
    return out;
}

ProcessorClient::Opened ProcessorClient::open(const std::string& id, Date now) const
{
    checkGrantID(id);
    // The statement binds the grant id, this processor's locator and the time, so a signature made
    // for one grant does not fit another.
    const std::string signature = sign(Canonical::escrowOpenBytes(id, m_locator, unixSeconds(now)));
    const json reply = get("api/escrow/grants/" + id + "/open", {{"at", seconds(now)}, {"sig", signature}});
    const auto sealed = reply.find("sealed");
    const auto sealedHash = reply.find("sealed_hash");
    const auto grant = reply.find("grant");
    if (sealed == reply.end() || !sealed->is_string() || sealedHash == reply.end() || !sealedHash->is_string()
        || grant == reply.end())
        throw Failure::malformed("open returned no material");
    Grant record = Grant::fromJSON(*grant);
    // The material is handed on only if the record names the grant that was asked for and this
    // processor. Without this, a mismatched reply would be filed under the wrong grant.
    if (record.id != id || record.processor_locator != m_locator)
        throw Failure::malformed("the directory answered the open of " + id + " with a record for "
                                 + SyncClient::quote(record.id) + ", processor " + record.processor_locator);
    return Opened{std::move(record), sealed->get<std::string>(), sealedHash->get<std::string>()};
}

// The findings are taken by value because they are sorted here; the caller's list keeps its order.
// `boundText` enters only the signed statement and is not sent in the body.
void ProcessorClient::postOutcome(const std::string& id, const std::string& boundText, Canonical::Outcome outcome,
                                  const std::optional<std::string>& validUntil,
                                  std::vector<Canonical::Finding> findings, Date time) const
{
    checkGrantID(id);
    const std::string signedAt = timeString(time);
    // Must come before both the signing and the building of the body, so that the list sent has
    // the order that was signed.
    Canonical::sortByKey(findings, [](const Canonical::Finding& f) -> const std::string& { return f.field; });
    const std::string signature =
        sign(Canonical::escrowOutcomeBytes(id, m_locator, boundText, outcome, validUntil, signedAt, findings));
    json findingList = json::array();
    for (const Canonical::Finding& finding : findings) findingList.push_back(finding.toJSON());
    // A missing validity is sent as an explicit null, so "valid_until" is present in either case.
    const json body = {{"processor_locator", m_locator},
                       {"outcome", std::string(Canonical::rawValue(outcome))},
                       {"valid_until", validUntil ? json(*validUntil) : json(nullptr)},
                       {"findings", std::move(findingList)},
                       {"signed_at", signedAt},
                       {"signature", signature}};
    post("api/escrow/grants/" + id + "/outcome", body);
}

// Two times are involved: when the material was purged and when this statement is signed. Each is
// formatted once, and that text goes into both the signature and the body.
void ProcessorClient::markPurged(const std::string& taskID, const std::string& sealedHash, std::int64_t openedCount,
                                 Date purgedAt, Date time) const
{
    // The task id must have the form of a grant id, although the path below is the one for tasks.
    checkGrantID(taskID);
    const std::string purgeText = timeString(purgedAt);
    const std::string signedAt = timeString(time);
    const std::string signature =
        sign(Canonical::escrowPurgeBytes(taskID, m_locator, sealedHash, openedCount, purgeText, signedAt));
    post("api/escrow/tasks/" + taskID + "/purged", {{"processor_locator", m_locator},
                                                    {"sealed_hash", sealedHash},
                                                    {"opened_count", openedCount},
                                                    {"purged_at", purgeText},
                                                    {"signed_at", signedAt},
                                                    {"signature", signature}});
}

} // namespace velmora
