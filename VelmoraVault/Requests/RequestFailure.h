#pragma once

// The answer check and the failure sentence shared by every directory request
// of the document check and of the requests sent from the ask screen.

#include "VelmoraVault/Directory/Url.h"
#include "VelmoraVault/Support/Bytes.h"

#include <exception>
#include <string>

namespace velmora {

struct HTTPResponse;

namespace Requests {

// Returns when the reply is not HTTP (status 0) or has a 2xx status; otherwise
// throws Failure::server with the directory's "error" sentence, or, when the
// body does not carry one, "the directory said " and the status from 400 on,
// and below 400 (a redirect) the sentence for an answer that could not be
// read.
void throwUnlessSuccess(int status, const Bytes& body);
void throwUnlessSuccess(const HTTPResponse& response);

// The one sentence a screen shows for a failed request: the directory's own
// sentence, a declined confirmation, or the shared words for a directory that
// did not answer, an offline computer or an answer that does not read.
std::string requestFailureText(const std::exception& error, const Url& base);

// The cause told for an answer that came and could not be read or checked
// yet: a declined confirmation left it unopened, nothing was sent; any
// other failure as requestFailureText words it.
std::string answerFailureText(const std::exception& error, const Url& base);

} // namespace Requests
} // namespace velmora
