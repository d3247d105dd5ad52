/*
 * Checks how requests a mark has sent are read back and presented. The first three tests run a
 * reader against a fake directory: a listing is fetched, single results are read from it, and an
 * answer is judged against the signatures of both sides. Confirmations are queued with `h.allow`
 * or scripted on the gate before the call that needs them, and the request logs show what was
 * really asked or sent. The remaining tests need no directory and fix the rules for choosing
 * results to read, for the status word and tone, and for taking the page and the document code.
 */
#include "RequestsHarness.h"

#include "VelmoraVault/Documents/DocumentVerdict.h"
#include "VelmoraVault/Identity/IdentityKey.h"
#include "VelmoraVault/Requests/OutgoingAsk.h"
#include "VelmoraVault/Requests/RequestFailure.h"
#include "VelmoraVault/Requests/SentRequests.h"
#include "tests/support/common/RawServer.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace { namespace VELMORA_UNITY_ID {

using namespace Requests;
using nlohmann::json;
using Tone = Sent::Status::Tone;

// An ask this mark sent, as the directory keeps it.
json sentAsk(const RequestsHarness& h, const std::string& id, const std::string& status,
             std::optional<std::string> subject)
{
    json ask = {{"id", id},
                {"requester", "Ana"},
                {"requester_locator", h.mine},
                {"purpose", "Check the lease"},
                {"claims", json::array({{{"key", "document:9aec2ec9588bbb27"}, {"mode", "predicate"}}})},
                {"created_at", "2026-12-12T08:00:00.000Z"},
                {"expires_at", "2026-12-13T08:00:00.000Z"},
                {"status", status}};
    // Without a subject the member is left out altogether, not written as null. That is the form
    // of a request made as a link, which later reads back with no `subject_locator`.
    if (subject) ask["subject_locator"] = *subject;
    return ask;
}

Sent::Reader reader(const RequestsHarness& h)
{
    // The reader keeps a pointer to the harness's clock, so the harness must outlive it. The
    // authentication context carries the listing prompt, which is the text the gate is later
    // expected to have shown.
    return {h.base(), h.mine, IdentityKey::authContext(std::string(Sent::listingPrompt), 60), &VelmoraHTTP::session(),
            &h.clock};
}

TEST(SentRequests, TheListingIsReadWithTheMarksSignatureAndOneConfirmation)
{
    RequestsHarness h;
    testing::putFakeAsk(h.fake, sentAsk(h, "req_a", "pending", h.theirs));
    testing::putFakeAsk(h.fake, sentAsk(h, "req_link", "pending", std::nullopt));
    // Sent by another mark: not listed.
    json other = sentAsk(h, "req_other", "pending", h.mine);
    // The two marks are swapped here: this mark is the subject and the other one the requester.
    // The request must therefore stay out of the listing even though this mark appears in it.
    other["requester_locator"] = h.theirs;
    testing::putFakeAsk(h.fake, other);

    // This single allowance has to cover both the listing and the result read further down.
    h.allow(1);
    const Sent::Reader r = reader(h);
    const std::vector<Ask> asks = Sent::readListing(r);
    ASSERT_EQ(asks.size(), 2u);
    EXPECT_EQ(asks[0].id, "req_a");
    EXPECT_EQ(asks[1].subject_locator, std::nullopt);
    ASSERT_EQ(h.world.gate->requests().size(), 1u);
    EXPECT_EQ(h.world.gate->requests()[0].prompt, "Open requests you sent");

    // The result read reuses the confirmation, with its own reason; the
    // answer's values are released to the asker's signed read.
    json answered = sentAsk(h, "req_b", "answered", h.theirs);
    // The signature is only filler, yet the result is expected to come back with its attestation.
    // Reading a result does not prove who signed it; `answerStanding` decides that.
    answered["answer"] = {{"locator", h.theirs},
                          {"claims", json::array({{{"key", "document:9aec2ec9588bbb27"},
                                                   {"mode", "predicate"},
                                                   {"tier", "self_asserted"},
                                                   {"status", "answered"},
                                                   {"value", true}}})},
                          {"signature", "AAAA"},
                          {"signed_at", "2026-12-12T08:30:00.000Z"},
                          {"domain", "velmora/attestation/v1"}};
    testing::putFakeAsk(h.fake, answered);
    const auto result = Sent::readResult(r, askFromJSON(answered));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, "answered");
    ASSERT_TRUE(result->attestation);
    EXPECT_EQ(result->attestation->claims.at(0).value, Outgoing::Value::predicate(true));
    // The count is still one after a second signed read, which shows that the confirmation was
    // reused rather than asked for again.
    EXPECT_EQ(h.world.gate->requests().size(), 1u);
    EXPECT_EQ(Sent::resultPrompt("0a1b2c3d4e5f6789"), "See what 0a1b 2c3d 4e5f 6789 answered");

    // A request made as a link is never read; a failed read is none.
    h.fake.clearLog();
    // The request is marked answered, so it is the missing subject and not the status that stops
    // the read. The log was cleared just before, so an empty log proves nothing was sent.
    EXPECT_EQ(Sent::readResult(r, askFromJSON(sentAsk(h, "req_link", "answered", std::nullopt))), std::nullopt);
    EXPECT_TRUE(h.fake.requests().empty());
    // No request with this id was put into the fake directory, so the read fails, and the failure
    // comes back as an empty result instead of an exception.
    EXPECT_EQ(Sent::readResult(r, askFromJSON(sentAsk(h, "req_missing", "answered", h.theirs))), std::nullopt);
}

