#include "VelmoraVault/Requests/RequestsTransport.h"

#include <nlohmann/json.hpp>

namespace velmora::Requests {

void statusCheck(int status, const Bytes& body)
{
    if (status == 0 || (status >= 200 && status <= 299)) return;
    if (auto sentence = errorEnvelope(body)) throw Failure::server(std::move(*sentence));
    throw Failure::server("the server said " + std::to_string(status));
}

namespace {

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
