/*
 * Turns moments into fixed UTC texts, and strictly shaped texts back into moments, by plain
 * arithmetic. Both directions rest on a pair of day-number conversions: the writers clamp the
 * moment, split it into days and seconds of the day and go through civilFromDays, while the
 * readers check length, separators, digits and ranges before they call daysFromCivil. A reader
 * refuses a text by returning no value. The clamping keeps a written year within four digits, so
 * the texts have fixed lengths.
 */
#include "VelmoraVault/Support/TimeText.h"

#include <cmath>
#include <cstdio>

namespace velmora {
namespace {

// 0001-01-01T00:00:00Z and 9999-12-31T23:59:59Z in seconds since 1970.
constexpr double kEarliestSeconds = -62135596800.0;
constexpr double kLatestSeconds = 253402300799.0;

// 2024 and 2000 are leap years; 1900 is not, as a century must divide by 400.
bool isLeapYear(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned daysInMonth(std::int64_t year, unsigned month)
{
    static constexpr unsigned kLengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : kLengths[month - 1];
}

// Rounds toward minus infinity where C++ division rounds toward zero, so with a positive divisor
// the remainder is never negative, even before 1970: floorDiv(-1, 86400) is -1, not 0. The divisor
// must not be zero.
std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Expects seconds already clamped to years 1 to 9999; folderStampString cuts the result at fixed
// positions. For -1 the day is -1 and the second of the day 86399, which gives
// 1969-12-31T23:59:59.
std::string civilText(std::int64_t wholeSeconds)
{
    const std::int64_t days = floorDiv(wholeSeconds, 86400);
    const std::int64_t secondOfDay = wholeSeconds - days * 86400;
    std::int64_t year = 0;
    unsigned month = 0, day = 0;
    civilFromDays(days, year, month, day);
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02uT%02lld:%02lld:%02lld", static_cast<long long>(year), month,
                  day, static_cast<long long>(secondOfDay / 3600), static_cast<long long>(secondOfDay / 60 % 60),
                  static_cast<long long>(secondOfDay % 60));
    return buffer;
}

double clampedSeconds(Date date)
{
    const double t = date.secondsSince1970;
    // NaN compares false with both limits, so without this test it would fall through to the
    // callers' integer casts.
    if (std::isnan(t)) return 0.0;
    if (t < kEarliestSeconds) return kEarliestSeconds;
    // The bound is one second past the limit, so a fraction within the last second of year 9999 is
    // kept.
    if (t >= kLatestSeconds + 1.0) return kLatestSeconds;
    return t;
}

// Does not check the length: the caller must know that from + count lies inside the text. At most
// four digits are asked for here, so value cannot overflow. On false it may hold part of a number.
bool digits(std::string_view text, std::size_t from, std::size_t count, unsigned& value)
{
    value = 0;
    for (std::size_t i = from; i < from + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + unsigned(c - '0');
    }
    return true;
}

} // namespace

// Counts years from 1 March, so that a leap day ends its year and one formula covers the month
// lengths. For 1970-01-01: y 1969, era 4, yoe 369, mp 10, doy 306, doe 135080, and 4 * 146097 +
// 135080 - 719468 = 0. Month and day must already be valid.
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day)
{
    const std::int64_t y = month <= 2 ? year - 1 : year;
    const std::int64_t era = floorDiv(y, 400);
    const std::int64_t yoe = y - era * 400;
    const std::int64_t mp = month > 2 ? month - 3 : month + 9;
    const std::int64_t doy = (153 * mp + 2) / 5 + day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// Undoes daysFromCivil. The terms in yoe take out leap days before the division by 365: day 0
// gives doe 135080, yoe 134991 / 365 = 369, doy 306 and mp 10, hence 1 January. The year goes up
// by one for January and February, which belong to the March year before.
void civilFromDays(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day)
{
    const std::int64_t z = days + 719468;
    const std::int64_t era = floorDiv(z, 146097);
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    year = yoe + era * 400 + (month <= 2 ? 1 : 0);
}

std::string timeString(Date date)
{
    const double t = clampedSeconds(date);
    const auto s = static_cast<std::int64_t>(t); // toward zero
    double fraction = std::floor((t - static_cast<double>(s)) * 1000.0);
    // Before 1970 the cast leaves a negative rest: -0.5 gives s = 0 and a fraction of -500,
    // written as .000.
    if (fraction < 0) fraction = 0;
    if (fraction > 999) fraction = 999;
    char ms[8];
    std::snprintf(ms, sizeof ms, ".%03d", static_cast<int>(fraction));
    return civilText(s) + ms + "Z";
}

std::string isoSecondsString(Date date)
{
    // Floored before the cast, so -0.5 becomes -1 and reads 23:59:59 on the last day of 1969.
    const double t = std::floor(clampedSeconds(date));
    return civilText(static_cast<std::int64_t>(t)) + "Z";
}

std::optional<std::int64_t> parseTimeMillis(std::string_view text)
{
    const std::size_t n = text.size();
    // Must come first, as the fixed positions below are read without a bounds check.
    if (n != 20 && n != 24) return std::nullopt;
    if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':' ||
        text[n - 1] != 'Z')
        return std::nullopt;
    if (n == 24 && text[19] != '.') return std::nullopt;
    unsigned year, month, day, hour, minute, second, millis = 0;
    if (!digits(text, 0, 4, year) || !digits(text, 5, 2, month) || !digits(text, 8, 2, day) ||
        !digits(text, 11, 2, hour) || !digits(text, 14, 2, minute) || !digits(text, 17, 2, second))
        return std::nullopt;
    if (n == 24 && !digits(text, 20, 3, millis)) return std::nullopt;
    if (year < 1970 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 ||
        minute > 59 || second > 59)
        return std::nullopt;
    const std::int64_t days = daysFromCivil(year, month, day);
    return days * 86400000 + std::int64_t(hour) * 3600000 + std::int64_t(minute) * 60000 +
           std::int64_t(second) * 1000 + millis;
}

