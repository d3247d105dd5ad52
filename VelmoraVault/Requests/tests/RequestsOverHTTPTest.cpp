/*
 * Runs the acts on requests against a fake directory over HTTP: reading the inbox, checking the
 * asker, answering, declining, reporting, blocking and withdrawing. Each test builds its own
 * harness with two registered marks, this one and an asker's, and scripts the presence answers
 * that signing will use up. Results are judged by the returned change or verdict, by the requests
 * the fake logged and by the records it keeps. Scripted replies and presence answers must be set
 * before the call that needs them, and the log cleared before the call whose requests are counted.
 */
#include "RequestsHarness.h"

#include "VelmoraVault/Asks/ContactLabels.h"
#include "VelmoraVault/Requests/AnswerForms.h"
#include "VelmoraVault/Requests/AskerSignature.h"
#include "VelmoraVault/Requests/DealtWith.h"
#include "tests/support/common/RawServer.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace { namespace VELMORA_UNITY_ID {

using namespace Requests;
using nlohmann::json;

TEST(RequestsOverHTTP, AnAskIsReadVerifiedAnsweredWithdrawnAndTheNextReportedAndBlocked)
{
    RequestsHarness h;
    const std::string first = h.send("Bay Clinic", {disclose("field:legal_name")});
    // send gives "" when the reply carries no id, so a refused post stops the test here instead of
    // confusing the comparisons below.
    ASSERT_FALSE(first.empty());

    // Reading the inbox is a signed act and takes one confirmation.
    h.allow(1);
    const std::vector<Ask> inbox = readInbox(h.context);
    ASSERT_EQ(inbox.size(), 1u);
    EXPECT_EQ(inbox[0].id, first);
    EXPECT_EQ(inbox[0].requester, "Bay Clinic");
    const AskerCheck verdict = checkAsker(h.context, inbox[0]);
    EXPECT_EQ(verdict, AskerCheck::verified(h.theirs));
    // Looked at after checkAsker has run: the inbox prompt is still the last one, so checking an
    // asker asks the person for nothing.
    EXPECT_EQ(h.world.gate->requests().back().prompt, "Check who has asked you something");

    // The person answers; the fake checks the signed attestation itself.
    std::vector<Canonical::ClaimAnswer> answers(1);
    answers[0].key = "field:legal_name";
    answers[0].mode = Canonical::ClaimMode::disclose;
    answers[0].value = Canonical::ClaimValue::text("Ana Ruiz");
    h.allow(1);
    const Change answered = answer(h.context, inbox[0], answers, verdict);
    EXPECT_TRUE(answered.succeeded);
    EXPECT_EQ(answered.lastOutcome, "Answered Bay Clinic.");
    // The outer optional is set and the inner one is empty: the change does speak about the error,
    // and says there is none. A change that left the error unmentioned would not be equal to this.
    EXPECT_EQ(answered.error, std::optional<std::optional<std::string>>(std::optional<std::string>()));
    EXPECT_EQ(answered.removedAsks, std::vector<std::string>{first});
    EXPECT_EQ(testing::fakeAsk(h.fake, first)["status"], "answered");
    EXPECT_EQ(testing::fakeAsk(h.fake, first)["answer"]["domain"], "velmora/attestation/v1");
    // The prompt contains the summary of the answers, so the person confirms what is about to be
    // sent and not just to whom.
    EXPECT_EQ(h.world.gate->requests().back().prompt, "Answer Bay Clinic: " + sentSummary(answers));

    // The asker is now dealt with: in the list and in the contact labels.
    EXPECT_TRUE(DealtWith::shared().contains(h.theirs));
    // The list is asked by mark, the labels by public key. The labels are loaded from their file,
    // so the answer must have been written there too.
    EXPECT_TRUE(ContactLabels::load(ContactLabels::fileURL()).isDealtWith(h.asker.publicSPKI()));

    // Three confirmations: this read, the withdrawal, and the second read of the bindings with
    // which revoke fills its change.
    h.allow(3);
    const std::vector<Binding> bindings = readBindings(h.context);
    ASSERT_EQ(bindings.size(), 1u);
    // Cuts the four characters of "req_", so an ask "req_1" would have the binding "bind_1".
    EXPECT_EQ(bindings[0].id, "bind_" + first.substr(4));
    ASSERT_TRUE(bindings[0].request.has_value());
    const Change withdrawn = revoke(h.context, bindings[0]);
    EXPECT_TRUE(withdrawn.succeeded);
    EXPECT_EQ(withdrawn.lastOutcome, "Withdrawn. It stops future use; it does not un-send what was sent.");
    const auto prompts = h.world.gate->requests();
    // Last but one, because the prompt for reading the bindings again comes after it.
    EXPECT_EQ(prompts[prompts.size() - 2].prompt, "Withdraw what you sent Bay Clinic");
    ASSERT_TRUE(withdrawn.bindings.has_value());
    ASSERT_EQ(withdrawn.bindings->size(), 1u);
    // A withdrawn binding stays in the list, marked by its time of withdrawal.
    EXPECT_TRUE((*withdrawn.bindings)[0].revoked_at.has_value());

    // A second ask, reported with a block: report, block and decline, each
    // signature checked by the directory.
    const std::string second = h.send("Bay Clinic", {disclose("field:address")});
    h.allow(1);
    const std::vector<Ask> again = readInbox(h.context);
    ASSERT_EQ(again.size(), 1u);
    // Drops the earlier posts and reads, so that the paths below are those of the report alone.
    h.fake.clearLog();
    h.allow(3);
    const Change reported = report(h.context, again[0], ReportReason::scamAsk, true);
    EXPECT_TRUE(reported.succeeded);
    EXPECT_EQ(reported.lastOutcome, "Reported and blocked. They were not told who, and nothing was sent.");
    EXPECT_EQ(reported.error, std::optional<std::optional<std::string>>(std::optional<std::string>()));
    EXPECT_EQ(reported.removedAsks, std::vector<std::string>{second});
    std::vector<std::string> paths;
    for (const auto& request : h.fake.requests()) paths.push_back(request.path);
    // The order matters: the decline closes the ask and so goes last, after the report and the
    // block have been taken.
    EXPECT_EQ(paths, (std::vector<std::string>{"/api/marks/" + h.mine + "/reports", "/api/marks/" + h.mine + "/ask-blocks",
                                               "/api/requests/" + second + "/answer"}));
    const json sentReport = h.fake.requests()[0].json()["report"];
    EXPECT_EQ(sentReport["document_code"], "");
    EXPECT_EQ(sentReport["reason"], "scam_ask");
    EXPECT_EQ(testing::fakeAsk(h.fake, second)["status"], "declined");
}

