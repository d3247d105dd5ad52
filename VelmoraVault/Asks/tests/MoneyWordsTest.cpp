/*
 * Checks how an amount in minor units becomes text, from the digit count of a currency code to the
 * plain wording and the wording for a locale. The wordings rest on the digit count: 1234 with two
 * digits reads 12.34. A code without a digit count gets no wording at all, so an amount is not
 * shown with a guessed decimal point.
 */
#include "VelmoraVault/Asks/MoneyWords.h"

#include <gtest/gtest.h>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using Money = Canonical::ClaimRequest::Money;

namespace {

// The result of make is dereferenced unchecked, so pass just values it accepts. It does accept
// codes that cannot be worded, such as xau, which the tests below rely on.
Money money(std::int64_t amount, const char* currency)
{
    return *Money::make(amount, currency, "acct_1234567890");
}

TEST(MoneyWordsTest, DigitsFromTheTableBeforeThePlatform)
{
    // Case does not matter, and a code of the wrong length or with unreadable bytes gives no
    // digits instead of an error.
    const struct {
        const char* code;
        std::optional<int> digits;
    } cases[] = {
        {"usd", 2}, {"USD", 2}, {"eur", 2}, {"jpy", 0}, {"krw", 0}, {"bhd", 3}, {"clf", 4}, {"uyw", 4},
        // Known to the platform, yet never worded.
        {"xau", std::nullopt}, {"xdr", std::nullopt}, {"xxx", std::nullopt},
        // The platform writes these without decimals; the table says two.
        {"irr", 2}, {"lak", 2},
        {"us", std::nullopt}, {"usdx", std::nullopt}, {"zzz", std::nullopt}, {"", std::nullopt}, {"\xff\xfe\xfd", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(MoneyWords::minorDigits(c.code), c.digits) << c.code;
}

TEST(MoneyWordsTest, PlainWording)
{
    // Small amounts are filled up with zeros: 5 with two digits reads 0.05. With zero digits there
    // is no decimal point.
    const struct {
        std::int64_t amount;
        const char* currency;
        std::optional<std::string> plain;
    } cases[] = {
        {1234, "usd", "12.34 USD"}, {5, "usd", "0.05 USD"},     {500, "jpy", "500 JPY"},
        {1, "bhd", "0.001 BHD"},    {12345, "clf", "1.2345 CLF"}, {999999999999, "usd", "9999999999.99 USD"},
        {100, "xau", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(MoneyWords::plain(money(c.amount, c.currency)), c.plain) << c.amount;
    EXPECT_EQ(MoneyWords::decimal(money(5, "usd")), (MoneyWords::Decimal{5, 2}));
    EXPECT_EQ(MoneyWords::decimal(money(5, "xag")), std::nullopt);
}

TEST(MoneyWordsTest, FormattedKeepsTheTablesDigitsInEveryLocale)
{
    EXPECT_EQ(MoneyWords::formatted(money(1234, "usd"), "en_US"), "$12.34");
    const struct {
        std::int64_t amount;
        const char* currency;
        const char* locale;
        const char* number;
    } cases[] = {
        {1234, "usd", "de_DE", "12,34"},
        {500, "jpy", "en_US", "500"},
        {1, "bhd", "de_DE", "0,001"},
        {12345, "clf", "en_US", "1.2345"},
        // The locale's own habit for these is no decimals.
        {12345, "irr", "en_US", "123.45"},
        {12345, "irr", "fa_IR", "\u06F1\u06F2\u06F3\u066B\u06F4\u06F5"},
        {100, "isk", "is_IS", "100"},
    };
    // Searches for the number alone, since the currency sign and its place vary with the locale.
    for (const auto& c : cases) {
        const auto text = MoneyWords::formatted(money(c.amount, c.currency), c.locale);
        ASSERT_TRUE(text) << c.currency << " " << c.locale;
        EXPECT_NE(text->find(c.number), std::string::npos) << *text;
    }
    EXPECT_EQ(MoneyWords::formatted(money(1, "xau"), "en_US"), std::nullopt);
    EXPECT_EQ(MoneyWords::formatted(money(1, "zzz"), "en_US"), std::nullopt);
    // A locale name that means nothing still gives the amount with its digits.
    for (const char* locale : {"", "xx_YY", "\xff\xfe"}) {
        const auto text = MoneyWords::formatted(money(5, "usd"), locale);
        ASSERT_TRUE(text) << locale;
        // Looks for 05 rather than 0.05, so the test does not depend on the separator used.
        EXPECT_NE(text->find("05"), std::string::npos) << *text;
    }
}

} // namespace

} } // namespace
