#pragma once

// Did this mark sign this page? The steps of one check, free of any screen:
// the published records looked up and verified here, the signed ask to the
// signer and the reading of its answer, and the report of a forged document.
// Every call blocks on the network and, where it signs, on the person's
// confirmation: run them off the main thread and apply what they give back
// there.

#include "VelmoraVault/Directory/Url.h"
#include "VelmoraVault/Documents/DocumentVerdict.h"
#include "VelmoraVault/Documents/OCRLine.h"
#include "VelmoraVault/Documents/PageReader.h"
#include "VelmoraVault/Documents/SignedDocument.h"
#include "VelmoraVault/Requests/OutgoingRecords.h"
#include "VelmoraVault/Support/Date.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

class HTTPSession;
class KnownMarks;
class Sleeper;

namespace Requests {
class PendingChecks;
struct Ask;
} // namespace Requests

// Where one check stands. Two states are equal when they are the same case
// with equal payloads.
struct DocumentCheckState {
    // unchecked: the signer answered, and reading or checking the answer
    // failed; the answer is still there to be read and checked again.
    enum class Case { asking, verdict, closed, failed, lookingUp, confirm, sending, unchecked };
    Case kind = Case::lookingUp;
    // The request id while asking; the sentence of closed, failed and
    // unchecked.
    std::string text;
    std::optional<DocumentVerdict> verdict;
    // unchecked: the request whose answer came.
    std::string requestID = {};

    static DocumentCheckState asking(std::string requestID) { return {Case::asking, std::move(requestID), {}}; }
    static DocumentCheckState of(DocumentVerdict verdict) { return {Case::verdict, {}, std::move(verdict)}; }
    static DocumentCheckState closed(std::string sentence) { return {Case::closed, std::move(sentence), {}}; }
    static DocumentCheckState failed(std::string sentence) { return {Case::failed, std::move(sentence), {}}; }
    static DocumentCheckState lookingUp() { return {Case::lookingUp, {}, {}}; }
    static DocumentCheckState confirm() { return {Case::confirm, {}, {}}; }
    static DocumentCheckState sending() { return {Case::sending, {}, {}}; }
    static DocumentCheckState unchecked(std::string requestID, std::string sentence)
    {
        return {Case::unchecked, std::move(sentence), {}, std::move(requestID)};
    }

    // Shown as working: asking, looking up or sending.
    bool working() const { return kind == Case::asking || kind == Case::lookingUp || kind == Case::sending; }

    friend bool operator==(const DocumentCheckState&, const DocumentCheckState&) = default;
};

namespace DocumentCheck {

inline constexpr std::string_view noMarkSentence = "There is no mark on this phone to ask with.";
inline constexpr std::string_view declinedSentence = "They chose not to answer.";
inline constexpr std::string_view expiredSentence = "The ask ran out of time.";
inline constexpr std::string_view noDocumentQuestionSentence = "They answered without the document question.";
inline constexpr std::string_view uncheckedAnswerSentence = "Their answer could not be checked, so it was not used.";
// An answer checked against the asked mark's devices that they did not sign.
inline constexpr std::string_view notTheirAnswerSentence =
    "This answer does not verify against their mark's devices, so it was not used.";
inline constexpr std::string_view reportedSentence = "Reported. They were not told who, and nothing was sent.";
inline constexpr std::string_view reportedAndBlockedSentence =
    "Reported and blocked. They were not told who, and nothing was sent.";
inline constexpr std::string_view keysMismatchSentence = "the directory's record for that mark does not derive it";

// An ask lives three days; one confirmation covers its two signatures for
// 30 seconds.
inline constexpr std::int64_t askTTLHours = 72;
inline constexpr double confirmationReuseSeconds = 30;
// The status reads: the first at once, then waits of 3 seconds growing by
// 1.6 times, none longer than 30 seconds.
inline constexpr double firstWait = 3;
inline constexpr double waitGrowth = 1.6;
inline constexpr double longestWait = 30;

// The directory, this computer's mark and the mark being checked.
struct Context {
    Url base;
    std::optional<std::string> me;
    std::string subject;
    // The document code this computer asked the mark about, once it asked:
    // the signer's answer is judged against it, never against a code the
    // answer names.
    std::optional<std::string> askedCode = std::nullopt;
    HTTPSession* http = nullptr; // the shared session when none
    const Clock* clock = nullptr; // the system clock when none
    // The photograph the page's lines were read from, for reading it again
    // in the writing of a signed text; none once it is no longer held.
    std::optional<PageImage> photo = std::nullopt;
    // The line under the scan card as the scanner read it from `photo`
    // itself, for the verdict to take the stamp's runs it read as printed;
    // empty otherwise.
    std::vector<OCRLine> lineUnderCard = {};
    // The scan card the scanner found and read on `photo` itself, for the
    // verdict to take its reading of the card instead of decoding it
    // again; none otherwise.
    std::optional<ScannedCard> scannedCard = std::nullopt;
    const TextRecogniser* recogniser = nullptr; // this computer's when none
    // Runs a reading of the photograph where the caller keeps its page
    // reads (a reading takes seconds and loads the recogniser's models on
    // the thread it runs on) and gives back its lines; on the calling
    // thread when none.
    std::function<std::vector<OCRLine>(std::function<std::vector<OCRLine>()>)> readOn = nullptr;

