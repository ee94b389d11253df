// Utils3D's class methods. The Vector arguments must be Vector.<Number> (TypeError 1034; a null
// m, verts or projected raises 1009, a null or absent uvts is no uvts), and only whole (x, y, z)
// triples are projected, so nothing is stored past the padded lengths.
#include "as3/classes/geom/Utils3D.h"

#include <cmath>

#include "as3/classes/geom/GeomClass.h"
#include "as3/classes/geom/Matrix3D.h"
#include "as3/classes/geom/Vector3D.h"
#include "as3/classes/toplevel/ToplevelClasses.h"
#include "as3/classes/vec/VectorClass.h"
#include "as3/vm/machine/VM.h"

namespace Rediduduv {
namespace AS3 {

namespace {

using Args = GeomArgs;

// A missing argument reads as undefined and is handled like null. A null return therefore means
// either that an error was raised or, with optional set, that nothing was passed; a caller passing
// optional has to ask the VM which one it was.
VectorInstance* U3NumberVectorArg(VM& vm, uint32_t argc, AS3Value* argv, uint32_t i, bool optional) {
    const AS3Value& v = i < argc ? argv[i] : AS3Value::GetUndefined();
    if (v.IsNullOrUndefined()) {
        if (!optional)
            Args::ThrowNullObject(vm);
        return nullptr;
    }
    VectorInstance* vec = VectorInstance::FromValue(v);
    // The element kind is tested as well as the type, so a vector of another element kind is
    // refused instead of converted.
    if (!vec || vec->GetVectorKind() != VectorKind::kDouble) {
        Args::ThrowWrongType(vm);
        return nullptr;
    }
    return vec;
}

// An element that does not convert to a number counts as 0.0, so one bad coordinate does not stop
// the projection.
double U3Element(VectorInstance* vec, uint32_t i) {
    AS3Value v;
    vec->GetAt(i, v);
    double d = 0.0;
    return v.ToNumber(d) ? d : 0.0;
}

// False means the vector refused the write; the caller stops at once, leaving earlier points
// written.
bool U3Store(VectorInstance* vec, uint32_t i, double d) {
    AS3Value v;
    v.SetNumber(d);
    return vec->SetAt(i, v);
}

// The matrix is read in rows: translation sits at 3, 7 and 11, and the divisor comes from 12, 13
// and 14. With identity rows and a[14] = 0.01, the point (50, 0, 200) has divisor 2 and gives (25,
// 0, 100).
void Utils3DProjectVector(VM& vm, const AS3Value&, AS3Value& result, uint32_t argc, AS3Value* argv) {
    result.SetNull();
    Matrix3DInstance* m = Args::Object<Matrix3DInstance>(vm, argc, argv, 0);
    Vector3DInstance* v = m ? Args::Object<Vector3DInstance>(vm, argc, argv, 1) : nullptr;
    if (!v)
        return;
    const double* a = m->Get().m;
    const double in[3] = {v->X(), v->Y(), v->Z()};
    double e = 0.0;
    bool any = false;
    for (int i = 0; i < 3; ++i) {
        // Negligible terms are dropped. When all three go, the divisor becomes 1 below, so an
        // affine matrix does not divide by zero.
        if (std::fabs(a[12 + i]) > Mat4Ops::kFltEpsilon) {
            e += a[12 + i] * in[i];
            any = true;
        }
    }
    if (!any)
        e = 1.0;
    double out[3];
    for (int r = 0; r < 3; ++r)
        out[r] = a[4 * r] * in[0] + a[4 * r + 1] * in[1] + a[4 * r + 2] * in[2] + a[4 * r + 3];
    // A divisor near 0 leaves the point undivided, and one near 1 skips a scaling that would only
    // add rounding.
    if (std::fabs(e) > 1e-12 && std::fabs(1.0 - e) > 1e-12)
        for (double& o : out)
            o *= 1.0 / e;
    MakeVector3D(vm, out[0], out[1], out[2], 0.0, result);
}

// Reads x, y, z triples from verts, writes x, y pairs to projected and the scale t to every third
// element of uvts. Verts may also be passed as projected: pair k ends at 2k + 1, which that pass
// has already read.
void Utils3DProjectVectors(VM& vm, const AS3Value&, AS3Value&, uint32_t argc, AS3Value* argv) {
    Matrix3DInstance* m = Args::Object<Matrix3DInstance>(vm, argc, argv, 0);
    VectorInstance* verts = m ? U3NumberVectorArg(vm, argc, argv, 1, false) : nullptr;
    VectorInstance* projected = verts ? U3NumberVectorArg(vm, argc, argv, 2, false) : nullptr;
    if (!projected)
        return;
    VectorInstance* uvts = U3NumberVectorArg(vm, argc, argv, 3, true);
    // A null uvts is legal, so only the pending exception tells an omitted argument from one of
    // the wrong type.
    if (vm.IsExceptionPending())
        return;
    const uint32_t n = verts->GetLength();
    // Two numbers come out for three going in: with n = 9 a fixed vector needs 6 elements, and one
    // of 5 gives 15 < 18 and ends the call with nothing written. The 64-bit products cannot wrap.
    if (projected->IsFixed() && uint64_t(projected->GetLength()) * 3 < uint64_t(n) * 2)
        return;
    // A short uvts is lengthened before the loop so that each t has a slot; a longer one keeps its
    // length.
    if (uvts && uvts->GetLength() < n) {
        if (uvts->IsFixed() || !uvts->SetLength(n))
            return;
    }
    const Mat4 a = m->Get();
    const bool perspective = std::fabs(a.m[12]) > Mat4Ops::kFltEpsilon || std::fabs(a.m[13]) > Mat4Ops::kFltEpsilon ||
                             std::fabs(a.m[14]) > Mat4Ops::kFltEpsilon;
    // The bound admits whole triples only: n = 7 runs k = 0 and 1 and ignores the seventh number.
    for (uint32_t k = 0; 3 * k + 2 < n; ++k) {
        const double x = U3Element(verts, 3 * k), y = U3Element(verts, 3 * k + 1), z = U3Element(verts, 3 * k + 2);
        double t = 1.0;
        if (perspective) {
            const double o = a.m[12] * x + a.m[13] * y + a.m[14] * z;
            if (std::fabs(o) > 1e-12 && std::fabs(1.0 - o) > 1e-12)
                t = 1.0 / o;
        }
        // Only the third element of each uvts triple is written; the two before it keep what the
        // script put there.
        if (uvts && !U3Store(uvts, 3 * k + 2, t))
            return;
        double px = a.m[0] * x + a.m[1] * y + a.m[2] * z + a.m[3];
        double py = a.m[4] * x + a.m[5] * y + a.m[6] * z + a.m[7];
        if (std::fabs(1.0 - t) > 1e-12) {
            px *= t;
            py *= t;
        }
        if (!U3Store(projected, 2 * k, px) || !U3Store(projected, 2 * k + 1, py))
            return;
    }
}

// The script's matrix is left alone: the turn is applied to a copy, and the blend of the two by t
// goes into a new matrix.
void Utils3DPointTowards(VM& vm, const AS3Value&, AS3Value& result, uint32_t argc, AS3Value* argv) {
    result.SetNull();
    double t = 0.0;
    if (!Args::Number(argc, argv, 0, NAN, t))
        return;
    Matrix3DInstance* m = Args::Object<Matrix3DInstance>(vm, argc, argv, 1);
    Vector3DInstance* pos = m ? Args::Object<Vector3DInstance>(vm, argc, argv, 2) : nullptr;
    if (!pos)
        return;
    Vector3DInstance* at = nullptr;
    Vector3DInstance* up = nullptr;
    // Null or undefined skips that optional vector without an error, so up can be given while at
    // is left out.
    for (uint32_t i = 3; i < 5 && i < argc; ++i) {
        if (argv[i].IsNullOrUndefined())
            continue;
        Vector3DInstance* v = Vector3DInstance::FromValue(argv[i]);
        if (!v) {
            Args::ThrowWrongType(vm);
            return;
        }
        (i == 3 ? at : up) = v;
    }
    const Mat4 from = m->Get();
    Mat4 turned = from;
    // The zeros are mere filler. PointAt gets a null pointer for an absent vector, which keeps it
    // distinct from a given (0, 0, 0).
    const Vec3 atV{at ? at->X() : 0, at ? at->Y() : 0, at ? at->Z() : 0};
    const Vec3 upV{up ? up->X() : 0, up ? up->Y() : 0, up ? up->Z() : 0};
    Mat4Ops::PointAt(turned, Vec3{pos->X(), pos->Y(), pos->Z()}, at ? &atV : nullptr, up ? &upV : nullptr);
    // The result is set here as an identity matrix and is overwritten only if Interpolate
    // succeeds.
    Matrix3DInstance* made = MakeMatrix3D(vm, Mat4Ops::Identity(), result);
    Mat4 out;
    if (made && Mat4Ops::Interpolate(from, turned, t, out))
        made->Get() = out;
}

// The two numbers after the kind are the fewest and most arguments; pointTowards takes 3 to 5
// because at and up are optional.
const NativeMethodDesc kUtils3DClassMethods[] = {
    {Utils3DPointTowards, nullptr, "pointTowards", nullptr, PackMethod(NativeMethodDesc::kMethod, 3, 5), nullptr},
    {Utils3DProjectVector, nullptr, "projectVector", nullptr, PackMethod(NativeMethodDesc::kMethod, 2, 2), nullptr},
    {Utils3DProjectVectors, nullptr, "projectVectors", nullptr, PackMethod(NativeMethodDesc::kMethod, 3, 4), nullptr},
};

const NativeTypeDesc kUtils3DType = {NativeTypeDesc::kFlagPresent,
                                     uint16_t(sizeof(Instance)),
                                     uint16_t(sizeof kUtils3DClassMethods / sizeof kUtils3DClassMethods[0]),
                                     0,
                                     0,
                                     0,
                                     0,
                                     "Utils3D",
                                     "flash.geom",
                                     &kObjectClassType,
                                     kToplevelNoInterfaces};

// There is no state on the class object, so the plain NativeClass will do.
ClassTraits* MakeUtils3DClass(VM& vm, const NativeClassDesc& desc) {
    return MakeNativeClassOf<NativeClass>(vm, desc);
}

} // namespace

const NativeClassDesc kUtils3DClassDesc = {&kUtils3DType, MakeUtils3DClass, kUtils3DClassMethods, nullptr, nullptr, nullptr};

} // namespace AS3
} // namespace Rediduduv
