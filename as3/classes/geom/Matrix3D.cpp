// Matrix3D's members. The matrix keeps its translation in pixels whether or not it is bound, so
// rawData, position, appendTranslation, pointAt and transformVector answer the same for a free and
// a bound matrix; only the push to the owner converts to twips. Untyped Vector arguments must be
// Vector.<Number> (TypeError 1034; null raises 1009), and transformVectors maps whole triples only.
#include "as3/classes/geom/Matrix3D.h"

#include <cmath>

#include "as3/classes/display/DisplayClasses.h"
#include "as3/classes/geom/Vector3D.h"
#include "as3/classes/toplevel/ToplevelClasses.h"
#include "as3/classes/vec/VectorClass.h"
#include "as3/vm/machine/VM.h"

namespace Rediduduv {
namespace AS3 {

// owner_ is a collected reference of its own, beyond those the base class reports, so the
// collector has to be shown it here.
void Matrix3DInstance::VisitChildren(GCCollector* collector, GCVisitor visitor) {
    Instance::VisitChildren(collector, visitor);
    owner_.Visit(collector, visitor);
}

namespace {

// The Vector.<Number> a value holds, or null.
VectorInstance* M3NumberVector(const AS3Value& v) {
    VectorInstance* vec = VectorInstance::FromValue(v);
    // Vectors of another element kind also give null; there is no conversion of their elements to
    // Number.
    return vec && vec->GetVectorKind() == VectorKind::kDouble ? vec : nullptr;
}

// Element i as a Number; 0 past the length or when it does not convert.
double M3VectorNumber(VectorInstance* vec, uint32_t i) {
    if (i >= vec->GetLength())
        return 0.0;
    AS3Value v;
    vec->GetAt(i, v);
    double d = 0.0;
    return v.ToNumber(d) ? d : 0.0;
}

// Script lists the matrix by columns, while Mat4 is used by rows here, with the translation at 3,
// 7 and 11. Reading in sequence and transposing moves script element 12 to m[3]. A vector shorter
// than 16 fills the rest with 0, and elements past the sixteenth are ignored.
void M3ReadColumnMajor(VectorInstance* vec, Mat4& m) {
    for (uint32_t i = 0; i < 16; ++i)
        m.m[i] = M3VectorNumber(vec, i);
    Mat4Ops::Transpose(m);
}

} // namespace

// Accepts two forms: 16 Numbers by rows, which MakeMatrix3D passes, and a single Vector.<Number>
// by columns. Other counts leave m_ as it was, and so does a single value that is not such a
// vector, without an error from here.
void Matrix3DInstance::Construct(uint32_t argc, AS3Value* argv) {
    if (argc == 16) {
        for (uint32_t i = 0; i < 16; ++i) {
            double d = 0.0;
            if (!argv[i].ToNumber(d))
                return;
            // These values are already in storage order, so no transpose follows. If a later
            // conversion raises, the elements stored so far stay.
            m_.m[i] = d;
        }
    } else if (argc == 1) {
        if (VectorInstance* vec = M3NumberVector(argv[0]))
            M3ReadColumnMajor(vec, m_);
    }
}

// Null when owner_ does not lead to a display object or when that object has been unloaded, so
// Push then has nothing to update.
RIr::DisplayObjectBase* Matrix3DInstance::GetOwner() const {
    auto* display = DisplayObjectInstance::FromObject(owner_.Get());
    RIr::DisplayObjectBase* object = display ? display->GetDisplayObject() : nullptr;
    return object && !object->IsUnloaded() ? object : nullptr;
}

// Sends the current matrix to the bound display object and does nothing for a free matrix. Code
// that changes the matrix through Get() must call this afterwards, or the display object keeps the
// old transform.
void Matrix3DInstance::Push() const {
    RIr::DisplayObjectBase* owner = GetOwner();
    if (!owner)
        return;
    // Initialisation can be skipped because the loops below write all twelve elements. The player
    // matrix has three rows, so elements 12 to 15 of m_ are not sent.
    Render::Matrix3x4 p(Render::Matrix3x4::NoInitTag{});
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            p.M[r][c] = float(m_.m[4 * r + c]);
        // The conversion to twips is done in double and rounded to float once: 5 pixels become
        // 100.
        p.M[r][3] = float(m_.m[4 * r + 3] * 20.0);
    }
    owner->SetMatrix3D(p);
}

// On success result and the returned pointer name the same object, so a caller such as
// Matrix3DInterpolate can still fill it in. On failure result is null and so is the pointer.
Matrix3DInstance* MakeMatrix3D(VM& vm, const Mat4& m, AS3Value& result) {
    GCPtr<AS3Object> made;
    result.SetNull();
    if (!ConstructGeomObject(vm, "flash.geom.Matrix3D", m.m, 16, made))
        return nullptr;
    result.SetObject(made.Get());
    return dynamic_cast<Matrix3DInstance*>(made.Get());
}

Mat4 Matrix3DFromPlayer(const Render::Matrix3x4& p) {
    // The player matrix has no fourth row, so starting from the identity supplies 0, 0, 0, 1 for
    // it.
    Mat4 m = Mat4Ops::Identity();
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            m.m[4 * r + c] = p.M[r][c];
        // Twips back to pixels, computed in double: 100 gives 5. This is the reverse of the
        // scaling in Push.
        m.m[4 * r + 3] = double(p.M[r][3]) * 0.05;
    }
    return m;
}

