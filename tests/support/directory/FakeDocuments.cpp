/*
 * Registers handlers that publish, read and withdraw signed documents on the fake directory, with
 * time stamp and signatures checked before a request changes anything. Signatures are checked
 * against device keys that a test puts in the shared state, so setDeviceKeys has to run before a
 * publish or withdrawal for that locator can succeed. Accepted records are stored by code as an
 * array of listings, which the read handler returns as it stands. A test can also add a listing
 * directly, past the checks. Handlers hold the state's lock, so a check and the change after it
 * happen as one step.
 */
#include "tests/support/directory/FakeDocuments.h"

#include "VelmoraVault/Forms/Canonical.h"
#include "VelmoraVault/Forms/DomainTags.h"
#include "VelmoraVault/Forms/SigningBytes.h"
#include "VelmoraVault/Forms/StrictDecoders.h"
#include "VelmoraVault/Roster/P256Signature.h"
#include "VelmoraVault/Support/Base64.h"
#include "VelmoraVault/Support/TimeText.h"

#include <cmath>

namespace velmora::testing {

using json = nlohmann::json;
using Reply = FakeDirectory::Reply;
using Request = FakeDirectory::Request;

namespace {

// Applies on both sides of the clock: a stamp 300 seconds early or late still passes, one 301
// seconds off does not.
constexpr double kFreshSeconds = 300;

// Puts the code at the top level of the body, whereas notFresh nests its code under "detail".
Reply refuse(int status, const std::string& code, const std::string& error)
{
    return Reply::json(status, {{"error", error}, {"code", code}});
}

// A missing key, a value that is not a string and a parent that is not an object, such as a
// discarded parse result, all read as empty text, so a malformed body throws nothing here.
std::string text(const json& object, const char* key)
{
    if (!object.is_object()) return {};
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Whether any device key of the mark (or only those of `entry`, when given)
// verifies the signature; signatures read as DER or raw r||s.
bool signedByMark(const json& state, const std::string& locator, const Bytes& message, const std::string& signature,
                  const std::string& entry = {})
{
    const auto sig = base64DecodeEitherAlphabet(signature);
    // The contains checks must come first: the state is const here, and operator[] on a const json
    // object requires the key to exist. A locator without keys counts as unsigned.
    if (!sig || !state.contains("documentKeys") || !state["documentKeys"].contains(locator)) return false;
    for (const json& key : state["documentKeys"][locator]) {
        if (!entry.empty() && key["entry_id"].get<std::string>() != entry) continue;
        const auto der = base64URLDecodeStrict(key["key"].get<std::string>());
        // A stored key that does not decode is passed over and the next one is tried.
        if (der && verifyP256(*der, *sig, message, SignatureForm::derThenRaw)) return true;
    }
    return false;
}

bool fresh(const Clock& clock, const std::string& at)
{
    try {
        // Dividing by 1000 brings the parsed stamp to the clock's unit: 1700000000000 becomes
        // 1700000000.
        const double when = static_cast<double>(Canonical::parseTime(at)) / 1000.0;
        return std::fabs(when - clock.now().secondsSince1970) <= kFreshSeconds;
    } catch (const Canonical::StrictError&) {
        // A stamp that does not parse counts as stale, so the client gets the not-fresh answer and
        // the exception stays out of the handler.
        return false;
    }
}

Reply notFresh()
{
    return Reply::json(400, {{"detail", {{"code", "not-fresh"}, {"message", "The time stamp is not current."}}}});
}

} // namespace

// Replaces the locator's whole key list, so a key left out of a later call no longer verifies.
// Keys are stored as base64url text, the form signedByMark decodes.
void FakeDocuments::setDeviceKeys(FakeDirectory& fake, const std::string& locator,
                                  const std::vector<std::pair<std::string, Bytes>>& keys)
{
    fake.withState([&](FakeDirectory::State& state) {
        json list = json::array();
        for (const auto& [entry, der] : keys) list.push_back({{"entry_id", entry}, {"key", base64URLString(der)}});
        state.data["documentKeys"][locator] = list;
    });
}

void FakeDocuments::install(FakeDirectory& fake, const Clock& clock)
{
    // The handlers keep this pointer and ask the clock at each request, not once at install.
    const Clock* c = &clock;
    fake.on("POST", "/api/documents", [c](const Request& request, const std::smatch&, FakeDirectory::State& state) {
        const json body = request.json();
        // The record is JSON text inside the JSON body. With exceptions turned off, bad text gives
        // a discarded value that the 400 below answers.
        const json record = json::parse(text(body, "record"), nullptr, false);
        const std::string at = text(body, "signed_at");
        const std::string locator = text(record, "locator");
        const std::string code = text(record, "code");
        const auto statement = base64URLDecodeStrict(text(record, "statement_b64url"));
        if (!record.is_object() || locator.empty() || code.empty() || !statement)
            return refuse(400, "bad-request", "The record does not read.");
        if (!fresh(*c, at)) return notFresh();
        // Taken over the decoded statement bytes, not their base64url text. This hash goes into
        // the publish message and later identifies the listing for repeats and withdrawals.
        const std::string statementHash = Canonical::sha256Hex(*statement);
        const Bytes publish = Canonical::bytes(
            {Canonical::documentPublishTag, locator, text(record, "doc_sha256"), statementHash, at});
        // The publish message may be signed by any device key of the mark; the record's own
        // signature below is tied to the entry the record names.
        if (!signedByMark(state.data, locator, publish, text(body, "signature")))
            return refuse(401, "bad-signature", "The publish statement is not signed by the mark.");
        if (!signedByMark(state.data, locator, *statement, text(record, "signature_b64url"), text(record, "entry_id")))
            return refuse(422, "record-signature", "The record is not signed by its device.");
        // Indexing creates a null for a new code, which the loop walks as empty and push_back
        // turns into an array. It stays after the checks so that a refused publish leaves no empty
        // code behind.
        json& list = state.data["documents"][code];
        // Publishing the same statement again succeeds without a second listing, so a client can
        // retry after a lost answer; the first published_at stays.
        for (const json& s : list)
            if (s["statement_sha256"] == statementHash) return Reply::json(200, {{"status", "published"}});
        list.push_back({{"locator", locator},
                        {"entry_id", text(record, "entry_id")},
                        {"statement_sha256", statementHash},
                        {"signed_at", text(record, "signed_at")},
                        {"published_at", at},
                        {"holds", true},
                        {"problem", nullptr},
                        {"record", text(body, "record")}});
        return Reply::json(200, {{"status", "published"}});
    });

    fake.on("GET", "/api/documents/([^/]+)", [](const Request&, const std::smatch& match, FakeDirectory::State& state) {
        const std::string code = FakeDirectory::decoded(match[1].str());
        // Checked before indexing, because operator[] on this mutable state would add the unknown
        // code and the next request would find it.
        if (!state.data.contains("documents") || !state.data["documents"].contains(code))
            return refuse(404, "not-found", "No document is published under this code.");
        return Reply::json(200, {{"code", code}, {"statements", state.data["documents"][code]}});
    });

    // Copied into the handler below. The withdraw statement is signed over this origin, so one
    // signed for another directory does not verify.
    const std::string audience = fake.baseText();
    fake.on("POST", "/api/documents/([^/]+)/unpublish",
            [c, audience](const Request& request, const std::smatch& match, FakeDirectory::State& state) {
                const std::string code = FakeDirectory::decoded(match[1].str());
                const json body = request.json();
                const std::string locator = text(body, "locator");
                const std::string hash = text(body, "statement_sha256");
                const std::string at = text(body, "at");
                if (!state.data.contains("documents") || !state.data["documents"].contains(code))
                    return refuse(404, "not-found", "No document is published under this code.");
                if (!fresh(*c, at)) return notFresh();
                const Bytes statement =
                    Canonical::bytes({Canonical::documentUnpublishTag, audience, locator, hash, at});
                if (!signedByMark(state.data, locator, statement, text(body, "signature")))
                    return refuse(401, "bad-signature", "The withdraw statement is not signed by the mark.");
                json& list = state.data["documents"][code];
                for (auto it = list.begin(); it != list.end(); ++it) {
                    // Both must match, so a mark cannot withdraw another mark's listing under the
                    // same code.
                    if ((*it)["statement_sha256"] != hash || (*it)["locator"] != locator) continue;
                    list.erase(it);
                    // Dropping the code with its last listing makes a later read answer 404, not
                    // an empty array. This destroys what `list` refers to, so nothing may use it
                    // afterwards.
                    if (list.empty()) state.data["documents"].erase(code);
                    return Reply::json(200, {{"status", "withdrawn"}});
                }
                return refuse(404, "not-found", "This record is not published.");
            });
}

void FakeDocuments::list(FakeDirectory& fake, const std::string& code, const std::string& locator,
                         const std::string& record, const std::string& signedAt)
{
    fake.withState([&](FakeDirectory::State& state) {
        // Each call adds one more listing, even for the same record. The hash is the fixed text
        // "00", not one computed from the record.
        state.data["documents"][code].push_back({{"locator", locator},
                                                 {"entry_id", ""},
                                                 {"statement_sha256", "00"},
                                                 {"signed_at", signedAt},
                                                 {"holds", true},
                                                 {"record", record}});
    });
}

} // namespace velmora::testing
