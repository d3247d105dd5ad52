#include "VelmoraVault/Asks/ClaimWords.h"
#include "VelmoraVault/Requests/OutgoingAsk.h"
#include "VelmoraVault/Requests/tests/RequestsHarness.h"

#include <gtest/gtest.h>

namespace velmora::Requests::Outgoing {
namespace { namespace VELMORA_UNITY_ID {

using Canonical::ClaimMode;
using test::RequestsHarness;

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
    c.setReason("ignored", "not_chosen");
    c.toggle("age_over_18", ClaimMode::attested);
    ASSERT_EQ(c.picks.size(), 2u);
    EXPECT_EQ(c.picks[0], (Pick{"age_over_18", ClaimMode::attested, "To check", "yes"}));
    c.toggle("age_over_18", ClaimMode::attested);
    EXPECT_EQ(keysOf(c.picks), std::vector<std::string>{"field:email"});
    c.remove("field:email");
    EXPECT_TRUE(c.picks.empty());
}

TEST(Composing, LegalNameIsAskedForItsValue)
{
    Composition c;
    c.askForLegalName();
    EXPECT_EQ(c.picks, (std::vector<Pick>{{"field:legal_name", ClaimMode::disclose, "Only if you choose to send it", ""}}));
    Composition asked;
    asked.toggle("field:legal_name", ClaimMode::predicate);
    asked.setReason("For the contract", "field:legal_name");
    asked.askForLegalName();
    EXPECT_EQ(asked.picks, (std::vector<Pick>{{"field:legal_name", ClaimMode::disclose, "For the contract", ""}}));
}

TEST(Composing, DocumentCodes)
{
    struct Case {
        std::string typed;
        std::optional<std::string> key;
    };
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
    EXPECT_EQ(c.draft().requesterLocator, "");
    c.me = "fedcba9876543210";
    c.toggle("age_over_18", ClaimMode::predicate);
    c.toggle("field:email", ClaimMode::disclose);
    EXPECT_EQ(c.pickSummary(), claimKeyTitle("age_over_18") + ", " + claimKeyTitle("field:email") + " (1 as values)");
    c.toggle("field:phone", ClaimMode::disclose);
    c.toggle("age_over_21", ClaimMode::predicate);
    const std::string summary = c.pickSummary();
    EXPECT_NE(summary.find(claimKeyTitle("field:phone") + ", \u2026 (2 as values)"), std::string::npos) << summary;

    const Asking::Draft draft = c.draft();
    EXPECT_EQ(draft.requesterLocator, "fedcba9876543210");
    EXPECT_EQ(draft.subjectLocator, "0123456789abcdef");
    EXPECT_EQ(draft.ttlHours, 24);
    ASSERT_EQ(draft.claims.size(), 4u);
    EXPECT_EQ(draft.claims[1].key, "field:email");
    EXPECT_EQ(draft.claims[1].reason, std::optional<std::string>(""));
    EXPECT_EQ(draft.claims[1].expect, std::optional<std::string>(""));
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
        if (m_code) throw URLError(m_code);
        HTTPResponse response;
        response.status = m_status;
        response.body.assign(m_body.begin(), m_body.end());
        return response;
    }

private:
    int m_status;
    std::string m_body;
    int m_code = 0;
};

TEST(Standing, AgainstTheDirectory)
{
    RequestsHarness h;
    Sender sender{h.base(), h.mine};
    EXPECT_EQ(checkStanding(sender), Standing::of(Standing::Kind::registered));

    const std::string mine = ownKeyText();
    EXPECT_EQ(checkStanding(sender, mine + "="), Standing::of(Standing::Kind::differentKey));
    std::string otherCase = mine;
    for (char& ch : otherCase)
        if (ch >= 'a' && ch <= 'z') { ch = static_cast<char>(ch - 'a' + 'A'); break; }
    EXPECT_EQ(checkStanding(sender, otherCase), Standing::of(Standing::Kind::differentKey));

    EXPECT_EQ(checkStanding({h.base(), std::string("00000000000000aa")}), Standing::of(Standing::Kind::unregistered));
    EXPECT_EQ(checkStanding({h.base(), std::nullopt}), Standing::of(Standing::Kind::noMark));

    struct Case {
        StubSession session;
        std::string why;
    };
    std::vector<Case> cases;
    cases.push_back({StubSession(500, R"({"error":"down"})"), "127.0.0.1 answered 500"});
    cases.push_back({StubSession(200, "<html>"), ""});
    cases.push_back({StubSession::failing(URLError::timedOut), "127.0.0.1 took too long to answer"});
    cases.push_back({StubSession::failing(URLError::notConnectedToInternet), "this device is offline"});
    cases.push_back({StubSession::failing(URLError::cannotConnectToHost), "127.0.0.1 didn't answer"});
    for (Case& c : cases) {
        Sender stubbed{h.base(), h.mine, &c.session};
        const Standing standing = checkStanding(stubbed);
        EXPECT_EQ(standing.kind, Standing::Kind::couldNotCheck);
        if (c.why.empty()) {
            EXPECT_FALSE(standing.why.empty());
        } else {
            EXPECT_EQ(standing.why, c.why);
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
    EXPECT_EQ(sendRefusal({h.base(), std::nullopt}, Standing::of(Standing::Kind::registered), c.draft()), notOn);
    EXPECT_EQ(sendRefusal({h.base(), h.mine}, Standing::of(Standing::Kind::unregistered), c.draft()), notOn);
    c.me = h.mine;
    EXPECT_EQ(sendRefusal({h.base(), h.mine}, Standing::of(Standing::Kind::registered), c.draft()), std::nullopt);
    EXPECT_TRUE(canSend(Standing::of(Standing::Kind::registered), c.draft(), false));
    EXPECT_FALSE(canSend(Standing::of(Standing::Kind::registered), c.draft(), true));
    EXPECT_FALSE(canSend(Standing::of(Standing::Kind::checking), c.draft(), false));
    c.picks.clear();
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

    h.world.gate->script({PresenceAnswer::cancel});
    try {
        sendDraft(sender, c.draft(), sendPrompt(c.subject, c.pickSummary()));
        FAIL() << "a declined prompt must not send";
    } catch (const std::exception& error) {
        EXPECT_EQ(failureText(error, sender.base), "Confirmation was declined, so nothing was signed and nothing was sent.");
    }
    EXPECT_TRUE(testing::fakeAsk(h.fake, "req_1x").is_null());

    h.allow(1);
    const Made made = sendDraft(sender, c.draft(), sendPrompt(c.subject, c.pickSummary()));
    EXPECT_EQ(made.id, "req_1x");
    EXPECT_EQ(made.link, "https://velmora.example/r/req_1x");
    EXPECT_EQ(testing::fakeAsk(h.fake, made.id)["subject_locator"], h.theirs);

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
