#pragma once

// The requests this mark has sent, as the directory keeps them: the listing
// read with a signature of the mark, the result of each answered one, and
// the short status each shows in the list. The state lives in the list's
// model; these are its steps, free of any screen.

#include "VelmoraVault/Directory/Url.h"
#include "VelmoraVault/Directory/VelmoraHTTP.h"
#include "VelmoraVault/Documents/PaperDiff.h"
#include "VelmoraVault/Requests/OutgoingRecords.h"
#include "VelmoraVault/Requests/PendingChecks.h"
#include "VelmoraVault/Support/Date.h"

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {
class AuthContext;
struct DocumentVerdict;
} // namespace velmora

namespace velmora::Requests::Sent {

inline constexpr std::string_view listingPrompt = "Open requests you sent";
// Every signature of one opening of the list may reuse one confirmation for
// this long.
inline constexpr double contextReuseSeconds = 60;
// Only the first requests of a listing have their results read.
inline constexpr std::size_t resultsPerListing = 30;

// The directory, this mark and the confirmation its reads share.
struct Reader {
    Url base;
    std::string me;
    std::shared_ptr<AuthContext> session;
    HTTPSession* http = &VelmoraHTTP::session();
    const Clock* clock = &SystemClock::shared();
};

// Every request this mark has sent, in the directory's order. One request
// that does not read fails the whole listing. Throws the failure of the key,
// the confirmation, the network, the directory or the reply; word it with
// requestFailureText.
std::vector<Ask> readListing(const Reader& reader);

// "See what " and the asked mark in groups of four, then " answered".
std::string resultPrompt(std::string_view subject);

// The result of one request, read with the signed-read headers; none for a
// request made as a link (nothing to read). Throws the failure of the key,
// the confirmation, the network, the directory or the reply.
std::optional<Outgoing::Result> loadResult(const Reader& reader, const Ask& ask);

// loadResult, with none for every failure. Never throws.
std::optional<Outgoing::Result> readResult(const Reader& reader, const Ask& ask);

// Whether the answer in a result read for a request of this mark may be
// shown as the asked mark's answer to it. Without a signed answer there is
// nothing to show as theirs.
enum class AnswerStanding {
    theirs,
    // The request as listed is not one this mark's devices signed, so what
    // it asked, and of whom, is not known.
    requestNotSigned,
    // The answer is not signed by the mark the request was sent to, for it.
    answerNotSigned,
    // It holds a question the request did not ask, asks one another way or
    // answers one twice.
    notWhatWasAsked,
};

// Checks the request against this mark's devices, the answer against the
// devices of the mark the request was sent to, and the answer's questions
// against the request's. Throws when either list of devices cannot be read.
AnswerStanding answerStanding(const Reader& reader, const Ask& ask, const Outgoing::Result& result);

// The requests of a listing whose results are read now: of the first
// resultsPerListing, those with the status exactly "answered" and no result
// held yet, in list order.
std::vector<Ask> resultsToRead(const std::vector<Ask>& asks, const std::map<std::string, Outgoing::Result>& held);

// The code of the request's first document question.
std::optional<std::string> documentCode(const Ask& ask);

// The page photographed when the check was asked, as the comparison reads
// it; none without a check or without lines.
std::optional<PaperDiff::Input> pageOf(const std::optional<PendingChecks::Entry>& check);

// A status and the tone of the chip it is shown in.
struct Status {
    enum class Tone { yes, no, warn, neutral, quiet, ink };
    std::string text;
    Tone tone = Tone::quiet;
    friend bool operator==(const Status&, const Status&) = default;
};

// A verdict goes before everything; then a withdrawn answer; then the
// request's own status; then its expiry, which counts only once strictly
// past. Statuses are compared exactly, case included.
Status status(const Ask& ask, const DocumentVerdict* verdict, const Outgoing::Result* result, Date now);

} // namespace velmora::Requests::Sent
