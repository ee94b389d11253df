// The Date class: the time record with its normalisers, the getters and setters of both
// frames, toString, Date.UTC and the constructor.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <new>

#include "as2/call/Environment.h"
#include "as2/call/FnCall.h"
#include "as2/classes/ClassSupport.h"
#include "as2/classes/CoreClasses.h"
#include "as2/classes/ValueClasses.h"
#include "as2/context/ClassBuilder.h"
#include "as2/object/Prototype.h"
#include "kernel/string/String.h"
#include "platform/sys/LocalTime.h"

namespace Rediduduv {
namespace AS2 {

namespace DateNatives {

constexpr int64_t kMsPerDay = DateObject::kMsPerDay;
// 400 years of 365 days plus 97 leap days. The calendar repeats exactly after this many days.
constexpr int64_t kDaysPer400Years = 146097;

// Days from the start of the year to the end of each month, the second row for leap years. As days
// are counted from 0, an entry is also the first day of the next month: March starts at 59, or at
// 60 in a leap year.
const int32_t kMonthEnds[2][12] = {
    {31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
    {31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366},
};

int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    // C++ division rounds toward zero, which would put the last millisecond of 1969 into the first
    // day of 1970. The correction applies when there is a remainder and the signs differ:
    // FloorDiv(-1, 12) is -1, and FloorMod(-1, 12) is 11. The divisor must not be zero.
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}
int64_t FloorMod(int64_t a, int64_t b) {
    return a - FloorDiv(a, b) * b;
}
// Wraps instead of overflowing at the ends of the 64-bit range.
int64_t Add64(int64_t a, int64_t b) {
    // Signed overflow is undefined in C++, so the sum is made in unsigned arithmetic.
    return int64_t(uint64_t(a) + uint64_t(b));
}

int32_t DaysInYear(int32_t year) {
    return IsLeapYear(year) ? 366 : 365;
}
int32_t MonthStart(int32_t year, int32_t month) {
    return month <= 0 ? 0 : kMonthEnds[IsLeapYear(year)][month - 1];
}
// -1 when the day lies beyond the last month.
int32_t MonthOf(int32_t year, int32_t dayOfYear) {
    const int32_t* ends = kMonthEnds[IsLeapYear(year)];
    for (int32_t m = 0; m < 12; ++m) {
        // The first month whose end lies beyond the day is the one sought. Day 30 is still
        // January, day 31 gives 1 for February, and day 365 is found only in a leap year.
        if (dayOfYear < ends[m])
            return m;
    }
    return -1;
}

// t into year, day of year and time of day, by floor division for every sign.
void BreakDown(int64_t t, int32_t* timeOfDay, int32_t* year, int32_t* dayOfYear) {
    int64_t days = FloorDiv(t, kMsPerDay);
    *timeOfDay = int32_t(t - days * kMsPerDay);
    // Whole 400-year cycles are taken out first, so the loop below runs fewer than 400 times
    // however far away the moment is. For t = -1 the day is -1 and the cycle -1; the count starts
    // in 1570 with day 146096 and ends at day 364 of 1969.
    int64_t cycles = FloorDiv(days, kDaysPer400Years);
    int64_t y = 1970 + 400 * cycles;
    int64_t day = days - cycles * kDaysPer400Years;
    while (day >= DaysInYear(int32_t(y))) {
        day -= DaysInYear(int32_t(y));
        ++y;
    }
    *year = int32_t(y);
    *dayOfYear = int32_t(day);
}

// The carry steps of the normalisers: a time of day outside the day moves the day, and a day
// outside the year moves the year.
void Carry(int64_t timeOfDay, int32_t* outTimeOfDay, int32_t* year, int32_t* dayOfYear) {
    // In the common case the day does not change, and the year and day the caller has put in stay
    // as they are.
    if (timeOfDay >= 0 && timeOfDay < kMsPerDay) {
        *outTimeOfDay = int32_t(timeOfDay);
        return;
    }
    // At 23:00 with an offset of two hours the sum is 90000000, so k is 1 and 3600000 remains,
    // which is 01:00. On day 364 of 2023 the day becomes 365, one too many, and the loop below
    // turns it into day 0 of 2024.
    int64_t k = FloorDiv(timeOfDay, kMsPerDay);
    *outTimeOfDay = int32_t(timeOfDay - k * kMsPerDay);
    int64_t day = *dayOfYear + k;
    int64_t y = *year;
    while (day >= DaysInYear(int32_t(y))) {
        day -= DaysInYear(int32_t(y));
        ++y;
    }
    while (day < 0) {
        // The year goes back before its length is added, because the days borrowed belong to the
        // earlier year: day -1 of 2024 becomes day 364 of 2023.
        --y;
        day += DaysInYear(int32_t(y));
    }
    *year = int32_t(y);
    *dayOfYear = int32_t(day);
}

double SystemNow() {
    return Platform::ReadLocalClock().milliseconds;
}
int32_t SystemOffsetAt(double ms) {
    // Daylight saving depends on the moment, so it is asked for ms and added to the zone's fixed
    // part.
    return Platform::StandardZoneOffsetMs() + Platform::DaylightOffsetMs(ms);
}

// Shared by the whole process and replaced through SetDateClock, which puts the system function in
// place of a null one; the natives therefore call both pointers without a test.
DateClock dateClock = {SystemNow, SystemOffsetAt};

// A double as a time value; false for NaN, the infinities and values beyond 64 bits.
bool TimeFromNumber(double n, int64_t* out) {
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // refused as well. On false, out is left alone, and callers rely on the value they put there
    // before.
    if (!(n > -9223372036854775808.0 && n < 9223372036854775808.0))
        return false;
    *out = int64_t(n);
    return true;
}

DateObject* ThisDate(const FnCall& call) {
    return static_cast<DateObject*>(call.CheckThisPtr(ObjectType::kDate, "Date"));
}

// --- getters ---

struct Fields {
    // A copy of one frame, local or UTC, in the same layout, so that each getter and setter is
    // written once for both. The time t is in milliseconds of that frame, not always UTC.
    int64_t t;
    int32_t timeOfDay, year, dayOfYear;
};
Fields LocalFields(const DateObject* d) {
    return {d->localTime, d->localTimeOfDay, d->localYear, d->localDayOfYear};
}
Fields UtcFields(const DateObject* d) {
    return {d->time, d->utcTimeOfDay, d->utcYear, d->utcDayOfYear};
}

int32_t DateOfMonth(const Fields& f) {
    int32_t m = MonthOf(f.year, f.dayOfYear);
    // Script counts dates from 1 and the record counts days from 0. Day 59 of 2023 lies in month
    // 2, which starts at 59, so the date is 1.
    return m < 0 ? -1 : f.dayOfYear - MonthStart(f.year, m) + 1;
}
int32_t Weekday(int64_t t) {
    // Day 0, 1 January 1970, was a Thursday, which is 4 when Sunday is 0. The floor forms keep
    // earlier days right: day -1 gives 3, a Wednesday.
    return int32_t(FloorMod(FloorDiv(t, kMsPerDay) + 4, 7));
}

enum class Field { kDate, kDay, kFullYear, kYear, kMonth, kHours, kMinutes, kSeconds, kMilliseconds };

double FieldValue(const Fields& f, Field which) {
    switch (which) {
    case Field::kDate:
        return DateOfMonth(f);
    case Field::kDay:
        return Weekday(f.t);
    case Field::kFullYear:
        return f.year;
    case Field::kYear:
        // Years are counted from 1900 here: 2024 reads 124, and 1890 reads -10.
        return double(f.year) - 1900;
    case Field::kMonth:
        return MonthOf(f.year, f.dayOfYear);
    case Field::kHours:
        // Each smaller unit is cut from the remainder of the next larger one. The time
        // 13:05:07.250 is 47107250, which gives 13, then 307250 / 60000 = 5, then 7250 / 1000 = 7,
        // then 250.
        return f.timeOfDay / 3600000;
    case Field::kMinutes:
        return (f.timeOfDay % 3600000) / 60000;
    case Field::kSeconds:
        return (f.timeOfDay % 60000) / 1000;
    case Field::kMilliseconds:
        return f.timeOfDay % 1000;
    }
    return 0;
}

template <Field F, bool Utc> void DateGet(const FnCall& call) {
    // The field and the frame are template arguments, so each pair in the method table is a native
    // of its own and nothing has to be looked up from the method's name.
    DateObject* d = ThisDate(call);
    if (!d)
        return;
    call.result->SetNumber(FieldValue(Utc ? UtcFields(d) : LocalFields(d), F));
}

void DateGetTime(const FnCall& call) {
    if (DateObject* d = ThisDate(call))
        call.result->SetNumber(double(d->time));
}

void DateGetTimezoneOffset(const FnCall& call) {
    // The sign is reversed: script expects the minutes to add to local time to reach UTC. An
    // offset of 7200000, two hours east, gives -120.
    if (DateObject* d = ThisDate(call))
        call.result->SetNumber(-(d->localOffset / 60000));
}

// --- setters ---

// The new time of the setter's frame: local setters rebuild from the local time, UTC setters
// from the time value, so every field is in range afterwards whatever the argument was.
void MoveFrame(DateObject* d, bool utc, int64_t t) {
    // Both calls recompute the other frame from the one given. Neither asks the clock for an
    // offset; the date keeps the one stored in it.
    if (utc)
        d->SetTime(t);
    else
        d->SetLocalTime(t);
}

// The frame time of a calendar moment: day count times a day plus the time of day, refused
// (false) beyond 64 bits.
bool FrameTime(int64_t days, int32_t timeOfDay, int64_t* out) {
    // The check is made in double, where the product cannot overflow. The limit is a little below
    // 2^63, about 9.223e18, so that rounding in the double cannot let through a value the integer
    // arithmetic below could not hold.
    double t = double(days) * double(kMsPerDay) + timeOfDay;
    if (!(t > -9.2e18 && t < 9.2e18))
        return false;
    *out = days * kMsPerDay + timeOfDay;
    return true;
}

template <Field F, bool Utc> void DateSet(const FnCall& call) {
    DateObject* d = ThisDate(call);
    if (!d || call.argCount < 1)
        return;
    int32_t x = IntegerArg(call, 0);
    // The fields are read after the argument has been converted, because that conversion may run
    // script that changes this very date.
    Fields f = Utc ? UtcFields(d) : LocalFields(d);
    int64_t t = f.t;
    switch (F) {
    case Field::kDate: {
        int32_t m = MonthOf(f.year, f.dayOfYear);
        if (m < 0)
            return;
        // The argument may lie outside the month, and the day count simply runs on. setDate(0) on
        // 10 March 2023 gives 59 + 0 - 1 = 58 against the present 68, ten days back, which is 28
        // February.
        int64_t newDay = int64_t(MonthStart(f.year, m)) + x - 1;
        t = Add64(t, (newDay - f.dayOfYear) * kMsPerDay);
        break;
    }
    case Field::kMonth: {
        // Whole years carried out of the month; the local form clamps the date to the new
        // month, the UTC form lets it run on.
        int32_t m = MonthOf(f.year, f.dayOfYear);
        if (m < 0)
            return;
        int32_t date = f.dayOfYear - MonthStart(f.year, m) + 1;
        // setMonth(14) moves one year on and leaves month 2; setMonth(-1) goes to month 11 of the
        // year before. The sum is made in 64 bits and tested before it is cut to the 32 bits a
        // year has.
        int64_t year = int64_t(f.year) + FloorDiv(x, 12);
        if (year < INT32_MIN || year > INT32_MAX)
            return;
        int32_t month = int32_t(FloorMod(x, 12));
        int32_t y = int32_t(year);
        int32_t start = MonthStart(y, month);
        // For 31 January 2023 and setMonth(1), the local form gives 28 February. The UTC form
        // counts 31 + 31 - 1 = 61 days into the year, which is 3 March.
        if (!Utc) {
            int32_t length = kMonthEnds[IsLeapYear(y)][month] - start;
            date = date < length ? date : length;
        }
        if (!FrameTime(DaysBeforeYear(y) + start + date - 1, f.timeOfDay, &t))
            return;
        break;
    }
    case Field::kYear:
    case Field::kFullYear: {
        // Only setYear reads 0 to 99 as years of the 1900s: setYear(99) means 1999, while
        // setFullYear(99) means the year 99.
        if (F == Field::kYear && x >= 0 && x <= 99)
            x += 1900;
        int32_t day = f.dayOfYear;
        // After February the same date has a day number one higher in a leap year. 10 March is day
        // 68 in 2023 and must become 69 in 2024; going the other way, one is taken off.
        if (day > 59)
            day += int32_t(IsLeapYear(x)) - int32_t(IsLeapYear(f.year));
        if (!FrameTime(DaysBeforeYear(x) + day, f.timeOfDay, &t))
            return;
        break;
    }
    case Field::kHours:
        // Only the difference in hours is added, so minutes and smaller units stay, and values out
        // of range carry: setHours(25) at 13:05 adds twelve hours and gives 01:05 of the next day.
        // The three smaller units below work the same way.
        t = Add64(t, (int64_t(x) - f.timeOfDay / 3600000) * 3600000);
        break;
    case Field::kMinutes:
        t = Add64(t, (int64_t(x) - (f.timeOfDay % 3600000) / 60000) * 60000);
        break;
    case Field::kSeconds:
        t = Add64(t, (int64_t(x) - (f.timeOfDay % 60000) / 1000) * 1000);
        break;
    case Field::kMilliseconds:
        t = Add64(t, int64_t(x) - f.timeOfDay % 1000);
        break;
    default:
        return;
    }
    MoveFrame(d, Utc, t);
}

void DateSetTime(const FnCall& call) {
    DateObject* d = ThisDate(call);
    if (!d || call.argCount < 1)
        return;
    int64_t t;
    // An argument that is no usable number leaves the date as it was, unlike in the constructor,
    // which falls back to 1970.
    if (TimeFromNumber(call.Arg(0)->ToNumber(call.env), &t))
        d->SetTime(t);
}

const char* const kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

RIr::ASString DateText(Environment* env, const DateObject* d) {
    int32_t m = MonthOf(d->localYear, d->localDayOfYear);
    int32_t date = 0;
    if (m >= 0)
        date = d->localDayOfYear - MonthStart(d->localYear, m) + 1;
    else
        m = 0;
    GlobalContext* global = env->GetGlobalContext();
    // The weekday is added to the index of Sunday, so the seven names must follow one another in
    // BuiltinNames, Sunday first.
    const char* weekday =
        global->GetBuiltinName(size_t(BuiltinNames::kSunday + Weekday(d->localTime)))->ToCStr();
    // The sign is the offset's own, so half an hour west reads GMT-0030.
    int64_t offset = d->localOffset;
    char sign = offset < 0 ? '-' : '+';
    int64_t magnitude = offset < 0 ? -offset : offset;
    int32_t tod = d->localTimeOfDay;
    char text[96];
    // The date is padded with a space and the times with zeros, as in "Jan  1 00:00:00". The
    // offset is printed as hours and minutes: 19800000 gives GMT+0530.
    std::snprintf(text, sizeof(text),
                  "%s %s %2" PRId32 " %02" PRId32 ":%02" PRId32 ":%02" PRId32 " GMT%c%02" PRId64 "%02" PRId64
                  " %" PRId32,
                  weekday, kMonthNames[m], date, tod / 3600000, (tod % 3600000) / 60000, (tod % 60000) / 1000,
                  sign, magnitude / 3600000, (magnitude % 3600000) / 60000, d->localYear);
    return global->CreateString(text);
}

void DateToString(const FnCall& call) {
    if (DateObject* d = ThisDate(call))
        call.result->SetString(DateText(call.env, d).GetEntry());
}

const MethodEntry kDateMethods[] = {
    {"getDate", DateGet<Field::kDate, false>},
    {"getDay", DateGet<Field::kDay, false>},
    {"getFullYear", DateGet<Field::kFullYear, false>},
    {"getHours", DateGet<Field::kHours, false>},
    {"getMilliseconds", DateGet<Field::kMilliseconds, false>},
    {"getMinutes", DateGet<Field::kMinutes, false>},
    {"getMonth", DateGet<Field::kMonth, false>},
    {"getSeconds", DateGet<Field::kSeconds, false>},
    {"getTime", DateGetTime},
    {"getTimezoneOffset", DateGetTimezoneOffset},
    {"getYear", DateGet<Field::kYear, false>},
    {"getUTCDate", DateGet<Field::kDate, true>},
    {"getUTCDay", DateGet<Field::kDay, true>},
    {"getUTCFullYear", DateGet<Field::kFullYear, true>},
    {"getUTCHours", DateGet<Field::kHours, true>},
    {"getUTCMilliseconds", DateGet<Field::kMilliseconds, true>},
    {"getUTCMinutes", DateGet<Field::kMinutes, true>},
    {"getUTCMonth", DateGet<Field::kMonth, true>},
    {"getUTCSeconds", DateGet<Field::kSeconds, true>},
    {"getUTCYear", DateGet<Field::kYear, true>},
    {"setDate", DateSet<Field::kDate, false>},
    {"setFullYear", DateSet<Field::kFullYear, false>},
    {"setHours", DateSet<Field::kHours, false>},
    {"setMilliseconds", DateSet<Field::kMilliseconds, false>},
    {"setMinutes", DateSet<Field::kMinutes, false>},
    {"setMonth", DateSet<Field::kMonth, false>},
    {"setSeconds", DateSet<Field::kSeconds, false>},
    {"setTime", DateSetTime},
    {"setYear", DateSet<Field::kYear, false>},
    {"setUTCDate", DateSet<Field::kDate, true>},
    {"setUTCFullYear", DateSet<Field::kFullYear, true>},
    {"setUTCHours", DateSet<Field::kHours, true>},
    {"setUTCMilliseconds", DateSet<Field::kMilliseconds, true>},
    {"setUTCMinutes", DateSet<Field::kMinutes, true>},
    {"setUTCSeconds", DateSet<Field::kSeconds, true>},
    {"setUTCMonth", DateSet<Field::kMonth, true>},
    {"setUTCYear", DateSet<Field::kYear, true>},
    {"toString", DateToString},
    {"valueOf", DateGetTime},
    {nullptr, nullptr},
};

// The time value of a calendar moment from up to seven arguments (year, month, date, hours,
// minutes, seconds, ms): two-digit years are 1900s, months outside 0-11 carry whole years.
double CalendarTime(const FnCall& call) {
    // The year is kept in 64 bits because the month may add or take away whole years; it is tested
    // only after that. Year 99 with month 12 gives 1999 + 1 and month 0, January 2000.
    int64_t year = IntegerArg(call, 0);
    if (year >= 0 && year <= 99)
        year += 1900;
    int32_t monthArg = IntegerArg(call, 1);
    year += FloorDiv(monthArg, 12);
    int32_t month = int32_t(FloorMod(monthArg, 12));
    if (year < INT32_MIN || year > INT32_MAX)
        return NAN;
    double days = double(DaysBeforeYear(int32_t(year)) + MonthStart(int32_t(year), month));
    // Dates count from 1, so one is taken off; without the argument the first of the month is
    // meant.
    if (call.argCount >= 3)
        days += double(IntegerArg(call, 2)) - 1;
    double ms = 0;
    static const double kUnits[4] = {3600000, 60000, 1000, 1};
    // Unlike year, month and date, these are not cut to integers: 1.5 hours add 5400000 ms. The
    // sum is a double, so a NaN among them makes the whole result NaN.
    for (int32_t i = 3; i < 7 && i < call.argCount; ++i)
        ms += call.Arg(i)->ToNumber(call.env) * kUnits[i - 3];
    return days * double(kMsPerDay) + ms;
}

void DateUTC(const FnCall& call) {
    call.result->SetNumber(call.argCount < 2 ? 0 : CalendarTime(call));
}

const MethodEntry kDateStatics[] = {
    {"UTC", DateUTC},
    {nullptr, nullptr},
};

// new Date(): now; new Date(ms): that moment; new Date(y, m, ...): a local calendar moment.
// Each takes the local offset in force at its moment. Date() as a function answers the text of
// now. A time that is no number gives 1970.
void DateConstructor(const FnCall& call) {
    Environment* env = call.env;
    if (!call.construct || !call.ThisHasType(ObjectType::kDate)) {
        if (call.construct)
            return;
        // A temporary Date is made because DateText reads the broken-down fields of a date object.
        // It is released once the text has been stored in the result.
        DateObject* now =
            new (env->GetGlobalContext()->GetHeap()) DateObject(env->GetGlobalContext()->GetCollector());
        if (!now)
            return;
        double ms = dateClock.now();
        // The offset must be set before SetTime, which derives the local fields from it. The same
        // order holds in each branch below.
        now->localOffset = dateClock.offsetAt(ms);
        int64_t t = 0;
        TimeFromNumber(ms, &t);
        now->SetTime(t);
        call.result->SetString(DateText(env, now).GetEntry());
        ReleaseObject(now);
        return;
    }
    auto* d = static_cast<DateObject*>(Object::FromInterface(call.thisObject));
    int64_t t = 0;
    if (call.argCount == 0) {
        double ms = dateClock.now();
        d->localOffset = dateClock.offsetAt(ms);
        TimeFromNumber(ms, &t);
        d->SetTime(t);
        return;
    }
    if (call.argCount == 1) {
        double ms = call.Arg(0)->ToNumber(env);
        // The fallback to 0 comes before the offset is asked, so the offset belongs to the moment
        // that is really stored.
        if (!TimeFromNumber(ms, &t))
            t = 0;
        d->localOffset = dateClock.offsetAt(double(t));
        d->SetTime(t);
        return;
    }
    double local = CalendarTime(call);
    if (!TimeFromNumber(local, &t))
        t = 0;
    // The offset of the moment: first guessed from the local time read as UTC, then taken at
    // the UTC moment that guess gives.
    int32_t guess = dateClock.offsetAt(double(t));
    // The second step matters near a change of the clocks. In a zone that goes from -5 to -4 hours
    // at 07:00 UTC, local 04:00 read as UTC still guesses -5. That puts the moment at 09:00 UTC,
    // where the offset is -4.
    d->localOffset = dateClock.offsetAt(double(t) - guess);
    // The arguments were local time, so the local frame is set and UTC follows from it, the
    // reverse of the branches above.
    d->SetLocalTime(t);
}

Object* CreateDate(Environment* env) {
    GlobalContext* global = env->GetGlobalContext();
    return new (global->GetHeap()) DateObject(global->GetCollector());
}

} // namespace DateNatives

// --- the time record ---

bool IsLeapYear(int32_t year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int64_t DaysBeforeYear(int32_t year) {
    int64_t y = year;
    // Days from 1 January 1970 to 1 January of the year, negative before it. 365 * 1970 is 719050,
    // so 1970 gives 0. The three divisions count the leap years passed: for 1973 the first gives
    // 1, and the sum is 3 * 365 + 1 = 1096. Floor division keeps this right for earlier years:
    // 1968 gives -731.
    return 365 * y + DateNatives::FloorDiv(y - 1969, 4) - DateNatives::FloorDiv(y - 1901, 100) +
           DateNatives::FloorDiv(y - 1601, 400) - 719050;
}

void DateObject::SetTime(int64_t t) {
    time = t;
    // Only the UTC frame is broken down from the time value; the local one follows from its fields
    // and the stored offset, so localOffset must be right before this call.
    DateNatives::BreakDown(t, &utcTimeOfDay, &utcYear, &utcDayOfYear);
    UpdateLocalFromUtc();
}

void DateObject::UpdateLocalFromUtc() {
    localTime = DateNatives::Add64(time, localOffset);
    localYear = utcYear;
    localDayOfYear = utcDayOfYear;
    // The offset is added to the time of day in 64 bits, and Carry corrects the day and year
    // copied just above. That saves a second full breakdown.
    DateNatives::Carry(int64_t(utcTimeOfDay) + localOffset, &localTimeOfDay, &localYear, &localDayOfYear);
}

void DateObject::UpdateUtcFromLocal() {
    // The offset is widened before the sign is changed, because the lowest 32-bit value has no
    // positive counterpart in 32 bits.
    time = DateNatives::Add64(localTime, -int64_t(localOffset));
    utcYear = localYear;
    utcDayOfYear = localDayOfYear;
    DateNatives::Carry(int64_t(localTimeOfDay) - localOffset, &utcTimeOfDay, &utcYear, &utcDayOfYear);
}

void DateObject::SetLocalTime(int64_t t) {
    localTime = t;
    // The mirror of SetTime: the local frame is broken down and UTC is derived from it, with the
    // offset unchanged.
    DateNatives::BreakDown(t, &localTimeOfDay, &localYear, &localDayOfYear);
    UpdateUtcFromLocal();
}

DateClock SetDateClock(DateClock clock) {
    // The old pair is copied before it is replaced, so a caller can put it back by passing the
    // answer in again. A null member brings back the system function for that half alone.
    DateClock old = DateNatives::dateClock;
    DateNatives::dateClock.now = clock.now ? clock.now : DateNatives::SystemNow;
    DateNatives::dateClock.offsetAt = clock.offsetAt ? clock.offsetAt : DateNatives::SystemOffsetAt;
    return old;
}

FunctionRef RegisterDateClass(GlobalContext* global) {
    FunctionRef ctor = BuildBuiltinClass<PrototypeOf<DateObject>>(
        global, {ValueClassId::kDate, DateNatives::DateConstructor, DateNatives::CreateDate,
                 DateNatives::kDateMethods});
    return BuildClassWithStatics(global, ctor, DateNatives::kDateStatics);
}

} // namespace AS2
} // namespace Rediduduv
