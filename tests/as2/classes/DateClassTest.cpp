// Date: the time record against the C library's UTC calendar, the normalisers' carries, the
// getters and setters of both frames under fixed local offsets, toString, Date.UTC against day
// counts worked by hand, and the constructor with an injected clock.
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <limits>
#include <string>

#include "as2/classes/ValueClassRig.h"

using namespace Rediduduv;
using namespace Rediduduv::AS2;
using Rediduduv::AS2::Test::Rig;
using Rediduduv::AS2::Test::ValueRig;

namespace {

// Checks script dates against two outside references: the C library's gmtime_r and timegm, and
// counts or texts worked out by hand. Utc turns calendar parts into an expected time, and Gm turns
// a time into expected fields; local fields come from Gm after the offset is added to the time.
// DateRig calls the script methods by name, while a few checks read or write the DateObject fields
// directly. Where a test needs a fixed offset or moment, its FixedZone is declared before the rig,
// so it is in force for every date the rig makes and outlives the rig.
const double kDay = 86400000.0;

// FixedOffset and FixedNow are plain functions with no object to carry state, so the values they
// answer sit in these two globals.
int32_t fixedOffset = 0;
double fixedNow = 0;
int32_t FixedOffset(double) {
    return fixedOffset;
}
double FixedNow() {
    return fixedNow;
}

// Every new date takes this offset; the clock reads fixedNow.
class FixedZone {
public:
    // Both globals are written before the clock is swapped in, so its first reading is already the
    // chosen one. The destructor puts back the former clock but leaves the globals as they are, so
    // zones are meant to follow one another, not to nest.
    explicit FixedZone(int32_t offset, double now = 0) {
        fixedOffset = offset;
        fixedNow = now;
        old_ = SetDateClock({FixedNow, FixedOffset});
    }
    ~FixedZone() { SetDateClock(old_); }

private:
    DateClock old_;
};

// The C library's UTC breakdown of a millisecond time.
struct Broken {
    int year, month, date, hours, minutes, seconds, ms, weekday, yday;
};
// Splits a time into whole seconds and 0 to 999 milliseconds, also before 1970.
Broken Gm(int64_t ms) {
    // Division truncates towards zero, so negative times are rounded down by hand. For -1 this
    // gives -((1 + 999) / 1000) = -1 second, which leaves -1 + 1000 = 999 ms; for -1000 it gives
    // -1 second and 0 ms.
    int64_t secs = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
    time_t t = time_t(secs);
    std::tm tm{};
    gmtime_r(&t, &tm);
    return {tm.tm_year + 1900,     tm.tm_mon,  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
            int(ms - secs * 1000), tm.tm_wday, tm.tm_yday};
}
// The month counts from 0, as in scripts and in std::tm, while the year is the full one. There is
// no milliseconds part, so callers add it to the result, as in Utc(1900, 1, 28, 12) + 345.
double Utc(int year, int month, int date, int h = 0, int m = 0, int s = 0) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month;
    tm.tm_mday = date;
    tm.tm_hour = h;
    tm.tm_min = m;
    tm.tm_sec = s;
    return double(timegm(&tm)) * 1000.0;
}

struct DateRig : ValueRig {
    Value NewDate(double ms) { return New("Date", {Num(ms)}); }
    // This overload hides the rig's Get for reading members, so a test that needs that one has to
    // write rig.Rig::Get.
    double Get(const Value& d, const char* method) { return Number(Call(d, method)); }
    void Set(const Value& d, const char* method, double x) { Call(d, method, {Num(x)}); }
    std::string Str(const Value& d) { return Text(Call(d, "toString")); }
    // The cast is unchecked: the value must hold an instance of Date.
    DateObject* Record(const Value& d) { return static_cast<DateObject*>(d.GetObject()); }
};

} // namespace

