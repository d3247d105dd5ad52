/*
 * Checks the two steps that turn a failed exchange with the directory into a sentence for the
 * person. First, throwUnlessSuccess lets an answer pass or throws a Failure, depending on its
 * status and body. Then requestFailureText maps that Failure, or a key, connection or parsing
 * error, to the text shown, using the base address only for its host. The sentences are compared
 * in full, so changing any wording means changing it here too.
 */
#include "VelmoraVault/Requests/RequestFailure.h"

#include "VelmoraVault/Directory/VelmoraHTTP.h"
#include "VelmoraVault/Identity/IdentityKey.h"
#include "VelmoraVault/Support/JsonReader.h"
#include "VelmoraVault/Requests/RequestRecords.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

namespace velmora::Requests {
namespace { namespace VELMORA_UNITY_ID {

Bytes bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// The sentence thrown, or nothing when the answer passed.
std::optional<std::string> thrown(int status, std::string_view body)
{
    // Only Failure is caught, so an exception of another type leaves this function and fails the
    // test. The kind is checked here, which means every refusal in the table, redirects included,
    // must be of kind server.
    try {
        HTTPResponse response;
        response.status = status;
        response.body = bytes(body);
        throwUnlessSuccess(response);
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.kind(), Failure::Kind::server);
        return failure.text();
    }
    return std::nullopt;
}

TEST(RequestFailure, UnsuccessfulAnswersCarryTheDirectorysSentence)
{
    struct Case {
        int status;
        std::string body;
        std::optional<std::string> sentence;
    };
    // The body's sentence is used only when the body is an object whose error member is a string,
    // and its spaces are kept as they are. Otherwise an error status gives the fallback with its
    // number. Statuses 200 to 299, and 0, pass whatever the body says; 199 and 300 mark the edges
    // where that ends.
    const std::vector<Case> cases = {
        {404, R"({"error":"No such document.","code":7})", "No such document."},
        {409, R"({"error":"  Already asked.  "})", "  Already asked.  "},
        {500, "", "the directory said 500"},
        {500, "<html>Internal error</html>", "the directory said 500"},
        {502, R"({"error":12})", "the directory said 502"},
        {400, R"(["error","Bad"])", "the directory said 400"},
        {403, R"({"message":"Forbidden"})", "the directory said 403"},
        {204, "anything at all", std::nullopt},
        {200, R"({"error":"ignored on success"})", std::nullopt},
        {299, "", std::nullopt},
        {0, R"({"error":"not HTTP"})", std::nullopt},
        // A redirect or an informational status is no refusal to act on.
        {300, "", "The directory's answer could not be read. Try again later."},
        {301, "<html>Moved</html>", "The directory's answer could not be read. Try again later."},
        {199, "", "The directory's answer could not be read. Try again later."},
    };
    for (const Case& c : cases) EXPECT_EQ(thrown(c.status, c.body), c.sentence) << c.status << " " << c.body;
}

TEST(RequestFailure, EachFailureBecomesTheSentenceShown)
{
    // The port and path are there to show that they are left out: the sentences below name only
    // dir.example.org.
    const Url base = *Url::parse("https://dir.example.org:8443/v1/");
    EXPECT_EQ(requestFailureText(Failure::server("No such document."), base), "No such document.");
    EXPECT_EQ(requestFailureText(IdentityKey::Failure::denied(), base), "Confirmation was declined, so nothing was sent.");
    // The keys of this computer: what happened, never the store's status or
    // the name of the step that failed.
    EXPECT_EQ(requestFailureText(IdentityKey::Failure::keychain(-36), base),
              "The keys kept on this Mac could not be read or written. Check that its disk has room, then try again.");
    EXPECT_EQ(requestFailureText(IdentityKey::Failure::underlying("No one could be asked to confirm the signature."), base),
              "No one could be asked to confirm the signature.");
    // No answer, a lost connection and an answer that does not read: what
    // happened, and what the person can do about it here.
    const std::string check = " Check this computer's connection to the internet, then try again.";
    for (int code : {URLError::cannotFindHost, URLError::cannotConnectToHost})
        EXPECT_EQ(requestFailureText(URLError(code), base), "dir.example.org did not answer." + check) << code;
    // A timeout gets the same first sentence as a host that cannot be reached, but advises trying
    // later instead of checking the connection.
    EXPECT_EQ(requestFailureText(URLError(URLError::timedOut), base), "dir.example.org did not answer. Try again later.");
    EXPECT_EQ(requestFailureText(URLError(URLError::notConnectedToInternet), base),
              "This computer is offline. Check its connection to the internet, then try again.");
    EXPECT_EQ(requestFailureText(URLError(URLError::networkConnectionLost), base), "The connection was lost." + check);
    EXPECT_EQ(requestFailureText(URLError(URLError::serverCertificateUntrusted), base),
              "The server's certificate is not trusted. Try again later.");
    // The parser's own message is replaced with the sentence that throwUnlessSuccess gives for a
    // redirect, so both kinds of unusable answer look alike to the person.
    EXPECT_EQ(requestFailureText(JsonReader::Unreadable("The data is not valid JSON."), base),
              "The directory's answer could not be read. Try again later.");

    // Everything else speaks for itself.
    const IdentityKey::Failure missing = IdentityKey::Failure::notFound();
    // Compared with what() and not a literal, so this checks only that the message passes through
    // unchanged, not how it is worded.
    EXPECT_EQ(requestFailureText(missing, base), missing.what());
    EXPECT_EQ(requestFailureText(Failure::refused("Not yours to answer."), base), "Not yours to answer.");
    // An exception of no special type falls through to its own message, so whatever a caller
    // throws as a runtime_error is shown to the person as written.
    EXPECT_EQ(requestFailureText(std::runtime_error("The reply could not be read."), base), "The reply could not be read.");
}

TEST(RequestFailure, TheHostStandsAsEncodedOrTheDirectoryWhenThereIsNone)
{
    // The host is shown in its xn-- form and not decoded to the letters it stands for.
    const Url encoded = *Url::parse("https://xn--dr-via.example/");
    EXPECT_EQ(requestFailureText(URLError(URLError::timedOut), encoded),
              "xn--dr-via.example did not answer. Try again later.");
    // A file address has no host, so a general name takes its place, capitalised because it opens
    // the sentence.
    const Url noHost = *Url::parse("file:///tmp/directory");
    EXPECT_EQ(requestFailureText(URLError(URLError::timedOut), noHost), "The directory did not answer. Try again later.");
}

} } // namespace
} // namespace velmora::Requests
