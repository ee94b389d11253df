// Date arithmetic in doubles, the daylight query through the platform, and the text forms.
#include "as3/classes/toplevel/date/Date.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "as3/classes/toplevel/date/DateParser.h"
#include "as3/vm/value/AS3Value.h"
#include "platform/sys/LocalTime.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// Days from 1 January to the end of each month, the second row for leap years. Entry m - 1 is also
// the zero-based day on which month m starts: March starts at day 59, or 60 in a leap year.
const double kDateMonthEnds[2][12] = {
    {31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
    {31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366},
};

// Beyond this many years from the epoch no time value is valid; keeps int arithmetic safe.
constexpr double kDateYearLimit = 400000.0;

// Zero-based: 1 January is day 0, as the month table expects.
double DateDayWithinYear(double t, double year) {
    return std::floor(t / Date::kMsPerDay) - Date::DayFromYear(year);
}

} // namespace

const char* const Date::kDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const Date::kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

double Date::TimeClip(double t) {
    if (!std::isfinite(t) || std::fabs(t) > kMaxTime)
        return NAN;
    return std::trunc(t) + 0.0; // no negative zero
}

double Date::Mod(double a, double b) {
    // fmod takes the sign of the dividend, so times before the epoch need the correction: Mod(-1,
    // 7) is -1 + 7 = 6.
    double r = std::fmod(a, b);
    return r < 0 ? r + b : r;
}

double Date::DayFromYear(double y) {
    // The floors count the leap days between 1970 and the start of y, so 1970 gives 0 and 1973
    // gives 1095 + 1 = 1096. Floors, not truncation, keep the count right for years before 1970.
    return 365.0 * (y - 1970) + std::floor((y - 1969) / 4) - std::floor((y - 1901) / 100) +
           std::floor((y - 1601) / 400);
}

bool Date::IsLeapYear(double year) {
    // The test comes before the cast because converting NaN or a value outside int32_t is
    // undefined.
    if (!std::isfinite(year) || std::fabs(year) > kDateYearLimit)
        return false;
    int32_t y = int32_t(year);
    return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
}

double Date::YearFromTime(double t) {
    // Twice the clip range is accepted because local readings and unclipped times can lie past
    // kMaxTime. The year estimates still fit int32_t there.
    if (!std::isfinite(t) || std::fabs(t) > kMaxTime * 2)
        return NAN;
    // The year lies between the estimates of 365-day and 366-day years; the search finds the
    // last year that starts at or before t.
    int32_t a = int32_t(std::floor(t / 3.1536e10)) + 1970;
    int32_t b = int32_t(std::floor(t / 3.16224e10)) + 1970;
    int32_t lo = std::min(a, b) - 1, hi = std::max(a, b) + 1;
    while (lo < hi) {
        // Rounded up so that lo = mid makes progress: with lo 1969 and hi 1970, mid is 1970 and
        // the loop ends.
        int32_t mid = lo + (hi - lo + 1) / 2;
        if (DayFromYear(mid) * kMsPerDay > t)
            hi = mid - 1;
        else
            lo = mid;
    }
    return double(lo);
}

double Date::MonthFromTime(double t) {
    double year = YearFromTime(t);
    if (std::isnan(year))
        return NAN;
    double day = DateDayWithinYear(t, year);
    const double* ends = kDateMonthEnds[IsLeapYear(year)];
    int month = 0;
    // Day 59 of a common year passes the ends 31 and 59 but not 90, so the month is 2, March. The
    // bound of 11 keeps the index inside the row.
    while (month < 11 && day >= ends[month])
        ++month;
    return month;
}

double Date::DateFromTime(double t) {
    double year = YearFromTime(t);
    if (std::isnan(year))
        return NAN;
    double day = DateDayWithinYear(t, year);
    const double* ends = kDateMonthEnds[IsLeapYear(year)];
    int month = 0;
    while (month < 11 && day >= ends[month])
        ++month;
    // Subtracts the days before the month and counts from 1: day 59 of a common year is 59 - 59 +
    // 1, 1 March.
    return day - (month ? ends[month - 1] : 0) + 1;
}

