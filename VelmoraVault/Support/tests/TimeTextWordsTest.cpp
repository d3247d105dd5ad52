#include "VelmoraVault/Support/TimeText.h"

#include <gtest/gtest.h>

#include <unicode/locid.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;

namespace {

// 2026-03-03T05:10:00Z: 00:10 EST on Tuesday 3 March 2026 in New York.
constexpr Date kNow{1772514600};
constexpr const char* kNewYork = "America/New_York";

} // namespace

TEST(TimeTextWordsTest, AgoTextBoundaries)
{
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {89.9, "just now"},        {90, "2 minutes ago"},     {149.9, "2 minutes ago"},
        {150, "3 minutes ago"},    {3599, "60 minutes ago"},  {3600, "an hour ago"},
        {5399, "an hour ago"},     {5400, "2 hours ago"},     {84600, "24 hours ago"},
        {86400, "yesterday"},      {172799, "yesterday"},     {172800, "2 days ago"},
        {259199, "2 days ago"},    {259200, "3 days ago"},    {-60, "just now"},
        {0, "just now"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(agoText(kNow.adding(-c.seconds), kNow), c.text);
    }
    EXPECT_EQ(agoText(Date{std::nan("")}, kNow), "just now");
}

TEST(TimeTextWordsTest, DayAndTimeFollowTheZonesCalendarDays)
{
    const struct {
        const char* name;
        Date moment;
        const char* zone;
        const char* text;
    } cases[] = {
        // 23:30 the evening before, although less than an hour has passed.
        {"yesterday evening", kNow.adding(-40 * 60), kNewYork, "yesterday at 11:30 PM EST"},
        {"two days ahead", Date{1772719200}, kNewYork, "Thu, Mar 5 at 9:00 AM EST"},
        {"next calendar day", kNow.adding(24 * 3600), kNewYork, "tomorrow at 12:10 AM EST"},
        {"late the same day", kNow.adding(23 * 3600), kNewYork, "today at 11:10 PM EST"},
        {"same day", kNow.adding(3600), kNewYork, "today at 1:10 AM EST"},
        // In UTC the same two instants fall on one day.
        {"same instants in UTC", kNow.adding(-40 * 60), "UTC", "today at 4:30 AM UTC"},
        {"a week back", kNow.adding(-7 * 86400), "Europe/London", "Tue, Feb 24 at 5:10 AM GMT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dayAndTimeText(c.moment, kNow, c.zone), c.text);
    }
}

TEST(TimeTextWordsTest, ClockTimeNamesTheZoneAtTheMomentItself)
{
    // Daylight saving time began on 8 March 2026; now is still in winter.
    EXPECT_EQ(clockTimeText(Date{1774000800}, kNewYork), "6:00 AM EDT");
    EXPECT_EQ(clockTimeText(kNow, kNewYork), "12:10 AM EST");
    EXPECT_EQ(clockTimeText(Date{1772719200}, "America/Los_Angeles"), "6:00 AM PST");
    // Zones the English names know only by an offset end in their identifier.
    EXPECT_EQ(clockTimeText(Date{1772719200}, "Asia/Kolkata"), "7:30 PM Asia/Kolkata");
    EXPECT_EQ(clockTimeText(Date{1772719200}, "Europe/Berlin"), "3:00 PM Europe/Berlin");
}

TEST(TimeTextWordsTest, FormatterUsesTheGivenPatternAndZone)
{
    EXPECT_EQ(posixDateFormatter("MMM d", kNewYork).string(kNow.adding(-40 * 60)), "Mar 2");
    EXPECT_EQ(posixDateFormatter("MMM d", "UTC").string(kNow.adding(-40 * 60)), "Mar 3");
    EXPECT_EQ(posixDateFormatter("EEE, MMM d", "Asia/Tokyo").string(kNow), "Tue, Mar 3");
}

TEST(TimeTextWordsTest, TextsStayEnglishUnderAnotherLanguage)
{
    const std::string before = dayAndTimeText(Date{1772719200}, kNow, kNewYork);
    const icu::Locale previous = icu::Locale::getDefault();
    const char* lang = std::getenv("LANG");
    const std::string oldLang = lang ? lang : "";
    setenv("LANG", "de_DE.UTF-8", 1);
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("de_DE"), status);
    EXPECT_EQ(dayAndTimeText(Date{1772719200}, kNow, kNewYork), before);
    EXPECT_EQ(posixDateFormatter("EEE, MMM d", kNewYork).string(kNow), "Tue, Mar 3");
    icu::Locale::setDefault(previous, status);
    if (lang) setenv("LANG", oldLang.c_str(), 1); else unsetenv("LANG");
}

TEST(TimeTextWordsTest, LocalDateFollowsThePersonsLocale)
{
    const Date tenth{1796904000}; // 2026-12-10T12:00:00Z
    EXPECT_EQ(localDateText(tenth, "en_US", kNewYork), "Dec 10, 2026");
    EXPECT_EQ(localDateText(tenth, "de_DE", kNewYork), "10.12.2026");
    // The zone decides the day: 12:00 UTC is already the 11th in Kiritimati.
    EXPECT_EQ(localDateText(tenth, "en_US", "Pacific/Kiritimati"), "Dec 11, 2026");
    // With the clock time in the short style, in the zone.
    EXPECT_EQ(localDateTimeText(tenth, "de_DE", kNewYork), "10.12.2026, 07:00");
}

TEST(PacificTimeText, SigningTimesReadInLosAngelesWhateverTheirForm)
{
    struct Case {
        const char* iso;
        const char* text;
    };
    const Case cases[] = {
        {"2026-03-05T22:07:09.250Z", "March 5, 2026, 2:07 PM Pacific"},
        // Summer time moves the clock, not the word.
        {"2026-07-01T07:30:00Z", "July 1, 2026, 12:30 AM Pacific"},
        // An offset is honoured: 23:59 in Berlin is 22:59 UTC, 2:59 PM here.
        {"2026-01-10T23:59:00+01:00", "January 10, 2026, 2:59 PM Pacific"},
        // The day before in Los Angeles.
        {"2026-01-01T03:00:00Z", "December 31, 2025, 7:00 PM Pacific"},
    };
    for (const Case& c : cases) EXPECT_EQ(pacificTimeText(c.iso), c.text) << c.iso;
}

TEST(PacificTimeText, TextThatDoesNotReadIsGivenBack)
{
    for (const char* text : {"", "yesterday", "2026-02-30T10:00:00Z", "2026-03-05 22:07:09Z"})
        EXPECT_EQ(pacificTimeText(text), text);
}

} } // namespace
