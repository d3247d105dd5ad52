/*
 * Answers push registration, notice-key, notice and push-off requests from JSON kept in the fake's
 * shared state, which the seeding and reading functions reach directly. A handler for a signed
 * request checks its shape, rebuilds the statement from the fields and the path, checks the
 * signature, and then changes a registration or looks up a notice. Two sets of keys may sign: the
 * acting keys of the chain under "marks", and the notice keys that registrations stored. A mark
 * therefore needs its chain before a device can register, and a registered device before a
 * notice-key act or a notice read can succeed.
 */
#include "tests/support/directory/FakePush.h"

#include "VelmoraVault/Forms/Canonical.h"
#include "VelmoraVault/Forms/MarkLocator.h"
#include "VelmoraVault/Forms/SigningBytes.h"
#include "VelmoraVault/Forms/StrictDecoders.h"
#include "VelmoraVault/Forms/WireRecords.h"
#include "VelmoraVault/Roster/P256Signature.h"
#include "VelmoraVault/Roster/RosterChain.h"
#include "VelmoraVault/Support/Base64.h"

#include <algorithm>
#include <charconv>

namespace velmora::testing {

using json = nlohmann::json;
using Reply = FakeDirectory::Reply;
using Request = FakeDirectory::Request;

namespace {

Reply refuse(int status, const std::string& code, const std::string& error)
{
    return Reply::json(status, {{"error", error}, {"detail", {{"code", code}}}});
}

Reply badRequest(const std::string& what) { return refuse(400, "bad-request", what); }
Reply badSignature() { return refuse(403, "bad-signature", "The signature does not hold."); }

// Gives none alike for a missing key, a value that is not a text and a container that is not an
// object, so a handler can test a field once and needs no exception handling for odd bodies.
std::optional<std::string> text(const json& object, const char* key)
{
    if (!object.is_object()) return std::nullopt;
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

// Makes the mark's record on first use with both maps in place, so callers can index, iterate or
// erase without a null check. The result refers into the shared state: what is written through it
// is stored.
json& pushOf(FakeDirectory::State& state, const std::string& locator)
{
    json& all = state.data["push"];
    if (!all.contains(locator)) all[locator] = {{"devices", json::object()}, {"notices", json::object()}};
    return all[locator];
}

// The mark's acting device keys, from its chain as it verifies now.
std::vector<Bytes> actingKeys(FakeDirectory::State& state, const std::string& locator)
{
    // A mark with no record, no chain or a chain that does not verify yields an empty list. No
    // signature can then match, so the handlers answer 403 and need no separate case for an
    // unknown mark.
    std::vector<Bytes> keys;
    const auto marks = state.data.find("marks");
    if (marks == state.data.end() || !marks->is_object()) return keys;
    const auto record = marks->find(locator);
    if (record == marks->end() || !record->is_object() || !record->contains("chain")) return keys;
    try {
        // A chain that fails to verify leaves by exception before the loop adds a key, so no part
        // of an unverified chain can lend its keys.
        const RosterState settled = RosterChain::verifyParsed((*record)["chain"], locator, &MarkLocator::of);
        for (const auto& entry : settled.acting) keys.push_back(entry.publicKey);
    } catch (const std::exception&) {
    }
    return keys;
}

bool signedByOneOf(const std::vector<Bytes>& keys, const std::string& signatureText, const Bytes& statement)
{
    // A signature text that does not decode is treated like one that does not verify: the caller
    // sees false and answers 403, not 400.
    const auto signature = base64URLDecodeStrict(signatureText);
    if (!signature) return false;
    return std::any_of(keys.begin(), keys.end(), [&](const Bytes& key) {
        return verifyP256(key, *signature, statement, SignatureForm::derThenRaw);
    });
}

// The notice keys of the mark's registered devices.
std::vector<Bytes> noticeKeys(FakeDirectory::State& state, const std::string& locator)
{
    std::vector<Bytes> keys;
    // A device whose notice key is absent or does not decode is passed over, and the keys of the
    // mark's other devices still count.
    for (const auto& [entry, device] : pushOf(state, locator)["devices"].items()) {
        if (const auto key = text(device, "notice_key")) {
            if (auto bytes = base64URLDecodeStrict(*key)) keys.push_back(*bytes);
        }
    }
    return keys;
}

// A refusal when the act is not signed by the notice key of a device
// registered under the mark; none when it is.
std::optional<Reply> refuseUnlessNoticeKeySigned(FakeDirectory::State& state, const std::string& locator,
                                                 const NoticeKeyActFields& act, const std::string& signature)
{
    const auto key = base64URLDecodeStrict(act.noticeKey);
    const std::vector<Bytes> registered = noticeKeys(state, locator);
    // The comparison is on decoded bytes, and it comes before the signature check: an unregistered
    // or undecodable key is 404, a registered key with a wrong signature is 403.
    if (!key || std::find(registered.begin(), registered.end(), *key) == registered.end())
        return refuse(404, "not-found", "No device of this mark has that notice key.");
    // Only the key the act names is tried. A good signature by another registered device of the
    // same mark is refused.
    if (!signedByOneOf({*key}, signature, Canonical::noticeKeyBytes(act))) return badSignature();
    return std::nullopt;
}

std::optional<NoticeKeyActFields> actOf(const json& body)
{
    const auto act = body.find("act");
    if (act == body.end() || !act->is_object()) return std::nullopt;
    return NoticeKeyActFields::fromJSON(*act);
}

} // namespace

void FakePush::install(FakeDirectory& fake)
{
    // The handlers run after this function has returned, so they hold a copy of the text; a
    // reference to this local would dangle.
    const std::string audience = fake.baseText();

    fake.on("POST", "/api/marks/([^/]+)/push", [audience](const Request& request, const std::smatch& match,
                                                          FakeDirectory::State& state) {
        const std::string locator = FakeDirectory::decoded(match[1].str());
        const json body = request.json();
        const auto signature = text(body, "signature");
        const auto device = body.find("device");
        // The eleven fields are audience, entry_id, token, token_kind, environment, bundle_id,
        // notice_key, kinds, detail, live_activity and signed_at. The whole object is stored
        // below, so a twelfth field, which the statement would not cover, is refused here. A new
        // field must be added to this count and to the statement together.
        if (!signature || device == body.end() || !device->is_object() || device->size() != 11)
            return badRequest("The registration is not shaped as it should be.");
        const auto token = text(*device, "token");
        const auto kinds = device->find("kinds");
        const auto live = device->find("live_activity");
        if (!token || kinds == device->end() || !kinds->is_array() || live == device->end() || !live->is_boolean())
            return badRequest("The registration is not shaped as it should be.");
        PushDeviceFields fields;
        // A text field that is missing is taken as "", so the signature holds only if it was made
        // over "" in that place.
        fields.audience = text(*device, "audience").value_or("");
        fields.locator = locator;
        fields.entryID = text(*device, "entry_id").value_or("");
        // The statement is given the token's hash, not the token. Hashing the token that was sent
        // ties the two together: with a different token the hash changes and the signature no
        // longer fits.
        fields.tokenHash = Canonical::sha256HexOfString(*token);
        fields.tokenKind = text(*device, "token_kind").value_or("");
        fields.environment = text(*device, "environment").value_or("");
        fields.bundleID = text(*device, "bundle_id").value_or("");
        fields.noticeKey = text(*device, "notice_key").value_or("");
        for (const auto& kind : *kinds) {
            if (!kind.is_string()) return badRequest("A kind is not a text.");
            fields.kinds.push_back(kind.get<std::string>());
        }
        fields.detail = text(*device, "detail").value_or("");
        fields.liveActivity = live->get<bool>();
        fields.signedAt = text(*device, "signed_at").value_or("");
        // The statement is rebuilt with the audience the device sent, so one signed for another
        // directory could still verify. This comparison is what refuses it.
        if (fields.audience != audience) return refuse(409, "audience", "The statement names another directory.");
        if (!signedByOneOf(actingKeys(state, locator), *signature, Canonical::pushDeviceBytes(fields)))
            return badSignature();
        // Keyed by entry id, so registering again under the same id replaces the earlier object
        // whole.
        pushOf(state, locator)["devices"][fields.entryID] = *device;
        return Reply::json(200, {{"status", "registered"}});
    });

    fake.on("POST", "/api/marks/([^/]+)/push/notice-key", [audience](const Request& request, const std::smatch& match,
                                                                     FakeDirectory::State& state) {
        const std::string locator = FakeDirectory::decoded(match[1].str());
        const json body = request.json();
        const auto act = actOf(body);
        const auto signature = text(body, "signature");
        // The locator inside the act is the one that was signed, so it must equal the one in the
        // path; otherwise an act for one mark could be posted under another.
        if (!act || !signature || act->locator != locator) return badRequest("The act is not shaped as it should be.");
        if (act->audience != audience) return refuse(409, "audience", "The statement names another directory.");
        if (auto refusal = refuseUnlessNoticeKeySigned(state, locator, *act, *signature)) return *refusal;
        if (const auto token = text(body, "token")) {
            // The act carries only the token's hash, and the token travels beside it unsigned. The
            // hash check ties it to the signature before it is stored. A body without a token
            // skips this block and changes nothing.
            if (act->tokenHash != Canonical::sha256HexOfString(*token))
                return badRequest("The token does not match its hash.");
            for (auto& [entry, device] : pushOf(state, locator)["devices"].items()) {
                // The act names a notice key and no entry id, so the new token goes to every
                // device of the mark stored with that key.
                if (text(device, "notice_key") == act->noticeKey) device["token"] = *token;
            }
        }
        return Reply::json(200, {{"status", "ok"}, {"action", act->action}});
    });

    fake.on("POST", "/api/marks/([^/]+)/notices/([^/]+)/read", [audience](const Request& request,
                                                                        const std::smatch& match,
                                                                        FakeDirectory::State& state) {
        const std::string locator = FakeDirectory::decoded(match[1].str());
        const std::string eventID = FakeDirectory::decoded(match[2].str());
        const json body = request.json();
        const auto act = actOf(body);
        const auto signature = text(body, "signature");
        // Both the mark and the event in the path must match the signed act, so an act signed for
        // one notice cannot read another.
        if (!act || !signature || act->locator != locator || act->eventID != eventID)
            return badRequest("The act is not shaped as it should be.");
        if (act->audience != audience) return refuse(409, "audience", "The statement names another directory.");
        if (auto refusal = refuseUnlessNoticeKeySigned(state, locator, *act, *signature)) return *refusal;
        json& notices = pushOf(state, locator)["notices"];
        // Looked up after the signature check, so the 404 for an unknown event is given only to a
        // registered device of the mark.
        if (!notices.contains(eventID)) return refuse(404, "not-found", "There is no such notice.");
        return Reply::json(200, notices[eventID]["read"]);
    });

    fake.on("POST", "/api/marks/([^/]+)/push/off", [audience](const Request& request, const std::smatch& match,
                                                              FakeDirectory::State& state) {
        const std::string locator = FakeDirectory::decoded(match[1].str());
        const json body = request.json();
        const auto entryID = text(body, "entry_id");
        const auto at = text(body, "at");
        const auto signature = text(body, "signature");
        if (!entryID || !at || !signature) return badRequest("The request is not shaped as it should be.");
        if (!signedByOneOf(actingKeys(state, locator), *signature,
                           Canonical::pushOffBytes(audience, locator, *entryID, *at)))
            return badSignature();
        // Erasing an id that is not there does nothing, so turning push off twice answers "off"
        // both times.
        pushOf(state, locator)["devices"].erase(*entryID);
        return Reply::json(200, {{"status", "off"}});
    });

    fake.on("GET", "/api/marks/([^/]+)/notices/([^/]+)", [](const Request& request, const std::smatch& match,
                                                           FakeDirectory::State& state) {
        const std::string locator = FakeDirectory::decoded(match[1].str());
        const std::string eventID = FakeDirectory::decoded(match[2].str());
        const auto at = request.header("x-velmora-at");
        const auto signature = request.header("x-velmora-sig");
        // An absent "x-velmora-by" header compares unequal to the locator, so it is refused here
        // as well.
        if (!at || !signature || request.header("x-velmora-by") != locator)
            return badRequest("The read is not signed.");
        std::int64_t seconds = 0;
        const auto [end, error] = std::from_chars(at->data(), at->data() + at->size(), seconds);
        // The whole header must be digits with at most a leading minus: "12a" stops at the "a" and
        // is refused, as is a number too large for 64 bits.
        if (error != std::errc() || end != at->data() + at->size()) return badRequest("The time is not a number.");
        if (!signedByOneOf(actingKeys(state, locator), *signature, openStatement(locator, eventID, seconds)))
            return badSignature();
        json& notices = pushOf(state, locator)["notices"];
        if (!notices.contains(eventID)) return refuse(404, "not-found", "There is no such notice.");
        return Reply::json(200, notices[eventID]["opened"]);
    });

    fake.on("GET", "/api/push", [](const Request&, const std::smatch&, FakeDirectory::State&) {
        return Reply::json(200, {{"available", true}});
    });
}

void FakePush::seedMark(FakeDirectory& fake, const std::string& locator, const json& chain)
{
    fake.withState([&](FakeDirectory::State& state) {
        // Indexing makes the mark's record when there is none. An existing chain is left as it is,
        // so a later seed does not replace it.
        json& record = state.data["marks"][locator];
        if (!record.contains("chain")) record["chain"] = chain;
    });
}

void FakePush::seedNotice(FakeDirectory& fake, const std::string& locator, const std::string& eventID,
                          const json& read, const json& opened)
{
    fake.withState([&](FakeDirectory::State& state) {
        pushOf(state, locator)["notices"][eventID] = {{"read", read}, {"opened", opened}};
    });
}

json FakePush::device(FakeDirectory& fake, const std::string& locator, const std::string& entryID)
{
    // Stays null unless the device is found, which is how a caller tells an unregistered device
    // from a stored one.
    json out;
    fake.withState([&](FakeDirectory::State& state) {
        const json& devices = pushOf(state, locator)["devices"];
        if (devices.contains(entryID)) out = devices[entryID];
    });
    return out;
}

Bytes FakePush::openStatement(const std::string& locator, const std::string& eventID, std::int64_t at)
{
    // The list holds texts, so the time is written as plain decimal. The handler passes the parsed
    // number, so a header of "0100" leads to the statement for "100".
    return Canonical::bytes({"velmora/notice-open-read/v1", locator, eventID, std::to_string(at)});
}

} // namespace velmora::testing