double Date::WeekDay(double t) {
    if (std::isnan(t))
        return NAN;
    // Day 0 of the epoch was a Thursday, which is 4 when Sunday is 0.
    return Mod(std::floor(t / kMsPerDay) + 4, 7);
}

double Date::MakeDay(double year, double month, double date) {
    // One test covers the three parts, since a NaN or an infinity in any of them makes the sum
    // non-finite.
    if (!std::isfinite(year + month + date))
        return NAN;
    double y = std::trunc(year), m = std::trunc(month), dt = std::trunc(date);
    // Months outside 0 to 11 carry into the year: month 14 of 2020 becomes month 2 of 2021, and
    // month -1 becomes December of the year before. The year must be settled before the leap year
    // lookup.
    y += std::floor(m / 12);
    m = Mod(m, 12);
    // Far outside the clip range: no day number of such a year is valid.
    if (std::fabs(y) > kDateYearLimit)
        return NAN;
    double dayOfYear = m > 0 ? kDateMonthEnds[IsLeapYear(y)][int(m) - 1] : 0;
    // The date is not limited to its month; it simply adds days. Date 0 is the last day of the
    // month before, and 31 February 2021 lands on 3 March.
    return DayFromYear(y) + dayOfYear + dt - 1;
}

double Date::MakeTime(double hours, double minutes, double seconds, double ms) {
    if (!std::isfinite(hours + minutes + seconds + ms))
        return NAN;
    // Parts may exceed their usual range or be negative: 90 minutes add an hour and a half.
    return std::trunc(hours) * kMsPerHour + std::trunc(minutes) * kMsPerMinute +
           std::trunc(seconds) * kMsPerSecond + std::trunc(ms);
}

// The range test is written negated so that NaN fails it too and answers 0. Times that pass it
// also lie inside the range of YearFromTime, so the year found below is a number.
int32_t Date::DaylightOffset(double t) {
    // Past the time range (a local reading near its ends may be a little past) no saving.
    if (!(std::fabs(t) <= kMaxTime + 2 * kMsPerDay))
        return 0;
    // Whether daylight saving would be in force under the zone's present rule, whatever the
    // rule was in t's own year: t is moved into the nearest year from this one on that starts
    // on the same weekday and is as long (the zone database carries its present rule forward),
    // so every year of one kind answers alike.
    static thread_local double cachedNowYear = NAN;
    // One year for each pair of year length and weekday of 1 January. The table belongs to the
    // thread and is refilled when the current year changes; the NaN start value differs from every
    // year, so the first call fills it.
    static thread_local double equivalent[2][7];
    const double now = double(std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count());
    const double nowYear = YearFromTime(now);
    if (nowYear != cachedNowYear) {
        for (auto& kind : equivalent)
            std::fill(std::begin(kind), std::end(kind), NAN);
        // Counts down so that a nearer year overwrites a farther one of the same kind. 28 years in
        // a row hold all 14 kinds unless a century year without a leap day falls among them, and
        // such a gap stays NaN.
        for (int y = 27; y >= 0; --y) {
            const double year = nowYear + y;
            equivalent[IsLeapYear(year) ? 1 : 0][int(WeekDay(DayFromYear(year) * kMsPerDay))] = year;
        }
        cachedNowYear = nowYear;
    }
    const double year = YearFromTime(t);
    const double start = DayFromYear(year) * kMsPerDay;
    const double same = equivalent[IsLeapYear(year) ? 1 : 0][int(WeekDay(start))];
    // No year of this kind was found, so the platform is asked about t itself.
    if (std::isnan(same))
        return Platform::DaylightOffsetMs(t);
    // Keeps the distance from the start of the year. As both years have the same length and first
    // weekday, each date falls on the same weekday, and a rule such as a certain Sunday of a month
    // gives the same day.
    return Platform::DaylightOffsetMs(t - start + DayFromYear(same) * kMsPerDay);
}

