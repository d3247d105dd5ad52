#pragma once

#include "VelmoraVault/Support/Date.h"

#include <optional>
#include <string>
#include <string_view>

// The small wording functions that go with claims and details: day dates as
// text, the plain text of a field's value, the key a field label becomes, the
// short phrase of a claim key and its display title. All of them are pure and
// may be called from any thread.
namespace velmora {

struct FieldValue;

namespace ClaimAnswering {

// The one day-date form of claims and details: "yyyy-MM-dd" in UTC, read
// strictly (the whole text, real calendar days), in the en_US_POSIX locale.
// Made once, on first use, and shared.
class DayFormatter {
public:
    std::string string(Date date) const;
    std::optional<Date> date(std::string_view text) const;

    DayFormatter(const DayFormatter&) = delete;
    DayFormatter& operator=(const DayFormatter&) = delete;

private:
    DayFormatter() = default;
    friend const DayFormatter& dayFormatter();
};

const DayFormatter& dayFormatter();

// A label as a field key: trimmed, lower-cased, and every run of characters
// other than a-z, 0-9, "_" and "." made one "_" ("Date of birth" gives
// "date_of_birth").
std::string fieldKey(std::string_view label);

// The short wording of a claim key ("Over 18", "Holds a passport",
// "Signed document 9aec 2ec9 588b bb27").
std::string phrase(std::string_view key);

} // namespace ClaimAnswering

// The plain text of a value: a text unchanged, a date as a day date, a whole
// number without a fraction, any other number in its shortest form (with an
// exponent below 0.0001 in magnitude), "true"/"false", and nothing for an
// attachment.
std::string plainText(const FieldValue& value);

// The display title of a claim key: its phrase with the known abbreviations
// (CPR, ID, DBS, SSN, DOB, EIN, TIN, HIV, CDL) in capitals when they stand as
// whole words.
std::string claimKeyTitle(std::string_view key);

} // namespace velmora
