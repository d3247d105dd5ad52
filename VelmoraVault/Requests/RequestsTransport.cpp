/*
 * Sends the directory requests of the inbox and turns each reply into records, JSON or bytes,
 * throwing when the status says the reply cannot be used. The two list reads and postJSON share
 * checkedBody, which lets a 2xx through and also status 0. readJSON is stricter and parses the
 * body of a 200 alone, because publishedKeys rests the choice of signing keys on what it returns.
 * Nothing is kept between calls.
 */
#include "VelmoraVault/Requests/RequestsTransport.h"

#include "VelmoraVault/Directory/DirectoryClient.h"
#include "VelmoraVault/Directory/DirectoryWire.h"
#include "VelmoraVault/Directory/FailureWords.h"
#include "VelmoraVault/Support/JsonReader.h"

#include <nlohmann/json.hpp>

namespace velmora::Requests {

void statusCheck(int status, const Bytes& body)
{
    if (status == 0 || (status >= 200 && status <= 299)) return;
    if (auto sentence = errorEnvelope(body)) throw Failure::server(std::move(*sentence));
    // A redirect or an informational status is no refusal the person could
    // act on: what came back was not an answer.
    if (status < 400) throw Failure::server(FailureWords::refusalSentence(status, {}));
    throw Failure::server("the server said " + std::to_string(status));
}

namespace {

// Looks at the status before the body is decoded, so an error reply surfaces as its own sentence
// and not as a decoding failure. The response is not const because its body is moved out, which
// returning a member would not do by itself.
Bytes checkedBody(HTTPSession& http, const HTTPRequest& request)
{
    HTTPResponse response = http.send(request);
    statusCheck(response.status, response.body);
    return std::move(response.body);
}

} // namespace

std::vector<Ask> fetchInbox(HTTPSession& http, const HTTPRequest& request)
{
    return inboxFromBody(checkedBody(http, request));
}

std::vector<Binding> fetchBindings(HTTPSession& http, const HTTPRequest& request)
{
    return bindingsFromBody(checkedBody(http, request));
}

std::optional<nlohmann::json> readJSON(HTTPSession& http, const Url& url, bool notFoundIsNone, std::stop_token stop)
{
    HTTPRequest request;
    request.url = url;
    const HTTPResponse response = http.send(request, stop);
    if (response.status == 404 && notFoundIsNone) return std::nullopt;
    // An answer that is not HTTP at all cannot be the record asked for.
    if (response.status == 0) throw URLError(URLError::badServerResponse);
    // statusCheck throws for a 302 or a 500 but passes a 204, which therefore reaches the throw
    // after it.
    if (response.status != 200) {
        statusCheck(response.status, response.body);
        // Another success is not the record asked for.
        throw Failure::server(FailureWords::refusalSentence(response.status, {}));
    }
    return JsonReader::parse(response.body);
}

PublishedKeys publishedKeys(HTTPSession& http, const Url& base, const std::string& locator)
{
    const std::string mark = "api/marks/" + DirectoryClient::segment(locator);
    PublishedKeys keys;
    auto record = readJSON(http, appendingPath(base, mark + "/roster"), true);
    // A 404 becomes an empty chain, so rosterChain reads it the same way as a published list with
    // no versions.
    keys.record = record ? std::move(*record) : nlohmann::json{{"chain", nlohmann::json::array()}};
    keys.chain = DirectoryWire::rosterChain(keys.record);
    if (!keys.chain.empty()) return keys;
    if (const auto found = readJSON(http, appendingPath(base, mark), true))
        keys.markKey = DirectoryWire::requiredMarkPublicKey(*found);
    return keys;
}

Bytes postJSON(HTTPSession& http, const Url& url, const nlohmann::json& body)
{
    HTTPRequest request;
    request.method = "POST";
    request.url = url;
    request.timeoutSeconds = 60;
    request.setHeader("content-type", "application/json");
    const std::string text = body.dump();
    request.body.assign(text.begin(), text.end());
    return checkedBody(http, request);
}

} // namespace velmora::Requests