TEST(SentRequests, AFailedListingIsWordedForTheScreen)
{
    RequestsHarness h;
    const Sent::Reader r = reader(h);
    // Turns a failed listing into the text a person would see. A listing that unexpectedly
    // succeeds yields "no failure", which matches none of the expected texts and so fails the
    // test.
    const auto failure = [&]() -> std::string {
        try {
            Sent::readListing(r);
        } catch (const std::exception& error) {
            return requestFailureText(error, r.base);
        }
        return "no failure";
    };
    h.world.gate->script({PresenceAnswer::cancel});
    EXPECT_EQ(failure(), "Confirmation was declined, so nothing was sent.");

    h.allow(1);
    // The reply body is an empty object with no message in it, so the wording has only the status
    // code to report.
    h.fake.script("GET", "/api/marks/" + h.mine + "/requests", testing::FakeDirectory::Reply::json(500, json::object()));
    EXPECT_EQ(failure(), "the directory said 500");

    // One request that does not read fails the whole listing, in the
    // person's words rather than the reader's.
    const std::string unread = "The directory's answer could not be read. Try again later.";
    h.allow(1);
    h.fake.script("GET", "/api/marks/" + h.mine + "/requests",
                  testing::FakeDirectory::Reply::json(200, {{"requests", json::array({{{"id", "x"}}})}}));
    EXPECT_EQ(failure(), unread);
    // Here the member exists but holds a text instead of an array. It gets the same wording as an
    // entry that lacks its fields.
    h.fake.script("GET", "/api/marks/" + h.mine + "/requests",
                  testing::FakeDirectory::Reply::json(200, {{"requests", "none"}}));
    EXPECT_EQ(failure(), unread);

    // Only the base address differs from `r`; the copy keeps the same authentication, session and
    // clock. The `failure` helper is bound to `r`, so this case needs its own try block.
    Sent::Reader gone = r;
    const testing::ClosedPort closed;
    gone.base = *Url::parse(closed.base() + "/");
    h.allow(1);
    try {
        Sent::readListing(gone);
        // Without this line a listing that succeeded would pass unnoticed, because the expectation
        // sits in the catch block.
        ADD_FAILURE() << "read a closed directory";
    } catch (const std::exception& error) {
        EXPECT_EQ(requestFailureText(error, gone.base),
                  "127.0.0.1 did not answer. Check this computer's connection to the internet, then try again.");
    }
}

// Fails every read of a device list.
class NoDeviceLists final : public HTTPSession {
public:
    HTTPResponse send(const HTTPRequest& request, std::stop_token stop) override
    {
        // Only addresses ending in "/roster" fail; everything else goes through the shared
        // session. A test can thus lose the device lists while the rest of the directory still
        // answers.
        if (request.url.absoluteString().ends_with("/roster")) throw URLError(URLError::notConnectedToInternet);
        return VelmoraHTTP::session().send(request, stop);
    }
};

