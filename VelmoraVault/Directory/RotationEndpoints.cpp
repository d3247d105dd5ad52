/*
 * Posts, lists and cosigns key rotations, in which one roster entry's key is replaced by a new
 * one, and checks a pending rotation against the known chain. Parsing is lenient: fromJSONObject
 * insists only on an id and leaves unreadable proofs empty. PendingRotation::verify is the strict
 * step, so a rotation returned by rotations is parsed but not yet verified. A rotation passes only
 * if the old key signed it, the new key signed the same roster, and the old key also signed a
 * matching admission.
 */
#include "VelmoraVault/Directory/RotationEndpoints.h"

#include "VelmoraVault/Directory/AnswerFields.h"
#include "VelmoraVault/Directory/DeviceListEndpoints.h"
#include "VelmoraVault/Directory/DirectoryClient.h"
#include "VelmoraVault/Directory/MarkEndpoints.h"
#include "VelmoraVault/Forms/MarkLocator.h"
#include "VelmoraVault/Forms/SigningBytes.h"
#include "VelmoraVault/Roster/JSONValue.h"
#include "VelmoraVault/Roster/P256Signature.h"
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

using AnswerFields::member;
using AnswerFields::text;
using AnswerFields::integer;
using AnswerFields::time;

nlohmann::json parsedAnswer(const Bytes& body) { return JsonReader::parse(body); }

} // namespace

std::optional<RotationTicket> RotationTicket::fromJSONObject(const nlohmann::json& object)
{
    auto id = text(object, "id");
    if (!id) return std::nullopt;
    // Missing fields fall back to 0, "" or no time, so a ticket with only an id is still accepted.
    return RotationTicket{std::move(*id), integer(object, "version").value_or(0),
                          text(object, "replaces").value_or(""), time(object, "effective_at")};
}

std::optional<PendingRotation> PendingRotation::fromJSONObject(const nlohmann::json& object, std::string_view locator)
{
    auto id = text(object, "id");
    if (!id) return std::nullopt;
    PendingRotation out;
    out.id = std::move(*id);
    out.version = integer(object, "version").value_or(0);
    out.baseVersion = integer(object, "base_version").value_or(std::max<std::int64_t>(out.version - 1, 0));
    out.replaces = text(object, "replaces").value_or("");
    out.effectiveAt = time(object, "effective_at");

    // Copies just the three members of a signed version, so the rotation's other fields do not
    // reach the wire reader. A missing member is passed as null.
    nlohmann::json wire = nlohmann::json::object();
    for (const char* key : {"roster", "signature", "signed_by"}) {
        const auto* value = member(object, key);
        wire[key] = value ? *value : nlohmann::json(nullptr);
    }
    // An unreadable version leaves wire empty: the rotation can still be listed, but verify will
    // refuse it.
    try {
        out.wire = SignedRosterWire::read(JSONValue::from(wire));
    } catch (const Error&) {
        out.wire = std::nullopt;
    }

    // A signature that is missing or fails strict decoding stays empty, and verify then refuses
    // the rotation.
    if (const auto signature = text(object, "new_key_signature")) out.newKeySignature = base64URLDecodeStrict(*signature);
    if (const auto* admission = member(object, "admission"); admission && admission->is_object())
        out.admission = SignedAdmission::read(*admission, locator, out.version);
    return out;
}

