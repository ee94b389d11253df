// The Date class's records and bodies: construction, the local and UTC getters and setters
// (methods and properties), the text forms, Date.parse and Date.UTC.
#include "as3/classes/toplevel/date/DateClass.h"

#include <cmath>

#include "as3/classes/toplevel/NativeArgs.h"
#include "as3/classes/toplevel/ToplevelClasses.h"
#include "as3/classes/toplevel/date/Date.h"
#include "as3/vm/machine/VM.h"
#include "platform/sys/LocalTime.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// Formats into a stack buffer and makes the script string from the n characters that were written.
void SetDateText(VM& vm, AS3Value& result, double t, int32_t tz, int32_t dst, bool date, bool time,
                 bool utc) {
    char buffer[256];
    size_t n = Date::Format(buffer, sizeof buffer, t, tz, dst, date, time, utc);
    result.SetString(vm.GetStringManager().CreateFromChars(buffer, n));
}

// Creates Date objects in two steps: MakeInstance builds the bare object, and RunConstructor then
// gives it a time from the script's arguments.
class DateInstanceTraits : public InstanceTraits {
public:
    DateInstanceTraits(VM& vm, const NativeClassDesc& desc) : InstanceTraits(vm, desc) {}

    bool MakeInstance(AS3Value& out) override {
        void* block = AllocInstance();
        if (!block)
            return false;
        // The value takes over the object's first reference, so no AddRef follows.
        out.SetObjectNoAddRef(::new (block) DateInstance(this));
        return true;
    }

    void RunConstructor(AS3Object* object, uint32_t argc, AS3Value* argv) override {
        auto* date = static_cast<DateInstance*>(object);
        VM& vm = GetVM();
        // Comes first for every argument count. It is the whole work of a constructor without
        // arguments, and it sets the tzOffset that the parsing and part-making below read. A
        // conversion that fails later leaves the date at this time.
        date->InitNow();
        if (argc == 1) {
            // A single argument is made primitive first, because a string is parsed as a date text
            // while other values are read as a time value.
            AS3Value primitive;
            if (!argv[0].ToPrimitive(&vm.GetStringManager(), primitive, 2))
                return;
            double t = NAN;
            if (primitive.IsString()) {
                RIr::ASString text = vm.GetStringManager().GetEmptyString();
                primitive.AsString(text);
                // A text without a zone is read as local time under the offset InitNow has just
                // stored.
                t = Date::Parse(text.ToCStr(), text.GetSize(), date->tzOffset);
            } else if (!primitive.IsNull() && !primitive.ToNumber(t)) {
                return;
            }
            // A null argument skips the conversion and arrives here as NaN, which makes an invalid
            // date.
            date->SetTime(t);
        } else if (argc > 1) {
            double t = NAN;
            int32_t dst = 0;
            // Two or more arguments are local calendar parts. The time comes back as clipped UTC
            // together with its daylight offset, so both are stored directly and SetTime is not
            // needed.
            if (!Date::MakeTimeFromArgs(argc, argv, date->tzOffset, &dst, t))
                return;
            date->time = t;
            date->dstOffset = dst;
        }
    }
};

// Calling Date gives the text of now; the prototype is a Date whose time is invalid.
class DateClassObject : public NativeClass {
public:
    explicit DateClassObject(ClassTraits* traits) : NativeClass(traits) {}

    // The arguments are ignored and no Date object is made. One clock reading supplies the time
    // and both offsets.
    bool Call(const AS3Value&, AS3Value& result, uint32_t, AS3Value*) override {
        Platform::LocalClockReading now = Platform::ReadLocalClock();
        SetDateText(GetVM(), result, Date::TimeClip(now.milliseconds), now.zoneOffsetMs, now.daylightOffsetMs,
                    true, true, false);
        return true;
    }