    HTTPSession& session() const;
    Date now() const;
    const TextRecogniser& textRecogniser() const;
};

// The lines of a page that hold at least one letter or number.
std::size_t readableLineCount(const std::vector<OCRLine>& page);

// The page as the comparison takes it; none for an empty page.
std::optional<PaperDiff::Input> comparisonInput(const std::vector<OCRLine>& page);

// The outcome of the lookup: the state it settles on and the code of the
// record that gave a signed or changed verdict, when one did; and, when the
// lookup was handed no lines but a photograph, the page's lines it read:
// those the verdict judged, else (nothing published, nothing that could be
// read) the page read as `PageReader::read` reads it.
struct Lookup {
    DocumentCheckState state;
    std::optional<std::string> code;
    std::optional<std::vector<OCRLine>> page = std::nullopt;
};

// Fetches the published records of each code in turn, verifies those of the
// subject against its device list and compares them with the page. A signed
// or changed verdict ends the search at once; otherwise the first not-signed
// verdict found stands, else the person may ask (with a mark), else the
// check fails. A code with nothing published (404) only moves the search on.
// Whatever could not be read leaves the search unfinished, and then no
// not-signed verdict stands: the person may ask, as when nothing was found.
// A transport failure, an answer that does not read and a device list that
// cannot be had for a record that may hold end the search; any other status
// than 200 or 404 moves it on to the next code. Handed no lines and a
// photograph, it reads the page itself, for each record judged against
// that record's text (`PageReader::readAgainst`), through `readOn`.
Lookup lookUp(const Context& context, const std::vector<std::string>& codes, const std::vector<OCRLine>& page,
              std::stop_token stop = {});

// The keys that may sign for a mark as the directory publishes them,
// verified. Throws.
std::vector<SignedDocument::DeviceKey> deviceKeys(const Context& context, const std::string& locator);

// The words for a sample (made-up) mark; none for any other mark, or when its
// record cannot be had.
std::optional<std::string> sampleWords(const Context& context, const std::string& locator);

// The name an ask goes under: the stored one unless blank, else the mark's
// public label, else the anonymous requester.
std::string requesterName(const Context& context, const std::optional<std::string>& stored);

// What a sent ask came back with.
struct Sent {
    std::string requestID;
    std::optional<std::string> eventID;
};

// Signs the document question for `code` under `requester` (ask and notice
// under one confirmation) and posts it. Throws the draft's problem as a
// request failure, or the key's, the network's or the directory's failure.
Sent send(const Context& context, const std::string& code, const std::string& requester);

// Remembers the asked mark and stores the pending check under the request
// id: the page's lines with their confidence in per cent.
void recordAsk(Requests::PendingChecks& store, const KnownMarks& known, const Context& context, const Sent& sent,
               const std::string& code, const std::vector<OCRLine>& page);

// The ask as a whole: without a mark it fails at once; otherwise the state
// it ends in, asking or failed with the failure's sentence.
struct Asked {
    DocumentCheckState state;
    std::optional<Sent> sent;
};
Asked ask(const Context& context, const std::string& code, const std::optional<std::string>& storedRequester);

// The request's status as the unsigned read gives it. Throws.
std::string requestStatus(const Context& context, const std::string& requestID);

// The state an opened answer leads to, and the request whose answer made a
// verdict (set for a verdict and for an answer without the document
// question).
struct Opened {
    DocumentCheckState state;
    std::optional<std::string> verdictRequestID;
    // unchecked, once the answer was read: the answer as read, so that its
    // check can run again without reading it (and confirming) again.
    std::optional<Requests::Outgoing::Result> held = std::nullopt;
};

// Reads the answer with a read signed by this mark, checks that the answering
// mark signed it, and turns it into a verdict about the code that answer
// names. None without a mark. The answer has come by now: whatever fails
// from here on leaves the check unchecked, never failed.
std::optional<Opened> openAnswer(const Context& context, const std::string& requestID, const std::vector<OCRLine>& page);

// The check of an answer already read: that the asked mark signed it, and
// the verdict it gives. A read that fails on the way leaves it unchecked,
// holding the answer.
Opened judgeAnswer(const Context& context, const std::string& requestID, const Requests::Outgoing::Result& answer,
                   const std::vector<OCRLine>& page);

// Checks an answer already read again after each wait (the status reads'
// schedule) until a check finishes; none when stopped first.
std::optional<Opened> recheck(const Context& context, const std::string& requestID,
                              const Requests::Outgoing::Result& answer, const std::vector<OCRLine>& page,
                              Sleeper& sleeper, std::stop_token stop);

// Reads the status at once and then after each wait, until the answer is
// opened, declined or expired; none when stopped first. Failed reads and
// other statuses wait for the next read.
std::optional<Opened> follow(const Context& context, const std::string& requestID, const std::vector<OCRLine>& page,
                             Sleeper& sleeper, std::stop_token stop);

// The signer's answer to the ask this computer sent about askedCode, as a
// verdict about that document; none without a code asked, when the answer
// holds a question that ask did not put, when it does not answer the
// document question, or when it says neither no nor a record. The subject's
// device list judges the record, whichever mark the answer names. Throws
// when that list cannot be had for a record that may hold; a text that is
// no record, or a record that fails on its own, is not signed without it.
std::optional<DocumentVerdict> verdict(const Context& context, const Requests::Outgoing::Result& answers,
                                       const std::optional<PaperDiff::Input>& page);

// The mark a request of `me` was sent to, when the signature of one of
// `me`'s devices covers the request as given; none otherwise. Throws when
// those devices cannot be read.
std::optional<std::string> askedMark(const Context& context, const Requests::Ask& request);

// The verdict of an answer read elsewhere (the list of requests sent), made
// only when the asked mark's own signature covers it, and always about the
// document askedCode names, whatever document the answer names first.
// Without a subject in the context, the asked mark is the one the request
// names as this mark signed it (askedMark), and the questions are that
// request's, which must ask about askedCode. Throws when it does not verify,
// when that cannot be checked, or without a code asked.
std::optional<DocumentVerdict> checkedVerdict(const Context& context, const std::string& requestID,
                                              const Requests::Outgoing::Result& answers,
                                              const std::optional<PaperDiff::Input>& page);

// The verdict for a row of the list of requests this mark (`me`) sent: the
// answer in `result` about the document `code` the row's request asked, the
// request as this mark signed it carried in the result. Throws as
// checkedVerdict, and when the result names no request. Its reads go
// through `http` (the shared session when none): the list's own session,
// so that they end with the list.
std::optional<DocumentVerdict> sentRequestVerdict(const Url& base, const std::optional<std::string>& me,
                                                  const Requests::Outgoing::Result& result, const std::string& code,
                                                  const std::optional<PaperDiff::Input>& page,
                                                  HTTPSession* http = nullptr);

// Reports the subject for a forged document (the answer of `requestID` about
// `code`) and, when asked, blocks its asks after the report went through.
// The sentence to show: what was done, or why it was not.
std::string report(const Context& context, const std::string& code, const std::string& requestID, bool alsoBlock);

} // namespace DocumentCheck
} // namespace velmora
