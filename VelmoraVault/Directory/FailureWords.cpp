/*
 * Turns a caught exception or a refused status into the English a person is shown. sentence is the
 * broadest entry: it asks transportSentence first, which covers unreadable answers and URLError
 * codes, then tries refusals, chain failures and file system errors, and falls back on the
 * exception's own text. wayClause words network errors to continue a sentence the caller has
 * begun. Exception types are told apart by dynamic_cast, so errors must arrive by reference to the
 * original object, not as a sliced copy.
 */
#include "VelmoraVault/Directory/FailureWords.h"

#include "VelmoraVault/Directory/DirectoryClient.h"
#include "VelmoraVault/Directory/MarkKeys.h"
#include "VelmoraVault/Directory/VelmoraHTTP.h"
#include "VelmoraVault/Forms/RecordValues.h"
#include "VelmoraVault/Roster/JSONValue.h"
#include "VelmoraVault/Roster/RosterChain.h"
#include "VelmoraVault/Support/JsonReader.h"
#include "VelmoraVault/Support/Sentence.h"
#include "VelmoraVault/Support/Unicode.h"

#include <nlohmann/json.hpp>

#include <array>
#include <filesystem>
#include <utility>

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
    if (dynamic_cast<const DirectoryClient::Failure*>(&error)) return true;
    if (dynamic_cast<const JSONValue::ParseError*>(&error)) return true;
    // A list with no versions at all is what an answer without one reads as.
    if (const auto* chain = dynamic_cast<const RosterChain::Failure*>(&error))
        return chain->kind() == RosterChain::Failure::Case::empty;
    // Other kinds of this failure do not count as unreadable answers; sentence ends up showing
    // their own what() text.
    if (const auto* keys = dynamic_cast<const MarkKeys::Failure*>(&error))
        return keys->kind() == MarkKeys::Failure::Kind::unreadable;
    return false;
}

// The directory's own sentence as one line of bounded length: it comes from
// the server and is shown as it stands, but never as a wall of text.
std::string directorysOwn(std::string_view error)
{
    std::string line;
    for (const char32_t scalar : scalars(trimmedWhiteSpace(error))) {
        // The length is tested before each append, so a text of exactly 200 UTF-16 units gets no
        // ellipsis and a longer one is cut between whole characters. A character that takes two
        // units can start at 199 and bring the line to 201 before the ellipsis.
        if (utf16Length(line) >= 200) {
            line += "\u2026";
            break;
        }
        // Besides the ASCII and C1 controls this catches U+2028 and U+2029, which also break
        // lines. Each becomes one space, so words on either side of a line break do not run
        // together.
        const bool control = scalar < 0x20 || (scalar >= 0x7F && scalar < 0xA0) || scalar == 0x2028 || scalar == 0x2029;
        appendUTF8(line, control ? U' ' : scalar);
    }
    return closedSentence(line);
}

} // namespace

// The phrases start in lower case and have no full stop because sentence sets them between "The
// device list does not verify: " and ".". They point at string literals, so the returned view
// stays valid after the call.
std::string_view rosterRuleWords(std::string_view code)
{
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> words{{
        {"version-out-of-order", "its versions are out of order"},
        {"broken-link", "one of its versions does not follow from the one before"},
        {"bad-signature", "one of its versions is not validly signed"},
        {"signer-not-authorised", "one of its versions is signed by a device it had no place for"},
        {"root-changed", "the mark it belongs to changes partway"},
        {"would-strand", "one of its versions leaves no device able to change it"},
        {"empty", "it has no versions"},
        {"not-genesis", "it does not start at its first version"},
        {"locator-mismatch", "it belongs to another mark"},
    }};
    for (const auto& [rule, text] : words)
        if (rule == code) return text;
    // The rules about how entries are written.
    return "one of its versions is not written as a device list must be";
}

// Says only what went wrong. Advice is left to transportSentence, which adds a different second
// sentence depending on the code.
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
    // This comes before the URLError test and needs no base, since the words for an unreadable
    // answer name no host.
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
    // whatHappened has no case for unknown, so that code reads "The connection to the server
    // failed." followed by the advice to check the connection.
    case URLError::networkConnectionLost:
    case URLError::secureConnectionFailed:
    case URLError::unknown: return joined(whatHappened(url->code()), checkConnection);
    // A stopped request gets no advice, unlike every other code here.
    case URLError::cancelled: return whatHappened(url->code());
    default: return joined(whatHappened(url->code()), tryLater);
    }
}

// Gives no value for anything but a URLError, unreadable answers included, so the caller needs
// other words for those. The directory's name is put in as given, and it opens some of the
// clauses.
std::optional<std::string> wayClause(const std::exception& error, const std::string& directory)
{
    const auto* url = dynamic_cast<const URLError*>(&error);
    if (!url) return std::nullopt;
    switch (url->code()) {
    case URLError::notConnectedToInternet: return "this device is offline. Check its connection to the internet.";
    // A connection that was cut says nothing about this computer being offline.
    case URLError::networkConnectionLost: return joined("the connection to " + directory + " was lost.", checkTheConnection);
    case URLError::cannotConnectToHost:
    case URLError::cannotFindHost: return joined(directory + " didn't answer.", checkTheConnection);
    case URLError::timedOut:
        return directory + " took too long to answer. Check this computer's connection to the internet, or try again "
                           "in a few minutes.";
    // The codes that transportSentence would word with a host name are all handled above, so
    // calling it without a base loses nothing. What it returns here is a full sentence with a
    // capital, not a lower-case clause.
    default: return transportSentence(error);
    }
}

std::string refusalSentence(int status, std::string_view error)
{
    // No status, a redirect the session does not follow, or a success that
    // is not the one asked for: nothing the directory meant to say.
    if (status < 400) return joined(unreadableAnswer, tryLater);
    const std::string own = directorysOwn(error);
    // 429 has to be tested apart from the other 4xx codes because waiting can help: it gets the
    // retry advice even when the directory sent its own sentence.
    if (status == 429) return joined(own.empty() ? std::string("The directory is busy.") : own, tryLater);
    if (status >= 500) return joined(own.empty() ? std::string("The directory could not do this just now.") : own, tryLater);
    // The remaining 4xx answers stand without retry advice. A 404 with no error text gives "The
    // directory turned this down."
    return own.empty() ? std::string("The directory turned this down.") : own;
}

std::string sentence(const std::exception& error, const std::optional<Url>& base)
{
    // The order matters: transportSentence claims a chain failure of kind empty as an unreadable
    // answer, so the chain branch below only words the other rules, such as "bad-signature".
    if (auto words = transportSentence(error, base)) return std::move(*words);
    if (const auto* refusal = dynamic_cast<const DirectoryClient::Refusal*>(&error))
        return refusalSentence(refusal->status, refusal->error);
    if (const auto* chain = dynamic_cast<const RosterChain::Failure*>(&error))
        return "The device list does not verify: " + std::string(rosterRuleWords(chain->code())) + ".";
    // The file system's own text names its calls, paths and error numbers:
    // the person reads what happened on this computer and what to do.
    if (dynamic_cast<const std::filesystem::filesystem_error*>(&error)) return std::string(fileTrouble);
    return error.what();
}

// The cause is appended after a full stop, so it should be a whole sentence, such as one returned
// by sentence.
std::string notCheckedYet(std::string_view cause)
{
    return joined("It could not be checked yet, so it is not shown.", cause);
}

} // namespace velmora::FailureWords
