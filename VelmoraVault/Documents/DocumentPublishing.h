#pragma once

#include "VelmoraVault/Directory/Url.h"
#include "VelmoraVault/Directory/VelmoraHTTP.h"
#include "VelmoraVault/Documents/SignedDocument.h"
#include "VelmoraVault/Support/Bytes.h"
#include "VelmoraVault/Support/Error.h"

#include <array>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// Who may check a signed document.
enum class DocumentAudience {
    // Published: anyone holding the page can check it by its code.
    anyoneHoldingThePage,
    // Not published: a checker has to ask the signer.
    askMeEachTime,
};

inline constexpr std::array<DocumentAudience, 2> allDocumentAudiences = {DocumentAudience::anyoneHoldingThePage,
                                                                         DocumentAudience::askMeEachTime};
// "published" or "ask".
std::string_view rawValue(DocumentAudience audience);
std::optional<DocumentAudience> documentAudience(std::string_view rawValue);

// One record the directory holds for a document code. The library passes
// `holds`, `problem`, `published_at` and `signed_at` on unread.
struct PublishedStatement {
    std::string locator;
    std::string entry_id;
    std::string statement_sha256;
    std::string signed_at;
    std::optional<std::string> published_at;
    bool holds = false;
    std::optional<std::string> problem;
    // A SignedDocument's JSON as one string.
    std::string record;

    // The record read as a signed document (not verified); none when it does
    // not read.
    std::optional<SignedDocument> signedDocument() const;

    friend bool operator==(const PublishedStatement&, const PublishedStatement&) = default;
};

// What the directory answers for one code.
struct PublishedDocuments {
    std::string code;
    std::vector<PublishedStatement> statements;

    friend bool operator==(const PublishedDocuments&, const PublishedDocuments&) = default;
};

// Handing signed documents to the directory, taking them back, and fetching
// what it holds for a code. Stateless: the caller gives the directory's base
// address, the HTTP session, the time stamp and the signature (the identity
// key's DER signature over the matching statement). Calls block; run them
// off the main thread. Transport failures pass through as URLError.
namespace DocumentPublishing {

extern const std::string_view publishTag;
extern const std::string_view unpublishTag;

class Failure : public Error {
public:
    enum class Kind { refused, unreadable };

    // The directory answered with a status outside 200 to 299, and maybe a
    // machine-readable reason.
    static Failure refused(int status, std::optional<std::string> code);
    // A record's statement or the directory's answer to a fetch does not read.
    static Failure unreadable();

    Kind kind() const noexcept { return m_kind; }
    int status() const noexcept { return m_status; }
    const std::optional<std::string>& code() const noexcept { return m_code; }
    friend bool operator==(const Failure& a, const Failure& b)
    {
        return a.m_kind == b.m_kind && a.m_status == b.m_status && a.m_code == b.m_code;
    }

private:
    Failure(Kind kind, int status, std::optional<std::string> code);
    Kind m_kind;
    int m_status = 0;
    std::optional<std::string> m_code;
};

// Lower-case hex SHA-256 of the record's statement bytes; the statement may
// be written with or without padding. None when it does not decode.
std::optional<std::string> statementSHA256(const SignedDocument& document);

std::optional<Bytes> publishStatement(const SignedDocument& document, std::string_view at);
Bytes publishStatementBytes(std::string_view locator, std::string_view docSHA256, std::string_view statementSHA256,
                            std::string_view at);
// `audience` is the directory's origin (scheme, host and port).
std::optional<Bytes> unpublishStatement(const SignedDocument& document, std::string_view audience,
                                        std::string_view at);
Bytes unpublishStatementBytes(std::string_view audience, std::string_view locator, std::string_view statementSHA256,
                              std::string_view at);

// {"record", "signed_at", "signature"}: the record's file as one string.
std::map<std::string, std::string> publishBody(const SignedDocument& document, std::string_view at,
                                               const Bytes& signature);

// POST api/documents. Throws Failure or the session's URLError.
void publish(const SignedDocument& document, std::string_view at, const Bytes& signature, const Url& base,
             HTTPSession& session = VelmoraHTTP::session(), std::stop_token stop = {});
// POST api/documents/<code>/unpublish. Throws Failure (unreadable before
// anything is sent when the statement does not decode) or URLError.
void unpublish(const SignedDocument& document, std::string_view at, const Bytes& signature, const Url& base,
               HTTPSession& session = VelmoraHTTP::session(), std::stop_token stop = {});
// The answer of a fetch, read. Throws Failure::unreadable.
PublishedDocuments decodePublished(const Bytes& body);
// GET api/documents/<code in lower case>. Throws Failure or URLError.
PublishedDocuments fetch(std::string_view code, const Url& base, HTTPSession& session = VelmoraHTTP::session(),
                         std::stop_token stop = {});

// A JSON POST with a 60-second time-out; the answer's body on 2xx.
Bytes postJSON(const Url& url, const std::map<std::string, std::string>& body, HTTPSession& session,
               std::stop_token stop = {});
// Throws Failure::refused for an HTTP answer outside 200 to 299, with the
// reason from "detail"."code", else from "code".
void checkAnswer(const HTTPResponse& response);

// The lower-case fragment, without a full stop, that the screens append to a
// lead-in of their own.
std::string failureText(const std::exception& failure);

} // namespace DocumentPublishing

} // namespace velmora
