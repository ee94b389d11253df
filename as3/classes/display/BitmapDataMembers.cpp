// BitmapData's member table and the argument helpers of its members.
#include "as3/classes/display/BitmapDataMembers.h"

#include <cmath>
#include <cstdio>

#include "as3/classes/display/BitmapData.h"
#include "as3/classes/geom/Point.h"
#include "as3/classes/geom/Rectangle.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/object/ErrorInfo.h"

namespace Rediduduv {
namespace AS3 {

BitmapDataInstance* BitmapDataArgs::Self(VM& vm, const AS3Value& self) {
    BitmapDataInstance* data = BitmapDataInstance::FromValue(self);
    if (!data)
        TypeError(vm, 1034);
    return data;
}

Render::DrawableImage* BitmapDataArgs::Image(VM& vm, BitmapDataInstance* data) {
    Render::DrawableImage* image = data ? data->GetImage() : nullptr;
    if (!image)
        InvalidBitmapData(vm);
    return image;
}

int32_t BitmapDataArgs::Trunc(double v) {
    if (std::isnan(v))
        return 0;
    if (v >= 2147483647.0)
        return INT32_MAX;
    if (v <= -2147483648.0)
        return INT32_MIN;
    return int32_t(v);
}

bool BitmapDataArgs::IntRect(const AS3Value& value, Render::DrawableRect& out) {
    RectangleInstance* r = RectangleInstance::FromValue(value);
    if (!r)
        return false;
    out.x1 = Trunc(r->X());
    out.y1 = Trunc(r->Y());
    out.x2 = Trunc(r->X() + r->Width());
    out.y2 = Trunc(r->Y() + r->Height());
    return true;
}

bool BitmapDataArgs::IntPoint(const AS3Value& value, Render::DrawablePoint& out) {
    PointInstance* p =
        value.IsObject() ? dynamic_cast<PointInstance*>(static_cast<AS3Object*>(value.AsObject())) : nullptr;
    if (!p)
        return false;
    out.x = Trunc(p->X());
    out.y = Trunc(p->Y());
    return true;
}

const AS3Value& BitmapDataArgs::Arg(uint32_t argc, AS3Value* argv, uint32_t i) {
    return i < argc ? argv[i] : AS3Value::GetUndefined();
}

void BitmapDataArgs::ArgumentError(VM& vm, int32_t id) {
    vm.ThrowError(ErrorClass::kArgumentError, id);
}

void BitmapDataArgs::TypeError(VM& vm, int32_t id) {
    vm.ThrowError(ErrorClass::kTypeError, id);
}

void BitmapDataArgs::NullArgument(VM& vm, const char* name) {
    char text[128];
    std::snprintf(text, sizeof text, "Error #2007: Parameter %s must be non-null.", name);
    vm.ThrowTypeError(ErrorInfo(2007, vm.GetStringManager().CreateCopyFromCString(text)));
}

void BitmapDataArgs::InvalidBitmapData(VM& vm) {
    vm.ThrowArgumentError(
        ErrorInfo(2015, vm.GetStringManager().CreateFromCString("Error #2015: Invalid BitmapData.")));
}

void BitmapDataArgs::Error(VM& vm, int32_t id) {
    vm.ThrowError(ErrorClass::kError, id);
}

namespace {

constexpr uint32_t BmdGetter() {
    return PackMethod(NativeMethodDesc::kGetter, 0, 0);
}
constexpr uint32_t BmdMethod(uint32_t minArgs, uint32_t maxArgs) {
    return PackMethod(NativeMethodDesc::kMethod, minArgs, maxArgs);
}
constexpr uint32_t kBmdRaw = PackMethod(NativeMethodDesc::kMethod, 0, NativeMethodDesc::kAnyArgCount);

} // namespace

#define RD_BMD(thunk, name, packed)                                                                          \
    { BitmapData_##thunk, nullptr, name, nullptr, packed, nullptr }
const NativeMethodDesc kBitmapDataMethodTable[kBitmapDataMethodCount] = {
    RD_BMD(Width, "width", BmdGetter()),
    RD_BMD(Height, "height", BmdGetter()),
    RD_BMD(Rect, "rect", BmdGetter()),
    RD_BMD(Transparent, "transparent", BmdGetter()),
    RD_BMD(Clone, "clone", BmdMethod(0, 0)),
    RD_BMD(ColorTransform, "colorTransform", BmdMethod(2, 2)),
    RD_BMD(Dispose, "dispose", BmdMethod(0, 0)),
    RD_BMD(FillRect, "fillRect", BmdMethod(2, 2)),
    RD_BMD(FloodFill, "floodFill", BmdMethod(3, 3)),
    RD_BMD(GetPixel, "getPixel", BmdMethod(2, 2)),
    RD_BMD(GetPixel32, "getPixel32", BmdMethod(2, 2)),
    RD_BMD(GetPixels, "getPixels", BmdMethod(1, 1)),
    RD_BMD(GetVector, "getVector", BmdMethod(1, 1)),
    RD_BMD(Lock, "lock", BmdMethod(0, 0)),
    RD_BMD(Noise, "noise", BmdMethod(1, 5)),
    RD_BMD(PerlinNoise, "perlinNoise", kBmdRaw),
    RD_BMD(Scroll, "scroll", BmdMethod(2, 2)),
    RD_BMD(SetPixel, "setPixel", BmdMethod(3, 3)),
    RD_BMD(SetPixel32, "setPixel32", BmdMethod(3, 3)),
    RD_BMD(SetPixels, "setPixels", BmdMethod(2, 2)),
    RD_BMD(SetVector, "setVector", BmdMethod(2, 2)),
    RD_BMD(Unlock, "unlock", BmdMethod(0, 1)),
    RD_BMD(ApplyFilter, "applyFilter", BmdMethod(4, 4)),
    RD_BMD(Compare, "compare", BmdMethod(1, 1)),
    RD_BMD(CopyChannel, "copyChannel", BmdMethod(5, 5)),
    RD_BMD(CopyPixels, "copyPixels", BmdMethod(3, 6)),
    RD_BMD(Draw, "draw", BmdMethod(1, 6)),
    RD_BMD(GenerateFilterRect, "generateFilterRect", BmdMethod(2, 2)),
    RD_BMD(GetColorBoundsRect, "getColorBoundsRect", BmdMethod(2, 3)),
    RD_BMD(Histogram, "histogram", BmdMethod(0, 1)),
    RD_BMD(HitTest, "hitTest", BmdMethod(3, 5)),
    RD_BMD(Merge, "merge", kBmdRaw),
    RD_BMD(PaletteMap, "paletteMap", kBmdRaw),
    RD_BMD(PixelDissolve, "pixelDissolve", BmdMethod(3, 6)),
    RD_BMD(Threshold, "threshold", kBmdRaw),
};
#undef RD_BMD

} // namespace AS3
} // namespace Rediduduv