    // Only MakeInstance runs here, not RunConstructor, so the prototype is not set to the current
    // time.
    AS3Object* MakePrototype() override {
        AS3Value v;
        if (!GetClassTraits()->GetInstanceTraits()->MakeInstance(v))
            return nullptr;
        auto* o = static_cast<AS3Object*>(v.AsObject());
        o->AddRef(); // v's reference goes with it; the caller gets its own
        return o;
    }
};

ClassTraits* MakeDateClass(VM& vm, const NativeClassDesc& desc) {
    return MakeNativeClassOf<DateClassObject, DateInstanceTraits>(vm, desc, kTypeDate);
}

// Each instance thunk gets its date through this check. On null the error has been thrown already,
// and the caller must return without using the receiver or setting a result.
DateInstance* DateReceiver(VM& vm, const AS3Value& self) {
    DateInstance* date = DateInstance::FromValue(self);
    if (!date)
        NativeArgs::ThrowCoercionFailed(vm, self, "Date");
    return date;
}

// Getters ------------------------------------------------------------------------------------

enum DateField {
    kFieldYear,
    kFieldMonth,
    kFieldDate,
    kFieldDay,
    kFieldHours,
    kFieldMinutes,
    kFieldSeconds,
    kFieldMs
};

// Expects a t that is already in the wanted kind of time: the caller adds the offsets for a local
// field.
double FieldOf(double t, DateField field) {
    if (std::isnan(t))
        return NAN;
    switch (field) {
    case kFieldYear:
        return Date::YearFromTime(t);
    case kFieldMonth:
        return Date::MonthFromTime(t);
    case kFieldDate:
        return Date::DateFromTime(t);
    case kFieldDay:
        return Date::WeekDay(t);
    case kFieldHours:
        // Floor and Mod keep the hour in 0 to 23 before the epoch too: t = -1 gives floor -1 and
        // so hour 23.
        return Date::Mod(std::floor(t / Date::kMsPerHour), 24);
    case kFieldMinutes:
        return Date::Mod(std::floor(t / Date::kMsPerMinute), 60);
    case kFieldSeconds:
        return Date::Mod(std::floor(t / Date::kMsPerSecond), 60);
    case kFieldMs:
        return Date::Mod(t, 1000);
    }
    return NAN;
}

template <DateField field, bool utc>
void DateThunkGetField(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    // One thunk serves the property and the method of a field. The stored time is UTC, so the UTC
    // form reads it directly, and the local form asks for the local time only when the date is
    // valid.
    if (DateInstance* d = DateReceiver(vm, self))
        result.SetNumber(FieldOf(utc ? d->time : (std::isnan(d->time) ? NAN : d->GetLocalTime()), field));
}

void DateThunkGetTime(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (DateInstance* d = DateReceiver(vm, self))
        result.SetNumber(d->time);
}

void DateThunkTimezoneOffset(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    // The sign is reversed because script expects UTC minus local in minutes: a zone one hour
    // ahead with an hour of daylight saving gives -120.
    if (DateInstance* d = DateReceiver(vm, self))
        result.SetNumber(std::isnan(d->time) ? NAN : -(double(d->tzOffset) + double(d->dstOffset)) / 60000.0);
}

// Setters ------------------------------------------------------------------------------------

void DateThunkSetTime(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    DateInstance* d = DateReceiver(vm, self);
    double t = NAN;
    // The receiver is tested before the argument is converted, so a wrong receiver runs no
    // conversion. Without an argument t stays NaN and the date becomes invalid.
    if (!d || (argc > 0 && !argv[0].ToNumber(t)))
        return;
    d->SetTime(t);
    // Answers the stored time, which SetTime has clipped, not the number passed in.
    result.SetNumber(d->time);
}

// first is the field that the first argument sets: 0 year, 1 month, 2 date; further arguments fill
// the fields after it. When a conversion fails, the date and the result stay as they were.
template <int first, bool utc>
void DateThunkSetDateFields(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    DateInstance* d = DateReceiver(vm, self);
    if (d && d->SetDateFields(argc, argv, first, !utc))
        result.SetNumber(d->time);
}

