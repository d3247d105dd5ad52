#pragma once

#include "VelmoraVault/Forms/Claims.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// How an amount of money in a confirmation is written: in the person's
// locale, and as plain text. Amounts travel in the currency's smallest unit;
// the number of digits after the point comes from one fixed table, never from
// the locale, so that every screen shows the same amount the store signed.
namespace velmora::MoneyWords {

// Digits after the point for a currency code (lower-cased first): none for
// precious metals, funds and testing codes, for codes that are not three
// characters long and for codes that are not ISO 4217 currencies.
std::optional<int> minorDigits(std::string_view currency);

// An amount as an exact decimal: the integer amount and how many of its
// digits stand after the point.
struct Decimal {
    std::int64_t amount = 0;
    int fractionDigits = 0;

    // "12.34", "0.05", "500": padded with zeros so that a digit stands
    // before the point.
    std::string text() const;

    friend bool operator==(const Decimal&, const Decimal&) = default;
};

// None when the currency has no digits entry.
std::optional<Decimal> decimal(const Canonical::ClaimRequest::Money& money);

// The amount as the locale (an ICU locale name such as "de_CH") writes
// money, with exactly the table's digits; none when the currency has no
// entry or the formatter gives no text.
std::optional<std::string> formatted(const Canonical::ClaimRequest::Money& money, const std::string& locale);

// "12.34 USD": the exact decimal, a blank and the code in capitals.
std::optional<std::string> plain(const Canonical::ClaimRequest::Money& money);

} // namespace velmora::MoneyWords