TEST(AS2Date, BreakdownMatchesTheCalendarBothSidesOf1970) {
    const double times[] = {0,
                            -1,
                            -kDay,
                            951782400000.0,                // 2000-02-29
                            Utc(1969, 11, 31, 23, 59, 59), // a second before 1970
                            Utc(1900, 1, 28, 12) + 345,
                            Utc(1900, 2, 1),
                            Utc(1600, 1, 29, 6, 7, 8),
                            Utc(1, 0, 1),
                            Utc(-400, 5, 15, 3),
                            Utc(2100, 2, 1, 0, 0, 1),
                            Utc(2400, 11, 31, 23, 59, 59) + 999,
                            Utc(275000, 6, 4)};
    // One hour east, then five and a half hours and half an hour west. The offsets that are not
    // whole hours also make the local minutes differ from the UTC ones.
    for (int32_t offset : {0, 3600000, -19800000, -1800000}) {
        FixedZone zone(offset);
        DateRig rig;
        for (double t : times) {
            Value d = rig.NewDate(t);
            Broken u = Gm(int64_t(t));
            // The local frame is the UTC calendar of the shifted time, so the same Gm serves both.
            // Time 0 with offset -1800000 breaks down as 23:30 on 31 December 1969.
            Broken l = Gm(int64_t(t) + offset);
            SCOPED_TRACE(std::to_string(int64_t(t)) + " offset " + std::to_string(offset));
            EXPECT_EQ(rig.Get(d, "getTime"), t);
            EXPECT_EQ(rig.Get(d, "getUTCFullYear"), u.year);
            // Years before 1900 come out negative here: 1600 is expected as -300.
            EXPECT_EQ(rig.Get(d, "getUTCYear"), u.year - 1900);
            EXPECT_EQ(rig.Get(d, "getUTCMonth"), u.month);
            EXPECT_EQ(rig.Get(d, "getUTCDate"), u.date);
            EXPECT_EQ(rig.Get(d, "getUTCDay"), u.weekday);
            EXPECT_EQ(rig.Get(d, "getUTCHours"), u.hours);
            EXPECT_EQ(rig.Get(d, "getUTCMinutes"), u.minutes);
            EXPECT_EQ(rig.Get(d, "getUTCSeconds"), u.seconds);
            EXPECT_EQ(rig.Get(d, "getUTCMilliseconds"), u.ms);
            // The day of the year is compared on the record itself, counted from 0 like tm_yday.
            EXPECT_EQ(rig.Record(d)->utcDayOfYear, u.yday);
            EXPECT_EQ(rig.Get(d, "getFullYear"), l.year);
            EXPECT_EQ(rig.Get(d, "getYear"), l.year - 1900);
            EXPECT_EQ(rig.Get(d, "getMonth"), l.month);
            EXPECT_EQ(rig.Get(d, "getDate"), l.date);
            EXPECT_EQ(rig.Get(d, "getDay"), l.weekday);
            EXPECT_EQ(rig.Get(d, "getHours"), l.hours);
            EXPECT_EQ(rig.Get(d, "getMinutes"), l.minutes);
            EXPECT_EQ(rig.Get(d, "getSeconds"), l.seconds);
            EXPECT_EQ(rig.Get(d, "getMilliseconds"), l.ms);
            EXPECT_EQ(rig.Record(d)->localDayOfYear, l.yday);
            EXPECT_EQ(rig.Get(d, "valueOf"), t);
        }
    }
}