// Works like the date setters, with first counting 0 hours, 1 minutes, 2 seconds, 3 milliseconds.
template <int first, bool utc>
void DateThunkSetTimeFields(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    DateInstance* d = DateReceiver(vm, self);
    if (d && d->SetTimeFields(argc, argv, first, !utc))
        result.SetNumber(d->time);
}

// Property setters answer nothing.
template <int first, bool utc>
void DateThunkPutDateField(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    DateInstance* d = DateReceiver(vm, self);
    double value = NAN;
    // Without an argument the field is set to NaN, which makes the date invalid; a failed
    // conversion changes nothing.
    if (d && (argc == 0 || argv[0].ToNumber(value)))
        d->SetDateField(first, value, !utc);
}
template <int first, bool utc>
void DateThunkPutTimeField(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    // At most one argument is passed on, so a property write cannot reach the fields after its
    // own. With none, SetTimeFields leaves the date alone.
    if (DateInstance* d = DateReceiver(vm, self))
        d->SetTimeFields(argc < 1 ? 0 : 1, argv, first, !utc);
}
// Shares the work of setTime and drops its answer.
void DateThunkPutTime(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    AS3Value ignored;
    DateThunkSetTime(vm, self, ignored, argc, argv);
}

// Texts --------------------------------------------------------------------------------------

template <bool datePart, bool timePart, bool utc>
void DateThunkText(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    // UTC texts pass zero offsets. Local texts use the offsets stored in the date, so every change
    // of time must keep dstOffset in step.
    if (DateInstance* d = DateReceiver(vm, self))
        SetDateText(vm, result, d->time, utc ? 0 : d->tzOffset, utc ? 0 : d->dstOffset, datePart, timePart,
                    utc);
}

// Class methods ------------------------------------------------------------------------------

void DateThunkParse(VM& vm, const AS3Value&, AS3Value& result, uint32_t argc, AS3Value* argv) {
    RIr::ASString text = vm.GetStringManager().GetEmptyString();
    if (!NativeArgs::ToText(vm, NativeArgs::Get(argc, argv, 0), text))
        return;
    // There is no instance to take an offset from, so the platform's standard one is used; Parse
    // works out the daylight part for texts without a zone.
    result.SetNumber(Date::Parse(text.ToCStr(), text.GetSize(), Platform::StandardZoneOffsetMs()));
}

void DateThunkUTC(VM&, const AS3Value&, AS3Value& result, uint32_t argc, AS3Value* argv) {
    double t = NAN;
    // The null dstOut makes the parts UTC. With fewer than two arguments the month is missing and
    // the answer is NaN.
    if (Date::MakeTimeFromArgs(argc, argv, 0, nullptr, t))
        result.SetNumber(t);
}

constexpr uint32_t kDateGet = PackMethod(NativeMethodDesc::kGetter, 0, 0);
constexpr uint32_t kDatePut = PackMethod(NativeMethodDesc::kSetter, 1, 1);
constexpr uint32_t kDateNoArgs = PackMethod(NativeMethodDesc::kMethod, 0, 0);
// The lower count is 0 for all of these, since the thunks handle absent arguments themselves.
constexpr uint32_t DateArgs(uint32_t max) {
    return PackMethod(NativeMethodDesc::kMethod, 0, max);
}

#define RD_M(thunk, name, packed)                                                                            \
    { thunk, nullptr, name, nullptr, packed, nullptr }
// Methods live in the builtin namespace; public calls find the prototype's functions, which
// script may replace.
#define RD_B(thunk, name, packed)                                                                            \
    { thunk, nullptr, name, VM::kBuiltinUri, packed, nullptr }
