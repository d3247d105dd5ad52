/*
 * Handles official checks asked about a mark: it reads them from the directory, judges the asker's
 * signature, works out which details would go, and sends a signed yes, no or withdrawal. Server
 * JSON becomes Grant records, and the wording and standing functions work on those without the
 * network. To say yes, the details are gathered, the processor's keys fetched, the deposit sealed,
 * its hash signed and the result posted, in that order. The three acts turn exceptions into an
 * Answer with error text, while readGrants and processorKeys let them through.
 */
#include "VelmoraVault/Requests/EscrowGrants.h"

#include "VelmoraVault/Asks/EscrowDeposit.h"
#include "VelmoraVault/Asks/EscrowSeal.h"
#include "VelmoraVault/Directory/DirectoryClient.h"
#include "VelmoraVault/Directory/DirectoryWire.h"
#include "VelmoraVault/Directory/FailureWords.h"
#include "VelmoraVault/Directory/MarkKeys.h"
#include "VelmoraVault/Forms/SigningBytes.h"
#include "VelmoraVault/Identity/IdentityKey.h"
#include "VelmoraVault/Requests/DealtWith.h"
#include "VelmoraVault/Requests/RequestActs.h"
#include "VelmoraVault/Requests/RequestsTransport.h"
#include "VelmoraVault/Directory/DeviceKey.h"
#include "VelmoraVault/Support/Base64.h"
#include "VelmoraVault/Support/JsonReader.h"
#include "VelmoraVault/Support/TimeText.h"

#include <nlohmann/json.hpp>

#include <set>

namespace velmora::EscrowGrants {

using json = nlohmann::json;

namespace {

const char* const notAboutThisMark = "This check is about another mark, not yours, so nothing was sent.";

// Throws when the key is missing, null or of another type, so fromJSON never yields a half-filled
// grant; an empty string passes.
std::string requiredText(const json& object, const char* key)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        throw Canonical::DecodingError(std::string("The official check's \"") + key + "\" is missing or not text.");
    return found->get<std::string>();
}

std::optional<std::string> optionalText(const json& object, const char* key)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::nullopt;
    if (!found->is_string())
        throw Canonical::DecodingError(std::string("The official check's \"") + key + "\" is not text.");
    return found->get<std::string>();
}

// The one text a reply record must carry.
std::string replyText(const Bytes& body, const char* key)
{
    const json reply = JsonReader::parse(body);
    // The order of the tests matters: find is dereferenced only after contains has shown that the
    // key is there, and the const lookup below relies on it too.
    if (!reply.is_object() || !reply.contains(key) || !(*reply.find(key)).is_string())
        throw Canonical::DecodingError(std::string("The server's reply has no \"") + key + "\" text.");
    return reply[key].get<std::string>();
}

// An empty string stands for a key the engine refuses; it cannot equal a sixteen-character
// locator, so such a key matches no mark when MarkKeys::wrapping uses this.
std::string derivedLocator(const Bytes& key)
{
    const auto mark = Requests::engineMark(key);
    return mark ? mark->locator : std::string();
}

// The action is appended unescaped, so it must be a plain path word; the callers pass grant,
// refuse and revoke.
Url answerURL(const Requests::Context& context, const Grant& grant, const char* action)
{
    // The id is the server's: it travels as one escaped segment, never as
    // path syntax of its own.
    return DirectoryClient(context.base, *context.http)
        .url("api/escrow/grants/" + DirectoryClient::segment(grant.id) + "/" + action);
}

std::string lowered(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The key is loaded anew for each signature and nothing is caught here, so an exception from a
// declined prompt stops the caller before the signed request goes out.
Bytes sign(const Bytes& statement, const std::string& prompt)
{
    return IdentityKey::load().sign(statement, prompt, nullptr);
}

Answer failed(const std::exception& error, const Url& base)
{
    Answer answer;
    answer.error = failureText(error, base);
    return answer;
}

} // namespace

