/*
 * Turns an integer amount of money into text, either as a locale writes it or as bare digits with
 * the currency code. Both ways go through decimal, which asks minorDigits where the point belongs
 * and gives up when the currency has no answer. The fixed tables decide first; the platform's
 * currency list is asked last, and a code found only there gets two digits. The amount is placed
 * as a string of digits and not divided, so no rounding enters before the formatter.
 */
#include "VelmoraVault/Asks/MoneyWords.h"

#include "VelmoraVault/Support/Unicode.h"

#include <unicode/numberformatter.h>
#include <unicode/ucurr.h>
#include <unicode/uenum.h>

#include <algorithm>
#include <array>
#include <memory>
#include <set>

namespace velmora::MoneyWords {
namespace {

// Tested before everything else in minorDigits: the ones the platform list also knows would
// otherwise come out with two digits. Entries in all four tables must be lower-case, since they
// are compared with a lower-cased code.
constexpr std::array<std::string_view, 13> kNotWorded{"xau", "xag", "xpt", "xpd", "xdr", "xts", "xxx",
                                                      "xba", "xbb", "xbc", "xbd", "xsu", "xua"};
constexpr std::array<std::string_view, 17> kNoDigits{"bif", "clp", "djf", "gnf", "isk", "jpy", "kmf", "krw", "pyg",
                                                     "rwf", "ugx", "uyi", "vnd", "vuv", "xaf", "xof", "xpf"};
constexpr std::array<std::string_view, 7> kThreeDigits{"bhd", "iqd", "jod", "kwd", "lyd", "omr", "tnd"};
constexpr std::array<std::string_view, 2> kFourDigits{"clf", "uyw"};

template <std::size_t N>
bool among(const std::array<std::string_view, N>& codes, std::string_view code)
{
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// Every ISO 4217 code the platform knows, lower-cased; read once.
const std::set<std::string, std::less<>>& knownCurrencies()
{
    // The result is kept for the life of the process. If the list cannot be opened the set stays
    // empty, and then only codes in the digit tables have an answer.
    static const std::set<std::string, std::less<>> codes = [] {
        std::set<std::string, std::less<>> made;
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<UEnumeration, decltype(&uenum_close)> list(ucurr_openISOCurrencies(UCURR_ALL, &status),
                                                                    &uenum_close);
        if (U_FAILURE(status) || !list) return made;
        for (;;) {
            int32_t length = 0;
            const char* code = uenum_next(list.get(), &length, &status);
            if (U_FAILURE(status) || !code) break;
            made.insert(asciiLowercased(std::string_view(code, static_cast<std::size_t>(length))));
        }
        return made;
    }();
    return codes;
}

} // namespace

std::optional<int> minorDigits(std::string_view currency)
{
    const std::string code = lowercased(currency);
    if (graphemeCount(code) != 3) return std::nullopt;
    if (among(kNotWorded, code)) return std::nullopt;
    if (among(kNoDigits, code)) return 0;
    if (among(kThreeDigits, code)) return 3;
    if (among(kFourDigits, code)) return 4;
    // Reached by ordinary currencies: "EUR" is lower-cased to "eur", stands in no table, is found
    // here and gets 2.
    if (knownCurrencies().count(code) != 0) return 2;
    return std::nullopt;
}

std::string Decimal::text() const
{
    const bool negative = amount < 0;
    // The magnitude as unsigned, so that the most negative amount has one too.
    const std::uint64_t magnitude =
        negative ? std::uint64_t(0) - static_cast<std::uint64_t>(amount) : static_cast<std::uint64_t>(amount);
    std::string digits = std::to_string(magnitude);
    if (fractionDigits > 0) {
        const auto width = static_cast<std::size_t>(fractionDigits);
        // With amount 5 and two digits, "5" is shorter than 3, so two zeros make "005", and the
        // point goes in at position 1: "0.05". Without the padding the insert position below would
        // underflow.
        if (digits.size() < width + 1) digits.insert(0, width + 1 - digits.size(), '0');
        digits.insert(digits.size() - width, ".");
    }
    return negative ? "-" + digits : digits;
}

std::optional<Decimal> decimal(const Canonical::ClaimRequest::Money& money)
{
    const auto digits = minorDigits(money.currency);
    if (!digits) return std::nullopt;
    return Decimal{money.amount, *digits};
}

std::optional<std::string> formatted(const Canonical::ClaimRequest::Money& money, const std::string& locale)
{
    const auto value = decimal(money);
    if (!value) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    const std::u16string code = utf16(uppercased(money.currency));
    const icu::CurrencyUnit unit(code.c_str(), status);
    if (U_FAILURE(status)) return std::nullopt;
    const std::string number = value->text();
    // The number is handed over as decimal text, so large amounts don't pass through a double. The
    // fixed fraction overrides the digits ICU would choose for the currency. One status runs
    // through both formatting steps, so the single check after them covers both.
    const icu::UnicodeString text =
        icu::number::NumberFormatter::withLocale(icu::Locale(locale.c_str()))
            .unit(unit)
            .precision(icu::number::Precision::fixedFraction(value->fractionDigits))
            .formatDecimal(icu::StringPiece(number.data(), static_cast<int32_t>(number.size())), status)
            .toString(status);
    if (U_FAILURE(status) || text.isEmpty()) return std::nullopt;
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::optional<std::string> plain(const Canonical::ClaimRequest::Money& money)
{
    const auto value = decimal(money);
    if (!value) return std::nullopt;
    return value->text() + " " + uppercased(money.currency);
}

} // namespace velmora::MoneyWords
