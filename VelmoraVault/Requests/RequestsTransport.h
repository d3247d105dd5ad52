#pragma once

#include "VelmoraVault/Directory/VelmoraHTTP.h"
#include "VelmoraVault/Requests/RequestRecords.h"

#include <nlohmann/json_fwd.hpp>

#include <vector>

namespace velmora::Requests {

// Passes a reply that is not HTTP (status 0) or is 2xx; anything else throws
// Failure::server with the reply's "error" sentence, or "the server said "
// and the status when the body carries none.
void statusCheck(int status, const Bytes& body);

// Sends a prepared read (signed by the caller) and decodes its list. Errors of
// the session and of decoding pass through unchanged.
std::vector<Ask> fetchInbox(HTTPSession& http, const HTTPRequest& request);
std::vector<Binding> fetchBindings(HTTPSession& http, const HTTPRequest& request);

// POSTs the object as JSON with a 60-second time-out; the reply's body.
Bytes postJSON(HTTPSession& http, const Url& url, const nlohmann::json& body);

} // namespace velmora::Requests
