// Date arithmetic, the text grammar and the text forms as plain routines: time clip, the year
// search against the standard library's civil calendar, day and time making, parsing of the
// language's date texts (zoned ones, so the machine's zone does not matter) and formatting.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>

#include "as3/classes/toplevel/date/Date.h"
#include "as3/classes/toplevel/date/DateParser.h"

using namespace Rediduduv::AS3;

namespace {

// Drives the static Date routines directly, without a virtual machine or fixture, so a failure
// here points at the arithmetic or the text handling and not at the script class. Times go in as
// milliseconds since 1970 and come back as fields, day numbers or text, while the parse tests go
// the other way. The tests share no state and can run in any order.
TEST(DateArithmetic, TimeClip) {
    // The limits themselves are valid times; the first value past them is not.
    EXPECT_EQ(Date::TimeClip(8.64e15), 8.64e15);
    EXPECT_EQ(Date::TimeClip(-8.64e15), -8.64e15);
    EXPECT_TRUE(std::isnan(Date::TimeClip(8.64e15 + 1)));
    EXPECT_TRUE(std::isnan(Date::TimeClip(INFINITY)));
    EXPECT_TRUE(std::isnan(Date::TimeClip(NAN)));
    // Fractions are cut towards zero, so -1.5 becomes -1 where a floor would give -2.
    EXPECT_EQ(Date::TimeClip(-1.5), -1);
    EXPECT_EQ(Date::TimeClip(1.9), 1);
    // Cutting -0.5 leaves -0, which the routine must turn into +0. An equality check cannot tell
    // the two zeros apart, so the sign bit is read.
    EXPECT_FALSE(std::signbit(Date::TimeClip(-0.5)));
}

TEST(DateArithmetic, FieldsAgreeWithTheCivilCalendar) {
    using namespace std::chrono;
    // Across leap rules (1900, 2000, 2100), the epoch, negative times and the clip limits.
    const double times[] = {0,
                            -1,
                            86400000.0 * 59,
                            951782400000.0,
                            951868800000.0,
                            -2208988800001.0,
                            4107542400000.0,
                            -62135596800000.0,
                            -62167219200000.0 - 1,
                            1e12 + 12345};
    // Among the samples are 1 March 1970 (day 59), 29 February and 1 March 2000, the last
    // millisecond of 1899, 1 March 2100 and the last millisecond before year 0.
    for (double t : times) {
        // The floor matters for negative times: -1 ms belongs to day -1, 31 December 1969, while a
        // bare cast would give day 0.
        sys_days day{days{int64_t(std::floor(t / 8.64e7))}};
        year_month_day ymd{day};
        weekday wd{day};
        EXPECT_EQ(Date::YearFromTime(t), double(int(ymd.year()))) << t;
        // The library counts months from 1, Date from 0, hence the subtraction.
        EXPECT_EQ(Date::MonthFromTime(t), double(unsigned(ymd.month()) - 1)) << t;
        EXPECT_EQ(Date::DateFromTime(t), double(unsigned(ymd.day()))) << t;
        EXPECT_EQ(Date::WeekDay(t), double(wd.c_encoding())) << t;
        // DayFromYear is checked as the number of days from the epoch to 1 January of the year,
        // negative before 1970.
        sys_days start = sys_days{ymd.year() / January / 1};
        EXPECT_EQ(Date::DayFromYear(int(ymd.year())), double(start.time_since_epoch().count())) << t;
    }
    // Beyond the library's calendar: the clip limits (+275760-09-13, -271821-04-20).
    EXPECT_EQ(Date::YearFromTime(8.64e15), 275760);
    // Months count from 0, so 8 is September, and 3 below is April.
    EXPECT_EQ(Date::MonthFromTime(8.64e15), 8);
    EXPECT_EQ(Date::DateFromTime(8.64e15), 13);
    EXPECT_EQ(Date::YearFromTime(-8.64e15), -271821);
    EXPECT_EQ(Date::MonthFromTime(-8.64e15), 3);
    EXPECT_EQ(Date::DateFromTime(-8.64e15), 20);
    EXPECT_EQ(Date::WeekDay(0), 4);
    // One millisecond before the epoch is a Wednesday. A plain remainder of the negative day
    // number could fall below 0, so the result must be brought back into 0..6.
    EXPECT_EQ(Date::WeekDay(-1), 3);
    EXPECT_TRUE(Date::IsLeapYear(2000));
    EXPECT_FALSE(Date::IsLeapYear(1900));
    // The leap rule also has to hold for negative years: -4 divides by 4 and not by 100.
    EXPECT_TRUE(Date::IsLeapYear(-4));
}

TEST(DateArithmetic, MakeDayAndTime) {
    // The result is a day number, not milliseconds.
    EXPECT_EQ(Date::MakeDay(1970, 0, 1), 0);
    EXPECT_EQ(Date::MakeDay(2000, 12, 1), Date::MakeDay(2001, 0, 1));
    EXPECT_EQ(Date::MakeDay(2000, -1, 1), Date::MakeDay(1999, 11, 1));
    EXPECT_EQ(Date::MakeDay(2000, 1, 30), Date::MakeDay(2000, 2, 1)); // 2000-02-30 is 1 March
    // Each field is cut to a whole number first, so this is still 1 January 1970.
    EXPECT_EQ(Date::MakeDay(1970.9, 0.9, 1.9), 0);
    EXPECT_TRUE(std::isnan(Date::MakeDay(NAN, 0, 1)));
    EXPECT_TRUE(std::isnan(Date::MakeDay(2000, INFINITY, 1)));
    // The year is finite, but too large for any day number, so it must end as NaN and not overflow
    // an integer.
    EXPECT_TRUE(std::isnan(Date::MakeDay(1e300, 0, 1)));
    EXPECT_EQ(Date::MakeTime(25, 0, 0, 0), 90000000);
    // 3600000 + 120000 + 3000 + 4 = 3723004, the 4.9 having been cut to 4.
    EXPECT_EQ(Date::MakeTime(1, 2, 3, 4.9), 3723004);
    EXPECT_EQ(Date::MakeTime(-1.5, 0, 0, 0), -3600000);
    EXPECT_TRUE(std::isnan(Date::MakeTime(0, NAN, 0, 0)));
}

TEST(DateArithmetic, ClassifyWord) {
    // The kinds are 1 for a month, 2 for a weekday, 3 and 4 for GMT and UTC, 5 and 6 for AM and
    // PM, and 0 for an unknown word. Matching is exact, in case and in length, so dec and Thursday
    // are unknown.
    struct Case {
        const char* word;
        int kind, index;
    } cases[] = {{"AM", 5, -1},  {"PM", 6, -1},  {"am", 0, -1},  {"XM", 0, -1},
                 {"GMT", 3, -1}, {"UTC", 4, -1}, {"Sun", 2, 0},  {"Sat", 2, 6},
                 {"Jan", 1, 0},  {"Dec", 1, 11}, {"dec", 0, -1}, {"Thursday", 0, -1}};
    for (const Case& c : cases) {
        // Only months and weekdays report an index; for other words it must still read -1 after
        // the call.
        int index = -1;
        EXPECT_EQ(Date::ClassifyWord(c.word, strlen(c.word), &index), c.kind) << c.word;
        EXPECT_EQ(index, c.index) << c.word;
    }
}

// Texts that name their zone read the same under any system zone.
TEST(DateParse, ZonedTexts) {
    const double kHour = 3600000, kDay = 86400000;
    struct Case {
        const char* text;
        double expected;
    } cases[] = {
        {"Thu Jan 1 00:00:00 GMT+0100 1970", -kHour},
        {"Jan 2 1970 UTC", kDay},
        {"1/2/1970 UTC", kDay},
        {"12:30 PM Jan 1 1970 UTC", 45000000},
        {"12:30 AM Jan 1 1970 UTC", 1800000},
        {"1:30 PM Jan 1 1970 UTC", 48600000},
        {"Jan 1 1970 00:00:01 GMT-0530", 5.5 * kHour + 1000},
        {"Thu, 01 Jan 1970 00:00:00 GMT+0000", 0},
        {"Wed Apr 12 15:30:17 2006 GMT-0700", 1144881017000},
        {"Apr/03/1988 15:30:17 UTC", 576084617000},
        {"Sat Jan Oct 30 77 UTC", 247017600000}, // a later month name wins; 77 is 1977
        {"1999 Mon Sun Sat Apr 30 UTC", 925430400000},
        {"Jan 1 -1 UTC", -62198755200000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Date::Parse(c.text, strlen(c.text), 0), c.expected) << c.text;

    // Each text breaks one of the parser's rules, for example an hour over 12 with PM, a second
    // time or zone, a missing year, GMT without an offset, or an unknown word. Those that name no
    // zone are still NaN in any zone.
    const char* invalid[] = {
        "1970-01-02",
        "Thursday Jan 1 1970",
        "13:00 PM Jan 1 1970 UTC",
        "PM 1:00 Jan 1 1970",
        "Wed Apr 12 15:30:17 GMT-0700",
        "Wed 12 15:30:17 GMT-0700 2006",
        "Sat Jan 30",
        "Sat Jan 70 77",
        "Sat Jan 30 random 77",
        "Sat Jan 30 77 Apr/03/1988",
        "Sat Jan 30 77 GMT-0700 GMT-0800",
        "Jan 1 1970 GMT",
        "Jan 1 1970 UTC UTC",
        "1:00 2:00 Jan 1 1970",
        "jan 1 1970",
        "",
        "Jan 1 1970 GMT+99999999999",
    };
    for (const char* text : invalid)
        EXPECT_TRUE(std::isnan(Date::Parse(text, strlen(text), 0))) << text;
}

TEST(DateFormat, TextForms) {
    char buffer[256];
    // The string is built from the returned length, so that count is checked along with the
    // characters. Both offsets are in milliseconds.
    auto text = [&](double t, int32_t tz, int32_t dst, bool d, bool tm, bool utc) {
        size_t n = Date::Format(buffer, sizeof buffer, t, tz, dst, d, tm, utc);
        return std::string(buffer, n);
    };
    EXPECT_EQ(text(0, 3600000, 0, true, true, false), "Thu Jan 1 01:00:00 GMT+0100 1970");
    EXPECT_EQ(text(0, 3600000, 0, true, false, false), "Thu Jan 1 1970");
    EXPECT_EQ(text(0, 3600000, 0, false, true, false), "01:00:00 GMT+0100");
    // With utc set the offset is ignored: the hour stays 00 and the year comes before the UTC
    // mark.
    EXPECT_EQ(text(0, 3600000, 0, true, true, true), "Thu Jan 1 00:00:00 1970 UTC");
    EXPECT_EQ(text(NAN, 0, 0, true, true, false), "Invalid Date");
    EXPECT_EQ(text(0, 19800000, 0, false, true, false), "05:30:00 GMT+0530");
    // -19800000 ms is -330 minutes. Hours and minutes are taken from the size and the sign is put
    // in front, giving -0530, and the clock falls back to 18:30 of the day before.
    EXPECT_EQ(text(0, -19800000, 0, false, true, false), "18:30:00 GMT-0530");
    EXPECT_EQ(text(0, 20700000, 0, false, true, false), "05:45:00 GMT+0545");
    EXPECT_EQ(text(0, -10800000, 0, true, true, false), "Wed Dec 31 21:00:00 GMT-0300 1969");
    // The two offsets add up, both in the clock time and in the GMT text.
    EXPECT_EQ(text(0, 3600000, 3600000, false, true, false), "02:00:00 GMT+0200");
    EXPECT_EQ(text(-62198755200000, 0, 0, true, false, true), "Fri Jan 1 -1");
    // A short buffer ends the text early rather than overrun.
    char small[8];
    // Seven characters and the closing zero fill the eight bytes; the returned length leaves the
    // zero out.
    EXPECT_EQ(Date::Format(small, sizeof small, 0, 0, 0, true, true, true), 7u);
    // Reading the buffer as a C string also proves that the cut text is terminated.
    EXPECT_EQ(std::string(small), "Thu Jan");
}

} // namespace
