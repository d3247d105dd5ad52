#pragma once

#include "VelmoraVault/Directory/VelmoraHTTP.h"
#include "VelmoraVault/Requests/RequestRecords.h"

#include "VelmoraVault/Roster/Roster.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace velmora::Requests {

// Passes a reply that is not HTTP (status 0) or is 2xx; anything else throws
// Failure::server with the reply's "error" sentence, or, when the body
// carries none, "the server said " and the status from 400 on, and below
// 400 (a redirect) the sentence for an answer that could not be read.
void statusCheck(int status, const Bytes& body);

// Sends a prepared read (signed by the caller) and decodes its list. Errors of
// the session and of decoding pass through unchanged.
std::vector<Ask> fetchInbox(HTTPSession& http, const HTTPRequest& request);
std::vector<Binding> fetchBindings(HTTPSession& http, const HTTPRequest& request);

// A read whose answer a check stands on: the body of a 200 answer as JSON.
// A 404 is the directory saying plainly that there is none, and gives
// nothing when `notFoundIsNone`. Anything else is a read that failed, never
// an empty answer: another status throws statusCheck's failure (a 2xx other
// than 200 as an answer that could not be read), an answer that is not
// HTTP throws URLError::badServerResponse, and a body that is not JSON
// throws the reader's failure. Errors of the session pass through.
std::optional<nlohmann::json> readJSON(HTTPSession& http, const Url& url, bool notFoundIsNone = false,
                                       std::stop_token stop = {});

// What the directory publishes about who may sign for a mark. A mark has no
// device list only when the directory says so plainly: its 404 for the list,
// or a list with no versions; only then is its mark record read for its own
// key, and a 404 there leaves no key. Every other failure of either read
// throws (readJSON's failures, and MarkKeys::Failure for a record without
// its chain or its key), so that a directory that fails never turns a mark
// with devices into a mark judged by its own key alone.
struct PublishedKeys {
    // The device list's record as received; {"chain": []} for a 404.
    nlohmann::json record;
    std::vector<SignedRoster> chain;
    std::optional<Bytes> markKey;
};
PublishedKeys publishedKeys(HTTPSession& http, const Url& base, const std::string& locator);

// POSTs the object as JSON with a 60-second time-out; the reply's body.
Bytes postJSON(HTTPSession& http, const Url& url, const nlohmann::json& body);

} // namespace velmora::Requests
