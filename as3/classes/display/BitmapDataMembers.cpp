// BitmapData's member table and the argument helpers of its members.
#include "as3/classes/display/BitmapDataMembers.h"

#include <cmath>
#include <cstdio>

#include "as3/classes/display/BitmapData.h"
#include "as3/classes/geom/Point.h"
#include "as3/classes/geom/Rectangle.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/object/ErrorInfo.h"
#include "as3/vm/object/NativeArgTypes.h"

namespace Rediduduv {
namespace AS3 {

// Provides the argument checks and error helpers that BitmapData's native members share, and the
// table that publishes those members to the VM. A member typically resolves its receiver with
// Self, obtains pixels with Image, and converts script rectangles and points to whole pixels with
// IntRect and IntPoint. Self and Image raise the error themselves and return null, while the two
// converters only return false and leave the error to the caller. Further down, each table row
// joins a function with its signature, its argument range and the defaults for omitted trailing
// arguments.
BitmapDataInstance* BitmapDataArgs::Self(VM& vm, const AS3Value& self) {
    BitmapDataInstance* data = BitmapDataInstance::FromValue(self);
    if (!data)
        TypeError(vm, 1034);
    return data;
}

// Creates the image if it does not exist yet, so even a member that only reads can allocate. Every
// reason for having none ends as the same error 2015, be it a disposed instance, a size over the
// limits or no drawable-image context. A null data pointer is treated alike.
Render::DrawableImage* BitmapDataArgs::Image(VM& vm, BitmapDataInstance* data) {
    Render::DrawableImage* image = data ? data->GetImage() : nullptr;
    if (!image)
        InvalidBitmapData(vm);
    return image;
}

// Cuts toward zero, so 2.9 gives 2 and -2.9 gives -2. NaN and values outside the range are settled
// before the cast, because converting them to int32_t is undefined behaviour in C++; infinities
// end at the limits.
int32_t BitmapDataArgs::Trunc(double v) {
    if (std::isnan(v))
        return 0;
    if (v >= 2147483647.0)
        return INT32_MAX;
    if (v <= -2147483648.0)
        return INT32_MIN;
    return int32_t(v);
}

// Leaves out untouched when it returns false, which happens for a value that is not a Rectangle.
bool BitmapDataArgs::IntRect(const AS3Value& value, Render::DrawableRect& out) {
    RectangleInstance* r = RectangleInstance::FromValue(value);
    if (!r)
        return false;
    out.x1 = Trunc(r->X());
    out.y1 = Trunc(r->Y());
    // The far edge is added up in floating point and truncated only then. With x = 0.6 and width =
    // 1.6 the edges are 0 and 2, two pixels wide, whereas truncating the width alone would give
    // one. A negative width is not corrected and yields x2 below x1.
    out.x2 = Trunc(r->X() + r->Width());
    out.y2 = Trunc(r->Y() + r->Height());
    return true;
}

// Follows the same contract as IntRect: false without an error for anything that is not a Point,
// and coordinates cut toward zero.
bool BitmapDataArgs::IntPoint(const AS3Value& value, Render::DrawablePoint& out) {
    PointInstance* p =
        value.IsObject() ? dynamic_cast<PointInstance*>(static_cast<AS3Object*>(value.AsObject())) : nullptr;
    if (!p)
        return false;
    out.x = Trunc(p->X());
    out.y = Trunc(p->Y());
    return true;
}

// Lets a member read a position that the call may not have supplied, without going past the end of
// argv. The result is a reference, so it is good only as long as the argument array is.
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
    // The fixed words take 41 characters, which leaves room for a name of 86 before snprintf cuts
    // the text short. It is terminated in either case.
    std::snprintf(text, sizeof text, "Error #2007: Parameter %s must be non-null.", name);
    // The text lives in a local buffer, so the string is made with the copying factory; the
    // message of InvalidBitmapData is a literal and lasts for the whole run.
    vm.ThrowTypeError(ErrorInfo(2007, vm.GetStringManager().CreateCopyFromCString(text)));
}

void BitmapDataArgs::InvalidBitmapData(VM& vm) {
    vm.ThrowArgumentError(
        ErrorInfo(2015, vm.GetStringManager().CreateFromCString("Error #2015: Invalid BitmapData.")));
}

// Raises the plain Error class, for failures that are neither argument nor type errors.
void BitmapDataArgs::Error(VM& vm, int32_t id) {
    vm.ThrowError(ErrorClass::kError, id);
}

namespace {

constexpr uint32_t BmdGetter() {
    return PackMethod(NativeMethodDesc::kGetter, 0, 0);
}
// Used for members with a fixed number of arguments. Those with optional ones call PackMethod
// directly, as they must also state how many defaults they have.
constexpr uint32_t BmdMethod(uint32_t minArgs, uint32_t maxArgs) {
    return PackMethod(NativeMethodDesc::kMethod, minArgs, maxArgs);
}
// Accepts any number of arguments. The rows using it carry no signature and no defaults, so
// counting and converting arguments is left to the member itself.
constexpr uint32_t kBmdRaw = PackMethod(NativeMethodDesc::kMethod, 0, NativeMethodDesc::kAnyArgCount);

} // namespace

namespace {

// Parameter types are identified by class name and package.
const NativeArgType kBmdColorTransformType = {"ColorTransform", "flash.geom"};
const NativeArgType kBmdFilterType = {"BitmapFilter", "flash.filters"};
const NativeArgType kBmdVectorUIntType = {"Vector$uint", "__AS3__.vec"};
// In these arrays the first element is the result type and the others are the parameters in order;
// a null first element means that no result is declared. A getter therefore needs just one
// element.
const NativeArgType* const kBmdSigRectangle[] = {&kArgTypeRectangle};
const NativeArgType* const kBmdSigBitmapData[] = {&kArgTypeBitmapData};
const NativeArgType* const kBmdSigColorTransform[] = {nullptr, &kArgTypeRectangle, &kBmdColorTransformType};
const NativeArgType* const kBmdSigFillRect[] = {nullptr, &kArgTypeRectangle, &kArgTypeUInt};
// Shared by floodFill, setPixel and setPixel32, so a change here alters all three.
const NativeArgType* const kBmdSigIntIntUInt[] = {nullptr, &kArgTypeInt, &kArgTypeInt, &kArgTypeUInt};
// Reads as a uint result from two int parameters, and serves both getPixel and getPixel32.
const NativeArgType* const kBmdSigGetPixel[] = {&kArgTypeUInt, &kArgTypeInt, &kArgTypeInt};
const NativeArgType* const kBmdSigGetPixels[] = {&kArgTypeByteArray, &kArgTypeRectangle};
const NativeArgType* const kBmdSigGetVector[] = {&kBmdVectorUIntType, &kArgTypeRectangle};
const NativeArgType* const kBmdSigNoise[] = {nullptr,       &kArgTypeInt,  &kArgTypeUInt,
                                             &kArgTypeUInt, &kArgTypeUInt, &kArgTypeBoolean};
const NativeArgType* const kBmdSigScroll[] = {nullptr, &kArgTypeInt, &kArgTypeInt};
const NativeArgType* const kBmdSigSetPixels[] = {nullptr, &kArgTypeRectangle, &kArgTypeByteArray};
// The input vector is untyped: its own check gives 2007 for null.
const NativeArgType* const kBmdSigSetVector[] = {nullptr, &kArgTypeRectangle, &kArgTypeAny};
const NativeArgType* const kBmdSigVoidOfRectangle[] = {nullptr, &kArgTypeRectangle};
const NativeArgType* const kBmdSigApplyFilter[] = {nullptr, &kArgTypeBitmapData, &kArgTypeRectangle,
                                                   &kArgTypePoint, &kBmdFilterType};
const NativeArgType* const kBmdSigCompare[] = {&kArgTypeObject, &kArgTypeBitmapData};
const NativeArgType* const kBmdSigCopyChannel[] = {nullptr,        &kArgTypeBitmapData, &kArgTypeRectangle,
                                                   &kArgTypePoint, &kArgTypeUInt,       &kArgTypeUInt};
// Six parameters, of which the last three are optional and filled from kBmdCopyPixelsDefaults.
const NativeArgType* const kBmdSigCopyPixels[] = {nullptr,         &kArgTypeBitmapData, &kArgTypeRectangle,
                                                  &kArgTypePoint,  &kArgTypeBitmapData, &kArgTypePoint,
                                                  &kArgTypeBoolean};
// The source stays untyped so that a wrong kind of source is the member's own error 1508.
const NativeArgType* const kBmdSigDraw[] = {
    nullptr,         &kArgTypeAny,       &kArgTypeMatrix, &kBmdColorTransformType,
    &kArgTypeString, &kArgTypeRectangle, &kArgTypeBoolean};
const NativeArgType* const kBmdSigGenerateFilterRect[] = {&kArgTypeRectangle, &kArgTypeRectangle,
                                                          &kBmdFilterType};
const NativeArgType* const kBmdSigGetColorBoundsRect[] = {&kArgTypeRectangle, &kArgTypeUInt, &kArgTypeUInt,
                                                          &kArgTypeBoolean};
const NativeArgType* const kBmdSigHistogram[] = {nullptr, &kArgTypeRectangle};
// The third parameter is a plain Object, so the signature does not narrow what can be tested
// against; the member has to sort out the kinds itself.
const NativeArgType* const kBmdSigHitTest[] = {&kArgTypeBoolean, &kArgTypePoint, &kArgTypeUInt,
                                               &kArgTypeObject,  &kArgTypePoint, &kArgTypeUInt};
const NativeArgType* const kBmdSigPixelDissolve[] = {&kArgTypeInt,   &kArgTypeBitmapData, &kArgTypeRectangle,
                                                     &kArgTypePoint, &kArgTypeInt,        &kArgTypeInt,
                                                     &kArgTypeUInt};
// Defaults belong to the last parameters of a signature, in order. A call noise(5) reaches the
// member as 5, 0, 255, 7, false.
const NativeArgDefault kBmdNoiseDefaults[] = {
    {4, 0, 0.0, nullptr}, {4, 255, 0.0, nullptr}, {4, 7, 0.0, nullptr}, kDefaultFalse};
const NativeArgDefault kBmdCopyPixelsDefaults[] = {kDefaultNull, kDefaultNull, kDefaultFalse};
const NativeArgDefault kBmdDrawDefaults[] = {kDefaultNull, kDefaultNull, kDefaultNull, kDefaultNull,
                                             kDefaultFalse};
const NativeArgDefault kBmdColorBoundsDefaults[] = {kDefaultTrue};
const NativeArgDefault kBmdHistogramDefaults[] = {kDefaultNull};
// These fill the fourth and fifth parameters, so a call with three arguments gets null and 1.
const NativeArgDefault kBmdHitTestDefaults[] = {kDefaultNull, {4, 1, 0.0, nullptr}};
const NativeArgDefault kBmdPixelDissolveDefaults[] = {kDefaultInt0, kDefaultInt0, {4, 0, 0.0, nullptr}};
const NativeArgDefault kBmdUnlockDefaults[] = {kDefaultNull};

} // namespace

// The first argument is pasted onto the prefix BitmapData_, so the row for Width refers to the
// function BitmapData_Width. The null in the middle is the same for all rows.
#define RD_BMD(thunk, sig, name, packed, defaults)                                                           \
    { BitmapData_##thunk, sig, name, nullptr, packed, defaults }
// The array size is a constant declared elsewhere and also used by the type record. Adding a row
// means raising it: too many rows do not compile, while too few leave zeroed entries at the end.
// Where a row lists defaults, the last number given to PackMethod is their count and equals the
// maximum minus the minimum, such as 6 - 1 = 5 for draw.
const NativeMethodDesc kBitmapDataMethodTable[kBitmapDataMethodCount] = {
    RD_BMD(Width, kSigInt, "width", BmdGetter(), nullptr),
    RD_BMD(Height, kSigInt, "height", BmdGetter(), nullptr),
    RD_BMD(Rect, kBmdSigRectangle, "rect", BmdGetter(), nullptr),
    RD_BMD(Transparent, kSigBoolean, "transparent", BmdGetter(), nullptr),
    RD_BMD(Clone, kBmdSigBitmapData, "clone", BmdMethod(0, 0), nullptr),
    RD_BMD(ColorTransform, kBmdSigColorTransform, "colorTransform", BmdMethod(2, 2), nullptr),
    RD_BMD(Dispose, kSigVoid, "dispose", BmdMethod(0, 0), nullptr),
    RD_BMD(FillRect, kBmdSigFillRect, "fillRect", BmdMethod(2, 2), nullptr),
    RD_BMD(FloodFill, kBmdSigIntIntUInt, "floodFill", BmdMethod(3, 3), nullptr),
    RD_BMD(GetPixel, kBmdSigGetPixel, "getPixel", BmdMethod(2, 2), nullptr),
    RD_BMD(GetPixel32, kBmdSigGetPixel, "getPixel32", BmdMethod(2, 2), nullptr),
    RD_BMD(GetPixels, kBmdSigGetPixels, "getPixels", BmdMethod(1, 1), nullptr),
    RD_BMD(GetVector, kBmdSigGetVector, "getVector", BmdMethod(1, 1), nullptr),
    RD_BMD(Lock, kSigVoid, "lock", BmdMethod(0, 0), nullptr),
    RD_BMD(Noise, kBmdSigNoise, "noise", PackMethod(NativeMethodDesc::kMethod, 1, 5, 4), kBmdNoiseDefaults),
    RD_BMD(PerlinNoise, nullptr, "perlinNoise", kBmdRaw, nullptr),
    RD_BMD(Scroll, kBmdSigScroll, "scroll", BmdMethod(2, 2), nullptr),
    RD_BMD(SetPixel, kBmdSigIntIntUInt, "setPixel", BmdMethod(3, 3), nullptr),
    RD_BMD(SetPixel32, kBmdSigIntIntUInt, "setPixel32", BmdMethod(3, 3), nullptr),
    RD_BMD(SetPixels, kBmdSigSetPixels, "setPixels", BmdMethod(2, 2), nullptr),
    RD_BMD(SetVector, kBmdSigSetVector, "setVector", BmdMethod(2, 2), nullptr),
    RD_BMD(Unlock, kBmdSigVoidOfRectangle, "unlock", PackMethod(NativeMethodDesc::kMethod, 0, 1, 1),
           kBmdUnlockDefaults),
    RD_BMD(ApplyFilter, kBmdSigApplyFilter, "applyFilter", BmdMethod(4, 4), nullptr),
    RD_BMD(Compare, kBmdSigCompare, "compare", BmdMethod(1, 1), nullptr),
    RD_BMD(CopyChannel, kBmdSigCopyChannel, "copyChannel", BmdMethod(5, 5), nullptr),
    RD_BMD(CopyPixels, kBmdSigCopyPixels, "copyPixels", PackMethod(NativeMethodDesc::kMethod, 3, 6, 3),
           kBmdCopyPixelsDefaults),
    RD_BMD(Draw, kBmdSigDraw, "draw", PackMethod(NativeMethodDesc::kMethod, 1, 6, 5), kBmdDrawDefaults),
    RD_BMD(GenerateFilterRect, kBmdSigGenerateFilterRect, "generateFilterRect", BmdMethod(2, 2), nullptr),
    RD_BMD(GetColorBoundsRect, kBmdSigGetColorBoundsRect, "getColorBoundsRect",
           PackMethod(NativeMethodDesc::kMethod, 2, 3, 1), kBmdColorBoundsDefaults),
    RD_BMD(Histogram, kBmdSigHistogram, "histogram", PackMethod(NativeMethodDesc::kMethod, 0, 1, 1),
           kBmdHistogramDefaults),
    RD_BMD(HitTest, kBmdSigHitTest, "hitTest", PackMethod(NativeMethodDesc::kMethod, 3, 5, 2),
           kBmdHitTestDefaults),
    RD_BMD(Merge, nullptr, "merge", kBmdRaw, nullptr),
    RD_BMD(PaletteMap, nullptr, "paletteMap", kBmdRaw, nullptr),
    RD_BMD(PixelDissolve, kBmdSigPixelDissolve, "pixelDissolve",
           PackMethod(NativeMethodDesc::kMethod, 3, 6, 3), kBmdPixelDissolveDefaults),
    RD_BMD(Threshold, nullptr, "threshold", kBmdRaw, nullptr),
};
#undef RD_BMD

} // namespace AS3
} // namespace Rediduduv