TEST(RequestsOverHTTP, AConfirmAskIsAnsweredWithTheSecondFormBoundToItsHash)
{
    RequestsHarness h;
    // Drafts carry no confirmations, so the ask is stored as a store's
    // device would have sent it, signed over its words.
    json stored = {{"id", "req_77_x"},
                   {"requester", "Bay Clinic"},
                   {"requester_locator", h.theirs},
                   {"requester_signed_at", "2026-12-12T08:59:00.000Z"},
                   {"subject_locator", h.mine},
                   {"purpose", "Consent"},
                   {"claims", json::array({{{"key", "terms"}, {"mode", "confirm"}, {"words", "I accept the terms"}}})},
                   {"created_at", "2026-12-12T08:59:00.000Z"},
                   {"expires_at", "2026-12-13T08:59:00.000Z"},
                   {"status", "pending"}};
    // The record is decoded while it still has no signature, and the statement is rebuilt from
    // that. The fields must therefore be complete before this step: the signature covers the ask
    // as the decoder reads it, which is what the check has to rebuild later.
    stored["requester_signature"] =
        base64URLString(h.asker.sessionSign(signedStatement(askFromJSON(stored))->second, "", {}));
    testing::putFakeAsk(h.fake, stored);
    const std::string id = "req_77_x";
    h.allow(1);
    std::vector<Ask> inbox = readInbox(h.context);
    ASSERT_EQ(inbox.size(), 1u);
    const AskerCheck verdict = checkAsker(h.context, inbox[0]);
    h.allow(1);
    const Change answered = answer(h.context, inbox[0], confirmationAnswers(inbox[0]), verdict);
    ASSERT_TRUE(answered.succeeded) << answered.error->value_or("");
    const json sent = testing::fakeAsk(h.fake, id)["answer"];
    // The disclosure in the test above went out in the first form; a confirmation takes the
    // second.
    EXPECT_EQ(sent["domain"], "velmora/attestation/v2");
    // The hash is computed again from the ask as it was read, so an answer tied to other words
    // would not match.
    EXPECT_EQ(sent["claims"][0]["ask_hash"], *askHash(inbox[0]));
    EXPECT_EQ(sent["claims"][0]["presence"], "user_presence");
    // The ask named no amount, so the answer must not carry a payment at all, not even an empty
    // one.
    EXPECT_FALSE(sent["claims"][0].contains("payment"));
}

