// The texts in TimeText.h that put a moment into words for people, over ICU.
#include "VelmoraVault/Support/TimeText.h"

#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/tznames.h>

#include <cmath>
#include <memory>
#include <limits>

namespace velmora {

namespace {

// Built on first use and then shared; C++ makes the initialisation of a local static thread-safe.
const icu::Locale& posixLocale()
{
    static const icu::Locale locale("en_US_POSIX");
    return locale;
}

// Ill-formed UTF-8 does not fail here: ICU puts U+FFFD in its place.
icu::UnicodeString unicode(std::string_view text)
{
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

// A bogus ICU string has no content and so gives an empty result, which is how abbreviation
// reports a missing name.
std::string utf8(const icu::UnicodeString& text)
{
    std::string out;
    text.toUTF8String(out);
    return out;
}

// ICU keeps dates as double milliseconds; NaN would poison every field.
UDate udate(Date moment)
{
    const double ms = moment.secondsSince1970 * 1000.0;
    return std::isnan(ms) ? 0.0 : ms;
}

// createTimeZone leaves ownership with the caller. Where the zone is passed on to an ICU object
// that adopts it, it must be released from this pointer, or it would be deleted twice.
std::unique_ptr<icu::TimeZone> zoneNamed(std::string_view zone)
{
    // An unknown identifier gives ICU's unknown zone, which runs on UTC.
    return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createTimeZone(unicode(zone)));
}

std::unique_ptr<icu::Calendar> calendarIn(std::string_view zone)
{
    UErrorCode status = U_ZERO_ERROR;
    return std::make_unique<icu::GregorianCalendar>(zoneNamed(zone).release(), posixLocale(), status);
}

// A calendar day in a form that can be compared. The era is part of it because year 1 exists both
// before and after the start of the common era.
struct Day {
    int32_t era, year, dayOfYear;
    bool operator==(const Day&) const = default;
};

// Takes the calendar non-const because get() may first have to compute the fields that setTime or
// add left open.
Day dayOf(icu::Calendar& calendar)
{
    UErrorCode status = U_ZERO_ERROR;
    return {calendar.get(UCAL_ERA, status), calendar.get(UCAL_YEAR, status),
            calendar.get(UCAL_DAY_OF_YEAR, status)};
}

// The zone's own short name at the moment (EST, EDT, GMT, UTC), or none
// where the locale knows only an offset for it.
std::string abbreviation(std::string_view zone, Date moment)
{
    const icu::UnicodeString id = unicode(zone);
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString canonical;
    // Zone names are filed under canonical identifiers, so an alias such as US/Pacific has to
    // become America/Los_Angeles first. An identifier ICU does not know fails here, and
    // clockTimeText then shows it as it was given.
    icu::TimeZone::getCanonicalID(id, canonical, status);
    if (U_FAILURE(status)) return {};
    const std::unique_ptr<icu::TimeZone> tz = zoneNamed(zone);
    int32_t raw = 0, dst = 0;
    // The false says that the moment is in UTC, not local time. Only dst is used, to choose
    // between the standard and the daylight name: New York gives EST in January and EDT in July.
    tz->getOffset(udate(moment), false, raw, dst, status);
    if (U_FAILURE(status)) return {};
    std::unique_ptr<icu::TimeZoneNames> names(icu::TimeZoneNames::createInstance(posixLocale(), status));
    if (U_FAILURE(status) || !names) return {};
    icu::UnicodeString name;
    names->getDisplayName(canonical, dst != 0 ? UTZNM_SHORT_DAYLIGHT : UTZNM_SHORT_STANDARD, udate(moment), name);
    return utf8(name);
}

} // namespace

// Keeps the ICU type out of the header. Copies of a PosixDateFormatter share this one object, and
// formatting changes the calendar inside it, so copies on two threads count as one formatter.
struct PosixDateFormatter::Impl {
    std::unique_ptr<icu::SimpleDateFormat> format;
};

std::string PosixDateFormatter::string(Date moment) const
{
    icu::UnicodeString out;
    m_impl->format->format(udate(moment), out);
    return utf8(out);
}

PosixDateFormatter posixDateFormatter(std::string_view pattern, std::string_view zone)
{
    UErrorCode status = U_ZERO_ERROR;
    auto impl = std::make_shared<PosixDateFormatter::Impl>();
    impl->format = std::make_unique<icu::SimpleDateFormat>(unicode(pattern), posixLocale(), status);
    // The formatter adopts the calendar, which brings in both the Gregorian rules and the zone.
    impl->format->adoptCalendar(calendarIn(zone).release());
    return PosixDateFormatter(std::move(impl));
}

std::string clockTimeText(Date moment, std::string_view zone)
{
    std::string name = abbreviation(zone, moment);
    if (name.empty()) name = std::string(zone);
    return posixDateFormatter("h:mm a", zone).string(moment) + " " + name;
}

// Tests whether now, moved by 0, 1 or -1 days, falls on the moment's day, so the words follow
// calendar days and not spans of 24 hours. At 23:00 a moment two hours later is "tomorrow at ". A
// moment on none of the three days gets its weekday and date, without a year.
std::string dayAndTimeText(Date moment, Date now, std::string_view zone)
{
    const std::string clock = clockTimeText(moment, zone);
    const std::unique_ptr<icu::Calendar> calendar = calendarIn(zone);
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime(udate(moment), status);
    const Day day = dayOf(*calendar);

    const struct {
        int32_t days;
        const char* words;
    } steps[] = {{0, "today at "}, {1, "tomorrow at "}, {-1, "yesterday at "}};
    for (const auto& step : steps) {
        // Both resets are needed in each round: an ICU call does nothing when the status passed in
        // already holds a failure, and the add of the round before has moved the calendar.
        status = U_ZERO_ERROR;
        calendar->setTime(udate(now), status);
        // Adding a day moves across month and year ends (and keeps the wall
        // clock across a daylight-saving change); a day the calendar cannot
        // form skips the step.
        calendar->add(UCAL_DATE, step.days, status);
        if (U_SUCCESS(status) && dayOf(*calendar) == day) return step.words + clock;
    }
    return posixDateFormatter("EEE, MMM d", zone).string(moment) + " at " + clock;
}

// The limits keep the plural wording true: minutes start at 90 s, which rounds from 1.5 to 2, and
// hours at 5400 s, again 1.5 to 2. Rounding can also reach the next unit, so 3599 s reads "60
// minutes ago" and 86399 s "24 hours ago".
std::string agoText(Date moment, Date now)
{
    const double s = now.secondsSince(moment);
    if (std::isnan(s) || s < 90) return "just now";
    // std::round takes halves away from zero.
    if (s < 3600) return std::to_string(static_cast<long long>(std::round(s / 60))) + " minutes ago";
    if (s < 5400) return "an hour ago";
    if (s < 86400) return std::to_string(static_cast<long long>(std::round(s / 3600))) + " hours ago";
    if (s < 172800) return "yesterday";
    // Days are cut off, not rounded: 259199 s is one second short of three days and reads "2 days
    // ago".
    const double days = std::trunc(s / 86400);
    // Saturate rather than overflow for absurd distances.
    const long long n = days >= 9.2e18 ? std::numeric_limits<long long>::max() : static_cast<long long>(days);
    return std::to_string(n) + " days ago";
}

} // namespace velmora

