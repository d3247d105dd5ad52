/*
 * Builds the bytes a signer signs to publish or withdraw a document, sends the signed requests to
 * the directory and reads back what it holds for a code. The caller first signs the bytes from
 * `publishStatement` or `unpublishStatement`, then passes that signature with the same `at` to
 * `publish` or `unpublish`. Both post through `postJSON`, while `fetch` sends its own request and
 * decodes the answer. All three put the answer through `checkAnswer` before its body is used, and
 * `failureText` words whatever was thrown.
 */
#include "VelmoraVault/Documents/DocumentPublishing.h"

#include "VelmoraVault/Directory/DirectoryClient.h"
#include "VelmoraVault/Forms/Canonical.h"
#include "VelmoraVault/Forms/DomainTags.h"
#include "VelmoraVault/Forms/SigningBytes.h"
#include "VelmoraVault/Support/Base64.h"
#include "VelmoraVault/Support/JsonReader.h"
#include "VelmoraVault/Support/JsonWriter.h"
#include "VelmoraVault/Support/Unicode.h"

#include <nlohmann/json.hpp>

namespace velmora {

// Any value but `anyoneHoldingThePage` is written as "ask", so an audience added to the enum needs
// a case here or it reads back as `askMeEachTime`.
std::string_view rawValue(DocumentAudience audience)
{
    return audience == DocumentAudience::anyoneHoldingThePage ? "published" : "ask";
}

std::optional<DocumentAudience> documentAudience(std::string_view raw)
{
    // Compares against `rawValue`, so the two directions cannot drift apart. The match is exact:
    // "Published" gives none.
    for (DocumentAudience audience : allDocumentAudiences)
        if (rawValue(audience) == raw)
            return audience;
    return std::nullopt;
}

std::optional<SignedDocument> PublishedStatement::signedDocument() const
{
    // Only a record that does not read becomes none; any other exception passes through to the
    // caller.
    try {
        return SignedDocument::fromJSON(record);
    } catch (const JsonReader::Unreadable&) {
        return std::nullopt;
    }
}

namespace DocumentPublishing {

const std::string_view publishTag = Canonical::documentPublishTag;
const std::string_view unpublishTag = Canonical::documentUnpublishTag;

namespace {

// The base with a path appended after its own, as every directory call
// builds its address.
Url endpoint(const Url& base, std::string_view path, HTTPSession& session)
{
    return DirectoryClient(base, session).url(path);
}

// A missing key, a null and a value of another type are all refused; an empty string is accepted.
std::string requiredText(const nlohmann::json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        throw Failure::unreadable();
    return it->get<std::string>();
}

// Missing and null both mean none, but a value of another type is refused instead of being taken
// for absent.
std::optional<std::string> optionalText(const nlohmann::json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw Failure::unreadable();
    return it->get<std::string>();
}

} // namespace

PublishedDocuments decodePublished(const Bytes& body)
{
    const nlohmann::json answer = JsonReader::parseOrDiscarded(body);
    if (!answer.is_object())
        throw Failure::unreadable();
    PublishedDocuments documents;
    documents.code = requiredText(answer, "code");
    const auto list = answer.find("statements");
    if (list == answer.end() || !list->is_array())
        throw Failure::unreadable();
    // One bad item refuses the whole answer, so a caller gets no shortened list that looks
    // complete. An empty array is a valid answer with no statements.
    for (const nlohmann::json& item : *list) {
        if (!item.is_object())
            throw Failure::unreadable();
        PublishedStatement s;
        s.locator = requiredText(item, "locator");
        s.entry_id = requiredText(item, "entry_id");
        s.statement_sha256 = requiredText(item, "statement_sha256");
        s.signed_at = requiredText(item, "signed_at");
        s.published_at = optionalText(item, "published_at");
        // There is no fallback to the field's default: a missing `holds` would otherwise look like
        // the directory saying false.
        const auto holds = item.find("holds");
        if (holds == item.end() || !holds->is_boolean())
            throw Failure::unreadable();
        s.holds = holds->get<bool>();
        s.problem = optionalText(item, "problem");
        s.record = requiredText(item, "record");
        documents.statements.push_back(std::move(s));
    }
    return documents;
}

Failure::Failure(Kind kind, int status, std::optional<std::string> code)
    : Error(kind == Kind::unreadable ? "The record could not be read."
                                     : "The directory refused it (status " + std::to_string(status) + ")."),
      m_kind(kind), m_status(status), m_code(std::move(code))
{
}

Failure Failure::refused(int status, std::optional<std::string> code)
{
    return Failure(Kind::refused, status, std::move(code));
}

Failure Failure::unreadable() { return Failure(Kind::unreadable, 0, std::nullopt); }

// Hashes the decoded bytes, not the base64 text, so the same statement gives the same hash in
// either alphabet.
std::optional<std::string> statementSHA256(const SignedDocument& document)
{
    const std::optional<Bytes> statement = base64DecodeEitherAlphabet(document.statement_b64url);
    if (!statement)
        return std::nullopt;
    return Canonical::sha256Hex(*statement);
}

Bytes publishStatementBytes(std::string_view locator, std::string_view docSHA256, std::string_view statementSHA256,
                            std::string_view at)
{
    // The order of the fields is part of what is signed: swapping two of them gives other bytes,
    // and a signature over the old order no longer fits. The tag in front tells a publish
    // statement from a withdrawal.
    return Canonical::bytes({publishTag, locator, docSHA256, statementSHA256, at});
}

std::optional<Bytes> publishStatement(const SignedDocument& document, std::string_view at)
{
    const std::optional<std::string> hash = statementSHA256(document);
    if (!hash)
        return std::nullopt;
    return publishStatementBytes(document.locator, document.doc_sha256, *hash, at);
}

// Unlike the publish statement, this names the directory's origin, which ties a withdrawal to one
// directory, and it leaves out the document hash.
Bytes unpublishStatementBytes(std::string_view audience, std::string_view locator, std::string_view statementSHA256,
                              std::string_view at)
{
    return Canonical::bytes({unpublishTag, audience, locator, statementSHA256, at});
}

std::optional<Bytes> unpublishStatement(const SignedDocument& document, std::string_view audience,
                                        std::string_view at)
{
    const std::optional<std::string> hash = statementSHA256(document);
    if (!hash)
        return std::nullopt;
    return unpublishStatementBytes(audience, document.locator, *hash, at);
}

// The record travels as a string inside the JSON, not as a nested object. `decodePublished`
// expects it in the same form, and `signedDocument` parses that string.
std::map<std::string, std::string> publishBody(const SignedDocument& document, std::string_view at,
                                               const Bytes& signature)
{
    return {{"record", wellFormedUTF8(textOf(document.jsonData()))},
            {"signed_at", std::string(at)},
            {"signature", base64URLString(signature)}};
}

void checkAnswer(const HTTPResponse& response)
{
    // Status 0 is let through together with 200 to 299; 199, 302 and 404 all go on to the refusal
    // below.
    if (response.status == 0 || (response.status >= 200 && response.status <= 299))
        return;
    std::optional<std::string> code;
    // A body that is not a JSON object only leaves the reason empty; the refusal is thrown all the
    // same.
    const nlohmann::json body = JsonReader::parseOrDiscarded(response.body);
    if (body.is_object()) {
        const auto detail = body.find("detail");
        const auto top = body.find("code");
        // A nested code wins: {"detail": {"code": "not-fresh"}, "code": "other"} gives
        // "not-fresh". Where `detail` is plain text, the top-level code is used. `contains` has to
        // come before the lookup, since `[]` on a const object must not be given a missing key.
        if (detail != body.end() && detail->is_object() && detail->contains("code") && (*detail)["code"].is_string())
            code = (*detail)["code"].get<std::string>();
        else if (top != body.end() && top->is_string())
            code = top->get<std::string>();
    }
    throw Failure::refused(response.status, std::move(code));
}

Bytes postJSON(const Url& url, const std::map<std::string, std::string>& body, HTTPSession& session,
               std::stop_token stop)
{
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [key, value] : body)
        object[key] = value;
    HTTPRequest request;
    request.method = "POST";
    request.url = url;
    request.timeoutSeconds = 60;
    request.setHeader("content-type", "application/json");
    request.body = JsonWriter::writeBytes(object);
    HTTPResponse response = session.send(request, stop);
    // Checked before the body is handed on, so callers never mistake an error's body for a result.
    checkAnswer(response);
    return std::move(response.body);
}

void publish(const SignedDocument& document, std::string_view at, const Bytes& signature, const Url& base,
             HTTPSession& session, std::stop_token stop)
{
    postJSON(endpoint(base, "api/documents", session), publishBody(document, at, signature), session, stop);
}

void unpublish(const SignedDocument& document, std::string_view at, const Bytes& signature, const Url& base,
               HTTPSession& session, std::stop_token stop)
{
    // Worked out before the address is built, so a record whose statement does not decode causes
    // no request.
    const std::optional<std::string> hash = statementSHA256(document);
    if (!hash)
        throw Failure::unreadable();
    // The stored code goes into the path as data, whatever it holds.
    const Url url = endpoint(base, "api/documents/" + DirectoryClient::segment(document.code) + "/unpublish", session);
    postJSON(url,
             {{"locator", document.locator},
              {"statement_sha256", *hash},
              {"at", std::string(at)},
              {"signature", base64URLString(signature)}},
             session, stop);
}

PublishedDocuments fetch(std::string_view code, const Url& base, HTTPSession& session, std::stop_token stop)
{
    HTTPRequest request;
    // The code is put in lower case because it may come as a person typed it or a page printed it;
    // `unpublish` sends the stored code unchanged.
    request.url = endpoint(base, "api/documents/" + DirectoryClient::segment(lowercased(code)), session);
    HTTPResponse response = session.send(request, stop);
    // Has to run before decoding: an error body lacks the expected keys and would be reported as
    // unreadable, losing the status and the reason.
    checkAnswer(response);
    return decodePublished(response.body);
}

std::string failureText(const std::exception& failure)
{
    if (const auto* f = dynamic_cast<const Failure*>(&failure)) {
        if (f->kind() == Failure::Kind::unreadable)
            return "the record could not be read";
        // The reason is looked at before the status, so "rate-limited" sent with status 503 is
        // told as too many requests, not as a directory problem. A failure without a code equals
        // neither string and falls to the status.
        if (f->code() == "not-fresh")
            return "this phone's clock is off";
        if (f->code() == "rate-limited")
            return "too many at once; it will be tried again";
        return f->status() >= 500 ? "the directory had a problem" : "the directory refused it";
    }
    if (dynamic_cast<const URLError*>(&failure))
        return "the directory could not be reached";
    return "it could not be sent";
}

} // namespace DocumentPublishing

} // namespace velmora