TEST(RequestsOverHTTP, FailuresAreWordedForThePerson)
{
    RequestsHarness h;
    const std::string id = h.send("Bay Clinic", {disclose("field:legal_name")});

    // A declined confirmation signs nothing and sends nothing.
    h.world.gate->script({PresenceAnswer::cancel});
    // Cleared after the harness and send have made their own posts; anything logged from here on
    // would come from the refused read.
    h.fake.clearLog();
    try {
        readInbox(h.context);
        // ADD_FAILURE records the failure without throwing, so it does not land in the catch below
        // and pass for the expected error.
        ADD_FAILURE() << "the read went ahead";
    } catch (const std::exception& error) {
        EXPECT_EQ(failureText(error, h.base()), "Confirmation was declined, so nothing was signed.");
    }
    EXPECT_TRUE(h.fake.requests().empty());

    // The directory's refusal, word for word.
    h.fake.script("POST", "/api/requests/" + id + "/answer",
                  testing::FakeDirectory::Reply::json(404, {{"error", "That request has expired."}}));
    // One confirmation for the read, which still reaches the fake's own inbox; the scripted 404
    // waits for the decline.
    h.allow(1);
    const std::vector<Ask> inbox = readInbox(h.context);
    h.allow(1);
    const Change declined = decline(h.context, inbox.at(0));
    EXPECT_FALSE(declined.succeeded);
    EXPECT_EQ(declined.error, std::optional<std::optional<std::string>>("That request has expired."));
    // A failed decline leaves the ask in the person's list and reports no outcome, so it can be
    // tried again.
    EXPECT_TRUE(declined.removedAsks.empty());
    EXPECT_FALSE(declined.lastOutcome.has_value());

    // A read too old for the directory's window is refused.
    h.allow(1);
    RequestsHarness* harness = &h;
    // Only the reader's clock moves. The fake keeps the harness clock, so the signed time and the
    // directory's time are 301 seconds apart.
    FixedClock late{kRequestsNow.adding(301)};
    Context stale = harness->context;
    stale.clock = &late;
    try {
        readInbox(stale);
        ADD_FAILURE() << "a stale read was taken";
    } catch (const std::exception& error) {
        EXPECT_EQ(failureText(error, h.base()), "The inbox is read only with a signature of its mark.");
    }
}

TEST(RequestsOverHTTP, AReportStandsOnItsOwnPostsAndEndsWithADecline)
{
    RequestsHarness h;
    const std::string id = h.send("Bay Clinic", {disclose("field:legal_name")});
    h.allow(1);
    const Ask ask = readInbox(h.context).at(0);

    // The report is taken but the block is refused: no decline follows.
    h.fake.script("POST", "/api/marks/" + h.mine + "/ask-blocks",
                  testing::FakeDirectory::Reply::text(500, "<html>down</html>", "text/html"));
    h.fake.clearLog();
    // Enough for report, block and decline. With a confirmation left over, it is the refused block
    // that stops the decline and not a missing permission.
    h.allow(3);
    const Change blocked = report(h.context, ask, ReportReason::spam, true);
    EXPECT_FALSE(blocked.succeeded);
    EXPECT_EQ(blocked.error, std::optional<std::optional<std::string>>("the server said 500"));
    EXPECT_FALSE(blocked.lastOutcome.has_value());
    EXPECT_TRUE(blocked.removedAsks.empty());
    EXPECT_TRUE(h.fake.requestsTo("/api/requests/" + id + "/answer").empty());
    // The change counts as failed although the report did arrive. Calling report again, as below,
    // therefore posts a second one.
    EXPECT_EQ(h.fake.requestsTo("/api/marks/" + h.mine + "/reports").size(), 1u);

    // The decline after a report fails: the report still stands.
    h.fake.script("POST", "/api/requests/" + id + "/answer",
                  testing::FakeDirectory::Reply::json(409, {{"error", "That request is no longer waiting."}}));
    // No block is asked for this time, so two confirmations cover the report and the decline.
    h.allow(2);
    const Change reported = report(h.context, ask, ReportReason::spam, false);
    // Success and an error together: the outcome tells of the report, the error of the decline. A
    // caller that looks at succeeded alone would miss that the ask is still open, which is also
    // why it is not removed.
    EXPECT_TRUE(reported.succeeded);
    EXPECT_EQ(reported.lastOutcome, "Reported. They were not told who, and nothing was sent.");
    EXPECT_EQ(reported.error, std::optional<std::optional<std::string>>("That request is no longer waiting."));
    EXPECT_TRUE(reported.removedAsks.empty());
}