// Works on a bare DateObject, without script calls, to see how each frame's year, day of year and
// time of day are kept in step.
TEST(AS2Date, RecordAndNormalisersCarryDaysAndYears) {
    ValueRig rig;
    DateObject d(&rig.collector);
    d.SetTime(0);
    EXPECT_EQ(d.utcYear, 1970);
    EXPECT_EQ(d.utcDayOfYear, 0);
    EXPECT_EQ(d.utcTimeOfDay, 0);
    EXPECT_EQ(d.localYear, 1970);
    d.SetTime(951782400000);
    EXPECT_EQ(d.utcYear, 2000);
    // 29 February is day 31 + 28 = 59 when 1 January is day 0.
    EXPECT_EQ(d.utcDayOfYear, 59);
    // -1 is the last millisecond of 1969, a Wednesday.
    d.SetTime(-1);
    EXPECT_EQ(d.utcYear, 1969);
    EXPECT_EQ(d.utcDayOfYear, 364);
    EXPECT_EQ(d.utcTimeOfDay, 86399999);

    // One hour east: 23:30 UTC on 31 December is 00:30 of the next year locally.
    d.localOffset = 3600000;
    // SetTime applies the localOffset already stored in the object, so the offset has to be
    // assigned first.
    d.SetTime(int64_t(Utc(1999, 11, 31, 23, 30)));
    EXPECT_EQ(d.localYear, 2000);
    EXPECT_EQ(d.localDayOfYear, 0);
    EXPECT_EQ(d.localTimeOfDay, 1800000);
    EXPECT_EQ(d.localTime, d.time + 3600000);

    // A local 1 January 00:30 is 23:30 UTC on the last day of the year before, whose number
    // depends on that year being leap (2000) or not (2001).
    for (int year : {2001, 2002}) {
        // UpdateUtcFromLocal starts from the local frame, so all four local fields are set to
        // agree with each other before the call. The results are then read from the UTC fields and
        // from time.
        d.localYear = year;
        d.localDayOfYear = 0;
        d.localTimeOfDay = 1800000;
        d.localTime = int64_t(Utc(year, 0, 1, 0, 30));
        d.UpdateUtcFromLocal();
        EXPECT_EQ(d.utcYear, year - 1);
        // 31 December is day 365 of the leap year 2000 but day 364 of 2001.
        EXPECT_EQ(d.utcDayOfYear, year == 2001 ? 365 : 364);
        EXPECT_EQ(d.utcTimeOfDay, 84600000);
        EXPECT_EQ(d.time, int64_t(Utc(year - 1, 11, 31, 23, 30)));
    }

    // One hour west: 00:30 UTC on 1 January is 23:30 on 31 December locally.
    d.localOffset = -3600000;
    d.SetTime(int64_t(Utc(2101, 0, 1, 0, 30)));
    EXPECT_EQ(d.localYear, 2100);
    EXPECT_EQ(d.localDayOfYear, 364); // 2100 is no leap year
    EXPECT_EQ(d.localTimeOfDay, 84600000);

    EXPECT_TRUE(IsLeapYear(2000));
    EXPECT_FALSE(IsLeapYear(1900));
    EXPECT_FALSE(IsLeapYear(2100));
    // The four-year rule also holds for years below zero.
    EXPECT_TRUE(IsLeapYear(-4));
    // Days are counted from 1970 and are negative before it. 1968 gives -(366 + 365) = -731, and
    // 2000 gives 30 * 365 plus 7 leap days = 10957.
    EXPECT_EQ(DaysBeforeYear(1970), 0);
    EXPECT_EQ(DaysBeforeYear(1969), -365);
    EXPECT_EQ(DaysBeforeYear(1968), -731);
    EXPECT_EQ(DaysBeforeYear(2000), 10957);
    rig.Collect();
}

