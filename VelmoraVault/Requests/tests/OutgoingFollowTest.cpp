/*
 * Follows sent requests to their end and checks what is concluded from each kind of answer. Asking
 * sends a request to a second mark, B, and B's replies are posted straight to the harness's
 * directory. refresh makes one pass over the request and follow repeats passes with waits between
 * them; both fill a FollowState that carries the last result, the collected values and the
 * verdicts from pass to pass. ScriptedSleeper makes things happen during a wait without real time
 * going by, and CountingSession counts reads or fails them. Other tests hand altered or made-up
 * results directly to the checks.
 */
#include "VelmoraVault/Directory/Sleeper.h"
#include "VelmoraVault/Documents/DocumentDraft.h"
#include "VelmoraVault/Forms/DomainTags.h"
#include "VelmoraVault/Forms/SigningBytes.h"
#include "VelmoraVault/Requests/AnswerForms.h"
#include "VelmoraVault/Requests/OutgoingFollow.h"
#include "VelmoraVault/Requests/tests/RequestsHarness.h"
#include "tests/support/directory/FailedReads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>

namespace velmora::Requests::Outgoing {
namespace { namespace VELMORA_UNITY_ID {

using Canonical::ClaimAnswer;
using Canonical::ClaimMode;
using Canonical::ClaimValue;
using test::RequestsHarness;
using nlohmann::json;

// Records each wait and runs the step scripted for it before it "ends".
class ScriptedSleeper final : public Sleeper {
public:
    std::vector<double> waits;
    // Keyed by the number of the wait, counted from 1: steps[1] runs during the first wait.
    std::map<std::size_t, std::function<bool()>> steps; // false: stopped

    bool sleep(double seconds, std::stop_token) override
    {
        waits.push_back(seconds);
        // The wait has just been recorded, so the size is its number: 1 on the first call. A wait
        // with no step simply ends, and true tells the follower to go on.
        const auto step = steps.find(waits.size());
        return step == steps.end() || step->second();
    }
};

// Passes everything on and counts the result and roster reads; fails the
// roster reads whose number (from 1) is listed.
class CountingSession final : public HTTPSession {
public:
    std::vector<int> failingRosterReads;
    int resultReads = 0;
    int rosterReads = 0;