std::optional<Roster> PendingRotation::verify(const std::vector<SignedRoster>& chain, std::string_view locator) const
{
    if (!wire) return std::nullopt;
    const auto candidate = wire->typed();
    if (!candidate) return std::nullopt;
    // The limit is tested before adding 1 because signed overflow is undefined. The candidate must
    // follow directly: after version 7 only version 8 is accepted.
    if (chain.empty() || chain.back().roster.version == std::numeric_limits<std::int64_t>::max() ||
        candidate->roster.version != chain.back().roster.version + 1)
        return std::nullopt;

    // The candidate is verified as part of the whole chain, since its validity depends on the
    // versions before it. It goes in as received, not re-encoded from its typed form.
    std::vector<SignedRosterWire> wires;
    wires.reserve(chain.size() + 1);
    for (const auto& version : chain) wires.push_back(SignedRosterWire::of(version));
    wires.push_back(*wire);
    try {
        RosterChain::verify(wires, locator, [](const Bytes& key) { return MarkLocator::of(key); });
    } catch (const Error&) {
        return std::nullopt;
    }

    const auto delta = RosterChain::rosterDelta(chain.back().roster, candidate->roster);
    // A rotation swaps exactly one entry; any further addition or removal in the same version is
    // refused.
    if (delta.removed.size() != 1 || delta.added.size() != 1) return std::nullopt;
    const RosterEntry& removed = delta.removed.front();
    const RosterEntry& added = delta.added.front();
    const std::string replaced = lowercased(replaces);
    if (removed.id.lowerText() != replaced) return std::nullopt;
    // The new entry must keep the old one's kind and label, so a rotation cannot also turn a
    // device into a member or rename it.
    if (added.kind != removed.kind || added.label != removed.label) return std::nullopt;
    // The old key signs the rotation; the new key proves it is held.
    if (candidate->signedBy != removed.publicKey) return std::nullopt;
    // Covers the same canonical roster bytes as the candidate, so a signature by the new key over
    // some other roster does not count.
    if (!newKeySignature ||
        !verifyP256(added.publicKey, *newKeySignature, candidate->roster.canonicalBytes(), SignatureForm::derThenRaw))
        return std::nullopt;
    // The admission must describe this very swap: path "rotated", offerID naming the replaced
    // entry and entryID the new one. Ids are compared in lower case, so "AB" and "ab" match.
    if (!admission || admission->admission.path != "rotated") return std::nullopt;
    if (lowercased(admission->admission.offerID.value_or("")) != replaced) return std::nullopt;
    if (lowercased(admission->admission.entryID) != added.id.lowerText()) return std::nullopt;
    // signedBy was matched to the removed entry's key above, so this requires the old key to have
    // signed the admission too.
    if (!verifyP256(candidate->signedBy, admission->signature, Canonical::admissionBytes(admission->admission),
                    SignatureForm::derThenRaw))
        return std::nullopt;
    return candidate->roster;
}

RotationTicket DirectoryClient::postRotation(const SignedRoster& version, const Bytes& newKeySignature,
                                             const SignedAdmission& admission, std::stop_token stop) const
{
    // The version's signature is held as DER but sent raw. One that does not convert fails here,
    // before anything is posted.
    const auto raw = ecdsaRawFromDER(version.signature);
    if (!raw) throw Failure::malformed("signature is not DER");
    const nlohmann::json body = {
        {"roster", jsonObject(version.roster)},
        {"signature", base64URLString(*raw)},
        {"signed_by", base64URLString(version.signedBy)},
        {"new_key_signature", base64URLString(newKeySignature)},
        {"admissions", nlohmann::json::array({admission.wireObject()})},
    };
    const auto answer = post("api/marks/" + segment(version.roster.locator) + "/rotations", body, {}, stop).second;
    const auto* ticket = member(answer, "rotation");
    if (!ticket || !ticket->is_object()) throw Failure::malformed("rotation");
    auto read = RotationTicket::fromJSONObject(*ticket);
    // The post has already been answered by now, so this failure does not mean the directory
    // turned the rotation down.
    if (!read) throw Failure::malformed("rotation");
    return *read;
}

std::vector<PendingRotation> DirectoryClient::rotations(const std::string& locator, const Bytes& by,
                                                        const std::string& at, const Bytes& sig,
                                                        std::stop_token stop) const
{
    const std::string path = "api/marks/" + segment(locator) + "/rotations";
    const auto answer = parsedAnswer(get(path, signedReadQuery(by, at, sig), {}, stop));
    if (!answer.is_object()) throw Failure::malformed(path);
    std::vector<PendingRotation> out;
    const auto* list = member(answer, "rotations");
    // A missing or mistyped list reads as no rotations, while an answer that is not an object has
    // already thrown.
    if (!list || !list->is_array()) return out;
    for (const auto& item : *list) {
        // Unusable items are skipped one by one so that a single bad entry does not hide the
        // others.
        if (!item.is_object()) continue;
        if (auto rotation = PendingRotation::fromJSONObject(item, locator)) out.push_back(std::move(*rotation));
    }
    return out;
}

std::int64_t DirectoryClient::cosignRotation(const std::string& locator, const std::string& rotationID,
                                             const Bytes& by, const Bytes& signature, std::stop_token stop) const
{
    const nlohmann::json body = {{"by", base64URLString(by)}, {"signature", base64URLString(signature)}};
    // The rotation id is the directory's own text; it is only made safe as a
    // path segment.
    const auto answer =
        post("api/marks/" + segment(locator) + "/rotations/" + segment(rotationID) + "/cosign", body, {}, stop).second;
    // An answer without a version gives 0, which callers cannot tell from a version the directory
    // sent as 0.
    return integer(answer, "version").value_or(0);
}

} // namespace velmora
