// The Date class under several POSIX zones: construction forms, getters and setters local and
// UTC, the text forms, Date.UTC and Date.parse, the prototype, and the daylight-saving rules
// (the offset in force at the new time) on a zone with summer time.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>

#include "tests/as3/classes/toplevel/ToplevelFixture.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;

namespace {

// Sets TZ for the life of the object.
class ZoneScope {
public:
    explicit ZoneScope(const char* zone) {
        if (const char* old = getenv("TZ")) {
            had_ = true;
            old_ = old;
        }
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneScope() {
        if (had_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool had_ = false;
    std::string old_;
};

constexpr double kHour = 3600000;

class DateClassTest : public Test::ToplevelFixture {
public:
    AS3Value DateClass() {
        PropRef ref;
        vm->FindScopeProperty(vm->GetGlobalValue(), Name("Date"), AS3Object::kModeGet, ref);
        AS3Value v;
        EXPECT_TRUE(ref.IsFound() && ref.GetValue(*vm, v, false));
        return v;
    }
    AS3Value New(std::vector<AS3Value> args) {
        AS3Value out;
        static_cast<AS3Object*>(DateClass().AsObject())->Construct(out, uint32_t(args.size()), args.data());
        return out;
    }
    double Num(const AS3Value& self, const char* name, std::vector<AS3Value> args = {}) {
        return Number(Call(self, name, std::move(args)));
    }
    double UTC(std::vector<AS3Value> args) { return Number(Call(DateClass(), "UTC", std::move(args))); }
    static AS3Object* Obj(const AS3Value& v) { return static_cast<AS3Object*>(v.AsObject()); }
};

TEST_F(DateClassTest, FoundByNameWithWritableClassAndPrototype) {
    auto* date = static_cast<Class*>(DateClass().AsObject());
    ASSERT_NE(date, nullptr);
    AS3Value fn(int32_t(1));
    EXPECT_TRUE(date->SetProperty(Name("now"), fn));
    AS3Object* proto = date->GetPrototype();
    ASSERT_NE(proto, nullptr);
    // The prototype is a Date that never held a time.
    EXPECT_EQ(Text(Call(AS3Value(proto), "toString")), "Invalid Date");
    EXPECT_TRUE(proto->SetProperty(Name("toString"), fn));
    EXPECT_FALSE(vm->IsExceptionPending());
    AS3Value d = New({});
    EXPECT_TRUE(Obj(d)->SetProperty(Name("extra"), fn));
    AS3Value got;
    ASSERT_TRUE(Obj(d)->GetProperty(Name("toString"), got));
    EXPECT_EQ(got.AsInt(), 1);
    EXPECT_EQ(Obj(d)->GetTraits()->GetTypeCode(), kTypeDate);
}

TEST_F(DateClassTest, ConstructionForms) {
    ZoneScope zone("UTC0");
    EXPECT_FALSE(std::isnan(Num(New({}), "getTime")));
    EXPECT_EQ(Num(New({N(0)}), "getTime"), 0);
    EXPECT_EQ(Num(New({N(8.64e15)}), "getTime"), 8.64e15);
    EXPECT_TRUE(std::isnan(Num(New({N(8.64e15 + 1)}), "getTime")));
    EXPECT_TRUE(std::isnan(Num(New({AS3Value((GCObject*)nullptr)}), "getTime")));
    EXPECT_TRUE(std::isnan(Num(New({AS3Value()}), "getTime")));
    EXPECT_EQ(Num(New({S("Jan 2 1970 UTC")}), "getTime"), 86400000);
    EXPECT_EQ(Num(New({S("Jan 2 1970")}), "getTime"), 86400000);
    EXPECT_EQ(Num(New({I(70), I(0)}), "getTime"), 0);
    EXPECT_EQ(Num(New({I(2000), I(0), I(1), I(0), I(0), I(0), N(0.9)}), "getTime"), 946684800000);
    // A date converts to its text: the constructor reads it back.
    AS3Value copy = New({New({N(1000.0 * 86400)})});
    EXPECT_EQ(Num(copy, "getTime"), 86400000);
    // Non-finite components give an invalid date, huge finite ones one out of range.
    EXPECT_TRUE(std::isnan(Num(New({I(2000), I(0), I(1), N(NAN)}), "getTime")));
    EXPECT_TRUE(std::isnan(Num(New({I(2000), I(0), I(1), N(INFINITY)}), "getTime")));
    EXPECT_TRUE(std::isnan(Num(New({I(2000), I(0), I(1), N(1e10)}), "getTime")));
    EXPECT_EQ(Num(New({I(2000), I(0), I(1), N(2147483648.0)}), "getTime"),
              946684800000 + 2147483648.0 * kHour);
    // Called as a function: the text of now.
    AS3Value k = DateClass(), text;
    ASSERT_TRUE(static_cast<AS3Object*>(k.AsObject())->Call(AS3Value(), text, 1, &k));
    ASSERT_TRUE(text.IsString());
    EXPECT_NE(Text(text).find("GMT+0000"), std::string::npos);
}

TEST_F(DateClassTest, ClassUTCAndParse) {
    ZoneScope zone("UTC0");
    EXPECT_EQ(UTC({I(70), I(0)}), 0);
    EXPECT_EQ(UTC({I(2000), I(0), I(1), I(0), I(0), I(0), N(0.9)}), 946684800000);
    EXPECT_EQ(UTC({I(2000), I(12)}), UTC({I(2001), I(0)}));
    EXPECT_EQ(UTC({I(99), I(0)}), 915148800000);
    EXPECT_EQ(UTC({I(100), I(0)}), -59011459200000);
    EXPECT_EQ(UTC({I(-1), I(0)}), -62198755200000);
    EXPECT_TRUE(std::isnan(UTC({I(2000)})));
    EXPECT_TRUE(std::isnan(UTC({})));
    EXPECT_EQ(Number(Call(DateClass(), "parse", {S("Thu Jan 1 00:00:00 GMT+0100 1970")})), -kHour);
    EXPECT_TRUE(std::isnan(Number(Call(DateClass(), "parse", {S("1970-01-02")}))));
}

TEST_F(DateClassTest, GettersSettersAndTexts) {
    ZoneScope zone("UTC0");
    AS3Value d = New({N(0)});
    EXPECT_EQ(Num(d, "getDay"), 4);
    EXPECT_EQ(Number(Get(d, "day")), 4);
    EXPECT_EQ(Text(Call(d, "toUTCString")), "Thu Jan 1 00:00:00 1970 UTC");
    EXPECT_EQ(Text(Call(d, "toString")), "Thu Jan 1 00:00:00 GMT+0000 1970");
    AS3Value neg = New({N(-1)});
    EXPECT_EQ(Num(neg, "getUTCDay"), 3);
    EXPECT_EQ(Number(Get(neg, "millisecondsUTC")), 999);
    EXPECT_EQ(Number(Get(neg, "secondsUTC")), 59);
    EXPECT_EQ(Number(Get(neg, "fullYearUTC")), 1969);

    EXPECT_EQ(Num(d, "setTime", {N(-1.5)}), -1);
    EXPECT_TRUE(std::isnan(Num(d, "setTime")));
    EXPECT_EQ(Text(Call(d, "toString")), "Invalid Date");
    EXPECT_TRUE(std::isnan(Num(d, "getFullYear")));
    EXPECT_TRUE(std::isnan(Num(d, "setMonth", {I(3)})));
    EXPECT_TRUE(std::isnan(Number(Get(d, "timezoneOffset"))));

    Set(d, "time", N(0));
    EXPECT_EQ(Num(d, "setDate"), 0); // no argument: unchanged
    EXPECT_EQ(Num(d, "setHours", {I(25)}), 25 * kHour);
    EXPECT_EQ(Num(d, "getDate"), 2);
    EXPECT_EQ(Num(d, "setMonth", {I(12)}), UTC({I(1971), I(0), I(2), I(1)}));
    EXPECT_EQ(Num(d, "setMonth", {I(-1), I(5)}), UTC({I(1970), I(11), I(5), I(1)}));
    EXPECT_EQ(Num(d, "setFullYear", {I(2004), I(1), I(29)}), UTC({I(2004), I(1), I(29), I(1)}));
    EXPECT_EQ(Num(d, "setUTCMinutes", {I(2), I(3), I(4)}),
              UTC({I(2004), I(1), I(29), I(1), I(2), I(3), I(4)}));
    Set(d, "month", I(2));
    EXPECT_EQ(Number(Get(d, "month")), 2);
    Set(d, "hoursUTC", I(23));
    EXPECT_EQ(Number(Get(d, "hours")), 23);
    Set(d, "milliseconds", I(999));
    EXPECT_EQ(Number(Get(d, "millisecondsUTC")), 999);

    // A conversion that raises stops the setter with the date unchanged, even after earlier
    // arguments converted.
    double before = Num(d, "getTime");
    AS3Value thrower;
    ASSERT_TRUE(
        vm->GetBuiltinInstanceTraits(VM::kClassObject)->GetConstructor()->Construct(thrower, 0, nullptr));
    AS3Value fnNotCallable(int32_t(5));
    Obj(thrower)->SetProperty(Name("valueOf"), fnNotCallable);
    Obj(thrower)->SetProperty(Name("toString"), fnNotCallable);
    Call(d, "setHours", {I(3), thrower});
    EXPECT_NE(TakeError(), 0);
    EXPECT_EQ(Num(d, "getTime"), before);
}

// Each zone: the local fields of one instant, the offset texts and the offset in minutes.
TEST_F(DateClassTest, ZonesWithoutDaylightSaving) {
    struct Case {
        const char* zone;
        const char* text;
        double offsetMinutes;
        double localHours;
    } cases[] = {
        {"UTC0", "Thu Jan 1 00:00:00 GMT+0000 1970", 0, 0},
        {"IST-5:30", "Thu Jan 1 05:30:00 GMT+0530 1970", -330, 5},
        {"<-03>3", "Wed Dec 31 21:00:00 GMT-0300 1969", 180, 21},
    };
    for (const Case& c : cases) {
        ZoneScope zone(c.zone);
        AS3Value d = New({N(0)});
        EXPECT_EQ(Text(Call(d, "toString")), c.text) << c.zone;
        EXPECT_EQ(Num(d, "getTimezoneOffset"), c.offsetMinutes) << c.zone;
        EXPECT_EQ(Num(d, "getHours"), c.localHours) << c.zone;
        // Local components and texts without a zone read in the zone.
        EXPECT_EQ(Num(New({I(1970), I(0), I(1)}), "getTime"), c.offsetMinutes * 60000) << c.zone;
        EXPECT_EQ(Number(Call(DateClass(), "parse", {S("Jan 1 1970")})), c.offsetMinutes * 60000) << c.zone;
        EXPECT_EQ(Num(New({S("Jan 1 1970")}), "getTime"), c.offsetMinutes * 60000) << c.zone;
        // A local setter keeps the local reading.
        EXPECT_EQ(Num(d, "setHours", {I(10), I(0)}),
                  10 * kHour + c.offsetMinutes * 60000 - (c.localHours > 12 ? 86400000 : 0))
            << c.zone;
    }
}

TEST_F(DateClassTest, DaylightSavingUsesTheOffsetInForceAtTheNewTime) {
    ZoneScope zone("CET-1CEST,M3.5.0,M10.5.0/3");
    const double summerNoonUtc = UTC({I(2020), I(6), I(1), I(10)}); // 12:00 CEST
    // Components and texts without a zone: the summer offset applies.
    EXPECT_EQ(Num(New({I(2020), I(6), I(1), I(12)}), "getTime"), summerNoonUtc);
    EXPECT_EQ(Number(Call(DateClass(), "parse", {S("Jul 1 2020 12:00:00")})), summerNoonUtc);
    EXPECT_EQ(Num(New({S("Jul 1 2020 12:00:00")}), "getTime"), summerNoonUtc);
    EXPECT_EQ(Num(New({I(2020), I(0), I(15), I(12)}), "getTime"), UTC({I(2020), I(0), I(15), I(11)}));

    // A local setter crossing into summer: the new time under the summer offset, and the getters
    // and texts agree at once.
    AS3Value d = New({I(2020), I(0), I(15), I(12)});
    EXPECT_EQ(Num(d, "getTimezoneOffset"), -60);
    EXPECT_EQ(Num(d, "setMonth", {I(6), I(1)}), summerNoonUtc);
    EXPECT_EQ(Num(d, "getHours"), 12);
    EXPECT_EQ(Num(d, "getTimezoneOffset"), -120);
    EXPECT_EQ(Text(Call(d, "toString")), "Wed Jul 1 12:00:00 GMT+0200 2020");
    // And back into winter through a UTC setter.
    Call(d, "setUTCMonth", {I(0)});
    EXPECT_EQ(Num(d, "getTimezoneOffset"), -60);
    EXPECT_EQ(Num(d, "getHours"), 11);
    // setTime and the time property take the offset of the value.
    Set(d, "time", N(summerNoonUtc));
    EXPECT_EQ(Text(Call(d, "toTimeString")), "12:00:00 GMT+0200");
}

// The language asks whether daylight saving would be in force under the zone's present rule,
// not under the rule of the date's own year. In 1998 this zone's saving ran from the first Sunday
// of April to the last Sunday of October; its present rule runs from the second Sunday of March
// to the first Sunday of November (8 March and 1 November in 1998).
TEST_F(DateClassTest, DaylightSavingOfAPastYearFollowsTheZonesPresentRule) {
    ZoneScope zone("America/Los_Angeles");
    struct Row {
        int month, day;
        double offsetMinutes;
    } rows[] = {
        {0, 15, 480}, {2, 7, 480},  {2, 8, 420},  {3, 1, 420},  {6, 1, 420},
        {9, 28, 420}, {9, 31, 420}, {10, 1, 480}, {11, 1, 480},
    };
    for (const Row& r : rows) {
        AS3Value d = New({I(1998), I(r.month), I(r.day), I(12)});
        EXPECT_EQ(Num(d, "getTimezoneOffset"), r.offsetMinutes) << r.month << "/" << r.day;
        EXPECT_EQ(Num(d, "getHours"), 12) << r.month << "/" << r.day;
        EXPECT_EQ(Num(d, "getTime"), UTC({I(1998), I(r.month), I(r.day), I(12)}) + r.offsetMinutes * 60000)
            << r.month << "/" << r.day;
    }
    EXPECT_EQ(Text(Call(New({I(1998), I(2), I(8), I(12)}), "toString")), "Sun Mar 8 12:00:00 GMT-0700 1998");
    // A year of the same kind far in the past (1970 starts on a Thursday and is not leap, as
    // 1998 is) answers alike.
    EXPECT_EQ(Num(New({I(1970), I(2), I(7), I(12)}), "getTimezoneOffset"), 480);
    EXPECT_EQ(Num(New({I(1970), I(2), I(9), I(12)}), "getTimezoneOffset"), 420);
}

} // namespace
