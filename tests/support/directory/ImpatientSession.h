#pragma once

// A session that gives every request one second: a directory that does not
// answer at all (FailedReads' "no answer") ends a read at once rather than
// after the shared session's minute.

#include "VelmoraVault/Directory/VelmoraHTTP.h"

namespace velmora::testing {

class ImpatientSession final : public HTTPSession {
public:
    HTTPResponse send(const HTTPRequest& request, std::stop_token stop) override
    {
        HTTPRequest shorter = request;
        shorter.timeoutSeconds = 1;
        return VelmoraHTTP::session().send(shorter, stop);
    }
};

} // namespace velmora::testing
