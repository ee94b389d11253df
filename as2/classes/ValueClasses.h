// The value classes of script 2: Date with its two calendar breakdowns, the geometry classes
// Matrix, Point and Rectangle over ordinary members, Color and ColorTransform over the colour
// transform, and the five filter classes. Script thread only.
#pragma once

#include <cstdint>

#include "as2/context/GlobalContext.h"
#include "as2/object/Object.h"
#include "kernel/ref/Ptr.h"
#include "kernel/ref/WeakRef.h"
#include "render/context/filter/Filter.h"
#include "render/math/Cxform.h"
#include "render/math/Matrix2x4.h"
#include "rir/display/DisplayObjectBase.h"

namespace Rediduduv {
namespace AS2 {

// The class ids (indexes of the class names among the built-in names).
namespace ValueClassId {
enum : int32_t {
    kColor = 11,
    kMatrix = 13,
    kPoint = 14,
    kRectangle = 15,
    kColorTransform = 16,
    kDate = 20,
    kDropShadowFilter = 38,
    kGlowFilter = 39,
    kBlurFilter = 40,
    kBevelFilter = 41,
    kColorMatrixFilter = 42,
};
} // namespace ValueClassId

// Enters the classes on the global object; each is built when a script first uses it.
// False when an entry cannot be stored.
bool RegisterValueClasses(GlobalContext* global);

FunctionRef RegisterDateClass(GlobalContext* global);
FunctionRef RegisterMatrixClass(GlobalContext* global);
FunctionRef RegisterPointClass(GlobalContext* global);
FunctionRef RegisterRectangleClass(GlobalContext* global);
FunctionRef RegisterColorClass(GlobalContext* global);
FunctionRef RegisterColorTransformClass(GlobalContext* global);
FunctionRef RegisterDropShadowFilterClass(GlobalContext* global);
FunctionRef RegisterGlowFilterClass(GlobalContext* global);
FunctionRef RegisterBlurFilterClass(GlobalContext* global);
FunctionRef RegisterBevelFilterClass(GlobalContext* global);
FunctionRef RegisterColorMatrixFilterClass(GlobalContext* global);

// --- Date ---

// One moment as milliseconds since 1970 UTC with its breakdown twice: in UTC and in local time
// (UTC + offset). Years are proleptic Gregorian; times before 1970 break down as later ones.
class DateObject : public Object {
public:
    using Object::Object;
    ObjectType GetObjectType() const override { return ObjectType::kDate; }

    static constexpr int64_t kMsPerDay = 86400000;

    // The time and both breakdowns.
    void SetTime(int64_t time);
    // The local fields from the UTC ones and the offset (after a UTC field changed).
    void UpdateLocalFromUtc();
    // The UTC fields from the local ones and the offset (after a local field changed).
    void UpdateUtcFromLocal();
    // The local time and its breakdown, then the UTC side.
    void SetLocalTime(int64_t localTime);

    int64_t time = 0;
    int32_t utcTimeOfDay = 0;
    int32_t utcYear = 1970;
    int32_t utcDayOfYear = 0;
    int64_t localTime = 0;
    int32_t localTimeOfDay = 0;
    int32_t localYear = 1970;
    int32_t localDayOfYear = 0;
    int32_t localOffset = 0; // milliseconds added to UTC for local time, east positive
};

bool IsLeapYear(int32_t year);
// Days from 1970-01-01 to January 1 of the year (floor division: negative before 1970).
int64_t DaysBeforeYear(int32_t year);

// Where new dates read the clock and the local offset of a moment (the system's unless a test
// installs its own). Answers the source it replaces.
struct DateClock {
    double (*now)();                // milliseconds since 1970 UTC
    int32_t (*offsetAt)(double ms); // local offset in force at that UTC moment
};
DateClock SetDateClock(DateClock clock);

// --- geometry ---

// Six members "a", "b", "c", "d", "tx", "ty"; methods compute in single precision.
class MatrixObject : public Object {
public:
    using Object::Object;
    ObjectType GetObjectType() const override { return ObjectType::kMatrix; }
    // The six coefficients as numbers (each float widened).
    static void SetFromMatrix(Environment* env, Object* object, const Render::Matrix2x4& m);
};

// "x" then "y" of any object as numbers (undefined when missing).
void ReadXY(Environment* env, Object* object, double* x, double* y);

// --- colour ---

// Bound weakly to a display object; every method asks for it anew.
class ColorObject : public Object {
public:
    using Object::Object;
    ObjectType GetObjectType() const override { return ObjectType::kColor; }
    WeakRef<RIr::DisplayObjectBase> target;
};

// Eight terms with the offsets in 0..255 units (not normalised).
class ColorTransformObject : public Object {
public:
    using Object::Object;
    ObjectType GetObjectType() const override { return ObjectType::kColorTransform; }
    bool SetMember(Environment* env, const RIr::ASString& name, const Value& value, uint8_t flags) override;
    bool GetMember(Environment* env, const RIr::ASString& name, Value* out) override;
    Render::Cxform transform;
};

// --- filters ---

// A script object over a native filter (may be null); the five classes differ in their type
// and in what a clone gets: a copy of the native filter, or the same one shared.
class FilterObject : public Object {
public:
    using Object::Object;
    Ptr<Render::Filter> filter;
};

template <ObjectType Type> class FilterObjectOf : public FilterObject {
public:
    using FilterObject::FilterObject;
    ObjectType GetObjectType() const override { return Type; }
};

using DropShadowFilterObject = FilterObjectOf<ObjectType::kDropShadowFilter>;
using GlowFilterObject = FilterObjectOf<ObjectType::kGlowFilter>;
using BlurFilterObject = FilterObjectOf<ObjectType::kBlurFilter>;
using BevelFilterObject = FilterObjectOf<ObjectType::kBevelFilter>;
using ColorMatrixFilterObject = FilterObjectOf<ObjectType::kColorMatrixFilter>;

} // namespace AS2
} // namespace Rediduduv
