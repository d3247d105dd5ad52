/*
 * Follows a sent request and judges what comes back. follow runs refresh and sleeps between
 * passes; refresh reads the result plainly and, when an answer withholds its values, reads it
 * again with a signed query that prompts the person. Document records and the answer's signature
 * are then judged with keys that deviceKeys finds for the mark that was asked. The passes share
 * one FollowState: the collected result, a declined prompt and finished verdicts carry over, so
 * that later passes need not prompt or judge again, while checks that could not finish are
 * retried. Changes to that state are passed on through the FollowChanged callback.
 */
#include "VelmoraVault/Requests/OutgoingFollow.h"

#include "VelmoraVault/Directory/DirectoryClient.h"
#include "VelmoraVault/Directory/DirectoryWire.h"
#include "VelmoraVault/Directory/MarkKeys.h"
#include "VelmoraVault/Directory/SignedRead.h"
#include "VelmoraVault/Directory/Sleeper.h"
#include "VelmoraVault/Documents/DocumentCode.h"
#include "VelmoraVault/Forms/MarkLocator.h"
#include "VelmoraVault/Forms/SigningBytes.h"
#include "VelmoraVault/Identity/IdentityKey.h"
#include "VelmoraVault/Requests/OutgoingSchedule.h"
#include "VelmoraVault/Requests/RequestsTransport.h"
#include "VelmoraVault/Roster/RosterState.h"
#include "VelmoraVault/Support/Base64.h"
#include "VelmoraVault/Support/JsonReader.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

