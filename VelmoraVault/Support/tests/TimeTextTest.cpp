/*
 * Checks the conversions between Date values, counted in seconds since 1970, and their text forms.
 * The parsers are strict and answer with an empty optional for text outside their form. The
 * writers accept every double tried here, including NaN and infinities, and fall back to the epoch
 * or to the ends of the years 1 to 9999. Rounding differs between the functions, so the tables fix
 * it case by case: swapping one function for another can move a result by a millisecond or a
 * second.
 */
#include "VelmoraVault/Support/TimeText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;

TEST(TimeTextTest, ParsesTheTwoStrictForms)
{
    // A fraction must be absent or have exactly three digits. Refusal has to be nullopt and not 0,
    // since 0 is the valid answer for the epoch itself.
    const struct {
        const char* text;
        std::optional<std::int64_t> millis;
    } cases[] = {
        {"1970-01-01T00:00:00Z", 0},
        {"1970-01-01T00:00:00.001Z", 1},
        {"2000-02-29T12:00:00Z", 951825600000},
        {"2024-02-29T23:59:59.999Z", 1709251199999},
        {"9999-12-31T23:59:59.999Z", 253402300799999},
        {"2100-02-29T00:00:00Z", std::nullopt},     // 2100 is not a leap year
        {"1969-12-31T23:59:59Z", std::nullopt},     // before 1970
        {"2024-01-01T24:00:00Z", std::nullopt},     // hour 24
        {"2024-01-01T23:59:60Z", std::nullopt},     // leap second
        {"2024-01-01T00:00:00.5Z", std::nullopt},   // one fraction digit
        {"2024-01-01t00:00:00Z", std::nullopt},     // lower-case designator
        {"2024-01-01T00:00:00+00:00", std::nullopt},// offset
        {"2024-01-01T00:00:00z", std::nullopt},
        {" 2024-01-01T00:00:00Z", std::nullopt},
        {"2024-13-01T00:00:00Z", std::nullopt},
        {"2024-00-01T00:00:00Z", std::nullopt},
        {"2024-04-31T00:00:00Z", std::nullopt},
        {"2024-01-00T00:00:00Z", std::nullopt},
        {"2024-01-01T00:60:00Z", std::nullopt},
        {"2024-01-01T00:00:00,000Z", std::nullopt},
        {"2024-01-01T00:00:00.00aZ", std::nullopt},
        {"+024-01-01T00:00:00Z", std::nullopt},
        {"2024-01-01T00:00:00.000", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseTimeMillis(c.text), c.millis);
    }
}

TEST(TimeTextTest, WritesMillisecondsTruncatedAsPeersDo)
{
    // For 1.9996 the fraction gives 999.6 milliseconds, which is cut to 999 and does not carry
    // into the next second. A negative time is cut toward zero and shows no milliseconds: -1.5
    // becomes -1, written as 23:59:59.000. NaN gives the epoch, and infinity gives the last second
    // of 9999 with .000, not .999.
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {0, "1970-01-01T00:00:00.000Z"},
        {1.9996, "1970-01-01T00:00:01.999Z"},
        // (t - trunc t) * 1000 lands just below 1 here, so peers write .000.
        {1709251199.001, "2024-02-29T23:59:59.000Z"},
        {1709251199.999, "2024-02-29T23:59:59.999Z"},
        {-1.5, "1969-12-31T23:59:59.000Z"},
        {-86400, "1969-12-31T00:00:00.000Z"},
        {951825600, "2000-02-29T12:00:00.000Z"},
        {-62135596800.0, "0001-01-01T00:00:00.000Z"},
        {std::nan(""), "1970-01-01T00:00:00.000Z"},
        {-1e300, "0001-01-01T00:00:00.000Z"},
        {std::numeric_limits<double>::infinity(), "9999-12-31T23:59:59.000Z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(timeString(Date{c.seconds}), c.text);
    }
}

TEST(TimeTextTest, ReadsBackEveryTextItWrites)
{
    // A spread of dates across leap years and centuries, each a whole
    // millisecond: the writer may show one millisecond less, never more.
    for (std::int64_t ms = 0; ms < 253402300799999; ms += 7777777777) {
        // The step is ninety days and nearly half an hour, so successive passes also land on
        // different times of day. The loop makes 32581 passes before the end of 9999.
        const std::string text = timeString(Date::fromMillis(ms));
        const auto back = parseTimeMillis(text);
        // Stops the test here, because the next line dereferences the optional.
        ASSERT_TRUE(back.has_value()) << text;
        EXPECT_TRUE(*back == ms || *back == ms - 1) << text;
    }
}

