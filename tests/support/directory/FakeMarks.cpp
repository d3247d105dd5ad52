/*
 * Plays the mark endpoints of a directory for tests, on top of a FakeDirectory that hands the
 * handlers requests and a shared JSON state. A mark is a record under its locator that holds its
 * version chain, admissions, evidence and at most one held change. Handlers don't store a verdict
 * about a chain: they verify it again from the stored JSON when they need its head, so a record
 * altered by a test is judged as it now stands. A device asks for a challenge first, because
 * registrations, added devices and later statements are checked against the issued ones. Writing
 * handlers check everything before they touch the record, so a refused request leaves it as it
 * was.
 */
#include "tests/support/directory/FakeMarks.h"

#include "VelmoraVault/Forms/MarkLocator.h"
#include "VelmoraVault/Forms/SigningBytes.h"
#include "VelmoraVault/Forms/StrictDecoders.h"
#include "VelmoraVault/Roster/DeviceStatement.h"
#include "VelmoraVault/Roster/JSONValue.h"
#include "VelmoraVault/Roster/P256Signature.h"
#include "VelmoraVault/Roster/RosterChain.h"
#include "VelmoraVault/Roster/RosterPin.h"
#include "VelmoraVault/Roster/SignedAdmission.h"
#include "VelmoraVault/Support/Base64.h"
#include "VelmoraVault/Support/TimeText.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <random>