// The two month setters differ when the new month is too short. From 31 January 2001, setMonth(1)
// stops at 28 February, while setUTCMonth(1) runs on to 3 March. Months outside 0 to 11 carry into
// the year: -13 from 2000 is December 1998. The offset is 0, so one expected time fits local and
// UTC setters alike.
TEST(AS2Date, MonthSettersClampOrRunOnAndCarryYears) {
    FixedZone zone(0);
    DateRig rig;
    struct Case {
        double start;
        const char* method;
        double x;
        double expected;
    } cases[] = {
        {Utc(2001, 0, 31, 5), "setMonth", 1, Utc(2001, 1, 28, 5)},
        {Utc(2000, 0, 31, 5), "setMonth", 1, Utc(2000, 1, 29, 5)},
        {Utc(2001, 0, 31, 5), "setUTCMonth", 1, Utc(2001, 2, 3, 5)},
        {Utc(2000, 0, 31, 5), "setUTCMonth", 1, Utc(2000, 2, 2, 5)},
        {Utc(2000, 0, 15), "setMonth", 13, Utc(2001, 1, 15)},
        {Utc(2000, 0, 15), "setMonth", -1, Utc(1999, 11, 15)},
        {Utc(2000, 0, 15), "setUTCMonth", 25, Utc(2002, 1, 15)},
        {Utc(2000, 0, 15), "setUTCMonth", -13, Utc(1998, 11, 15)},
        {Utc(2005, 5, 10, 8), "setYear", 99, Utc(1999, 5, 10, 8)},
        {Utc(1999, 5, 10), "setYear", 5, Utc(1905, 5, 10)},
        {Utc(2000, 2, 1), "setFullYear", 2001, Utc(2001, 2, 1)},
        {Utc(2001, 2, 2), "setUTCFullYear", 2004, Utc(2004, 2, 2)},
        {Utc(2000, 1, 29), "setFullYear", 2001, Utc(2001, 2, 1)},
        {Utc(1970, 5, 1), "setFullYear", 1968, Utc(1968, 5, 1)},
        {Utc(1970, 5, 1), "setUTCFullYear", 1966, Utc(1966, 5, 1)},
        {Utc(1970, 0, 10), "setDate", 31, Utc(1970, 0, 31)},
        {Utc(1970, 0, 10), "setUTCDate", 32, Utc(1970, 1, 1)},
        {Utc(1970, 0, 10, 12), "setHours", 25, Utc(1970, 0, 11, 1)},
        {Utc(1970, 0, 10, 12), "setUTCMinutes", -1, Utc(1970, 0, 10, 11, 59)},
        {Utc(1970, 0, 10, 12), "setSeconds", 61, Utc(1970, 0, 10, 12, 1, 1)},
        {Utc(1970, 0, 10, 12), "setMilliseconds", 1500, Utc(1970, 0, 10, 12, 0, 1) + 500},
    };
    for (const auto& c : cases) {
        Value d = rig.NewDate(c.start);
        rig.Set(d, c.method, c.x);
        EXPECT_EQ(rig.Get(d, "getTime"), c.expected) << c.method << "(" << c.x << ") from " << c.start;
        // The other frame was recomputed: the local fields agree with the new time.
        Broken l = Gm(int64_t(c.expected));
        EXPECT_EQ(rig.Get(d, "getDate"), l.date) << c.method;
        EXPECT_EQ(rig.Get(d, "getHours"), l.hours) << c.method;
    }
    // Year 100 and 99 as given by setYear and setFullYear.
    Value d = rig.NewDate(Utc(2000, 5, 1));
    // setYear reads 99 as 1999 and 5 as 1905 in the cases above, but takes 100 as it stands.
    // setFullYear never adds 1900, so 99 is the year 99.
    rig.Set(d, "setYear", 100);
    EXPECT_EQ(rig.Get(d, "getFullYear"), 100);
    rig.Set(d, "setFullYear", 99);
    EXPECT_EQ(rig.Get(d, "getFullYear"), 99);
    EXPECT_EQ(rig.Get(d, "getMonth"), 5);
}

// Utc(...) - offset is the UTC moment at which a local clock shows those calendar parts. Each
// setter works on the result of the one before, so the expected times build up step by step.
TEST(AS2Date, LocalSettersUnderOffsetsMoveTheUtcTime) {
    for (int32_t offset : {3600000, -19800000, -1800000}) {
        FixedZone zone(offset);
        DateRig rig;
        // Local noon of 15 March 2001 from a UTC moment near it.
        Value d = rig.NewDate(Utc(2001, 2, 15, 12) - offset);
        EXPECT_EQ(rig.Get(d, "getHours"), 12);
        rig.Set(d, "setHours", 0);
        EXPECT_EQ(rig.Get(d, "getTime"), Utc(2001, 2, 15) - offset);
        rig.Set(d, "setMonth", 0);
        EXPECT_EQ(rig.Get(d, "getTime"), Utc(2001, 0, 15) - offset);
        rig.Set(d, "setDate", 1);
        EXPECT_EQ(rig.Get(d, "getTime"), Utc(2001, 0, 1) - offset);
        Broken u = Gm(int64_t(Utc(2001, 0, 1) - offset));
        EXPECT_EQ(rig.Get(d, "getUTCFullYear"), u.year);
        EXPECT_EQ(rig.Get(d, "getUTCDate"), u.date);
        EXPECT_EQ(rig.Get(d, "getUTCHours"), u.hours);
        // The sign is turned round and the unit is minutes: an offset of 3600000 reads as -60, and
        // -19800000 as 330.
        EXPECT_EQ(rig.Get(d, "getTimezoneOffset"), -(offset / 60000));
    }
}