double Date::LocalToUtc(double local, int32_t tzOffset, int32_t* dstOut) {
    // tzOffset is local minus UTC, so it is subtracted. Under -5 hours a local 10:00 is 15:00 by
    // the standard offset, and 14:00 once an hour of daylight saving is taken off. NaN passes
    // through, with a daylight offset of 0.
    double standard = local - tzOffset;
    // The offset in force at the result: first guess from the standard reading, then the
    // offset at the time that guess gives (a local time in a skipped hour lands after it).
    int32_t dst = DaylightOffset(standard);
    double t = standard - dst;
    int32_t atResult = DaylightOffset(t);
    if (dstOut)
        *dstOut = atResult;
    return t;
}

bool Date::MakeTimeFromArgs(uint32_t argc, const AS3Value* argv, int32_t tzOffset, int32_t* dstOut,
                            double& out) {
    // The year and month have no default, so leaving out either one gives an invalid time.
    double parts[7] = {NAN, NAN, 1, 0, 0, 0, 0};
    // Arguments are converted in order up to the first failure, which leaves out untouched. Those
    // past the seventh are not converted at all.
    for (uint32_t i = 0; i < 7 && i < argc; ++i) {
        if (!argv[i].ToNumber(parts[i]))
            return false;
    }
    double year = parts[0];
    if (std::isfinite(year)) {
        double whole = std::trunc(year);
        // The fraction is dropped first, so 70.5 means 1970. Other years keep their value and are
        // truncated in MakeDay.
        if (whole >= 0 && whole <= 99)
            year = whole + 1900;
    }
    double t = Date::MakeDay(year, parts[1], parts[2]) * kMsPerDay +
               Date::MakeTime(parts[3], parts[4], parts[5], parts[6]);
    // A null dstOut means the parts are UTC already, and tzOffset is ignored.
    if (dstOut)
        t = LocalToUtc(t, tzOffset, dstOut);
    out = TimeClip(t);
    return true;
}

double Date::Parse(const char* text, size_t length, int32_t tzOffset) {
    DateParseResult r;
    if (!DateParser::Parse(text, length, r))
        return NAN;
    double t = MakeDay(r.year, r.month, r.date) * kMsPerDay + MakeTime(r.hours, r.minutes, r.seconds, 0);
    // A zone in the text wins over tzOffset: 12:00 at two hours ahead of UTC is 10:00 UTC.
    if (r.hasZone)
        t -= r.offsetMs;
    else
        t = LocalToUtc(t, tzOffset, nullptr);
    return TimeClip(t);
}

// The match is exact, case included. index may be null and is written only for a month or a day
// name.
int Date::ClassifyWord(const char* chars, size_t length, int* index) {
    if (length == 2) {
        if (chars[1] != 'M')
            return 0;
        return chars[0] == 'A' ? 5 : chars[0] == 'P' ? 6 : 0;
    }
    if (length != 3)
        return 0;
    auto same = [chars](const char* name) {
        return chars[0] == name[0] && chars[1] == name[1] && chars[2] == name[2];
    };
    if (same("GMT"))
        return 3;
    if (same("UTC"))
        return 4;
    for (int i = 0; i < 7; ++i) {
        if (same(kDayNames[i])) {
            if (index)
                *index = i;
            return 2;
        }
    }
    for (int i = 0; i < 12; ++i) {
        if (same(kMonthNames[i])) {
            if (index)
                *index = i;
            return 1;
        }
    }
    return 0;
}

