#pragma once

#include "VelmoraVault/Directory/VelmoraHTTP.h"
#include "tests/support/directory/FakeDirectory.h"

#include <string>
#include <vector>

namespace velmora::testing {

// One way a read of the directory fails, as the directory or the way to it
// fails it.
struct FailedRead {
    std::string what;
    FakeDirectory::Reply reply;
};

// Every way a read the caller depends on can fail: the directory's own
// failures (500 with its error sentence, 502 with an empty object, 503, 429
// with Retry-After), answers of 200 that are not the record asked for (an
// empty object, a page that is not JSON, the record's `field` holding a value
// of another type), a connection cut before the body, and no answer at all.
// The last waits for the client's own time-out: give the client a short one.
std::vector<FailedRead> failedReads(const std::string& field);

// Sends each request on through the shared session with a short time-out
// (one second unless said), so that a directory that never answers is given
// up on quickly. A test whose reads that do answer must never time out on a
// loaded machine gives them longer.
class ImpatientSession final : public HTTPSession {
public:
    explicit ImpatientSession(double seconds = 1) : m_seconds(seconds) {}
    HTTPResponse send(const HTTPRequest& request, std::stop_token stop = {}) override
    {
        HTTPRequest shorter = request;
        shorter.timeoutSeconds = m_seconds;
        return VelmoraHTTP::session().send(shorter, stop);
    }

private:
    double m_seconds;
};

} // namespace velmora::testing