Grant Grant::fromJSON(const json& value)
{
    if (!value.is_object()) throw Canonical::DecodingError("An official check is not an object.");
    Grant grant;
    grant.id = requiredText(value, "id");
    grant.binding_id = requiredText(value, "binding_id");
    grant.subject_locator = requiredText(value, "subject_locator");
    grant.relying_locator = requiredText(value, "relying_locator");
    grant.processor_locator = requiredText(value, "processor_locator");
    grant.task = requiredText(value, "task");
    grant.basis = requiredText(value, "basis");
    grant.reason = requiredText(value, "reason");
    const auto fields = value.find("fields");
    if (fields == value.end() || !fields->is_array())
        throw Canonical::DecodingError("The official check's \"fields\" is missing or not a list.");
    for (const json& field : *fields) {
        if (!field.is_string()) throw Canonical::DecodingError("The official check's \"fields\" holds a non-text.");
        grant.fields.push_back(field.get<std::string>());
    }
    grant.asked_at = requiredText(value, "asked_at");
    grant.task_signature = requiredText(value, "task_signature");
    grant.state = requiredText(value, "state");
    grant.expires_at = requiredText(value, "expires_at");
    grant.granted_at = optionalText(value, "granted_at");
    grant.sealed_hash = optionalText(value, "sealed_hash");
    grant.refused_at = optionalText(value, "refused_at");
    grant.revoked_at = optionalText(value, "revoked_at");
    grant.revoked_by = optionalText(value, "revoked_by");
    grant.purged_at = optionalText(value, "purged_at");
    return grant;
}

// One malformed check makes the whole read fail; no shortened list is returned, so a caller never
// mistakes a bad record for a check that was not asked.
std::vector<Grant> grantsFromReply(const Bytes& body)
{
    const json reply = JsonReader::parse(body);
    if (!reply.is_object() || !reply.contains("grants") || !reply["grants"].is_array())
        throw Canonical::DecodingError("The server's reply has no list of official checks.");
    std::vector<Grant> grants;
    for (const json& element : reply["grants"]) grants.push_back(Grant::fromJSON(element));
    return grants;
}

// Uses the same EscrowDeposit::fromItems as grant(), so what is shown follows the rule that later
// picks what is sent. The two runs are separate: grant() takes its own items and clock reading, so
// a vault change in between can alter the result.
std::vector<Line> lines(const Grant& grant, const std::vector<VaultItem>& items, Date now)
{
    const EscrowDeposit deposit = EscrowDeposit::fromItems(grant.fields, items, now);
    // A key counts as evidenced when at least one piece of evidence covers it. If the evidence
    // covers "name" and the check asks for "name" and "address", only the "name" line is marked.
    std::set<std::string> covered;
    for (const EscrowDeposit::Evidence& evidence : deposit.evidence) covered.insert(evidence.covers.begin(), evidence.covers.end());
    std::vector<Line> out;
    for (const std::string& key : grant.fields) {
        Line line;
        line.key = key;
        if (const auto value = deposit.values.find(key); value != deposit.values.end()) line.value = value->second;
        if (const auto tier = deposit.provenance.find(key); tier != deposit.provenance.end()) line.tier = tier->second;
        line.evidenced = covered.count(key) > 0;
        out.push_back(std::move(line));
    }
    return out;
}

std::string taskTitle(std::string_view task)
{
    static const std::pair<std::string_view, std::string_view> known[] = {
        {"background_check", "A background check"},
        {"workers_comp", "A workers' compensation claim"},
        {"insurance_claim", "An insurance claim"},
        {"subpoena", "A court order"},
        {"emergency_care", "Emergency medical care"},
        {"licence_verification", "Checking a license"},
    };
    for (const auto& [code, title] : known)
        if (code == task) return std::string(title);
    // An unlisted code is shown with its underscores as spaces, so "tenant_screening" reads
    // "tenant screening".
    std::string words(task);
    for (char& c : words)
        if (c == '_') c = ' ';
    return words;
}

