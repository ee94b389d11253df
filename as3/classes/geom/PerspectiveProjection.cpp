// PerspectiveProjection's members: each setter recomputes the other value from the movie's frame
// width and, when bound, sets the owner's perspective (focal length and centre in twips there).
#include "as3/classes/geom/PerspectiveProjection.h"

#include <cmath>

#include "as3/classes/display/DisplayClasses.h"
#include "as3/classes/geom/Matrix3D.h"
#include "as3/classes/geom/Point.h"
#include "as3/classes/toplevel/ToplevelClasses.h"
#include "as3/vm/machine/VM.h"
#include "rir/movie/MovieImpl.h"

namespace Rediduduv {
namespace AS3 {

namespace {
// Keeps a perspective as plain fields and exposes them to script through the method table at the
// end. Setting the angle or the focal length stores the argument, derives its partner from the
// frame width, then hands both to the bound display object through PPSendToOwner; the getters read
// the fields alone. The centre travels separately because it depends on neither. GetOwner is asked
// afresh for each push, so an unloaded object simply stops receiving updates. toMatrix3D builds a
// new matrix and leaves the fields as they are.
constexpr double kPPPi = 3.141592653589793;
} // namespace

// owner_ is the one reference this class adds to its base, so the collector learns of the display
// object only through this visit.
void PerspectiveProjectionInstance::VisitChildren(GCCollector* collector, GCVisitor visitor) {
    Instance::VisitChildren(collector, visitor);
    owner_.Visit(collector, visitor);
}

void PerspectiveProjectionInstance::Construct(uint32_t argc, AS3Value* argv) {
    // These defaults mean "not given". All arguments are converted before a field is written, so a
    // failed conversion leaves the projection at its initial values.
    double v[4] = {0, 0, NAN, NAN};
    for (uint32_t i = 0; i < argc && i < 4; ++i)
        if (!argv[i].ToNumber(v[i]))
            return;
    if (v[0] != 0)
        fieldOfView = v[0];
    if (v[1] != 0)
        focalLength = v[1];
    // One coordinate alone is ignored: with three arguments v[3] is still NaN and the centre stays
    // at (250, 250).
    if (!std::isnan(v[2]) && !std::isnan(v[3])) {
        centerX = float(v[2]);
        centerY = float(v[3]);
    }
}

RIr::DisplayObjectBase* PerspectiveProjectionInstance::GetOwner() const {
    auto* display = DisplayObjectInstance::FromObject(owner_.Get());
    RIr::DisplayObjectBase* object = display ? display->GetDisplayObject() : nullptr;
    return object && !object->IsUnloaded() ? object : nullptr;
}

// Half the frame width over the tangent of half the angle: width 500 and 55 degrees give 250 /
// tan(27.5 degrees), about 480.25.
double FocalLengthFor(float width, double fieldOfView) {
    const float half = width * 0.5f;
    return double(half) / std::tan(fieldOfView * 0.5 * kPPPi / 180.0);
}

// The inverse of FocalLengthFor. The factor is 360 / pi, which doubles the half angle and turns
// radians into degrees: atan(500 / 960.49) is 27.5 degrees, so the result is 55.
double FieldOfViewFor(float width, double focalLength) {
    return std::atan(double(width) / (2.0 * focalLength)) * 114.59155902616465;
}

float ScriptFrameWidth(VM& vm) {
    RIr::MovieImpl* movie = vm.GetScriptMovie();
    // With this fallback width the default angle and default focal length agree with each other.
    if (!movie)
        return 500.0f;
    const Render::RectF r = movie->GetVisibleFrameRect();
    return r.x2 - r.x1;
}

namespace {

using Args = GeomArgs;
using PP = PerspectiveProjectionInstance;

// The angle goes over in degrees unchanged, the focal length in twips: 480 pixels become 9600.
// Both fields must be up to date before the call.
void PPSendToOwner(PP* p) {
    if (RIr::DisplayObjectBase* owner = p->GetOwner()) {
        owner->SetFieldOfView(p->fieldOfView);
        owner->SetFocalLength(p->focalLength * 20.0);
    }
}

void PPFieldOfView(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (PP* p = Args::Self<PP>(vm, self))
        result.SetNumber(p->fieldOfView);
}

void PPSetFieldOfView(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    PP* p = Args::Self<PP>(vm, self);
    double v = 0.0;
    if (!p || !Args::Number(argc, argv, 0, NAN, v))
        return;
    // The value is narrowed to float precision first, and the focal length is derived from the
    // narrowed angle so that the stored pair stays consistent.
    p->fieldOfView = double(float(v));
    p->focalLength = FocalLengthFor(ScriptFrameWidth(vm), p->fieldOfView);
    PPSendToOwner(p);
}

void PPFocalLength(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (PP* p = Args::Self<PP>(vm, self))
        result.SetNumber(p->focalLength);
}

void PPSetFocalLength(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    PP* p = Args::Self<PP>(vm, self);
    double v = 0.0;
    if (!p || !Args::Number(argc, argv, 0, NAN, v))
        return;
    p->focalLength = double(float(v));
    // A focal length of 0 makes the quotient infinite, and the angle comes out as 180 degrees.
    p->fieldOfView = FieldOfViewFor(ScriptFrameWidth(vm), p->focalLength);
    PPSendToOwner(p);
}

// Script receives a new Point, so changing its x or y does not move the centre; the point has to
// be assigned back.
void PPCenter(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    result.SetNull();
    if (PP* p = Args::Self<PP>(vm, self))
        MakePoint(vm, p->centerX, p->centerY, result);
}

void PPSetCenter(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    PP* p = Args::Self<PP>(vm, self);
    PointInstance* c = p ? Args::Object<PointInstance>(vm, argc, argv, 0) : nullptr;
    if (!c)
        return;
    // The coordinates are copied as floats and the Point is not kept. A centre of (250, 250)
    // reaches the owner as (5000, 5000).
    p->centerX = float(c->X());
    p->centerY = float(c->Y());
    if (RIr::DisplayObjectBase* owner = p->GetOwner())
        owner->SetProjectionCenter(Render::PointF(p->centerX * 20.0f, p->centerY * 20.0f));
}

void PPToMatrix3D(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    result.SetNull();
    PP* p = Args::Self<PP>(vm, self);
    if (!p)
        return;
    float width = 500.0f;
    if (RIr::DisplayObjectBase* owner = p->GetOwner()) {
        if (RIr::DisplayObjectMovie* movie = owner->GetMovieImpl()) {
            const Render::RectF r = movie->GetVisibleFrameRect();
            // Twips to pixels: a frame 10000 twips wide gives 500. The width matters only when
            // focalLength is 0 and f must come from the angle.
            width = std::fabs(r.x2 - r.x1) * 0.05f;
        }
    }
    const float half = width * 0.5f;
    float f;
    if (p->focalLength != 0.0)
        f = float(p->focalLength);
    else
        f = half / std::tan(float(p->fieldOfView * kPPPi / 180.0) * 0.5f);
    // Row-major, so m[14] is the z term of the bottom row: w becomes z, and x and y end up scaled
    // by f / z. At z equal to f a point keeps its size.
    Mat4 m{};
    m.m[0] = f;
    m.m[5] = f;
    m.m[10] = 1.0;
    m.m[14] = 1.0;
    MakeMatrix3D(vm, m, result);
}

constexpr uint32_t kPPGet = PackMethod(NativeMethodDesc::kGetter, 0, 0);
constexpr uint32_t kPPSet = PackMethod(NativeMethodDesc::kSetter, 1, 1);

const NativeMethodDesc kPPMethods[] = {
    {PPFieldOfView, nullptr, "fieldOfView", nullptr, kPPGet, nullptr},
    {PPSetFieldOfView, nullptr, "fieldOfView", nullptr, kPPSet, nullptr},
    {PPFocalLength, nullptr, "focalLength", nullptr, kPPGet, nullptr},
    {PPSetFocalLength, nullptr, "focalLength", nullptr, kPPSet, nullptr},
    {PPCenter, nullptr, "projectionCenter", nullptr, kPPGet, nullptr},
    {PPSetCenter, nullptr, "projectionCenter", nullptr, kPPSet, nullptr},
    {PPToMatrix3D, nullptr, "toMatrix3D", nullptr, PackMethod(NativeMethodDesc::kMethod, 0, 0), nullptr},
};

// Instance size and method count are computed, so a new row in kPPMethods needs no other edit
// here.
const NativeTypeDesc kPPType = {NativeTypeDesc::kFlagPresent,
                                uint16_t(sizeof(PerspectiveProjectionInstance)),
                                0,
                                0,
                                uint16_t(sizeof kPPMethods / sizeof kPPMethods[0]),
                                0,
                                0,
                                "PerspectiveProjection",
                                "flash.geom",
                                &kObjectClassType,
                                kToplevelNoInterfaces};

} // namespace

const NativeClassDesc kPerspectiveProjectionClassDesc = {
    &kPPType, MakeGeomClass<PerspectiveProjectionInstance>, nullptr, nullptr, kPPMethods, nullptr};

} // namespace AS3
} // namespace Rediduduv