// A listed request's answer is shown as the asked mark's only when this
// mark's devices signed the request as listed, the asked mark signed the
// answer to it, and the answer answers what that request asked. The case
// that matters: this mark asked about one document, and B's own signed
// answer is about another of B's documents, with B's genuine record of it.
TEST(SentRequests, AnAnswerIsTheirsOnlyAsAnAnswerToTheRequestThisMarkSigned)
{
    RequestsHarness h;
    const std::string at = timeString(h.clock.now());
    const SignedDocument askedAbout = signedDocument(h.asker, h.theirs, "Lease of flat 2", "biometry_current_set", at);
    const SignedDocument older =
        signedDocument(h.asker, h.theirs, "Lease of flat 2, first draft", "biometry_current_set", at);
    // If both drafts had the same code, the swapped answer could not be told from the faithful one
    // and the test would prove nothing.
    ASSERT_NE(askedAbout.code, older.code);
    // The claim is in predicate mode, but its value is the whole signed document as JSON text, so
    // the answer carries the record itself and not a bare yes.
    const auto answerWith = [&](const SignedDocument& document) {
        const Bytes record = document.jsonData();
        Canonical::ClaimAnswer answer;
        answer.key = "document:" + document.code;
        answer.mode = Canonical::ClaimMode::predicate;
        answer.value = Canonical::ClaimValue::text(std::string(record.begin(), record.end()));
        return answer;
    };
    // Two requests about the same document: B answers one about it, the
    // other about the older draft.
    Outgoing::Sender sender{h.base(), h.mine};
    sender.clock = &h.clock;
    Outgoing::Composition c;
    c.subject = h.theirs;
    c.me = h.mine;
    c.requester = "Ada";
    c.purpose = "Lease";
    ASSERT_TRUE(c.addDocumentQuestion(askedAbout.code));
    // One allowance for each of the two sends. Both use the same draft, so only the ids returned
    // by the directory tell the requests apart.
    h.allow(2);
    const std::string faithfulID = Outgoing::sendDraft(sender, c.draft(), "Send").id;
    const std::string swappedID = Outgoing::sendDraft(sender, c.draft(), "Send").id;
    ASSERT_EQ(answerRequest(h.fake, h.asker, h.theirs, faithfulID, {answerWith(askedAbout)}, at).status, 200);
    // The directory accepts the answer about the older draft with status 200 as well, so the
    // mismatch has to be noticed on the reading side.
    ASSERT_EQ(answerRequest(h.fake, h.asker, h.theirs, swappedID, {answerWith(older)}, at).status, 200);

    h.allow(1);
    const Sent::Reader r = reader(h);
    // Keyed by id so that the lookups below do not depend on the order of the listing.
    std::map<std::string, Ask> listed;
    for (const Ask& ask : Sent::readListing(r)) listed.emplace(ask.id, ask);
    ASSERT_EQ(listed.size(), 2u);
    const Ask& faithful = listed.at(faithfulID);
    const Ask& swapped = listed.at(swappedID);
    const auto faithfulResult = Sent::readResult(r, faithful);
    const auto swappedResult = Sent::readResult(r, swapped);
    ASSERT_TRUE(faithfulResult && swappedResult);

    EXPECT_EQ(Sent::answerStanding(r, faithful, *faithfulResult), Sent::AnswerStanding::theirs);
    // B's signature on this answer is genuine; it is refused only because it is about `older`
    // while the request asked about `askedAbout`.
    EXPECT_EQ(Sent::answerStanding(r, swapped, *swappedResult), Sent::AnswerStanding::notWhatWasAsked);

    // A listing that says the request asked about the older draft is not
    // the request this mark signed.
    Ask rewritten = swapped;
    // After this change the listed question and the answer agree with each other, so only the
    // check of this mark's own signature on the request can expose it.
    rewritten.claims[0].key = "document:" + older.code;
    EXPECT_EQ(Sent::answerStanding(r, rewritten, *swappedResult), Sent::AnswerStanding::requestNotSigned);
    Ask elsewhere = faithful;
    elsewhere.subject_locator = h.mine;
    EXPECT_EQ(Sent::answerStanding(r, elsewhere, *faithfulResult), Sent::AnswerStanding::requestNotSigned);

    // An answer B did not sign, even to the question asked.
    Outgoing::Result unsigned_ = *faithfulResult;
    // 64 bytes is the length of a raw P-256 signature, so the value has a plausible shape but does
    // not verify.
    unsigned_.attestation->signature = base64URLString(Bytes(64, 7));
    EXPECT_EQ(Sent::answerStanding(r, faithful, unsigned_), Sent::AnswerStanding::answerNotSigned);
    Outgoing::Result nothing = *faithfulResult;
    nothing.attestation.reset();
    EXPECT_EQ(Sent::answerStanding(r, faithful, nothing), Sent::AnswerStanding::answerNotSigned);

    // Without the device lists nothing can be said either way.
    NoDeviceLists offline;
    Sent::Reader cut = r;
    cut.http = &offline;
    // With the device lists at hand this pair gives `notWhatWasAsked`. The error must come through
    // instead, so that a lost connection is not shown as a verdict on the answer.
    EXPECT_THROW(Sent::answerStanding(cut, swapped, *swappedResult), URLError);
}

TEST(SentRequests, OnlyTheFirstThirtyAnsweredRequestsWithoutAResultAreRead)
{
    std::vector<Ask> asks;
    for (int i = 0; i < 31; ++i) {
        Ask ask;
        ask.id = "req_" + std::to_string(i);
        ask.status = "answered";
        asks.push_back(ask);
    }
    // The status is compared exactly, so the capital letter takes this request out of the
    // selection.
    asks[3].status = "Answered";
    std::map<std::string, Outgoing::Result> held{{"req_5", Outgoing::Result{}}};
    const auto toRead = Sent::resultsToRead(asks, held);
    // The limit counts places in the listing, before anything is skipped: of `req_0` to `req_29`,
    // `req_3` is not answered and `req_5` is already held, which leaves 28. Filtering first would
    // have let `req_30` in and given 29.
    ASSERT_EQ(toRead.size(), 28u);
    EXPECT_EQ(toRead.front().id, "req_0");
    EXPECT_EQ(toRead.back().id, "req_29");
}