TEST(TimeTextTest, WholeSecondTextsAndUnixSeconds)
{
    EXPECT_EQ(isoSecondsString(Date{1709251199.999}), "2024-02-29T23:59:59Z");
    // Rounds down to the earlier second, so -0.5 falls in the last second of 1969. unixSeconds
    // below cuts toward zero instead and turns -1.5 into -1.
    EXPECT_EQ(isoSecondsString(Date{-0.5}), "1969-12-31T23:59:59Z");
    EXPECT_EQ(parseISOSeconds("2024-02-29T23:59:59Z"), Date{1709251199});
    // A fraction is refused even when it is all zeros.
    EXPECT_EQ(parseISOSeconds("2024-02-29T23:59:59.000Z"), std::nullopt);
    EXPECT_EQ(unixSeconds(Date{1709251199.999}), 1709251199);
    EXPECT_EQ(unixSeconds(Date{-1.5}), -1);
    EXPECT_EQ(unixSeconds(Date{std::nan("")}), 0);
    // A value too large for 64 bits is held at the maximum; a plain cast of such a double to an
    // integer is undefined in C++.
    EXPECT_EQ(unixSeconds(Date{1e300}), std::numeric_limits<std::int64_t>::max());
}

TEST(TimeTextTest, FolderStamps)
{
    struct Case {
        Date date;
        const char* text;
    };
    // Stamps round to the nearest millisecond, where timeString truncates: 0.0004 s gives 000 and
    // 0.0006 s gives 001. One millisecond before the epoch borrows from the previous day. Values
    // out of range stop at the first millisecond of year 1 or the last of 9999, so the width is
    // constant and stamps sort as text in time order.
    const Case cases[] = {
        {Date::fromMillis(1700000000123), "20231114-221320-123"},
        {Date::fromMillis(0), "19700101-000000-000"},
        {Date::fromMillis(951782399999), "20000228-235959-999"},
        {Date::fromMillis(-1), "19691231-235959-999"},
        {Date{0.0004}, "19700101-000000-000"},
        {Date{0.0006}, "19700101-000000-001"},
        {Date{std::numeric_limits<double>::quiet_NaN()}, "19700101-000000-000"},
        {Date{1e300}, "99991231-235959-999"},
        {Date{-1e300}, "00010101-000000-000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(folderStampString(c.date), c.text);
    }
}

TEST(TimeTextTest, InternetDateTimesMayCarryAFraction)
{
    // The fraction may have one digit or three, but a dot needs at least one digit after it, and a
    // zone must follow. With +02:00, 10:00:00.250 is 08:00:00.25 UTC.
    const struct {
        const char* text;
        std::optional<double> seconds;
    } cases[] = {
        {"2000-05-02T08:00:00Z", 957254400.0},
        {"2000-05-02T08:00:00.5Z", 957254400.5},
        {"2000-05-02T10:00:00.250+02:00", 957254400.25},
        {"2000-05-02T08:00:00.Z", std::nullopt},
        {"2000-05-02T08:00:00.5", std::nullopt},
        {"2000-05-02T08:00:00.5x", std::nullopt},
        {"2000-05-02T08:00:60.5Z", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto date = parseInternetDateTimeFraction(c.text);
        // Both sides must agree on whether there is a value; after that, date alone decides if
        // there are seconds to compare.
        ASSERT_EQ(date.has_value(), c.seconds.has_value()) << c.text;
        if (date) {
            // Exact comparison of doubles works because .5 and .25 have exact binary forms.
            EXPECT_EQ(date->secondsSince1970, *c.seconds) << c.text;
        }
    }
}

TEST(TimeTextTest, InternetDateTimesWithZoneOffsets)
{
    // The offset is subtracted to reach UTC: 19:00 at -05:00 is 24:00, which is midnight on 1
    // January 1970. Unlike parseTimeMillis, this parser accepts dates before 1970. The offset
    // needs its colon and an hour below 24, and a fraction is refused here.
    const struct {
        const char* text;
        std::optional<double> seconds;
    } cases[] = {
        {"1970-01-01T00:00:00Z", 0.0},
        {"2000-05-02T10:00:00+02:00", 957254400.0},
        {"2000-05-02T08:00:00Z", 957254400.0},
        {"1969-12-31T19:00:00-05:00", 0.0},
        {"1900-02-28T00:00:00Z", -2203977600.0},
        {"2000-02-29T00:00:00Z", 951782400.0},
        {"1900-02-29T00:00:00Z", std::nullopt},
        {"2000-05-02T08:00:00.5Z", std::nullopt},
        {"2000-05-02T08:00:60Z", std::nullopt},
        {"2000-05-02T08:00:00+0200", std::nullopt},
        {"2000-05-02T08:00:00+24:00", std::nullopt},
        {"2000-05-02 08:00:00Z", std::nullopt},
        {"2000-05-02", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto date = parseInternetDateTime(c.text);
        ASSERT_EQ(date.has_value(), c.seconds.has_value()) << c.text;
        if (date) {
            EXPECT_EQ(date->secondsSince1970, *c.seconds) << c.text;
        }
    }
}

} } // namespace
