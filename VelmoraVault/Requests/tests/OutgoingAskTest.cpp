/*
 * Checks how a request to another mark is composed, whether this mark may send it, and what the
 * person is told when it is sent or fails. A Composition gathers picks and turns them into a
 * draft; checkStanding reads the sender's record in the directory; sendRefusal and canSend weigh
 * the two together; sendDraft asks for confirmation, signs and posts. RequestsHarness supplies a
 * local directory, two marks and scripted confirmations, and StubSession replaces the network
 * where a fixed answer or failure is needed. A confirmation has to be scripted before each
 * sendDraft.
 */
#include "VelmoraVault/Asks/ClaimWords.h"
#include "VelmoraVault/Requests/OutgoingAsk.h"
#include "VelmoraVault/Requests/RequestsTransport.h"
#include "VelmoraVault/Requests/tests/RequestsHarness.h"
#include "tests/support/directory/FailedReads.h"

#include <gtest/gtest.h>

#include <map>

namespace velmora::Requests::Outgoing {
namespace { namespace VELMORA_UNITY_ID {

using Canonical::ClaimMode;
using test::RequestsHarness;

// Keeps the order in which the picks stand, so a comparison covers both which keys are left and
// their order.
std::vector<std::string> keysOf(const std::vector<Pick>& picks)
{
    std::vector<std::string> keys;
    for (const Pick& pick : picks) keys.push_back(pick.key);
    return keys;
}

TEST(Composing, ToggleRemovesOnTheSameModeAndKeepsTheReasonOnAnother)
{
    Composition c;
    c.toggle("age_over_18", ClaimMode::predicate);
    c.toggle("field:email", ClaimMode::disclose);
    c.setReason("To check", "age_over_18");
    c.setExpect("yes", "age_over_18");
    // No pick has this key, so the call changes nothing: the count below is still two.
    c.setReason("ignored", "not_chosen");
    // The mode differs from the pick's own, so the pick is changed in place: it stays first and
    // keeps both its reason and its expected answer.
    c.toggle("age_over_18", ClaimMode::attested);
    ASSERT_EQ(c.picks.size(), 2u);
    EXPECT_EQ(c.picks[0], (Pick{"age_over_18", ClaimMode::attested, "To check", "yes"}));
    // Now the mode is the one the pick already has, so the same call takes it out and only the
    // email question is left.
    c.toggle("age_over_18", ClaimMode::attested);
    EXPECT_EQ(keysOf(c.picks), std::vector<std::string>{"field:email"});
    c.remove("field:email");
    EXPECT_TRUE(c.picks.empty());
}

TEST(Composing, LegalNameIsAskedForItsValue)
{
    Composition c;
    // With no such pick yet, one is added in the disclose mode with a ready-made reason.
    c.askForLegalName();
    EXPECT_EQ(c.picks, (std::vector<Pick>{{"field:legal_name", ClaimMode::disclose, "Only if you choose to send it", ""}}));
    Composition asked;
    asked.toggle("field:legal_name", ClaimMode::predicate);
    asked.setReason("For the contract", "field:legal_name");
    // The pick exists as a predicate, so it is switched to disclose instead of being added twice,
    // and the reason already written wins over the ready-made one.
    asked.askForLegalName();
    EXPECT_EQ(asked.picks, (std::vector<Pick>{{"field:legal_name", ClaimMode::disclose, "For the contract", ""}}));
}

TEST(Composing, DocumentCodes)
{
    struct Case {
        std::string typed;
        std::optional<std::string> key;
    };
    // Spaces, hyphens and capitals are tolerated and removed, which leaves sixteen lowercase hex
    // digits. Anything else spoils the whole text: fifteen digits ("bb2" at the end), seventeen
    // (the extra 0), a slash, or a letter beyond f. An empty text gives no key either.
    const std::vector<Case> cases = {
        {"9aec 2ec9 588b bb27", "document:9aec2ec9588bbb27"},
        {"9AEC-2EC9-588B-BB27", "document:9aec2ec9588bbb27"},
        {"9aec2ec9588bbb27", "document:9aec2ec9588bbb27"},
        {"9aec 2ec9 588b bb2", std::nullopt},
        {"9aec/2ec9588bbb27", std::nullopt},
        {"9aec 2ec9 588b bb27 0", std::nullopt},
        {"9aec 2ec9 588b bb2g", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(documentQuestionKey(c.typed), c.key) << c.typed;

    Composition c;
    EXPECT_TRUE(c.addDocumentQuestion("9aec 2ec9 588b bb27"));
    // Another spelling of the code already picked. It comes to the same key, so the call succeeds
    // without adding a second pick, and it does not remove the first as a toggle would.
    EXPECT_TRUE(c.addDocumentQuestion("9AEC-2EC9-588B-BB27"));
    EXPECT_FALSE(c.addDocumentQuestion("9aec 2ec9 588b bb2"));
    EXPECT_EQ(c.picks, (std::vector<Pick>{{"document:9aec2ec9588bbb27", ClaimMode::predicate, "", ""}}));
}

TEST(Composing, DraftAndSummary)
{
    Composition c;
    c.subject = "0123456789abcdef";
    c.requester = "Ada";
    c.purpose = "Lease";
    c.ttlHours = 24;
    EXPECT_EQ(c.pickSummary(), "");
    // The sender's mark is not set yet. The draft carries that as an empty locator and does not
    // fail.
    EXPECT_EQ(c.draft().requesterLocator, "");
    c.me = "fedcba9876543210";
    c.toggle("age_over_18", ClaimMode::predicate);
    c.toggle("field:email", ClaimMode::disclose);
    // Only picks in the disclose mode count as values, so two picks give "1 as values".
    EXPECT_EQ(c.pickSummary(), claimKeyTitle("age_over_18") + ", " + claimKeyTitle("field:email") + " (1 as values)");
    c.toggle("field:phone", ClaimMode::disclose);
    c.toggle("age_over_21", ClaimMode::predicate);
    const std::string summary = c.pickSummary();
    // The picks are now age 18, email, phone and age 21. The third title is followed straight by
    // the ellipsis, so the fourth is not named, yet the count still covers the whole list: email
    // and phone make 2.
    EXPECT_NE(summary.find(claimKeyTitle("field:phone") + ", \u2026 (2 as values)"), std::string::npos) << summary;

    const Asking::Draft draft = c.draft();
    EXPECT_EQ(draft.requesterLocator, "fedcba9876543210");
    EXPECT_EQ(draft.subjectLocator, "0123456789abcdef");
    EXPECT_EQ(draft.ttlHours, 24);
    ASSERT_EQ(draft.claims.size(), 4u);
    EXPECT_EQ(draft.claims[1].key, "field:email");
    // A reason that was never written reaches the draft as an empty string that is present, not as
    // a missing value. The same holds for the expected answer.
    EXPECT_EQ(draft.claims[1].reason, std::optional<std::string>(""));
    EXPECT_EQ(draft.claims[1].expect, std::optional<std::string>(""));
    // The prompt groups the locator in fours for reading, while the draft above keeps it unbroken.
    EXPECT_EQ(sendPrompt("0123456789abcdef", "Email"), "Send a request to 0123 4567 89ab cdef: Email");
}

// A session that answers every request alike, or fails with one code.
class StubSession final : public HTTPSession {
public:
    explicit StubSession(int status, std::string body = {}) : m_status(status), m_body(std::move(body)) {}
    static StubSession failing(int code)
    {
        StubSession session(0);
        session.m_code = code;
        return session;
    }
    HTTPResponse send(const HTTPRequest&, std::stop_token) override
    {
        // Thrown before a response is built, so the status 0 that failing() passes in is not seen
        // by the caller.
        if (m_code) throw URLError(m_code);
        HTTPResponse response;
        response.status = m_status;
        response.body.assign(m_body.begin(), m_body.end());
        return response;
    }

private:
    int m_status;
    std::string m_body;
    // Zero means no failure: failing(0) would answer with status 0 instead of throwing.
    int m_code = 0;
};

TEST(Standing, AgainstTheDirectory)
{
    RequestsHarness h;
    Sender sender{h.base(), h.mine};
    EXPECT_EQ(checkStanding(sender), Standing::of(Standing::Kind::registered));

    const std::string mine = ownKeyText();
    // The key is compared as exact text: one character added at the end already makes it a
    // different key.
    EXPECT_EQ(checkStanding(sender, mine + "="), Standing::of(Standing::Kind::differentKey));
    std::string otherCase = mine;
    // Raises only the first lowercase letter, so the two texts differ in the case of one character
    // and in nothing else.
    for (char& ch : otherCase)
        if (ch >= 'a' && ch <= 'z') { ch = static_cast<char>(ch - 'a' + 'A'); break; }
    EXPECT_EQ(checkStanding(sender, otherCase), Standing::of(Standing::Kind::differentKey));

    // A locator the directory doesn't know and no locator at all are told apart: the first is
    // unregistered, the second has no mark to look up.
    EXPECT_EQ(checkStanding({h.base(), std::string("00000000000000aa")}), Standing::of(Standing::Kind::unregistered));
    EXPECT_EQ(checkStanding({h.base(), std::nullopt}), Standing::of(Standing::Kind::noMark));

    struct Case {
        StubSession session;
        // Left empty where some explanation must be given but its wording is not fixed.
        std::string why;
    };
    std::vector<Case> cases;
    cases.push_back({StubSession(500, R"({"error":"down"})"), "127.0.0.1 answered 500"});
    cases.push_back({StubSession(200, "<html>"), ""});
    // What is not an answer at all carries no status to act on.
    for (const int status : {201, 301, 304})
        cases.push_back({StubSession(status, ""), "The directory's answer could not be read. Try again later."});
    cases.push_back({StubSession::failing(URLError::timedOut),
                     "127.0.0.1 took too long to answer. Check this computer's connection to the internet, or try "
                     "again in a few minutes."});
    cases.push_back({StubSession::failing(URLError::notConnectedToInternet),
                     "this device is offline. Check its connection to the internet."});
    cases.push_back({StubSession::failing(URLError::networkConnectionLost),
                     "the connection to 127.0.0.1 was lost. Check this computer's connection to the internet."});
    cases.push_back({StubSession::failing(URLError::cannotConnectToHost),
                     "127.0.0.1 didn't answer. Check this computer's connection to the internet."});
    // Taken by reference because the Sender holds the address of the session inside the case. The
    // list is complete by now; adding to it later could move the sessions and leave such a pointer
    // dangling.
    for (Case& c : cases) {
        Sender stubbed{h.base(), h.mine, &c.session};
        const Standing standing = checkStanding(stubbed);
        // A failed read must not turn into "unregistered" or "different key": those are verdicts,
        // and nothing was learned about the mark.
        EXPECT_EQ(standing.kind, Standing::Kind::couldNotCheck);
        if (c.why.empty()) {
            EXPECT_FALSE(standing.why.empty());
        } else {
            EXPECT_EQ(standing.why, c.why);
        }
    }
}

// The ask screen's read of this mark's standing, failing each way a read
// fails: never a verdict, and words that say what happened and what to do.
TEST(Standing, EachFailedReadCouldNotBeCheckedInThePersonsWords)
{
    const std::string unreadable = "The directory's answer could not be read. Try again later.";
    // Keyed by the name each failed read carries. A name without an entry here stops the test at
    // the count check, before at() could throw.
    const std::map<std::string, std::string> words = {
        {"500 with its error", "127.0.0.1 answered 500"},
        {"502 with an empty object", "127.0.0.1 answered 502"},
        {"503", "127.0.0.1 answered 503"},
        {"429 with Retry-After", "127.0.0.1 answered 429"},
        {"200 with an empty object", unreadable},
        {"200 that is not JSON", unreadable},
        {"200 with public_key of another type", unreadable},
        {"a cut connection", "the connection to 127.0.0.1 was lost. Check this computer's connection to the internet."},
        {"no answer", "127.0.0.1 took too long to answer. Check this computer's connection to the internet, or try "
                      "again in a few minutes."},
    };
    velmora::testing::ImpatientSession impatient;
    for (const velmora::testing::FailedRead& failed : velmora::testing::failedReads("public_key")) {
        SCOPED_TRACE(failed.what);
        // Made anew for each failure, so a reply scripted in one round can't answer a read in the
        // next.
        RequestsHarness h;
        h.fake.script("GET", "/api/marks/" + h.mine, failed.reply);
        const Standing standing = checkStanding(Sender{h.base(), h.mine, &impatient}, ownKeyText());
        EXPECT_EQ(standing.kind, Standing::Kind::couldNotCheck);
        ASSERT_EQ(words.count(failed.what), 1u);
        EXPECT_EQ(standing.why, words.at(failed.what));
    }
}

// A read a check stands on takes only a 200 as the record: another success
// or a redirect carries no status the person could act on.
TEST(Standing, ASuccessOtherThan200OrARedirectIsAnAnswerThatDidNotRead)
{
    // Nothing has to listen at this address, since the stub answers without using it.
    const Url url = *Url::parse("http://127.0.0.1:9/api/marks/0123456789abcdef/roster");
    for (const int status : {201, 204, 301, 304}) {
        SCOPED_TRACE(status);
        // The body is well-formed JSON in each round, so the status alone must cause the failure.
        StubSession session(status, R"({"chain":[]})");
        try {
            readJSON(session, url, true);
            ADD_FAILURE() << "read as a record";
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.text(), "The directory's answer could not be read. Try again later.");
        }
    }
}

TEST(Sending, RefusalsComeBeforeAnySignature)
{
    RequestsHarness h;
    Composition c;
    c.subject = h.theirs;
    c.requester = "Ada";
    c.purpose = "Lease";
    c.toggle("age_over_18", ClaimMode::predicate);
    const std::string notOn = "Your mark is not on 127.0.0.1 yet, so it can't send requests.";
    // Having no mark outweighs even a registered standing, and an unregistered mark is refused in
    // the same words.
    EXPECT_EQ(sendRefusal({h.base(), std::nullopt}, Standing::of(Standing::Kind::registered), c.draft()), notOn);
    EXPECT_EQ(sendRefusal({h.base(), h.mine}, Standing::of(Standing::Kind::unregistered), c.draft()), notOn);
    // Set before the case that must pass, because draft() copies it into the requester's locator
    // and would otherwise leave that empty.
    c.me = h.mine;
    EXPECT_EQ(sendRefusal({h.base(), h.mine}, Standing::of(Standing::Kind::registered), c.draft()), std::nullopt);
    EXPECT_TRUE(canSend(Standing::of(Standing::Kind::registered), c.draft(), false));
    // The last argument alone blocks sending here: draft and standing are the same as in the line
    // before. A standing that is still being checked is not enough either.
    EXPECT_FALSE(canSend(Standing::of(Standing::Kind::registered), c.draft(), true));
    EXPECT_FALSE(canSend(Standing::of(Standing::Kind::checking), c.draft(), false));
    c.picks.clear();
    // With no picks left there is no question to send, so a registered sender is refused too. Only
    // the presence of a refusal is checked, not its words.
    EXPECT_TRUE(sendRefusal({h.base(), h.mine}, Standing::of(Standing::Kind::registered), c.draft()));
    EXPECT_FALSE(canSend(Standing::of(Standing::Kind::registered), c.draft(), false));
}

TEST(Sending, SignsPostsAndReadsWhatWasMade)
{
    RequestsHarness h;
    Composition c;
    c.subject = h.theirs;
    c.me = h.mine;
    c.requester = "Ada";
    c.purpose = "Lease";
    c.toggle("age_over_18", ClaimMode::predicate);
    Sender sender{h.base(), h.mine};
    sender.clock = &h.clock;

    // The one scripted answer is a refusal, so sendDraft has to throw before it posts.
    h.world.gate->script({PresenceAnswer::cancel});
    try {
        sendDraft(sender, c.draft(), sendPrompt(c.subject, c.pickSummary()));
        FAIL() << "a declined prompt must not send";
    } catch (const std::exception& error) {
        EXPECT_EQ(failureText(error, sender.base), "Confirmation was declined, so nothing was signed and nothing was sent.");
    }
    // Looks for the id that the first request would have received; finding none shows that nothing
    // reached the directory.
    EXPECT_TRUE(testing::fakeAsk(h.fake, "req_1x").is_null());

    // Lets one confirmation through. Each send uses one up, and signing comes before posting, so
    // this is needed again below even where the server goes on to refuse.
    h.allow(1);
    const Made made = sendDraft(sender, c.draft(), sendPrompt(c.subject, c.pickSummary()));
    // The first id was still free, so the declined attempt used none up.
    EXPECT_EQ(made.id, "req_1x");
    EXPECT_EQ(made.link, "https://velmora.example/r/req_1x");
    EXPECT_EQ(testing::fakeAsk(h.fake, made.id)["subject_locator"], h.theirs);

    // The sentence in the error field is shown to the person as it stands. The next stub sends no
    // such field, and then the words give only the status.
    StubSession conflict(409, R"({"error":"You already asked this mark."})");
    sender.http = &conflict;
    h.allow(1);
    try {
        sendDraft(sender, c.draft(), "");
        FAIL() << "a refusal must fail";
    } catch (const std::exception& error) {
        EXPECT_EQ(failureText(error, sender.base), "You already asked this mark.");
    }
    StubSession broken(500, "<html>");
    sender.http = &broken;
    h.allow(1);
    // The inner catch checks the text and throws again, because EXPECT_THROW passes only if a
    // Failure still leaves the block.
    EXPECT_THROW(
        {
            try {
                sendDraft(sender, c.draft(), "");
            } catch (const Failure& failure) {
                EXPECT_EQ(failure.text(), "the server said 500");
                throw;
            }
        },
        Failure);
}

} } // namespace
} // namespace velmora::Requests::Outgoing
