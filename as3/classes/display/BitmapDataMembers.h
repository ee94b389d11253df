// The member table of BitmapData and the argument helpers its pixel and area members share.
#pragma once

#include <cstdint>

#include "as3/vm/object/AS3Object.h"
#include "as3/vm/object/NativeDesc.h"
#include "as3/vm/value/AS3Value.h"
#include "render/image/drawable/DrawableSurface.h"

namespace Rediduduv {
namespace Render {
class DrawableImage;
}
namespace AS3 {

class BitmapDataInstance;
class VM;

inline constexpr uint16_t kBitmapDataMethodCount = 35;
extern const NativeMethodDesc kBitmapDataMethodTable[kBitmapDataMethodCount];

struct BitmapDataArgs {
    // The receiver; TypeError 1034 when it is no BitmapData.
    static BitmapDataInstance* Self(VM& vm, const AS3Value& self);
    // Its image; ArgumentError 2015 when none can be had.
    static Render::DrawableImage* Image(VM& vm, BitmapDataInstance* data);
    // A double truncated toward zero, NaN as 0 and clamped to the int range.
    static int32_t Trunc(double v);
    // The integer rectangle of a Rectangle value (x1 = trunc(x), x2 = trunc(x + width) ...);
    // false when the value is no Rectangle.
    static bool IntRect(const AS3Value& value, Render::DrawableRect& out);
    // The integer point of a Point value; false when the value is no Point.
    static bool IntPoint(const AS3Value& value, Render::DrawablePoint& out);
    // An object argument of class T: out null for null, undefined or a missing argument; false
    // with TypeError 1034 raised for a value of another class.
    template <class T> static bool Object(VM& vm, uint32_t argc, AS3Value* argv, uint32_t i, T*& out);
    // argv[i], or undefined past the count.
    static const AS3Value& Arg(uint32_t argc, AS3Value* argv, uint32_t i);
    // Raises ArgumentError id.
    static void ArgumentError(VM& vm, int32_t id);
    static void TypeError(VM& vm, int32_t id);
    // TypeError 2007 naming the null argument: "Parameter <name> must be non-null.".
    static void NullArgument(VM& vm, const char* name);
    // ArgumentError 2015, "Invalid BitmapData.".
    static void InvalidBitmapData(VM& vm);
    static void Error(VM& vm, int32_t id);
};

// The member thunks: pixel access in BitmapDataPixels.cpp, area operations, draw and filters in
// BitmapDataOps.cpp; the table in BitmapDataMembers.cpp.
#define RD_BITMAPDATA_THUNK(name)                                                                            \
    void BitmapData_##name(VM&, const AS3Value&, AS3Value&, uint32_t, AS3Value*);
#define RD_BITMAPDATA_PIXEL_THUNKS(X)                                                                        \
    X(Width)                                                                                                 \
    X(Height)                                                                                                \
    X(Rect) X(Transparent) X(Clone) X(ColorTransform) X(Dispose) X(FillRect) X(FloodFill) X(GetPixel)        \
        X(GetPixel32) X(GetPixels) X(GetVector) X(Lock) X(Noise) X(PerlinNoise) X(Scroll) X(SetPixel)        \
            X(SetPixel32) X(SetPixels) X(SetVector) X(Unlock)
#define RD_BITMAPDATA_AREA_THUNKS(X)                                                                         \
    X(ApplyFilter)                                                                                           \
    X(Compare)                                                                                               \
    X(CopyChannel) X(CopyPixels) X(Draw) X(GenerateFilterRect) X(GetColorBoundsRect) X(Histogram) X(HitTest) \
        X(Merge) X(PaletteMap) X(PixelDissolve) X(Threshold)
RD_BITMAPDATA_PIXEL_THUNKS(RD_BITMAPDATA_THUNK)
RD_BITMAPDATA_AREA_THUNKS(RD_BITMAPDATA_THUNK)
#undef RD_BITMAPDATA_THUNK

template <class T> bool BitmapDataArgs::Object(VM& vm, uint32_t argc, AS3Value* argv, uint32_t i, T*& out) {
    const AS3Value& v = Arg(argc, argv, i);
    out = nullptr;
    if (v.IsNullOrUndefined())
        return true;
    out = v.IsObject() ? dynamic_cast<T*>(static_cast<AS3Object*>(v.AsObject())) : nullptr;
    if (!out)
        TypeError(vm, 1034);
    return out != nullptr;
}

} // namespace AS3
} // namespace Rediduduv