namespace velmora {

namespace {

// The date alone in a locale's own style, or by the fallback pattern when the
// locale gives no formatter.
std::string localDateInStyle(Date moment, icu::DateFormat::EStyle style, std::string_view fallback,
                             std::string_view locale, std::string_view zone)
{
    // The locale is copied into a string first because a string_view need not end in a null, which
    // icu::Locale expects. The returned formatter belongs to the caller.
    const std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateInstance(style, icu::Locale(std::string(locale).c_str())));
    if (!format) return posixDateFormatter(fallback, zone).string(moment);
    // Without this the formatter would use ICU's default zone.
    format->adoptTimeZone(zoneNamed(zone).release());
    icu::UnicodeString out;
    format->format(udate(moment), out);
    return utf8(out);
}

} // namespace

std::string localDateText(Date moment, std::string_view locale, std::string_view zone)
{
    return localDateInStyle(moment, icu::DateFormat::kMedium, "MMM d, y", locale, zone);
}

} // namespace velmora

namespace velmora {

std::string localDateTimeText(Date moment, std::string_view locale, std::string_view zone)
{
    const std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateTimeInstance(
        icu::DateFormat::kMedium, icu::DateFormat::kShort, icu::Locale(std::string(locale).c_str())));
    // The fallback mirrors the medium date and short time, but in the fixed English locale.
    if (!format) return posixDateFormatter("MMM d, y, h:mm a", zone).string(moment);
    format->adoptTimeZone(zoneNamed(zone).release());
    icu::UnicodeString out;
    format->format(udate(moment), out);
    return utf8(out);
}

