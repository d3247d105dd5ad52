/*
 * Talks to the directory over HTTP on behalf of a processor. The calls made here build a request
 * with request or posting and hand it to send, which returns a JSON object or throws; the callers
 * then pick out members and decide what a missing one means. Rosters, device statements and device
 * keys go through DirectoryClient or SyncClient instead, built for the one call from the same
 * base, session and, where needed, keys. The object's state is set in the constructor and not
 * changed by its operations. Where something is signed, the time and lists that go into the signed
 * bytes are the very ones that are sent.
 */
#include "VelmoraVault/Asks/ProcessorClient.h"

#include "VelmoraVault/Directory/DirectoryClient.h"
#include "VelmoraVault/Directory/DirectoryWire.h"
#include "VelmoraVault/Directory/MarkEndpoints.h"
#include "VelmoraVault/Directory/MarkKeys.h"
#include "VelmoraVault/Forms/MarkLocator.h"
#include "VelmoraVault/Forms/SigningBytes.h"
#include "VelmoraVault/Roster/DeviceStatement.h"
#include "VelmoraVault/Roster/RosterState.h"
#include "VelmoraVault/Roster/SignatureEncoding.h"
#include "VelmoraVault/Support/Base64.h"
#include "VelmoraVault/Support/JsonReader.h"
#include "VelmoraVault/Support/JsonWriter.h"
#include "VelmoraVault/Support/TimeText.h"
#include "VelmoraVault/Support/Unicode.h"
#include "VelmoraVault/Vault/SyncClient.h"

#include <nlohmann/json.hpp>

