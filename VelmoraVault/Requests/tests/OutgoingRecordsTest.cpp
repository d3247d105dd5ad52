/*
 * Checks how JSON replies about outgoing requests decode into records, and how the wait between
 * repeated reads grows. Bodies are built as json objects or raw text, passed through the FromJSON
 * or FromBody functions and compared by value, so a case can change one member of a body that
 * otherwise decodes. A missing required member is expected to throw, while an odd answer value
 * reads as none and an unknown mode is kept. The schedule cases need no clock, because readTimes
 * adds up the waits that nextWait returns.
 */
#include "VelmoraVault/Forms/RecordValues.h"
#include "VelmoraVault/Requests/OutgoingRecords.h"
#include "VelmoraVault/Requests/OutgoingSchedule.h"
#include "VelmoraVault/Support/JsonReader.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <vector>

namespace velmora::Requests::Outgoing {
namespace { namespace VELMORA_UNITY_ID {

using nlohmann::json;

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A discarded value stands for a member that is left out. An explicit null is still written into
// the answer, so the two cases stay apart.
json answerWith(const json& value)
{
    json answer = {{"key", "age_over_18"}, {"mode", "predicate"}, {"tier", "self_asserted"}, {"status", "answered"}};
    if (!value.is_discarded()) answer["value"] = value;
    return answer;
}

json answeredResult()
{
    // The braces decide the JSON shape: the extra pair under your_receipts makes an array holding
    // one object instead of the bare object.
    return {{"status", "answered"},
            {"attestation",
             {{"locator", "9aec2ec9588bbb27"},
              {"claims", {answerWith(true), answerWith("Ada")}},
              {"signature", "c2ln"},
              {"signed_at", "2026-12-01T10:00:00Z"}}},
            {"your_receipts", {{{"kind", "request.created"}, {"statement_sha256", "ab"}}}}};
}

TEST(OutgoingRecords, WaitingAloneDecodes)
{
    const Result result = resultFromBody(bytesOf(R"({"status":"waiting"})"));
    EXPECT_EQ(result.status, "waiting");
    EXPECT_FALSE(result.request);
    EXPECT_FALSE(result.attestation);
    EXPECT_FALSE(result.values_withheld);
    EXPECT_FALSE(result.your_receipts);
    EXPECT_FALSE(result.hasRequestCreatedReceipt());
}

TEST(OutgoingRecords, AnswerValueNeverFails)
{
    struct Case {
        json value;
        Value expected;
    };
    // Only booleans and strings carry a value. An absent member, null, a number, an object or an
    // array reads as none without throwing, unlike a numeric key or a missing tier, which fails
    // the whole result.
    const std::vector<Case> cases = {
        {true, Value::predicate(true)},
        {false, Value::predicate(false)},
        {"x", Value::text("x")},
        {nullptr, Value::none()},
        {json(json::value_t::discarded), Value::none()},
        {3, Value::none()},
        {json::object(), Value::none()},
        {json::array({1}), Value::none()},
    };
    for (const Case& c : cases) EXPECT_EQ(answerFromJSON(answerWith(c.value)).value, c.expected) << c.value.dump();
}

TEST(OutgoingRecords, UnknownModeIsKeptAndMissingTierFailsTheResult)
{
    json odd = answerWith(true);
    odd["mode"] = "whisper";
    EXPECT_EQ(answerFromJSON(odd).mode, "whisper");

    json result = answeredResult();
    result["attestation"]["claims"][1].erase("tier");
    EXPECT_THROW(resultFromJSON(result), Canonical::DecodingError);
    // The result is rebuilt so that the numeric key is the only thing wrong with it. With the tier
    // still erased, a throw would prove nothing about the key.
    result = answeredResult();
    result["attestation"]["claims"][0]["key"] = 7;
    EXPECT_THROW(resultFromJSON(result), Canonical::DecodingError);
}

TEST(OutgoingRecords, RequestCreatedReceiptIsCaseExact)
{
    struct Case {
        json receipts;
        bool expected;
    };
    // The receipt may stand anywhere in the list, as the one true case has it second, but other
    // capitals or a trailing space do not match.
    const std::vector<Case> cases = {
        {json::array(), false},
        {{{{"kind", "answer.seen"}}, {{"kind", "request.created"}}}, true},
        {{{{"kind", "Request.Created"}}}, false},
        {{{{"kind", "request.created "}}}, false},
    };
    for (const Case& c : cases) {
        json result = {{"status", "pending"}, {"your_receipts", c.receipts}};
        EXPECT_EQ(resultFromJSON(result).hasRequestCreatedReceipt(), c.expected) << c.receipts.dump();
    }
    // A receipt may lack statement_sha256, but the check after this one leaves out kind instead
    // and expects the whole result to throw.
    EXPECT_FALSE(resultFromJSON(json{{"status", "pending"}, {"your_receipts", {{{"kind", "a"}}}}})
                     .your_receipts->front()
                     .statement_sha256);
    EXPECT_THROW(resultFromJSON(json{{"status", "pending"}, {"your_receipts", {{{"statement_sha256", "a"}}}}}),
                 Canonical::DecodingError);
}

TEST(OutgoingRecords, EqualityAndHashing)
{
    const Bytes body = bytesOf(answeredResult().dump());
    const Result first = resultFromBody(body);
    const Result second = resultFromBody(body);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first.hashValue(), second.hashValue());

