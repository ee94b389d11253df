// Point's members. Null point arguments raise TypeError 1009, also for copyFrom, distance and
// interpolate, which would otherwise read through a missing object.
#include "as3/classes/geom/Point.h"

#include <cmath>

#include "as3/classes/toplevel/ToplevelClasses.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/object/NativeArgTypes.h"

namespace Rediduduv {
namespace AS3 {

// Implements the point arithmetic that script calls, working in doubles on the two number fields
// of the instance. Each native first resolves self or its point arguments through GeomArgs and
// does its work only when that succeeds, so a failed check leaves the fields untouched. Natives
// that yield a point hand the coordinates to MakePoint and leave their operands alone, while
// copyFrom, normalize, offset and setTo write in place. The tables at the end bind names,
// signatures and field offsets to these functions.
void PointInstance::Construct(uint32_t argc, AS3Value* argv) {
    double* const fields[] = {&X(), &Y()};
    GeomArgs::ReadNumbers(fields, 2, argc, argv);
}

// The values are passed as constructor arguments, x first, the order in which Construct fills the
// fields. The count must match the array.
void MakePoint(VM& vm, double x, double y, AS3Value& result) {
    const double values[] = {x, y};
    ConstructGeom(vm, "flash.geom.Point", values, 2, result);
}

namespace {

using Args = GeomArgs;

// The squares are taken directly, so (3, 4) gives 5, but a coordinate around 1e200 overflows to an
// infinite length.
void PointLength(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (PointInstance* p = Args::Self<PointInstance>(vm, self))
        result.SetNumber(std::sqrt(p->X() * p->X() + p->Y() * p->Y()));
}

void PointAdd(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    PointInstance* p = Args::Self<PointInstance>(vm, self);
    // The argument is looked at only after self has proved to be a Point; the other instance
    // methods that take a point keep the same order.
    PointInstance* o = p ? Args::Object<PointInstance>(vm, argc, argv, 0) : nullptr;
    if (o)
        MakePoint(vm, o->X() + p->X(), o->Y() + p->Y(), result);
}

// Self minus the argument: (5, 7) less (2, 3) gives (3, 4).
void PointSubtract(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    PointInstance* p = Args::Self<PointInstance>(vm, self);
    PointInstance* o = p ? Args::Object<PointInstance>(vm, argc, argv, 0) : nullptr;
    if (o)
        MakePoint(vm, p->X() - o->X(), p->Y() - o->Y(), result);
}

void PointClone(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (PointInstance* p = Args::Self<PointInstance>(vm, self))
        MakePoint(vm, p->X(), p->Y(), result);
}

// Copies the numbers, not a reference, so the two points stay independent afterwards. Copying a
// point onto itself changes nothing.
void PointCopyFrom(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    PointInstance* p = Args::Self<PointInstance>(vm, self);
    PointInstance* o = p ? Args::Object<PointInstance>(vm, argc, argv, 0) : nullptr;
    if (o) {
        p->X() = o->X();
        p->Y() = o->Y();
    }
}

void PointEquals(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    // Set before the checks, so that leaving early still yields a Boolean.
    result.SetBool(false);
    PointInstance* p = Args::Self<PointInstance>(vm, self);
    PointInstance* o = p ? Args::Object<PointInstance>(vm, argc, argv, 0) : nullptr;
    // The comparison is exact, with no tolerance. A NaN coordinate makes a point unequal even to
    // itself, while 0 and -0 compare equal.
    if (o)
        result.SetBool(p->X() == o->X() && p->Y() == o->Y());
}

// Rescales the vector to the given length and keeps its direction: (3, 4) with length 10 has n = 5
// and becomes (6, 8). A negative length reverses the direction.
void PointNormalize(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    PointInstance* p = Args::Self<PointInstance>(vm, self);
    double len = 0.0;
    if (!p || !Args::Number(argc, argv, 0, NAN, len))
        return;
    // A zero vector has no direction, and dividing by its length would give NaN. The test also
    // accepts -0, which the two writes turn into plain 0.
    if (p->X() == 0.0 && p->Y() == 0.0) {
        p->X() = 0.0;
        p->Y() = 0.0;
        return;
    }
    // The old length must be taken before either field changes, or y would be scaled by a length
    // that already contains the new x.
    const double n = std::sqrt(p->Y() * p->Y() + p->X() * p->X());
    p->X() = p->X() * len / n;
    p->Y() = p->Y() * len / n;
}

void PointOffset(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    PointInstance* p = Args::Self<PointInstance>(vm, self);
    double dx = 0.0, dy = 0.0;
    // Both numbers are read into locals before the first write, so a failure on the second
    // argument cannot leave x moved and y not.
    if (p && Args::Number(argc, argv, 0, NAN, dx) && Args::Number(argc, argv, 1, NAN, dy)) {
        p->X() += dx;
        p->Y() += dy;
    }
}

void PointSetTo(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    PointInstance* p = Args::Self<PointInstance>(vm, self);
    double x = 0.0, y = 0.0;
    // As in offset, nothing is written until both arguments have been read.
    if (p && Args::Number(argc, argv, 0, NAN, x) && Args::Number(argc, argv, 1, NAN, y)) {
        p->X() = x;
        p->Y() = y;
    }
}

void PointToString(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    static const char* const kNames[] = {"x", "y"};
    if (PointInstance* p = Args::Self<PointInstance>(vm, self)) {
        // Runs parallel to kNames: the label at an index belongs to the value at the same index.
        const double values[] = {p->X(), p->Y()};
        GeomText(vm, kNames, values, 2, result);
    }
}

// Called on the class, so self is unused and both points come from the arguments. (1, 1) and (4,
// 5) are 5 apart.
void PointDistance(VM& vm, const AS3Value&, AS3Value& result, uint32_t argc, AS3Value* argv) {
    PointInstance* a = Args::Object<PointInstance>(vm, argc, argv, 0);
    PointInstance* b = a ? Args::Object<PointInstance>(vm, argc, argv, 1) : nullptr;
    if (b) {
        const double dy = a->Y() - b->Y(), dx = a->X() - b->X();
        result.SetNumber(std::sqrt(dy * dy + dx * dx));
    }
}

// f is the share of the first point: 1 gives a, 0 gives b. With a = (10, 0), b = (0, 0) and f =
// 0.25 the result is (2.5, 0). f is not clamped, so values outside 0 to 1 extend the line past its
// ends.
void PointInterpolate(VM& vm, const AS3Value&, AS3Value& result, uint32_t argc, AS3Value* argv) {
    PointInstance* a = Args::Object<PointInstance>(vm, argc, argv, 0);
    PointInstance* b = a ? Args::Object<PointInstance>(vm, argc, argv, 1) : nullptr;
    double f = 0.0;
    if (b && Args::Number(argc, argv, 2, NAN, f))
        MakePoint(vm, (a->X() - b->X()) * f + b->X(), (a->Y() - b->Y()) * f + b->Y(), result);
}

// The angle is in radians. Length 2 at pi / 2 gives y = 2 and an x that is tiny rather than
// exactly 0, since pi / 2 is rounded.
void PointPolar(VM& vm, const AS3Value&, AS3Value& result, uint32_t argc, AS3Value* argv) {
    double len = 0.0, angle = 0.0;
    if (Args::Number(argc, argv, 0, NAN, len) && Args::Number(argc, argv, 1, NAN, angle))
        MakePoint(vm, len * std::cos(angle), len * std::sin(angle), result);
}

constexpr uint32_t kPointMethod0 = PackMethod(NativeMethodDesc::kMethod, 0, 0);
constexpr uint32_t kPointMethod1 = PackMethod(NativeMethodDesc::kMethod, 1, 1);
constexpr uint32_t kPointMethod2 = PackMethod(NativeMethodDesc::kMethod, 2, 2);

// In these signatures the first entry is the result type, null for void, and the arguments follow
// in call order.
const NativeArgType* const kPtSigPoint[] = {&kArgTypePoint};
const NativeArgType* const kPtSigPointOfPoint[] = {&kArgTypePoint, &kArgTypePoint};
const NativeArgType* const kPtSigVoidOfPoint[] = {nullptr, &kArgTypePoint};
const NativeArgType* const kPtSigBooleanOfPoint[] = {&kArgTypeBoolean, &kArgTypePoint};
const NativeArgType* const kPtSigNumberOfPoint2[] = {&kArgTypeNumber, &kArgTypePoint, &kArgTypePoint};
const NativeArgType* const kPtSigInterpolate[] = {&kArgTypePoint, &kArgTypePoint, &kArgTypePoint, &kArgTypeNumber};
const NativeArgType* const kPtSigPolar[] = {&kArgTypePoint, &kArgTypeNumber, &kArgTypeNumber};

// length is bound as a getter, so script reads it without a call; the other rows are ordinary
// methods. Each signature must agree with the argument count packed beside it.
const NativeMethodDesc kPointMethods[] = {
    {PointLength, kSigNumber, "length", nullptr, PackMethod(NativeMethodDesc::kGetter, 0, 0), nullptr},
    {PointAdd, kPtSigPointOfPoint, "add", nullptr, kPointMethod1, nullptr},
    {PointClone, kPtSigPoint, "clone", nullptr, kPointMethod0, nullptr},
    {PointCopyFrom, kPtSigVoidOfPoint, "copyFrom", nullptr, kPointMethod1, nullptr},
    {PointEquals, kPtSigBooleanOfPoint, "equals", nullptr, kPointMethod1, nullptr},
    {PointNormalize, kSigVoidOfNumber, "normalize", nullptr, kPointMethod1, nullptr},
    {PointOffset, kSigVoidOfNumber2, "offset", nullptr, kPointMethod2, nullptr},
    {PointSetTo, kSigVoidOfNumber2, "setTo", nullptr, kPointMethod2, nullptr},
    {PointSubtract, kPtSigPointOfPoint, "subtract", nullptr, kPointMethod1, nullptr},
    {PointToString, kSigString, "toString", nullptr, kPointMethod0, nullptr},
};

// These are reached through the class rather than an instance, which is why their functions ignore
// self.
const NativeMethodDesc kPointClassMethods[] = {
    {PointDistance, kPtSigNumberOfPoint2, "distance", nullptr, kPointMethod2, nullptr},
    {PointInterpolate, kPtSigInterpolate, "interpolate", nullptr, PackMethod(NativeMethodDesc::kMethod, 3, 3), nullptr},
    {PointPolar, kPtSigPolar, "polar", nullptr, kPointMethod2, nullptr},
};

// The offsets must name the same fields as X() and Y(), that is 0 and 1: script reads and writes
// the slots that the natives compute with.
const NativeMemberDesc kPointMembers[] = {
    {"x", nullptr, PackMember(GeomFieldOffset(0), kBindNumber)},
    {"y", nullptr, PackMember(GeomFieldOffset(1), kBindNumber)},
};

// The counts are taken from the tables, so adding a row keeps them right. Class methods and
// instance methods are counted separately.
const NativeTypeDesc kPointType = {NativeTypeDesc::kFlagPresent,
                                   uint16_t(sizeof(PointInstance)),
                                   uint16_t(sizeof kPointClassMethods / sizeof kPointClassMethods[0]),
                                   0,
                                   uint16_t(sizeof kPointMethods / sizeof kPointMethods[0]),
                                   uint16_t(sizeof kPointMembers / sizeof kPointMembers[0]),
                                   0,
                                   "Point",
                                   "flash.geom",
                                   &kObjectClassType,
                                   kToplevelNoInterfaces};

} // namespace

// Must point to the same tables whose lengths kPointType records.
const NativeClassDesc kPointClassDesc = {
    &kPointType, MakeGeomClass<PointInstance>, kPointClassMethods, nullptr, kPointMethods, kPointMembers};

} // namespace AS3
} // namespace Rediduduv
