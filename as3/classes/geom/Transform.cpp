// Transform's members over its player display object. Without one (made by script, or the object
// was unloaded) the setters change nothing, matrix, matrix3D, perspectiveProjection, colorTransform
// and pixelBounds answer null and the concatenated getters the identity. 3D matrices cross the
// border in pixels: twips x 0.05 on the way out, x 20 on the way in.
#include "as3/classes/geom/Transform.h"

#include <cmath>

#include "as3/classes/display/DisplayClasses.h"
#include "as3/classes/geom/ColorTransform.h"
#include "as3/classes/geom/Matrix.h"
#include "as3/classes/geom/Matrix3D.h"
#include "as3/classes/geom/PerspectiveProjection.h"
#include "as3/classes/geom/Rectangle.h"
#include "as3/classes/toplevel/ToplevelClasses.h"
#include "as3/vm/machine/VM.h"
#include "rir/display/DisplayObject.h"

namespace Rediduduv {
namespace AS3 {

// Carries transform reads and writes between script and the player's display object. The Transform
// holds only a reference to the script display object, and the members ask GetTarget for the
// player object at each access instead of keeping their own copy of its state. Getters turn player
// values into new script objects; setters check the argument's type, write the player value, and
// for a 2D or 3D matrix also refresh the object's GeomData so that position, rotation and scale
// agree with it. Setting a colour or matrix also turns off timeline moves for the object.
void TransformInstance::VisitChildren(GCCollector* collector, GCVisitor visitor) {
    Instance::VisitChildren(collector, visitor);
    // Reports the reference held in display_, which the base class call above does not know about.
    display_.Visit(collector, visitor);
}

// Resolves in steps from script object to player object, and any missing step gives null. An
// unloaded object counts as missing, so callers must test the result each time and not store it.
RIr::DisplayObjectBase* TransformInstance::GetTarget() const {
    auto* display = DisplayObjectInstance::FromObject(display_.Get());
    RIr::DisplayObjectBase* object = display ? display->GetDisplayObject() : nullptr;
    return object && !object->IsUnloaded() ? object : nullptr;
}

// Sets the matrix and then derives the matching GeomData. Translation sits in column 3, so x is
// M[0][3] and y is M[1][3]; a and b form the transformed x axis, c and d the y axis.
void ApplyScriptMatrix(RIr::DisplayObjectBase* object, const Render::Matrix2x4& m) {
    object->SetMatrix(m);
    RIr::GeomData geom;
    // The current values are loaded first, so fields not assigned below, such as z, zScale and the
    // x and y rotations, keep what the object had.
    object->GetGeomData(&geom);
    const double a = m.M[0][0], b = m.M[1][0], c = m.M[0][1], d = m.M[1][1];
    // The cast drops the fraction toward zero: -7.9 is stored as -7.
    geom.x = int32_t(m.M[0][3]);
    geom.y = int32_t(m.M[1][3]);
    // The angle of the transformed x axis in degrees, with the scales as axis lengths in percent.
    // For a 0 and b 2 that is rotation 90 and xScale 200. A length is never negative, so a -1 with
    // b 0 reads as rotation 180 and xScale 100.
    geom.rotation = std::atan2(b, a) * 180.0 / M_PI;
    geom.xScale = std::sqrt(a * a + b * b) * 100.0;
    geom.yScale = std::sqrt(c * c + d * d) * 100.0;
    object->SetGeomData(geom);
    object->SetAcceptTimelineMoves(false);
}

namespace {

using Args = GeomArgs;
using T = TransformInstance;

// Rounds halves away from zero. The cast cuts toward zero, so the half must carry the sign of the
// value: 30 twips are 1.5 pixels and give 2, -30 twips give -2, where adding 0.5 would give -1.
int32_t RoundPixels(float twips) {
    const float v = twips * 0.05f;
    return v > 0 ? int32_t(v + 0.5f) : int32_t(v - 0.5f);
}

void TransformColor(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    result.SetNull();
    T* t = Args::Self<T>(vm, self);
    if (RIr::DisplayObjectBase* d = t ? t->GetTarget() : nullptr)
        MakeColorTransformFromPlayer(vm, d->GetCxform(), result);
}

void TransformSetColor(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    T* t = Args::Self<T>(vm, self);
    RIr::DisplayObjectBase* d = t ? t->GetTarget() : nullptr;
    if (!d)
        return;
    // Stays the identity when the argument is null or undefined, so assigning null resets the
    // colour. The matrix setter treats null differently and keeps the current matrix.
    Render::Cxform cx;
    if (argc > 0 && !argv[0].IsNullOrUndefined()) {
        ColorTransformInstance* ct = ColorTransformInstance::FromValue(argv[0]);
        // A wrong type raises the error before anything is written, so the object keeps its colour
        // and its timeline moves.
        if (!ct) {
            Args::ThrowWrongType(vm);
            return;
        }
        cx = ct->ToPlayer();
    }
    d->SetCxform(cx);
    d->SetAcceptTimelineMoves(false);
}

void TransformConcatenatedColor(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    T* t = Args::Self<T>(vm, self);
    if (!t)
        return;
    Render::Cxform cx;
    // Starts with the object's own colour and appends each ancestor's outward up to the root.
    // Without a target the loop does not run, which is how the identity answer comes about.
    for (RIr::DisplayObjectBase* d = t->GetTarget(); d; d = d->GetParent())
        cx.Append(d->GetCxform());
    MakeColorTransformFromPlayer(vm, cx, result);
}

void TransformConcatenatedMatrix(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    T* t = Args::Self<T>(vm, self);
    if (!t)
        return;
    Render::Matrix2x4 m;
    // The same walk as for the colour: own matrix first, then each parent's, so the result maps
    // the object's space out through the topmost ancestor.
    for (RIr::DisplayObjectBase* d = t->GetTarget(); d; d = d->GetParent())
        m.Append(d->GetMatrix());
    MakeMatrixFromPlayer(vm, m, result);
}

void TransformMatrix(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    result.SetNull();
    T* t = Args::Self<T>(vm, self);
    if (RIr::DisplayObjectBase* d = t ? t->GetTarget() : nullptr)
        MakeMatrixFromPlayer(vm, d->GetMatrix(), result);
}

void TransformSetMatrix(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    T* t = Args::Self<T>(vm, self);
    RIr::DisplayObjectBase* d = t ? t->GetTarget() : nullptr;
    if (!d)
        return;
    // Assigning null leaves the matrix as it is but still takes the object away from timeline
    // moves.
    if (argc == 0 || argv[0].IsNullOrUndefined()) {
        d->SetAcceptTimelineMoves(false);
        return;
    }
    MatrixInstance* m = MatrixInstance::FromValue(argv[0]);
    if (!m) {
        Args::ThrowWrongType(vm);
        return;
    }
    ApplyScriptMatrix(d, m->ToPlayer());
}

void TransformPixelBounds(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    result.SetNull();
    T* t = Args::Self<T>(vm, self);
    RIr::DisplayObjectBase* d = t ? t->GetTarget() : nullptr;
    if (!d)
        return;
    // Measured through the object's own matrix only, so the box is in the parent's space, not the
    // stage's.
    const Render::RectF r = d->GetBounds(d->GetMatrix());
    // Width and height are rounded from the unrounded extent, not from the rounded edges. Edges at
    // 10 and 29 twips give x 1 and width 1 (0.95 rounded), while both edges round to 1 and would
    // differ by 0.
    MakeRectangle(vm, RoundPixels(r.x1), RoundPixels(r.y1), RoundPixels(r.x2 - r.x1),
                  RoundPixels(r.y2 - r.y1), result);
}

// The object's 3D matrix in pixels, bound to the object.
void TransformMatrix3D(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    result.SetNull();
    T* t = Args::Self<T>(vm, self);
    RIr::DisplayObjectBase* d = t ? t->GetTarget() : nullptr;
    if (!d)
        return;
    // MakeMatrix3D gives null when no object could be made, so the owner is set only on a real
    // one.
    if (Matrix3DInstance* m = MakeMatrix3D(vm, Matrix3DFromPlayer(d->GetMatrix3D()), result))
        m->SetOwner(t->GetDisplay());
}

void TransformSetMatrix3D(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    T* t = Args::Self<T>(vm, self);
    RIr::DisplayObjectBase* d = t ? t->GetTarget() : nullptr;
    if (!d)
        return;
    if (argc == 0 || argv[0].IsNullOrUndefined()) {
        // Null drops the 3D state only if there is one, but timeline moves are turned off in
        // either case.
        if (d->Is3D())
            d->ResetTo2D(false);
        d->SetAcceptTimelineMoves(false);
        return;
    }
    Matrix3DInstance* m = Matrix3DInstance::FromValue(argv[0]);
    if (!m) {
        Args::ThrowWrongType(vm);
        return;
    }
    // Created without initial values, so the loop below has to fill all twelve elements.
    Render::Matrix3x4 p(Render::Matrix3x4::NoInitTag{});
    for (int r = 0; r < 3; ++r) {
        // Row r starts at index 4 * r of the script matrix. The 3x3 part has no unit and is copied
        // as it is; only the translation is scaled, so 5 pixels in m[3] become 100 twips. The
        // fourth row, m[12] to m[15], has no place in a 3x4 matrix and is not carried over.
        for (int c = 0; c < 3; ++c)
            p.M[r][c] = float(m->Get().m[4 * r + c]);
        p.M[r][3] = float(m->Get().m[4 * r + 3]) * 20.0f;
    }
    d->SetMatrix3D(p);
    RIr::GeomData geom;
    d->GetGeomData(&geom);
    geom.x = int32_t(p.M[0][3]);
    geom.y = int32_t(p.M[1][3]);
    // z is a double in GeomData but is still cut to whole twips, like x and y.
    geom.z = double(int32_t(p.M[2][3]));
    float xRot, yRot, zRot;
    // The angles are taken from the player matrix and converted from radians to degrees; the one
    // about z becomes the plain rotation.
    p.GetRotations(&xRot, &yRot, &zRot);
    geom.xRotation = xRot * 180.0 / M_PI;
    geom.yRotation = yRot * 180.0 / M_PI;
    geom.rotation = zRot * 180.0 / M_PI;
    // The length of a column is the scale along that axis, in percent once multiplied by 100: a
    // first column of (0, 2, 0) gives xScale 200.
    auto column = [&p](int c) {
        return double(std::sqrt(p.M[0][c] * p.M[0][c] + p.M[1][c] * p.M[1][c] + p.M[2][c] * p.M[2][c]));
    };
    geom.xScale = column(0) * 100.0;
    geom.yScale = column(1) * 100.0;
    geom.zScale = column(2) * 100.0;
    d->SetGeomData(geom);
    d->SetAcceptTimelineMoves(false);
}

void TransformPerspective(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    result.SetNull();
    T* t = Args::Self<T>(vm, self);
    RIr::DisplayObjectBase* d = t ? t->GetTarget() : nullptr;
    // An object without 3D data answers null, even though it is loaded.
    if (!d || !d->PeekGeom3DData())
        return;
    const double fov = d->GetFieldOfView();
    const double focal = d->GetFocalLength() * 0.05;
    Render::PointF centre = d->GetProjectionCenter();
    RIr::DisplayObjectBase* parent = d->GetParent();
    // The player keeps the centre in global coordinates, while script sees it in the parent's
    // space. The IsDisplayObject test must come before the static_cast, and a NaN centre is left
    // for the fallback below.
    if (parent && parent->IsDisplayObject() && !std::isnan(centre.x) && !std::isnan(centre.y)) {
        Render::PointF local(0, 0);
        static_cast<RIr::DisplayObject*>(parent)->GlobalToLocal(&local, centre);
        centre = local;
    }
    const bool root = !parent;
    // An object without a parent, or one with no usable centre, gets the middle of the visible
    // frame. A frame of 0 to 11000 by 0 to 8000 twips gives (5500, 4000), which script reads as
    // (275, 200).
    if (root || std::isnan(centre.x) || std::isnan(centre.y)) {
        RIr::DisplayObjectMovie* movie = d->GetMovieImpl();
        const Render::RectF r = movie ? movie->GetVisibleFrameRect() : Render::RectF();
        centre = Render::PointF((r.x1 + r.x2) * 0.5f, (r.y1 + r.y2) * 0.5f);
    }
    const double values[] = {fov, focal, centre.x * 0.05f, centre.y * 0.05f};
    GCPtr<AS3Object> made;
    if (!ConstructGeomObject(vm, "flash.geom.PerspectiveProjection", values, 4, made))
        return;
    auto* pp = dynamic_cast<PerspectiveProjectionInstance*>(made.Get());
    if (!pp)
        return;
    pp->SetOwner(t->GetDisplay());
    // For the root, the focal length is recomputed from the frame width and field of view,
    // replacing the value passed to the constructor.
    if (root)
        pp->focalLength = FocalLengthFor(ScriptFrameWidth(vm), pp->fieldOfView);
    // Reached only on full success; the earlier returns leave the null set at the top.
    result.SetObject(pp);
}

void TransformSetPerspective(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    T* t = Args::Self<T>(vm, self);
    RIr::DisplayObjectBase* d = t ? t->GetTarget() : nullptr;
    if (!d)
        return;
    // Null removes the perspective: focal length and field of view go to 0, and the projection and
    // view matrices are cleared.
    if (argc == 0 || argv[0].IsNullOrUndefined()) {
        d->SetFocalLength(0);
        d->SetFieldOfView(0);
        d->ClearProjectionMatrix3D();
        d->ClearViewMatrix3D();
        return;
    }
    auto* pp = PerspectiveProjectionInstance::FromValue(argv[0]);
    if (!pp) {
        Args::ThrowWrongType(vm);
        return;
    }
    // The focal length follows from the frame width and field of view. It is also written back
    // into the script's object, so a focalLength set there by script is replaced.
    const double focal = FocalLengthFor(ScriptFrameWidth(vm), pp->fieldOfView);
    pp->focalLength = focal;
    pp->SetOwner(t->GetDisplay());
    d->SetFocalLength(float(focal * 20.0));
    d->SetFieldOfView(float(pp->fieldOfView));
    Render::PointF centre(pp->centerX * 20.0f, pp->centerY * 20.0f);
    RIr::DisplayObjectBase* parent = d->GetParent();
    // The reverse of the getter: the centre is taken from the parent's space to the global one.
    // Without a parent it is used as given, after scaling to twips.
    if (parent && parent->IsDisplayObject()) {
        Render::PointF stage(0, 0);
        static_cast<RIr::DisplayObject*>(parent)->LocalToGlobal(&stage, centre.x, centre.y, 0.0f);
        centre = stage;
    }
    d->SetProjectionCenter(centre);
}

// This object's space mapped into relativeTo's, bound to this object.
void TransformRelativeMatrix3D(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc,
                               AS3Value* argv) {
    result.SetNull();
    T* t = Args::Self<T>(vm, self);
    if (!t)
        return;
    if (argc == 0 || argv[0].IsNullOrUndefined()) {
        vm.ThrowError(ErrorClass::kTypeError, 2007);
        return;
    }
    auto* other = argv[0].IsObject() ? DisplayObjectInstance::FromObject(argv[0].AsObject()) : nullptr;
    if (!other) {
        Args::ThrowWrongType(vm);
        return;
    }
    RIr::DisplayObjectBase* d = t->GetTarget();
    RIr::DisplayObjectBase* r = other->GetDisplayObject();
    // With no player object on either side there is nothing to relate, so the answer stays null
    // without an error.
    if (!d || !r)
        return;
    Render::Matrix3x4 world, relative, inverse;
    d->GetWorldMatrix3D(&world);
    r->GetWorldMatrix3D(&relative);
    // world leads from this object to global space and the inverse from there into the other
    // object's space. With translations only, 300 twips for this object and 100 for the other give
    // 200, which script sees as 10 pixels.
    relative.GetInverse(&inverse);
    Render::Matrix3x4 p;
    p.SetProduct(inverse, world);
    if (Matrix3DInstance* m = MakeMatrix3D(vm, Matrix3DFromPlayer(p), result))
        m->SetOwner(t->GetDisplay());
}

constexpr uint32_t kTransformGet = PackMethod(NativeMethodDesc::kGetter, 0, 0);
constexpr uint32_t kTransformSet = PackMethod(NativeMethodDesc::kSetter, 1, 1);

// The signature column is null in every row, so types are checked inside the functions through
// FromValue, FromObject and ThrowWrongType.
const NativeMethodDesc kTransformMethods[] = {
    {TransformColor, nullptr, "colorTransform", nullptr, kTransformGet, nullptr},
    {TransformSetColor, nullptr, "colorTransform", nullptr, kTransformSet, nullptr},
    {TransformConcatenatedColor, nullptr, "concatenatedColorTransform", nullptr, kTransformGet, nullptr},
    {TransformConcatenatedMatrix, nullptr, "concatenatedMatrix", nullptr, kTransformGet, nullptr},
    {TransformMatrix, nullptr, "matrix", nullptr, kTransformGet, nullptr},
    {TransformSetMatrix, nullptr, "matrix", nullptr, kTransformSet, nullptr},
    {TransformMatrix3D, nullptr, "matrix3D", nullptr, kTransformGet, nullptr},
    {TransformSetMatrix3D, nullptr, "matrix3D", nullptr, kTransformSet, nullptr},
    {TransformPerspective, nullptr, "perspectiveProjection", nullptr, kTransformGet, nullptr},
    {TransformSetPerspective, nullptr, "perspectiveProjection", nullptr, kTransformSet, nullptr},
    {TransformPixelBounds, nullptr, "pixelBounds", nullptr, kTransformGet, nullptr},
    {TransformRelativeMatrix3D, nullptr, "getRelativeMatrix3D", nullptr,
     PackMethod(NativeMethodDesc::kMethod, 1, 1), nullptr},
};

// The member count is 0 because there are no slots, every property being a getter or setter; this
// has to agree with the null member table in the class descriptor.
const NativeTypeDesc kTransformType = {NativeTypeDesc::kFlagPresent,
                                       uint16_t(sizeof(TransformInstance)),
                                       0,
                                       0,
                                       uint16_t(sizeof kTransformMethods / sizeof kTransformMethods[0]),
                                       0,
                                       0,
                                       "Transform",
                                       "flash.geom",
                                       &kObjectClassType,
                                       kToplevelNoInterfaces};

} // namespace

const NativeClassDesc kTransformClassDesc = {
    &kTransformType, MakeGeomClass<TransformInstance>, nullptr, nullptr, kTransformMethods, nullptr};

} // namespace AS3
} // namespace Rediduduv