namespace velmora::testing {

using json = nlohmann::json;
using Reply = FakeDirectory::Reply;
using Request = FakeDirectory::Request;

namespace {

// Refusals in the handlers below go through here, so they share one body shape. Mind the argument
// order: the code comes before the readable text, although the body lists them the other way
// round.
Reply refuse(int status, const std::string& code, const std::string& error)
{
    return Reply::json(status, {{"error", error}, {"code", code}});
}

// Returns a reference into the state, so what callers write through it persists after the request.
json& marks(FakeDirectory::State& state)
{
    // The map is made on first use, so that the lookups by locator that follow work on an object
    // even in a fresh state.
    if (!state.data.contains("marks")) state.data["marks"] = json::object();
    return state.data["marks"];
}

// A missing key, a value that is not a string and an object that is not one all give an empty
// text. Callers therefore can't tell an absent field from an empty one, and treat both alike.
std::string textOf(const json& object, const char* key)
{
    if (!object.is_object()) return {};
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::string lower(std::string text)
{
    // The parameter is an unsigned char because std::tolower is undefined for negative values,
    // which a plain char can hold for bytes above 127.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Appends 16 random hex digits to the prefix, so "ch-" gives a text of 19 characters. The
// generator is seeded once per process and shared by later calls, so the values differ from run to
// run and a test can't expect a fixed one.
std::string randomID(const char* prefix)
{
    static std::mt19937_64 generator{std::random_device{}()};
    static const char* digits = "0123456789abcdef";
    std::string id = prefix;
    for (int i = 0; i < 16; ++i) id.push_back(digits[generator() % 16]);
    return id;
}

// The stored record of the path's locator, or none.
json* findMark(FakeDirectory::State& state, const std::smatch& match)
{
    // The path segment is decoded first, since records are keyed by the plain locator. The
    // returned pointer leads into the state, so handlers change the stored record through it.
    json& all = marks(state);
    const std::string locator = FakeDirectory::decoded(match[1].str());
    if (!all.contains(locator)) return nullptr;
    return &all[locator];
}

// Answers both for a locator with no record and for a key that speaks for no mark.
Reply notFound() { return refuse(404, "not-found", "There is no such mark."); }

// The stored chain verified afresh: what the fake believes is only what
// verifies.
RosterState verifiedState(const json& record, const std::string& locator)
{
    // The record must have a "chain" member, because reading a missing key of a const JSON object
    // is undefined. A chain that does not verify throws RosterChain::Failure.
    return RosterChain::verifyParsed(record["chain"], locator, &MarkLocator::of);
}

// The admissions of a body, each read with the version's locator and number;
// none when one does not read.
std::optional<std::vector<SignedAdmission>> readAdmissions(const json& list, const std::string& locator,
                                                           std::int64_t version)
{
    // An absent list arrives here as null and counts as no admissions, while a value of another
    // type is an error. One unreadable element rejects the whole list instead of being skipped.
    std::vector<SignedAdmission> out;
    if (list.is_null()) return out;
    if (!list.is_array()) return std::nullopt;
    for (const json& element : list) {
        auto admission = SignedAdmission::read(element, locator, version);
        if (!admission) return std::nullopt;
        out.push_back(std::move(*admission));
    }
    return out;
}

// The stored form of an admission: its body object with the locator and
// version it was made for.
json storedAdmission(const SignedAdmission& admission)
{
    // The two added fields make the stored object stand on its own: settleProblem reads stored
    // admissions from several versions back and has no single version number to supply for them.
    json object = admission.wireObject();
    object["locator"] = admission.admission.locator;
    object["version"] = admission.admission.version;
    return object;
}

// Checks that every entry `added` brings has a valid admission; an empty
// text when it holds, otherwise the refusal code.
std::string admissionProblem(const std::vector<SignedAdmission>& admissions, const std::vector<SignedRoster>& chain,
                             const std::vector<RosterEntry>& added)
{
    // The chain passed in must already end with the new version, as both callers arrange. A bad
    // admission refuses the request even if it belongs to no added entry.
    const Admissions::Result checked = Admissions::check(admissions, chain);
    if (!checked.problems.empty()) return "admission-invalid";
    // Only the valid admissions count here. A version that adds nobody passes with an empty list,
    // since there is nothing to look up.
    for (const RosterEntry& entry : added) {
        if (!Admissions::admission(entry.id, checked.valid)) return "admission-missing";
    }
    return {};
}

// What a careful directory refuses of a new version `next` on top of the
// verified chain `before`: a version its mark's own devices would refuse once
// it is on the list (signed too far ahead of the clock, or a change by a
// device still in its wait), judged with every admission that holds and the
// chain's cosignatures. An empty text when it passes, otherwise the refusal
// code.
std::string settleProblem(const json& storedAdmissions, const std::vector<SignedAdmission>& sent,
                          const std::vector<SignedRoster>& before, const json& wireChain, const SignedRoster& next,
                          const std::string& locator, Date now)
{
    // The sent admissions are not in the record yet, so they are joined with the stored ones
    // before judging. A stored one that does not read is left out rather than refused, as it is
    // not part of this request.
    std::vector<SignedAdmission> all = sent;
    if (storedAdmissions.is_array())
        for (const json& element : storedAdmissions)
            if (auto admission = SignedAdmission::read(element, locator, std::nullopt)) all.push_back(*admission);
    // The admissions are checked against the chain with the new version on top, because the sent
    // ones belong to that version and would find no place in the old chain.
    std::vector<SignedRoster> chain = before;
    chain.push_back(next);
    std::vector<AdmissionFields> fields;
    // Problems are passed over at this point and just the valid admissions are kept, since
    // admissionProblem has already refused bad ones among those sent.
    for (const SignedAdmission& admission : Admissions::check(all, chain).valid) fields.push_back(admission.admission);
    std::vector<SignedRosterWire> wire;
    for (const json& element : wireChain)
        // The generic value's reader carries the cosignature.
        if (auto version = SignedRosterWire::read(JSONValue::from(element))) wire.push_back(std::move(*version));
    // Cosigners come from the wire chain, which the caller passes with the new version already
    // appended. The settle check below takes the old chain and the new version as separate
    // arguments instead.
    std::vector<std::optional<Bytes>> cosigners = RosterChain::verifiedCosigners(wire);
    const RosterChain::NextVersionSettle settle =
        RosterChain::settleNextVersion(before, fields, next, now, kSettleWaitSeconds, cosigners);
    // Refused with the directory's own codes: a version signed later than
    // the directory's clock allows says the signer's clock is off; one that
    // skips its signer's wait says the signer is too new to make it.
    for (const RosterChain::SettleProblem& problem : settle.problems) {
        // The first problem with one of these two codes decides the answer. A problem with another
        // code is passed over here and does not refuse the version.
        if (problem.code == "signed-in-the-future") return "not-fresh";
        if (problem.code == "applied-before-its-wait") return "not-settled";
    }
    return {};
}

// A device's statement checked for itself and against the entry it speaks
// for; an empty text when it holds, otherwise the refusal code.
std::string statementProblem(const std::optional<SignedStatement>& statement, const Bytes& entryKey)
{
    // The order matters: the later checks dereference the statement, so an unreadable one has to
    // return first.
    if (!statement) return "statement-unreadable";
    if (!statement->isSelfConsistent()) return "statement-inconsistent";
    // The keys are compared as text, so the statement must spell its key exactly as
    // base64URLString writes the entry's bytes.
    if (statement->statement.signingKey != base64URLString(entryKey)) return "statement-key-mismatch";
    return {};
}

// The statement answers a challenge this directory issued to the statement's
// own signing key; an empty text when it does, otherwise the refusal code.
std::string challengeProblem(const FakeDirectory::State& state, const SignedStatement& statement)
{
    // Looked up with find because the state is const here and no challenge may have been issued
    // yet, in which case the map does not exist.
    const auto challenges = state.data.find("challenges");
    if (challenges == state.data.end() || !challenges->is_object()) return "unknown-challenge";
    const auto issued = challenges->find(statement.statement.challenge);
    // The map leads from challenge to the key text it was issued for. A challenge issued to one
    // key is therefore unknown when another key's statement names it.
    if (issued == challenges->end() || *issued != statement.statement.signingKey) return "unknown-challenge";
    return {};
}

// Custody counts as attested only when an attestation is present and the statement's status is
// "sent". The status is passed on as the reason in both cases, so a status of "sent" without an
// attestation gives "not_attested" with the reason "sent".
json custodyFor(const SignedStatement& statement, Date now)
{
    const bool attested = statement.attestation && statement.statement.attestationStatus == "sent";
    return {{"class", attested ? "apple_attested" : "not_attested"},
            {"reason", statement.statement.attestationStatus},
            {"confirmed_at", timeString(now)}};
}

// Built from the raw device object as well as its parsed statement, so the signed parts are kept
// just as they were sent. Callers pass a statement that was read from this same object.
json evidenceRecord(const json& device, const SignedStatement& statement, Date now)
{
    json record = json::object();
    record["statement"] = device["statement"];
    record["statement_signature"] = device["statement_signature"];
    // A missing attestation is stored as null, so that readers find the key in every evidence
    // record.
    record["attestation"] = device.contains("attestation") ? device["attestation"] : json(nullptr);
    record["recorded_at"] = timeString(now);
    record["custody"] = custodyFor(statement, now);
    return record;
}

// The pointer leads into the given roster and is valid only while that roster lives, so callers
// must keep the verified state in a variable rather than pass a temporary one.
const RosterEntry* entryWithKey(const Roster& roster, const Bytes& key)
{
    for (const RosterEntry& entry : roster.entries)
        if (entry.publicKey == key) return &entry;
    return nullptr;
}

bool verifiesWith(const std::string& keyText, const std::string& signatureText, const Bytes& message)
{
    // Both texts come straight from requests. One that does not decode makes the result false, the
    // same as a signature that does not match, so callers need no separate check.
    const auto key = base64URLDecodeStrict(keyText);
    const auto signature = base64URLDecodeStrict(signatureText);
    return key && signature && verifyP256(*key, *signature, message, SignatureForm::derThenRaw);
}

// Gives just the id and the time, because the endpoints that use it answer unsigned reads. The
// full hold, with the waiting roster, is answered only to a signed read. No hold gives null.
json holdSummary(const json& hold)
{
    if (!hold.is_object()) return nullptr;
    return {{"id", hold["id"]}, {"effective_at", hold["effective_at"]}};
}

// The entry as the mark endpoints answer it: locator, key, time made and the
// public name when there is one.
json entryOf(const json& record, const std::string& locator)
{
    json mark = {{"locator", locator}, {"public_key", record["public_key"]}, {"created_at", record["created_at"]}};
    if (record.contains("label") && record["label"].is_string()) mark["label"] = record["label"];
    // A sample mark says so, with or without words of its own.
    for (const char* key : {"mark_kind", "kind_words"})
        if (record.contains(key)) mark[key] = record[key];
    return mark;
}

// A mark registered by its key alone, with no device list yet; a key the
// directory knows gets its entry back unchanged.
Reply bareRegistration(FakeDirectory::State& state, const json& body, const std::string& locator, Date now)
{
    json& all = marks(state);
    // The first registration wins: a repeated one changes neither the creation time nor the label,
    // even if it brings another label.
    if (!all.contains(locator)) {
        json record = json::object();
        record["public_key"] = body["public_key"];
        record["created_at"] = timeString(now);
        // An empty chain is the sign of a mark registered by its key alone. Other handlers test
        // for it before they verify, because such a mark has no head to read.
        record["chain"] = json::array();
        record["admissions"] = json::array();
        record["evidence"] = json::object();
        record["hold"] = nullptr;
        const std::string label = textOf(body, "label");
        if (!label.empty()) record["label"] = label;
        all[locator] = record;
    }
    return Reply::json(200, {{"mark", entryOf(all[locator], locator)}});
}

// The locator of the mark a key speaks for: its own mark, or a mark whose
// current device list holds the key.
std::optional<std::string> markOfKey(FakeDirectory::State& state, const Bytes& key)
{
    json& all = marks(state);
    // The key's own mark is tried first, so a key that has a mark and is also on another mark's
    // list speaks for its own.
    const std::string own = MarkLocator::of(key);
    if (all.contains(own)) return own;
    for (auto& [locator, record] : all.items()) {
        if (record["chain"].empty()) continue;
        // A chain that fails to verify is passed over, so one broken record, such as a test can
        // make with edit, does not stop the search through the other marks.
        try {
            const RosterState verified = verifiedState(record, locator);
            // Only the head's entries count, so a device that was once listed and has since been
            // removed no longer speaks for the mark.
            if (entryWithKey(verified.head, key) != nullptr) return locator;
        } catch (const std::exception&) {
        }
    }
    return std::nullopt;
}

// A public name set (or, when empty, removed) under the key's signature over
// the name statement.
Reply nameChange(FakeDirectory::State& state, const json& body, const Bytes& key)
{
    // The locator is worked out from the key and not taken from the body. It is also part of the
    // signed bytes, so a signature made for one mark's name does not verify for another's.
    const std::optional<std::string> locator = markOfKey(state, key);
    if (!locator) return notFound();
    const std::string label = textOf(body, "label");
    const std::string signedAt = textOf(body, "signed_at");
    if (!parseTimeMillis(signedAt)) return refuse(400, "bad-request", "The signing time does not read.");
    if (!verifiesWith(textOf(body, "public_key"), textOf(body, "signature"),
                      Canonical::labelBytes(*locator, label, signedAt)))
        return refuse(401, "bad-signature", "The name is not signed by the mark's key.");
    json& record = marks(state)[*locator];
    // A body without a label reads as an empty one here, so it removes the name too, provided the
    // signature covers the empty text.
    if (label.empty())
        record.erase("label");
    else
        record["label"] = label;
    return Reply::json(200, {{"mark", entryOf(record, *locator)}});
}

} // namespace

// The handlers keep a pointer to the clock and read it at each request, so a test can move the
// time between calls. The clock must outlive the handlers installed here.
void FakeMarks::install(FakeDirectory& fake, const Clock& clock)
{
    const Clock* c = &clock;
    // The base text is copied into the handlers once, at install. It has to be final by then,
    // since requests must name exactly this audience.
    const std::string audience = fake.baseText();

    fake.on("POST", "/api/attest/challenge", [audience](const Request& request, const std::smatch&, auto& state) {
        const json body = request.json();
        // The check for an object comes first because value() throws on JSON of another type. A
        // bad body then yields empty texts, which fail the audience check below.
        const json request_ = body.is_object() ? body.value("request", json()) : json();
        const std::string at = textOf(request_, "at");
        const std::string key = textOf(request_, "signing_key");
        if (textOf(request_, "audience") != audience || !parseTimeMillis(at))
            return refuse(400, "bad-request", "The challenge request is not for this directory.");
        // The signature covers the audience, the key and the time, so a key gets a challenge only
        // when its holder asked for one from this directory.
        if (!verifiesWith(key, textOf(body, "signature"), Canonical::challengeRequestBytes(audience, key, at)))
            return refuse(401, "bad-signature", "The challenge request is not signed by its key.");
        const std::string challenge = randomID("ch-");
        // Stored under the challenge with the key text as it was sent. challengeProblem later
        // compares that text with the key named in the statement.
        state.data["challenges"][challenge] = key;
        return Reply::json(200, {{"challenge", challenge}});
    });

    // One endpoint serves three requests, told apart by their fields. A "signature" makes it a
    // name change, a body without "genesis" registers the bare key, and one with "genesis"
    // registers the mark with its first version. The signature is tested first, so it decides even
    // if a genesis is also there.
    fake.on("POST", "/api/marks", [c](const Request& request, const std::smatch&, auto& state) {
        const json body = request.json();
        if (!body.is_object()) return refuse(400, "bad-request", "The body is not an object.");
        const auto publicKey = base64URLDecodeStrict(textOf(body, "public_key"));
        if (!publicKey || Canonical::keyClass(*publicKey) != "p256")
            return refuse(400, "bad-key", "The mark's key is not a P-256 key.");
        if (body.contains("signature")) return nameChange(state, body, *publicKey);
        const std::string locator = MarkLocator::of(*publicKey);
        if (!body.contains("genesis")) return bareRegistration(state, body, locator, c->now());
        // A mark registered by its key alone may still bring its first version.
        if (marks(state).contains(locator) && !marks(state)[locator]["chain"].empty())
            return refuse(409, "mark-exists", "The mark is already registered.");

        // The genesis is wrapped in a list of one, so it goes through the same chain verification
        // as a longer chain and is later stored in that form.
        const json genesis = body.value("genesis", json());
        const json chain = json::array({genesis});
        RosterState verified;
        try {
            verified = RosterChain::verifyParsed(chain, locator, &MarkLocator::of);
        } catch (const RosterChain::Failure& failure) {
            return refuse(422, std::string(failure.code()), "The genesis version does not verify.");
        }
        // Verifying shows only that the version is sound in itself. This ties it to the request:
        // its root key must be the key being registered, or a mark could start with a list rooted
        // in another key.
        if (verified.head.rootPublicKey != *publicKey || verified.version != 1)
            return refuse(422, "not-genesis", "The genesis version is not the mark's first.");

        // The version is fixed at 1, because this admission can only belong to the genesis. The
        // genesis entries need valid admissions like entries added later, so the whole first list
        // is passed as added.
        const auto admission = SignedAdmission::read(body.value("admission", json()), locator, 1);
        if (!admission) return refuse(400, "bad-admission", "The admission does not read.");
        const std::string problem = admissionProblem({*admission}, verified.chain, verified.head.entries);
        if (!problem.empty()) return refuse(422, problem, "The admission does not hold.");

        const json device = body.value("device", json());
        const auto entryID = Uuid::parse(textOf(device, "entry_id"));
        // The ids are compared in lower case, as their texts may differ in case and still name the
        // same entry. Evidence and key rows use the lower-case form as well.
        if (!entryID || lower(admission->admission.entryID) != entryID->lowerText())
            return refuse(422, "entry-mismatch", "The device is not the admitted entry.");
        const RosterEntry* entry = nullptr;
        for (const RosterEntry& e : verified.head.entries)
            if (e.id == *entryID) entry = &e;
        if (entry == nullptr) return refuse(422, "entry-mismatch", "The device is not on the genesis version.");
        // The device object carries the statement itself. It is checked against the key of the
        // entry found on the verified list, not against a key the device names.
        const auto statement = SignedStatement::fromJSONObject(device);
        const std::string statementIssue = statementProblem(statement, entry->publicKey);
        if (!statementIssue.empty()) return refuse(422, statementIssue, "The device statement does not hold.");
        if (!challengeProblem(state, *statement).empty())
            return refuse(422, "unknown-challenge", "The statement answers no challenge of this directory.");

        // The checks are done at this point and writing starts. One reading of the clock serves
        // both the creation time and the evidence, so they agree.
        const Date now = c->now();
        json record = json::object();
        record["public_key"] = body["public_key"];
        record["created_at"] = timeString(now);
        record["chain"] = chain;
        record["admissions"] = json::array({storedAdmission(*admission)});
        record["evidence"] = json::object();
        record["evidence"][entryID->lowerText()] = evidenceRecord(device, *statement, now);
        record["hold"] = nullptr;
        marks(state)[locator] = record;
        // The device key the registration carries becomes the mark's first
        // device-key row, as a published one would.
        if (device.contains("device_key") && device["device_key"].is_object()) {
            json& rows = state.data["keyRows"][locator];
            // A locator without rows yet gives null here, which is turned into a list before the
            // first row is added.
            if (!rows.is_array()) rows = json::array();
            // The row is put together from three places: the signing key from the verified
            // statement, the wrapping key from the device object, and the time and signature from
            // its "device_key" part.
            rows.push_back({{"entry_id", entryID->lowerText()},
                            {"signing_key", statement->statement.signingKey},
                            {"wrapping_key", textOf(device, "wrapping_key")},
                            {"published_at", textOf(device["device_key"], "published_at")},
                            {"signature", textOf(device["device_key"], "signature")}});
        }
        const json custody = record["evidence"][entryID->lowerText()]["custody"];
        return Reply::json(201, {{"mark", {{"locator", locator}}},
                                 {"roster", {{"version", 1}, {"head_hash", base64URLString(verified.headHash)}}},
                                 {"device", {{"entry_id", entryID->lowerText()}, {"custody", custody}}}});
    });

    fake.on("GET", "/api/marks/([^/]+)", [](const Request&, const std::smatch& match, auto& state) {
        json* record = findMark(state, match);
        if (record == nullptr) return notFound();
        const std::string locator = FakeDirectory::decoded(match[1].str());
        // A mark without a chain is answered without "authority", which is how a caller can tell
        // that it has no device list yet.
        if ((*record)["chain"].empty()) return Reply::json(200, {{"mark", entryOf(*record, locator)}});
        const RosterState verified = verifiedState(*record, locator);
        // The figures are worked out from the freshly verified head at each read, so they can't
        // drift from the stored chain.
        json authority = {{"kind", "roster"},
                          {"roster_version", verified.version},
                          {"head_hash", base64URLString(verified.headHash)},
                          {"devices", verified.head.devices().size()},
                          {"members", verified.head.members().size()},
                          {"recovery_kit", verified.head.hasRecoveryKey()}};
        // The key is left out when nothing is held, unlike in the device list, where it is then
        // null.
        if ((*record)["hold"].is_object()) authority["hold"] = holdSummary((*record)["hold"]);
        json mark = entryOf(*record, locator);
        mark["authority"] = authority;
        return Reply::json(200, {{"mark", mark}});
    });

    fake.on("GET", "/api/marks/([^/]+)/roster", [](const Request& request, const std::smatch& match, auto& state) {
        json* record = findMark(state, match);
        if (record == nullptr) return notFound();
        json chain = (*record)["chain"];
        if (const auto upto = request.param("upto")) {
            std::int64_t limit = 0;
            // The whole text must be a number: "3" is taken, while "3x", "+3", an empty text and a
            // number too large for 64 bits are refused. Comparing the end pointer is what catches
            // trailing characters, which from_chars itself accepts.
            const auto [end, error] = std::from_chars(upto->data(), upto->data() + upto->size(), limit);
            if (error != std::errc() || end != upto->data() + upto->size())
                return refuse(400, "bad-request", "The upper version is not a number.");
            json limited = json::array();
            for (const json& version : chain)
                if (version["roster"]["version"].get<std::int64_t>() <= limit) limited.push_back(version);
            chain = limited;
        }
        // The version and the admissions describe the full chain even when "upto" shortens it. For
        // a chain of five and upto=3 the answer has three versions but "version" is 5, so the
        // caller sees that more exist.
        json answer = {{"chain", chain},
                       {"admissions", (*record)["admissions"]},
                       {"version", (*record)["chain"].size()}};
        if ((*record)["hold"].is_object()) answer["hold"] = holdSummary((*record)["hold"]);
        return Reply::json(200, answer);
    });

    // Takes one new version on top of the head. It either extends the chain or, when a test has
    // planned it, is parked as a hold, and in both cases only after the same checks.
    fake.on("POST", "/api/marks/([^/]+)/roster", [c](const Request& request, const std::smatch& match, auto& state) {
        json* record = findMark(state, match);
        if (record == nullptr) return notFound();
        const std::string locator = FakeDirectory::decoded(match[1].str());
        const json body = request.json();
        if (!body.is_object() || !body.contains("roster") || !body["roster"].is_object())
            return refuse(400, "bad-request", "The roster is missing.");
        if (textOf(body["roster"], "locator") != locator)
            return refuse(422, "locator-mismatch", "The version is for another mark.");
        const json& versionNumber = body["roster"]["version"];
        if (!versionNumber.is_number_integer()) return refuse(400, "bad-request", "The version has no number.");
        // Versions count from 1 without gaps, so the length of the chain is also the number of its
        // head. A change made with edit must keep this true.
        const std::int64_t head = static_cast<std::int64_t>((*record)["chain"].size());
        const std::int64_t version = versionNumber.get<std::int64_t>();
        const bool held = (*record)["hold"].is_object();
        // With a chain of three, version 3 is a conflict, 5 is a gap and only 4 goes on. A held
        // version is not in the chain, so the version that cancels it has the same number as the
        // held one.
        if (version <= head) return refuse(409, "version-conflict", "That version number is taken.");
        if (version != head + 1) return refuse(422, "version-gap", "The version does not follow the head.");

        // Only the known fields are copied, so nothing else from the body reaches the stored
        // chain. A missing signature or signer becomes null and is left for the verification to
        // refuse.
        json next = {{"roster", body["roster"]}, {"signature", body.value("signature", json())},
                     {"signed_by", body.value("signed_by", json())}};
        if (body.contains("cosignature")) next["cosignature"] = body["cosignature"];
        json chain = (*record)["chain"];
        // The state before the change is kept, since the comparison of entries, the settle check
        // and the search for the signer need the old list. The chain is a copy, so the record
        // stays untouched until the version is accepted.
        const RosterState before = verifiedState(*record, locator);
        chain.push_back(next);
        RosterState after;
        try {
            after = RosterChain::verifyParsed(chain, locator, &MarkLocator::of);
        } catch (const RosterChain::Failure& failure) {
            return refuse(422, std::string(failure.code()), "The version does not verify.");
        }
        const auto admissions = readAdmissions(body.value("admissions", json()), locator, version);
        if (!admissions) return refuse(400, "bad-admission", "An admission does not read.");
        // Over a held version only one with the head's entries is taken: it
        // cancels the held change.
        if (held && after.head.entries != before.head.entries)
            return refuse(409, "version-conflict", "A change is waiting.");
        // The added entries are those that need admissions and may bring a device statement. The
        // removed ones are named in a hold.
        const RosterChain::Delta delta = RosterChain::rosterDelta(before.head, after.head);
        const std::string problem = admissionProblem(*admissions, after.chain, delta.added);
        if (!problem.empty()) return refuse(422, problem, "The admissions do not hold.");
        const Date now = c->now();
        // The old chain is passed as verified versions, but the wire chain already includes the
        // new one, because its cosignature is read from there.
        const std::string unsettled = settleProblem((*record)["admissions"], *admissions, before.chain, chain,
                                                    after.chain.back(), locator, now);
        if (!unsettled.empty()) return refuse(422, unsettled, "The version is not settled.");

        // Kept aside until the version enters the chain, as the checks may still refuse it or a
        // planned hold may park it.
        std::optional<std::pair<std::string, json>> evidence;
        if (body.contains("device")) {
            const auto statement = SignedStatement::fromJSONObject(body["device"]);
            const RosterEntry* entry = nullptr;
            // The entry is found by the key in the statement, and only among the entries this
            // version adds. An unreadable statement matches none and is answered as a key
            // mismatch.
            for (const RosterEntry& added : delta.added)
                if (statement && base64URLString(added.publicKey) == statement->statement.signingKey) entry = &added;
            if (entry == nullptr) return refuse(422, "statement-key-mismatch", "The device is not added here.");
            const std::string issue = statementProblem(statement, entry->publicKey);
            if (!issue.empty()) return refuse(422, issue, "The device statement does not hold.");
            if (!challengeProblem(state, *statement).empty())
                return refuse(422, "unknown-challenge", "The statement answers no challenge of this directory.");
            evidence.emplace(entry->id.lowerText(), evidenceRecord(body["device"], *statement, now));
        }

        json stored = json::array();
        for (const SignedAdmission& admission : *admissions) stored.push_back(storedAdmission(admission));

        json& control = state.data["marks_control"];
        // The plan is looked at only after the checks have passed, so a refused version does not
        // use it up.
        if (control.is_object() && control.contains("hold_next")) {
            // Copied before the erase, which would destroy the value a reference led to. Erasing
            // it means that one plan holds one publish and the next goes through as usual.
            const json plan = control["hold_next"];
            control.erase("hold_next");
            const RosterEntry* signer = entryWithKey(before.head, after.chain.back().signedBy);
            json removes = json::array();
            for (const RosterEntry& entry : delta.removed) removes.push_back(entry.id.lowerText());
            // The hold keeps the whole signed version with its admissions, while the chain stays
            // at "base_version". With a head of 3, the hold has version 4 and base version 3.
            json hold = {{"id", randomID("hold-")},
                         {"version", version},
                         {"base_version", head},
                         {"reason", plan["reason"]},
                         {"created_at", timeString(now)},
                         {"effective_at", plan["effective_at"]},
                         {"roster", next["roster"]},
                         {"signature", next["signature"]},
                         {"signed_by", next["signed_by"]},
                         {"admissions", stored},
                         {"removes", removes},
                         {"acts_by_removed", 0}};
            // The signer is looked up in the list before the change, so a version by which a
            // device removes itself still names it. The field is left out when the key is not on
            // that list.
            if (signer != nullptr) hold["signed_by_entry"] = signer->id.lowerText();
            (*record)["hold"] = hold;
            // Status 202 tells the caller that the version was received but is not the head, in
            // contrast to the 200 of an accepted one.
            return Reply::json(202, {{"held",
                                      {{"id", hold["id"]},
                                       {"version", version},
                                       {"reason", hold["reason"]},
                                       {"effective_at", hold["effective_at"]}}}});
        }

        (*record)["chain"] = chain;
        (*record)["hold"] = nullptr;
        // Admissions are added to those of earlier versions and not put in their place, because
        // later settle checks judge with the admissions of the whole chain.
        for (json& admission : stored) (*record)["admissions"].push_back(admission);
        if (evidence) (*record)["evidence"][evidence->first] = evidence->second;
        // An admission naming a join offer ends that offer "admitted"; the
        // joining device's statement becomes its evidence and its device key
        // is published.
        json& joinOffers = state.data["join_offers"];
        for (const SignedAdmission& admission : *admissions) {
            // An admission without an offer id gives an empty text and is skipped below. Offers
            // are looked up by the lower-case id, so their keys must be stored that way.
            const std::string offerID = lower(admission.admission.offerID.value_or(std::string()));
            // No offers at all leaves a null here, so the type is tested before the lookup. An id
            // that matches no offer is ignored and the version is still accepted.
            if (offerID.empty() || !joinOffers.is_object() || !joinOffers.contains(offerID)) continue;
            json& offer = joinOffers[offerID];
            const std::string entryID = lower(admission.admission.entryID);
            offer["state"] = "admitted";
            offer["admitted"] = {{"locator", locator}, {"version", version}, {"entry_id", entryID}};
            const json& bundle = offer["bundle"];
            // A bundle whose statement does not read adds no evidence, but its offer is still
            // marked as admitted.
            if (const auto statement = SignedStatement::fromJSONObject(bundle))
                (*record)["evidence"][entryID] = evidenceRecord(bundle, *statement, now);
            if (bundle.contains("device_key") && bundle["device_key"].is_object()) {
                json& rows = state.data["keyRows"][locator];
                if (!rows.is_array()) rows = json::array();
                // Both keys come from the "offer" part of the bundle, unlike at registration,
                // where the statement and the device object supply them. Fields that are absent
                // are stored as null.
                rows.push_back({{"entry_id", entryID},
                                {"signing_key", bundle["offer"].value("signing_key", json())},
                                {"wrapping_key", bundle["offer"].value("wrapping_key", json())},
                                {"published_at", bundle["device_key"].value("published_at", json())},
                                {"signature", bundle["device_key"].value("signature", json())}});
            }
        }
        return Reply::json(200, {{"version", version}, {"head_hash", base64URLString(after.headHash)}});
    });

    // Answers the full hold, including the waiting roster, and so asks for a signed read. The
    // three query parameters are the reader's key, the time and the signature.
    fake.on("GET", "/api/marks/([^/]+)/roster/hold",
            [audience](const Request& request, const std::smatch& match, auto& state) {
                json* record = findMark(state, match);
                if (record == nullptr) return notFound();
                const std::string locator = FakeDirectory::decoded(match[1].str());
                const auto by = request.param("by");
                const auto at = request.param("at");
                const auto sig = request.param("sig");
                if (!by || !at || !sig) return refuse(401, "unsigned", "The read is not signed.");
                const auto key = base64URLDecodeStrict(*by);
                const RosterState verified = verifiedState(*record, locator);
                bool amender = false;
                // The reader is compared with the amenders of the verified state, not with its
                // full entry list. A key that does not decode matches none and ends in the same
                // refusal as a stranger's.
                for (const RosterEntry& entry : verified.amenders) amender = amender || (key && entry.publicKey == *key);
                // The signed bytes include the audience and the locator, so a signature made for
                // reading one mark's hold does not open another's.
                if (!amender || !verifiesWith(*by, *sig, Canonical::holdReadBytes(audience, locator, *at)))
                    return refuse(403, "forbidden", "The read is not signed by a device of the mark.");
                return Reply::json(200, {{"hold", (*record)["hold"]}});
            });

    // Joins three sources by entry id: the verified head gives the entries, the admissions give
    // the path and the evidence gives custody and platform. Fields whose source has nothing for an
    // entry are left out.
    const auto deviceList = [](const Request&, const std::smatch& match, auto& state) {
        json* record = findMark(state, match);
        if (record == nullptr) return notFound();
        const std::string locator = FakeDirectory::decoded(match[1].str());
        if ((*record)["chain"].empty()) return Reply::json(200, {{"mark", entryOf(*record, locator)}});
        const RosterState verified = verifiedState(*record, locator);
        json devices = json::array();
        for (const RosterEntry& entry : verified.head.entries) {
            const std::string id = entry.id.lowerText();
            // Zero means not found yet, which works because versions start at 1. The chain runs
            // from oldest to newest, so the first hit stays: an entry present in versions 2, 3 and
            // 4 gets 2.
            std::int64_t addedIn = 0;
            for (const SignedRoster& version : verified.chain) {
                for (const RosterEntry& e : version.roster.entries)
                    if (addedIn == 0 && e.id == entry.id) addedIn = version.roster.version;
            }
            json device = {{"entry_id", id},
                           {"kind", entry.kind.rawValue()},
                           {"label", entry.label},
                           {"added_in_version", addedIn},
                           {"added_at", timeString(entry.addedAt)}};
            // The loop does not stop at a match, so when an entry has several admissions, the path
            // of the last stored one is shown.
            for (const json& admission : (*record)["admissions"])
                if (lower(textOf(admission, "entry_id")) == id) device["path"] = admission["path"];
            if ((*record)["evidence"].contains(id)) {
                const json& evidence = (*record)["evidence"][id];
                device["custody"] = evidence["custody"];
                device["platform"] = evidence["statement"]["platform"];
                device["presence"] = evidence["statement"]["presence"];
                // Says only whether the statement names a wrapping key, without giving the key
                // itself.
                device["wrapping_key_published"] = !textOf(evidence["statement"], "wrapping_key").empty();
            }
            devices.push_back(device);
        }
        json answer = {{"locator", locator},
                       {"version", verified.version},
                       {"head_hash", base64URLString(verified.headHash)},
                       {"devices", devices},
                       {"hold", holdSummary((*record)["hold"])}};
        return Reply::json(200, answer);
    };
    fake.on("GET", "/api/marks/([^/]+)/devices", deviceList);

    fake.on("GET", "/api/marks/([^/]+)/devices/([^/]+)/evidence",
            [](const Request&, const std::smatch& match, auto& state) {
                json* record = findMark(state, match);
                if (record == nullptr) return notFound();
                // The id is used as it comes, with no change of case, while evidence is stored
                // under lower-case ids. A path with an upper-case id therefore finds nothing.
                const std::string id = FakeDirectory::decoded(match[2].str());
                if (!(*record)["evidence"].contains(id))
                    return refuse(404, "not-found", "The device presented no evidence.");
                // This is a copy, so removing the custody affects only the answer. The stored
                // record keeps it for the device list.
                json evidence = (*record)["evidence"][id];
                evidence.erase("custody");
                return Reply::json(200, evidence);
            });

    // Lets a device already on the list present a new statement without a new version of the
    // roster.
    fake.on("POST", "/api/marks/([^/]+)/device-statements",
            [c](const Request& request, const std::smatch& match, auto& state) {
                json* record = findMark(state, match);
                if (record == nullptr) return notFound();
                const std::string locator = FakeDirectory::decoded(match[1].str());
                const json body = request.json();
                const auto statement = SignedStatement::fromJSONObject(body);
                const RosterState verified = verifiedState(*record, locator);
                const RosterEntry* entry = nullptr;
                // Only entries of the current head are searched, so a removed device can't renew
                // its evidence. An unreadable statement matches no entry and gets the key mismatch
                // answer.
                for (const RosterEntry& e : verified.head.entries)
                    if (statement && base64URLString(e.publicKey) == statement->statement.signingKey) entry = &e;
                if (entry == nullptr) return refuse(422, "statement-key-mismatch", "The key is not on the list.");
                const std::string issue = statementProblem(statement, entry->publicKey);
                if (!issue.empty()) return refuse(422, issue, "The device statement does not hold.");
                if (!challengeProblem(state, *statement).empty())
                    return refuse(422, "unknown-challenge", "The statement answers no challenge of this directory.");
                // The new record replaces the earlier evidence of the entry as a whole, so no
                // attestation from a previous statement is carried over.
                const json evidence = evidenceRecord(body, *statement, c->now());
                (*record)["evidence"][entry->id.lowerText()] = evidence;
                return Reply::json(200, {{"custody", evidence["custody"]}});
            });
}

// Leaves a plan in the state for the next version that passes the checks, whichever mark it is
// for. There is room for one plan, so a second call before that publish replaces the first.
void FakeMarks::holdNextPublish(FakeDirectory& fake, const std::string& reason, Date effectiveAt)
{
    fake.withState([&](FakeDirectory::State& state) {
        state.data["marks_control"]["hold_next"] = {{"reason", reason}, {"effective_at", timeString(effectiveAt)}};
    });
}

// Here the hold has no time at which it takes effect. The null goes unchanged into the stored hold
// and into the answers that show it.
void FakeMarks::holdNextPublish(FakeDirectory& fake, const std::string& reason)
{
    fake.withState([&](FakeDirectory::State& state) {
        state.data["marks_control"]["hold_next"] = {{"reason", reason}, {"effective_at", nullptr}};
    });
}

// Returns a copy, so changing it has no effect on the directory; edit is the way to do that. An
// unknown locator gives a null value and not an error.
json FakeMarks::mark(FakeDirectory& fake, const std::string& locator)
{
    json out;
    fake.withState([&](FakeDirectory::State& state) {
        if (marks(state).contains(locator)) out = marks(state)[locator];
    });
    return out;
}

std::vector<std::string> FakeMarks::withChains(FakeDirectory& fake)
{
    std::vector<std::string> out;
    fake.withState([&](FakeDirectory::State& state) {
        // Marks registered by their key alone have an empty chain and are left out. The check for
        // the key also covers records from which a test has removed it.
        for (const auto& [locator, record] : marks(state).items())
            if (record.contains("chain") && !record["chain"].empty()) out.push_back(locator);
    });
    return out;
}

// The function works on the stored record itself and nothing is verified afterwards. A chain it
// breaks shows up only when a handler next verifies it. For an unknown locator the function is not
// called.
void FakeMarks::edit(FakeDirectory& fake, const std::string& locator, const std::function<void(json&)>& f)
{
    fake.withState([&](FakeDirectory::State& state) {
        if (marks(state).contains(locator)) f(marks(state)[locator]);
    });
}

std::string FakeMarks::registerKey(FakeDirectory& fake, const Bytes& publicKeyDER, Date now)
{
    const std::string locator = MarkLocator::of(publicKeyDER);
    fake.withState([&](FakeDirectory::State& state) {
        // Takes the same path as a bare registration by request, but without its check that the
        // key is a P-256 key. A key that is already registered keeps its record, and the locator
        // is returned in either case.
        bareRegistration(state, json{{"public_key", base64URLString(publicKeyDER)}}, locator, now);
    });
    return locator;
}

} // namespace velmora::testing
