// Graphics: the seventeen drawing methods over the owner's DrawingContext. Colours are masked to
// 24 bits and alphas clamped to 0..1 before they become the alpha byte, so no argument spills
// into another channel or wraps around.
#include "as3/classes/display/Graphics.h"

#include <cmath>
#include <cstring>

#include "as3/classes/MovieRootServices.h"
#include "as3/classes/display/BitmapData.h"
#include "as3/classes/display/DisplayClasses.h"
#include "as3/classes/display/GradientSetup.h"
#include "as3/classes/geom/Matrix.h"
#include "as3/classes/toplevel/ToplevelClasses.h"
#include "as3/classes/vec/VectorClass.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/object/NativeArgTypes.h"
#include "as3/vm/script/NativeClass.h"
#include "render/math/Geometry.h"
#include "render/math/QuadraticSegmentList.h"
#include "rir/display/DisplayObject.h"
#include "rir/movie/MovieImpl.h"

namespace Rediduduv {
namespace AS3 {

namespace {

constexpr double kTwips = 20.0;
constexpr float kTan22 = 0.41421357f;
constexpr float kSin45 = 0.70710677f;

inline float Twips(double pixels) {
    return float(pixels * kTwips);
}
inline float TwipsF(float pixels) {
    return float(double(pixels) * kTwips);
}

uint32_t DrawColour(uint32_t color, double alpha) {
    return uint32_t(AlphaToByte(alpha)) << 24 | (color & 0xFFFFFF);
}

bool DrawText(VM& vm, const AS3Value& v, RIr::ASString& out) {
    out = vm.GetStringManager().GetEmptyString();
    return v.ToString(out);
}

} // namespace

RIr::ImageResource* BitmapFillResource(VM&, const AS3Value& bitmap) {
    BitmapDataInstance* data = BitmapDataInstance::FromValue(bitmap);
    return data ? data->GetImageResource() : nullptr;
}

void GraphicsInstance::Bind(RIr::DrawingContext* context, RIr::DisplayObjectBase* owner) {
    context_ = context;
    owner_ = owner;
}

void GraphicsInstance::Mark() {
    if (RIr::DisplayObjectBase* owner = Owner())
        owner->ClearStateBits2And3();
}

void GraphicsInstance::MoveTo(double x, double y) {
    if (!context_)
        return;
    Mark();
    context_->AcquirePath(false);
    context_->MoveTo(Twips(x), Twips(y));
    Mark();
}

void GraphicsInstance::LineTo(double x, double y) {
    if (!context_)
        return;
    context_->LineTo(Twips(x), Twips(y));
    Mark();
}

void GraphicsInstance::CurveTo(double cx, double cy, double ax, double ay) {
    if (!context_)
        return;
    context_->CurveTo(TwipsF(float(cx)), TwipsF(float(cy)), TwipsF(float(ax)), TwipsF(float(ay)));
    Mark();
}

void GraphicsInstance::CubicCurveTo(double c1x, double c1y, double c2x, double c2y, double ax, double ay) {
    if (!context_)
        return;
    const Render::PointF p0 = context_->GetPen();
    Render::QuadraticSegmentList list;
    if (!Render::CubicToQuadratics(p0, Render::PointF(Twips(c1x), Twips(c1y)),
                                   Render::PointF(Twips(c2x), Twips(c2y)),
                                   Render::PointF(Twips(ax), Twips(ay)), list))
        return;
    for (uint32_t i = 0; i < list.GetCount(); ++i)
        context_->CurveTo(list[i].cx, list[i].cy, list[i].ex, list[i].ey);
    Mark();
}

void GraphicsInstance::BeginFill(uint32_t color, double alpha) {
    if (!context_)
        return;
    Mark();
    context_->AcquirePath(true);
    context_->BeginFill(DrawColour(color, alpha));
}

void GraphicsInstance::EndFill() {
    if (!context_)
        return;
    Mark();
    context_->AcquirePath(true);
    context_->EndFill();
}

void GraphicsInstance::BeginBitmapFill(VM& vm, const AS3Value& bitmap, const AS3Value& matrix, bool repeat,
                                       bool smooth) {
    if (!context_ || bitmap.IsNullOrUndefined())
        return;
    RIr::ImageResource* resource = BitmapFillResource(vm, bitmap);
    if (!resource)
        return;
    Render::Matrix2x4 m;
    if (MatrixInstance* given = MatrixInstance::FromValue(matrix))
        m = Render::Matrix2x4(
            float(given->Field(MatrixInstance::kA)), float(given->Field(MatrixInstance::kC)), 0.0f,
            float(given->Field(MatrixInstance::kTx)), float(given->Field(MatrixInstance::kB)),
            float(given->Field(MatrixInstance::kD)), 0.0f, float(given->Field(MatrixInstance::kTy)));
    const int32_t type =
        smooth ? (repeat ? RIr::DrawingContext::kBitmapFillRepeatSmooth
                         : RIr::DrawingContext::kBitmapFillClipSmooth)
               : (repeat ? RIr::DrawingContext::kBitmapFillRepeat : RIr::DrawingContext::kBitmapFillClip);
    context_->AcquirePath(true);
    context_->BeginBitmapFill(type, resource, m);
}

void GraphicsInstance::LineStyle(VM& vm, uint32_t argc, const AS3Value* argv) {
    if (!context_)
        return;
    double thickness = 0.0, alpha = argc >= 1 ? 1.0 : 0.0, miter = 3.0;
    uint32_t color = 0;
    if (argc >= 1 && !argv[0].ToNumber(thickness))
        return;
    if (argc >= 2 && !argv[1].ToUInt32(color))
        return;
    if (argc >= 3) {
        if (!argv[2].ToNumber(alpha))
            return;
        alpha = double(float(alpha));
    }
    const bool hinting = argc >= 4 && argv[3].ToBoolean();
    uint32_t scale = 0, caps = 0, joints = 0;
    RIr::ASString text = vm.GetStringManager().GetEmptyString();
    if (argc >= 5) {
        if (!DrawText(vm, argv[4], text))
            return;
        const char* s = text.ToCStr();
        scale = strcmp(s, "vertical") == 0     ? 4
                : strcmp(s, "horizontal") == 0 ? 2
                : strcmp(s, "none") == 0       ? 6
                                               : 0;
    }
    if (argc >= 6) {
        if (!DrawText(vm, argv[5], text))
            return;
        const char* s = text.ToCStr();
        caps = strcmp(s, "none") == 0 ? 0x140 : strcmp(s, "square") == 0 ? 0x280 : 0;
    }
    if (argc >= 7) {
        if (!DrawText(vm, argv[6], text))
            return;
        const char* s = text.ToCStr();
        joints = strcmp(s, "miter") == 0 ? 0x20 : strcmp(s, "bevel") == 0 ? 0x10 : 0;
    }
    if (argc >= 8 && !argv[7].ToNumber(miter))
        return;
    // A thickness that is no number draws no line rather than a line of no width.
    if (std::isnan(thickness)) {
        thickness = 0.0;
        alpha = 0.0;
    }
    context_->SetLineStyle(Twips(thickness), DrawColour(color, alpha), hinting, scale, caps, joints,
                           float(miter));
}

void GraphicsInstance::GradientFill(VM& vm, uint32_t argc, const AS3Value* argv, bool line) {
    if (!context_)
        return;
    RIr::ComplexFill* fill = line ? context_->CreateLineComplexFill() : context_->CreateNewComplexFill();
    GradientSetup setup;
    if (fill && setup.Read(vm, argc, argv) == GradientSetup::kMade) {
        fill->gradient = setup.gradient;
        Mark();
        context_->AcquirePath(true);
        fill->matrix = setup.fillMatrix;
    }
    if (!line)
        context_->StartFill();
}

void GraphicsInstance::DrawPath(VM& vm, const AS3Value& commandsValue, const AS3Value& dataValue) {
    if (commandsValue.IsNullOrUndefined() || dataValue.IsNullOrUndefined()) {
        vm.ThrowError(ErrorClass::kTypeError, 2007);
        return;
    }
    VectorInstance* commands = VectorInstance::FromValue(commandsValue);
    VectorInstance* data = VectorInstance::FromValue(dataValue);
    if (!commands || commands->GetVectorKind() != VectorKind::kInt || !data ||
        data->GetVectorKind() != VectorKind::kDouble) {
        vm.ThrowError(ErrorClass::kTypeError, 1034);
        return;
    }
    if (!context_)
        return;
    const uint32_t count = commands->GetLength();
    const uint32_t length = data->GetLength();
    uint32_t i = 0;
    AS3Value v;
    double d[6];
    // Reads n values at i; false (error raised) when fewer remain.
    auto take = [&](uint32_t n) {
        if (uint64_t(i) + n > length) {
            vm.ThrowError(ErrorClass::kArgumentError, 2015);
            return false;
        }
        for (uint32_t k = 0; k < n; ++k) {
            data->GetAt(i + k, v);
            if (!v.ToNumber(d[k]))
                d[k] = NAN;
        }
        i += n;
        return true;
    };
    for (uint32_t c = 0; c < count; ++c) {
        commands->GetAt(c, v);
        int32_t command = 0;
        v.ToInt32(command);
        switch (command) {
        case 0:
            break;
        case 4:
        case 5:
            if (!take(2))
                return;
            [[fallthrough]];
        case 1:
        case 2:
            if (!take(2))
                return;
            if (command == 1 || command == 4)
                MoveTo(d[0], d[1]);
            else
                LineTo(d[0], d[1]);
            break;
        case 3:
            if (!take(4))
                return;
            CurveTo(d[0], d[1], d[2], d[3]);
            break;
        case 6:
            if (!take(6))
                return;
            CubicCurveTo(d[0], d[1], d[2], d[3], d[4], d[5]);
            break;
        default:
            vm.ThrowError(ErrorClass::kArgumentError, 2015);
            return;
        }
    }
}

namespace {

GraphicsInstance* DrawSelf(const AS3Value& self) {
    return GraphicsInstance::FromValue(self);
}

double DrawNum(uint32_t argc, AS3Value* argv, uint32_t i, double def = NAN) {
    double d = def;
    if (i < argc && !argv[i].ToNumber(d))
        d = NAN;
    return d;
}

// Reads n Number arguments; false when a conversion raised.
bool DrawNumbers(VM& vm, uint32_t argc, AS3Value* argv, double* out, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        out[i] = NAN;
        if (i < argc && !argv[i].ToNumber(out[i]))
            return false;
    }
    return !vm.IsExceptionPending();
}

void Graphics_BeginFill(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    GraphicsInstance* g = DrawSelf(self);
    uint32_t color = 0;
    if (!g || !argv[0].ToUInt32(color))
        return;
    const double alpha = DrawNum(argc, argv, 1, 1.0);
    if (!vm.IsExceptionPending())
        g->BeginFill(color, alpha);
}

void Graphics_BeginBitmapFill(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    if (GraphicsInstance* g = DrawSelf(self))
        g->BeginBitmapFill(vm, argv[0], argc > 1 ? argv[1] : AS3Value::GetUndefined(),
                           argc > 2 ? argv[2].ToBoolean() : true, argc > 3 && argv[3].ToBoolean());
}

void Graphics_BeginGradientFill(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    if (GraphicsInstance* g = DrawSelf(self))
        g->GradientFill(vm, argc, argv, false);
}

void Graphics_LineGradientStyle(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    if (GraphicsInstance* g = DrawSelf(self))
        g->GradientFill(vm, argc, argv, true);
}

void Graphics_LineStyle(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    if (GraphicsInstance* g = DrawSelf(self))
        g->LineStyle(vm, argc, argv);
}

void Graphics_Clear(VM&, const AS3Value& self, AS3Value&, uint32_t, AS3Value*) {
    GraphicsInstance* g = DrawSelf(self);
    if (g && g->GetContext()) {
        g->GetContext()->Clear();
        g->Mark();
    }
}

void Graphics_EndFill(VM&, const AS3Value& self, AS3Value&, uint32_t, AS3Value*) {
    if (GraphicsInstance* g = DrawSelf(self))
        g->EndFill();
}

void Graphics_MoveTo(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    double d[2];
    GraphicsInstance* g = DrawSelf(self);
    if (g && DrawNumbers(vm, argc, argv, d, 2))
        g->MoveTo(d[0], d[1]);
}

void Graphics_LineTo(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    double d[2];
    GraphicsInstance* g = DrawSelf(self);
    if (g && DrawNumbers(vm, argc, argv, d, 2))
        g->LineTo(d[0], d[1]);
}

void Graphics_CurveTo(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    double d[4];
    GraphicsInstance* g = DrawSelf(self);
    if (g && DrawNumbers(vm, argc, argv, d, 4))
        g->CurveTo(d[0], d[1], d[2], d[3]);
}

// Eight quadratics around the centre (X, Y) with radii rx, ry, in single precision.
void DrawEllipseCurves(RIr::DrawingContext* c, float X, float Y, float rx, float ry) {
    const float t = kTan22, s = kSin45;
    c->MoveTo(TwipsF(X + rx), TwipsF(Y));
    const float pts[8][4] = {
        {X + rx, Y + ry * t, X + rx * s, Y + ry * s}, {X + rx * t, Y + ry, X, Y + ry},
        {X - rx * t, Y + ry, X - rx * s, Y + ry * s}, {X - rx, Y + ry * t, X - rx, Y},
        {X - rx, Y - ry * t, X - rx * s, Y - ry * s}, {X - rx * t, Y - ry, X, Y - ry},
        {X + rx * t, Y - ry, X + rx * s, Y - ry * s}, {X + rx, Y - ry * t, X + rx, Y},
    };
    for (const auto& p : pts)
        c->CurveTo(TwipsF(p[0]), TwipsF(p[1]), TwipsF(p[2]), TwipsF(p[3]));
}

void Graphics_DrawCircle(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    double d[3];
    GraphicsInstance* g = DrawSelf(self);
    if (!g || !DrawNumbers(vm, argc, argv, d, 3) || !g->GetContext())
        return;
    DrawEllipseCurves(g->GetContext(), float(d[0]), float(d[1]), float(d[2]), float(d[2]));
    g->Mark();
}

void Graphics_DrawEllipse(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    double d[4];
    GraphicsInstance* g = DrawSelf(self);
    if (!g || !DrawNumbers(vm, argc, argv, d, 4) || !g->GetContext())
        return;
    const float rx = float(d[2]) * 0.5f, ry = float(d[3]) * 0.5f;
    DrawEllipseCurves(g->GetContext(), float(d[0]) + rx, float(d[1]) + ry, rx, ry);
    g->Mark();
}

void Graphics_DrawRect(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    double d[4];
    GraphicsInstance* g = DrawSelf(self);
    if (!g || !DrawNumbers(vm, argc, argv, d, 4))
        return;
    if (std::isnan(d[2]) || std::isnan(d[3])) {
        vm.ThrowError(ErrorClass::kArgumentError, 1508);
        return;
    }
    RIr::DrawingContext* c = g->GetContext();
    if (!c)
        return;
    const double x = d[0], y = d[1], r = d[0] + d[2], b = d[1] + d[3];
    c->MoveTo(Twips(x), Twips(y));
    c->LineTo(Twips(r), Twips(y));
    c->LineTo(Twips(r), Twips(b));
    c->LineTo(Twips(x), Twips(b));
    c->LineTo(Twips(x), Twips(y));
    g->Mark();
}

void Graphics_DrawRoundRect(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    double d[6];
    GraphicsInstance* g = DrawSelf(self);
    if (!g || !DrawNumbers(vm, argc, argv, d, 6))
        return;
    if (std::isnan(d[2]) || std::isnan(d[3]) || std::isnan(d[4])) {
        vm.ThrowError(ErrorClass::kArgumentError, 1508);
        return;
    }
    if (std::isnan(d[5]))
        d[5] = d[4];
    RIr::DrawingContext* c = g->GetContext();
    if (!c)
        return;
    const float x = float(d[0]), y = float(d[1]), w = float(d[2]), h = float(d[3]);
    const float rx = std::min(float(d[4]) * 0.5f, w * 0.5f), ry = std::min(float(d[5]) * 0.5f, h * 0.5f);
    const float R = x + w, B = y + h, t = kTan22, s = kSin45;
    auto curve = [c](float cx, float cy, float ax, float ay) {
        c->CurveTo(TwipsF(cx), TwipsF(cy), TwipsF(ax), TwipsF(ay));
    };
    c->MoveTo(TwipsF(R), TwipsF(B - ry));
    curve(R, B - ry + ry * t, R - rx + rx * s, B - ry + ry * s);
    curve(R - rx + rx * t, B, R - rx, B);
    c->LineTo(TwipsF(x + rx), TwipsF(B));
    curve(x + rx - rx * t, B, x + rx - rx * s, B - ry + ry * s);
    curve(x, B - ry + ry * t, x, B - ry);
    c->LineTo(TwipsF(x), TwipsF(y + ry));
    curve(x, y + ry - ry * t, x + rx - rx * s, y + ry - ry * s);
    curve(x + rx - rx * t, y, x + rx, y);
    c->LineTo(TwipsF(R - rx), TwipsF(y));
    curve(R - rx + rx * t, y, R - rx + rx * s, y + ry - ry * s);
    curve(R, y + ry - ry * t, R, y + ry);
    c->LineTo(TwipsF(R), TwipsF(B - ry));
    g->Mark();
}

void Graphics_DrawRoundRectComplex(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    GraphicsInstance* g = DrawSelf(self);
    if (!g)
        return;
    if (argc < 8) {
        vm.ThrowError(ErrorClass::kArgumentError, 1063);
        return;
    }
    double d[8];
    if (!DrawNumbers(vm, 8, argv, d, 8))
        return;
    for (int i = 2; i < 8; ++i)
        if (std::isnan(d[i])) {
            vm.ThrowError(ErrorClass::kArgumentError, 1508);
            return;
        }
    RIr::DrawingContext* c = g->GetContext();
    if (!c)
        return;
    // Half the smaller side: larger corners would overlap their neighbours.
    const double m = std::min(d[2], d[3]) * 0.5;
    for (int i = 4; i < 8; ++i)
        if (d[i] >= m)
            d[i] = m;
    const double x = d[0], y = d[1], R = d[0] + d[2], B = d[1] + d[3];
    const double tl = d[4], tr = d[5], bl = d[6], br = d[7];
    const double p = 0.2928932188134524, q = 0.585786437626905;
    auto curve = [c](double cx, double cy, double ax, double ay) {
        c->CurveTo(Twips(cx), Twips(cy), Twips(ax), Twips(ay));
    };
    c->MoveTo(Twips(R), Twips(B - br));
    curve(R, B - br * q, R - br * p, B - br * p);
    curve(R - br * q, B, R - br, B);
    c->LineTo(Twips(x + bl), Twips(B));
    curve(x + bl * q, B, x + bl * p, B - bl * p);
    curve(x, B - bl * q, x, B - bl);
    c->LineTo(Twips(x), Twips(y + tl));
    curve(x, y + tl * q, x + tl * p, y + tl * p);
    curve(x + tl * q, y, x + tl, y);
    c->LineTo(Twips(R - tr), Twips(y));
    curve(R - tr * q, y, R - tr * p, y + tr * p);
    curve(R, y + tr * q, R, y + tr);
    c->LineTo(Twips(R), Twips(B - br));
    g->Mark();
}

void Graphics_DrawPath(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    GraphicsInstance* g = DrawSelf(self);
    if (!g)
        return;
    if (argc > 2) {
        RIr::ASString winding = vm.GetStringManager().GetEmptyString();
        if (!DrawText(vm, argv[2], winding))
            return;
    }
    g->DrawPath(vm, argv[0], argv[1]);
}

void Graphics_DrawGraphicsData(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value* argv) {
    if (GraphicsInstance* g = DrawSelf(self))
        DrawGraphicsData(vm, *g, argv[0]);
}

constexpr uint32_t DrawFixed(uint32_t min, uint32_t max) {
    return PackMethod(NativeMethodDesc::kMethod, min, max);
}
constexpr uint32_t kGraphicsRaw = PackMethod(NativeMethodDesc::kMethod, 0, NativeMethodDesc::kAnyArgCount);

#define RD_GRAPHICS(thunk, name, packed)                                                                     \
    { thunk, nullptr, name, nullptr, packed, nullptr }
#define RD_GRAPHICS_TYPED(thunk, name, packed, types)                                                        \
    { thunk, types, name, nullptr, packed, nullptr }
const NativeMethodDesc kGraphicsMethods[] = {
    RD_GRAPHICS(Graphics_BeginBitmapFill, "beginBitmapFill", DrawFixed(1, 4)),
    RD_GRAPHICS(Graphics_BeginFill, "beginFill", DrawFixed(1, 2)),
    RD_GRAPHICS(Graphics_BeginGradientFill, "beginGradientFill", kGraphicsRaw),
    RD_GRAPHICS_TYPED(Graphics_Clear, "clear", DrawFixed(0, 0), kSigVoid),
    RD_GRAPHICS_TYPED(Graphics_CurveTo, "curveTo", DrawFixed(4, 4), kSigVoidOfNumber4),
    RD_GRAPHICS_TYPED(Graphics_DrawCircle, "drawCircle", DrawFixed(3, 3), kSigVoidOfNumber3),
    RD_GRAPHICS_TYPED(Graphics_DrawEllipse, "drawEllipse", DrawFixed(4, 4), kSigVoidOfNumber4),
    RD_GRAPHICS(Graphics_DrawGraphicsData, "drawGraphicsData", DrawFixed(1, 1)),
    RD_GRAPHICS(Graphics_DrawPath, "drawPath", DrawFixed(2, 3)),
    RD_GRAPHICS_TYPED(Graphics_DrawRect, "drawRect", DrawFixed(4, 4), kSigVoidOfNumber4),
    RD_GRAPHICS(Graphics_DrawRoundRect, "drawRoundRect", DrawFixed(5, 6)),
    RD_GRAPHICS(Graphics_DrawRoundRectComplex, "drawRoundRectComplex", kGraphicsRaw),
    RD_GRAPHICS_TYPED(Graphics_EndFill, "endFill", DrawFixed(0, 0), kSigVoid),
    RD_GRAPHICS(Graphics_LineGradientStyle, "lineGradientStyle", kGraphicsRaw),
    RD_GRAPHICS(Graphics_LineStyle, "lineStyle", kGraphicsRaw),
    RD_GRAPHICS_TYPED(Graphics_LineTo, "lineTo", DrawFixed(2, 2), kSigVoidOfNumber2),
    RD_GRAPHICS_TYPED(Graphics_MoveTo, "moveTo", DrawFixed(2, 2), kSigVoidOfNumber2),
};
#undef RD_GRAPHICS
#undef RD_GRAPHICS_TYPED

// Made by script or by the owner's getter alike: both fields start empty, no constructor body.
class GraphicsTraits : public InstanceTraits {
public:
    GraphicsTraits(VM& vm, const NativeClassDesc& desc) : InstanceTraits(vm, desc) {}
    bool MakeInstance(AS3Value& out) override {
        if (GetInstanceSize() < sizeof(GraphicsInstance))
            SetInstanceSize(uint32_t(sizeof(GraphicsInstance)));
        void* block = AllocInstance();
        if (!block)
            return false;
        out.SetObjectNoAddRef(::new (block) GraphicsInstance(this));
        return true;
    }
    bool MakeSubclassInstance(InstanceTraits* layout, AS3Value& out) override {
        return MakeNativeSubclassInstance<GraphicsInstance>(layout, out);
    }
};

ClassTraits* MakeGraphicsClass(VM& vm, const NativeClassDesc& desc) {
    return MakeNativeClassOf<NativeClass, GraphicsTraits>(vm, desc);
}

const NativeTypeDesc kGraphicsType = {NativeTypeDesc::kFlagPresent | NativeTypeDesc::kFlagFinal,
                                      uint16_t(sizeof(GraphicsInstance)),
                                      0,
                                      0,
                                      uint16_t(sizeof kGraphicsMethods / sizeof kGraphicsMethods[0]),
                                      0,
                                      0,
                                      "Graphics",
                                      "flash.display",
                                      &kObjectClassType,
                                      kToplevelNoInterfaces};

} // namespace

const NativeClassDesc kGraphicsClassDesc = {&kGraphicsType, MakeGraphicsClass, nullptr,
                                            nullptr,        kGraphicsMethods,  nullptr};

AS3Object* GetGraphicsOf(VM& vm, const AS3Value& displayInstance) {
    auto* instance =
        displayInstance.IsObject() ? DisplayObjectInstance::FromObject(displayInstance.AsObject()) : nullptr;
    if (!instance)
        return nullptr;
    if (AS3Object* made = instance->GetGraphics())
        return made;
    RIr::MovieImpl* movie = vm.GetScriptMovie();
    auto* root = movie && movie->GetScriptRoot() && movie->GetScriptRoot()->GetAVMVersion() == 2
                     ? static_cast<MovieRootServices*>(movie->GetScriptRoot())
                     : nullptr;
    ClassTraits* ct =
        root ? root->GetGraphicsClass() : vm.FindParentClassTraits(&kGraphicsType, vm.GetSystemDomain());
    InstanceTraits* it = ct ? ct->GetInstanceTraits() : nullptr;
    AS3Value made;
    if (!it || !it->MakeInstance(made))
        return nullptr;
    auto* graphics = GraphicsInstance::FromValue(made);
    auto* owner = dynamic_cast<RIr::DisplayObject*>(instance->GetDisplayObject());
    if (RIr::DrawingContext* context = owner ? owner->GetDrawingContext() : nullptr)
        graphics->Bind(context, owner);
    instance->SetGraphics(graphics);
    return graphics;
}

} // namespace AS3
} // namespace Rediduduv