// Adds four entries for a field: property and method in local time, then both in UTC. The thunks
// stand in parentheses because the comma between their template arguments would otherwise split
// the macro argument.
#define RD_FIELD(field, name, getName, utcName, getUtcName)                                                  \
    RD_M((DateThunkGetField<field, false>), name, kDateGet),                                                 \
        RD_B((DateThunkGetField<field, false>), getName, kDateNoArgs),                                       \
        RD_M((DateThunkGetField<field, true>), utcName, kDateGet),                                           \
        RD_B((DateThunkGetField<field, true>), getUtcName, kDateNoArgs)

// A property that can be read and written has two entries under one name, a getter and a setter.
// The day of the week has only getters. The argument limit falls as a setter starts later:
// setFullYear takes 3, setMonth 2 and setDate 1. The locale texts use the same thunks as the plain
// ones.
const NativeMethodDesc kDateMethods[] = {
    RD_M(DateThunkGetTime, "time", kDateGet),
    RD_M(DateThunkPutTime, "time", kDatePut),
    RD_B(DateThunkGetTime, "getTime", kDateNoArgs),
    RD_B(DateThunkGetTime, "valueOf", kDateNoArgs),
    RD_B(DateThunkSetTime, "setTime", DateArgs(1)),
    RD_FIELD(kFieldYear, "fullYear", "getFullYear", "fullYearUTC", "getUTCFullYear"),
    RD_FIELD(kFieldMonth, "month", "getMonth", "monthUTC", "getUTCMonth"),
    RD_FIELD(kFieldDate, "date", "getDate", "dateUTC", "getUTCDate"),
    RD_FIELD(kFieldDay, "day", "getDay", "dayUTC", "getUTCDay"),
    RD_FIELD(kFieldHours, "hours", "getHours", "hoursUTC", "getUTCHours"),
    RD_FIELD(kFieldMinutes, "minutes", "getMinutes", "minutesUTC", "getUTCMinutes"),
    RD_FIELD(kFieldSeconds, "seconds", "getSeconds", "secondsUTC", "getUTCSeconds"),
    RD_FIELD(kFieldMs, "milliseconds", "getMilliseconds", "millisecondsUTC", "getUTCMilliseconds"),
    RD_M(DateThunkTimezoneOffset, "timezoneOffset", kDateGet),
    RD_B(DateThunkTimezoneOffset, "getTimezoneOffset", kDateNoArgs),
    RD_M((DateThunkPutDateField<0, false>), "fullYear", kDatePut),
    RD_M((DateThunkPutDateField<1, false>), "month", kDatePut),
    RD_M((DateThunkPutDateField<2, false>), "date", kDatePut),
    RD_M((DateThunkPutDateField<0, true>), "fullYearUTC", kDatePut),
    RD_M((DateThunkPutDateField<1, true>), "monthUTC", kDatePut),
    RD_M((DateThunkPutDateField<2, true>), "dateUTC", kDatePut),
    RD_M((DateThunkPutTimeField<0, false>), "hours", kDatePut),
    RD_M((DateThunkPutTimeField<1, false>), "minutes", kDatePut),
    RD_M((DateThunkPutTimeField<2, false>), "seconds", kDatePut),
    RD_M((DateThunkPutTimeField<3, false>), "milliseconds", kDatePut),
    RD_M((DateThunkPutTimeField<0, true>), "hoursUTC", kDatePut),
    RD_M((DateThunkPutTimeField<1, true>), "minutesUTC", kDatePut),
    RD_M((DateThunkPutTimeField<2, true>), "secondsUTC", kDatePut),
    RD_M((DateThunkPutTimeField<3, true>), "millisecondsUTC", kDatePut),
    RD_B((DateThunkSetDateFields<0, false>), "setFullYear", DateArgs(3)),
    RD_B((DateThunkSetDateFields<1, false>), "setMonth", DateArgs(2)),
    RD_B((DateThunkSetDateFields<2, false>), "setDate", DateArgs(1)),
    RD_B((DateThunkSetDateFields<0, true>), "setUTCFullYear", DateArgs(3)),
    RD_B((DateThunkSetDateFields<1, true>), "setUTCMonth", DateArgs(2)),
    RD_B((DateThunkSetDateFields<2, true>), "setUTCDate", DateArgs(1)),
    RD_B((DateThunkSetTimeFields<0, false>), "setHours", DateArgs(4)),
    RD_B((DateThunkSetTimeFields<1, false>), "setMinutes", DateArgs(3)),
    RD_B((DateThunkSetTimeFields<2, false>), "setSeconds", DateArgs(2)),
    RD_B((DateThunkSetTimeFields<3, false>), "setMilliseconds", DateArgs(1)),
    RD_B((DateThunkSetTimeFields<0, true>), "setUTCHours", DateArgs(4)),
    RD_B((DateThunkSetTimeFields<1, true>), "setUTCMinutes", DateArgs(3)),
    RD_B((DateThunkSetTimeFields<2, true>), "setUTCSeconds", DateArgs(2)),
    RD_B((DateThunkSetTimeFields<3, true>), "setUTCMilliseconds", DateArgs(1)),
    RD_B((DateThunkText<true, true, false>), "toString", kDateNoArgs),
    RD_B((DateThunkText<true, true, false>), "toLocaleString", kDateNoArgs),
    RD_B((DateThunkText<true, false, false>), "toDateString", kDateNoArgs),
    RD_B((DateThunkText<true, false, false>), "toLocaleDateString", kDateNoArgs),
    RD_B((DateThunkText<false, true, false>), "toTimeString", kDateNoArgs),
    RD_B((DateThunkText<false, true, false>), "toLocaleTimeString", kDateNoArgs),
    RD_B((DateThunkText<true, true, true>), "toUTCString", kDateNoArgs),
};

