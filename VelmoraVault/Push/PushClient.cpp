/*
 * Sends the push statements to the directory over HTTP and turns what comes back into typed values
 * or a thrown Failure. Calls with a JSON body go through post, which hands its request to
 * exchange; the two GET calls use exchange directly. exchange judges the status, and answers that
 * are decoded then pass through parsedAnswer, which bounds their size. The JSON is built from the
 * same fields the caller signed, so fields must not change between signing and sending.
 */
#include "VelmoraVault/Push/PushClient.h"

#include "VelmoraVault/Directory/AnswerFields.h"
#include "VelmoraVault/Directory/DirectoryClient.h"
#include "VelmoraVault/Directory/SignedRead.h"
#include "VelmoraVault/Forms/WireRecords.h"
#include "VelmoraVault/Support/Base64.h"
#include "VelmoraVault/Support/Hex.h"
#include "VelmoraVault/Support/JsonWriter.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace velmora {

namespace {

using json = nlohmann::json;

// The answer as JSON; a discarded value when it is too long or not JSON.
json parsedAnswer(const Bytes& body)
{
    // A discarded value is not an object, so refusalOf, Opened::fromJSON and isAvailable need no
    // separate check for a bad body. A body of exactly 4,194,304 bytes is still parsed; one byte
    // more is not. The last argument of parse turns its exceptions off.
    if (body.size() > PushClient::maxAnswerBytes) return json(json::value_t::discarded);
    return json::parse(body.begin(), body.end(), nullptr, false);
}

using AnswerFields::text;

// A code inside "detail" wins over one at the top level. Status 403 with {"detail": {"code":
// "typed-wait"}, "error": "Wait"} gives the code "typed-wait" and the message "Wait";
// PushSteps::failureText picks its sentence by that code.
PushClient::Failure refusalOf(const HTTPResponse& response)
{
    const json body = parsedAnswer(response.body);
    // Without a JSON object the status alone is kept, so the caller still learns that it was
    // refused.
    if (!body.is_object()) return PushClient::Failure::refused(response.status);
    std::optional<std::string> code;
    if (const auto detail = body.find("detail"); detail != body.end() && detail->is_object())
        code = text(*detail, "code");
    if (!code) code = text(body, "code");
    return PushClient::Failure::refused(response.status, code, text(body, "error"));
}

// Status 409 with the message "Busy" gives "The directory refused it (409): Busy."; an empty
// message counts as none and gives "The directory refused it (409)."
std::string refusalSentence(int status, const std::optional<std::string>& message)
{
    std::string sentence = "The directory refused it (" + std::to_string(status) + ")";
    if (message && !message->empty()) sentence += ": " + *message;
    return sentence + ".";
}

std::string segment(std::string_view text) { return DirectoryClient::segment(text); }

} // namespace

// --- Failure --------------------------------------------------------------------

PushClient::Failure::Failure(Case kind, int status, std::optional<std::string> code, std::optional<std::string> message)
    : Error(kind == Case::unreadable ? "The directory's answer could not be read." : refusalSentence(status, message)),
      m_case(kind), m_status(status), m_code(std::move(code)), m_message(std::move(message))
{
}

// The constructor hands the message to refusalSentence while building the base class, which
// happens before the members are set, so moving it into m_message afterwards loses nothing.
PushClient::Failure PushClient::Failure::refused(int status, std::optional<std::string> code,
                                                 std::optional<std::string> message)
{
    return Failure(Case::refused, status, std::move(code), std::move(message));
}

PushClient::Failure PushClient::Failure::unreadable() { return Failure(Case::unreadable, 0, std::nullopt, std::nullopt); }

// --- Opened ---------------------------------------------------------------------

std::optional<PushClient::Opened> PushClient::Opened::fromJSON(const json& j)
{
    if (!j.is_object()) return std::nullopt;
    const auto eventID = text(j, "event_id");
    const auto kind = text(j, "kind");
    if (!eventID || !kind) return std::nullopt;
    Opened opened{*eventID, *kind, std::nullopt, std::nullopt};
    // Each pair ties a key to the member it fills. A missing or null key leaves that member empty,
    // while any other value that is not a string rejects the whole answer.
    for (auto [key, out] : {std::pair{"state", &opened.state}, std::pair{"request_id", &opened.requestID}}) {
        const auto found = j.find(key);
        if (found == j.end() || found->is_null()) continue;
        if (!found->is_string()) return std::nullopt;
        *out = found->get<std::string>();
    }
    return opened;
}

// --- Values ---------------------------------------------------------------------

std::string PushClient::tokenHex(const Bytes& token) { return hexString(token); }

std::string PushClient::audienceOrigin(const Url& url)
{
    // An empty host string counts as no host, so DirectoryClient::origin is only asked about a URL
    // that has both parts.
    if (url.scheme.empty() || !url.host || url.host->empty()) return std::string(siteOrigin);
    return DirectoryClient::origin(url);
}

