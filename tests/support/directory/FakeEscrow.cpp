/*
 * Plays the directory's part in an escrow exchange: processors register, a subject grants, refuses
 * or takes back a check, and the processor opens the sealed text, reports an outcome and confirms
 * the purge. Each grant is one record in the shared state, keyed by id, that also holds the sealed
 * text, the open count, the outcome and the purge. Grants enter only through the seeding
 * functions, which check nothing. Handlers that change a record or hand out sealed text rebuild
 * the signed bytes and verify them with the keys of the stored mark, so a test must store the
 * marks first.
 */
#include "tests/support/directory/FakeEscrow.h"

#include "VelmoraVault/Forms/Claims.h"
#include "VelmoraVault/Forms/MarkLocator.h"
#include "VelmoraVault/Forms/SigningBytes.h"
#include "VelmoraVault/Roster/P256Signature.h"
#include "VelmoraVault/Roster/RosterChain.h"
#include "VelmoraVault/Support/Base64.h"
#include "VelmoraVault/Support/Sha256.h"

#include <algorithm>

namespace velmora::testing {

namespace {

using Reply = FakeDirectory::Reply;
using Request = FakeDirectory::Request;
using json = nlohmann::json;

// A missing key, a value of another type and a parent that is not an object all read as empty
// text, so nothing throws on a malformed body.
std::string textOf(const json& object, const char* key)
{
    if (!object.is_object()) return {};
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Elements that are not strings are dropped and the rest keep their order: ["a", 1, "b"] gives a
// and b.
std::vector<std::string> textsOf(const json& object, const char* key)
{
    std::vector<std::string> out;
    if (!object.is_object() || !object.contains(key) || !object[key].is_array()) return out;
    for (const json& element : object[key])
        if (element.is_string()) out.push_back(element.get<std::string>());
    return out;
}

Reply refuse(int status, const std::string& error) { return Reply::json(status, {{"error", error}}); }

// Turns a missing or non-object value into an empty object, so callers can search, walk and index
// it at once. The reference points into the shared state and may be used only while its lock is
// held.
json& escrow(FakeDirectory::State& state)
{
    json& all = state.data["escrow"];
    if (!all.is_object()) all = json::object();
    return all;
}

// Keyed by the processor's locator, and created on first use in the same way as the grants.
json& processors(FakeDirectory::State& state)
{
    json& all = state.data["processors"];
    if (!all.is_object()) all = json::object();
    return all;
}

// The keys a mark's stored record authorizes.
std::vector<Bytes> keysOf(FakeDirectory::State& state, const std::string& locator)
{
    std::vector<Bytes> keys;
    const json& marks = state.data["marks"];
    // An unknown mark has no keys, so any signature claimed for it fails.
    if (!marks.is_object() || !marks.contains(locator)) return keys;
    const json& record = marks[locator];
    const json& chain = record["chain"];
    // With an empty chain the mark has a single key, which counts only when the locator computed
    // from it equals the one it is stored under.
    if (!chain.is_array() || chain.empty()) {
        const auto key = base64URLDecodeStrict(textOf(record, "public_key"));
        if (key && MarkLocator::of(*key) == locator) keys.push_back(*key);
        return keys;
    }
    try {
        // Keys are taken from the head of the verified chain, and only device and member entries
        // may sign. When verification throws, the list stays empty and the mark's signatures are
        // refused.
        const RosterState verified = RosterChain::verifyParsed(chain, locator, &MarkLocator::of);
        for (const RosterEntry& entry : verified.head.entries)
            if (entry.kind == RosterEntry::Kind::device || entry.kind == RosterEntry::Kind::member)
                keys.push_back(entry.publicKey);
    } catch (const std::exception&) {
    }
    return keys;
}

bool signedBy(FakeDirectory::State& state, const std::string& locator, const std::string& signatureText,
              const Bytes& message)
{
    const auto signature = base64DecodeEitherAlphabet(signatureText);
    if (!signature) return false;
    const auto keys = keysOf(state, locator);
    // One matching key is enough, so any current device or member can act for the mark. An empty
    // key list gives false.
    return std::any_of(keys.begin(), keys.end(), [&](const Bytes& key) {
        return verifyP256(key, *signature, message, SignatureForm::derThenRaw);
    });
}

// Hashes the sealed text as it is carried, without decoding it, and gives base64url, not hex.
// Seeding, granting and opening all use this, so their hashes can be compared as text.
std::string sealedHashOf(const std::string& sealed) { return base64URLString(sha256(sealed)); }

// Gives -1 for text that is not a number, is out of range or has characters left over: "12x" stops
// after two of its three characters. Callers refuse any negative value, so "-5" fails as well.
std::int64_t parseSeconds(const std::string& text)
{
    try {
        std::size_t used = 0;
        const long long value = std::stoll(text, &used);
        return used == text.size() ? value : -1;
    } catch (const std::exception&) {
        return -1;
    }
}

// A handler of one stored grant: its record, a copy of the grant and the
// grant's processor; unknown grants are 404.
using GrantHandler = std::function<Reply(const Request&, json& record, const json& grant,
                                         const std::string& processor, FakeDirectory::State&)>;

// Wraps a handler with the lookup of its grant. The path pattern must capture the grant id as its
// first group.
FakeDirectory::Handler onGrant(GrantHandler handler)
{
    return [handler](const Request& request, const std::smatch& match, FakeDirectory::State& state) {
        json& all = escrow(state);
        const std::string id = FakeDirectory::decoded(match[1].str());
        // Checked before indexing, which would otherwise create an empty record for the unknown
        // id.
        if (!all.contains(id)) return refuse(404, "no such grant");
        json& record = all[id];
        // A copy, so it keeps the values from before the request while the handler writes. Changes
        // must go through `record`, since a write to the copy would be lost.
        const json grant = record["grant"];
        return handler(request, record, grant, textOf(grant, "processor_locator"), state);
    };
}

// The grant record of a seed in the given state, signed by its relying party.
json seedGrant(const EscrowSeed& seed, const std::string& state)
{
    // Covers the terms of the check as stored below, from the same seed. The id and the state are
    // not among the signed values, so the state can change later without breaking this signature.
    const Bytes taskSignature =
        seed.relyingSigner(Canonical::escrowTaskBytes(seed.bindingID, seed.relyingLocator, seed.subjectLocator,
                                                      seed.processorLocator, seed.task, seed.basis, seed.reason,
                                                      seed.expiresAt, seed.askedAt, seed.fields));
    return {{"id", seed.id},
            {"binding_id", seed.bindingID},
            {"subject_locator", seed.subjectLocator},
            {"relying_locator", seed.relyingLocator},
            {"processor_locator", seed.processorLocator},
            {"task", seed.task},
            {"basis", seed.basis},
            {"reason", seed.reason},
            {"fields", seed.fields},
            {"asked_at", seed.askedAt},
            {"state", state},
            {"expires_at", seed.expiresAt},
            {"task_signature", base64URLString(taskSignature)}};
}

} // namespace

json seedEscrowGrant(FakeDirectory& directory, const EscrowSeed& seed)
{
    // The same hash goes into the signed bytes and the stored grant, which keeps the two in
    // agreement with the sealed text.
    const std::string hash = sealedHashOf(seed.sealed);
    // Signs the same sequence of values that the grant handler rebuilds. The signature is not
    // verified here, so the subject's mark need not be stored yet.
    const Bytes grantSignature = seed.subjectSigner(
        Canonical::escrowGrantBytes(seed.id, seed.bindingID, seed.subjectLocator, seed.processorLocator, seed.task,
                                    hash, seed.expiresAt, seed.grantedAt, seed.fields));
    json grant = seedGrant(seed, "granted");
    grant["granted_at"] = seed.grantedAt;
    grant["sealed_hash"] = hash;
    grant["grant_signature"] = base64URLString(grantSignature);
    directory.withState([&](FakeDirectory::State& state) {
        // Seeding an id again replaces its whole record, which sets the open count to 0 and clears
        // the outcome and the purge.
        escrow(state)[seed.id] = {{"grant", grant}, {"sealed", seed.sealed}, {"opens", 0}, {"outcome", nullptr},
                                  {"purge", nullptr}};
    });
    return grant;
}

// Stores a check that still waits for its subject: nothing is sealed, and there is no grant
// signature. The subject's grant request later fills in the null values and adds that signature.
json seedAskedEscrowGrant(FakeDirectory& directory, const EscrowSeed& seed)
{
    json grant = seedGrant(seed, "asked");
    grant["granted_at"] = nullptr;
    grant["sealed_hash"] = nullptr;
    directory.withState([&](FakeDirectory::State& state) {
        escrow(state)[seed.id] = {{"grant", grant}, {"sealed", nullptr}, {"opens", 0}, {"outcome", nullptr},
                                  {"purge", nullptr}};
    });
    return grant;
}

json escrowRecord(FakeDirectory& directory, const std::string& id)
{
    json out;
    directory.withState([&](FakeDirectory::State& state) {
        const json& all = escrow(state);
        // Copied under the lock, so the result is a snapshot that later requests do not change. An
        // unknown id gives null and creates no record.
        if (all.contains(id)) out = all[id];
    });
    return out;
}

void installEscrow(FakeDirectory& directory)
{
    directory.on("POST", "/api/processors", [](const Request& request, const std::smatch&, FakeDirectory::State& state) {
        const json body = request.json();
        const std::string locator = textOf(body, "locator");
        std::optional<std::string> jurisdiction;
        // An absent jurisdiction is kept apart from one that is present: it enters the signed
        // bytes as no value and is left out of the stored entry.
        if (body.is_object() && body.contains("jurisdiction")) jurisdiction = textOf(body, "jurisdiction");
        const Bytes message = Canonical::processorRegisterBytes(locator, textOf(body, "name"), jurisdiction,
                                                                textOf(body, "signed_at"), textsOf(body, "tasks"));
        // The keys are those of the locator named in the body, so a mark can register only itself,
        // and it must already be stored.
        if (!signedBy(state, locator, textOf(body, "signature"), message))
            return refuse(401, "the registration is not signed by the mark");
        // A registered processor counts as accredited at once, with no further step.
        json entry = {{"locator", locator}, {"name", textOf(body, "name")}, {"tasks", textsOf(body, "tasks")},
                      {"accredited", true}};
        if (jurisdiction) entry["jurisdiction"] = *jurisdiction;
        // Registering again replaces the earlier entry whole, so a task or jurisdiction left out
        // the second time is gone.
        processors(state)[locator] = entry;
        return Reply::json(200, {{"status", "ok"}});
    });

    directory.on("GET", "/api/processors", [](const Request& request, const std::smatch&, FakeDirectory::State& state) {
        const auto task = request.param("task");
        json list = json::array();
        for (const auto& [locator, entry] : processors(state).items()) {
            const auto tasks = textsOf(entry, "tasks");
            // Without a task parameter each processor is listed; with one, the name must match
            // exactly.
            if (!task || std::find(tasks.begin(), tasks.end(), *task) != tasks.end()) list.push_back(entry);
        }
        return Reply::json(200, {{"processors", list}});
    });

    directory.on("GET", "/api/marks/([^/]+)/escrow",
                 [](const Request& request, const std::smatch& match, FakeDirectory::State& state) {
                     const std::string locator = FakeDirectory::decoded(match[1].str());
                     const std::string at = request.param("at").value_or("");
                     const std::int64_t seconds = parseSeconds(at);
                     const std::string role = request.param("role").value_or("");
                     // The time is tested before the signature because its number is part of the
                     // signed bytes, and the short circuit keeps -1 out of them. A wrong role,
                     // time or signature gives the same 401.
                     if ((role != "processor" && role != "subject") || seconds < 0
                         || !signedBy(state, locator, request.param("sig").value_or(""),
                                      Canonical::inboxReadBytes(locator, seconds)))
                         return refuse(401, "signed read required");
                     // A processor sees the grants addressed to it, a subject
                     // those that ask about it.
                     const char* party = role == "processor" ? "processor_locator" : "subject_locator";
                     json list = json::array();
                     // Only the grant part is listed. The sealed text and the outcome stay out and
                     // are fetched by grant id.
                     for (const auto& [id, record] : escrow(state).items())
                         if (textOf(record["grant"], party) == locator) list.push_back(record["grant"]);
                     return Reply::json(200, {{"grants", list}});
                 });

    directory.on("GET", "/api/escrow/grants/([^/]+)",
                 onGrant([](const Request&, json& record, const json& grant, const std::string&, FakeDirectory::State&) {
                     // The outcome is null until the processor reports one. The sealed text is
                     // left to the signed open request.
                     return Reply::json(200, {{"grant", grant}, {"outcome", record["outcome"]}});
                 }));

    directory.on("GET", "/api/escrow/grants/([^/]+)/open",
                 onGrant([](const Request& request, json& record, const json& grant, const std::string& processor,
                            FakeDirectory::State& state) {
                     const std::int64_t seconds = parseSeconds(request.param("at").value_or(""));
                     // The processor comes from the stored grant, not from the request, so another
                     // processor's signature does not verify.
                     if (seconds < 0
                         || !signedBy(state, processor, request.param("sig").value_or(""),
                                      Canonical::escrowOpenBytes(textOf(grant, "id"), processor, seconds)))
                         return refuse(401, "the open is not signed by the processor");
                     // Counts the opens that pass the signature check, because the purge report
                     // must state the same number: after two opens, a purge that says 1 gets 409.
                     record["opens"] = record["opens"].get<std::int64_t>() + 1;
                     const std::string sealed = record["sealed"].get<std::string>();
                     // The hash is computed from the text being sent, not read from the grant, so
                     // if a test swaps the sealed text the two hashes in this answer differ.
                     return Reply::json(200, {{"sealed", sealed}, {"sealed_hash", sealedHashOf(sealed)}, {"grant", grant}});
                 }));

    directory.on("POST", "/api/escrow/grants/([^/]+)/outcome",
                 onGrant([](const Request& request, json& record, const json& grant, const std::string& processor,
                            FakeDirectory::State& state) {
                     const json body = request.json();
                     // Comes first so that naming the wrong processor gives 403, while the right
                     // name with a bad signature gives 401 further down.
                     if (textOf(body, "processor_locator") != processor) return refuse(403, "not this grant's processor");
                     const auto outcome = Canonical::fromRawValue<Canonical::Outcome>(textOf(body, "outcome"));
                     std::vector<Canonical::Finding> findings;
                     if (body.is_object() && body.contains("findings") && body["findings"].is_array())
                         for (const json& f : body["findings"]) {
                             const auto finding = Canonical::Finding::fromJSON(f);
                             // One unreadable finding refuses the whole report. Nothing has been
                             // stored by then, since the record is written only after the last
                             // check.
                             if (!finding) return refuse(400, "a finding does not read");
                             findings.push_back(*finding);
                         }
                     // Tested after the findings, so a report with both an unreadable finding and
                     // an unknown outcome is refused for the finding.
                     if (!outcome) return refuse(400, "unknown outcome");
                     // A null valid_until enters the signed bytes as no value, not as empty text.
                     std::optional<std::string> validUntil;
                     if (body.contains("valid_until") && body["valid_until"].is_string())
                         validUntil = body["valid_until"].get<std::string>();
                     // The directory binds an outcome to the material it decided.
                     const Bytes message = Canonical::escrowOutcomeBytes(
                         textOf(grant, "id"), processor, textOf(grant, "sealed_hash"), *outcome, validUntil,
                         textOf(body, "signed_at"), findings);
                     if (!signedBy(state, processor, textOf(body, "signature"), message))
                         return refuse(401, "the outcome is not signed by the processor");
                     json stored = {{"outcome", textOf(body, "outcome")}, {"findings", body["findings"]},
                                    {"valid_until", body["valid_until"]}, {"signed_at", textOf(body, "signed_at")}};
                     // A later signed report replaces this one.
                     record["outcome"] = stored;
                     return Reply::json(200, {{"status", "ok"}});
                 }));

    // The subject's three answers, each signed by the subject's mark.
    directory.on("POST", "/api/escrow/grants/([^/]+)/grant",
                 onGrant([](const Request& request, json& record, const json& grant, const std::string& processor,
                            FakeDirectory::State& state) {
                     const json body = request.json();
                     const std::string subject = textOf(grant, "subject_locator");
                     const std::string sealed = textOf(body, "sealed");
                     const std::string hash = sealedHashOf(sealed);
                     // The binding, task, expiry and fields come from the stored grant, and only
                     // the sealed text's hash and the signing time from the body. A signature over
                     // altered terms therefore fails.
                     const Bytes message = Canonical::escrowGrantBytes(
                         textOf(grant, "id"), textOf(grant, "binding_id"), subject, processor, textOf(grant, "task"),
                         hash, textOf(grant, "expires_at"), textOf(body, "signed_at"), textsOf(grant, "fields"));
                     if (!signedBy(state, subject, textOf(body, "signature"), message))
                         return refuse(401, "the grant is not signed by the subject");
                     // Follows the signature check, so someone other than the subject gets 401
                     // whatever the state is, and the subject who grants twice gets 409.
                     if (textOf(grant, "state") != "asked") return refuse(409, "this check is not waiting");
                     // From here the record has the shape seedEscrowGrant stores, so opening works
                     // the same for both. The signature is kept as the client sent it.
                     record["sealed"] = sealed;
                     record["grant"]["state"] = "granted";
                     record["grant"]["granted_at"] = textOf(body, "signed_at");
                     record["grant"]["sealed_hash"] = hash;
                     record["grant"]["grant_signature"] = textOf(body, "signature");
                     return Reply::json(200, {{"sealed_hash", hash}});
                 }));

    directory.on("POST", "/api/escrow/grants/([^/]+)/refuse",
                 onGrant([](const Request& request, json& record, const json& grant, const std::string&,
                            FakeDirectory::State& state) {
                     const json body = request.json();
                     const std::string subject = textOf(grant, "subject_locator");
                     // The note is part of the signed bytes, so it cannot be changed without
                     // breaking the signature.
                     const Bytes message = Canonical::escrowRefuseBytes(textOf(grant, "id"), subject,
                                                                        textOf(body, "signed_at"), textOf(body, "note"));
                     if (!signedBy(state, subject, textOf(body, "signature"), message))
                         return refuse(401, "the refusal is not signed by the subject");
                     if (textOf(grant, "state") != "asked") return refuse(409, "this check is not waiting");
                     // Final here: granting and refusing both require "asked", and taking back
                     // requires "granted" or "reported".
                     record["grant"]["state"] = "refused";
                     record["grant"]["refused_at"] = textOf(body, "signed_at");
                     // Kept beside the grant, not inside it, so the grant answers do not carry it;
                     // a test reads it through escrowRecord.
                     record["note"] = textOf(body, "note");
                     return Reply::json(200, {{"status", "ok"}});
                 }));

    directory.on("POST", "/api/escrow/grants/([^/]+)/revoke",
                 onGrant([](const Request& request, json& record, const json& grant, const std::string&,
                            FakeDirectory::State& state) {
                     const json body = request.json();
                     const std::string subject = textOf(grant, "subject_locator");
                     // The literal "subject" is signed as the role of whoever takes the grant
                     // back, and the comparison below requires by_locator to be the grant's own
                     // subject.
                     const Bytes message = Canonical::escrowRevokeBytes(textOf(grant, "id"), textOf(body, "by_locator"),
                                                                        "subject", textOf(body, "signed_at"));
                     if (textOf(body, "by_locator") != subject
                         || !signedBy(state, subject, textOf(body, "signature"), message))
                         return refuse(401, "the take-back is not signed by the subject");
                     const std::string current = textOf(grant, "state");
                     // A check still waiting has nothing to take back, and a repeated request
                     // finds "revoked" and gets 409 too.
                     if (current != "granted" && current != "reported") return refuse(409, "nothing was sent to take back");
                     record["grant"]["state"] = "revoked";
                     record["grant"]["revoked_at"] = textOf(body, "signed_at");
                     record["grant"]["revoked_by"] = "subject";
                     return Reply::json(200, {{"status", "ok"}});
                 }));

    // The path says tasks, but its group is looked up as a grant id like the others.
    directory.on("POST", "/api/escrow/tasks/([^/]+)/purged",
                 onGrant([](const Request& request, json& record, const json& grant, const std::string& processor,
                            FakeDirectory::State& state) {
                     const json body = request.json();
                     // The count must be a JSON integer, as it goes into the signed bytes as a
                     // number: 2 passes, while "2" and 2.0 give 400.
                     if (!body.is_object() || !body.contains("opened_count") || !body["opened_count"].is_number_integer())
                         return refuse(400, "an opened count is required");
                     const std::int64_t count = body["opened_count"].get<std::int64_t>();
                     // The hash and count are signed as the processor states them, and compared
                     // with the directory's own values only afterwards. A properly signed report
                     // with a wrong count thus gives 409, not 401.
                     const Bytes message = Canonical::escrowPurgeBytes(textOf(grant, "id"), processor,
                                                                       textOf(body, "sealed_hash"), count,
                                                                       textOf(body, "purged_at"), textOf(body, "signed_at"));
                     if (textOf(body, "processor_locator") != processor
                         || !signedBy(state, processor, textOf(body, "signature"), message))
                         return refuse(401, "the purge is not signed by the processor");
                     if (textOf(body, "sealed_hash") != textOf(grant, "sealed_hash") || count != record["opens"])
                         return refuse(409, "the purge does not match the grant's record");
                     // The whole body is kept, signature included, so a test can examine exactly
                     // what the processor signed. The grant itself gains only the purge time.
                     record["purge"] = body;
                     record["grant"]["purged_at"] = textOf(body, "purged_at");
                     return Reply::json(200, {{"status", "ok"}});
                 }));
}

} // namespace velmora::testing
