// The gradient set-up shared by the drawing methods, drawGraphicsData and the gradient filters.
// Alphas are clamped to 0..1 before they become a byte, and arrays longer than a gradient holds
// stop at its count: nothing wraps.
#include "as3/classes/display/GradientSetup.h"

#include <cmath>
#include <cstring>

#include "as3/classes/geom/Matrix.h"
#include "as3/classes/toplevel/array/ArrayClass.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/value/AS3Value.h"

namespace Rediduduv {
namespace AS3 {

namespace {

constexpr uint32_t kMaxStops = 0xFFFF;
constexpr float kGradientSquare = 1.0f / 32768.0f;

// A missing element reads as undefined.
const AS3Value& GradientElement(const ArrayInstance& array, uint32_t i) {
    return i < array.GetStore().GetLength() ? array.GetStore().At(i) : AS3Value::GetUndefined();
}

double GradientNumber(const AS3Value& v) {
    double d = NAN;
    if (!v.ToNumber(d))
        d = NAN;
    return d;
}

uint8_t RatioToByte(double ratio) {
    float r = float(ratio);
    if (std::isnan(r) || r > 255.0f)
        r = 255.0f;
    if (r < 0.0f)
        r = 0.0f;
    return uint8_t(r);
}

bool GradientText(VM& vm, const AS3Value& v, RIr::ASString& out) {
    out = vm.GetStringManager().GetEmptyString();
    return v.ToString(out);
}

// An Array argument: null gives a null array and true; another kind of value false.
bool GradientArray(const AS3Value& v, ArrayInstance*& out) {
    out = nullptr;
    if (v.IsNullOrUndefined())
        return true;
    out = ArrayInstance::FromValue(v);
    return out != nullptr;
}

} // namespace

uint8_t AlphaToByte(double alpha) {
    if (!(alpha > 0.0))
        return 0;
    if (alpha >= 1.0)
        return 255;
    return uint8_t(alpha * 255.0);
}

Render::GradientData* MakeGradientStops(int32_t kind, bool linearRGB, float focalPoint,
                                        const ArrayInstance& colors, const ArrayInstance* alphas,
                                        const ArrayInstance* ratios) {
    const uint64_t length = colors.GetStore().GetLength();
    const uint32_t count = uint32_t(length < kMaxStops ? length : kMaxStops);
    Render::GradientData* gradient = Render::GradientData::Create(nullptr, kind, uint16_t(count), linearRGB);
    if (!gradient)
        return nullptr;
    gradient->SetFocalPoint(focalPoint);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t colour = 0;
        if (!GradientElement(colors, i).ToUInt32(colour))
            colour = 0;
        const double alpha = alphas ? GradientNumber(GradientElement(*alphas, i)) : 1.0;
        const double ratio =
            ratios ? GradientNumber(GradientElement(*ratios, i)) : 255.0 / double(count - 1) * double(i);
        Render::GradientStop& stop = gradient->GetStop(i);
        stop.ratio = RatioToByte(ratio);
        stop.colour = uint32_t(AlphaToByte(alpha)) << 24 | (colour & 0xFFFFFF);
    }
    return gradient;
}

Render::Matrix2x4 GradientFillMatrix(int32_t kind, const double matrix[6]) {
    const double a = matrix[0], b = matrix[1], c = matrix[2], d = matrix[3];
    const Render::Matrix2x4 placed(float(a), float(c), 0.0f, float(matrix[4] * 20.0), float(b), float(d),
                                   0.0f, float(matrix[5] * 20.0));
    Render::Matrix2x4 inverse(Render::Matrix2x4::NoInitTag{});
    inverse.SetInverse(placed);
    Render::Matrix2x4 fill = Render::Matrix2x4::Scaling(kGradientSquare, kGradientSquare);
    fill.M[0][3] += 0.5f;
    if (kind != Render::GradientData::kLinear)
        fill.M[1][3] += 0.5f;
    fill.Prepend(inverse);
    return fill;
}

GradientSetup::Result GradientSetup::Read(VM& vm, uint32_t argc, const AS3Value* argv) {
    if (argc < 4)
        return kSilent;
    RIr::ASString text = vm.GetStringManager().GetEmptyString();
    if (!GradientText(vm, argv[0], text))
        return kThrown;
    const bool linear = strcmp(text.ToCStr(), "linear") == 0;
    if (!linear && strcmp(text.ToCStr(), "radial") != 0) {
        vm.ThrowError(ErrorClass::kArgumentError, 2008);
        return kThrown;
    }
    if (argv[1].IsNullOrUndefined()) {
        vm.ThrowError(ErrorClass::kTypeError, 2007);
        return kThrown;
    }
    const ArrayInstance* colors = ArrayInstance::FromValue(argv[1]);
    ArrayInstance *alphas = nullptr, *ratios = nullptr;
    if (!colors || !GradientArray(argv[2], alphas) || !GradientArray(argv[3], ratios))
        return kSilent;

    double matrix[6] = {0.125, 0.0, 0.0, 0.125, 0.0, 0.0};
    if (argc >= 5) {
        if (MatrixInstance* m = MatrixInstance::FromValue(argv[4]))
            for (int i = 0; i < 6; ++i)
                matrix[i] = m->Field(uint32_t(i));
    }
    bool linearRGB = false;
    if (argc >= 7 && !argv[6].IsNullOrUndefined()) {
        if (!GradientText(vm, argv[6], text))
            return kThrown;
        linearRGB = strcmp(text.ToCStr(), "linearRGB") == 0;
    }
    float focal = 0.0f;
    if (argc >= 8) {
        double d = 0.0;
        if (!argv[7].ToNumber(d))
            return kThrown;
        focal = float(d);
        if (std::isnan(focal))
            focal = 0.0f;
        focal = focal < -1.0f ? -1.0f : focal > 1.0f ? 1.0f : focal;
    }
    const int32_t kind = linear          ? Render::GradientData::kLinear
                         : focal == 0.0f ? Render::GradientData::kRadial
                                         : Render::GradientData::kFocalRadial;
    gradient.Adopt(MakeGradientStops(kind, linearRGB, focal, *colors, alphas, ratios));
    if (!gradient)
        return kSilent;
    fillMatrix = GradientFillMatrix(kind, matrix);
    return kMade;
}

} // namespace AS3
} // namespace Rediduduv
