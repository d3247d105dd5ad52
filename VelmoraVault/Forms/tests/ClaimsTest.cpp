/*
 * Checks how claim requests, answers and findings turn into canonical lists and JSON, and which
 * values they accept. The tests build records with designated initializers, flatten their nodes to
 * plain texts and compare these with literal rows, so both the position and the wording of an item
 * are fixed. Enum words are tested first because the rows and the JSON are made of them. Later
 * tests cover equality, hashing and key order, and the limits that payment amounts, currencies and
 * payees must meet.
 */
#include "VelmoraVault/Forms/Claims.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <unordered_set>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
namespace C = velmora::Canonical;
using nlohmann::json;

namespace {

// Keeps the order of the children, so a comparison with a literal list also checks item positions
// and the item count.
std::vector<std::string> texts(const C::Node& node)
{
    std::vector<std::string> out;
    for (const auto& child : node.children()) out.push_back(child.text());
    return out;
}

// Builds a valid payment with defaults that a test can override one by one. The arguments must be
// ones that make() accepts, because the optional is dereferenced without a check. The default
// payee has eight characters after the underscore, the shortest length accepted.
C::ClaimRequest::Money money(std::int64_t amount = 1250, std::string currency = "eur",
                             std::string payee = "shop_ABCdef12")
{
    return *C::ClaimRequest::Money::make(amount, std::move(currency), std::move(payee));
}

} // namespace

TEST(ClaimsTest, WordsRoundTripExactly)
{
    for (C::ClaimTier tier : C::allCases<C::ClaimTier>())
        EXPECT_EQ(C::fromRawValue<C::ClaimTier>(C::rawValue(tier)), tier);
    // The first and last entries pin the ends of the tier list, from self-asserted to
    // chip-verified.
    EXPECT_EQ(C::allCases<C::ClaimTier>().front(), C::ClaimTier::selfAsserted);
    EXPECT_EQ(C::allCases<C::ClaimTier>().back(), C::ClaimTier::chipVerified);
    // The sizes are fixed numbers, so adding or removing a word fails here until the count is
    // changed as well.
    EXPECT_EQ(C::allCases<C::FindingVerdict>().size(), 9u);
    EXPECT_EQ(C::allCases<C::CheckedVia>().size(), 6u);
    EXPECT_EQ(C::allCases<C::Outcome>().size(), 4u);

    EXPECT_EQ(C::rawValue(C::Outcome::notCleared), "not_cleared");
    EXPECT_EQ(C::rawValue(C::CheckedVia::icao9303PA), "icao9303_pa");
    EXPECT_EQ(C::rawValue(C::FindingVerdict::recordsNotFound), "records_not_found");
    EXPECT_EQ(C::fromRawValue<C::ClaimMode>("confirm"), C::ClaimMode::confirm);
    EXPECT_EQ(C::fromRawValue<C::ClaimStatus>("declined"), C::ClaimStatus::declined);
    // Matching is exact: a capital letter, a trailing space or an empty text gives no value
    // instead of the nearest word.
    EXPECT_EQ(C::fromRawValue<C::ClaimTier>("Self_Asserted"), std::nullopt);
    EXPECT_EQ(C::fromRawValue<C::ClaimTier>("self_asserted "), std::nullopt);
    EXPECT_EQ(C::fromRawValue<C::ClaimMode>(""), std::nullopt);

    EXPECT_EQ(json(C::ClaimTier::walletVerified), "wallet_verified");
    EXPECT_EQ(json("issuer_attested").get<C::ClaimTier>(), C::ClaimTier::issuerAttested);
    // Through nlohmann::json a bad word throws instead of giving nullopt, and a number fails with
    // the same error type as an unknown word.
    EXPECT_THROW(json("Issuer_attested").get<C::ClaimTier>(), C::DecodingError);
    EXPECT_THROW(json(3).get<C::ClaimTier>(), C::DecodingError);

    EXPECT_EQ(C::PayFormError(C::PayFormError::badAskHash).rawValue(), "bad-ask-hash");
    EXPECT_EQ(C::PayFormError::fromRawValue("bad-row"), C::PayFormError(C::PayFormError::badRow));
    // Form errors are spelled with hyphens, unlike the underscores of the claim words, and the two
    // spellings are not interchangeable.
    EXPECT_EQ(C::PayFormError::fromRawValue("bad_row"), std::nullopt);
}

