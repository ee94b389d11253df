// Transform's members over its player display object. Without one (made by script, or the object
// was unloaded) the setters change nothing, matrix, colorTransform and pixelBounds answer null and
// the concatenated getters the identity. The 3D members answer null until 3D geometry classes land.
#include "as3/classes/geom/Transform.h"

#include <cmath>

#include "as3/classes/display/DisplayClasses.h"
#include "as3/classes/geom/ColorTransform.h"
#include "as3/classes/geom/Matrix.h"
#include "as3/classes/geom/Rectangle.h"
#include "as3/classes/toplevel/ToplevelClasses.h"
#include "as3/vm/machine/VM.h"

namespace Rediduduv {
namespace AS3 {

void TransformInstance::VisitChildren(GCCollector* collector, GCVisitor visitor) {
    Instance::VisitChildren(collector, visitor);
    display_.Visit(collector, visitor);
}

RIr::DisplayObjectBase* TransformInstance::GetTarget() const {
    auto* display = DisplayObjectInstance::FromObject(display_.Get());
    RIr::DisplayObjectBase* object = display ? display->GetDisplayObject() : nullptr;
    return object && !object->IsUnloaded() ? object : nullptr;
}

void ApplyScriptMatrix(RIr::DisplayObjectBase* object, const Render::Matrix2x4& m) {
    object->SetMatrix(m);
    RIr::GeomData geom;
    object->GetGeomData(&geom);
    const double a = m.M[0][0], b = m.M[1][0], c = m.M[0][1], d = m.M[1][1];
    geom.x = int32_t(m.M[0][3]);
    geom.y = int32_t(m.M[1][3]);
    geom.rotation = std::atan2(b, a) * 180.0 / M_PI;
    geom.xScale = std::sqrt(a * a + b * b) * 100.0;
    geom.yScale = std::sqrt(c * c + d * d) * 100.0;
    object->SetGeomData(geom);
    object->SetAcceptTimelineMoves(false);
}

namespace {

using Args = GeomArgs;
using T = TransformInstance;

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
    Render::Cxform cx;
    if (argc > 0 && !argv[0].IsNullOrUndefined()) {
        ColorTransformInstance* ct = ColorTransformInstance::FromValue(argv[0]);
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
    for (RIr::DisplayObjectBase* d = t->GetTarget(); d; d = d->GetParent())
        cx.Append(d->GetCxform());
    MakeColorTransformFromPlayer(vm, cx, result);
}

void TransformConcatenatedMatrix(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    T* t = Args::Self<T>(vm, self);
    if (!t)
        return;
    Render::Matrix2x4 m;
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
    const Render::RectF r = d->GetBounds(d->GetMatrix());
    MakeRectangle(vm, RoundPixels(r.x1), RoundPixels(r.y1), RoundPixels(r.x2 - r.x1),
                  RoundPixels(r.y2 - r.y1), result);
}

// Matrix3D and PerspectiveProjection come with the 3D geometry classes: until then the getters
// answer null and the setters change nothing.
void TransformNull(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    result.SetNull();
    Args::Self<T>(vm, self);
}

void TransformIgnore(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value*) {
    Args::Self<T>(vm, self);
}

void TransformRelativeMatrix3D(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc,
                               AS3Value* argv) {
    result.SetNull();
    if (!Args::Self<T>(vm, self))
        return;
    if (argc == 0 || argv[0].IsNullOrUndefined())
        vm.ThrowError(ErrorClass::kTypeError, 2007);
}

constexpr uint32_t kTransformGet = PackMethod(NativeMethodDesc::kGetter, 0, 0);
constexpr uint32_t kTransformSet = PackMethod(NativeMethodDesc::kSetter, 1, 1);

const NativeMethodDesc kTransformMethods[] = {
    {TransformColor, nullptr, "colorTransform", nullptr, kTransformGet, nullptr},
    {TransformSetColor, nullptr, "colorTransform", nullptr, kTransformSet, nullptr},
    {TransformConcatenatedColor, nullptr, "concatenatedColorTransform", nullptr, kTransformGet, nullptr},
    {TransformConcatenatedMatrix, nullptr, "concatenatedMatrix", nullptr, kTransformGet, nullptr},
    {TransformMatrix, nullptr, "matrix", nullptr, kTransformGet, nullptr},
    {TransformSetMatrix, nullptr, "matrix", nullptr, kTransformSet, nullptr},
    {TransformNull, nullptr, "matrix3D", nullptr, kTransformGet, nullptr},
    {TransformIgnore, nullptr, "matrix3D", nullptr, kTransformSet, nullptr},
    {TransformNull, nullptr, "perspectiveProjection", nullptr, kTransformGet, nullptr},
    {TransformIgnore, nullptr, "perspectiveProjection", nullptr, kTransformSet, nullptr},
    {TransformPixelBounds, nullptr, "pixelBounds", nullptr, kTransformGet, nullptr},
    {TransformRelativeMatrix3D, nullptr, "getRelativeMatrix3D", nullptr,
     PackMethod(NativeMethodDesc::kMethod, 1, 1), nullptr},
};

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