// A one-digit day is padded with a space, milliseconds are dropped, and the zone is written as
// sign, hours and minutes. An offset of -1800000 is -0030, so the sign has to survive an hours
// part of zero.
TEST(AS2Date, ToStringWritesTheLocalDateAndTheZone) {
    struct Case {
        int32_t offset;
        double t;
        const char* text;
    } cases[] = {
        {0, -1, "Wed Dec 31 23:59:59 GMT+0000 1969"},
        {0, -kDay, "Wed Dec 31 00:00:00 GMT+0000 1969"},
        {0, 0, "Thu Jan  1 00:00:00 GMT+0000 1970"},
        {3600000, Utc(1999, 11, 31, 23, 30), "Sat Jan  1 00:30:00 GMT+0100 2000"},
        {-19800000, Utc(2004, 1, 29, 12, 5, 9), "Sun Feb 29 06:35:09 GMT-0530 2004"},
        {-1800000, Utc(1970, 0, 1), "Wed Dec 31 23:30:00 GMT-0030 1969"},
    };
    // The zone and the rig are made anew for each case, because a date takes its offset when it is
    // created.
    for (const auto& c : cases) {
        FixedZone zone(c.offset);
        DateRig rig;
        EXPECT_EQ(rig.Str(rig.NewDate(c.t)), c.text);
    }
    FixedZone zone(3600000);
    DateRig rig;
    EXPECT_EQ(rig.Get(rig.NewDate(0), "getTimezoneOffset"), -60);
}

TEST(AS2Date, UtcCountsDaysOnBothSidesOf1970) {
    DateRig rig;
    Value utc = rig.Static("Date", "UTC");
    // UTC is a static, so it is called with a null this.
    auto call = [&](std::vector<Value> args) { return rig.Number(rig.CallValue(utc, nullptr, args)); };
    // Days from 1 January of the year to 1970, counted by hand: 1968 and 1969 (one leap year);
    // 1900 to 1970 (17 leap years, 1900 not one); 1600 to 1970 (93 multiples of four, less
    // 1700, 1800, 1900); 1 reads as 1901 (17 leap years in 69).
    EXPECT_EQ(call({Rig::Num(1968), Rig::Num(0)}), -731 * kDay);
    EXPECT_EQ(call({Rig::Num(1900), Rig::Num(0)}), -(70 * 365 + 17) * kDay);
    EXPECT_EQ(call({Rig::Num(1600), Rig::Num(0)}), -(370 * 365 + 90) * kDay);
    EXPECT_EQ(call({Rig::Num(1), Rig::Num(0)}), -(69 * 365 + 17) * kDay);
    EXPECT_EQ(call({Rig::Num(2000), Rig::Num(0)}), 10957 * kDay);
    EXPECT_EQ(call({Rig::Num(99), Rig::Num(0), Rig::Num(1)}), Utc(1999, 0, 1));
    // With fewer than two arguments the answer is 0, not the start of the given year.
    EXPECT_EQ(call({Rig::Num(2000)}), 0);
    EXPECT_EQ(call({}), 0);
    // Month 12 is January of the next year, 13 February, -1 December of the year before.
    EXPECT_EQ(call({Rig::Num(2000), Rig::Num(12)}), Utc(2001, 0, 1));
    EXPECT_EQ(call({Rig::Num(2000), Rig::Num(13)}), Utc(2001, 1, 1));
    EXPECT_EQ(call({Rig::Num(2000), Rig::Num(-1)}), Utc(1999, 11, 1));
    // The time parts are not truncated.
    EXPECT_EQ(call({Rig::Num(1970), Rig::Num(0), Rig::Num(2), Rig::Num(1.5), Rig::Num(2), Rig::Num(3),
                    Rig::Num(4.25)}),
              kDay + 5400000 + 120000 + 3000 + 4.25);
}