TEST(SentRequests, StatusFollowsVerdictThenWithdrawalThenStatusThenExpiry)
{
    Ask ask;
    ask.expires_at = "2026-12-12T09:00:00Z";
    // The same instant as `expires_at`, 09:00 UTC on that day, given in milliseconds.
    const Date atExpiry = Date::fromMillis(1'797'066'000'000);
    const auto verdict = [](DocumentVerdict::Word word, bool answeredNo) {
        DocumentVerdict v;
        v.word = word;
        v.answeredNo = answeredNo;
        return v;
    };
    Outgoing::Result revoked;
    revoked.status = "revoked";
    struct Case {
        const char* status;
        std::optional<DocumentVerdict> verdict;
        // Points at `revoked` above or is null; the case does not own the result.
        const Outgoing::Result* result;
        Date now;
        Sent::Status expected;
    };
    // The rows follow the order of precedence. A verdict beats a revoked result in the first row,
    // and a revoked result beats the "answered" status in the fifth. A pending request still waits
    // at the exact moment of expiry and is expired 0.001 later. "Declined" with a capital is no
    // known status, so it is treated like a pending one.
    const std::vector<Case> cases{
        {"answered", verdict(DocumentVerdict::Word::wasSigned, false), &revoked, atExpiry, {"signed", Tone::yes}},
        {"answered", verdict(DocumentVerdict::Word::changed, false), nullptr, atExpiry, {"changed", Tone::warn}},
        {"answered", verdict(DocumentVerdict::Word::notSigned, true), nullptr, atExpiry, {"not signed", Tone::ink}},
        {"answered", verdict(DocumentVerdict::Word::notSigned, false), nullptr, atExpiry, {"not signed", Tone::no}},
        {"answered", std::nullopt, &revoked, atExpiry, {"taken back", Tone::neutral}},
        {"answered", std::nullopt, nullptr, atExpiry, {"answered", Tone::ink}},
        {"declined", std::nullopt, nullptr, atExpiry, {"declined", Tone::neutral}},
        {"expired", std::nullopt, nullptr, atExpiry, {"expired", Tone::quiet}},
        {"pending", std::nullopt, nullptr, atExpiry, {"waiting", Tone::quiet}},
        {"pending", std::nullopt, nullptr, atExpiry.adding(0.001), {"expired", Tone::quiet}},
        {"Declined", std::nullopt, nullptr, atExpiry.adding(-1), {"waiting", Tone::quiet}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.text + " from " + c.status);
        ask.status = c.status;
        EXPECT_EQ(Sent::status(ask, c.verdict ? &*c.verdict : nullptr, c.result, c.now), c.expected);
    }
    // An expiry that is not a strict UTC time never expires.
    ask.status = "pending";
    // This names the same instant as before, but with "+00:00" in place of "Z". Even a day later
    // the request therefore still reads as waiting.
    ask.expires_at = "2026-12-12T09:00:00+00:00";
    EXPECT_EQ(Sent::status(ask, nullptr, nullptr, atExpiry.adding(86'400)), (Sent::Status{"waiting", Tone::quiet}));
}

TEST(SentRequests, ThePageComesFromThePendingCheck)
{
    EXPECT_EQ(Sent::pageOf(std::nullopt), std::nullopt);
    PendingChecks::Entry entry;
    // An entry without lines gives no page, just like having no entry at all.
    EXPECT_EQ(Sent::pageOf(entry), std::nullopt);
    entry.lines = {{"Rent 900", 96.0}, {"Signed", std::nullopt}};
    EXPECT_EQ(Sent::pageOf(entry),
              PaperDiff::Input::lines({{"Rent 900", 96.0}, {"Signed", std::nullopt}}));

    Ask ask;
    // The first key is not a document and the second has its code in capitals, so both are passed
    // over and the third supplies the code. Once that one is removed nothing is left, which shows
    // that capitals are not folded to lower case.
    for (const char* key : {"field:legal_name", "document:9AEC2EC9588BBB27", "document:0a1b2c3d4e5f6789"}) {
        Claim claim;
        claim.key = key;
        claim.mode = "predicate";
        ask.claims.push_back(claim);
    }
    EXPECT_EQ(Sent::documentCode(ask), "0a1b2c3d4e5f6789");
    ask.claims.pop_back();
    EXPECT_EQ(Sent::documentCode(ask), std::nullopt);
}

} } // namespace
} // namespace velmora::test
