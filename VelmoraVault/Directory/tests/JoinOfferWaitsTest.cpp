/*
 * Checks how the client's two waits poll a scripted fake directory until the condition holds, the
 * offer reaches an end, the deadline passes, a stop is requested or a read fails. A Harness joins
 * the fake, a fixed clock, a recording sleeper and the client under test. The client's pacer asks
 * the sleeper for its pauses and the sleeper moves the clock on, so deadlines pass without real
 * time going by. Each wait is judged by its result or error, mostly together with the number of
 * requests the fake received.
 */
#include "TestDoubles.h"
#include "VelmoraVault/Directory/JoinOffers.h"
#include "tests/support/directory/FakeDirectory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace velmora {
namespace { namespace VELMORA_UNITY_ID {

using nlohmann::json;
using testing::FakeDirectory;
using testing::RecordingSleeper;
using Reply = FakeDirectory::Reply;

constexpr double kNow = 1797051600;
const std::string kOffer = "0f8e2b7a-1c3d-4e5f-8a9b-0c1d2e3f4a5b";
const std::string kStatusPath = "/api/join/offers/" + kOffer;
const std::string kClaimerPath = kStatusPath + "/claimer";

// Members are built in declaration order, and that order matters: the sleeper takes the clock, and
// the client takes the fake's address, the clock and the sleeper. Moving the client up would hand
// it members that are not built yet.
struct Harness {
    FakeDirectory fake;
    FixedClock clock{Date{kNow}};
    RecordingSleeper sleeper{clock};
    DirectoryClient client{*Url::parse(fake.baseText()), VelmoraHTTP::session(),
                           std::make_shared<DirectoryClient::Pacer>(1.0, 5, clock), clock, sleeper};
};

Reply state(const std::string& word, json extra = json::object())
{
    extra["state"] = word;
    return Reply::json(200, extra);
}

TEST(JoinOfferWaits, OfferWaitStopsAtTheConditionAnEndOrTheDeadline)
{
    struct Case {
        const char* name;
        std::vector<Reply> replies;
        double limit;
        std::string expectedState;
        std::size_t reads;
    };
    // The last reply of a script repeats once the others are used up, so a single "open" can
    // answer all four reads of the deadline case. A limit of zero still costs one read: the
    // deadline is looked at after an answer, not before the first request.
    const Case cases[] = {
        {"first answer satisfies", {state("claimed")}, 30, "claimed", 1},
        {"expired while time remains", {state("open"), state("expired")}, 30, "expired", 2},
        {"declined while time remains", {state("declined")}, 30, "declined", 1},
        {"limit of zero", {state("open")}, 0, "open", 1},
        {"claimed on the fourth read", {state("open"), state("open"), state("open"), state("claimed")}, 30, "claimed",
         4},
        // Reads at 0, 1, 2 and 3 seconds; the one at 3 is past the deadline.
        {"deadline passes", {state("open")}, 2.5, "open", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.fake.script("GET", kStatusPath, c.replies);
        const OfferStatus status = h.client.waitForOffer(kOffer, Bytes(32, 1), c.limit,
                                                         [](const OfferStatus& s) { return s.state == "claimed"; });
        EXPECT_EQ(status.state, c.expectedState);
        EXPECT_EQ(h.fake.requestsTo(kStatusPath).size(), c.reads);
        // Every wait between reads is the pacer's; the wait never sleeps on
        // its own.
        EXPECT_EQ(h.sleeper.waits, std::vector<double>(c.reads - 1, 1.0));
    }
}

TEST(JoinOfferWaits, ClaimerWaitForAnAcceptanceReadsPastANonce)
{
    const json accept = {{"audience", "a"}, {"offer_id", kOffer}, {"claim_hash", "h"}, {"locator", "l"},
                         {"base_version", 1}, {"head_hash", "x"}, {"at", "t"}};
    struct Case {
        const char* name;
        std::vector<Reply> replies;
        std::string expectedState;
        bool accepted;
        std::size_t reads;
    };
    // With a limit of 5 and one second between reads, the reads fall at 0, 1, 2, 3, 4 and 5
    // seconds. The one at 5 meets the deadline, which makes it the sixth and last.
    const Case cases[] = {
        {"nonce only until the deadline", {state("revealed", {{"nonce", "AQID"}})}, "revealed", false, 6},
        {"declined after the nonce",
         {state("revealed", {{"nonce", "AQID"}}), state("revealed", {{"nonce", "AQID"}}), state("declined")},
         "declined",
         false,
         3},
        {"accepted after the nonce",
         {state("revealed", {{"nonce", "AQID"}}), state("accepted", {{"nonce", "AQID"}, {"accept", accept}})},
         "accepted",
         true,
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.fake.script("GET", kClaimerPath, c.replies);
        const ClaimerProgress progress =
            h.client.waitForClaimer(kOffer, Bytes{7}, 5, [](const ClaimerProgress& p) { return p.accept.has_value(); });
        EXPECT_EQ(progress.state, c.expectedState);
        EXPECT_EQ(progress.accept.has_value(), c.accepted);
        EXPECT_EQ(h.fake.requestsTo(kClaimerPath).size(), c.reads);
        // The count of reads is unsigned and at least 1 in each case; a case expecting 0 reads
        // would wrap around here.
        EXPECT_EQ(h.sleeper.waits, std::vector<double>(c.reads - 1, 1.0));
    }
}

TEST(JoinOfferWaits, AStopTokenEndsTheWait)
{
    {
        Harness h;
        h.fake.script("GET", kStatusPath, state("open"));
        std::stop_source source;
        source.request_stop();
        // The token is already stopped on entry, so the wait throws before it sends its first
        // request.
        EXPECT_THROW(h.client.waitForOffer(kOffer, Bytes{1}, 30, nullptr, source.get_token()), Cancelled);
        EXPECT_TRUE(h.fake.requestsTo(kStatusPath).empty());
    }
    {
        // Stopped between reads: the pacer's wait gives up and nothing more
        // is read.
        Harness h;
        h.fake.script("GET", kClaimerPath, state("revealed"));
        std::stop_source source;
        int answers = 0;
        EXPECT_THROW(h.client.waitForClaimer(kOffer, Bytes{1}, 30,
                                             [&](const ClaimerProgress&) {
                                                 // The condition keeps answering false, so only the
                                                 // token can end this wait before the 30 seconds are
                                                 // over.
                                                 if (++answers == 2) source.request_stop();
                                                 return false;
                                             },
                                             source.get_token()),
                     Cancelled);
        EXPECT_EQ(h.fake.requestsTo(kClaimerPath).size(), 2u);
    }
}

TEST(JoinOfferWaits, AFailedReadEndsTheWaitWithItsError)
{
    Harness h;
    h.fake.script("GET", kStatusPath,
                  {state("open"), Reply::json(404, {{"error", "There is no such offer."}, {"code", "offer-gone"}})});
    try {
        h.client.waitForOffer(kOffer, Bytes{1}, 30, nullptr);
        // ADD_FAILURE records the error without leaving the test, so the second half below still
        // runs.
        ADD_FAILURE() << "the wait did not fail";
    } catch (const DirectoryClient::Refusal& refusal) {
        EXPECT_EQ(refusal.code, "offer-gone");
    }
    // A 200 answer is no success by itself: without a state it cannot be read as an offer status,
    // and the wait ends at once.
    h.fake.script("GET", kStatusPath, Reply::json(200, {{"claim", 1}}));
    EXPECT_THROW(h.client.waitForOffer(kOffer, Bytes{1}, 30, nullptr), DirectoryClient::Failure);
}

} } // namespace
} // namespace velmora