    // The body has no values_withheld, so first holds it as absent. Absent and false must differ
    // in both equality and hash.
    Result withheldFalse = first;
    withheldFalse.values_withheld = false;
    EXPECT_NE(first, withheldFalse);
    EXPECT_NE(first.hashValue(), withheldFalse.hashValue());

    // The order of claims counts. A hash that merely summed its parts would miss this swap, since
    // both results hold the same two answers.
    Result reordered = first;
    std::swap(reordered.attestation->claims[0], reordered.attestation->claims[1]);
    EXPECT_NE(first, reordered);
    EXPECT_NE(first.attestation->hashValue(), reordered.attestation->hashValue());

    EXPECT_NE(Value::text(""), Value::none());
    EXPECT_NE(Value::predicate(false), Value::none());
}

TEST(OutgoingRecords, EchoedRequestFollowsTheIncomingRules)
{
    json result = {{"status", "pending"},
                   {"request",
                    {{"id", "r1"}, {"requester", "Shop"}, {"purpose", "p"}, {"claims", json::array()},
                     {"created_at", "a"}, {"expires_at", "b"}, {"status", "pending"}}}};
    EXPECT_EQ(resultFromJSON(result).request->id, "r1");
    // One member missing inside the echoed request fails the whole result; the request is not
    // quietly dropped.
    result["request"].erase("purpose");
    EXPECT_THROW(resultFromJSON(result), Canonical::DecodingError);
}

TEST(OutgoingRecords, Envelopes)
{
    // The extra member x is ignored, but id and link must both be there. Text that is not JSON
    // throws Unreadable instead of DecodingError, so a caller can tell the two apart.
    const MadeEnvelope made = madeFromBody(bytesOf(R"({"request":{"id":"r9","x":1},"link":"https://d/r/r9"})"));
    EXPECT_EQ(made.id, "r9");
    EXPECT_EQ(made.link, "https://d/r/r9");
    EXPECT_THROW(madeFromBody(bytesOf(R"({"request":{"id":"r9"}})")), Canonical::DecodingError);
    EXPECT_THROW(madeFromBody(bytesOf(R"({"request":{},"link":"l"})")), Canonical::DecodingError);
    EXPECT_THROW(madeFromBody(bytesOf("<html>")), JsonReader::Unreadable);

    EXPECT_EQ(markKeyFromBody(bytesOf(R"({"mark":{"public_key":"MFkw","label":"Ada"}})")), "MFkw");
    EXPECT_THROW(markKeyFromBody(bytesOf(R"({"mark":{"label":"Ada"}})")), Canonical::DecodingError);
}

// The reads a loop makes against statuses that stay the same, as times from
// the first read.
std::vector<double> readTimes(const std::vector<std::optional<std::string>>& statuses)
{
    std::vector<double> times;
    // The starting interval is never waited itself: nextWait grows it first, so the second read
    // comes at 4.8 seconds, not 3.
    double now = 0, wait = FollowSchedule::startingInterval;
    for (const auto& status : statuses) {
        times.push_back(now);
        const auto next = FollowSchedule::nextWait(wait, status ? std::optional<std::string_view>(*status) : std::nullopt);
        if (!next) break;
        wait = *next;
        now += wait;
    }
    return times;
}

TEST(FollowSchedule, SlowsWhileWaitingAndHoldsWhileAnswered)
{
    const std::vector<std::optional<std::string>> pending(10, std::string("pending"));
    const std::vector<double> times = readTimes(pending);
    // Each wait is 1.6 times the one before: 4.8, 7.68, 12.288, 19.6608, 31.45728, 50.331648. The
    // next would be about 80.5, so the limit of 60 applies and the last three gaps are 60 each.
    const std::vector<double> expected = {0, 4.8, 12.48, 24.768, 44.4288, 75.88608, 126.217728, 186.217728,
                                          246.217728, 306.217728};
    ASSERT_EQ(times.size(), expected.size());
    for (std::size_t i = 0; i < times.size(); ++i) EXPECT_NEAR(times[i], expected[i], 1e-9) << i;

    // A failed first read shows nothing and still slows.
    EXPECT_NEAR(*FollowSchedule::nextWait(3.0, std::nullopt), 4.8, 1e-12);
    EXPECT_EQ(*FollowSchedule::nextWait(50.0, "answered"), 20.0);
    // Leaving "answered" grows from 20 seconds.
    double wait = 20.0;
    std::vector<double> after;
    // The wait is carried from step to step: 20 becomes 32, then 51.2, then 81.92, which the limit
    // brings down to 60.
    for (int i = 0; i < 3; ++i) after.push_back(wait = *FollowSchedule::nextWait(wait, "pending"));
    EXPECT_NEAR(after[0], 32.0, 1e-9);
    EXPECT_NEAR(after[1], 51.2, 1e-9);
    EXPECT_EQ(after[2], 60.0);
}

TEST(FollowSchedule, FinalStatusesEndAfterOneRead)
{
    // The pending status after the final one shows that the loop stopped: had nextWait given a
    // wait, there would be two times.
    for (const char* status : {"declined", "expired", "revoked"})
        EXPECT_EQ(readTimes({std::string(status), std::string("pending")}).size(), 1u) << status;
    // Statuses are matched by exact case, so the capitalised word is not final and still gets a
    // wait.
    EXPECT_TRUE(FollowSchedule::nextWait(3.0, "Declined"));
}

} } // namespace
} // namespace velmora::Requests::Outgoing