const NativeMethodDesc kDateClassMethods[] = {
    RD_M(DateThunkParse, "parse", DateArgs(1)),
    RD_M(DateThunkUTC, "UTC", PackMethod(NativeMethodDesc::kMethod)),
};
#undef RD_FIELD
#undef RD_B
#undef RD_M

// The values are positional. The method counts come from the tables' sizes, so an entry added to a
// table is counted without a change here.
const NativeTypeDesc kDateType = {NativeTypeDesc::kFlagPresent | NativeTypeDesc::kFlagDynamic |
                                      NativeTypeDesc::kFlagFinal,
                                  uint16_t(sizeof(DateInstance)),
                                  uint16_t(sizeof kDateClassMethods / sizeof kDateClassMethods[0]),
                                  0,
                                  uint16_t(sizeof kDateMethods / sizeof kDateMethods[0]),
                                  0,
                                  0,
                                  "Date",
                                  "",
                                  &kObjectClassType,
                                  kToplevelNoInterfaces};

} // namespace

const NativeClassDesc kDateClassDesc = {&kDateType, MakeDateClass, kDateClassMethods,
                                        nullptr,    kDateMethods,  nullptr};

// DateInstance ---------------------------------------------------------------------------------

void DateInstance::InitNow() {
    // Time and offsets come from one reading, so they agree with each other. The setters below
    // refresh only dstOffset and keep the tzOffset stored here.
    Platform::LocalClockReading now = Platform::ReadLocalClock();
    time = Date::TimeClip(now.milliseconds);
    tzOffset = now.zoneOffsetMs;
    dstOffset = now.daylightOffsetMs;
}

void DateInstance::SetTime(double t) {
    time = Date::TimeClip(t);
    // Uses the clipped time: an invalid date gets a daylight offset of 0.
    dstOffset = Date::DaylightOffset(time);
}

namespace {

// The fields a date setter starts from. Setting the year of an invalid date starts from the
// time +0 read as the date's own kind of time (its local or its UTC 1 January 1970, midnight);
// the month or the day of an invalid date stays invalid.
void FillSetterFields(DateDayFields& fields, double time, int32_t tzOffset, int32_t* dst, bool year) {
    // Filling without offsets gives 1970, month 0, date 1 and midnight as plain fields. ToTime
    // then reads them as local or UTC, so a local year set to 2000 gives local midnight of 1
    // January 2000.
    if (year && std::isnan(time))
        fields.Fill(0);
    else
        fields.Fill(time, tzOffset, dst);
}

} // namespace