namespace velmora {

namespace {

using json = nlohmann::json;

// How much of a refusal's body stands in for a missing error text.
constexpr std::size_t kBodyExcerptBytes = 120;

// Null means that the key is absent or the value is no object. A key that is present with a JSON
// null gives a pointer to that null, so callers must still test the type. The pointer leads into
// the object and is valid only as long as it lives unchanged.
const json* member(const json& object, const char* key)
{
    if (!object.is_object()) return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// Absent and not a string look the same to the caller. The string is borrowed from the object, not
// copied, so the reply must outlive it.
const std::string* textMember(const json& object, const char* key)
{
    const json* value = member(object, key);
    return value != nullptr && value->is_string() ? value->get_ptr<const std::string*>() : nullptr;
}

} // namespace

// The base is initialised before the members, so the text is quoted into the description before it
// is moved into m_text.
ProcessorClient::Failure::Failure(Case kind, int status, std::string text)
    : Error(kind == Case::badResponse ? "badResponse(" + std::to_string(status) + ", " + SyncClient::quote(text) + ")"
            : kind == Case::malformed ? "malformed(" + SyncClient::quote(text) + ")"
                                      : std::string("notSigned")),
      m_case(kind), m_status(status), m_text(std::move(text))
{
}

ProcessorClient::Failure ProcessorClient::Failure::badResponse(int status, std::string message)
{
    return Failure(Case::badResponse, status, std::move(message));
}

ProcessorClient::Failure ProcessorClient::Failure::malformed(std::string text)
{
    return Failure(Case::malformed, 0, std::move(text));
}

ProcessorClient::Failure ProcessorClient::Failure::notSigned() { return Failure(Case::notSigned, 0, {}); }

// Members are checked one after another and the first bad one throws, so no half-filled record
// gets out. Members that are not listed here are ignored.
ProcessorClient::Registered ProcessorClient::Registered::fromJSON(const json& value)
{
    const auto fail = [](const char* key) {
        return Canonical::DecodingError(std::string("a processor's \"") + key + "\" is missing or not of its type");
    };
    if (!value.is_object()) throw Canonical::DecodingError("a processor is not an object");
    Registered out;
    const std::string* locator = textMember(value, "locator");
    const std::string* name = textMember(value, "name");
    if (locator == nullptr) throw fail("locator");
    if (name == nullptr) throw fail("name");
    const json* tasks = member(value, "tasks");
    if (tasks == nullptr || !tasks->is_array()) throw fail("tasks");
    for (const json& task : *tasks) {
        if (!task.is_string()) throw fail("tasks");
        out.tasks.push_back(task.get<std::string>());
    }
    const json* jurisdiction = member(value, "jurisdiction");
    // A missing jurisdiction and a null one both read as none, but another type, such as a number,
    // is an error.
    if (jurisdiction != nullptr && !jurisdiction->is_null()) {
        if (!jurisdiction->is_string()) throw fail("jurisdiction");
        out.jurisdiction = jurisdiction->get<std::string>();
    }
    const json* accredited = member(value, "accredited");
    if (accredited == nullptr || !accredited->is_boolean()) throw fail("accredited");
    out.locator = *locator;
    out.name = *name;
    out.accredited = accredited->get<bool>();
    return out;
}

// The session is kept as a bare pointer and is not owned; it must outlive this client and its
// copies.
ProcessorClient::ProcessorClient(Url base, std::string locator, Bytes signingKeySPKI, Signer signer,
                                 HTTPSession& session)
    : m_base(std::move(base)), m_locator(std::move(locator)), m_signingKeySPKI(std::move(signingKeySPKI)),
      m_signer(std::move(signer)), m_session(&session)
{
}

// Also the starting point for posting, so a change of the timeout here applies to both kinds of
// request.
HTTPRequest ProcessorClient::request(const Url& base, const std::string& path, const std::vector<QueryItem>& query)
{
    HTTPRequest out;
    out.method = "GET";
    out.url = appendingPath(base, path, query);
    out.timeoutSeconds = 60;
    return out;
}

HTTPRequest ProcessorClient::posting(const Url& base, const std::string& path, const json& body)
{
    HTTPRequest out = request(base, path);
    out.method = "POST";
    out.setHeader("content-type", "application/json");
    // Null members stay: an absent valid-until travels as null.
    out.body = JsonWriter::writeBytes(body, JsonWriter::Slashes::escaped, JsonWriter::Nulls::kept);
    return out;
}

json ProcessorClient::send(HTTPSession& session, const HTTPRequest& request)
{
    // The body is parsed before the status is looked at, because a refusal's explanation is read
    // from the same JSON object.
    const HTTPResponse response = session.send(request);
    json reply = JsonReader::parseOrDiscarded(response.body);
    if (!reply.is_object()) reply = json::object();
    if (response.status >= 200 && response.status <= 299) return reply;
    if (const std::string* error = textMember(reply, "error")) throw Failure::badResponse(response.status, *error);
    if (const std::string* reason = textMember(reply, "reason")) throw Failure::badResponse(response.status, *reason);
    // The cut counts bytes and can fall inside a multi-byte character, which is why the excerpt
    // goes through wellFormedUTF8 before it is trimmed.
    const std::size_t count = std::min(response.body.size(), kBodyExcerptBytes);
    const std::string excerpt =
        wellFormedUTF8(std::string_view(reinterpret_cast<const char*>(response.body.data()), count));
    throw Failure::badResponse(response.status, std::string(trimmedWhiteSpace(excerpt)));
}

json ProcessorClient::get(const std::string& path, const std::vector<QueryItem>& query) const
{
    return send(*m_session, request(m_base, path, query));
}

json ProcessorClient::post(const std::string& path, const json& body) const
{
    return send(*m_session, posting(m_base, path, body));
}

// For signatures that travel in a JSON body in raw form, as in registerProcessor.
// publishDeviceStatement calls the signer directly, because its signatures stay DER.
std::string ProcessorClient::sign(const Bytes& message) const
{
    const auto raw = ecdsaRawFromDER(m_signer(message));
    if (!raw) throw Failure::notSigned();
    return base64URLString(*raw);
}

// Static and unsigned, since there is no locator yet with which a client could be built. A reply
// with a success status but no mark object holding a text locator ends in malformed.
std::string ProcessorClient::registerMark(const Url& base, const Bytes& publicKey, const std::string& label,
                                          HTTPSession& session)
{
    const json reply =
        send(session, posting(base, "api/marks", {{"public_key", base64URLString(publicKey)}, {"label", label}}));
    const json* mark = member(reply, "mark");
    const std::string* locator = mark != nullptr && mark->is_object() ? textMember(*mark, "locator") : nullptr;
    if (locator == nullptr) throw Failure::malformed("no locator in the registration reply");
    return *locator;
}

std::int64_t ProcessorClient::rosterVersion(const Url& base, const std::string& locator, HTTPSession& session)
{
    const json reply = send(session, request(base, "api/marks/" + locator + "/roster"));
    const json* version = member(reply, "version");
    // A missing version, a text and a fraction such as 3.0 all give 0.
    if (version == nullptr || !version->is_number_integer()) return 0;
    // The parser holds non-negative integers as unsigned 64-bit values. 9223372036854775808 is one
    // above INT64_MAX and would turn negative in the conversion, so it gives 0 instead.
    return version->is_number_unsigned() && version->get<std::uint64_t>() > INT64_MAX ? 0 : version->get<std::int64_t>();
}

bool ProcessorClient::hasWrappingKey(const Url& base, const std::string& locator, const Bytes& wrappingKey,
                                     HTTPSession& session)
{
    const json reply = send(session, request(base, "api/marks/" + locator + "/device-keys"));
    const json* keys = member(reply, "keys");
    if (keys == nullptr || !keys->is_array()) return false;
    // The key is encoded once and compared as text, so an entry that spells the same bytes in
    // another way, for instance with padding, does not match. Entries that are not objects or have
    // no such text are passed over.
    const std::string wanted = base64URLString(wrappingKey);
    for (const json& entry : *keys) {
        const std::string* text = textMember(entry, "wrapping_key");
        if (text != nullptr && *text == wanted) return true;
    }
    return false;
}

std::vector<ProcessorClient::Registered> ProcessorClient::processors(const Url& base,
                                                                      const std::optional<std::string>& task,
                                                                      HTTPSession& session)
{
    std::vector<QueryItem> query;
    if (task) query.emplace_back("task", *task);
    const json reply = send(session, request(base, "api/processors", query));
    const json* list = member(reply, "processors");
    // Two kinds of exception leave this method: Failure when the list is absent, and
    // Canonical::DecodingError when it is no array or one of its entries does not read. A single
    // bad entry fails the whole call.
    if (list == nullptr) throw Failure::malformed("no processors in the reply");
    if (!list->is_array()) throw Canonical::DecodingError("the processors are not a list");
    std::vector<Registered> out;
    for (const json& entry : *list) out.push_back(Registered::fromJSON(entry));
    return out;
}

// Returning normally means that the version was applied. Every other result becomes a badResponse,
// and its status tells the caller which one it was.
void ProcessorClient::publishRoster(const SignedRoster& version, const std::vector<SignedAdmission>& admissions) const
{
    const DirectoryClient directory(m_base, *m_session, DirectoryClient::Pacer::shared());
    const PublishResult result = directory.publish(version, admissions);
    if (result.asApplied()) return;
    // A held version is reported as a failure although 202 is a success status, since the roster
    // is not yet in force. Callers that want to wait instead of giving up can tell it by that
    // status.
    if (const auto* held = result.asHeld()) throw Failure::badResponse(202, "held: " + held->hold.reason);
    // The refusal's short code is preferred; its error text stands in when there is no code.
    if (const auto* refused = result.asRefused())
        throw Failure::badResponse(refused->refusal.status, refused->refusal.code.value_or(refused->refusal.error));
    throw Failure::badResponse(409, "that roster version already exists");
}

// Runs in a fixed order: sign a request for a challenge, fetch the challenge, put it into the
// statement, sign the statement and post it. The signer is therefore called twice, and either call
// may throw.
std::optional<Custody> ProcessorClient::publishDeviceStatement(const std::optional<Bytes>& wrappingKey,
                                                               const std::string& applicationVersion, Date time) const
{
    const DirectoryClient directory(m_base, *m_session, DirectoryClient::Pacer::shared());
    // Rendered once and used for the challenge request and its signature as well as the statement.
    // Rendering it anew for one of them could make the signed time differ from the sent one.
    const std::string at = timeString(time);
    const std::string signingKey = base64URLString(m_signingKeySPKI);
    // The directory reads these two signatures as DER, so the signer's output
    // goes out as it came.
    const Bytes challengeSignature =
        m_signer(Canonical::challengeRequestBytes(DirectoryClient::origin(m_base), signingKey, at));
    const std::string challenge = directory.challenge(m_signingKeySPKI, at, challengeSignature);
    DeviceStatementFields fields;
    fields.signingKey = signingKey;
    fields.wrappingKey = wrappingKey ? base64URLString(*wrappingKey) : std::string();
    fields.noticeKey = "-";
    fields.platform = "processor";
    fields.presence = "none";
    fields.appID = "-";
    fields.appVersion = applicationVersion;
    fields.attestationStatus = "unsupported";
    fields.challenge = challenge;
    fields.statementAt = at;
    // The signature covers the fields as they stand here, so all of them must be set before this
    // line; a later change would leave it signing something else.
    const SignedStatement statement{fields, m_signer(Canonical::deviceStatementBytes(fields)), std::nullopt};
    const auto [status, reply] =
        directory.post("api/marks/" + m_locator + "/device-statements", statement.wireFields());
    (void)status;
    // A reply without a custody object is not an error; the statement has been posted by then and
    // the caller gets none.
    const json* custody = member(reply, "custody");
    if (custody == nullptr || !custody->is_object()) return std::nullopt;
    return Custody::fromJSONObject(*custody);
}

void ProcessorClient::publishDeviceKey(const SignedDeviceKey& key) const
{
    SyncClient(m_base, m_locator, m_signingKeySPKI, m_signer, *m_session).publishDeviceKey(key);
}

void ProcessorClient::registerProcessor(const std::string& name, std::vector<std::string> tasks,
                                        const std::optional<std::string>& jurisdiction, Date time) const
{
    const std::string signedAt = timeString(time);
    // Sorted before signing, and the sorted list is also what the body carries. Signing one order
    // and sending another would leave the signature and the body disagreeing.
    tasks = Canonical::sortedTexts(std::move(tasks));
    const std::string signature =
        sign(Canonical::processorRegisterBytes(m_locator, name, jurisdiction, signedAt, tasks));
    json body = {{"locator", m_locator}, {"name", name}, {"tasks", tasks}, {"signed_at", signedAt},
                 {"signature", signature}};
    // Added only when present, because posting keeps null members and would otherwise send an
    // explicit null.
    if (jurisdiction) body["jurisdiction"] = *jurisdiction;
    post("api/processors", body);
}

RosterState ProcessorClient::verifiedRoster(const std::string& locator) const
{
    // Checked first because the text goes straight into the request paths below; a malformed
    // locator causes no request at all.
    if (!MarkKeys::isLocator(locator)) throw Failure::malformed("not a locator: " + SyncClient::quote(locator));
    const std::vector<SignedRoster> chain = DirectoryWire::rosterChain(get("api/marks/" + locator + "/roster"));
    std::optional<Bytes> markKey;
    // Only a mark with an empty roster chain costs this second request. Its public key is then
    // what verifiedState gets in place of a chain; otherwise markKey stays empty.
    if (chain.empty()) markKey = DirectoryWire::markPublicKey(get("api/marks/" + locator));
    return MarkKeys::verifiedState(locator, chain, markKey, &MarkLocator::of);
}

} // namespace velmora