TEST(RequestsOverHTTP, AClosedPortCannotBeReached)
{
    RequestsHarness h;
    const testing::ClosedPort gone;
    const std::string closed = gone.base() + "/";
    Context context = h.context;
    // Only the base changes. Key, mark and clock still work, so the read gets past its
    // confirmation and signature and fails at the connection.
    context.base = *Url::parse(closed);
    h.allow(1);
    try {
        readInbox(context);
        ADD_FAILURE() << "a closed port answered";
    } catch (const std::exception& error) {
        EXPECT_EQ(failureText(error, context.base),
                  "Could not reach " + closed + ". Check your connection and try again.");
    }
}

TEST(RequestsOverHTTP, AskerKeysComeFromTheDirectoryOrTheVerdictSaysWhyNot)
{
    RequestsHarness h;
    Ask ask;
    ask.id = "req_1";
    ask.requester = "Bay Clinic";
    ask.purpose = "Registration";
    ask.requester_signature = "AAAA";
    ask.requester_signed_at = "2026-12-12T09:00:00.000Z";

    // Nothing to check against: no request is made.
    Ask unsignedAsk = ask;
    unsignedAsk.requester_locator = h.theirs;
    unsignedAsk.requester_signature.reset();
    // Each copy lacks one thing, the first its signature and the second its time. The time is part
    // of the signed statement, so without it there is nothing to rebuild and the verdict is the
    // same.
    Ask untimed = unsignedAsk;
    untimed.requester_signature = "AAAA";
    untimed.requester_signed_at.reset();
    h.fake.clearLog();
    EXPECT_EQ(checkAsker(h.context, unsignedAsk), AskerCheck::unsignedAsk());
    EXPECT_EQ(checkAsker(h.context, untimed), AskerCheck::unsignedAsk());
    EXPECT_TRUE(h.fake.requests().empty());

    ask.requester_locator = "NOT-A-MARK";
    // A malformed mark is turned down before its text could become part of a request path.
    h.fake.clearLog();
    EXPECT_EQ(checkAsker(h.context, ask), AskerCheck::couldNotCheck("that is not a mark"));
    EXPECT_TRUE(h.fake.requests().empty());

    // A mark the directory has no key for.
    h.fake.script("GET", "/api/marks/00000000000000aa/roster", testing::FakeDirectory::Reply::json(200, {{"chain", json::array()}}));
    // The empty chain above means the mark has no device list, so its own key is needed next, and
    // this reply says there is none.
    h.fake.script("GET", "/api/marks/00000000000000aa", testing::FakeDirectory::Reply::json(404, {{"error", "No such mark."}}));
    ask.requester_locator = "00000000000000aa";
    EXPECT_EQ(checkAsker(h.context, ask), AskerCheck::couldNotCheck("the directory gives no key for that mark"));
    // A mark record without its key is no mark record: a read that failed.
    h.fake.script("GET", "/api/marks/00000000000000aa",
                  testing::FakeDirectory::Reply::json(200, {{"mark", {{"locator", "00000000000000aa"}}}}));
    EXPECT_EQ(checkAsker(h.context, ask),
              AskerCheck::couldNotCheck("The directory's answer could not be read. Try again later."));

    // A key that does not derive the mark.
    h.fake.script("GET", "/api/marks/00000000000000aa",
                  testing::FakeDirectory::Reply::json(
                      200, {{"mark", {{"locator", "00000000000000aa"}, {"public_key", base64URLString(h.asker.publicSPKI())}}}}));
    // The key is a real one, but the mark derived from it is h.theirs and not 00000000000000aa.
    // Without this comparison the directory could put any key under a mark.
    EXPECT_EQ(checkAsker(h.context, ask),
              AskerCheck::couldNotCheck("the key the directory gives for that mark does not derive the mark"));

    // The asker's own key, but a signature that does not hold.
    ask.requester_locator = h.theirs;
    // Now the key is found and does derive the mark, so the verdict moves from "could not check"
    // to forged: the signature was tried and failed.
    EXPECT_EQ(checkAsker(h.context, ask).kind, AskerCheck::Kind::forged);
    // A mark without a device list has a roster of one, its own key.
    EXPECT_EQ(rosterOf(h.base(), VelmoraHTTP::session(), h.theirs), std::vector<Bytes>{h.asker.publicSPKI()});
}

