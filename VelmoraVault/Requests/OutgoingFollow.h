#pragma once

// Following a sent request: reading its result on a slowing schedule,
// collecting the answer's values with a read this mark signs, and checking
// what the answer claims: its own signature and each signed document in it.

#include "VelmoraVault/Documents/SignedDocument.h"
#include "VelmoraVault/Requests/OutgoingAsk.h"
#include "VelmoraVault/Requests/OutgoingRecords.h"

#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {
class Sleeper;
}

namespace velmora::Requests::Outgoing {

// The verdict on one document question of an answer.
struct DocumentCheck {
    enum class Kind { yes, doesNotHold, couldNotCheck, no };
    Kind kind = Kind::no;
    std::optional<SignedDocument> document; // yes
    std::string why;                        // doesNotHold, couldNotCheck

    static DocumentCheck yes(SignedDocument document) { return {Kind::yes, std::move(document), {}}; }
    static DocumentCheck doesNotHold(std::string why) { return {Kind::doesNotHold, std::nullopt, std::move(why)}; }
    static DocumentCheck couldNotCheck(std::string why) { return {Kind::couldNotCheck, std::nullopt, std::move(why)}; }
    static DocumentCheck no() { return {}; }

    friend bool operator==(const DocumentCheck&, const DocumentCheck&) = default;
};

// Whether the answer shown was signed by the mark that was asked. Until the
// values are released the signed statement cannot be rebuilt.
enum class AnswerSignature { verified, doesNotVerify, notYetCheckable };

// What following a request changes, as the ask model shows it.
struct FollowState {
    std::optional<Result> result;
    std::optional<Result> collected;
    std::optional<std::string> pollProblem;
    bool valuesDeclined = false;
    std::map<std::string, DocumentCheck> documentChecks;
    AnswerSignature answerSignature = AnswerSignature::notYetCheckable;
    // Why the answer's own signature could not be checked on the last try;
    // absent once it was checked. Tried again on every pass.
    std::optional<std::string> checkProblem;

    friend bool operator==(const FollowState&, const FollowState&) = default;
};

// Told after every change, before the next step; the state as it now stands.
using FollowChanged = std::function<void(const FollowState&)>;

struct Follower {
    Sender sender;
    // The mark that was asked.
    std::string subject;
    // The questions of the request as this computer signed it.
    std::vector<Canonical::ClaimRequest> asked;
    Sleeper* sleeper = nullptr; // the shared thread sleeper when none
};

// One read of the result, and the signed read that collects the values the
// first time an answer is seen with them held back. Never throws.
void refresh(const Follower& follower, const std::string& id, FollowState& state, const FollowChanged& changed = {});

// Reads until the request is declined, expires or is withdrawn, or the stop
// token is set; a stop during a wait ends the loop without another read.
void follow(const Follower& follower, const std::string& id, FollowState& state, std::stop_token stop,
            const FollowChanged& changed = {});

// What an answer that does not answer the questions asked is told as.
inline constexpr std::string_view notWhatWasAskedSentence =
    "This answer does not match the questions your request asked, so none of it is shown.";

// Whether an answer answers the questions asked: each of its answers is to
// a question asked, in the way it was asked, and no question is answered
// twice. A question it leaves out is simply not answered. An answer that
// holds anything else is not an answer to this request, whoever signed it.
bool answersWhatWasAsked(const Attestation& attestation, const std::vector<Canonical::ClaimRequest>& asked);

// The answer to the question with this key; none when it was not answered.
const Answer* answerTo(const Attestation& attestation, std::string_view key);

// One verdict per document question asked, answered and not yet judged,
// about the code asked; none at all when the answer does not answer what was
// asked. A record that could not be checked is judged again on each run
// until a verdict stands; the others stand. Never throws.
void checkDocumentAnswers(const Follower& follower, FollowState& state, const FollowChanged& changed = {});

// The keys that may sign for a mark: its verified device list's acting
// entries (id in lower case), or, without a list, its own key with an empty
// id when it makes the mark. Throws; a mark record whose key does not make
// the mark throws Failure::server with `mismatch` when given.
std::vector<SignedDocument::DeviceKey> deviceKeys(const Url& base, HTTPSession& http, const std::string& locator,
                                                  const std::optional<std::string>& mismatch = std::nullopt);

// The answer's signature rebuilt from what was answered and checked against
// the asked mark's keys. Throws when the keys cannot be read.
AnswerSignature checkAnswerSignature(const Follower& follower, const std::string& id, const Result& result);

// The same check for the mark `asked`: an attestation naming another mark
// does not verify, and the keys are always those of `asked`.
AnswerSignature checkAttestation(const Url& base, HTTPSession& http, const std::string& id, const Result& result,
                                 const std::string& asked);

} // namespace velmora::Requests::Outgoing