json PushClient::deviceObject(const PushDeviceFields& fields, const std::string& token)
{
    // Sorting a copy leaves the caller's fields in the order they were signed from. The list
    // "ask", "escrow_task", "change_waiting" is sent as "ask", "change_waiting", "escrow_task".
    std::vector<std::string> kinds = fields.kinds;
    std::sort(kinds.begin(), kinds.end());
    return {{"audience", fields.audience},
            {"entry_id", fields.entryID},
            {"token", token},
            {"token_kind", fields.tokenKind},
            {"environment", fields.environment},
            {"bundle_id", fields.bundleID},
            {"notice_key", fields.noticeKey},
            {"kinds", kinds},
            {"detail", fields.detail},
            {"live_activity", fields.liveActivity},
            {"signed_at", fields.signedAt}};
}

json PushClient::actObject(const NoticeKeyActFields& fields)
{
    // These five keys are written for each act. The optional ones below are left out when unset,
    // not sent as null: a token act has no "event_id", for example.
    json act = {{"audience", fields.audience},
                {"locator", fields.locator},
                {"notice_key", fields.noticeKey},
                {"action", fields.action},
                {"at", fields.at}};
    if (fields.eventID) act["event_id"] = *fields.eventID;
    if (fields.tokenHash) act["token_hash"] = *fields.tokenHash;
    if (fields.tokenKind) act["token_kind"] = *fields.tokenKind;
    if (fields.environment) act["environment"] = *fields.environment;
    return act;
}

// --- Requests -------------------------------------------------------------------

Url PushClient::urlFor(const std::string& path) const { return DirectoryClient(base, *session).url(path); }

// The one place where a status is judged: 204 passes, 304 and 404 throw. Errors thrown by the
// session are not caught here.
HTTPResponse PushClient::exchange(const HTTPRequest& request, std::stop_token stop) const
{
    HTTPResponse response = session->send(request, stop);
    // An answer that is not HTTP at all (status 0) counts as success.
    if (response.status != 0 && (response.status < 200 || response.status > 299)) throw refusalOf(response);
    return response;
}

Bytes PushClient::post(const std::string& path, const json& body, std::stop_token stop) const
{
    HTTPRequest request;
    request.method = "POST";
    request.url = urlFor(path);
    // Posts give up sooner than openNotice, which allows 60 seconds.
    request.timeoutSeconds = 8;
    request.setHeader("content-type", "application/json");
    request.body = JsonWriter::writeBytes(body);
    return exchange(request, stop).body;
}

void PushClient::registerDevice(const PushDeviceFields& fields, const std::string& token, const Bytes& signature,
                                std::stop_token stop) const
{
    // The answer's body is dropped: a status that passes exchange is all that success means here.
    post("api/marks/" + segment(fields.locator) + "/push",
         {{"device", deviceObject(fields, token)}, {"signature", base64URLString(signature)}}, stop);
}

Bytes PushClient::noticeKeyAct(const NoticeKeyActFields& fields, const std::optional<std::string>& token,
                               const Bytes& signature, std::stop_token stop) const
{
    json body = {{"act", actObject(fields)}, {"signature", base64URLString(signature)}};
    // The token travels beside the act, which has room only for its hash.
    if (token) body["token"] = *token;
    return post("api/marks/" + segment(fields.locator) + "/push/notice-key", body, stop);
}

NoticeRead PushClient::readNotice(const NoticeKeyActFields& fields, const Bytes& signature, std::stop_token stop) const
{
    // This must come before the path is built, since the path dereferences the id.
    if (!fields.eventID) throw Failure::unreadable();
    const Bytes answer = post("api/marks/" + segment(fields.locator) + "/notices/" + segment(*fields.eventID) + "/read",
                              {{"act", actObject(fields)}, {"signature", base64URLString(signature)}}, stop);
    const auto read = NoticeRead::fromJSON(parsedAnswer(answer));
    if (!read) throw Failure::unreadable();
    return *read;
}

void PushClient::turnOff(const std::string& locator, const std::string& entryID, const std::string& at,
                         const Bytes& signature, std::stop_token stop) const
{
    // The body names neither audience nor locator, though PushSteps::turnOff signs both; `at` must
    // be the very text that was signed.
    post("api/marks/" + segment(locator) + "/push/off",
         {{"entry_id", entryID}, {"at", at}, {"signature", base64URLString(signature)}}, stop);
}

PushClient::Opened PushClient::openNotice(const std::string& locator, const std::string& eventID, std::int64_t at,
                                          const Bytes& signature, std::stop_token stop) const
{
    HTTPRequest request;
    request.method = "GET";
    request.url = urlFor("api/marks/" + segment(locator) + "/notices/" + segment(eventID));
    request.timeoutSeconds = 60;
    // A GET has no body to hold a signature, so the proof goes on the request itself.
    SignedRead::authorise(request, at, signature, locator);
    const auto opened = Opened::fromJSON(parsedAnswer(exchange(request, stop).body));
    if (!opened) throw Failure::unreadable();
    return *opened;
}

// False means the directory answered without a boolean true; a refusal throws instead. The text
// "true" or the number 1 also gives false, and testing is_boolean first keeps get from throwing on
// them.
bool PushClient::isAvailable(std::stop_token stop) const
{
    HTTPRequest request;
    request.method = "GET";
    request.url = urlFor("api/push");
    const json body = parsedAnswer(exchange(request, stop).body);
    if (!body.is_object()) return false;
    const auto available = body.find("available");
    return available != body.end() && available->is_boolean() && available->get<bool>();
}

} // namespace velmora