// An ask the asker really signed, but for another mark, relayed into this
// mark's inbox: the asker's signature holds, yet not over an ask to this mark.
TEST(RequestsOverHTTP, AnAskSignedForAnotherMarkIsNotVerifiedForThisOne)
{
    RequestsHarness h;
    const std::string elsewhere = h.registerKey(SoftwareSessionKey::generate().publicSPKI());
    // Builds the ask as the directory would hand it out, truly signed by the asker, with the
    // subject as the one thing that varies.
    const auto signedAsk = [&](std::string subject) {
        Asking::Draft draft;
        draft.requesterLocator = h.theirs;
        draft.subjectLocator = std::move(subject);
        draft.requester = "Bay Clinic";
        draft.purpose = "Registration";
        draft.claims = {disclose("field:legal_name")};
        const std::string at = timeString(h.clock.now());
        // The same time text goes into the statement and into the record below. Two different
        // readings of it would break the signature for a reason this test is not about.
        const Bytes signature = h.asker.sessionSign(draft.statement(at), "", {});
        json record = draft.json(at, signature);
        record["id"] = "req_elsewhere";
        record["requester_locator"] = h.theirs;
        record["requester_signed_at"] = at;
        record["requester_signature"] = base64URLString(signature);
        // For a link the key is left out of the record instead of being sent empty.
        if (!draft.subjectLocator.empty()) record["subject_locator"] = draft.subjectLocator;
        record["created_at"] = at;
        record["expires_at"] = "2099-01-01T00:00:00.000Z";
        record["status"] = "pending";
        return askFromJSON(record);
    };
    // The control case: with this mark as its subject the same construction verifies, so the next
    // verdict can come from the subject alone.
    EXPECT_EQ(checkAsker(h.context, signedAsk(h.mine)), AskerCheck::verified(h.theirs));
    EXPECT_EQ(checkAsker(h.context, signedAsk(elsewhere)), AskerCheck::forged("it was signed for another mark, not for yours"));
    // A request made as a link names no mark and is anyone's to answer.
    EXPECT_EQ(checkAsker(h.context, signedAsk("")), AskerCheck::verified(h.theirs));
}

