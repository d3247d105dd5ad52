#include "VelmoraVault/Requests/RequestFailure.h"

#include "VelmoraVault/Directory/VelmoraHTTP.h"
#include "VelmoraVault/Identity/IdentityKey.h"
#include "VelmoraVault/Requests/RequestRecords.h"

namespace velmora::Requests {

void throwUnlessSuccess(int status, const Bytes& body)
{
    if (status == 0 || (status >= 200 && status <= 299)) return;
    if (auto sentence = errorEnvelope(body)) throw Failure::server(std::move(*sentence));
    throw Failure::server("the directory said " + std::to_string(status));
}

void throwUnlessSuccess(const HTTPResponse& response) { throwUnlessSuccess(response.status, response.body); }

std::string requestFailureText(const std::exception& error, const Url& base)
{
    if (const auto* failure = dynamic_cast<const Failure*>(&error); failure && failure->kind() == Failure::Kind::server)
        return failure->text();
    if (const auto* key = dynamic_cast<const IdentityKey::Failure*>(&error);
        key && key->kind() == IdentityKey::Failure::Case::denied)
        return "Confirmation was declined, so nothing was sent.";
    if (const auto* url = dynamic_cast<const URLError*>(&error)) {
        switch (url->code()) {
        case URLError::timedOut:
        case URLError::cannotFindHost:
        case URLError::cannotConnectToHost:
            // A parsed host holds only characters an address may carry, so it
            // is already in its percent-encoded form.
            return (base.host && !base.host->empty() ? *base.host : std::string("The directory")) + " did not answer.";
        case URLError::notConnectedToInternet:
        case URLError::networkConnectionLost: return "This phone is offline.";
        default: break;
        }
    }
    return error.what();
}

} // namespace velmora::Requests