size_t Date::Format(char* buffer, size_t size, double t, int32_t tzOffset, int32_t dstOffset, bool datePart,
                    bool timePart, bool utc) {
    int n = 0;
    // snprintf answers the length it wanted to write, so n is held at size - 1 when the text is
    // cut. This keeps buffer + n inside the buffer and the remaining size above 0 for the next
    // piece.
    auto put = [&](int written) {
        if (written > 0)
            n = std::min(int(size) - 1, n + written);
    };
    if (std::isnan(t))
        return size_t(std::min(std::snprintf(buffer, size, "Invalid Date"), int(size) - 1));
    buffer[0] = 0;
    // From here t is the reading to print; the fields below are filled from it without a further
    // offset.
    if (!utc)
        t += double(tzOffset) + double(dstOffset);
    DateDayFields day;
    day.Fill(t);
    // The date piece ends in a space because the time or the year follows it directly.
    if (datePart) {
        put(std::snprintf(buffer + n, size - size_t(n), "%s %s %d ", kDayNames[int(WeekDay(t))],
                          kMonthNames[int(day.month)], int(day.date)));
    }
    if (timePart) {
        DateTimeFields time;
        time.Fill(t);
        if (utc) {
            put(std::snprintf(buffer + n, size - size_t(n), "%02d:%02d:%02d", int(time.hours),
                              int(time.minutes), int(time.seconds)));
        } else {
            int32_t minutes = int32_t((int64_t(tzOffset) + dstOffset) / 60000);
            // Turns minutes into the digits hhmm by adding 40 for each whole hour: 330 becomes 330
            // + 200 = 530, printed as GMT+0530. Division truncates toward zero, so -210 gives -330
            // and prints as GMT-0330.
            int32_t v = minutes + 40 * (minutes / 60);
            put(std::snprintf(buffer + n, size - size_t(n), "%02d:%02d:%02d %s%04d", int(time.hours),
                              int(time.minutes), int(time.seconds), v < 0 ? "GMT-" : "GMT+", v < 0 ? -v : v));
        }
        // With both parts the year comes after the time, as in "Thu Jan 1 00:00:00 GMT+0000 1970".
        if (datePart)
            put(std::snprintf(buffer + n, size - size_t(n), " %d", int(day.year)));
    } else if (datePart) {
        put(std::snprintf(buffer + n, size - size_t(n), "%d", int(day.year)));
    }
    if (timePart && utc)
        put(std::snprintf(buffer + n, size - size_t(n), " UTC"));
    return size_t(n);
}

// Field records --------------------------------------------------------------------------------

void DateDayFields::Fill(double t, int32_t tzOffset, int32_t* dstOffset) {
    // The pointer chooses the kind of reading: without it t is split as it stands and tzOffset has
    // no effect.
    if (dstOffset) {
        *dstOffset = Date::DaylightOffset(t);
        t += double(tzOffset) + double(*dstOffset);
    }
    year = Date::YearFromTime(t);
    month = Date::MonthFromTime(t);
    date = Date::DateFromTime(t);
    // The floor modulo keeps this from 0 up to a day before the epoch too: -1 gives 86399999.
    timeInDay = std::isnan(t) ? NAN : Date::Mod(t, Date::kMsPerDay);
}

// timeInDay goes back unchanged, so a date setter keeps the time of day. For local fields that is
// the clock reading, even when the new date has another daylight offset.
double DateDayFields::ToTime(int32_t tzOffset, int32_t* dstOffset) const {
    double t = Date::MakeDay(year, month, date) * Date::kMsPerDay + timeInDay;
    if (dstOffset)
        t = Date::LocalToUtc(t, tzOffset, dstOffset);
    return Date::TimeClip(t);
}

void DateTimeFields::Fill(double t, int32_t tzOffset, int32_t* dstOffset) {
    if (dstOffset) {
        *dstOffset = Date::DaylightOffset(t);
        t += double(tzOffset) + double(*dstOffset);
    }
    hours = Date::Mod(std::floor(t / Date::kMsPerHour), 24);
    minutes = Date::Mod(std::floor(t / Date::kMsPerMinute), 60);
    seconds = Date::Mod(std::floor(t / Date::kMsPerSecond), 60);
    ms = Date::Mod(t, 1000);
    // Keeps the whole days, so that ToTime puts a changed time of day back on the same date.
    day = std::floor(t / Date::kMsPerDay);
}

double DateTimeFields::ToTime(int32_t tzOffset, int32_t* dstOffset) const {
    // Fields past their range roll over: hour 25 on day 0 is one in the morning of day 1.
    double t = Date::MakeTime(hours, minutes, seconds, ms) + day * Date::kMsPerDay;
    if (dstOffset)
        t = Date::LocalToUtc(t, tzOffset, dstOffset);
    return Date::TimeClip(t);
}

} // namespace AS3
} // namespace Rediduduv
