// Vector3D's members. Every vector argument, angleBetween's and distance's included, raises
// TypeError 1009 when null rather than being read through a missing object.
#include "as3/classes/geom/Vector3D.h"

#include <cmath>

#include "as3/classes/toplevel/ToplevelClasses.h"
#include "as3/vm/machine/VM.h"

namespace Rediduduv {
namespace AS3 {

// The pointers translate argument order into slot order: arguments (1, 2, 3, 4) leave the slots as
// w = 4, x = 1, y = 2, z = 3.
void Vector3DInstance::Construct(uint32_t argc, AS3Value* argv) {
    double* const fields[] = {&X(), &Y(), &Z(), &W()};
    GeomArgs::ReadNumbers(fields, 4, argc, argv);
}

// The values go in constructor order, x first and w last, not in the alphabetical order of the
// slots.
void MakeVector3D(VM& vm, double x, double y, double z, double w, AS3Value& result) {
    const double values[] = {x, y, z, w};
    ConstructGeom(vm, "flash.geom.Vector3D", values, 4, result);
}

namespace {

using Args = GeomArgs;
using V3D = Vector3DInstance;

// The class object: the three axis vectors, made on first read and shared by every reader.
class Vector3DClass final : public NativeClass {
public:
    explicit Vector3DClass(ClassTraits* traits) : NativeClass(traits) {}
    // The collector learns of the cached axes through this visit, so a further GCPtr field in this
    // class has to be visited here too.
    void VisitChildren(GCCollector* collector, GCVisitor visitor) override {
        NativeClass::VisitChildren(collector, visitor);
        for (GCPtr<AS3Object>& axis : axes_)
            axis.Visit(collector, visitor);
    }
    // The index picks both the cache slot and the component set to 1, so it must be 0, 1 or 2; 1
    // gives (0, 1, 0) with w = 0. If construction leaves the slot empty, the reader gets null and
    // the next read tries again.
    void GetAxis(VM& vm, int which, AS3Value& result) {
        if (!axes_[which].Get()) {
            double values[4] = {0, 0, 0, 0};
            values[which] = 1.0;
            ConstructGeomObject(vm, "flash.geom.Vector3D", values, 4, axes_[which]);
        }
        if (axes_[which].Get())
            result.SetObject(axes_[which].Get());
        else
            result.SetNull();
    }

private:
    // Indexed x, y, z; a slot stays empty until its axis is first read.
    GCPtr<AS3Object> axes_[3];
};

// The receiver is the class object, not a vector. Any other receiver yields null without raising
// an error here.
template <int kWhich> void Vector3DAxis(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    result.SetNull();
    auto* klass = self.IsObject() ? dynamic_cast<Vector3DClass*>(static_cast<AS3Object*>(self.AsObject())) : nullptr;
    if (klass)
        klass->GetAxis(vm, kWhich, result);
}

// The receiver and a non-null Vector3D argument 0, or null with the error raised.
V3D* V3Other(VM& vm, const AS3Value& self, uint32_t argc, AS3Value* argv, V3D** me) {
    *me = Args::Self<V3D>(vm, self);
    // The argument is looked at only after the receiver has passed. Callers may use *me only when
    // this returns non-null, since a bad argument still leaves *me set.
    return *me ? Args::Object<V3D>(vm, argc, argv, 0) : nullptr;
}

// Uses x, y and z only, so w has no effect: (3, 4, 0) gives 5 with any w.
void Vector3DLength(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (V3D* v = Args::Self<V3D>(vm, self))
        result.SetNumber(std::sqrt(v->X() * v->X() + v->Y() * v->Y() + v->Z() * v->Z()));
}

// The same sum without the root, so (3, 4, 0) gives 25.
void Vector3DLengthSquared(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (V3D* v = Args::Self<V3D>(vm, self))
        result.SetNumber(v->X() * v->X() + v->Y() * v->Y() + v->Z() * v->Z());
}

// Makes a new vector and changes neither operand; its w is 0 whatever the operands hold.
void Vector3DAdd(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    V3D* v;
    if (V3D* o = V3Other(vm, self, argc, argv, &v))
        MakeVector3D(vm, v->X() + o->X(), v->Y() + o->Y(), v->Z() + o->Z(), 0.0, result);
}

void Vector3DSubtract(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    V3D* v;
    if (V3D* o = V3Other(vm, self, argc, argv, &v))
        MakeVector3D(vm, v->X() - o->X(), v->Y() - o->Y(), v->Z() - o->Z(), 0.0, result);
}

// The order of the operands matters: (1, 0, 0) with (0, 1, 0) gives (0, 0, 1), and swapping them
// gives (0, 0, -1).
void Vector3DCrossProduct(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    V3D* v;
    if (V3D* o = V3Other(vm, self, argc, argv, &v))
        MakeVector3D(vm, v->Y() * o->Z() - v->Z() * o->Y(), v->Z() * o->X() - v->X() * o->Z(),
                     v->X() * o->Y() - v->Y() * o->X(), 0.0, result);
}

// Carries w across, unlike the arithmetic methods, which set it to 0.
void Vector3DClone(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (V3D* v = Args::Self<V3D>(vm, self))
        MakeVector3D(vm, v->X(), v->Y(), v->Z(), v->W(), result);
}

// Changes the receiver in place and keeps its w. No value goes back to the script, in contrast to
// subtract.
void Vector3DDecrementBy(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    V3D* v;
    if (V3D* o = V3Other(vm, self, argc, argv, &v)) {
        v->X() -= o->X();
        v->Y() -= o->Y();
        v->Z() -= o->Z();
    }
}

// Each line touches one component only, so passing the receiver as its own argument correctly
// doubles x, y and z.
void Vector3DIncrementBy(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    V3D* v;
    if (V3D* o = V3Other(vm, self, argc, argv, &v)) {
        v->X() += o->X();
        v->Y() += o->Y();
        v->Z() += o->Z();
    }
}

// Leaves w out: (1, 2, 3) and (4, 5, 6) give 4 + 10 + 18 = 32.
void Vector3DDotProduct(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    V3D* v;
    if (V3D* o = V3Other(vm, self, argc, argv, &v))
        result.SetNumber(v->X() * o->X() + v->Y() * o->Y() + v->Z() * o->Z());
}

// The result starts as false so that the error path leaves a Boolean behind. Components are
// compared exactly, and a NaN equals nothing, itself included; w counts only when the second
// argument is true.
void Vector3DEquals(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    result.SetBool(false);
    V3D* v;
    V3D* o = V3Other(vm, self, argc, argv, &v);
    if (!o)
        return;
    const bool allFour = argc > 1 && argv[1].ToBoolean();
    result.SetBool(v->X() == o->X() && v->Y() == o->Y() && v->Z() == o->Z() && (!allFour || v->W() == o->W()));
}

// Each component is tested by itself, not the distance between the points. The test is strict:
// with a tolerance of 0.5, x values 1 and 1.25 pass but 1 and 1.5 fail, and a tolerance of 0
// rejects even identical vectors.
void Vector3DNearEquals(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    result.SetBool(false);
    V3D* v;
    V3D* o = V3Other(vm, self, argc, argv, &v);
    double tol = 0.0;
    if (!o || !Args::Number(argc, argv, 1, NAN, tol))
        return;
    const bool allFour = argc > 2 && argv[2].ToBoolean();
    result.SetBool(tol > std::fabs(v->X() - o->X()) && tol > std::fabs(v->Y() - o->Y()) &&
                   tol > std::fabs(v->Z() - o->Z()) && (!allFour || tol > std::fabs(v->W() - o->W())));
}

// Flips x, y and z in place and leaves w; a component of 0 becomes -0, which still compares equal
// to 0.
void Vector3DNegate(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value*) {
    if (V3D* v = Args::Self<V3D>(vm, self)) {
        v->X() = -v->X();
        v->Y() = -v->Y();
        v->Z() = -v->Z();
    }
}

// Returns the length from before the division, so it must be computed before any component
// changes. For example, (3, 4, 0) returns 5 and becomes (0.6, 0.8, 0).
void Vector3DNormalize(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    V3D* v = Args::Self<V3D>(vm, self);
    if (!v)
        return;
    const double n = std::sqrt(v->X() * v->X() + v->Y() * v->Y() + v->Z() * v->Z());
    v->X() /= n;
    v->Y() /= n;
    v->Z() /= n;
    result.SetNumber(n);
}

// Divides in place and leaves w as it was, so a second call divides again: (2, 4, 6) with w = 2
// becomes (1, 2, 3), then (0.5, 1, 1.5).
void Vector3DProject(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value*) {
    if (V3D* v = Args::Self<V3D>(vm, self)) {
        v->X() /= v->W();
        v->Y() /= v->W();
        v->Z() /= v->W();
    }
}

// The receiver is changed only if the factor was read successfully; w is not scaled.
void Vector3DScaleBy(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    V3D* v = Args::Self<V3D>(vm, self);
    double s = 0.0;
    if (v && Args::Number(argc, argv, 0, NAN, s)) {
        v->X() *= s;
        v->Y() *= s;
        v->Z() *= s;
    }
}

// The names and values are parallel arrays, so both must change together with the count of 3. The
// text leaves w out.
void Vector3DToString(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    static const char* const kNames[] = {"x", "y", "z"};
    if (V3D* v = Args::Self<V3D>(vm, self)) {
        const double values[] = {v->X(), v->Y(), v->Z()};
        GeomText(vm, kNames, values, 3, result);
    }
}

// Takes the arccosine of the dot product over the product of the lengths, in radians: (1, 0, 0)
// and (0, 1, 0) give acos(0), about 1.5708. The second argument is examined only once the first is
// good.
void Vector3DAngleBetween(VM& vm, const AS3Value&, AS3Value& result, uint32_t argc, AS3Value* argv) {
    V3D* a = Args::Object<V3D>(vm, argc, argv, 0);
    V3D* b = a ? Args::Object<V3D>(vm, argc, argv, 1) : nullptr;
    if (!b)
        return;
    const double dot = a->X() * b->X() + a->Y() * b->Y() + a->Z() * b->Z();
    const double la = std::sqrt(a->X() * a->X() + a->Y() * a->Y() + a->Z() * a->Z());
    const double lb = std::sqrt(b->X() * b->X() + b->Y() * b->Y() + b->Z() * b->Z());
    result.SetNumber(std::acos(dot / (la * lb)));
}

// Measures between the two points without w: (1, 2, 3) and (1, 5, 7) differ by 0, 3 and 4, so the
// distance is 5.
void Vector3DDistance(VM& vm, const AS3Value&, AS3Value& result, uint32_t argc, AS3Value* argv) {
    V3D* a = Args::Object<V3D>(vm, argc, argv, 0);
    V3D* b = a ? Args::Object<V3D>(vm, argc, argv, 1) : nullptr;
    if (!b)
        return;
    const double dx = a->X() - b->X(), dy = a->Y() - b->Y(), dz = a->Z() - b->Z();
    result.SetNumber(std::sqrt(dx * dx + dy * dy + dz * dz));
}

constexpr uint32_t kV3Get = PackMethod(NativeMethodDesc::kGetter, 0, 0);
constexpr uint32_t kV3Method0 = PackMethod(NativeMethodDesc::kMethod, 0, 0);
constexpr uint32_t kV3Method1 = PackMethod(NativeMethodDesc::kMethod, 1, 1);

// The type descriptor takes its count from this array's size, so a new row needs no other number
// changed. The ranges for equals and nearEquals allow one extra argument, the flag that brings w
// into the comparison.
const NativeMethodDesc kVector3DMethods[] = {
    {Vector3DLength, nullptr, "length", nullptr, kV3Get, nullptr},
    {Vector3DLengthSquared, nullptr, "lengthSquared", nullptr, kV3Get, nullptr},
    {Vector3DAdd, nullptr, "add", nullptr, kV3Method1, nullptr},
    {Vector3DClone, nullptr, "clone", nullptr, kV3Method0, nullptr},
    {Vector3DCrossProduct, nullptr, "crossProduct", nullptr, kV3Method1, nullptr},
    {Vector3DDecrementBy, nullptr, "decrementBy", nullptr, kV3Method1, nullptr},
    {Vector3DDotProduct, nullptr, "dotProduct", nullptr, kV3Method1, nullptr},
    {Vector3DEquals, nullptr, "equals", nullptr, PackMethod(NativeMethodDesc::kMethod, 1, 2), nullptr},
    {Vector3DIncrementBy, nullptr, "incrementBy", nullptr, kV3Method1, nullptr},
    {Vector3DNearEquals, nullptr, "nearEquals", nullptr, PackMethod(NativeMethodDesc::kMethod, 2, 3), nullptr},
    {Vector3DNegate, nullptr, "negate", nullptr, kV3Method0, nullptr},
    {Vector3DNormalize, nullptr, "normalize", nullptr, kV3Method0, nullptr},
    {Vector3DProject, nullptr, "project", nullptr, kV3Method0, nullptr},
    {Vector3DScaleBy, nullptr, "scaleBy", nullptr, kV3Method1, nullptr},
    {Vector3DSubtract, nullptr, "subtract", nullptr, kV3Method1, nullptr},
    {Vector3DToString, nullptr, "toString", nullptr, kV3Method0, nullptr},
};

// The axes are getters rather than stored values, which lets GetAxis build each one on first use.
const NativeMethodDesc kVector3DClassMethods[] = {
    {Vector3DAxis<0>, nullptr, "X_AXIS", nullptr, kV3Get, nullptr},
    {Vector3DAxis<1>, nullptr, "Y_AXIS", nullptr, kV3Get, nullptr},
    {Vector3DAxis<2>, nullptr, "Z_AXIS", nullptr, kV3Get, nullptr},
    {Vector3DAngleBetween, nullptr, "angleBetween", nullptr, PackMethod(NativeMethodDesc::kMethod, 2, 2), nullptr},
    {Vector3DDistance, nullptr, "distance", nullptr, PackMethod(NativeMethodDesc::kMethod, 2, 2), nullptr},
};

// These offsets must agree with the Field indices behind W(), X(), Y() and Z(). Changing one side
// alone would make script code and native code read different components under the same name.
const NativeMemberDesc kVector3DMembers[] = {
    {"w", nullptr, PackMember(GeomFieldOffset(0), kBindNumber)},
    {"x", nullptr, PackMember(GeomFieldOffset(1), kBindNumber)},
    {"y", nullptr, PackMember(GeomFieldOffset(2), kBindNumber)},
    {"z", nullptr, PackMember(GeomFieldOffset(3), kBindNumber)},
};

const NativeTypeDesc kVector3DType = {NativeTypeDesc::kFlagPresent,
                                      uint16_t(sizeof(Vector3DInstance)),
                                      uint16_t(sizeof kVector3DClassMethods / sizeof kVector3DClassMethods[0]),
                                      0,
                                      uint16_t(sizeof kVector3DMethods / sizeof kVector3DMethods[0]),
                                      uint16_t(sizeof kVector3DMembers / sizeof kVector3DMembers[0]),
                                      0,
                                      "Vector3D",
                                      "flash.geom",
                                      &kObjectClassType,
                                      kToplevelNoInterfaces};

// The class object has to be a Vector3DClass, because the axis getters cast their receiver to it
// and answer null for anything else.
ClassTraits* MakeVector3DClass(VM& vm, const NativeClassDesc& desc) {
    return MakeNativeClassOf<Vector3DClass, GeomInstanceTraits<Vector3DInstance>>(vm, desc);
}

} // namespace

const NativeClassDesc kVector3DClassDesc = {
    &kVector3DType, MakeVector3DClass, kVector3DClassMethods, nullptr, kVector3DMethods, kVector3DMembers};

} // namespace AS3
} // namespace Rediduduv
