#include "VelmoraVault/Requests/RequestFailure.h"

#include "VelmoraVault/Directory/FailureWords.h"
#include "VelmoraVault/Directory/VelmoraHTTP.h"
#include "VelmoraVault/Identity/IdentityKey.h"
#include "VelmoraVault/Requests/RequestRecords.h"

namespace velmora::Requests {

void throwUnlessSuccess(int status, const Bytes& body)
{
    if (status == 0 || (status >= 200 && status <= 299)) return;
    if (auto sentence = errorEnvelope(body)) throw Failure::server(std::move(*sentence));
    // A redirect or an informational status is no refusal the person could
    // act on: what came back was not an answer.
    if (status < 400) throw Failure::server(FailureWords::refusalSentence(status, {}));
    throw Failure::server("the directory said " + std::to_string(status));
}

void throwUnlessSuccess(const HTTPResponse& response) { throwUnlessSuccess(response.status, response.body); }

std::string requestFailureText(const std::exception& error, const Url& base)
{
    if (const auto* failure = dynamic_cast<const Failure*>(&error); failure && failure->kind() == Failure::Kind::server)
        return failure->text();
    if (const auto* key = dynamic_cast<const IdentityKey::Failure*>(&error)) {
        switch (key->kind()) {
        case IdentityKey::Failure::Case::denied: return "Confirmation was declined, so nothing was sent.";
        case IdentityKey::Failure::Case::keychain: return std::string(FailureWords::keysTrouble);
        // What the key's own layer said (that no one could be asked to
        // confirm, say), without the name of the program's step before it.
        case IdentityKey::Failure::Case::underlying: return key->description();
        default: break;
        }
    }
    // No answer, a lost connection and an answer that does not read are
    // worded where every screen words them.
    return FailureWords::sentence(error, base);
}

std::string answerFailureText(const std::exception& error, const Url& base)
{
    if (const auto* key = dynamic_cast<const IdentityKey::Failure*>(&error);
        key && key->kind() == IdentityKey::Failure::Case::denied)
        return "Confirmation was declined, so it was not opened.";
    return requestFailureText(error, base);
}

} // namespace velmora::Requests