// An unrecognised state reads as "over", so a new state that still awaits an answer needs its own
// line here.
std::string stateWords(const Grant& grant)
{
    const std::string& state = grant.state;
    if (state == "asked") return "waiting on you";
    if (state == "granted") return "sent, being checked";
    if (state == "reported") return "checked";
    if (state == "refused") return "you said no";
    // revoked_by may be none, which does not equal "relying" and so reads as the person's own
    // withdrawal.
    if (state == "revoked")
        return grant.revoked_by == std::optional<std::string>("relying") ? "they took back the request" : "you took it back";
    if (state == "expired") return "the window closed";
    return "over";
}

std::string shortMark(std::string_view locator)
{
    // Sixteen bytes of text: a mark number, which is ASCII, is cut at
    // characters; anything else is shown whole.
    if (locator.size() != 16) return std::string(locator);
    for (const char c : locator)
        if (static_cast<unsigned char>(c) >= 0x80) return std::string(locator);
    // Shows the first eight of sixteen characters: "0123456789abcdef" becomes "0123 4567". Two
    // marks can share that form, so it is for display, not comparison.
    return std::string(locator.substr(0, 4)) + " " + std::string(locator.substr(4, 4));
}

// With one detail, the task "background_check" and the processor "0123456789abcdef" this gives
// "Send 1 detail to 0123 4567 for a background check"; the title is lowered because it stands
// mid-sentence.
std::string grantPrompt(std::size_t detailCount, const Grant& grant)
{
    return "Send " + std::to_string(detailCount) + (detailCount == 1 ? " detail" : " details") + " to "
           + shortMark(grant.processor_locator) + " for " + lowered(taskTitle(grant.task));
}

std::string refusePrompt(const Grant& grant)
{
    return "Refuse " + lowered(taskTitle(grant.task)) + " asked by " + shortMark(grant.relying_locator);
}

std::string revokePrompt(const Grant& grant)
{
    return "Take back what you sent " + shortMark(grant.processor_locator);
}

// The two casts pick out failures that need words of their own here. Other kinds of the same two
// types fall through to the general wording at the end.
std::string failureText(const std::exception& error, const Url& base)
{
    if (const auto* key = dynamic_cast<const IdentityKey::Failure*>(&error)) {
        if (key->kind() == IdentityKey::Failure::Case::denied)
            return "Confirmation was declined, so nothing was signed and nothing was sent.";
    }
    if (const auto* seal = dynamic_cast<const EscrowSeal::Failure*>(&error)) {
        if (seal->kind() == EscrowSeal::Failure::Case::noRecipients)
            return "That processor has not published a key to seal to.";
    }
    // The directory's own sentences, a missing identity and an unreachable
    // directory are worded as for every other request.
    return Requests::failureText(error, base);
}

// Built wholly from the received grant, so a change to the reason, expiry or fields after signing
// gives other bytes and the signature fails. The id and the state are not among the values passed
// in.
Bytes taskStatement(const Grant& grant)
{
    return Canonical::escrowTaskBytes(grant.binding_id, grant.relying_locator, grant.subject_locator,
                                      grant.processor_locator, grant.task, grant.basis, grant.reason,
                                      grant.expires_at, grant.asked_at, grant.fields);
}

// An empty text gives empty bytes, not none, so standingWithoutKeys goes on to the subject check;
// only text that does not decode gives none and is called unreadable.
std::optional<Bytes> taskSignature(const Grant& grant)
{
    if (grant.task_signature.empty()) return Bytes();
    return base64DecodeEitherAlphabet(grant.task_signature);
}

bool isAbout(const Grant& grant, std::string_view locator) { return grant.subject_locator == locator; }

// Gives the verdicts that can be reached before any keys are fetched. None means only that the
// signature text decodes and the subject matches; taskStanding must still decide.
std::optional<Requests::AskerCheck> standingWithoutKeys(const Grant& grant, std::string_view locator)
{
    if (!taskSignature(grant)) return Requests::AskerCheck::forged("the signature is not readable");
    if (!isAbout(grant, locator)) return Requests::AskerCheck::forged("it was signed for another mark, not for yours");
    return std::nullopt;
}

