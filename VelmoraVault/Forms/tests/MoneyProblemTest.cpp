/*
 * Checks the rules that decide whether amount, currency and payee form valid payment details for a
 * confirm. Money::problem throws a Problem for a broken rule, returns the details when they pass,
 * and returns nothing when no part was given. A helper turns the throw into an optional code so
 * that one table can hold both accepted and refused input.
 */
#include "VelmoraVault/Forms/Claims.h"

#include <gtest/gtest.h>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using Money = Canonical::ClaimRequest::Money;
using Problem = Money::Problem;

namespace {

// The problem of the first broken rule, or none when the parts pass.
std::optional<Problem::Code> problemOf(std::optional<std::int64_t> amount, std::optional<std::string> currency,
                                       std::optional<std::string> payee, bool isConfirm)
{
    try {
        // The result is dropped, so a nullopt from this helper means either valid money or no
        // money at all.
        Money::problem(amount, currency, payee, isConfirm);
    } catch (const Problem& p) {
        return p.code();
    }
    return std::nullopt;
}

TEST(MoneyProblemTest, RulesInOrder)
{
    // The id after the underscore has ten characters and passes, while the seven-character id in
    // the table is refused.
    const std::string payee = "acct_1234567890";
    const struct {
        const char* why;
        std::optional<std::int64_t> amount;
        std::optional<std::string> currency;
        std::optional<std::string> payee;
        bool isConfirm;
        std::optional<Problem::Code> problem;
    } cases[] = {
        {"no money on a predicate", {}, {}, {}, false, {}},
        {"no money on a confirm", {}, {}, {}, true, {}},
        {"an amount on a predicate, the rest missing", 5, {}, {}, false, Problem::notAConfirm},
        {"malformed money on a predicate", 0, "USD", "x", false, Problem::notAConfirm},
        {"no payee", 100, "usd", {}, true, Problem::partial},
        {"only a payee", {}, {}, payee, true, Problem::partial},
        {"zero", 0, "usd", payee, true, Problem::amount},
        {"negative", -5, "usd", payee, true, Problem::amount},
        {"thirteen digits", 1000000000000, "usd", payee, true, Problem::amount},
        {"upper-case currency", 100, "USD", payee, true, Problem::currency},
        {"two letters", 100, "us", payee, true, Problem::currency},
        {"bad payee", 100, "usd", "acct-1234567890", true, Problem::payee},
        {"short payee id", 100, "usd", "acct_1234567", true, Problem::payee},
        {"smallest", 1, "usd", payee, true, {}},
        {"largest", 999999999999, "usd", payee, true, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(problemOf(c.amount, c.currency, c.payee, c.isConfirm), c.problem) << c.why;

    const auto made = Money::problem(1234, "usd", payee, true);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->amount, 1234);
    EXPECT_EQ(made->payee, payee);
    // A confirm without any of the three parts is an ordinary confirm, so the answer is nullopt
    // and not an error.
    EXPECT_EQ(Money::problem({}, {}, {}, true), std::nullopt);
}

TEST(MoneyProblemTest, Descriptions)
{
    EXPECT_STREQ(Problem(Problem::partial).what(), "a payment confirm carries amount, currency and payee together");
    EXPECT_EQ(Problem(Problem::payee).sentence(), "payee is a prefix, an underscore and an id (acct_\u2026 in test mode)");
    EXPECT_EQ(Problem(Problem::notAConfirm).sentence(), "only a confirm carries amount, currency and payee");
}

} // namespace

} } // namespace
