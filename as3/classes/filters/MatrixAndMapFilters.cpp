// ColorMatrixFilter and DisplacementMapFilter (records of their own kind), ConvolutionFilter and
// ShaderFilter (no record, every member not implemented) and the three classes of constants. The
// map bitmap's image is referenced by the record at the time mapBitmap is set.
// The displacement map's alpha clamps to 0..1 before it becomes a byte, as the other filters' do.
#include <cmath>
#include <cstring>

#include "as3/classes/display/BitmapData.h"
#include "as3/classes/events/MouseEvent.h"
#include "as3/classes/filters/FilterClasses.h"
#include "as3/classes/geom/Point.h"
#include "as3/classes/toplevel/array/ArrayClass.h"
#include "as3/classes/toplevel/NativeArgs.h"
#include "as3/classes/toplevel/ToplevelClasses.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/object/StringManager.h"
#include "render/image/drawable/DrawableImage.h"

namespace Rediduduv {
namespace AS3 {

namespace {

#define RD_FILTER_COUNT(a) uint32_t(sizeof(a) / sizeof((a)[0]))

constexpr int32_t kMapErrorInvalidParam = 1508;

// ColorMatrixFilter ------------------------------------------------------------------------------

class ColorMatrixFilterInstance final : public BitmapFilterInstance {
public:
    explicit ColorMatrixFilterInstance(InstanceTraits* traits) : BitmapFilterInstance(traits) {
        record_ = AdoptRef<Render::Filter>(new Render::ColorMatrixFilter());
    }
    void Construct(uint32_t argc, AS3Value* argv);
    Render::ColorMatrixFilter* Matrix() const {
        Render::Filter* r = record_.Get();
        return r && r->GetType() == Render::kFilterColorMatrix ? static_cast<Render::ColorMatrixFilter*>(r)
                                                                : nullptr;
    }
    // Elements 0..19 of the array over the leading values; later elements are converted only.
    void SetMatrix(ArrayInstance& array);
    void GetMatrix(VM& vm, AS3Value& result) const;
};

void ColorMatrixFilterInstance::SetMatrix(ArrayInstance& array) {
    Render::ColorMatrixFilter* m = Matrix();
    const ArrayElementStore& store = array.GetStore();
    for (uint64_t i = 0; i < store.GetLength(); ++i) {
        double d = 0.0;
        if (!store.At(i).ToNumber(d))
            return;
        if (i >= 20 || !m)
            continue;
        const uint32_t row = uint32_t(i / 5), column = uint32_t(i % 5);
        if (column < 4)
            m->values[row * 4 + column] = float(d);
        else
            m->values[16 + row] = float(d) / 255.0f;
    }
}

void ColorMatrixFilterInstance::GetMatrix(VM& vm, AS3Value& result) const {
    AS3Value values[20];
    const Render::ColorMatrixFilter* m = Matrix();
    for (uint32_t i = 0; i < 20; ++i) {
        const uint32_t row = i / 5, column = i % 5;
        if (!m)
            values[i].SetNumber(column == row ? 1.0 : 0.0);
        else if (column < 4)
            values[i].SetNumber(double(m->values[row * 4 + column]));
        else
            values[i].SetNumber(double(m->values[16 + row]) * 255.0);
    }
    if (!NativeArgs::MakeArray(vm, values, 20, result))
        result.SetNull();
}

void ColorMatrixFilterInstance::Construct(uint32_t argc, AS3Value* argv) {
    if (argc > 1) {
        GetVM().ThrowError(ErrorClass::kArgumentError, 1063);
        return;
    }
    if (ArrayInstance* a = argc == 1 ? ArrayInstance::FromValue(argv[0]) : nullptr)
        SetMatrix(*a);
}

ColorMatrixFilterInstance* MatrixSelf(const AS3Value& self) {
    return self.IsObject() ? dynamic_cast<ColorMatrixFilterInstance*>(static_cast<AS3Object*>(self.AsObject()))
                           : nullptr;
}

void ColorMatrixGet(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (ColorMatrixFilterInstance* f = MatrixSelf(self))
        f->GetMatrix(vm, result);
}

void ColorMatrixSet(VM&, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    ColorMatrixFilterInstance* f = MatrixSelf(self);
    ArrayInstance* a = f && argc > 0 ? ArrayInstance::FromValue(argv[0]) : nullptr;
    if (a)
        f->SetMatrix(*a);
}

void ColorMatrixClone(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    result.SetNull();
    ColorMatrixFilterInstance* f = MatrixSelf(self);
    if (!f)
        return;
    AS3Value matrix;
    f->GetMatrix(vm, matrix);
    GCPtr<AS3Object> made;
    if (vm.ConstructByClassName(made, "flash.filters.ColorMatrixFilter", 1, &matrix))
        result.SetObject(made.Get());
}

// DisplacementMapFilter --------------------------------------------------------------------------

class DisplacementMapFilterInstance final : public BitmapFilterInstance {
public:
    explicit DisplacementMapFilterInstance(InstanceTraits* traits) : BitmapFilterInstance(traits) {
        record_ = AdoptRef<Render::Filter>(new Render::DisplacementMapFilter(nullptr, 0, 0, 1, 1, 0, 0, 0, 0));
    }
    void VisitChildren(GCCollector* collector, GCVisitor visitor) override {
        BitmapFilterInstance::VisitChildren(collector, visitor);
        map.Visit(collector, visitor);
    }
    void Construct(uint32_t argc, AS3Value* argv);
    Render::DisplacementMapFilter* Map() const {
        Render::Filter* r = record_.Get();
        return r && r->GetType() == Render::kFilterDisplacementMap
                   ? static_cast<Render::DisplacementMapFilter*>(r)
                   : nullptr;
    }
    // The map BitmapData, held by reference, and its image counted in the record (none when the
    // bitmap has none, disposed for one).
    void SetMap(AS3Object* bitmap) {
        map = bitmap;
        Render::DisplacementMapFilter* r = Map();
        if (!r)
            return;
        auto* data = dynamic_cast<BitmapDataInstance*>(bitmap);
        Render::DrawableImage* image = data ? data->GetImage() : nullptr;
        if (image)
            r->mapImage.Set(image);
        else
            r->mapImage.Clear();
    }