    HTTPResponse send(const HTTPRequest& request, std::stop_token stop) override
    {
        const std::string url = request.url.absoluteString();
        // Matched by the end of the address, so reads for different requests and marks go into the
        // same count.
        if (url.ends_with("/result")) ++resultReads;
        if (url.ends_with("/roster")) {
            // Counted before the list is searched, so a failed read takes a number as well. With
            // {1} the first read fails and the next, number 2, goes through.
            ++rosterReads;
            if (std::find(failingRosterReads.begin(), failingRosterReads.end(), rosterReads) != failingRosterReads.end())
                throw URLError(URLError::notConnectedToInternet);
        }
        return VelmoraHTTP::session().send(request, stop);
    }
};

void expectWaits(const std::vector<double>& waits, const std::vector<double>& expected)
{
    // This leaves only the helper, not the calling test, and it keeps the loop from reading past
    // the end of a shorter list.
    ASSERT_EQ(waits.size(), expected.size());
    for (std::size_t i = 0; i < waits.size(); ++i) EXPECT_NEAR(waits[i], expected[i], 1e-9) << i;
}

// The mode is predicate even when the value is a document's record, because a question about a
// document is asked as a yes or no.
ClaimAnswer answered(std::string key, ClaimValue value)
{
    ClaimAnswer answer;
    answer.key = std::move(key);
    answer.mode = ClaimMode::predicate;
    answer.value = std::move(value);
    return answer;
}

// B's record of a one-line document, signed by B's key with no device list.
SignedDocument documentOf(RequestsHarness& h, const std::string& line)
{
    // The code follows from the line and not from the key: another key signing the same line gets
    // the same code, and another line gives another code. The tests on forged and replaced records
    // depend on both.
    return test::signedDocument(h.asker, h.theirs, line, "biometry_current_set", timeString(h.clock.now()));
}

// The record travels inside an answer as text, so its JSON bytes are carried over unchanged.
std::string recordText(const SignedDocument& document)
{
    const Bytes bytes = document.jsonData();
    return std::string(bytes.begin(), bytes.end());
}

HTTPResponse post(RequestsHarness& h, const std::string& path, const json& body)
{
    return test::postJSON(h.fake, path, body);
}

// B (the software key) answers this computer's request with a signed
// attestation of the first form.
void answerAsB(RequestsHarness& h, const std::string& id, const std::vector<ClaimAnswer>& answers)
{
    // Posted to the directory without passing through the follower, which learns of the answer
    // only at its next read.
    const HTTPResponse reply = test::answerRequest(h.fake, h.asker, h.theirs, id, answers, timeString(h.clock.now()));
    ASSERT_EQ(reply.status, 200) << std::string(reply.body.begin(), reply.body.end());
}

void withdrawAsB(RequestsHarness& h, const std::string& id)
{
    // A withdrawal is addressed to the binding derived from the request's id, not to the request
    // itself.
    const std::string binding = Canonical::bindingID(id);
    // Taken once and used twice: the time in the posted body must be the time that was signed, or
    // the signature would not fit.
    const std::string at = timeString(h.clock.now());
    const Bytes signature = h.asker.sessionSign(Canonical::revokeBytes(binding, h.theirs, at), "", {});
    ASSERT_EQ(post(h, "/api/bindings/" + binding + "/revoke",
                   {{"locator", h.theirs}, {"signed_at", at}, {"signature", base64URLString(signature)}})
                  .status,
              200);
}

// This computer's request to B, sent through the composing steps.
struct Asking {
    RequestsHarness h;
    // Holds pointers to the harness's clock and to the sleeper below, so an Asking has to stay
    // where it was made: a copy's follower would still point into the first one.
    Follower follower;
    ScriptedSleeper sleeper;
    std::string id;

    // Sends a request at once. A test that calls send() again has two requests in the directory
    // and follows the second.
    explicit Asking(std::vector<std::string> documentCodes = {})
    {
        follower.sender = {h.base(), h.mine};
        follower.sender.clock = &h.clock;
        follower.subject = h.theirs;
        follower.sleeper = &sleeper;
        send(documentCodes);
    }

