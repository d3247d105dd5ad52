#include "VelmoraVault/Directory/FailureWords.h"

#include "VelmoraVault/Directory/MarkKeys.h"
#include "VelmoraVault/Directory/VelmoraHTTP.h"
#include "VelmoraVault/Forms/RecordValues.h"
#include "VelmoraVault/Support/JsonReader.h"

#include <nlohmann/json.hpp>

namespace velmora::FailureWords {

namespace {

std::string joined(std::string_view first, std::string_view then)
{
    std::string text(first);
    text += ' ';
    text += then;
    return text;
}

// Whatever came back could not be taken as the answer asked for.
bool unreadable(const std::exception& error)
{
    if (dynamic_cast<const JsonReader::Unreadable*>(&error)) return true;
    if (dynamic_cast<const Canonical::DecodingError*>(&error)) return true;
    if (dynamic_cast<const nlohmann::json::exception*>(&error)) return true;
    if (const auto* keys = dynamic_cast<const MarkKeys::Failure*>(&error))
        return keys->kind() == MarkKeys::Failure::Kind::unreadable;
    return false;
}

} // namespace

std::string whatHappened(int code)
{
    switch (code) {
    case URLError::cancelled: return "The request was stopped.";
    case URLError::badURL: return "The address is not a valid one.";
    case URLError::timedOut: return "The server took too long to answer.";
    case URLError::unsupportedURL: return "The address is not one this app can use.";
    case URLError::cannotFindHost: return "The server could not be found.";
    case URLError::cannotConnectToHost: return "The server could not be reached.";
    case URLError::networkConnectionLost: return "The connection was lost.";
    case URLError::notConnectedToInternet: return "This computer is offline.";
    case URLError::badServerResponse: return "The server's answer could not be read.";
    case URLError::secureConnectionFailed: return "A secure connection to the server could not be made.";
    case URLError::serverCertificateUntrusted: return "The server's certificate is not trusted.";
    case URLError::dataLengthExceedsMaximum: return "The server's answer is larger than this app accepts.";
    default: return "The connection to the server failed.";
    }
}

std::optional<std::string> transportSentence(const std::exception& error, const std::optional<Url>& base)
{
    if (unreadable(error)) return joined(unreadableAnswer, tryLater);
    const auto* url = dynamic_cast<const URLError*>(&error);
    if (!url) return std::nullopt;
    // A parsed host holds only characters an address may carry.
    const std::string directory =
        base && base->host && !base->host->empty() ? *base->host : std::string("The directory");
    switch (url->code()) {
    case URLError::cannotFindHost:
    case URLError::cannotConnectToHost: return joined(directory + " did not answer.", checkConnection);
    case URLError::timedOut: return joined(directory + " did not answer.", tryLater);
    case URLError::notConnectedToInternet:
        return joined(whatHappened(url->code()), "Check its connection to the internet, then try again.");
    case URLError::networkConnectionLost:
    case URLError::secureConnectionFailed:
    case URLError::unknown: return joined(whatHappened(url->code()), checkConnection);
    case URLError::cancelled: return whatHappened(url->code());
    default: return joined(whatHappened(url->code()), tryLater);
    }
}

std::string sentence(const std::exception& error, const std::optional<Url>& base)
{
    if (auto words = transportSentence(error, base)) return std::move(*words);
    return error.what();
}

std::string notCheckedYet(std::string_view cause)
{
    return joined("It could not be checked yet, so it is not shown.", cause);
}

} // namespace velmora::FailureWords