Requests::AskerCheck taskStanding(const Grant& grant, const Bytes& signature, const std::vector<Bytes>& keys,
                                  std::string_view locator)
{
    // A signature that verifies speaks only for the mark it names.
    if (!isAbout(grant, locator)) return Requests::AskerCheck::forged("it was signed for another mark, not for yours");
    // Without keys nothing can be tested, so this is couldNotCheck and not the forged verdict
    // reached when every key fails.
    if (keys.empty()) return Requests::AskerCheck::couldNotCheck("that mark publishes no key to check against");
    const Bytes statement = taskStatement(grant);
    for (const Bytes& key : keys)
        if (IdentityKey::verify(signature, statement, key)) return Requests::AskerCheck::verified(grant.relying_locator);
    return Requests::AskerCheck::forged("it does not verify against any device that mark authorizes");
}

std::vector<Grant> readGrants(const Requests::Context& context)
{
    // One clock reading serves both the signed bytes and the "at" parameter; two readings could
    // fall in different seconds, and the signature would not match the request.
    const std::int64_t at = unixSeconds(context.clock->now());
    const Bytes signature = sign(Canonical::inboxReadBytes(context.locator, at),
                                 "Check which official tasks have been asked of you");
    HTTPRequest request;
    request.url = DirectoryClient(context.base, *context.http)
                      .url("api/marks/" + DirectoryClient::segment(context.locator) + "/escrow",
                           {{"role", "subject"}, {"at", std::to_string(at)}, {"sig", base64URLString(signature)}});
    const HTTPResponse response = context.http->send(request);
    Requests::statusCheck(response.status, response.body);
    return grantsFromReply(response.body);
}

std::vector<Bytes> processorKeys(const Url& base, HTTPSession& http, const std::string& locator)
{
    // Checked before anything is sent, because the locator goes into the device-keys path below
    // without being escaped.
    if (!MarkKeys::isLocator(locator)) throw Requests::Failure::server("that processor is not a mark");
    const DirectoryClient directory(base, http);
    // A read that failed throws: never a processor judged by its own key
    // alone, nor one that published no key to seal to.
    const Requests::PublishedKeys published = Requests::publishedKeys(http, base, locator);
    const std::vector<SignedDeviceKey> deviceKeys =
        DirectoryWire::deviceKeys(*Requests::readJSON(http, directory.url("api/marks/" + locator + "/device-keys")));
    std::vector<Bytes> keys;
    try {
        keys = MarkKeys::wrapping(locator, published.record, published.markKey, deviceKeys, &derivedLocator);
    } catch (const MarkKeys::Failure& failure) {
        if (failure.kind() == MarkKeys::Failure::Kind::unreadable)
            throw Requests::Failure::server(FailureWords::sentence(failure));
        throw Requests::Failure::server(std::string("that processor's keys do not check out: ") + failure.what());
    }
    // Keys were published, and none of them is vouched for: that is not a
    // processor without keys.
    if (keys.empty() && !deviceKeys.empty())
        throw Requests::Failure::server(
            "that processor's keys do not check out: none of the keys it published is signed for by its device list");
    return keys;
}