std::optional<Date> parseISOSeconds(std::string_view text)
{
    if (text.size() != 20) return std::nullopt;
    const auto ms = parseTimeMillis(text);
    if (!ms) return std::nullopt;
    return Date::fromMillis(*ms);
}

std::optional<Date> parseInternetDateTime(std::string_view text)
{
    const std::size_t n = text.size();
    if (n != 20 && n != 25) return std::nullopt;
    if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':')
        return std::nullopt;
    unsigned year, month, day, hour, minute, second;
    if (!digits(text, 0, 4, year) || !digits(text, 5, 2, month) || !digits(text, 8, 2, day) ||
        !digits(text, 11, 2, hour) || !digits(text, 14, 2, minute) || !digits(text, 17, 2, second))
        return std::nullopt;
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 || minute > 59 ||
        second > 59)
        return std::nullopt;
    std::int64_t offsetSeconds = 0;
    if (n == 20) {
        if (text[19] != 'Z') return std::nullopt;
    } else {
        const char sign = text[19];
        unsigned offsetHours, offsetMinutes;
        if ((sign != '+' && sign != '-') || text[22] != ':' || !digits(text, 20, 2, offsetHours) ||
            !digits(text, 23, 2, offsetMinutes) || offsetHours > 23 || offsetMinutes > 59)
            return std::nullopt;
        // A positive offset means local time is ahead of UTC, so it is subtracted below:
        // 12:00:00+02:00 is 10:00:00 UTC.
        offsetSeconds = (std::int64_t(offsetHours) * 3600 + offsetMinutes * 60) * (sign == '-' ? -1 : 1);
    }
    const std::int64_t seconds = daysFromCivil(year, month, day) * 86400 + std::int64_t(hour) * 3600 +
                                 std::int64_t(minute) * 60 + second - offsetSeconds;
    return Date{static_cast<double>(seconds)};
}

std::int64_t unixSeconds(Date date)
{
    const double t = date.secondsSince1970;
    // Converting NaN or an out-of-range double to an integer is undefined, so these cases are
    // settled before the cast.
    if (std::isnan(t)) return 0;
    // 2^63 is exactly representable; anything at or beyond it saturates.
    if (t >= 9223372036854775808.0) return INT64_MAX;
    if (t <= -9223372036854775808.0) return INT64_MIN;
    return static_cast<std::int64_t>(t);
}

std::string folderStampString(Date date)
{
    // Rounding comes before the split so that it can carry into the seconds: 1.9996 s becomes 2000
    // ms, second 2 with -000.
    const double millis = std::round(date.secondsSince1970 * 1000.0);
    double clamped = std::isnan(millis) ? 0.0 : millis;
    if (clamped < kEarliestSeconds * 1000.0) clamped = kEarliestSeconds * 1000.0;
    if (clamped > kLatestSeconds * 1000.0 + 999.0) clamped = kLatestSeconds * 1000.0 + 999.0;
    const auto total = static_cast<std::int64_t>(clamped);
    // Floored to leave 0 to 999 milliseconds before 1970 too: -1 ms is second -1 with 999 left.
    const std::int64_t wholeSeconds = floorDiv(total, 1000);
    std::string text = civilText(wholeSeconds);
    // "YYYY-MM-DDTHH:MM:SS" without its separators.
    std::string stamp = text.substr(0, 4) + text.substr(5, 2) + text.substr(8, 2) + "-" + text.substr(11, 2) +
                        text.substr(14, 2) + text.substr(17, 2);
    char ms[8];
    std::snprintf(ms, sizeof ms, "-%03lld", static_cast<long long>(total - wholeSeconds * 1000));
    return stamp + ms;
}

std::optional<Date> parseInternetDateTimeFraction(std::string_view text)
{
    if (text.size() < 20 || text[19] != '.') return parseInternetDateTime(text);
    std::size_t end = 20;
    double fraction = 0, scale = 0.1;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
        fraction += (text[end] - '0') * scale;
        scale /= 10;
        ++end;
    }
    if (end == 20) return std::nullopt;
    // Cuts the fraction out so that the strict reader sees a plain text: a tail of 00.25+01:00 is
    // read as 00+01:00, and 0.25 is added afterwards.
    std::string whole(text.substr(0, 19));
    whole.append(text.substr(end));
    const std::optional<Date> date = parseInternetDateTime(whole);
    if (!date) return std::nullopt;
    return date->adding(fraction);
}

} // namespace velmora