TEST(AS2Date, BadArgumentsAndThisChangeNothing) {
    FixedZone zone(0);
    DateRig rig;
    Value d = rig.NewDate(Utc(1985, 6, 7, 8, 9, 10));
    const double before = rig.Get(d, "getTime");
    // A setter called without its argument must leave the time alone.
    for (const char* method : {"setTime", "setDate", "setMonth", "setHours", "setUTCFullYear", "setYear"})
        rig.Call(d, method);
    EXPECT_EQ(rig.Get(d, "getTime"), before);
    rig.Set(d, "setTime", std::numeric_limits<double>::quiet_NaN());
    rig.Set(d, "setTime", INFINITY);
    rig.Set(d, "setTime", -INFINITY);
    // 1e19 is finite but beyond a 64-bit integer, whose largest value is about 9.2e18, so it is
    // refused like the infinities.
    rig.Set(d, "setTime", 1e19);
    EXPECT_EQ(rig.Get(d, "getTime"), before);
    // The fraction is cut towards zero, so -2.5 becomes -2, which lies 998 ms into the last second
    // of 1969.
    rig.Set(d, "setTime", -2.5);
    EXPECT_EQ(rig.Get(d, "getTime"), -2);
    EXPECT_EQ(rig.Get(d, "getUTCMilliseconds"), 998);

    Value plain = rig.New("Object");
    // The getter is taken from the prototype so that it can be called on an object that is not a
    // Date. The call must answer undefined and log the error.
    Value getter = rig.Rig::Get(rig.Prototype("Date").GetObject(), "getTime");
    Value r = rig.CallValue(getter, plain.GetObject()->GetInterface());
    EXPECT_TRUE(r.IsUndefined());
    EXPECT_TRUE(rig.Logged("Error: Null or invalid 'this' is used for a method of Date class.\n"));
}

TEST(AS2Date, ConstructorTakesNowMomentsOrLocalCalendarTimes) {
    FixedZone zone(3600000, Utc(2010, 3, 5, 6, 7, 8) + 9);
    DateRig rig;
    Value now = rig.New("Date");
    EXPECT_EQ(rig.Get(now, "getTime"), Utc(2010, 3, 5, 6, 7, 8) + 9);
    EXPECT_EQ(rig.Get(now, "getHours"), 7);
    // Date called as a function answers the current local time as text, not an object.
    EXPECT_EQ(rig.Text(rig.CallValue(rig.Global("Date"), nullptr)), "Mon Apr  5 07:07:08 GMT+0100 2010");

    Value local = rig.New("Date", {Rig::Num(2000), Rig::Num(0), Rig::Num(1)});
    // The parts are local, so midnight one hour east of UTC is an hour earlier in UTC.
    EXPECT_EQ(rig.Get(local, "getTime"), Utc(2000, 0, 1) - 3600000);
    EXPECT_EQ(rig.Get(local, "getDate"), 1);
    EXPECT_EQ(rig.Get(local, "getHours"), 0);
    Value full = rig.New("Date", {Rig::Num(99), Rig::Num(11), Rig::Num(31), Rig::Num(23), Rig::Num(59),
                                  Rig::Num(58), Rig::Num(7)});
    EXPECT_EQ(rig.Get(full, "getTime"), Utc(1999, 11, 31, 23, 59, 58) + 7 - 3600000);
    Value nan = rig.New("Date", {Rig::Num(std::numeric_limits<double>::quiet_NaN())});
    // A NaN moment gives time 0 rather than an invalid date.
    EXPECT_EQ(rig.Get(nan, "getTime"), 0);
}