Answer grant(const Requests::Context& context, const Grant& grant, const std::vector<VaultItem>& items)
{
    try {
        // This mark's details go only to a check about this mark.
        if (!isAbout(grant, context.locator)) throw Requests::Failure::refused(std::string(notAboutThisMark));
        EscrowDeposit deposit = EscrowDeposit::fromItems(grant.fields, items, context.clock->now());
        // The binding is set before sealing, since whatever is set on the deposit after wireData()
        // has been called cannot be in the sealed text.
        deposit.grant = EscrowDeposit::GrantBinding::make(grant.id, context.locator, grant.processor_locator,
                                                          grant.relying_locator, grant.task, grant.fields);
        const std::vector<Bytes> keys = processorKeys(context.base, *context.http, grant.processor_locator);
        // Empty here means that no device keys were published; processorKeys throws when there
        // were some but none was vouched for.
        if (keys.empty())
            throw Requests::Failure::server(
                "that processor has not published a key to seal to, so nothing can be deposited for it");
        const std::string sealed = EscrowSeal::seal(deposit.wireData(), keys);
        // The signature covers this hash, not the details themselves, which ties it to the exact
        // sealed text and gives a value to hold the server's reply against.
        const std::string hash = EscrowSeal::sealedHash(sealed);
        // The same text is signed and posted, so it is made once; it is taken before the
        // confirmation prompt, however long that stays open.
        const std::string signedAt = timeString(context.clock->now());
        const Bytes statement = Canonical::escrowGrantBytes(grant.id, grant.binding_id, context.locator,
                                                            grant.processor_locator, grant.task, hash,
                                                            grant.expires_at, signedAt, grant.fields);
        const Bytes signature = sign(statement, grantPrompt(deposit.values.size(), grant));
        const Bytes reply = Requests::postJSON(
            *context.http, answerURL(context, grant, "grant"),
            json{{"sealed", sealed}, {"signed_at", signedAt}, {"signature", base64URLString(signature)}});
        // This runs after the post, so a failed Answer from here does not mean that nothing was
        // sent.
        if (replyText(reply, "sealed_hash") != hash)
            throw Requests::Failure::server("the server hashed different bytes than were sent");
        Answer answer;
        answer.succeeded = true;
        answer.lastOutcome = "Sent to " + shortMark(grant.processor_locator) + ". " + shortMark(grant.relying_locator)
                             + " will get only the result, never these details.";
        return answer;
    } catch (const std::exception& error) {
        return failed(error, context.base);
    }
}

// The note is both signed and posted, so the two uses must stay the same text; altering it for the
// request alone would break the signature.
Answer refuse(const Requests::Context& context, const Grant& grant, const std::string& note)
{
    try {
        // The time the answer was started, not the time it was confirmed.
        const std::string signedAt = timeString(context.clock->now());
        const Bytes signature =
            sign(Canonical::escrowRefuseBytes(grant.id, context.locator, signedAt, note), refusePrompt(grant));
        const Bytes reply = Requests::postJSON(
            *context.http, answerURL(context, grant, "refuse"),
            json{{"signed_at", signedAt}, {"signature", base64URLString(signature)}, {"note", note}});
        // Called for its check alone: a reply without a "status" text throws and becomes a failed
        // Answer, but the status value itself is not looked at.
        replyText(reply, "status");
        Answer answer;
        answer.succeeded = true;
        answer.lastOutcome = "Declined. Nothing was sent, and it is on record that you said no.";
        return answer;
    } catch (const std::exception& error) {
        return failed(error, context.base);
    }
}

Answer revoke(const Requests::Context& context, const Grant& grant, std::string_view siteHost)
{
    try {
        const std::string signedAt = timeString(context.clock->now());
        // The word "subject" tells which side takes it back and is passed into the signed bytes;
        // the posted body carries the locator instead.
        const Bytes signature =
            sign(Canonical::escrowRevokeBytes(grant.id, context.locator, "subject", signedAt), revokePrompt(grant));
        const Bytes reply = Requests::postJSON(*context.http, answerURL(context, grant, "revoke"),
                                               json{{"by_locator", context.locator},
                                                    {"signed_at", signedAt},
                                                    {"signature", base64URLString(signature)}});
        replyText(reply, "status");
        Answer answer;
        answer.succeeded = true;
        answer.lastOutcome = "Taken back. It is gone from " + std::string(siteHost)
                             + "; what was already read stays read.";
        return answer;
    } catch (const std::exception& error) {
        return failed(error, context.base);
    }
}

} // namespace velmora::EscrowGrants
