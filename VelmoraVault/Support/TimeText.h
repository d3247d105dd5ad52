#pragma once

#include "VelmoraVault/Support/Date.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// The 24-character UTC time text YYYY-MM-DDTHH:MM:SS.mmmZ that signed
// statements carry. The milliseconds are floor((t - trunc(t)) * 1000) in double
// precision, exactly as the peers that sign with this text compute them, so a
// date a whole number of milliseconds after 1970 may show one millisecond less
// (1709251199.001 s is written ...59.000Z). Before 1970 a fraction of a second
// is dropped toward zero. A date before year 1 is written as 0001-01-01 and one
// after year 9999 as its last whole second; NaN is written as 1970.
std::string timeString(Date date);

// The 20-character whole-second UTC text YYYY-MM-DDTHH:MM:SSZ (the fraction is
// dropped toward minus infinity), the date form of stored records. Clamped as
// timeString.
std::string isoSecondsString(Date date);

// Strict reading of the two UTC time texts: 20 characters
// (YYYY-MM-DDTHH:MM:SSZ) or 24 with three millisecond digits
// (YYYY-MM-DDTHH:MM:SS.mmmZ); ASCII digits only, year 1970 or later, real
// calendar days, no leap second, only the designator "Z", no white space.
// Gives milliseconds since 1970, or no value for any other text.
std::optional<std::int64_t> parseTimeMillis(std::string_view text);

// Strict reading of the whole-second 20-character text only (the stored
// records' date form). No value for any other text.
std::optional<Date> parseISOSeconds(std::string_view text);

// An internet date-time without a fraction of a second, as people's records
// and other systems write it: YYYY-MM-DDTHH:MM:SS then "Z" or an offset
// +HH:MM / -HH:MM; any year from 0000 (proleptic Gregorian), real calendar
// days, no leap second. No value for any other text.
std::optional<Date> parseInternetDateTime(std::string_view text);

// The same, or with a fraction of a second (one or more digits after a "."
// that follows the seconds) before the zone, as times written by other
// systems may carry. No value for any other text.
std::optional<Date> parseInternetDateTimeFraction(std::string_view text);

// Whole seconds since 1970, truncated toward zero: the Unix-seconds stamps of
// signed reads. NaN gives 0 and values beyond the 64-bit range saturate.
std::int64_t unixSeconds(Date date);

// Days since 1970-01-01 of a proleptic Gregorian civil date, and back.
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day);
void civilFromDays(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day);

// The 19-character UTC stamp yyyyMMdd-HHmmss-SSS that names a folder by the
// moment it was written (the scan log's entries). The date is rounded to the
// nearest millisecond, so one made from whole milliseconds keeps them; clamped
// to years 1 … 9999 as timeString, and NaN is written as 1970.
std::string folderStampString(Date date);

} // namespace velmora

namespace velmora {

// Moments put into words for people. Every text is English whatever the
// user's language, region or 24-hour setting; a zone is an IANA identifier
// such as "America/New_York" (an unknown one reads as UTC).

// A date formatter in the fixed locale en_US_POSIX with the Gregorian
// calendar, one zone and one pattern ("MMM d", "EEE, MMM d", ...). Each is
// made afresh; one formatter may be used from one thread at a time.
class PosixDateFormatter {
public:
    std::string string(Date moment) const;

    struct Impl;
    explicit PosixDateFormatter(std::shared_ptr<Impl> impl) : m_impl(std::move(impl)) {}

private:
    std::shared_ptr<Impl> m_impl;
};

PosixDateFormatter posixDateFormatter(std::string_view pattern, std::string_view zone);

// "9:00 AM EST": the clock time, a blank and the zone's abbreviation at that
// moment; a zone with no abbreviation of its own there ends in its identifier.
std::string clockTimeText(Date moment, std::string_view zone);

// The moment's day against now's in the zone's calendar ("today at ",
// "tomorrow at ", "yesterday at " or "Thu, Mar 5 at "), then its clock time.
std::string dayAndTimeText(Date moment, Date now, std::string_view zone);

// How long ago the moment was: "just now", "5 minutes ago", "an hour ago",
// "3 hours ago", "yesterday" (24 to 48 hours, not a calendar day) or
// "3 days ago". A moment in the future is "just now".
std::string agoText(Date moment, Date now);
// The IANA identifier of this computer's time zone ("UTC" when it cannot be
// told).
std::string currentTimeZone();

} // namespace velmora

namespace velmora {

// The date alone in a person's own locale (an ICU locale name such as
// "en_US"), abbreviated style and no time, in the zone: "Dec 10, 2026".
std::string localDateText(Date moment, std::string_view locale, std::string_view zone);

// The date in the abbreviated style and the clock time in the short style,
// in the locale and zone: "Dec 10, 2026, 3:04 PM" for en_US.
std::string localDateTimeText(Date moment, std::string_view locale, std::string_view zone);

// The same in the long style: "April 30, 2025" for en_US.
std::string localLongDateText(Date moment, std::string_view locale, std::string_view zone);

// The moment by a fixed pattern ("MMMM d, yyyy, h:mm a") in the locale and zone.
std::string localPatternText(Date moment, std::string_view pattern, std::string_view locale, std::string_view zone);

// The zone's full name in the locale, its daylight-saving name when daylight
// saving applies at the moment ("Pacific Daylight Time"); none for an
// identifier the time-zone tables do not know.
std::optional<std::string> zoneLongName(Date moment, std::string_view locale, std::string_view zone);

// A signing time in the one wording the document screens use, whatever this
// computer's zone: "March 5, 2026, 2:07 PM Pacific" (en_US, Los Angeles time).
// An ISO 8601 time that does not read is given back unchanged.
std::string pacificTimeText(std::string_view iso);

} // namespace velmora