// What an ask shows wrong on its own is known before the asker's devices are
// read: a read that fails, an asker that is no mark at all, or a question
// this version cannot rebuild does not turn it into "could not check".
TEST(RequestsOverHTTP, AFaultTheAskShowsOnItsOwnIsToldWhateverTheDeviceReadDid)
{
    RequestsHarness h;
    const std::string elsewhere = h.registerKey(SoftwareSessionKey::generate().publicSPKI());
    Ask ask;
    ask.id = "req_1";
    ask.requester = "Bay Clinic";
    ask.purpose = "Registration";
    ask.requester_signed_at = "2026-12-12T09:00:00.000Z";
    ask.subject_locator = h.mine;

    Ask unreadable = ask;
    unreadable.requester_signature = "not base64!";
    Ask forAnother = ask;
    // Readable base64, so the fault found must be the subject and not the signature's encoding.
    forAnother.requester_signature = "AAAA";
    forAnother.subject_locator = elsewhere;
    // Nor does a question of a kind this version cannot rebuild.
    Ask strangeForAnother = forAnother;
    // Built by hand and not decoded from JSON, so an unknown mode gets as far as the check.
    Claim strange;
    strange.key = "field:legal_name";
    strange.mode = "riddle";
    strangeForAnother.claims = {strange};
    // Each faulty ask is paired with the verdict it must get from every requester below.
    const std::pair<const Ask*, AskerCheck> faults[] = {
        {&unreadable, AskerCheck::forged("the signature is not readable")},
        {&forAnother, AskerCheck::forged("it was signed for another mark, not for yours")},
        {&strangeForAnother, AskerCheck::forged("it was signed for another mark, not for yours")},
    };

    const std::string failing = "00000000000000bb";
    h.fake.script("GET", "/api/marks/" + failing + "/roster", testing::FakeDirectory::Reply::json(502, json::object()));
    // Three kinds of asker: one whose key can be read, one whose roster read fails with 502, and
    // one that is no mark. With three faults that makes nine checks, and the verdict must follow
    // the fault, never the asker. If the devices were read first, the last two askers would hide
    // the fault behind "could not check".
    for (const std::string& requester : {h.theirs, failing, std::string("NOT-A-MARK")}) {
        for (const auto& [faulty, verdict] : faults) {
            Ask relayed = *faulty;
            relayed.requester_locator = requester;
            EXPECT_EQ(checkAsker(h.context, relayed), verdict) << requester << " " << verdict.text;
        }
    }
    // Nothing found wrong: a readable signature whose devices cannot be read
    // stays unchecked.
    Ask readable = ask;
    readable.requester_signature = "AAAA";
    readable.requester_locator = failing;
    // The control case: the same failing asker, but an ask with no fault of its own, so here the
    // failed read does decide.
    EXPECT_EQ(checkAsker(h.context, readable).kind, AskerCheck::Kind::couldNotCheck);
}

TEST(RequestsOverHTTP, MutatedRepliesFailWholeWithOneSentence)
{
    RequestsHarness h;
    h.send("Bay Clinic", {disclose("field:legal_name")});
    const std::string path = "/api/marks/" + h.mine + "/inbox";
    // In order: an ask without its required fields, an object where the list belongs, a wrong key,
    // a bare array, a text cut short, 600 nested arrays, and a payment whose only fault is the
    // fractional amount 12.5. The nested arrays are well-formed JSON and fail by their depth or
    // shape.
    const std::vector<std::string> bodies = {
        R"({"requests": [{"id": "a"}]})",
        R"({"requests": {}})",
        R"({"asks": []})",
        R"([])",
        R"({"requests": [)",
        std::string(600, '[') + std::string(600, ']'),
        R"({"requests": [{"id":"a","requester":"r","purpose":"p","claims":[{"key":"k","mode":"confirm","amount":12.5,"currency":"usd","payee":"acct_12345678"}],"created_at":"c","expires_at":"e","status":"pending"}]})",
    };
    // The reply is scripted anew for each body, and each read needs its own confirmation because
    // it signs before it sends.
    for (const std::string& body : bodies) {
        h.fake.script("GET", path, testing::FakeDirectory::Reply::text(200, body, "application/json"));
        h.allow(1);
        try {
            const auto asks = readInbox(h.context);
            ADD_FAILURE() << body << " gave " << asks.size() << " asks";
        } catch (const std::exception& error) {
            // The wording is left open, since the bodies fail at different stages; what counts is
            // that the person is told something.
            EXPECT_FALSE(failureText(error, h.base()).empty()) << body;
        }
    }
    h.fake.script("GET", "/api/marks/" + h.mine + "/bindings",
                  testing::FakeDirectory::Reply::text(200, R"({"bindings": [{"id": 5}]})", "application/json"));
    h.allow(1);
    // The reply is valid JSON with a number for an id. Here the type is fixed: the decoder's own
    // error must come through readBindings unchanged.
    EXPECT_THROW(readBindings(h.context), Canonical::DecodingError);
}

} } // namespace
} // namespace velmora::test