void DateInstance::SetDateField(int index, double value, bool local) {
    DateDayFields fields;
    // A working copy whose address also selects local time; a null pointer in its place means UTC.
    // The member itself is set only at the end, from the new time.
    int32_t dst = dstOffset;
    FillSetterFields(fields, time, tzOffset, local ? &dst : nullptr, index == 0);
    (index == 0 ? fields.year : index == 1 ? fields.month : fields.date) = value;
    time = fields.ToTime(tzOffset, local ? &dst : nullptr);
    // ToTime fills no offset for a UTC change, so it is worked out afresh from the new time in
    // both cases.
    dstOffset = Date::DaylightOffset(time);
}

bool DateInstance::SetDateFields(uint32_t argc, const AS3Value* argv, int first, bool local) {
    // A call without arguments succeeds and changes nothing, so the setter thunk answers the
    // current time.
    if (argc == 0)
        return true;
    double values[3];
    uint32_t n = 0;
    // Converts all values before the date is read, because a conversion may run script that
    // changes this same date, and a failure must leave it untouched. Arguments past the date field
    // are not converted.
    for (; n < argc && first + int(n) < 3; ++n) {
        if (!argv[n].ToNumber(values[n]))
            return false;
    }
    DateDayFields fields;
    int32_t dst = dstOffset;
    FillSetterFields(fields, time, tzOffset, local ? &dst : nullptr, first == 0);
    double* targets[3] = {&fields.year, &fields.month, &fields.date};
    // For setMonth(1, 15) first is 1, so month becomes 1 and date becomes 15 while the year stays.
    for (uint32_t i = 0; i < n; ++i)
        *targets[first + int(i)] = values[i];
    // Fields that do not fit the new month roll on: 31 January 2021 with the month set to 1
    // becomes 3 March.
    time = fields.ToTime(tzOffset, local ? &dst : nullptr);
    // UTC setters move the time too: the stored offset always matches it.
    dstOffset = Date::DaylightOffset(time);
    return true;
}

bool DateInstance::SetTimeFields(uint32_t argc, const AS3Value* argv, int first, bool local) {
    if (argc == 0)
        return true;
    double values[4];
    uint32_t n = 0;
    // As in SetDateFields, conversion comes first; the bound keeps first + n within the four time
    // fields.
    for (; n < argc && first + int(n) < 4; ++n) {
        if (!argv[n].ToNumber(values[n]))
            return false;
    }
    DateTimeFields fields;
    int32_t dst = dstOffset;
    // An invalid date gives NaN for the day as well, so it stays invalid even when all four time
    // fields are set.
    fields.Fill(time, tzOffset, local ? &dst : nullptr);
    for (uint32_t i = 0; i < n; ++i)
        fields[first + int(i)] = values[i];
    // Values past their range carry over: setMinutes(90) on 10:00 gives 11:30.
    time = fields.ToTime(tzOffset, local ? &dst : nullptr);
    dstOffset = Date::DaylightOffset(time);
    return true;
}

DateInstance* DateInstance::FromValue(const AS3Value& value) {
    // Also turns away an object value that holds null, before its traits are read.
    if (!value.IsObject() || !value.AsObject())
        return nullptr;
    auto* object = static_cast<AS3Object*>(value.AsObject());
    Traits* t = object->GetTraits();
    // The static cast depends on this type code test. Class traits are excluded so that the Date
    // class object itself is not taken for a date.
    return t && !t->IsClassTraits() && t->GetTypeCode() == kTypeDate ? static_cast<DateInstance*>(object)
                                                                     : nullptr;
}

} // namespace AS3
} // namespace Rediduduv
