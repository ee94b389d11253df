// Gradient arguments into a complex fill.
#include "as2/classes/movie/GradientArguments.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "as2/call/Environment.h"
#include "as2/classes/ClassSupport.h"
#include "as2/object/ArrayObject.h"
#include "as2/object/Object.h"
#include "as2/value/Value.h"
#include "render/image/gradient/GradientData.h"
#include "render/math/Matrix2x4.h"
#include "render/shape/ShapeDataStyles.h"
#include "rir/string/ASString.h"

namespace Rediduduv {
namespace AS2 {

namespace {

// 20 twips over the 32768-twip gradient square.
constexpr float kSquareScale = 0.00061035156f;

// Answers false and leaves out as it was when the object lacks the member, so a caller can preset
// a default, as the box form does with w = 100. A member that is present but no number still
// counts, and its conversion is written even when that is NaN.
bool ReadFloatMember(Environment* env, Object* object, const char* name, float* out) {
    Value v;
    if (!object->GetMemberRaw(env->GetStringContext(), env->GetGlobalContext()->CreateConstString(name), &v))
        return false;
    *out = float(v.ToNumber(env));
    return true;
}

bool IsText(Environment* env, const Value& v, const char* text) {
    return std::strcmp(v.ToString(env).ToCStr(), text) == 0;
}

// The gradient box in pixels, from a Matrix, the "box" form or the six-member form.
Render::Matrix2x4 ReadGradientMatrix(Environment* env, const Value& arg) {
    Render::Matrix2x4 m;
    Object* object = arg.ToObject(env);
    if (!object)
        return m; // a number or the like: the identity
    // The number conversions below can run script that drops other references to the object, so
    // this one is held until the function returns.
    ObjectHold hold(object);
    if (object->GetObjectType() == ObjectType::kMatrix) {
        object->ReadMatrix(env, &m);
        return m;
    }
    Value type;
    if (object->GetMemberRaw(env->GetStringContext(),
                             env->GetGlobalContext()->CreateConstString("matrixType"), &type) &&
        IsText(env, type, "box")) {
        float x = 0, y = 0, w = 100, h = 100, r = 0;
        ReadFloatMember(env, object, "x", &x);
        ReadFloatMember(env, object, "y", &y);
        ReadFloatMember(env, object, "w", &w);
        ReadFloatMember(env, object, "h", &h);
        ReadFloatMember(env, object, "r", &r);
        // The angle is in radians. Scaling whole rows after the rotation is written turns the
        // square first and then stretches it to w by h; the loop stops before column 3, the
        // offset. With w = 200 row 0 is multiplied by about 0.12207, which takes 32768 units to
        // 4000 twips, or 200 pixels.
        const float c = std::cos(r), s = std::sin(r);
        m = Render::Matrix2x4(c, -s, 0, 0, s, c, 0, 0);
        for (int j = 0; j < 3; ++j) {
            m.M[0][j] *= w * kSquareScale;
            m.M[1][j] *= h * kSquareScale;
        }
        // The square lies centred on its origin, so the offset is the centre of the box: x = 10
        // and w = 200 give 110.
        m.M[0][3] = x + w * 0.5f;
        m.M[1][3] = y + h * 0.5f;
        return m;
    }
    // Here a, d and g fill the first row and b, e and h the second. A missing member leaves the
    // identity's entry in place. The offsets g and h stay in pixels, without the square's scale.
    float v;
    if (ReadFloatMember(env, object, "a", &v))
        m.M[0][0] = v * kSquareScale;
    if (ReadFloatMember(env, object, "d", &v))
        m.M[0][1] = v * kSquareScale;
    if (ReadFloatMember(env, object, "g", &v))
        m.M[0][3] = v;
    if (ReadFloatMember(env, object, "b", &v))
        m.M[1][0] = v * kSquareScale;
    if (ReadFloatMember(env, object, "e", &v))
        m.M[1][1] = v * kSquareScale;
    if (ReadFloatMember(env, object, "h", &v))
        m.M[1][3] = v;
    return m;
}

// A number clamped to 0..255 and truncated; NaN gives 255.
uint32_t ByteOf(float v) {
    if (std::isnan(v))
        return 255;
    return v <= 0.0f ? 0u : v >= 255.0f ? 255u : uint32_t(v);
}

} // namespace

void ReadGradientArguments(const FnCall& call, RIr::ComplexFill* fill) {
    if (!fill || call.argCount < 5)
        return;
    Environment* env = call.env;
    RIr::ASString fillType = call.Arg(0)->ToString(env);
    ArrayObject* arrays[3];
    for (int i = 0; i < 3; ++i) {
        Object* object = call.Arg(1 + i)->ToObject(env);
        if (!object || object->GetObjectType() != ObjectType::kArray)
            return;
        arrays[i] = static_cast<ArrayObject*>(object);
    }
    // The count is narrowed to uint16_t for the gradient below, hence the upper limit.
    const int32_t n = arrays[0]->GetLength();
    if (n <= 0 || n > 65535 || arrays[1]->GetLength() != n || arrays[2]->GetLength() != n)
        return;
    // Copies first: the conversions below may run script that changes the arrays.
    std::vector<Value> colours, alphas, ratios;
    for (int32_t j = 0; j < n; ++j) {
        const Value* c = arrays[0]->GetElement(j);
        const Value* a = arrays[1]->GetElement(j);
        const Value* r = arrays[2]->GetElement(j);
        if (!c || !a || !r)
            return; // a hole
        colours.push_back(*c);
        alphas.push_back(*a);
        ratios.push_back(*r);
    }
    Render::Matrix2x4 m = ReadGradientMatrix(env, *call.Arg(4));
    if (call.argCount >= 6)
        (void)call.Arg(5)->ToString(env); // the spread method is read and not used
    const bool linearRGB = call.argCount >= 7 && IsText(env, *call.Arg(6), "linearRGB");
    const bool radial = std::strcmp(fillType.ToCStr(), "radial") == 0;
    fill->gradient = AdoptRef(Render::GradientData::Create(
        nullptr, radial ? Render::GradientData::kRadial : Render::GradientData::kLinear, uint16_t(n),
        linearRGB));
    // Without a gradient the fill's matrix is left untouched too.
    if (!fill->gradient)
        return;
    fill->gradient->SetFocalPoint(0.0f);
    for (int32_t j = 0; j < n; ++j) {
        // Bits above the 24 colour bits are dropped, since the alpha comes from its own array:
        // colour 0xFF0000 with alpha 50 gives 127.5, truncated to 127, and the stop 0x7FFF0000.
        uint32_t rgb = colours[size_t(j)].ToUInt32(env) & 0xFFFFFF;
        uint32_t alpha = ByteOf(float(alphas[size_t(j)].ToNumber(env)) * 255.0f / 100.0f);
        Render::GradientStop& stop = fill->gradient->GetStop(uint32_t(j));
        stop.ratio = uint8_t(ByteOf(float(ratios[size_t(j)].ToNumber(env))));
        stop.colour = alpha << 24 | rgb;
    }
    // The offsets were kept in pixels until here; the inverse below has to start from twips.
    m.M[0][3] *= 20.0f;
    m.M[1][3] *= 20.0f;
    // Twips back through the box, then the 32768-twip square onto 0..1.
    Render::Matrix2x4 unit(1.0f / 32768.0f, 0, 0, 0.5f, 0, 1.0f / 32768.0f, 0, radial ? 0.5f : 0.0f);
    Render::Matrix2x4 inverse;
    // For a box with x = 0 and w = 100 the offset is 1000 twips and the scale about 0.061035. Twip
    // 0 goes back to -16384 and then to 0, twip 2000 to 16384 and then to 1.
    inverse.SetInverse(m);
    unit.Prepend(inverse);
    fill->matrix = unit;
}

} // namespace AS2
} // namespace Rediduduv
