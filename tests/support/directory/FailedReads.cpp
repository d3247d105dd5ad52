/*
 * Builds labelled replies for a FakeDirectory to serve, from error statuses and wrong bodies to a
 * broken or missing answer.
 */
#include "tests/support/directory/FailedReads.h"

namespace velmora::testing {

std::vector<FailedRead> failedReads(const std::string& field)
{
    using Reply = FakeDirectory::Reply;
    // For the field "name" the wrong-type body is {"name":5}: valid JSON with status 200, which
    // only a type check rejects. The field's proper type must therefore not be a number.
    return {
        {"500 with its error", Reply::json(500, {{"error", "Something went wrong on our side."}})},
        {"502 with an empty object", Reply::json(502, nlohmann::json::object())},
        {"503", Reply::text(503, "Service Unavailable")},
        {"429 with Retry-After",
         Reply::json(429, {{"error", "Too many requests."}}).withHeader("Retry-After", "30")},
        {"200 with an empty object", Reply::json(200, nlohmann::json::object())},
        {"200 that is not JSON", Reply::text(200, "<html>Welcome to the hotel network</html>", "text/html")},
        {"200 with " + field + " of another type", Reply::json(200, {{field, 5}})},
        {"a cut connection", Reply::cutOff()},
        {"no answer", Reply::silent()},
    };
}

} // namespace velmora::testing