std::string localLongDateText(Date moment, std::string_view locale, std::string_view zone)
{
    return localDateInStyle(moment, icu::DateFormat::kLong, "MMMM d, y", locale, zone);
}

std::string localPatternText(Date moment, std::string_view pattern, std::string_view locale, std::string_view zone)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat format(unicode(pattern), icu::Locale(std::string(locale).c_str()), status);
    // A pattern or locale that gives no formatter falls back to the same pattern in the fixed
    // English locale.
    if (U_FAILURE(status)) return posixDateFormatter(pattern, zone).string(moment);
    format.adoptTimeZone(zoneNamed(zone).release());
    icu::UnicodeString out;
    format.format(udate(moment), out);
    return utf8(out);
}

std::optional<std::string> zoneLongName(Date moment, std::string_view locale, std::string_view zone)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString canonical;
    // Serves only to turn away unknown identifiers; the canonical form is not used further.
    // zoneNamed would accept them and return ICU's unknown zone, which would then be given a name.
    icu::TimeZone::getCanonicalID(unicode(zone), canonical, status);
    if (U_FAILURE(status)) return std::nullopt;
    const std::unique_ptr<icu::TimeZone> tz = zoneNamed(zone);
    int32_t raw = 0, dst = 0;
    tz->getOffset(udate(moment), false, raw, dst, status);
    if (U_FAILURE(status)) return std::nullopt;
    icu::UnicodeString name;
    // The flag picks the daylight name by the offset in force at the moment, so one zone has two
    // names over the year.
    tz->getDisplayName(dst != 0, icu::TimeZone::LONG, icu::Locale(std::string(locale).c_str()), name);
    if (name.isBogus() || name.isEmpty()) return std::nullopt;
    return utf8(name);
}

std::string currentTimeZone()
{
    const std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
    if (!zone) return "UTC";
    icu::UnicodeString id;
    zone->getID(id);
    const std::string text = utf8(id);
    // Etc/Unknown is the identifier of ICU's unknown zone and would mean nothing to a reader.
    return text.empty() || text == "Etc/Unknown" ? std::string("UTC") : text;
}

std::string pacificTimeText(std::string_view iso)
{
    const std::optional<Date> moment = parseInternetDateTimeFraction(iso);
    if (!moment) return std::string(iso);
    // The zone word is fixed and does not tell standard from daylight time. 2026-03-05T22:07:00Z
    // is eight hours ahead of Los Angeles and reads "March 5, 2026, 2:07 PM Pacific".
    return localPatternText(*moment, "MMMM d, yyyy, h:mm a", "en_US", "America/Los_Angeles") + " Pacific";
}

} // namespace velmora