namespace velmora::Requests::Outgoing {

namespace {

// The identity key as the signer of a read: every read prompts.
class IdentitySigner final : public SignedRead::Signer {
public:
    Bytes sign(const Bytes& message, const std::string& prompt) override
    {
        return IdentityKey::load().sign(message, prompt);
    }
};

void tell(const FollowChanged& changed, const FollowState& state)
{
    // The callback may be empty; the state is updated all the same.
    if (changed) changed(state);
}

Url resultURL(const Follower& follower, const std::string& id)
{
    return appendingPath(follower.sender.base, "api/requests/" + DirectoryClient::segment(id) + "/result");
}

Result loadResult(const Follower& follower, const HTTPRequest& request)
{
    const HTTPResponse response = follower.sender.http->send(request);
    // Comes before the parsing, so that a refusal is reported as one and not as a result that does
    // not read.
    statusCheck(response.status, response.body);
    return resultFromBody(response.body);
}

// The signed statement is rebuilt from the answers with their values, so judging while these are
// withheld or purged would fail a good signature. A withheld flag that is anything but true counts
// as not withheld.
bool valuesPresent(const Result& result)
{
    return result.attestation && result.values_withheld != true && !result.attestation->values_purged_at;
}

// Once the values are shown, the answer's signature is judged once; a verdict
// stands for the life of the request, as the document verdicts do.
void judgeAnswer(const Follower& follower, const std::string& id, FollowState& state, const FollowChanged& changed)
{
    // Only notYetCheckable leads on to a check, which is what makes a verdict final.
    if (state.answerSignature != AnswerSignature::notYetCheckable) return;
    if (!state.result || !valuesPresent(*state.result)) return;
    try {
        state.answerSignature = checkAnswerSignature(follower, id, *state.result);
    } catch (const std::exception& error) {
        // The keys could not be read: looked at again on the next pass, and
        // said until then.
        const std::optional<std::string> problem = failureText(error, follower.sender.base);
        // The same sentence on pass after pass is told once; only a new one calls the callback
        // again.
        if (state.checkProblem != problem) {
            state.checkProblem = problem;
            tell(changed, state);
        }
        return;
    }
    // A verdict, good or bad, replaces the earlier word that the keys could not be read.
    state.checkProblem.reset();
    tell(changed, state);
}

// The checks of an answer whose values are in hand that did not finish on an
// earlier pass: tried again on every pass, and at once when asked.
void checkAgain(const Follower& follower, const std::string& id, FollowState& state, const FollowChanged& changed)
{
    if (!state.result || !valuesPresent(*state.result)) return;
    checkDocumentAnswers(follower, state, changed);
    judgeAnswer(follower, id, state, changed);
}

void failed(const std::exception& error, const Follower& follower, FollowState& state, const FollowChanged& changed)
{
    // refresh reads this flag and stays with the plain read from then on; without it, a person who
    // declined would be prompted again on the next pass.
    if (const auto* key = dynamic_cast<const IdentityKey::Failure*>(&error))
        if (key->kind() == IdentityKey::Failure::Case::denied) state.valuesDeclined = true;
    state.pollProblem = failureText(error, follower.sender.base);
    tell(changed, state);
}

// Turns an answer as received into the form the statement is built from. None when its mode, tier
// or status is a word this code does not know; checkAttestation then answers doesNotVerify, since
// the signed text cannot be rebuilt.
std::optional<Canonical::ClaimAnswer> signedAnswer(const Answer& answer)
{
    const auto mode = Canonical::fromRawValue<Canonical::ClaimMode>(answer.mode);
    const auto tier = Canonical::fromRawValue<Canonical::ClaimTier>(answer.tier);
    const auto status = Canonical::fromRawValue<Canonical::ClaimStatus>(answer.status);
    if (!mode || !tier || !status) return std::nullopt;
    Canonical::ClaimAnswer signed_;
    signed_.key = answer.key;
    signed_.mode = *mode;
    signed_.tier = *tier;
    signed_.status = *status;
    switch (answer.value.kind) {
    case Value::Kind::none: signed_.value = Canonical::ClaimValue::none(); break;
    case Value::Kind::predicate: signed_.value = Canonical::ClaimValue::predicate(answer.value.yes); break;
    case Value::Kind::text: signed_.value = Canonical::ClaimValue::text(answer.value.words); break;
    }
    signed_.supportVouchID = answer.support_vouch_id;
    signed_.supportCredentialID = answer.support_credential_id;
    signed_.askHash = answer.ask_hash;
    signed_.presence = answer.presence;
    return signed_;
}

bool endsWith(std::string_view text, std::string_view tail)
{
    // The length test comes first because the subtraction is unsigned and would wrap for a text
    // shorter than the tail.
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// A record in an answer is judged against the mark that was asked, never
// the mark the answer names: the answer may be forged, and a record another
// mark signed of the same document is no word of the asked mark. What the
// record shows wrong on its own is said even when the keys cannot be read.
DocumentCheck judgedRecord(const Follower& follower, const SignedDocument& record, const std::string& code)
{
    using Problem = SignedDocument::Verdict::Problem;
    // Reads the problem without testing for it, so it may be called only with a verdict that has
    // one.
    const auto refused = [](const SignedDocument::Verdict& checked) {
        return DocumentCheck::doesNotHold(std::string(Problem::rawValueOf(*checked.problem)));
    };
    // Run without keys first, so a fault in the record itself is reported without a network read.
    // unknownEntry is let through because the empty key list alone can cause it.
    const auto unkeyed = record.verify(follower.subject, code, {});
    if (unkeyed.problem && *unkeyed.problem != Problem::Case::unknownEntry) return refused(unkeyed);
    try {
        const auto keys = deviceKeys(follower.sender.base, *follower.sender.http, follower.subject);
        const auto checked = record.verify(follower.subject, code, keys);
        return checked.isVerified() ? DocumentCheck::yes(record) : refused(checked);
    } catch (const std::exception& error) {
        // couldNotCheck is looked at again on a later pass, whereas doesNotHold stands, so a
        // failed key read must not end as the latter.
        return DocumentCheck::couldNotCheck(failureText(error, follower.sender.base));
    }
}

} // namespace

AnswerSignature checkAnswerSignature(const Follower& follower, const std::string& id, const Result& result)
{
    if (!result.attestation) return AnswerSignature::notYetCheckable;
    return checkAttestation(follower.sender.base, *follower.sender.http, id, result, follower.subject);
}

// Rebuilds the statement the asked mark would have signed and tries its keys on the signature. A
// malformed answer returns doesNotVerify before the network is used; a failed key read throws
// instead, so that judgeAnswer can try again later.
AnswerSignature checkAttestation(const Url& base, HTTPSession& http, const std::string& id, const Result& result,
                                 const std::string& asked)
{
    if (!result.attestation) return AnswerSignature::notYetCheckable;
    const Attestation& attestation = *result.attestation;
    // The locator is part of what is signed, so an answer naming any other
    // mark cannot be the asked mark's, whoever's keys it verifies under.
    if (attestation.locator != asked) return AnswerSignature::doesNotVerify;
    std::vector<Canonical::ClaimAnswer> answers;
    bool confirms = false;
    for (const Answer& answer : attestation.claims) {
        auto signed_ = signedAnswer(answer);
        if (!signed_) return AnswerSignature::doesNotVerify;
        // One confirm answer is enough to choose the second statement form for the whole
        // attestation.
        confirms = confirms || signed_->mode == Canonical::ClaimMode::confirm;
        answers.push_back(std::move(*signed_));
    }
    const auto signature = base64URLDecodeLenient(attestation.signature);
    if (!signature) return AnswerSignature::doesNotVerify;
    Bytes statement;
    try {
        const std::string binding = Canonical::bindingID(id);
        // Two predicates and one confirm give v2 whatever the domain says; without a confirm, v2
        // needs a domain ending in "/attestation/v2", and a missing domain means v1.
        const bool second = confirms || (attestation.domain && endsWith(*attestation.domain, "/attestation/v2"));
        statement = second ? Canonical::attestationV2Bytes(binding, attestation.locator, attestation.signed_at, answers)
                           : Canonical::attestationV1Bytes(binding, attestation.locator, attestation.signed_at, answers);
    } catch (const std::exception&) {
        return AnswerSignature::doesNotVerify;
    }
    const auto keys = deviceKeys(base, http, asked);
    // A mark can have several devices and the answer does not say which one signed, so one
    // matching key is enough. An empty key list gives doesNotVerify.
    const bool holds = std::any_of(keys.begin(), keys.end(), [&](const SignedDocument::DeviceKey& key) {
        return IdentityKey::verify(*signature, statement, key.publicKey);
    });
    return holds ? AnswerSignature::verified : AnswerSignature::doesNotVerify;
}

// One pass: a plain read, a signed read if one is due, then the checks. A failed read leaves the
// last result in place and sets pollProblem, which the next plain read that succeeds clears.
void refresh(const Follower& follower, const std::string& id, FollowState& state, const FollowChanged& changed)
{
    HTTPRequest plain;
    plain.url = resultURL(follower, id);
    Result read;
    try {
        read = loadResult(follower, plain);
    } catch (const std::exception& error) {
        return failed(error, follower, state, changed);
    }
    state.pollProblem.reset();
    // The values were already fetched with a prompt, and the plain read may withhold them again,
    // so the collected result is kept while the status is the same. If a collected "answered"
    // meets another status, the plain result takes over.
    if (state.collected && state.collected->status == read.status) {
        state.result = state.collected;
        tell(changed, state);
        checkAgain(follower, id, state, changed);
        return;
    }
    state.result = read;
    tell(changed, state);
    const auto& me = follower.sender.me;
    // The signed read is made only for an answered request with withheld values, a mark to sign as
    // and no earlier refusal. Otherwise the plain result is checked as it is, and checkAgain
    // returns at once if it holds no values.
    if (read.status != "answered" || read.values_withheld != true || state.valuesDeclined || !me) {
        checkAgain(follower, id, state, changed);
        return;
    }
    try {
        IdentitySigner signer;
        const SignedRead::Signature signature = SignedRead::result(
            id, *me, signer, *follower.sender.clock, "See what " + groupedLocator(follower.subject) + " sent you");
        const Result collected = loadResult(follower, SignedRead::request(plain.url, signature, *me));
        // Stored before the checks run, so that a key read failing in them does not cost the
        // person a second prompt.
        state.collected = collected;
        state.result = collected;
        tell(changed, state);
    } catch (const std::exception& error) {
        // The plain result stays shown. Unless the prompt was declined, the next pass tries the
        // signed read again and so may prompt again.
        return failed(error, follower, state, changed);
    }
    checkDocumentAnswers(follower, state, changed);
    judgeAnswer(follower, id, state, changed);
}

// Reads first and sleeps afterwards, so the first result does not wait for an interval. It blocks
// its thread until the schedule gives no further wait or a stop is asked for; a stop during a pass
// takes effect after it, since the reads do not carry the token.
void follow(const Follower& follower, const std::string& id, FollowState& state, std::stop_token stop,
            const FollowChanged& changed)
{
    Sleeper& sleeper = follower.sleeper ? *follower.sleeper : ThreadSleeper::shared();
    if (stop.stop_requested()) return;
    double wait = FollowSchedule::startingInterval;
    for (;;) {
        refresh(follower, id, state, changed);
        std::optional<std::string_view> status;
        // A view into the result's text, good only until the next refresh replaces it. It stays
        // none while no read has succeeded, and after a failed read it is the status of the last
        // good one.
        if (state.result) status = state.result->status;
        const auto next = FollowSchedule::nextWait(wait, status);
        if (!next) return;
        // The stop is looked at again after a full sleep, so that one arriving just as the sleep
        // ends does not start another pass.
        if (!sleeper.sleep(*next, stop) || stop.stop_requested()) return;
        wait = *next;
    }
}

// The keys that may speak for a mark: the acting entries of its verified device list, or its own
// key when it has no list. Never returns the own key beside a list. `mismatch` replaces the
// sentence thrown when the own key does not fit the mark.
std::vector<SignedDocument::DeviceKey> deviceKeys(const Url& base, HTTPSession& http, const std::string& locator,
                                                  const std::optional<std::string>& mismatch)
{
    // A read that failed throws here: only the directory's plain word that
    // the mark has no device list lets its own key stand for it.
    const PublishedKeys published = publishedKeys(http, base, locator);
    std::vector<SignedDocument::DeviceKey> keys;
    if (!published.chain.empty()) {
        const RosterState state = MarkKeys::verifiedState(locator, published.chain, std::nullopt, &MarkLocator::of);
        // Entries of the chain that are not in the acting state are left out, so what they signed
        // does not verify.
        for (const RosterEntry& entry : state.acting) keys.push_back({entry.id.lowerText(), entry.publicKey});
        return keys;
    }
    const auto& key = published.markKey;
    // A mark number is computed from its key, so a published key that gives another number is not
    // this mark's. A missing key fails in the same way.
    if (!key || MarkLocator::of(*key) != locator)
        throw Failure::server(mismatch ? *mismatch
                                       : "what " + directoryName(base) + " has for that mark doesn't match its mark number");
    // The own key comes from no device list, so it has no entry id to carry.
    keys.push_back({"", *key});
    return keys;
}

// With A and B asked, answers to A alone pass, since a question may go unanswered; A twice, an
// unasked C, or A in another mode fails the whole attestation. No answers at all pass too.
bool answersWhatWasAsked(const Attestation& attestation, const std::vector<Canonical::ClaimRequest>& asked)
{
    std::set<std::string_view> answered;
    for (const Answer& answer : attestation.claims) {
        const auto question = std::find_if(asked.begin(), asked.end(), [&](const Canonical::ClaimRequest& claim) {
            return claim.key == answer.key;
        });
        if (question == asked.end() || answer.mode != Canonical::rawValue(question->mode)) return false;
        // insert reports false for a key already there. The set holds views into the attestation,
        // which outlives it.
        if (!answered.insert(answer.key).second) return false;
    }
    return true;
}

// Null when the key was not answered. The pointer leads into the attestation, which must outlive
// its use.
const Answer* answerTo(const Attestation& attestation, std::string_view key)
{
    const auto found = std::find_if(attestation.claims.begin(), attestation.claims.end(),
                                    [&](const Answer& answer) { return answer.key == key; });
    return found == attestation.claims.end() ? nullptr : &*found;
}

void checkDocumentAnswers(const Follower& follower, FollowState& state, const FollowChanged& changed)
{
    if (!state.result || !state.result->attestation) return;
    // A copy, so the answers pointed to below stay put while the state is written and the callback
    // runs.
    const Attestation attestation = *state.result->attestation;
    // What is judged is what this computer asked: the code comes from the
    // question as signed, and an answer that names other questions, or the
    // same question about another document, is about nothing that was asked.
    if (!answersWhatWasAsked(attestation, follower.asked)) return;
    for (const Canonical::ClaimRequest& question : follower.asked) {
        const auto code = documentCodeFromClaimKey(question.key);
        // Questions that are not about a document have no code, and so no record to judge.
        if (!code) continue;
        // A verdict stands; a record that could not be checked is checked
        // again, and keeps saying so until a verdict replaces it.
        const auto held = state.documentChecks.find(question.key);
        if (held != state.documentChecks.end() && held->second.kind != DocumentCheck::Kind::couldNotCheck) continue;
        const Answer* found = answerTo(attestation, question.key);
        if (!found || found->status != "answered") continue;
        const Answer& answer = *found;
        std::optional<DocumentCheck> verdict;
        // A plain no is a verdict by itself. A plain yes carries no record to check and leaves the
        // question without a verdict; a text has to be the signed record itself.
        if (answer.value.kind == Value::Kind::predicate) {
            if (!answer.value.yes) verdict = DocumentCheck::no();
        } else if (answer.value.kind == Value::Kind::text) {
            std::optional<SignedDocument> record;
            try {
                record = SignedDocument::fromJSON(std::string_view(answer.value.words));
            } catch (const std::exception&) {
                verdict = DocumentCheck::doesNotHold("the record is not readable");
            }
            if (record) verdict = judgedRecord(follower, *record, *code);
        }
        if (!verdict) continue;
        // Reached with an earlier entry only when that was couldNotCheck; the same sentence again
        // is no news, so the callback is not called.
        if (held != state.documentChecks.end() && held->second == *verdict) continue;
        state.documentChecks[question.key] = std::move(*verdict);
        tell(changed, state);
    }
}

} // namespace velmora::Requests::Outgoing
