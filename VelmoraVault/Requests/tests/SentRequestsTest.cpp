#include "RequestsHarness.h"

#include "VelmoraVault/Documents/DocumentVerdict.h"
#include "VelmoraVault/Identity/IdentityKey.h"
#include "VelmoraVault/Requests/RequestFailure.h"
#include "VelmoraVault/Requests/SentRequests.h"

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
    if (subject) ask["subject_locator"] = *subject;
    return ask;
}

Sent::Reader reader(const RequestsHarness& h)
{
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
    other["requester_locator"] = h.theirs;
    testing::putFakeAsk(h.fake, other);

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
    EXPECT_EQ(h.world.gate->requests().size(), 1u);
    EXPECT_EQ(Sent::resultPrompt("0a1b2c3d4e5f6789"), "See what 0a1b 2c3d 4e5f 6789 answered");

    // A request made as a link is never read; a failed read is none.
    h.fake.clearLog();
    EXPECT_EQ(Sent::readResult(r, askFromJSON(sentAsk(h, "req_link", "answered", std::nullopt))), std::nullopt);
    EXPECT_TRUE(h.fake.requests().empty());
    EXPECT_EQ(Sent::readResult(r, askFromJSON(sentAsk(h, "req_missing", "answered", h.theirs))), std::nullopt);
}

TEST(SentRequests, AFailedListingIsWordedForTheScreen)
{
    RequestsHarness h;
    const Sent::Reader r = reader(h);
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
    h.fake.script("GET", "/api/marks/" + h.mine + "/requests", testing::FakeDirectory::Reply::json(500, json::object()));
    EXPECT_EQ(failure(), "the directory said 500");

    // One request that does not read fails the whole listing.
    h.allow(1);
    h.fake.script("GET", "/api/marks/" + h.mine + "/requests",
                  testing::FakeDirectory::Reply::json(200, {{"requests", json::array({{{"id", "x"}}})}}));
    EXPECT_EQ(failure(), "ask: requester is missing");
    h.fake.script("GET", "/api/marks/" + h.mine + "/requests",
                  testing::FakeDirectory::Reply::json(200, {{"requests", "none"}}));
    EXPECT_EQ(failure(), "listing of requests sent: requests is not a list");

    Sent::Reader gone = r;
    {
        testing::FakeDirectory closed;
        gone.base = *Url::parse(closed.baseText() + "/");
    }
    h.allow(1);
    try {
        Sent::readListing(gone);
        ADD_FAILURE() << "read a closed directory";
    } catch (const std::exception& error) {
        EXPECT_EQ(requestFailureText(error, gone.base), "127.0.0.1 did not answer.");
    }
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
    asks[3].status = "Answered";
    std::map<std::string, Outgoing::Result> held{{"req_5", Outgoing::Result{}}};
    const auto toRead = Sent::resultsToRead(asks, held);
    ASSERT_EQ(toRead.size(), 28u);
    EXPECT_EQ(toRead.front().id, "req_0");
    EXPECT_EQ(toRead.back().id, "req_29");
}

TEST(SentRequests, StatusFollowsVerdictThenWithdrawalThenStatusThenExpiry)
{
    Ask ask;
    ask.expires_at = "2026-12-12T09:00:00Z";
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
        const Outgoing::Result* result;
        Date now;
        Sent::Status expected;
    };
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
    ask.expires_at = "2026-12-12T09:00:00+00:00";
    EXPECT_EQ(Sent::status(ask, nullptr, nullptr, atExpiry.adding(86'400)), (Sent::Status{"waiting", Tone::quiet}));
}

TEST(SentRequests, ThePageComesFromThePendingCheck)
{
    EXPECT_EQ(Sent::pageOf(std::nullopt), std::nullopt);
    PendingChecks::Entry entry;
    EXPECT_EQ(Sent::pageOf(entry), std::nullopt);
    entry.lines = {{"Rent 900", 96.0}, {"Signed", std::nullopt}};
    EXPECT_EQ(Sent::pageOf(entry),
              PaperDiff::Input::lines({{"Rent 900", 96.0}, {"Signed", std::nullopt}}));

    Ask ask;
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