namespace {

using Args = GeomArgs;
using M3D = Matrix3DInstance;

constexpr int32_t kM3ErrorNotImplemented = 1001;

// A Vector3D argument that may be left out (null then).
bool M3OptionalVector(VM& vm, uint32_t argc, AS3Value* argv, uint32_t i, Vector3DInstance*& out) {
    out = nullptr;
    if (i >= argc || argv[i].IsNullOrUndefined())
        return true;
    out = Vector3DInstance::FromValue(argv[i]);
    if (!out)
        Args::ThrowWrongType(vm);
    return out != nullptr;
}

// A left-out vector becomes (0, 0, 0), which as the pivot of a rotation is the origin.
Vec3 M3ToVec3(Vector3DInstance* v) {
    return v ? Vec3{v->X(), v->Y(), v->Z()} : Vec3{0, 0, 0};
}

void Matrix3DDeterminant(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (M3D* m = Args::Self<M3D>(vm, self))
        result.SetNumber(Mat4Ops::Determinant(m->Get()));
}

void Matrix3DPosition(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    result.SetNull();
    // Elements 3, 7 and 11 are the last column of the row-ordered matrix, that is the x, y and z
    // translation in pixels; the fourth component of the result is 0.
    if (M3D* m = Args::Self<M3D>(vm, self))
        MakeVector3D(vm, m->Get().m[3], m->Get().m[7], m->Get().m[11], 0.0, result);
}

void Matrix3DSetPosition(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    M3D* m = Args::Self<M3D>(vm, self);
    Vector3DInstance* v = m ? Args::Object<Vector3DInstance>(vm, argc, argv, 0) : nullptr;
    if (!v)
        return;
    // Just the translation is replaced, so rotation and scale survive; the argument's fourth
    // component is not read.
    m->Get().m[3] = v->X();
    m->Get().m[7] = v->Y();
    m->Get().m[11] = v->Z();
    m->Push();
}

void Matrix3DRawData(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    result.SetNull();
    M3D* m = Args::Self<M3D>(vm, self);
    if (!m)
        return;
    // The transpose to script's column order is done on a copy, so reading rawData leaves the
    // matrix alone. In the result the translation stands at 12, 13 and 14.
    Mat4 copy = m->Get();
    Mat4Ops::Transpose(copy);
    GCPtr<AS3Object> made;
    AS3Value zero;
    zero.SetNumber(0.0);
    // The vector is constructed with length 0 and grows by one with each SetAt below, as every
    // index written equals the length at that moment.
    if (!vm.ConstructInstance(made, vm.GetVectorDoubleClass(), 1, &zero))
        return;
    VectorInstance* vec = dynamic_cast<VectorInstance*>(made.Get());
    if (!vec)
        return;
    for (uint32_t i = 0; i < 16; ++i) {
        AS3Value v;
        v.SetNumber(copy.m[i]);
        if (!vec->SetAt(i, v))
            return;
    }
    // Stored last, so a failure while filling leaves result null instead of exposing a partly
    // filled vector.
    result.SetObject(vec);
}

// A Vector.<Number> argument: null raises TypeError 1009, another object 1034.
VectorInstance* M3VectorArg(VM& vm, uint32_t argc, AS3Value* argv, uint32_t i) {
    const AS3Value& v = i < argc ? argv[i] : AS3Value::GetUndefined();
    if (v.IsNullOrUndefined()) {
        Args::ThrowNullObject(vm);
        return nullptr;
    }
    VectorInstance* vec = M3NumberVector(v);
    if (!vec)
        Args::ThrowWrongType(vm);
    return vec;
}

void Matrix3DSetRawData(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    M3D* m = Args::Self<M3D>(vm, self);
    VectorInstance* vec = m ? M3VectorArg(vm, argc, argv, 0) : nullptr;
    if (!vec)
        return;
    // The elements go straight into the live matrix, and the owner is updated once after all
    // sixteen are in place.
    M3ReadColumnMajor(vec, m->Get());
    m->Push();
}

// this = a x this (append) or this x a (prepend), pushed.
void M3Combine(M3D* m, const Mat4& a, bool append) {
    // Points are treated as columns, so the left factor acts last: append works after the existing
    // transform, prepend before it. For a translation of (10, 0, 0), appending a scale of 2 gives
    // an x translation of 20, while prepending it leaves 10. Both calls use the matrix as
    // destination and operand, so Multiply has to allow that.
    if (append)
        Mat4Ops::Multiply(m->Get(), a, m->Get());
    else
        Mat4Ops::Multiply(m->Get(), m->Get(), a);
    m->Push();
}

template <bool kAppend>
void Matrix3DCombine(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    M3D* m = Args::Self<M3D>(vm, self);
    M3D* o = m ? Args::Object<M3D>(vm, argc, argv, 0) : nullptr;
    // The argument is copied because o may be m itself, as in m.append(m); a plain reference would
    // then change while M3Combine writes the product.
    if (o)
        M3Combine(m, Mat4(o->Get()), kAppend);
}

template <bool kAppend>
void Matrix3DRotation(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    M3D* m = Args::Self<M3D>(vm, self);
    double degrees = 0.0;
    Vector3DInstance *axis, *pivot;
    // The order of these tests matters: axis and pivot hold no value until M3OptionalVector has
    // set them, and the short circuit returns before an unset one is used. The matrix is not
    // touched until all the arguments have been accepted.
    if (!m || !Args::Number(argc, argv, 0, NAN, degrees) || !M3OptionalVector(vm, argc, argv, 1, axis) ||
        !M3OptionalVector(vm, argc, argv, 2, pivot))
        return;
    M3Combine(m, Mat4Ops::RotationAbout(degrees, M3ToVec3(axis), M3ToVec3(pivot)), kAppend);
}

// Converts x, y and z in that order, with NaN for an absent one. After false, out may be partly
// filled and must not be used.
bool M3Three(uint32_t argc, AS3Value* argv, double out[3]) {
    return Args::Number(argc, argv, 0, NAN, out[0]) && Args::Number(argc, argv, 1, NAN, out[1]) &&
           Args::Number(argc, argv, 2, NAN, out[2]);
}

template <bool kAppend> void Matrix3DScale(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    M3D* m = Args::Self<M3D>(vm, self);
    double s[3];
    if (m && M3Three(argc, argv, s))
        M3Combine(m, Mat4Ops::Scale(s[0], s[1], s[2]), kAppend);
}

// An appended offset is in the outer space, a prepended one in the matrix's own. On a matrix that
// scales by 2, a translation of 5 along x moves the result by 5 when appended and by 10 when
// prepended.
template <bool kAppend>
void Matrix3DTranslation(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    M3D* m = Args::Self<M3D>(vm, self);
    double t[3];
    if (m && M3Three(argc, argv, t))
        M3Combine(m, Mat4Ops::Translation(t[0], t[1], t[2]), kAppend);
}

void Matrix3DClone(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    result.SetNull();
    if (M3D* m = Args::Self<M3D>(vm, self))
        MakeMatrix3D(vm, Mat4(m->Get()), result);
}

void Matrix3DNotImplemented(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value*) {
    if (Args::Self<M3D>(vm, self))
        vm.ThrowError(ErrorClass::kError, kM3ErrorNotImplemented);
}

// kDelta drops the translation, which gives deltaTransformVector; without it this is
// transformVector. The bottom row and the input's fourth component take no part, so there is no
// perspective division, and the result's fourth component is 0.
template <bool kDelta>
void Matrix3DTransformVector(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    result.SetNull();
    M3D* m = Args::Self<M3D>(vm, self);
    Vector3DInstance* v = m ? Args::Object<Vector3DInstance>(vm, argc, argv, 0) : nullptr;
    if (!v)
        return;
    const double* a = m->Get().m;
    const double x = v->X(), y = v->Y(), z = v->Z();
    const double tx = kDelta ? 0.0 : a[3], ty = kDelta ? 0.0 : a[7], tz = kDelta ? 0.0 : a[11];
    MakeVector3D(vm, a[0] * x + a[1] * y + a[2] * z + tx, a[4] * x + a[5] * y + a[6] * z + ty,
                 a[8] * x + a[9] * y + a[10] * z + tz, 0.0, result);
}

void Matrix3DTransformVectors(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    M3D* m = Args::Self<M3D>(vm, self);
    VectorInstance* vin = m ? M3VectorArg(vm, argc, argv, 0) : nullptr;
    VectorInstance* vout = vin ? M3VectorArg(vm, argc, argv, 1) : nullptr;
    if (!vout)
        return;
    const Mat4 a = m->Get();
    const uint32_t n = vin->GetLength();
    // The bound keeps 3 * k + 2 inside the input. A length of 7 handles k = 0 and k = 1, and
    // element 6 is left out.
    for (uint32_t k = 0; 3 * k + 2 < n; ++k) {
        // All three inputs are read before the triple is written, so the same vector can serve as
        // input and output.
        const double x = M3VectorNumber(vin, 3 * k), y = M3VectorNumber(vin, 3 * k + 1), z = M3VectorNumber(vin, 3 * k + 2);
        const double out[3] = {a.m[0] * x + a.m[1] * y + a.m[2] * z + a.m[3],
                               a.m[4] * x + a.m[5] * y + a.m[6] * z + a.m[7],
                               a.m[8] * x + a.m[9] * y + a.m[10] * z + a.m[11]};
        for (uint32_t i = 0; i < 3; ++i) {
            AS3Value v;
            v.SetNumber(out[i]);
            // A write that fails ends the call; triples already stored stay in the output vector.
            if (!vout->SetAt(3 * k + i, v))
                return;
        }
    }
}

void Matrix3DIdentity(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value*) {
    if (M3D* m = Args::Self<M3D>(vm, self)) {
        m->Get() = Mat4Ops::Identity();
        m->Push();
    }
}

void Matrix3DTranspose(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value*) {
    if (M3D* m = Args::Self<M3D>(vm, self)) {
        // The translation moves to the bottom row and the old bottom row takes its place. Push
        // does not send the bottom row, so a second transpose is what brings the translation back
        // to the owner.
        Mat4Ops::Transpose(m->Get());
        m->Push();
    }
}

void Matrix3DInvert(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (M3D* m = Args::Self<M3D>(vm, self)) {
        m->Get() = Mat4Ops::Invert(m->Get());
        m->Push();
        result.SetBool(true);
    }
}

// Reachable from the class and from an instance; the receiver itself is not used.
void Matrix3DInterpolate(VM& vm, const AS3Value&, AS3Value& result, uint32_t argc, AS3Value* argv) {
    result.SetNull();
    M3D* a = Args::Object<M3D>(vm, argc, argv, 0);
    M3D* b = a ? Args::Object<M3D>(vm, argc, argv, 1) : nullptr;
    double t = 0.0;
    if (!b || !Args::Number(argc, argv, 2, NAN, t))
        return;
    // Both matrices are copied before the result object is constructed, so the interpolation uses
    // the values they had at the call.
    const Mat4 from = a->Get(), to = b->Get();
    M3D* made = MakeMatrix3D(vm, Mat4Ops::Identity(), result);
    Mat4 out;
    // The result is created as an identity and overwritten just when Interpolate succeeds, so a
    // failed interpolation returns the identity. No Push is needed, since the new matrix has not
    // been bound to an owner.
    if (made && Mat4Ops::Interpolate(from, to, t, out))
        made->Get() = out;
}

// The receiver is the starting matrix and the first argument the target, with the fraction second.
void Matrix3DInterpolateTo(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    M3D* m = Args::Self<M3D>(vm, self);
    M3D* b = m ? Args::Object<M3D>(vm, argc, argv, 0) : nullptr;
    double t = 0.0;
    if (!b || !Args::Number(argc, argv, 1, NAN, t))
        return;
    Mat4 out;
    // The result goes to a separate matrix, so when Interpolate fails the receiver keeps its value
    // and the owner is not updated.
    if (Mat4Ops::Interpolate(Mat4(m->Get()), b->Get(), t, out)) {
        m->Get() = out;
        m->Push();
    }
}

void Matrix3DPointAt(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    M3D* m = Args::Self<M3D>(vm, self);
    Vector3DInstance* pos = m ? Args::Object<Vector3DInstance>(vm, argc, argv, 0) : nullptr;
    Vector3DInstance *at, *up;
    if (!pos || !M3OptionalVector(vm, argc, argv, 1, at) || !M3OptionalVector(vm, argc, argv, 2, up))
        return;
    const Vec3 atV = M3ToVec3(at), upV = M3ToVec3(up);
    // at and up are passed as null pointers when left out, which lets PointAt tell a missing
    // vector from a real (0, 0, 0). The owner is updated only when PointAt reports success.
    if (Mat4Ops::PointAt(m->Get(), M3ToVec3(pos), at ? &atV : nullptr, up ? &upV : nullptr))
        m->Push();
}

constexpr uint32_t kM3Get = PackMethod(NativeMethodDesc::kGetter, 0, 0);
constexpr uint32_t kM3Set = PackMethod(NativeMethodDesc::kSetter, 1, 1);
constexpr uint32_t kM3Method0 = PackMethod(NativeMethodDesc::kMethod, 0, 0);
constexpr uint32_t kM3Method1 = PackMethod(NativeMethodDesc::kMethod, 1, 1);
constexpr uint32_t kM3Method3 = PackMethod(NativeMethodDesc::kMethod, 3, 3);
// Degrees and axis are required by count and the pivot may be omitted; a null axis still passes
// M3OptionalVector and reaches the rotation as a zero vector.
constexpr uint32_t kM3Rotation = PackMethod(NativeMethodDesc::kMethod, 2, 3);

// position and rawData each take two rows, a getter and a setter. The template argument picks the
// variant: true means append or delta, false means prepend or the full transform.
const NativeMethodDesc kMatrix3DMethods[] = {
    {Matrix3DDeterminant, nullptr, "determinant", nullptr, kM3Get, nullptr},
    {Matrix3DPosition, nullptr, "position", nullptr, kM3Get, nullptr},
    {Matrix3DSetPosition, nullptr, "position", nullptr, kM3Set, nullptr},
    {Matrix3DRawData, nullptr, "rawData", nullptr, kM3Get, nullptr},
    {Matrix3DSetRawData, nullptr, "rawData", nullptr, kM3Set, nullptr},
    {Matrix3DCombine<true>, nullptr, "append", nullptr, kM3Method1, nullptr},
    {Matrix3DRotation<true>, nullptr, "appendRotation", nullptr, kM3Rotation, nullptr},
    {Matrix3DScale<true>, nullptr, "appendScale", nullptr, kM3Method3, nullptr},
    {Matrix3DTranslation<true>, nullptr, "appendTranslation", nullptr, kM3Method3, nullptr},
    {Matrix3DClone, nullptr, "clone", nullptr, kM3Method0, nullptr},
    {Matrix3DNotImplemented, nullptr, "decompose", nullptr, PackMethod(NativeMethodDesc::kMethod, 0, 1), nullptr},
    {Matrix3DTransformVector<true>, nullptr, "deltaTransformVector", nullptr, kM3Method1, nullptr},
    {Matrix3DIdentity, nullptr, "identity", nullptr, kM3Method0, nullptr},
    {Matrix3DInterpolate, nullptr, "interpolate", nullptr, kM3Method3, nullptr},
    {Matrix3DInterpolateTo, nullptr, "interpolateTo", nullptr, PackMethod(NativeMethodDesc::kMethod, 2, 2), nullptr},
    {Matrix3DInvert, nullptr, "invert", nullptr, kM3Method0, nullptr},
    {Matrix3DPointAt, nullptr, "pointAt", nullptr, PackMethod(NativeMethodDesc::kMethod, 1, 3), nullptr},
    {Matrix3DCombine<false>, nullptr, "prepend", nullptr, kM3Method1, nullptr},
    {Matrix3DRotation<false>, nullptr, "prependRotation", nullptr, kM3Rotation, nullptr},
    {Matrix3DScale<false>, nullptr, "prependScale", nullptr, kM3Method3, nullptr},
    {Matrix3DTranslation<false>, nullptr, "prependTranslation", nullptr, kM3Method3, nullptr},
    {Matrix3DNotImplemented, nullptr, "recompose", nullptr, PackMethod(NativeMethodDesc::kMethod, 1, 2), nullptr},
    {Matrix3DTransformVector<false>, nullptr, "transformVector", nullptr, kM3Method1, nullptr},
    {Matrix3DTransformVectors, nullptr, "transformVectors", nullptr, PackMethod(NativeMethodDesc::kMethod, 2, 2), nullptr},
    {Matrix3DTranspose, nullptr, "transpose", nullptr, kM3Method0, nullptr},
};

// The same function serves the class and its instances, which works because Matrix3DInterpolate
// takes both matrices from its arguments.
const NativeMethodDesc kMatrix3DClassMethods[] = {
    {Matrix3DInterpolate, nullptr, "interpolate", nullptr, kM3Method3, nullptr},
};

// The member count is 0 and the class descriptor's member table is null: unlike Matrix, this class
// offers script no Number slots, so changes go through methods that can push them to the owner.
const NativeTypeDesc kMatrix3DType = {NativeTypeDesc::kFlagPresent,
                                      uint16_t(sizeof(Matrix3DInstance)),
                                      uint16_t(sizeof kMatrix3DClassMethods / sizeof kMatrix3DClassMethods[0]),
                                      0,
                                      uint16_t(sizeof kMatrix3DMethods / sizeof kMatrix3DMethods[0]),
                                      0,
                                      0,
                                      "Matrix3D",
                                      "flash.geom",
                                      &kObjectClassType,
                                      kToplevelNoInterfaces};

} // namespace

const NativeClassDesc kMatrix3DClassDesc = {
    &kMatrix3DType, MakeGeomClass<Matrix3DInstance>, kMatrix3DClassMethods, nullptr, kMatrix3DMethods, nullptr};

} // namespace AS3
} // namespace Rediduduv
