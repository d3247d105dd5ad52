/*
 * Checks, without any network, how claims, asks and bindings are decoded from JSON and how an HTTP
 * status becomes a refusal sentence. Small builders give one well-formed claim or ask; the tests
 * change fresh copies of it and look at the decoded value, the type thrown or the wording.
 * Expected sentences are compared in full, so new wording in the decoder or the status rule has to
 * be matched here. The tests share no state and can run in any order.
 */
#include "VelmoraVault/Forms/RecordValues.h"
#include "VelmoraVault/Requests/RequestRecords.h"
#include "VelmoraVault/Requests/RequestsTransport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace velmora::Requests {
namespace { namespace VELMORA_UNITY_ID {

using nlohmann::json;

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

json confirmWith(json money)
{
    json claim = {{"key", "pay"}, {"mode", "confirm"}};
    // Merged over the base claim, so a case lists just the money keys it wants; a key it omits is
    // absent, not null.
    claim.update(money);
    return claim;
}

// The decoder's words for a claim, or "" when it reads.
std::string problemOf(const json& claim)
{
    // Decoding errors alone become words. Another exception type escapes and fails the test, so a
    // fault of another kind cannot pass for a broken rule.
    try {
        claimFromJSON(claim);
        return "";
    } catch (const Canonical::DecodingError& error) {
        return error.what();
    }
}

TEST(RequestRecords, PaymentRulesDecideWhetherAClaimReads)
{
    const std::string amount = "claim pay: amount is a positive integer of at most twelve digits, in the currency's "
                               "smallest unit";
    const std::string currency = "claim pay: currency is an ISO 4217 code, three lowercase letters";
    const std::string payee = "claim pay: payee is a prefix, an underscore and an id (acct_… in test mode)";
    // Twelve nines, the largest amount that reads. One more, 1000000000000, has thirteen digits
    // and gets the amount sentence, as 0 and -5 do.
    const json good = {{"amount", 999999999999}, {"currency", "usd"}, {"payee", "acct_12345678"}};
    struct Case {
        json claim;
        std::string problem;
    };
    // The rows also fix limits the sentences leave open. A disclose with a currency alone gets the
    // "only a confirm" sentence, not the "together" one. "zzz" reads, so a currency is judged by
    // its shape and not looked up. An id of eight characters after the underscore reads and one of
    // seven does not, while "a_12345678" fails on its one-letter prefix. A confirm with no money
    // keys at all is a plain confirmation.
    const std::vector<Case> cases = {
        {{{"key", "pay"}, {"mode", "disclose"}, {"currency", "usd"}},
         "claim pay: only a confirm carries amount, currency and payee"},
        {confirmWith({{"amount", 100}, {"currency", "usd"}}),
         "claim pay: a payment confirm carries amount, currency and payee together"},
        {confirmWith({{"amount", 0}, {"currency", "usd"}, {"payee", "acct_12345678"}}), amount},
        {confirmWith({{"amount", -5}, {"currency", "usd"}, {"payee", "acct_12345678"}}), amount},
        {confirmWith({{"amount", 1000000000000}, {"currency", "usd"}, {"payee", "acct_12345678"}}), amount},
        {confirmWith(good), ""},
        {confirmWith({{"amount", 1}, {"currency", "USD"}, {"payee", "acct_12345678"}}), currency},
        {confirmWith({{"amount", 1}, {"currency", "zzz"}, {"payee", "acct_12345678"}}), ""},
        {confirmWith({{"amount", 1}, {"currency", "usd"}, {"payee", "acct_1234567"}}), payee},
        {confirmWith({{"amount", 1}, {"currency", "usd"}, {"payee", "a_12345678"}}), payee},
        {{{"key", "pay"}, {"mode", "confirm"}}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(problemOf(c.claim), c.problem) << c.claim.dump();

    // A fraction is the decoder's own complaint, not the amount rule.
    const std::string fraction = problemOf(confirmWith({{"amount", 12.5}, {"currency", "usd"}, {"payee", "acct_12345678"}}));
    EXPECT_NE(fraction, "");
    EXPECT_NE(fraction, amount);

    const Claim read = claimFromJSON(confirmWith(good));
    ASSERT_TRUE(read.money.has_value());
    // Twelve digits do not fit in 32 bits, so a narrower amount type would fail here.
    EXPECT_EQ(read.money->amount, 999999999999);
}

json askJSON()
{
    return {{"id", "req_1"},
            {"requester", "Bay Clinic"},
            {"purpose", "Registration"},
            {"claims", json::array({{{"key", "field:legal_name"}, {"mode", "disclose"}, {"expect", "A name"}}})},
            {"created_at", "2026-12-12T09:00:00.000Z"},
            {"expires_at", "2026-12-13T09:00:00.000Z"},
            {"status", "pending"}};
}

TEST(RequestRecords, AsksReadWholeOrNotAtAll)
{
    json withNulls = askJSON();
    for (const char* key : {"requester_locator", "requester_signature", "requester_signed_at", "subject_locator",
                            "callback_url"})
        withNulls[key] = nullptr;
    // An explicit null and a missing key must give equal asks.
    EXPECT_EQ(askFromJSON(withNulls), askFromJSON(askJSON()));

    json noStatus = askJSON();
    noStatus.erase("status");
    EXPECT_THROW(askFromJSON(noStatus), Canonical::DecodingError);

    // One bad claim fails the whole reply: no partial list.
    json bad = askJSON();
    bad["id"] = "req_2";
    // The claim is a disclose, so a currency breaks the payment rule, although the ask before it
    // in the list is good.
    bad["claims"][0]["currency"] = "usd";
    const json reply = {{"requests", json::array({askJSON(), bad})}};
    EXPECT_THROW(inboxFromBody(bytesOf(reply.dump())), Canonical::DecodingError);
    EXPECT_EQ(inboxFromBody(bytesOf(json{{"requests", json::array({askJSON()})}}.dump())).size(), 1u);

    // Equality reaches down to a claim's expect text; equal asks must also hash alike, or hashed
    // containers would lose them.
    json other = askJSON();
    other["claims"][0]["expect"] = "Another name";
    EXPECT_NE(askFromJSON(other), askFromJSON(askJSON()));
    EXPECT_EQ(askFromJSON(askJSON()).hashValue(), askFromJSON(askJSON()).hashValue());

    // The binding's created_at is just "c": time texts are kept without being parsed.
    const json binding = {{"id", "bind_1"},    {"locator", "0123456789abcdef"}, {"purpose", "Registration"},
                          {"created_at", "c"}, {"revoked_at", nullptr},         {"request", askJSON()}};
    const auto bindings = bindingsFromBody(bytesOf(json{{"bindings", json::array({binding})}}.dump()));
    ASSERT_EQ(bindings.size(), 1u);
    EXPECT_FALSE(bindings[0].revoked_at.has_value());
    EXPECT_EQ(bindings[0].request, askFromJSON(askJSON()));
}

TEST(RequestRecords, TheStatusRuleWordsRefusals)
{
    // Gives the refusal's wording, or "passes" when nothing is thrown.
    const auto sentence = [](int status, const std::string& body) -> std::string {
        try {
            statusCheck(status, bytesOf(body));
            return "passes";
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.kind(), Failure::Kind::server);
            return failure.text();
        }
    };
    EXPECT_EQ(sentence(404, R"({"error": "No such request."})"), "No such request.");
    EXPECT_EQ(sentence(500, "<html>down</html>"), "the server said 500");
    // A redirect is no refusal the person could act on.
    EXPECT_EQ(sentence(302, ""), "The directory's answer could not be read. Try again later.");
    // The status alone decides: an error text under 200 is ignored.
    EXPECT_EQ(sentence(200, R"({"error": "x"})"), "passes");
    EXPECT_EQ(sentence(204, ""), "passes");
    EXPECT_EQ(sentence(0, ""), "passes");
    EXPECT_EQ(sentence(403, R"({"error": 5})"), "the server said 403");
    // A 2xx error envelope or an empty body is not a list of asks.
    EXPECT_THROW(inboxFromBody(bytesOf(R"({"error": "x"})")), Canonical::DecodingError);
    // Any exception will do here; the type is left open for a body with no JSON in it.
    EXPECT_ANY_THROW(inboxFromBody(bytesOf("")));
}

} } // namespace
} // namespace velmora::Requests