    GCPtr<> map;
};

const char* const kMapModes[] = {"wrap", "clamp", "ignore", "color"};

int32_t MapModeOf(const RIr::ASString& text) {
    for (int32_t i = 0; i < 4; ++i)
        if (text.GetSize() == strlen(kMapModes[i]) && memcmp(text.ToCStr(), kMapModes[i], text.GetSize()) == 0)
            return i;
    return 0;
}

uint8_t MapAlphaByte(double value) {
    float f = float(value);
    if (!(f > 0.0f))
        return 0;
    if (f > 1.0f)
        f = 1.0f;
    return uint8_t(f * 255.0f);
}

// A BitmapData (or null) argument; ArgumentError 1508 for another object.
bool MapArg(VM& vm, const AS3Value& v, const char* className, AS3Object*& out) {
    out = nullptr;
    if (v.IsNullOrUndefined())
        return true;
    AS3Object* o = v.IsObject() ? static_cast<AS3Object*>(v.AsObject()) : nullptr;
    if (!o || !IsOfClassName(o, className)) {
        vm.ThrowError(ErrorClass::kArgumentError, kMapErrorInvalidParam);
        return false;
    }
    out = o;
    return true;
}

void DisplacementMapFilterInstance::Construct(uint32_t argc, AS3Value* argv) {
    VM& vm = GetVM();
    AS3Object *bitmap = nullptr, *point = nullptr;
    if (argc > 0 && !MapArg(vm, argv[0], "flash.display.BitmapData", bitmap))
        return;
    if (argc > 1 && !MapArg(vm, argv[1], "flash.geom.Point", point))
        return;
    uint32_t cx = 0, cy = 0, color = 0;
    double sx = 0.0, sy = 0.0, alpha = 0.0;
    RIr::ASString mode = vm.GetStringManager().CreateFromCString("wrap");
    if ((argc > 2 && !argv[2].ToUInt32(cx)) || (argc > 3 && !argv[3].ToUInt32(cy)) ||
        (argc > 4 && !argv[4].ToNumber(sx)) || (argc > 5 && !argv[5].ToNumber(sy)) ||
        (argc > 6 && !argv[6].ToString(mode)) || (argc > 7 && !argv[7].ToUInt32(color)) ||
        (argc > 8 && !argv[8].ToNumber(alpha)))
        return;
    SetMap(bitmap);
    Render::DisplacementMapFilter* r = Map();
    if (!r)
        return;
    auto* p = dynamic_cast<PointInstance*>(point);
    r->mapPointX = p ? float(p->X()) : 0.0f;
    r->mapPointY = p ? float(p->Y()) : 0.0f;
    r->componentX = cx;
    r->componentY = cy;
    r->scaleX = float(sx);
    r->scaleY = float(sy);
    r->mode = MapModeOf(mode);
    r->fillColor = (r->fillColor & 0xFF000000u) | (color & 0xFFFFFF);
    r->fillColor = (r->fillColor & 0xFFFFFF) | uint32_t(MapAlphaByte(alpha)) << 24;
}

enum class MapProp : uint8_t { kAlpha, kColor, kComponentX, kComponentY, kMapBitmap, kMapPoint, kMode, kScaleX, kScaleY };

DisplacementMapFilterInstance* MapSelf(const AS3Value& self) {
    return self.IsObject()
               ? dynamic_cast<DisplacementMapFilterInstance*>(static_cast<AS3Object*>(self.AsObject()))
               : nullptr;
}

void MapGet(VM& vm, DisplacementMapFilterInstance* f, MapProp prop, AS3Value& result) {
    Render::DisplacementMapFilter* r = f->Map();
    if (!r)
        return;
    switch (prop) {
    case MapProp::kAlpha:
        result.SetNumber(double(float(r->fillColor >> 24) / 255.0f));
        break;
    case MapProp::kColor:
        result.SetUInt(r->fillColor & 0xFFFFFF);
        break;
    case MapProp::kComponentX:
        result.SetUInt(r->componentX);
        break;
    case MapProp::kComponentY:
        result.SetUInt(r->componentY);
        break;
    case MapProp::kMapBitmap:
        if (f->map.Get())
            result.SetObject(static_cast<AS3Object*>(f->map.Get()));
        else
            result.SetNull();
        break;
    case MapProp::kMapPoint:
        MakePoint(vm, double(r->mapPointX), double(r->mapPointY), result);
        break;
    case MapProp::kMode:
        result.SetString(vm.GetStringManager().CreateFromCString(
            r->mode >= 1 && r->mode <= 3 ? kMapModes[r->mode] : kMapModes[0]));
        break;
    case MapProp::kScaleX:
        result.SetNumber(double(r->scaleX));
        break;
    case MapProp::kScaleY:
        result.SetNumber(double(r->scaleY));
        break;
    }
}

bool MapSet(VM& vm, DisplacementMapFilterInstance* f, MapProp prop, const AS3Value& v) {
    Render::DisplacementMapFilter* r = f->Map();
    if (!r)
        return true;
    double d = 0.0;
    uint32_t u = 0;
    switch (prop) {
    case MapProp::kAlpha:
        if (!v.ToNumber(d))
            return false;
        r->fillColor = (r->fillColor & 0xFFFFFF) | uint32_t(MapAlphaByte(d)) << 24;
        return true;
    case MapProp::kColor:
        if (!v.ToUInt32(u))
            return false;
        r->fillColor = (r->fillColor & 0xFF000000u) | (u & 0xFFFFFF);
        return true;
    case MapProp::kComponentX:
    case MapProp::kComponentY:
        if (!v.ToUInt32(u))
            return false;
        (prop == MapProp::kComponentX ? r->componentX : r->componentY) = u;
        return true;
    case MapProp::kMapBitmap: {
        AS3Object* bitmap = nullptr;
        if (!MapArg(vm, v, "flash.display.BitmapData", bitmap))
            return false;
        f->SetMap(bitmap);
        return true;
    }
    case MapProp::kMapPoint: {
        AS3Object* point = nullptr;
        if (!MapArg(vm, v, "flash.geom.Point", point))
            return false;
        auto* p = dynamic_cast<PointInstance*>(point);
        r->mapPointX = p ? float(p->X()) : 0.0f;
        r->mapPointY = p ? float(p->Y()) : 0.0f;
        return true;
    }
    case MapProp::kMode: {
        RIr::ASString text = vm.GetStringManager().GetEmptyString();
        if (!v.IsNull() && !v.ToString(text))
            return false;
        r->mode = v.IsNull() ? 0 : MapModeOf(text);
        return true;
    }
    case MapProp::kScaleX:
    case MapProp::kScaleY:
        if (!v.ToNumber(d))
            return false;
        (prop == MapProp::kScaleX ? r->scaleX : r->scaleY) = float(d);
        return true;
    }
    return true;
}

template <MapProp kProp> void MapGetThunk(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (DisplacementMapFilterInstance* f = MapSelf(self))
        MapGet(vm, f, kProp, result);
}

template <MapProp kProp> void MapSetThunk(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    DisplacementMapFilterInstance* f = MapSelf(self);
    if (f && argc > 0)
        MapSet(vm, f, kProp, argv[0]);
}

void MapClone(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    result.SetNull();
    DisplacementMapFilterInstance* f = MapSelf(self);
    GCPtr<AS3Object> made;
    if (!f || !vm.ConstructByClassName(made, "flash.filters.DisplacementMapFilter", 0, nullptr))
        return;
    auto* copy = dynamic_cast<DisplacementMapFilterInstance*>(made.Get());
    if (!copy)
        return;
    static const MapProp kOrder[] = {MapProp::kAlpha,     MapProp::kColor,    MapProp::kComponentX,
                                     MapProp::kComponentY, MapProp::kMapBitmap, MapProp::kMapPoint,
                                     MapProp::kMode,      MapProp::kScaleX,   MapProp::kScaleY};
    for (MapProp prop : kOrder) {
        AS3Value v;
        MapGet(vm, f, prop, v);
        if (!MapSet(vm, copy, prop, v))
            return;
    }
    result.SetObject(copy);
}

constexpr uint32_t kMGet = PackMethod(NativeMethodDesc::kGetter, 0, 0);
constexpr uint32_t kMSet = PackMethod(NativeMethodDesc::kSetter, 1, 1);
constexpr uint32_t kMMethod0 = PackMethod(NativeMethodDesc::kMethod, 0, 0);

#define RD_MAP_PROP(name, prop)                                                                              \
    {MapGetThunk<prop>, nullptr, name, nullptr, kMGet, nullptr},                                             \
        {MapSetThunk<prop>, nullptr, name, nullptr, kMSet, nullptr}

const NativeMethodDesc kColorMatrixMethods[] = {
    {ColorMatrixGet, nullptr, "matrix", nullptr, kMGet, nullptr},
    {ColorMatrixSet, nullptr, "matrix", nullptr, kMSet, nullptr},
    {ColorMatrixClone, nullptr, "clone", nullptr, kMMethod0, nullptr},
};

const NativeMethodDesc kMapMethods[] = {
    RD_MAP_PROP("alpha", MapProp::kAlpha),
    RD_MAP_PROP("color", MapProp::kColor),
    RD_MAP_PROP("componentX", MapProp::kComponentX),
    RD_MAP_PROP("componentY", MapProp::kComponentY),
    RD_MAP_PROP("mapBitmap", MapProp::kMapBitmap),
    RD_MAP_PROP("mapPoint", MapProp::kMapPoint),
    RD_MAP_PROP("mode", MapProp::kMode),
    RD_MAP_PROP("scaleX", MapProp::kScaleX),
    RD_MAP_PROP("scaleY", MapProp::kScaleY),
    {MapClone, nullptr, "clone", nullptr, kMMethod0, nullptr},
};

// ConvolutionFilter and ShaderFilter -------------------------------------------------------------

#define RD_STUB_PROP(name)                                                                                   \
    {VM::NotImplementedStub, nullptr, name, nullptr, kMGet, nullptr},                                        \
        {VM::NotImplementedStub, nullptr, name, nullptr, kMSet, nullptr}

const NativeMethodDesc kConvolutionMethods[] = {
    RD_STUB_PROP("alpha"),   RD_STUB_PROP("bias"),    RD_STUB_PROP("clamp"),
    RD_STUB_PROP("color"),   RD_STUB_PROP("divisor"), RD_STUB_PROP("matrix"),
    RD_STUB_PROP("matrixX"), RD_STUB_PROP("matrixY"), RD_STUB_PROP("preserveAlpha"),
    {VM::NotImplementedStub, nullptr, "clone", nullptr, kMMethod0, nullptr},
};

const NativeMethodDesc kShaderMethods[] = {
    RD_STUB_PROP("bottomExtension"), RD_STUB_PROP("leftExtension"), RD_STUB_PROP("rightExtension"),
    RD_STUB_PROP("shader"),          RD_STUB_PROP("topExtension"),
};

// The constant classes: read-only class members.
template <int32_t kValue> void IntConstant(VM&, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    result.SetInt(kValue);
}

void TextConstant(VM& vm, AS3Value& result, const char* text) {
    result.SetString(vm.GetStringManager().CreateFromCString(text));
}
#define RD_TEXT_CONSTANT(fn, text)                                                                           \
    void fn(VM& vm, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) { TextConstant(vm, result, text); }
RD_TEXT_CONSTANT(TypeFull, "full")
RD_TEXT_CONSTANT(TypeInner, "inner")
RD_TEXT_CONSTANT(TypeOuter, "outer")
RD_TEXT_CONSTANT(ModeClamp, "clamp")
RD_TEXT_CONSTANT(ModeColor, "color")
RD_TEXT_CONSTANT(ModeIgnore, "ignore")
RD_TEXT_CONSTANT(ModeWrap, "wrap")

const NativeMethodDesc kQualityConstants[] = {
    {IntConstant<3>, nullptr, "HIGH", nullptr, kMGet, nullptr},
    {IntConstant<1>, nullptr, "LOW", nullptr, kMGet, nullptr},
    {IntConstant<2>, nullptr, "MEDIUM", nullptr, kMGet, nullptr},
};
const NativeMethodDesc kTypeConstants[] = {
    {TypeFull, nullptr, "FULL", nullptr, kMGet, nullptr},
    {TypeInner, nullptr, "INNER", nullptr, kMGet, nullptr},
    {TypeOuter, nullptr, "OUTER", nullptr, kMGet, nullptr},
};
const NativeMethodDesc kModeConstants[] = {
    {ModeClamp, nullptr, "CLAMP", nullptr, kMGet, nullptr},
    {ModeColor, nullptr, "COLOR", nullptr, kMGet, nullptr},
    {ModeIgnore, nullptr, "IGNORE", nullptr, kMGet, nullptr},
    {ModeWrap, nullptr, "WRAP", nullptr, kMGet, nullptr},
};

#define RD_MAP_FILTER_TYPE(var, flags, size, classCount, methodCount, name, base)                            \
    const NativeTypeDesc var = {uint32_t(NativeTypeDesc::kFlagPresent | (flags)),                            \
                                uint16_t(size),                                                              \
                                uint16_t(classCount),                                                        \
                                0,                                                                           \
                                uint16_t(methodCount),                                                       \
                                0,                                                                           \
                                0,                                                                           \
                                name,                                                                        \
                                "flash.filters",                                                             \
                                base,                                                                        \
                                kToplevelNoInterfaces}

RD_MAP_FILTER_TYPE(kColorMatrixType, NativeTypeDesc::kFlagFinal, sizeof(ColorMatrixFilterInstance), 0,
                   RD_FILTER_COUNT(kColorMatrixMethods), "ColorMatrixFilter", &kBitmapFilterType);
RD_MAP_FILTER_TYPE(kMapType, NativeTypeDesc::kFlagFinal, sizeof(DisplacementMapFilterInstance), 0,
                   RD_FILTER_COUNT(kMapMethods), "DisplacementMapFilter", &kBitmapFilterType);
RD_MAP_FILTER_TYPE(kConvolutionType, 0, sizeof(BitmapFilterInstance), 0, RD_FILTER_COUNT(kConvolutionMethods),
                   "ConvolutionFilter", &kBitmapFilterType);
RD_MAP_FILTER_TYPE(kShaderType, 0, sizeof(BitmapFilterInstance), 0, RD_FILTER_COUNT(kShaderMethods),
                   "ShaderFilter", &kBitmapFilterType);
RD_MAP_FILTER_TYPE(kQualityType, NativeTypeDesc::kFlagFinal, sizeof(Instance), RD_FILTER_COUNT(kQualityConstants),
                   0, "BitmapFilterQuality", &kObjectClassType);
RD_MAP_FILTER_TYPE(kFilterTypeType, NativeTypeDesc::kFlagFinal, sizeof(Instance), RD_FILTER_COUNT(kTypeConstants),
                   0, "BitmapFilterType", &kObjectClassType);
RD_MAP_FILTER_TYPE(kModeType, NativeTypeDesc::kFlagFinal, sizeof(Instance), RD_FILTER_COUNT(kModeConstants), 0,
                   "DisplacementMapFilterMode", &kObjectClassType);

ClassTraits* MakeConstantClass(VM& vm, const NativeClassDesc& desc) {
    return MakeNativeClassOf<NativeClass>(vm, desc);
}

} // namespace

const NativeClassDesc kColorMatrixFilterClassDesc = {
    &kColorMatrixType, MakeFilterClass<ColorMatrixFilterInstance>, nullptr, nullptr, kColorMatrixMethods, nullptr};
const NativeClassDesc kDisplacementMapFilterClassDesc = {
    &kMapType, MakeFilterClass<DisplacementMapFilterInstance>, nullptr, nullptr, kMapMethods, nullptr};
const NativeClassDesc kConvolutionFilterClassDesc = {
    &kConvolutionType, MakeFilterClass<BitmapFilterInstance>, nullptr, nullptr, kConvolutionMethods, nullptr};
const NativeClassDesc kShaderFilterClassDesc = {
    &kShaderType, MakeFilterClass<BitmapFilterInstance>, nullptr, nullptr, kShaderMethods, nullptr};
const NativeClassDesc kBitmapFilterQualityClassDesc = {&kQualityType, MakeConstantClass, kQualityConstants,
                                                       nullptr, nullptr, nullptr};
const NativeClassDesc kBitmapFilterTypeClassDesc = {&kFilterTypeType, MakeConstantClass, kTypeConstants,
                                                    nullptr, nullptr, nullptr};
const NativeClassDesc kDisplacementMapFilterModeClassDesc = {&kModeType, MakeConstantClass, kModeConstants,
                                                             nullptr, nullptr, nullptr};

} // namespace AS3
} // namespace Rediduduv
