/*
 * Fetches a mark's device list, device evidence and held roster version, posts device statements,
 * and checks a held version locally. Each endpoint method builds its path with markPath(),
 * requires a JSON object through answerObject(), and hands that to a reader. Readers are strict
 * about the members that identify a record and lenient about the rest, which fall back to none,
 * zero or empty text. A held version read by hold() is still unproven; its verify() replays it on
 * a chain the caller supplies.
 */
#include "VelmoraVault/Directory/DeviceListEndpoints.h"

#include "VelmoraVault/Directory/AnswerFields.h"
#include "VelmoraVault/Forms/MarkLocator.h"
#include "VelmoraVault/Roster/DeviceStatement.h"
#include "VelmoraVault/Roster/JSONValue.h"
#include "VelmoraVault/Support/Base64.h"
#include "VelmoraVault/Support/JsonReader.h"

#include <nlohmann/json.hpp>

#include <limits>

namespace velmora {

namespace {

using json = nlohmann::json;
using AnswerFields::member;
using AnswerFields::isArrayOfObjects;

std::string markPath(const std::string& locator) { return "api/marks/" + DirectoryClient::segment(locator); }

// The answer as a JSON object; a body that is not JSON throws the parser's
// refusal, one that is JSON but no object the malformed failure with `path`.
json answerObject(const Bytes& body, const std::string& path)
{
    json parsed = JsonReader::parse(body);
    if (!parsed.is_object()) {
        throw DirectoryClient::Failure::malformed(path);
    }
    return parsed;
}

// Two levels of strictness apply: a missing "devices", or an array holding a non-object, fails the
// whole answer, while an object that lacks a required text is left out of the list. The list can
// therefore be shorter than the array the directory sent.
DeviceList readDeviceList(const json& answer)
{
    const json* devices = member(answer, "devices");
    if (devices == nullptr || !isArrayOfObjects(*devices)) {
        throw DirectoryClient::Failure::malformed("devices");
    }
    DeviceList list;
    for (const json& element : *devices) {
        if (auto entry = DeviceListEntry::fromJSONObject(element)) {
            list.devices.push_back(std::move(*entry));
        }
    }
    // The remaining members have defaults, so an empty locator or version 0 can mean that the
    // directory left the member out.
    list.locator = AnswerFields::text(answer, "locator").value_or("");
    list.version = AnswerFields::integer(answer, "version").value_or(0);
    list.headHash = AnswerFields::text(answer, "head_hash");
    if (const json* hold = member(answer, "hold")) {
        list.hold = HoldSummary::fromJSONObject(*hold);
    }
    return list;
}

} // namespace

std::vector<QueryItem> signedReadQuery(const Bytes& by, const std::string& at, const Bytes& sig)
{
    return {{"by", base64URLString(by)}, {"at", at}, {"sig", base64URLString(sig)}};
}

// The three required texts are checked before the entry is built; the members after them can be
// absent or mistyped without losing the device.
std::optional<DeviceListEntry> DeviceListEntry::fromJSONObject(const json& object)
{
    auto entryID = AnswerFields::text(object, "entry_id");
    auto kind = AnswerFields::text(object, "kind");
    auto label = AnswerFields::text(object, "label");
    if (!entryID || !kind || !label) {
        return std::nullopt;
    }
    DeviceListEntry entry;
    entry.entryID = std::move(*entryID);
    entry.kind = std::move(*kind);
    entry.label = std::move(*label);
    // Zero stands for a missing or unreadable version here, whereas acts_7d below stays none,
    // which keeps "not reported" apart from a count of 0.
    entry.addedInVersion = AnswerFields::integer(object, "added_in_version").value_or(0);
    if (const json* custody = member(object, "custody"); custody != nullptr && custody->is_object()) {
        entry.custody = Custody::fromJSONObject(*custody);
    }
    entry.path = AnswerFields::text(object, "path");
    entry.platform = AnswerFields::text(object, "platform");
    entry.presence = AnswerFields::text(object, "presence");
    entry.addedAt = AnswerFields::time(object, "added_at");
    entry.acceptedAt = AnswerFields::time(object, "accepted_at");
    entry.settledAt = AnswerFields::time(object, "settled_at");
    entry.actingFrom = AnswerFields::time(object, "acting_from");
    if (const json* published = member(object, "wrapping_key_published"); published && published->is_boolean()) {
        entry.wrappingKeyPublished = published->get<bool>();
    }
    entry.lastActedAt = AnswerFields::time(object, "last_acted_at");
    entry.acts7d = AnswerFields::integer(object, "acts_7d");
    return entry;
}

// Reading the statement does not check its signature; signedStatement() puts the parts together
// again for that later check.
std::optional<DeviceEvidence> DeviceEvidence::fromJSONObject(const json& object)
{
    auto statement = SignedStatement::fromJSONObject(object);
    if (!statement) {
        return std::nullopt;
    }
    return DeviceEvidence{std::move(statement->statement), std::move(statement->signature),
                          std::move(statement->attestation), AnswerFields::time(object, "recorded_at")};
}

// Only the id is required. Damage elsewhere still yields a hold that can be shown, and verify()
// gives none when the roster part did not read.
std::optional<HeldVersion> HeldVersion::fromJSONObject(const json& object, const std::string& locator)
{
    auto id = AnswerFields::text(object, "id");
    if (!id) {
        return std::nullopt;
    }
    HeldVersion held;
    held.id = std::move(*id);
    // Kept as an optional next to held.version, so the admission reader below can tell an absent
    // version from a real 0.
    const auto version = AnswerFields::integer(object, "version");
    held.version = version.value_or(0);
    // Without a stated base, the version just before is assumed: version 8 gives base 7, and
    // version 0 or below gives 0 rather than a negative number.
    held.baseVersion = AnswerFields::integer(object, "base_version").value_or(held.version > 0 ? held.version - 1 : 0);
    held.reason = AnswerFields::text(object, "reason").value_or("");
    held.createdAt = AnswerFields::time(object, "created_at");
    held.effectiveAt = AnswerFields::time(object, "effective_at");

    // Copies just the three roster members into a fresh object, so the hold's other members, such
    // as "id" and "reason", do not reach the wire reader.
    json versionObject = json::object();
    for (const char* key : {"roster", "signature", "signed_by"}) {
        if (const json* value = member(object, key)) {
            versionObject[key] = *value;
        }
    }
    try {
        held.wire = SignedRosterWire::read(JSONValue::from(versionObject));
    } catch (const std::exception&) {
        // A roster that cannot be read leaves `wire` empty instead of failing the hold.
        held.wire.reset();
    }

    if (const json* admissions = member(object, "admissions"); admissions != nullptr && isArrayOfObjects(*admissions)) {
        for (const json& element : *admissions) {
            // An admission that does not read is dropped here; if it covered an added entry, the
            // count comparison in verify() then refuses the version.
            if (auto admission = SignedAdmission::read(element, locator, version)) {
                held.admissions.push_back(std::move(*admission));
            }
        }
    }
    held.signedByEntry = AnswerFields::text(object, "signed_by_entry");
    if (const json* removes = member(object, "removes"); removes != nullptr && removes->is_array()) {
        // All or nothing: with one element that is not text, `removes` stays empty rather than
        // showing a partial list as if it were complete.
        bool allText = true;
        for (const json& element : *removes) {
            allText = allText && element.is_string();
        }
        if (allText) {
            for (const json& element : *removes) {
                held.removes.push_back(element.get<std::string>());
            }
        }
    }
    // The member may be a list of acts or a plain count; an array of three elements and the number
    // 3 both give 3.
    if (const json* acts = member(object, "acts_by_removed"); acts != nullptr && acts->is_array()) {
        held.actsByRemoved = static_cast<std::int64_t>(acts->size());
    } else {
        held.actsByRemoved = AnswerFields::integer(object, "acts_by_removed").value_or(0);
    }
    return held;
}

// Works in three stages: the candidate must directly follow the head, the extended chain must
// verify as a whole, and the admissions must match the added entries. The state and delta are
// returned together only after the last stage.
std::optional<std::pair<RosterState, RosterChain::Delta>>
HeldVersion::verify(const std::vector<SignedRoster>& chain, const std::string& locator) const
{
    if (!wire) {
        return std::nullopt;
    }
    const auto candidate = wire->typed();
    // The order of these tests matters: the empty check guards back(), and the maximum check keeps
    // the + 1 from overflowing. With a head at version 7, only a candidate at 8 goes on.
    if (!candidate || chain.empty() || chain.back().roster.version == std::numeric_limits<std::int64_t>::max() ||
        candidate->roster.version != chain.back().roster.version + 1) {
        return std::nullopt;
    }
    // The chain is verified again from its start with the held version appended, since
    // RosterChain::verify takes the versions in wire form and yields the state after the last one.
    std::vector<SignedRosterWire> versions;
    versions.reserve(chain.size() + 1);
    for (const SignedRoster& version : chain) {
        versions.push_back(SignedRosterWire::of(version));
    }
    versions.push_back(*wire);
    RosterState state;
    try {
        // The verifier reports refusal by throwing; the catch turns that into none, like the other
        // refusals here.
        state = RosterChain::verify(versions, locator, &MarkLocator::of);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // Compares the head with the candidate alone, so the delta holds what this one version
    // changes, not the changes of earlier versions.
    RosterChain::Delta delta = RosterChain::rosterDelta(chain.back().roster, candidate->roster);
    const Admissions::Result checked = Admissions::check(admissions, state.chain);
    // Both conditions are needed: two added entries with one valid admission and no problems would
    // pass the first test, but 1 differs from 2, so the result is none.
    if (!checked.problems.empty() || checked.valid.size() != delta.added.size()) {
        return std::nullopt;
    }
    return std::make_pair(std::move(state), std::move(delta));
}

// The unsigned read sends no query; the overload below adds the signed-read query to the same path
// and shares the reader.
DeviceList DirectoryClient::devices(const std::string& locator, std::stop_token stop) const
{
    const std::string path = markPath(locator) + "/devices";
    return readDeviceList(answerObject(get(path, {}, {}, stop), path));
}

DeviceList DirectoryClient::devices(const std::string& locator, const Bytes& by, const std::string& at,
                                    const Bytes& sig, std::stop_token stop) const
{
    const std::string path = markPath(locator) + "/devices";
    return readDeviceList(answerObject(get(path, signedReadQuery(by, at, sig), {}, stop), path));
}

// Evidence that does not read throws instead of giving none, so a caller that gets a result has a
// complete statement.
DeviceEvidence DirectoryClient::evidence(const std::string& locator, const Uuid& entryID, std::stop_token stop) const
{
    const std::string path = markPath(locator) + "/devices/" + entryID.lowerText() + "/evidence";
    auto evidence = DeviceEvidence::fromJSONObject(answerObject(get(path, {}, {}, stop), path));
    if (!evidence) {
        throw Failure::malformed("evidence");
    }
    return std::move(*evidence);
}

std::optional<HeldVersion> DirectoryClient::hold(const std::string& locator, const Bytes& by, const std::string& at,
                                                 const Bytes& sig, std::stop_token stop) const
{
    const std::string path = markPath(locator) + "/roster/hold";
    const json answer = answerObject(get(path, signedReadQuery(by, at, sig), {}, stop), path);
    const json* held = member(answer, "hold");
    // A missing or null "hold" means that nothing is held. A hold object without a text id also
    // gives none, while an answer that is no JSON object has already thrown above.
    if (held == nullptr || !held->is_object()) {
        return std::nullopt;
    }
    return HeldVersion::fromJSONObject(*held, locator);
}

std::optional<Custody> DirectoryClient::postStatement(const std::string& locator,
                                                      const DeviceStatementFields& statement, const Bytes& signature,
                                                      const std::optional<Bytes>& attestation,
                                                      std::stop_token stop) const
{
    // Bundles the caller's statement, signature and attestation so that wireFields() can produce
    // the request body; nothing is signed here.
    const SignedStatement signedStatement{statement, signature, attestation};
    const std::string path = markPath(locator) + "/device-statements";
    // Unlike the lenient POST answers, this one reads strictly like the other
    // device-list answers: one that is no JSON object is a fault of the
    // directory, not "no custody".
    const json answer = answerObject(postForBody(path, signedStatement.wireFields(), {}, stop).second, path);
    const json* custody = member(answer, "custody");
    if (custody == nullptr || !custody->is_object()) {
        return std::nullopt;
    }
    return Custody::fromJSONObject(*custody);
}

} // namespace velmora
