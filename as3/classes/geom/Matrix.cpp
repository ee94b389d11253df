// Matrix's members and its player conversion. Each formula reads the old values first; all is in
// double precision except the player conversion, which is in float.
#include "as3/classes/geom/Matrix.h"

#include <cmath>

#include "as3/classes/geom/Point.h"
#include "as3/classes/toplevel/ToplevelClasses.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/object/NativeArgTypes.h"

namespace Rediduduv {
namespace AS3 {

// The identity is stored before any argument is converted, so missing arguments and those after a
// failing conversion keep identity values. With argc 0 argv is never read, which lets
// MatrixIdentity reuse this method with a null pointer.
void MatrixInstance::Construct(uint32_t argc, AS3Value* argv) {
    Field(kA) = 1.0;
    Field(kB) = 0.0;
    Field(kC) = 0.0;
    Field(kD) = 1.0;
    Field(kTx) = 0.0;
    Field(kTy) = 0.0;
    double* const fields[] = {&Field(kA), &Field(kB), &Field(kC), &Field(kD), &Field(kTx), &Field(kTy)};
    GeomArgs::ReadNumbers(fields, 6, argc, argv);
}

// The player matrix has the x formula in row 0 and the y formula in row 1, so b and c change
// places against the script order. The translation is rounded to float before the scaling to
// twips: tx = 1.5 gives 30.
Render::Matrix2x4 MatrixInstance::ToPlayer() const {
    Render::Matrix2x4 m;
    m.M[0][0] = float(Field(kA));
    m.M[0][1] = float(Field(kC));
    m.M[0][2] = 0.0f;
    m.M[0][3] = float(Field(kTx)) * 20.0f;
    m.M[1][0] = float(Field(kB));
    m.M[1][1] = float(Field(kD));
    m.M[1][2] = 0.0f;
    m.M[1][3] = float(Field(kTy)) * 20.0f;
    return m;
}

// out is in constructor order (a, b, c, d, tx, ty), hence M[1][0] before M[0][1]. The product with
// 0.05f is taken in float and widened afterwards, so a translation of 30 twips gives 1.5.
void MatrixValuesFromPlayer(const Render::Matrix2x4& m, double out[6]) {
    out[0] = m.M[0][0];
    out[1] = m.M[1][0];
    out[2] = m.M[0][1];
    out[3] = m.M[1][1];
    out[4] = double(m.M[0][3] * 0.05f);
    out[5] = double(m.M[1][3] * 0.05f);
}

void MakeMatrixFromPlayer(VM& vm, const Render::Matrix2x4& m, AS3Value& result) {
    double values[6];
    MatrixValuesFromPlayer(m, values);
    ConstructGeom(vm, "flash.geom.Matrix", values, 6, result);
}

namespace {

using Args = GeomArgs;
using M = MatrixInstance;

// Applies the rotation after the existing transform, so the translation turns about the origin
// too. A quarter turn of the identity with tx = 10 gives b = 1, c = -1, ty = 10 and values near 0
// for a, d and tx.
void Rotate(M* m, double angle) {
    const double cs = std::cos(angle), sn = std::sin(angle);
    // Each pair (a, b), (c, d) and (tx, ty) needs both of its old values for both results, so all
    // six are copied before the first write.
    const double a = m->Field(M::kA), b = m->Field(M::kB), c = m->Field(M::kC), d = m->Field(M::kD);
    const double tx = m->Field(M::kTx), ty = m->Field(M::kTy);
    m->Field(M::kA) = a * cs - b * sn;
    m->Field(M::kB) = a * sn + b * cs;
    m->Field(M::kC) = c * cs - d * sn;
    m->Field(M::kD) = c * sn + d * cs;
    m->Field(M::kTx) = tx * cs - ty * sn;
    m->Field(M::kTy) = tx * sn + ty * cs;
}

// The scale also comes after the existing transform: sx multiplies the three terms that make x,
// and sy the three that make y. With tx = ty = 10, scale(2, 3) moves the translation to (20, 30).
void Scale(M* m, double sx, double sy) {
    m->Field(M::kA) *= sx;
    m->Field(M::kC) *= sx;
    m->Field(M::kTx) *= sx;
    m->Field(M::kB) *= sy;
    m->Field(M::kD) *= sy;
    m->Field(M::kTy) *= sy;
}

void MatrixClone(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (M* m = Args::Self<M>(vm, self)) {
        // Slot order equals the constructor's argument order, so the fields can be passed on by
        // index; reordering the enum would break this and MatrixToString.
        const double values[] = {m->Field(0), m->Field(1), m->Field(2),
                                 m->Field(3), m->Field(4), m->Field(5)};
        ConstructGeom(vm, "flash.geom.Matrix", values, 6, result);
    }
}

// The result maps a point through this matrix first and through the argument second. A translation
// of (10, 0) concatenated with a scale of 2 ends with tx = 10 * 2 + 0 = 20.
void MatrixConcat(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    M* m = Args::Self<M>(vm, self);
    M* o = m ? Args::Object<M>(vm, argc, argv, 0) : nullptr;
    if (!o)
        return;
    const double a = m->Field(M::kA), b = m->Field(M::kB), c = m->Field(M::kC), d = m->Field(M::kD);
    const double tx = m->Field(M::kTx), ty = m->Field(M::kTy);
    // o may be the receiver itself, so its linear part is copied before the writes. Its tx and ty
    // need no copy, because each is read in the same statement that replaces it.
    const double oa = o->Field(M::kA), ob = o->Field(M::kB), oc = o->Field(M::kC), od = o->Field(M::kD);
    m->Field(M::kA) = a * oa + b * oc;
    m->Field(M::kB) = a * ob + b * od;
    m->Field(M::kC) = c * oa + d * oc;
    m->Field(M::kD) = c * ob + d * od;
    m->Field(M::kTx) = tx * oa + ty * oc + o->Field(M::kTx);
    m->Field(M::kTy) = tx * ob + ty * od + o->Field(M::kTy);
}

// The box matrices are built from scratch: rotation, then scale, then translation.
void SetBox(M* m, double sx, double sy, double angle, double dx, double dy) {
    // Since the scale follows the rotation, sx goes with a and c and sy with b and d. For sx = 2,
    // sy = 3 and a quarter turn, b = 3 and c = -2, with a and d near 0. The translation is stored
    // as given, neither turned nor scaled.
    const double cs = std::cos(angle), sn = std::sin(angle);
    m->Field(M::kA) = cs * sx;
    m->Field(M::kB) = sn * sy;
    m->Field(M::kC) = -sn * sx;
    m->Field(M::kD) = cs * sy;
    m->Field(M::kTx) = dx;
    m->Field(M::kTy) = dy;
}

// Fills v with scale or size x and y, rotation, then the translation. All five values are
// converted before the caller writes to the matrix, so a conversion that raises leaves it
// unchanged.
bool BoxArgs(VM& vm, const AS3Value& self, uint32_t argc, AS3Value* argv, M*& m, double v[5]) {
    m = Args::Self<M>(vm, self);
    if (!m)
        return false;
    for (uint32_t i = 0; i < 5; ++i)
        if (!Args::Number(argc, argv, i, 0.0, v[i]))
            return false;
    return true;
}

void MatrixCreateBox(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    M* m = nullptr;
    double v[5] = {};
    if (BoxArgs(vm, self, argc, argv, m, v))
        SetBox(m, v[0], v[1], v[2], v[3], v[4]);
}

// The unit gradient square (1638.4 pixels a side, centred on the origin) mapped onto the box.
void MatrixCreateGradientBox(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    M* m = nullptr;
    double v[5] = {};
    // 0.0006103515625 is 1 / 1638.4, so the scale takes the square's side to the box size. Half
    // the size is added to the offset because the square is centred while the box is given by its
    // corner. Width 200 with tx 10 and no rotation gives a = 0.1220703125 and tx = 110, so x runs
    // from 10 to 210.
    if (BoxArgs(vm, self, argc, argv, m, v))
        SetBox(m, v[0] * 0.0006103515625, v[1] * 0.0006103515625, v[2], v[0] * 0.5 + v[3], v[1] * 0.5 + v[4]);
}

// Leaves out tx and ty, as suits a distance or direction. With a scale of 2 and tx = 10, the point
// (3, 4) gives (6, 8) here and (16, 8) from MatrixTransformPoint.
void MatrixDeltaTransformPoint(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc,
                               AS3Value* argv) {
    M* m = Args::Self<M>(vm, self);
    PointInstance* p = m ? Args::Object<PointInstance>(vm, argc, argv, 0) : nullptr;
    if (p)
        MakePoint(vm, p->X() * m->Field(M::kA) + p->Y() * m->Field(M::kC),
                  p->X() * m->Field(M::kB) + p->Y() * m->Field(M::kD), result);
}

void MatrixTransformPoint(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    M* m = Args::Self<M>(vm, self);
    PointInstance* p = m ? Args::Object<PointInstance>(vm, argc, argv, 0) : nullptr;
    if (p)
        MakePoint(vm, p->X() * m->Field(M::kA) + p->Y() * m->Field(M::kC) + m->Field(M::kTx),
                  p->X() * m->Field(M::kB) + p->Y() * m->Field(M::kD) + m->Field(M::kTy), result);
}

void MatrixIdentity(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value*) {
    if (M* m = Args::Self<M>(vm, self))
        m->Construct(0, nullptr);
}

// Inverts the 2x2 part through its determinant, then sends the old translation through that
// inverse and negates it. For a = 2, d = 4, tx = 10, ty = 8 and b = c = 0, det is 8, so a = 0.5, d
// = 0.25, tx = -5 and ty = -2.
void MatrixInvert(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value*) {
    M* m = Args::Self<M>(vm, self);
    if (!m)
        return;
    const double a = m->Field(M::kA), b = m->Field(M::kB), c = m->Field(M::kC), d = m->Field(M::kD);
    const double tx = m->Field(M::kTx), ty = m->Field(M::kTy);
    const double det = a * d - b * c;
    // A determinant of exactly 0 has no reciprocal, so the linear part becomes the identity and
    // the translation is just negated. A tiny nonzero or NaN determinant takes the general path
    // below.
    if (det == 0.0) {
        m->Field(M::kA) = 1.0;
        m->Field(M::kB) = 0.0;
        m->Field(M::kC) = 0.0;
        m->Field(M::kD) = 1.0;
        m->Field(M::kTx) = -tx;
        m->Field(M::kTy) = -ty;
        return;
    }
    const double r = 1.0 / det;
    const double na = d * r, nd = a * r, nb = -b * r, nc = -c * r;
    m->Field(M::kA) = na;
    m->Field(M::kB) = nb;
    m->Field(M::kC) = nc;
    m->Field(M::kD) = nd;
    m->Field(M::kTx) = -(tx * na + ty * nc);
    m->Field(M::kTy) = -(tx * nb + ty * nd);
}

void MatrixRotate(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    M* m = Args::Self<M>(vm, self);
    double angle = 0;
    // An absent angle counts as NaN, as undefined does in a Number conversion; its sine and cosine
    // would then make all six fields NaN.
    if (m && Args::Number(argc, argv, 0, NAN, angle))
        Rotate(m, angle);
}

void MatrixScale(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    M* m = Args::Self<M>(vm, self);
    double sx = 0, sy = 0;
    // Both factors are converted, x first, before Scale runs, so an error in the second does not
    // leave the matrix scaled on one axis.
    if (m && Args::Number(argc, argv, 0, NAN, sx) && Args::Number(argc, argv, 1, NAN, sy))
        Scale(m, sx, sy);
}

void MatrixTranslate(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    M* m = Args::Self<M>(vm, self);
    double dx = 0, dy = 0;
    // The offset is added after the existing transform, so it is not affected by the matrix's own
    // scale or rotation.
    if (m && Args::Number(argc, argv, 0, NAN, dx) && Args::Number(argc, argv, 1, NAN, dy)) {
        m->Field(M::kTx) += dx;
        m->Field(M::kTy) += dy;
    }
}

void MatrixToString(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    static const char* const kNames[] = {"a", "b", "c", "d", "tx", "ty"};
    if (M* m = Args::Self<M>(vm, self)) {
        const double values[] = {m->Field(0), m->Field(1), m->Field(2),
                                 m->Field(3), m->Field(4), m->Field(5)};
        GeomText(vm, kNames, values, 6, result);
    }
}

constexpr uint32_t kMatrixMethod0 = PackMethod(NativeMethodDesc::kMethod, 0, 0);
constexpr uint32_t kMatrixMethod1 = PackMethod(NativeMethodDesc::kMethod, 1, 1);
constexpr uint32_t kMatrixMethod2 = PackMethod(NativeMethodDesc::kMethod, 2, 2);
// Two arguments are required and up to five accepted; the final 3 matches the number of entries in
// kMxBoxDefaults.
constexpr uint32_t kMatrixMethod25 = PackMethod(NativeMethodDesc::kMethod, 2, 5, 3);

// In these signature lists the first entry is the return type, null for void, and the parameter
// types follow in order.
const NativeArgType* const kMxSigMatrix[] = {&kArgTypeMatrix};
const NativeArgType* const kMxSigVoid[] = {nullptr};
const NativeArgType* const kMxSigVoidOfMatrix[] = {nullptr, &kArgTypeMatrix};
const NativeArgType* const kMxSigPointOfPoint[] = {&kArgTypePoint, &kArgTypePoint};
const NativeArgType* const kMxSigBox[] = {nullptr, &kArgTypeNumber, &kArgTypeNumber, &kArgTypeNumber, &kArgTypeNumber,
                                        &kArgTypeNumber};
// rotation, tx and ty default to 0.
const NativeArgDefault kMxBoxDefaults[] = {{6, 0, 0.0, nullptr}, {6, 0, 0.0, nullptr}, {6, 0, 0.0, nullptr}};

const NativeMethodDesc kMatrixMethods[] = {
    {MatrixClone, kMxSigMatrix, "clone", nullptr, kMatrixMethod0, nullptr},
    {MatrixConcat, kMxSigVoidOfMatrix, "concat", nullptr, kMatrixMethod1, nullptr},
    {MatrixCreateBox, kMxSigBox, "createBox", nullptr, kMatrixMethod25, kMxBoxDefaults},
    {MatrixCreateGradientBox, kMxSigBox, "createGradientBox", nullptr, kMatrixMethod25, kMxBoxDefaults},
    {MatrixDeltaTransformPoint, kMxSigPointOfPoint, "deltaTransformPoint", nullptr, kMatrixMethod1, nullptr},
    {MatrixIdentity, kMxSigVoid, "identity", nullptr, kMatrixMethod0, nullptr},
    {MatrixInvert, kMxSigVoid, "invert", nullptr, kMatrixMethod0, nullptr},
    {MatrixRotate, kSigVoidOfNumber, "rotate", nullptr, kMatrixMethod1, nullptr},
    {MatrixScale, kSigVoidOfNumber2, "scale", nullptr, kMatrixMethod2, nullptr},
    {MatrixToString, kSigString, "toString", nullptr, kMatrixMethod0, nullptr},
    {MatrixTransformPoint, kMxSigPointOfPoint, "transformPoint", nullptr, kMatrixMethod1, nullptr},
    {MatrixTranslate, kSigVoidOfNumber2, "translate", nullptr, kMatrixMethod2, nullptr},
};

// The offsets let script reach the doubles in fields_ directly, so the enum order and the storage
// must stay in step. tx has index 4 and so lies at 64 + 8 * 4 = 96.
const NativeMemberDesc kMatrixMembers[] = {
    {"a", nullptr, PackMember(GeomFieldOffset(M::kA), kBindNumber)},
    {"b", nullptr, PackMember(GeomFieldOffset(M::kB), kBindNumber)},
    {"c", nullptr, PackMember(GeomFieldOffset(M::kC), kBindNumber)},
    {"d", nullptr, PackMember(GeomFieldOffset(M::kD), kBindNumber)},
    {"tx", nullptr, PackMember(GeomFieldOffset(M::kTx), kBindNumber)},
    {"ty", nullptr, PackMember(GeomFieldOffset(M::kTy), kBindNumber)},
};

// The method and member counts are computed from the tables, so a new row in either needs no
// change here.
const NativeTypeDesc kMatrixType = {NativeTypeDesc::kFlagPresent,
                                    uint16_t(sizeof(MatrixInstance)),
                                    0,
                                    0,
                                    uint16_t(sizeof kMatrixMethods / sizeof kMatrixMethods[0]),
                                    uint16_t(sizeof kMatrixMembers / sizeof kMatrixMembers[0]),
                                    0,
                                    "Matrix",
                                    "flash.geom",
                                    &kObjectClassType,
                                    kToplevelNoInterfaces};

} // namespace

const NativeClassDesc kMatrixClassDesc = {
    &kMatrixType, MakeGeomClass<MatrixInstance>, nullptr, nullptr, kMatrixMethods, kMatrixMembers};

} // namespace AS3
} // namespace Rediduduv