    // Another request to B, asking whether they are over 18 and about each
    // document; it is the one followed from now on.
    void send(const std::vector<std::string>& documentCodes)
    {
        Composition c;
        c.subject = h.theirs;
        c.me = h.mine;
        c.requester = "Ada";
        c.purpose = "Lease";
        c.toggle("age_over_18", ClaimMode::predicate);
        for (const auto& code : documentCodes) c.addDocumentQuestion(code);
        // The send needs a confirmation of its own, so tests that count prompts take their
        // starting number after this.
        h.allow(1);
        const Made made = sendDraft(follower.sender, c.draft(), sendPrompt(c.subject, c.pickSummary()));
        id = made.id;
        // Kept in step with the id: answers are measured against these questions, and a document
        // that is not among them gets no verdict.
        follower.asked = made.asked;
    }
};

TEST(Following, PendingThenAnsweredCollectedVerifiedAndWithdrawn)
{
    Asking a;
    RequestsHarness& h = a.h;
    const SignedDocument document = documentOf(h, "Lease of flat 2");
    // The document's code is known only now, so the constructor's request is left behind and a
    // second one, which asks about it, is followed.
    a.send({document.code});
    std::vector<std::string> statuses;
    FollowState state;
    // B answers during the first wait. The confirmation is allowed at the same moment, because the
    // pass after it asks before collecting the values.
    a.sleeper.steps[1] = [&] {
        h.allow(1);
        answerAsB(h, a.id,
                  {answered("age_over_18", ClaimValue::predicate(true)),
                   answered("document:" + document.code, ClaimValue::text(recordText(document)))});
        return true;
    };
    // The second pass has collected the values and the third has read the answer once more.
    // Withdrawing now lets the fourth pass find the request revoked while the collected values are
    // still held.
    a.sleeper.steps[3] = [&] {
        withdrawAsB(h, a.id);
        return true;
    };
    // Counted after both sends, so only the prompts of the following itself are measured.
    const std::size_t promptsBefore = h.world.gate->requests().size();
    follow(a.follower, a.id, state, {}, [&](const FollowState& now) {
        // Notes a status only when it changes, so the repeated reads of an answered request make
        // one entry.
        if (now.result && (statuses.empty() || statuses.back() != now.result->status)) statuses.push_back(now.result->status);
    });

    EXPECT_EQ(statuses, (std::vector<std::string>{"pending", "answered", "revoked"}));
    // The wait is 4.8 while the request is pending and 20.0 once it is answered. A revoked request
    // ends the following, so there is no fourth wait.
    expectWaits(a.sleeper.waits, {4.8, 20.0, 20.0});
    const auto prompts = h.world.gate->requests();
    // One prompt covers the whole run: neither the later read of the answer nor the withdrawal
    // asks again.
    ASSERT_EQ(prompts.size(), promptsBefore + 1);
    EXPECT_EQ(prompts.back().prompt, "See what " + groupedLocator(h.theirs) + " sent you");

    // collected keeps the answer as it was with its values, while result moves on to the newest
    // read, where the values have been purged.
    ASSERT_TRUE(state.collected);
    EXPECT_EQ(state.collected->status, "answered");
    EXPECT_EQ(state.collected->attestation->claims[0].value, Value::predicate(true));
    EXPECT_TRUE(state.collected->hasRequestCreatedReceipt());
    EXPECT_EQ(state.answerSignature, AnswerSignature::verified);
    EXPECT_EQ(state.documentChecks,
              (std::map<std::string, DocumentCheck>{{"document:" + document.code, DocumentCheck::yes(document)}}));
    ASSERT_EQ(state.result->status, "revoked");
    EXPECT_TRUE(state.result->attestation->values_purged_at);
    EXPECT_EQ(state.result->attestation->claims[0].value, Value::none());
    EXPECT_FALSE(state.pollProblem);
    EXPECT_FALSE(state.valuesDeclined);
}

TEST(Following, DocumentAnswersAreJudgedOneByOne)
{
    Asking a;
    RequestsHarness& h = a.h;
    const SignedDocument lease = documentOf(h, "Lease of flat 2");
    const SignedDocument deed = documentOf(h, "Deed of gift");
    // These four codes belong to no document made here; each stands for a way of answering that is
    // not the document's own record.
    const std::string other = "0123456789abcdef";
    const std::string notJSON = "1111222233334444";
    const std::string said = "5555666677778888";
    const std::string maybe = "9999aaaabbbbcccc";

    FollowState state;
    Result result;
    result.status = "answered";
    result.attestation = Attestation{h.theirs, {}, "c2ln", "2026-12-12T09:00:00.000Z", std::nullopt, std::nullopt};
    // Drops the question sent by the constructor, so the list holds just what add() puts in, in
    // step with the claims.
    a.follower.asked.clear();
    auto add = [&](const std::string& key, Value value, std::string status = "answered") {
        Answer answer;
        answer.key = key;
        answer.mode = "predicate";
        answer.tier = "self_asserted";
        answer.status = std::move(status);
        answer.value = std::move(value);
        result.attestation->claims.push_back(std::move(answer));
        // Each question was asked, as a yes or no.
        Canonical::ClaimRequest question;
        question.key = key;
        // Without this the answer would count as one to a question never asked, and no verdict
        // would be made about it.
        a.follower.asked.push_back(std::move(question));
    };
    add("document:" + lease.code, Value::text(recordText(lease)));
    // A genuine record of the deed, filed under another code. The codes disagree, which settles
    // the matter before the signature counts.
    add("document:" + other, Value::text(recordText(deed)));
    add("document:" + notJSON, Value::text("not a record"));
    add("document:" + said, Value::predicate(false));
    add("document:" + maybe, Value::predicate(true));
    add("document:" + deed.code, Value::text(recordText(deed)), "declined");
    add("age_over_18", Value::predicate(false));
    state.result = result;

    CountingSession session;
    // The lease's record is the only one good enough to need B's keys, so the failure falls on
    // that one.
    session.failingRosterReads = {1};
    a.follower.sender.http = &session;
    checkDocumentAnswers(a.follower, state);

    // Seven answers give four verdicts. A bare yes without a record, a declined answer and a
    // question that isn't about a document leave no entry.
    std::map<std::string, DocumentCheck> expected = {
        {"document:" + lease.code,
         DocumentCheck::couldNotCheck("this device is offline. Check its connection to the internet.")},
        {"document:" + other, DocumentCheck::doesNotHold("code-mismatch")},
        {"document:" + notJSON, DocumentCheck::doesNotHold("the record is not readable")},
        {"document:" + said, DocumentCheck::no()},
    };
    EXPECT_EQ(state.documentChecks, expected);
    // A record wrong on its face needs no keys.
    EXPECT_EQ(session.rosterReads, 1);

    // A verdict stands; the record that could not be checked is checked
    // again on the next run, and only it.
    checkDocumentAnswers(a.follower, state);
    // One more read, for the lease alone: the three settled verdicts are kept and cost nothing.
    EXPECT_EQ(session.rosterReads, 2);
    ASSERT_EQ(state.documentChecks.at("document:" + lease.code).kind, DocumentCheck::Kind::yes);
    EXPECT_EQ(state.documentChecks.at("document:" + lease.code).document, lease);
    expected.at("document:" + lease.code) = DocumentCheck::yes(lease);
    EXPECT_EQ(state.documentChecks, expected);
    // Nothing is open any more, so a third run reads no roster.
    checkDocumentAnswers(a.follower, state);
    EXPECT_EQ(session.rosterReads, 2);
}

// The answer with its record came and its values are collected; the device
// list that checks the record and the answer fails, in each way a read can
// fail, and then answers. The next pass checks what could not be checked,
// without a second prompt, and says why until then.
TEST(Following, WhatCouldNotBeCheckedIsCheckedAgainOnTheNextPass)
{
    for (const testing::FailedRead& failure : testing::failedReads("chain")) {
        SCOPED_TRACE(failure.what);
        // A new directory and request for each way of failing, so neither replies nor verdicts
        // pass from one round to the next.
        Asking a;
        RequestsHarness& h = a.h;
        const SignedDocument lease = documentOf(h, "Lease of flat 2");
        a.send({lease.code});
        answerAsB(h, a.id, {answered("document:" + lease.code, ClaimValue::text(recordText(lease)))});
        // Two failing replies, so that in the first pass both the record and the answer's
        // signature go unchecked. After that they are used up, and the second pass gets the
        // directory's real list.
        h.fake.scriptOnce("GET", "/api/marks/" + h.theirs + "/roster", {failure.reply, failure.reply});
        testing::ImpatientSession impatient;
        a.follower.sender.http = &impatient;
        const std::string key = "document:" + lease.code;
        // Allowed once, for collecting the values. The second pass has to manage with what was
        // collected, as the prompt count at the end confirms.
        h.allow(1);
        const std::size_t promptsBefore = h.world.gate->requests().size();
        FollowState state;
        refresh(a.follower, a.id, state);
        ASSERT_TRUE(state.collected);
        ASSERT_EQ(state.documentChecks.count(key), 1u);
        EXPECT_EQ(state.documentChecks.at(key).kind, DocumentCheck::Kind::couldNotCheck);
        // Kept apart from a signature that does not verify: a list that could not be read says
        // nothing against the answer.
        EXPECT_EQ(state.answerSignature, AnswerSignature::notYetCheckable);
        EXPECT_TRUE(state.checkProblem);

        refresh(a.follower, a.id, state);
        EXPECT_EQ(state.documentChecks.at(key), DocumentCheck::yes(lease));
        EXPECT_EQ(state.answerSignature, AnswerSignature::verified);
        // The reason goes away only once the checks that failed have been made.
        EXPECT_FALSE(state.checkProblem);
        EXPECT_EQ(h.world.gate->requests().size(), promptsBefore + 1);
    }
}

TEST(Following, DeclinedEndsAfterOneRead)
{
    Asking a;
    RequestsHarness& h = a.h;
    const std::string at = timeString(h.clock.now());
    // A refusal is signed as well, over the request's id, the locator and the time. It goes to the
    // same address as an answer, with decline in place of claims.
    const Bytes signature = h.asker.sessionSign(Canonical::declineBytes(a.id, h.theirs, at), "", {});
    ASSERT_EQ(post(h, "/api/requests/" + a.id + "/answer",
                   {{"locator", h.theirs}, {"decline", true}, {"signed_at", at}, {"signature", base64URLString(signature)}})
                  .status,
              200);
    FollowState state;
    CountingSession session;
    a.follower.sender.http = &session;
    // Declined is final, so follow returns after its first read and the sleeper is not called.
    follow(a.follower, a.id, state, {});
    EXPECT_EQ(session.resultReads, 1);
    EXPECT_TRUE(a.sleeper.waits.empty());
    EXPECT_EQ(state.result->status, "declined");
}

TEST(Following, ADeclinedPromptIsNeverAskedAgain)
{
    Asking a;
    RequestsHarness& h = a.h;
    answerAsB(h, a.id, {answered("age_over_18", ClaimValue::predicate(true))});
    // Turns down the prompt for the values in the first pass. The scripted answer is used up
    // there, and a second prompt would also show in the count below.
    h.world.gate->script({PresenceAnswer::cancel});
    const std::size_t promptsBefore = h.world.gate->requests().size();
    FollowState state;
    std::stop_source stop;
    // An answered request can still change, so follow would go on reading. The third wait asks for
    // the stop and reports that it was cut short.
    a.sleeper.steps[3] = [&] {
        stop.request_stop();
        return false;
    };
    CountingSession session;
    a.follower.sender.http = &session;
    std::vector<std::optional<std::string>> problems;
    follow(a.follower, a.id, state, stop.get_token(), [&](const FollowState& now) {
        // Records the problem only when it changes, so each entry stands for a change in what the
        // person sees.
        if (problems.empty() || problems.back() != now.pollProblem) problems.push_back(now.pollProblem);
    });

    EXPECT_EQ(h.world.gate->requests().size(), promptsBefore + 1);
    EXPECT_TRUE(state.valuesDeclined);
    // The sentence shows after the cancelled pass; the next good read clears it.
    EXPECT_EQ(problems, (std::vector<std::optional<std::string>>{
                            std::nullopt, "Confirmation was declined, so nothing was signed and nothing was sent.",
                            std::nullopt}));
    EXPECT_FALSE(state.collected);
    EXPECT_EQ(state.result->values_withheld, true);
    // The signature covers the values, so it can't be judged while they are withheld.
    EXPECT_EQ(state.answerSignature, AnswerSignature::notYetCheckable);
    // Three reads, and the stop during the third wait makes no fourth.
    EXPECT_EQ(session.resultReads, 3);
    // The request was already answered at the first read, so even the first wait is the long one.
    expectWaits(a.sleeper.waits, {20.0, 20.0, 20.0});
}

TEST(Following, FailedReadsKeepWhatWasShownAndTheSchedule)
{
    Asking a;
    FollowState state;
    // A good read comes first, so that there is something on show for the failed reads to keep.
    refresh(a.follower, a.id, state);
    ASSERT_EQ(state.result->status, "pending");
    const Result shown = *state.result;

    struct Case {
        int status;
        std::string body;
        // Empty where a problem must be reported but its words are not fixed.
        std::string problem;
    };
    // Three replies arrive with status 200 and still can't be used: a status that is a number, an
    // attestation with little in it, and JSON that breaks off. The 404 brings its own sentence,
    // and the 502 has none, so its number is named.
    const std::vector<Case> cases = {
        {200, R"({"status":7})", ""},
        {200, R"({"status":"answered","attestation":{"locator":"x"}})", ""},
        {200, "{\"status\":", ""},
        {404, R"({"error":"There is no such request."})", "There is no such request."},
        {502, "<html>", "the server said 502"},
    };
    for (const Case& c : cases) {
        class Fixed final : public HTTPSession {
        public:
            Fixed(int s, std::string b) : status(s), body(std::move(b)) {}
            HTTPResponse send(const HTTPRequest&, std::stop_token) override
            {
                HTTPResponse r;
                r.status = status;
                r.body.assign(body.begin(), body.end());
                return r;
            }
            int status;
            std::string body;
        } session(c.status, c.body);
        a.follower.sender.http = &session;
        // Each case starts from a copy of the pending state, so a problem from one case can't pass
        // for that of the next.
        FollowState after = state;
        refresh(a.follower, a.id, after);
        EXPECT_EQ(after.result, shown) << c.body;
        ASSERT_TRUE(after.pollProblem) << c.body;
        if (!c.problem.empty()) {
            EXPECT_EQ(*after.pollProblem, c.problem);
        }
    }
    // The session of the last round ended with its loop body, so this pointer has to be replaced
    // before anything is read again.
    a.follower.sender.http = &VelmoraHTTP::session();
    // Set by hand to show that one good read clears an old problem.
    state.pollProblem = "earlier";
    refresh(a.follower, a.id, state);
    EXPECT_FALSE(state.pollProblem);
}

TEST(Following, AnAnswerNotSignedByTheAskedMarkDoesNotVerify)
{
    Asking a;
    RequestsHarness& h = a.h;
    answerAsB(h, a.id, {answered("age_over_18", ClaimValue::predicate(true))});
    FollowState state;
    h.allow(1);
    refresh(a.follower, a.id, state);
    ASSERT_TRUE(state.collected);
    EXPECT_EQ(state.answerSignature, AnswerSignature::verified);

    Result altered = *state.collected;
    // Only one value changes, from true to false. The signature covers the values, so B's genuine
    // signature no longer fits.
    altered.attestation->claims[0].value = Value::predicate(false);
    EXPECT_EQ(checkAnswerSignature(a.follower, a.id, altered), AnswerSignature::doesNotVerify);
    Result elsewhere = *state.collected;
    // The signature and values are untouched here, but the answer now names this computer's own
    // mark instead of the one asked.
    elsewhere.attestation->locator = h.mine;
    EXPECT_EQ(checkAnswerSignature(a.follower, a.id, elsewhere), AnswerSignature::doesNotVerify);
    // The request's id enters the signed bytes through the binding, so a true answer can't be
    // passed off as the answer to another request.
    EXPECT_EQ(checkAnswerSignature(a.follower, "req_9x", *state.collected), AnswerSignature::doesNotVerify);
}

// A forged answer that names another mark X and carries X's own, valid
// record of the same document: X signed it, the asked mark did not. The
// answer's own signature is X's too, for this very request.
TEST(Following, AnotherMarksRecordIsNeverTheAskedMarksYes)
{
    Asking a;
    RequestsHarness& h = a.h;
    SoftwareSessionKey otherKey = SoftwareSessionKey::generate();
    // X is registered, so its key can be looked up and its signatures hold in themselves. What is
    // tested is whose they are.
    const std::string other = h.registerKey(otherKey.publicSPKI());
    const SignedDocument theirs = documentOf(h, "Lease of flat 2");
    const SignedDocument forged =
        test::signedDocument(otherKey, other, "Lease of flat 2", "biometry_current_set", timeString(h.clock.now()));
    // The codes agree although the keys differ, so the code can't give the forged record away;
    // only the mark can.
    ASSERT_EQ(forged.code, theirs.code);
    a.send({theirs.code});

    const std::string at = timeString(h.clock.now());
    const std::vector<ClaimAnswer> claims = {
        answered("document:" + forged.code, ClaimValue::text(recordText(forged)))};
    // Signed over this request's own binding, which rules out that the answer fails for belonging
    // to another request.
    const Bytes signature =
        otherKey.sessionSign(Canonical::attestationV1Bytes(Canonical::bindingID(a.id), other, at, claims), "", {});
    Result result;
    result.status = "answered";
    result.attestation = Attestation{other, {}, base64URLString(signature), at, std::nullopt, std::nullopt};
    Answer answer;
    answer.key = "document:" + forged.code;
    answer.mode = "predicate";
    answer.tier = "self_asserted";
    answer.status = "answered";
    answer.value = Value::text(recordText(forged));
    result.attestation->claims.push_back(answer);

    EXPECT_EQ(checkAnswerSignature(a.follower, a.id, result), AnswerSignature::doesNotVerify);
    // The same result is checked against both marks: it fails for B and holds for X. The mark that
    // is passed in decides, not the one the answer names for itself.
    EXPECT_EQ(checkAttestation(h.base(), VelmoraHTTP::session(), a.id, result, h.theirs), AnswerSignature::doesNotVerify);
    EXPECT_EQ(checkAttestation(h.base(), VelmoraHTTP::session(), a.id, result, other), AnswerSignature::verified);

    FollowState state;
    state.result = result;
    checkDocumentAnswers(a.follower, state);
    EXPECT_EQ(state.documentChecks.at(answer.key), DocumentCheck::doesNotHold("wrong-mark"));

    // A record wrong on its face is said to be wrong even when the asked
    // mark's devices cannot be read.
    CountingSession offline;
    offline.failingRosterReads = {1, 2, 3};
    a.follower.sender.http = &offline;
    FollowState unreachable;
    unreachable.result = result;
    checkDocumentAnswers(a.follower, unreachable);
    EXPECT_EQ(unreachable.documentChecks.at(answer.key), DocumentCheck::doesNotHold("wrong-mark"));

    // The asked mark's own record in the same forged answer still holds on
    // its own signature.
    result.attestation->claims[0].value = Value::text(recordText(theirs));
    // A record that is right on its face needs B's keys, which the failing session would withhold.
    a.follower.sender.http = &VelmoraHTTP::session();
    FollowState own;
    own.result = result;
    checkDocumentAnswers(a.follower, own);
    EXPECT_EQ(own.documentChecks.at(answer.key), DocumentCheck::yes(theirs));
}

// The person asked B about one document. The answer puts another of B's
// documents in its place (an older draft of the same lease) and carries B's
// genuine record of it. That answers a question this computer never asked:
// no verdict is made about it, whether the answer's own signature holds or not.
TEST(Following, AnAnswerAboutAnotherDocumentIsNoVerdict)
{
    Asking a;
    RequestsHarness& h = a.h;
    const SignedDocument askedAbout = documentOf(h, "Lease of flat 2");
    const SignedDocument older = documentOf(h, "Lease of flat 2, first draft");
    // With equal codes the answer would be about the document asked, and the test would show
    // nothing.
    ASSERT_NE(askedAbout.code, older.code);
    a.send({askedAbout.code});
    // The directory accepts an answer that puts the older draft in place of the document asked
    // about, so noticing the exchange is left to this computer.
    answerAsB(h, a.id,
              {answered("age_over_18", ClaimValue::predicate(true)),
               answered("document:" + older.code, ClaimValue::text(recordText(older)))});

    FollowState state;
    h.allow(1);
    refresh(a.follower, a.id, state);
    ASSERT_TRUE(state.collected);
    // B did sign this answer, and the record is B's own.
    EXPECT_EQ(state.answerSignature, AnswerSignature::verified);
    EXPECT_EQ(state.documentChecks, (std::map<std::string, DocumentCheck>{}));

    // The same answer with its signature broken.
    FollowState forged;
    forged.result = state.collected;
    // Has the form of a signature but was made by no key, so only the signature is wrong and the
    // claims stay as they were.
    forged.result->attestation->signature = base64URLString(Bytes(64, 7));
    EXPECT_EQ(checkAnswerSignature(a.follower, a.id, *forged.result), AnswerSignature::doesNotVerify);
    checkDocumentAnswers(a.follower, forged);
    EXPECT_EQ(forged.documentChecks, (std::map<std::string, DocumentCheck>{}));

    // The question asked, answered with the record of the code asked, is
    // judged as ever.
    FollowState faithful;
    faithful.result = state.collected;
    // The document's answer is the second claim, after the age question. Key and value have to
    // change together, or the record would not match its code. The altered claims no longer fit
    // the answer's signature, but the verdict rests on the record's own.
    faithful.result->attestation->claims[1].key = "document:" + askedAbout.code;
    faithful.result->attestation->claims[1].value = Value::text(recordText(askedAbout));
    checkDocumentAnswers(a.follower, faithful);
    EXPECT_EQ(faithful.documentChecks,
              (std::map<std::string, DocumentCheck>{{"document:" + askedAbout.code, DocumentCheck::yes(askedAbout)}}));
}

// An answer answers the request only with the questions it asked, each in
// the way it was asked and once; leaving one out answers less, not another
// question.
TEST(Following, AnAnswerAnswersOnlyTheQuestionsAsked)
{
    const auto question = [](std::string key, ClaimMode mode) {
        Canonical::ClaimRequest claim;
        claim.key = std::move(key);
        claim.mode = mode;
        return claim;
    };
    // The mode of an answer is plain text, unlike the ClaimMode of a question, which is why an
    // unknown mode can be written here at all.
    const auto reply = [](std::string key, std::string mode) {
        Answer answer;
        answer.key = std::move(key);
        answer.mode = std::move(mode);
        answer.status = "answered";
        return answer;
    };
    const std::string asked = "document:9aec2ec9588bbb27";
    const std::vector<Canonical::ClaimRequest> questions = {question(asked, ClaimMode::predicate),
                                                            question("field:legal_name", ClaimMode::disclose)};
    struct Case {
        const char* what;
        std::vector<Answer> answers;
        bool answersAsked;
    };
    // Order and gaps don't matter, but each answer must match a question in both key and mode, and
    // only once. The match is exact: "Predicate" and a code in capitals both fail. One wrong
    // answer spoils the whole, even beside a right one.
    const std::vector<Case> cases = {
        {"every question", {reply(asked, "predicate"), reply("field:legal_name", "disclose")}, true},
        {"in another order", {reply("field:legal_name", "disclose"), reply(asked, "predicate")}, true},
        {"one left out", {reply(asked, "predicate")}, true},
        {"nothing", {}, true},
        {"another document", {reply("document:0123456789abcdef", "predicate"), reply("field:legal_name", "disclose")}, false},
        {"a question more", {reply(asked, "predicate"), reply("field:legal_name", "disclose"), reply("field:address", "disclose")}, false},
        {"asked another way", {reply(asked, "disclose"), reply("field:legal_name", "disclose")}, false},
        {"a mode not known", {reply(asked, "Predicate")}, false},
        {"answered twice", {reply(asked, "predicate"), reply(asked, "predicate")}, false},
        {"the code in capitals", {reply("document:9AEC2EC9588BBB27", "predicate")}, false},
    };
    for (const Case& c : cases) {
        // Only the claims are filled in, since the comparison looks at the questions and not at
        // who signed or when.
        Attestation attestation;
        attestation.claims = c.answers;
        EXPECT_EQ(answersWhatWasAsked(attestation, questions), c.answersAsked) << c.what;
        // A request that asked nothing is answered by nothing.
        EXPECT_EQ(answersWhatWasAsked(attestation, {}), c.answers.empty()) << c.what;
    }
}

} } // namespace
} // namespace velmora::Requests::Outgoing
