/*
 * Talks to the directory about marks and their rosters, turning typed values into request bodies
 * and answers back into typed values. The answer readers are lenient: a missing required text
 * yields none, which the client methods turn into a malformed failure where they cannot go on,
 * while other members fall back to absent or a default. Chain reads all start in rawChain, which
 * checks no signatures; chainRead adds the verification, whereas chain and listVersion hand on
 * what the server said. The two uploads, publish and registerMark, share the roster's JSON form,
 * and publish reports refusals as results instead of throwing them.
 */
#include "VelmoraVault/Directory/MarkEndpoints.h"

#include "VelmoraVault/Directory/AnswerFields.h"
#include "VelmoraVault/Forms/MarkLocator.h"
#include "VelmoraVault/Forms/StrictDecoders.h"
#include "VelmoraVault/Roster/JSONValue.h"
#include "VelmoraVault/Roster/RosterChain.h"
#include "VelmoraVault/Roster/SignatureEncoding.h"
#include "VelmoraVault/Support/Base64.h"
#include "VelmoraVault/Support/JsonReader.h"
#include "VelmoraVault/Support/TimeText.h"

#include "VelmoraVault/Support/Unicode.h"

#include <nlohmann/json.hpp>

#include <limits>

namespace velmora {

namespace {

using json = nlohmann::json;
using AnswerFields::member;
using AnswerFields::isArrayOfObjects;

// Used both for reading the chain and for publishing to it, so the two go to the same place. The
// locator goes through segment before it joins the path.
std::string rosterPath(const std::string& locator)
{
    return "api/marks/" + DirectoryClient::segment(locator) + "/roster";
}

// A body that is not JSON (or nests too deeply) throws the reader's refusal.
json parseBody(const Bytes& body) { return JsonReader::parse(body); }

} // namespace

std::optional<Date> strictTime(const json& value)
{
    // The type test must come first, since get_ref throws on a value that is not a string.
    if (!value.is_string()) {
        return std::nullopt;
    }
    const auto ms = parseTimeMillis(value.get_ref<const std::string&>());
    if (!ms) {
        return std::nullopt;
    }
    return Date::fromMillis(*ms);
}

json jsonObject(const RosterEntry& entry)
{
    json object = json::object();
    object["id"] = entry.id.lowerText();
    object["kind"] = entry.kind.rawValue();
    object["public_key"] = base64URLString(entry.publicKey);
    object["label"] = entry.label;
    object["added_at"] = Canonical::timeString(entry.addedAt);
    return object;
}

json jsonObject(const Roster& roster)
{
    json entries = json::array();
    // The array keeps the roster's order. The members of the surrounding object may be set in any
    // order, because nlohmann's default object sorts its keys.
    for (const RosterEntry& entry : roster.entries) {
        entries.push_back(jsonObject(entry));
    }
    json object = json::object();
    object["version"] = roster.version;
    object["locator"] = roster.locator;
    object["root_public_key"] = base64URLString(roster.rootPublicKey);
    // A genesis carries the member with an explicit null; it is not left out.
    object["previous_hash"] = roster.previousHash ? json(base64URLString(*roster.previousHash)) : json(nullptr);
    object["signed_at"] = Canonical::timeString(roster.signedAt);
    object["entries"] = std::move(entries);
    return object;
}

std::optional<MarkView> MarkView::fromJSONObject(const json& object)
{
    // The locator is the one member a view cannot do without; whatever else is missing leaves a
    // usable view.
    auto locator = AnswerFields::text(object, "locator");
    if (!locator) {
        return std::nullopt;
    }
    MarkView view;
    view.locator = std::move(*locator);
    if (auto key = AnswerFields::text(object, "public_key")) {
        view.publicKey = base64DecodeEitherAlphabet(*key);
    }
    view.label = AnswerFields::text(object, "label");
    view.createdAt = AnswerFields::text(object, "created_at");
    const json* authority = member(object, "authority");
    if (authority != nullptr && authority->is_object()) {
        // Without a text kind the whole authority stays absent, even if its counts are there. With
        // a kind, missing counts read as 0, so a caller cannot tell a missing count from a real
        // zero.
        if (auto kind = AnswerFields::text(*authority, "kind")) {
            Authority a;
            a.kind = std::move(*kind);
            a.rosterVersion = AnswerFields::integer(*authority, "roster_version").value_or(0);
            a.headHash = AnswerFields::text(*authority, "head_hash");
            a.devices = AnswerFields::integer(*authority, "devices").value_or(0);
            a.members = AnswerFields::integer(*authority, "members").value_or(0);
            a.recoveryKit = AnswerFields::boolean(*authority, "recovery_kit").value_or(false);
            // Only the time is taken from the nested hold; an absent hold and one without a
            // readable time look the same afterwards.
            if (const json* hold = member(*authority, "hold"); hold != nullptr && hold->is_object()) {
                a.holdEffectiveAt = AnswerFields::time(*hold, "effective_at");
            }
            a.publicKeyRole = AnswerFields::text(*authority, "public_key_role");
            view.authority = std::move(a);
        }
    }
    return view;
}

std::optional<HoldSummary> HoldSummary::fromJSONObject(const json& value)
{
    auto id = AnswerFields::text(value, "id");
    if (!id) {
        return std::nullopt;
    }
    return HoldSummary{std::move(*id), AnswerFields::time(value, "effective_at")};
}

// Only the id is required: an answer holding nothing else gives version 0, an empty reason and no
// date.
std::optional<Hold> Hold::fromJSONObject(const json& object)
{
    auto id = AnswerFields::text(object, "id");
    if (!id) {
        return std::nullopt;
    }
    Hold hold;
    hold.id = std::move(*id);
    hold.version = AnswerFields::integer(object, "version").value_or(0);
    hold.reason = AnswerFields::text(object, "reason").value_or("");
    hold.effectiveAt = AnswerFields::time(object, "effective_at");
    return hold;
}

std::optional<Custody> Custody::fromJSONObject(const json& object)
{
    // Without a text class there is no custody at all; the reason and the time are passed on as
    // they read, present or not.
    auto cls = AnswerFields::text(object, "class");
    if (!cls) {
        return std::nullopt;
    }
    return Custody(std::move(*cls), AnswerFields::text(object, "reason"), AnswerFields::time(object, "confirmed_at"));
}

MarkView DirectoryClient::mark(const std::string& locator, std::stop_token stop) const
{
    // The path doubles as the name in the failure when the body is valid JSON but not an object.
    const std::string path = "api/marks/" + segment(locator);
    const json body = parseBody(get(path, {}, {}, stop));
    if (!body.is_object()) {
        throw Failure::malformed(path);
    }
    const json* object = member(body, "mark");
    // A missing mark, one that is not an object and one without a locator all end in the same
    // malformed failure below.
    std::optional<MarkView> view = object != nullptr && object->is_object() ? MarkView::fromJSONObject(*object)
                                                                            : std::nullopt;
    if (!view) {
        throw Failure::malformed("mark");
    }
    return std::move(*view);
}

// Fetches the roster answer and reads it leniently, keeping the untouched bytes beside the parsed
// parts because chainRead verifies those bytes. Nothing here is verified, so callers must not
// treat the result as proven.
DirectoryClient::RawChain DirectoryClient::rawChain(const std::string& locator, std::optional<std::int64_t> upto,
                                                    std::stop_token stop) const
{
    std::vector<QueryItem> query;
    // Without an upper bound no query is sent.
    if (upto) {
        query.emplace_back("upto", std::to_string(*upto));
    }
    RawChain raw;
    raw.data = get(rosterPath(locator), query, {}, stop);
    // The body is parsed twice: the versions come from this JSONValue tree, and admissions, hold
    // and version from the nlohmann one further down.
    const JSONValue document = JSONValue::parse(raw.data);
    if (const JSONValue* chain = document["chain"]) {
        if (const auto* versions = chain->arrayValue()) {
            for (const JSONValue& value : *versions) {
                // A version that does not read is skipped, so wire can be shorter than the
                // server's chain and a position in it need not match the position in the answer.
                if (auto version = SignedRosterWire::read(value)) {
                    raw.wire.push_back(std::move(*version));
                }
            }
        }
    }
    json parsed = parseBody(raw.data);
    // Valid JSON of another type, such as a list, is treated as an empty object: no admissions, no
    // hold and version 0, without a failure.
    if (!parsed.is_object()) {
        parsed = json::object();
    }
    // Taken only as a whole list of objects; within it, an admission that
    // does not read is skipped alone.
    if (const json* admissions = member(parsed, "admissions"); admissions != nullptr && isArrayOfObjects(*admissions)) {
        for (const json& element : *admissions) {
            if (auto admission = SignedAdmission::read(element, locator, std::nullopt)) {
                raw.admissions.push_back(std::move(*admission));
            }
        }
    }
    // The value is handed over whatever its type, since the reader itself yields none for anything
    // but an object; a null hold is thus no hold.
    if (const json* hold = member(parsed, "hold")) {
        raw.hold = HoldSummary::fromJSONObject(*hold);
    }
    // This is the server's own number, not compared with the versions read above.
    raw.version = AnswerFields::integer(parsed, "version").value_or(0);
    return raw;
}

std::vector<SignedRoster> DirectoryClient::chain(const std::string& locator, std::optional<std::int64_t> upto,
                                                 std::stop_token stop) const
{
    std::vector<SignedRoster> versions;
    // The loop binds to a member of the temporary RawChain, which keeps the whole temporary alive
    // until the loop ends. Going through a function that returns a reference would not give that
    // guarantee in older language standards.
    for (const SignedRosterWire& wire : rawChain(locator, upto, stop).wire) {
        // Versions that do not convert are dropped in silence, so the list may have gaps. Use
        // chainRead where the chain has to be proven.
        if (auto typed = wire.typed()) {
            versions.push_back(std::move(*typed));
        }
    }
    return versions;
}

ChainRead DirectoryClient::chainRead(const std::string& locator, std::optional<std::int64_t> upto,
                                     std::stop_token stop) const
{
    RawChain raw = rawChain(locator, upto, stop);
    ChainRead read;
    // Verification works on the whole answer body, not on raw.wire, so versions that rawChain
    // skipped are still in front of it. It has to run before the admissions are checked, because
    // they are checked against the chain it yields.
    read.state = RosterChain::verify(raw.data, locator, &MarkLocator::of);
    Admissions::Result checked = Admissions::check(raw.admissions, read.state.chain);
    read.admissions = std::move(checked.valid);
    read.admissionProblems = std::move(checked.problems);
    read.cosigners = RosterChain::verifiedCosigners(raw.wire);
    read.hold = std::move(raw.hold);
    return read;
}

std::int64_t DirectoryClient::listVersion(const std::string& locator, std::stop_token stop) const
{
    // Costs a full fetch of the chain, and the number is the server's unverified word, 0 when it
    // gives none.
    return rawChain(locator, std::nullopt, stop).version;
}

// Uploads a roster version and sorts the outcome into applied, held, conflict or refused. Only a
// Refusal becomes a result; a malformed failure and other exceptions still reach the caller, who
// must handle both ways.
PublishResult DirectoryClient::publish(const SignedRoster& version, const std::vector<SignedAdmission>& admissions,
                                       const GenesisDevice* device,
                                       const std::optional<std::pair<Bytes, Bytes>>& cosignature,
                                       std::stop_token stop) const
{
    // The signature is held as DER but sent in raw form. One that does not convert throws here,
    // before any request is made.
    const auto raw = ecdsaRawFromDER(version.signature);
    if (!raw) {
        throw Failure::malformed("signature is not DER");
    }
    json body = json::object();
    body["roster"] = jsonObject(version.roster);
    body["signature"] = base64URLString(*raw);
    body["signed_by"] = base64URLString(version.signedBy);
    json admissionObjects = json::array();
    for (const SignedAdmission& admission : admissions) {
        admissionObjects.push_back(admission.wireObject());
    }
    body["admissions"] = std::move(admissionObjects);
    // The pair holds the cosigner's key first and the signature second; swapping them would still
    // compile, as both are Bytes.
    if (cosignature) {
        body["cosignature"] = {{"by", base64URLString(cosignature->first)},
                               {"signature", base64URLString(cosignature->second)}};
    }
    // Only the statement is sent; a device key in the same GenesisDevice is not used here.
    if (device != nullptr) {
        body["device"] = device->statement.wireFields();
    }
    try {
        auto [status, answer] = post(rosterPath(version.roster.locator), body, {}, stop);
        // A held version has been taken in but does not apply yet, so it is reported with its hold
        // and not as applied.
        if (status == 202) {
            if (const json* held = member(answer, "held"); held != nullptr && held->is_object()) {
                if (auto hold = Hold::fromJSONObject(*held)) {
                    return PublishResult::held(std::move(*hold));
                }
            }
        }
        // When the answer names no version, the one sent is taken: publishing version 7 then gives
        // applied with 7.
        return PublishResult::applied(AnswerFields::integer(answer, "version").value_or(version.roster.version));
    } catch (const Refusal& refusal) {
        // A 409 without a code counts as a version conflict, as does one coded version-conflict. A
        // 409 with any other code is a refusal, so the caller still sees its reason.
        if (refusal.status == 409 && (!refusal.code || *refusal.code == "version-conflict")) {
            return PublishResult::conflict();
        }
        return PublishResult::refused(refusal);
    }
}

// Sends the mark's key, the genesis roster, its admission and the first device in one request. The
// returned locator is the one the server names, not one computed here from the key.
Registration DirectoryClient::registerMark(const Bytes& markPublicKey, const SignedRoster& genesis,
                                           const SignedAdmission& admission, const GenesisDevice& device,
                                           std::stop_token stop) const
{
    // Checked before anything is sent, so a later roster version never leaves as a genesis.
    if (genesis.roster.version != 1) {
        throw Failure::malformed("genesis must be version 1");
    }
    json deviceObject = device.statement.wireFields();
    // The entry id comes from the admission, not from the statement, and is lower-cased to match
    // the ids in the roster object.
    deviceObject["entry_id"] = asciiLowercased(admission.admission.entryID);
    // Both members are set together: either the wrapping key goes with its publication time and
    // signature, or both are explicit nulls.
    if (device.deviceKey) {
        deviceObject["wrapping_key"] = base64URLString(device.deviceKey->key.wrappingKey);
        deviceObject["device_key"] = {{"published_at", Canonical::timeString(device.deviceKey->key.publishedAt)},
                                      {"signature", base64URLString(device.deviceKey->signature)}};
    } else {
        deviceObject["wrapping_key"] = nullptr;
        deviceObject["device_key"] = nullptr;
    }
    json body = json::object();
    body["public_key"] = base64URLString(markPublicKey);
    body["genesis"] = {{"roster", jsonObject(genesis.roster)},
                       {"signature", base64URLString(genesis.signature)},
                       {"signed_by", base64URLString(genesis.signedBy)}};
    body["admission"] = admission.wireObject();
    body["device"] = std::move(deviceObject);

    // The status is not examined; only the answer's contents decide whether the registration
    // reads.
    auto [status, answer] = post("api/marks", body, {}, stop);
    (void)status;
    const json* markObject = member(answer, "mark");
    auto locator = markObject != nullptr ? AnswerFields::text(*markObject, "locator") : std::nullopt;
    // Without a locator the new mark could not be addressed, so this is a failure even though the
    // request went through. Custody and head hash are optional and just stay absent.
    if (!locator) {
        throw Failure::malformed("registration");
    }
    Registration registration;
    registration.locator = std::move(*locator);
    if (const json* deviceAnswer = member(answer, "device"); deviceAnswer != nullptr && deviceAnswer->is_object()) {
        if (const json* custody = member(*deviceAnswer, "custody"); custody != nullptr && custody->is_object()) {
            registration.custody = Custody::fromJSONObject(*custody);
        }
    }
    if (const json* roster = member(answer, "roster"); roster != nullptr && roster->is_object()) {
        registration.headHash = AnswerFields::text(*roster, "head_hash");
    }
    return registration;
}

// The caller supplies the signature, which is sent without being checked here, and the time goes
// out as the exact text given. Only the audience is filled in from the client itself.
std::string DirectoryClient::challenge(const Bytes& signingKey, const std::string& at, const Bytes& signature,
                                       std::stop_token stop) const
{
    json body = json::object();
    body["request"] = {{"audience", audience()}, {"signing_key", base64URLString(signingKey)}, {"at", at}};
    body["signature"] = base64URLString(signature);
    auto [status, answer] = post("api/attest/challenge", body, {}, stop);
    (void)status;
    auto text = AnswerFields::text(answer, "challenge");
    if (!text) {
        throw Failure::malformed("challenge");
    }
    return std::move(*text);
}

} // namespace velmora