// The list length depends on mode and money. Key, mode, reason and expect make four items; confirm
// mode adds words, code and expiry for seven; money adds amount, currency and payee for ten. An
// absent optional is written as "" so that later items keep their positions.
TEST(ClaimsTest, ClaimSubListsHaveFourSevenOrTenItems)
{
    using V = std::vector<std::string>;
    C::ClaimRequest predicate{.key = "age_over_18", .mode = C::ClaimMode::predicate};
    C::ClaimRequest confirmBare{.key = "pay", .mode = C::ClaimMode::confirm};
    C::ClaimRequest confirmMoney{.key = "pay",
                                 .mode = C::ClaimMode::confirm,
                                 .reason = "order 7",
                                 .words = "Pay shop",
                                 .code = "1234",
                                 .expiresAt = "2024-01-01T00:00:00.000Z",
                                 .money = money()};
    // Sets words, code and money on a disclose claim to show that the mode decides what is
    // written: the list still stops after "Ann", at four items.
    C::ClaimRequest discloseWithMoney{.key = "name",
                                      .mode = C::ClaimMode::disclose,
                                      .expect = "Ann",
                                      .words = "ignored",
                                      .code = "ignored",
                                      .money = money()};
    const struct {
        const char* name;
        C::ClaimRequest claim;
        V items;
    } cases[] = {
        {"predicate with nothing optional", predicate, V{"age_over_18", "predicate", "", ""}},
        {"confirm without extras", confirmBare, V{"pay", "confirm", "", "", "", "", ""}},
        {"confirm with money", confirmMoney,
         V{"pay", "confirm", "order 7", "", "Pay shop", "1234", "2024-01-01T00:00:00.000Z", "1250", "eur",
           "shop_ABCdef12"}},
        {"disclose never writes confirm fields or money", discloseWithMoney, V{"name", "disclose", "", "Ann"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(texts(c.claim.node()), c.items);
    }
    // A payment confirm needs both parts: confirm mode without money does not count, nor does
    // money on a disclose claim.
    EXPECT_TRUE(confirmMoney.isPaymentConfirm());
    EXPECT_FALSE(confirmBare.isPaymentConfirm());
    EXPECT_FALSE(discloseWithMoney.isPaymentConfirm());
}

// An answer row has seven items in a fixed order: key, mode, tier, status, value, supporting vouch
// ID and supporting credential ID. Mode, tier and status have defaults, which is why the second
// answer, with just a key and a value, reads as an answered, self-asserted predicate.
TEST(ClaimsTest, AnswerRowsNeverCarryConfirmFields)
{
    using V = std::vector<std::string>;
    C::ClaimAnswer none{.key = "k", .status = C::ClaimStatus::absent, .value = C::ClaimValue::none()};
    C::ClaimAnswer no{.key = "k", .value = C::ClaimValue::predicate(false)};
    C::ClaimAnswer text{.key = "name",
                        .mode = C::ClaimMode::disclose,
                        .tier = C::ClaimTier::chipVerified,
                        .value = C::ClaimValue::text("Ann"),
                        .supportVouchID = "v1",
                        .supportCredentialID = "c1"};
    // The ask hash, presence and payment flag are set here, yet the row keeps its seven items and
    // shows none of them. Code that needs these fields must take them from the answer itself.
    C::ClaimAnswer confirm{.key = "pay",
                           .mode = C::ClaimMode::confirm,
                           .value = C::ClaimValue::predicate(true),
                           .askHash = std::string(64, 'a'),
                           .presence = "none",
                           .payment = true};
    EXPECT_EQ(texts(none.row()), (V{"k", "predicate", "self_asserted", "absent", "", "", ""}));
    // A false predicate is written as the word "false", which keeps it distinct from the empty
    // text of an answer without a value.
    EXPECT_EQ(texts(no.row()), (V{"k", "predicate", "self_asserted", "answered", "false", "", ""}));
    EXPECT_EQ(texts(text.row()), (V{"name", "disclose", "chip_verified", "answered", "Ann", "v1", "c1"}));
    EXPECT_EQ(texts(confirm.row()), (V{"pay", "confirm", "self_asserted", "answered", "true", "", ""}));
}

TEST(ClaimsTest, FindingsWriteFourTextsAndReadTheirJSON)
{
    const C::Finding finding{"dob", C::FindingVerdict::recordsNotFound, C::CheckedVia::manual,
                             "2024-05-01T10:00:00.000Z"};
    EXPECT_EQ(texts(finding.node()),
              (std::vector<std::string>{"dob", "records_not_found", "manual", "2024-05-01T10:00:00.000Z"}));

    const json j = finding.toJSON();
    // Both sides are parsed JSON objects, so key order and spacing play no part in this
    // comparison.
    EXPECT_EQ(j, json::parse(R"({"field":"dob","verdict":"records_not_found","checked_via":"manual",)"
                             R"("checked_at":"2024-05-01T10:00:00.000Z"})"));
    EXPECT_EQ(C::Finding::fromJSON(j), finding);

    // An unknown key is ignored whatever its type, and the finding decodes to the same value as
    // before.
    json extra = j;
    extra["note"] = 5;
    EXPECT_EQ(C::Finding::fromJSON(extra), finding);

    const struct {
        const char* name;
        const char* key;
        json value;
    } broken[] = {
        {"missing field", "field", nullptr},
        {"unknown verdict", "verdict", "Records_not_found"},
        {"verdict of another type", "verdict", 1},
        {"unknown via", "checked_via", "phone"},
        {"time not text", "checked_at", 0},
    };
    for (const auto& b : broken) {
        SCOPED_TRACE(b.name);
        json bad = j;
        // A null in the table means "remove this key", so the first case tests a missing field and
        // not a field holding null.
        if (b.value.is_null()) bad.erase(b.key);
        else bad[b.key] = b.value;
        // The same bad input is read both ways: fromJSON reports it as nullopt, while get() throws
        // DecodingError.
        EXPECT_EQ(C::Finding::fromJSON(bad), std::nullopt);
        EXPECT_THROW(bad.get<C::Finding>(), C::DecodingError);
    }
    EXPECT_EQ(C::Finding::fromJSON(json::array()), std::nullopt);
}

TEST(ClaimsTest, EqualityAndHashingFollowEveryField)
{
    C::ClaimRequest a{.key = "k", .mode = C::ClaimMode::predicate, .reason = "one"};
    C::ClaimRequest b = a;
    b.reason = "two";
    EXPECT_NE(a, b);
    // An absent reason and an empty one are different values, even though the canonical list
    // writes an absent reason as "".
    C::ClaimRequest noReason = a;
    noReason.reason.reset();
    C::ClaimRequest emptyReason = a;
    emptyReason.reason = "";
    EXPECT_NE(noReason, emptyReason);

    // Canonically equivalent texts are the same value.
    C::ClaimRequest composed{.key = "caf\xC3\xA9"};
    // The first key spells the last letter as one code point, the second as "e" plus a combining
    // accent. Equality is looser here than canonical quoting, which keeps the bytes of the two
    // spellings apart.
    C::ClaimRequest decomposed{.key = "cafe\xCC\x81"};
    EXPECT_EQ(composed, decomposed);
    // Equal values must have equal hashes, or unordered containers would store both spellings as
    // separate entries.
    EXPECT_EQ(std::hash<C::ClaimRequest>{}(composed), std::hash<C::ClaimRequest>{}(decomposed));

    // The kind of a value takes part in equality, so a true predicate differs from the text
    // "true", and no value differs from an empty text.
    EXPECT_NE(C::ClaimValue::predicate(true), C::ClaimValue::text("true"));
    EXPECT_NE(C::ClaimValue::none(), C::ClaimValue::text(""));
    EXPECT_EQ(C::ClaimValue::text("x"), C::ClaimValue::text("x"));

    C::ClaimAnswer answer{.key = "k", .value = C::ClaimValue::predicate(true)};
    // The payment flag counts in equality although the answer row leaves it out.
    C::ClaimAnswer paid = answer;
    paid.payment = true;
    EXPECT_NE(answer, paid);

    std::unordered_set<C::Finding> findings{{"a", C::FindingVerdict::contradicted, C::CheckedVia::manual, "t"},
                                            {"a", C::FindingVerdict::contradicted, C::CheckedVia::manual, "t"},
                                            {"b", C::FindingVerdict::contradicted, C::CheckedVia::manual, "t"}};
    // The first two findings are identical and collapse into one entry, which leaves "a" and "b".
    EXPECT_EQ(findings.size(), 2u);

    EXPECT_EQ(money(), money());
    EXPECT_NE(money(5), money(6));

    // Capital "B" (0x42) comes before "a" (0x61), as keys are compared by code unit and not
    // alphabetically.
    EXPECT_TRUE(C::ClaimRequest::keyOrder("B", "a"));
    EXPECT_TRUE(C::ClaimRequest::keyOrder(C::ClaimRequest{.key = "a"}, C::ClaimRequest{.key = "b"}));
    // Equal keys give false, the strict ordering that standard sorting requires.
    EXPECT_FALSE(C::ClaimRequest::keyOrder("a", "a"));
    // U+1F600 begins with the surrogate D83D and so precedes U+FF5E, matching the UTF-16 order of
    // the canonical sort.
    EXPECT_TRUE(C::ClaimRequest::keyOrder(C::ClaimAnswer{.key = "\xF0\x9F\x98\x80"},
                                          C::ClaimAnswer{.key = "\xEF\xBD\x9E"}));
    // Findings are ordered by their field name, which serves as their key.
    EXPECT_FALSE(C::ClaimRequest::keyOrder(C::Finding{"b", C::FindingVerdict::notChecked, C::CheckedVia::manual, ""},
                                           C::Finding{"a", C::FindingVerdict::notChecked, C::CheckedVia::manual, ""}));
}

// Most rows change one part of a valid payment, so a wrong result points to one rule. Amounts run
// from 1 to 999999999999, and a currency is three lowercase letters. A payee is a name of 2 to 16
// characters starting with a lowercase letter, one underscore, then 8 to 64 ASCII letters or
// digits.
TEST(ClaimsTest, MoneyChecksAmountCurrencyAndPayee)
{
    // Combines the shortest name with the longest ending, so both limits are met at once; one more
    // "Z" is refused in a later row.
    const std::string name64 = "ab_" + std::string(64, 'Z');
    const struct {
        const char* name;
        std::int64_t amount;
        std::string currency;
        std::string payee;
        bool accepted;
    } cases[] = {
        {"smallest amount", 1, "usd", "shop_12345678", true},
        {"largest amount", 999999999999, "usd", "shop_12345678", true},
        {"zero", 0, "usd", "shop_12345678", false},
        {"negative", -5, "usd", "shop_12345678", false},
        {"thirteen digits", 1000000000000, "usd", "shop_12345678", false},
        {"capital currency", 1, "USD", "shop_12345678", false},
        {"two-letter currency", 1, "us", "shop_12345678", false},
        {"four-letter currency", 1, "usdt", "shop_12345678", false},
        {"one-character name", 1, "usd", "s_12345678", false},
        {"seven characters after the underscore", 1, "usd", "shop_1234567", false},
        {"two-character name and 64 letters", 1, "usd", name64, true},
        {"65 characters after the underscore", 1, "usd", "ab_" + std::string(65, 'Z'), false},
        {"sixteen-character name", 1, "usd", "abcdefghijklmnop_12345678", true},
        {"seventeen-character name", 1, "usd", "abcdefghijklmnopq_12345678", false},
        {"name starting with a digit", 1, "usd", "1shop_12345678", false},
        {"capital in the name", 1, "usd", "Shop_12345678", false},
        {"second underscore", 1, "usd", "shop_1234_5678", false},
        {"no underscore", 1, "usd", "shop12345678", false},
        {"trailing line feed", 1, "usd", "shop_12345678\n", false},
        {"non-ASCII letter", 1, "usd", "shop_1234567\xC3\xA9", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto m = C::ClaimRequest::Money::make(c.amount, c.currency, c.payee);
        EXPECT_EQ(m.has_value(), c.accepted);
        if (m) {
            // Accepted values are kept as given, without trimming or case changes.
            EXPECT_EQ(m->amount, c.amount);
            EXPECT_EQ(m->currency, c.currency);
            EXPECT_EQ(m->payee, c.payee);
        }
    }
}

} } // namespace
