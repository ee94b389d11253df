// ColorTransform's members and its player conversion. concat with null raises TypeError 1009 like
// the methods of the sibling classes.
#include "as3/classes/geom/ColorTransform.h"

#include <cmath>

#include "as3/classes/toplevel/ToplevelClasses.h"
#include "as3/vm/machine/VM.h"

namespace Rediduduv {
namespace AS3 {

using CT = ColorTransformInstance;

ColorTransformInstance::ColorTransformInstance(InstanceTraits* traits) : GeomInstanceOf<8>(traits) {
    Field(kRedMul) = Field(kGreenMul) = Field(kBlueMul) = Field(kAlphaMul) = 1.0;
}

void ColorTransformInstance::Construct(uint32_t argc, AS3Value* argv) {
    double* const fields[] = {&Field(kRedMul), &Field(kGreenMul), &Field(kBlueMul), &Field(kAlphaMul),
                              &Field(kRedAdd), &Field(kGreenAdd), &Field(kBlueAdd), &Field(kAlphaAdd)};
    GeomArgs::ReadNumbers(fields, 8, argc, argv);
}

Render::Cxform ColorTransformInstance::ToPlayer() const {
    Render::Cxform cx(float(Field(kRedMul)), float(Field(kGreenMul)), float(Field(kBlueMul)),
                      float(Field(kAlphaMul)), float(Field(kRedAdd)), float(Field(kGreenAdd)),
                      float(Field(kBlueAdd)), float(Field(kAlphaAdd)));
    cx.NormalizeAdditive();
    return cx;
}

void MakeColorTransformFromPlayer(VM& vm, const Render::Cxform& cx, AS3Value& result) {
    using C = Render::Cxform;
    const double values[] = {cx.M[C::kMul][C::kR],
                             cx.M[C::kMul][C::kG],
                             cx.M[C::kMul][C::kB],
                             cx.M[C::kMul][C::kA],
                             double(cx.M[C::kAdd][C::kR] * 255.0f),
                             double(cx.M[C::kAdd][C::kG] * 255.0f),
                             double(cx.M[C::kAdd][C::kB] * 255.0f),
                             double(cx.M[C::kAdd][C::kA] * 255.0f)};
    ConstructGeom(vm, "flash.geom.ColorTransform", values, 8, result);
}

namespace {

using Args = GeomArgs;

// The low 8 bits of the value truncated toward zero (through 64 bits; NaN and out-of-range give 0).
uint32_t ByteOf(double v) {
    if (!(std::fabs(v) < 9.2e18))
        return 0;
    return uint32_t(int64_t(v)) & 0xFF;
}

void CTColor(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (CT* c = Args::Self<CT>(vm, self))
        result.SetUInt(ByteOf(c->Field(CT::kRedAdd)) << 16 | ByteOf(c->Field(CT::kGreenAdd)) << 8 |
                       ByteOf(c->Field(CT::kBlueAdd)));
}

void CTSetColor(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    CT* c = Args::Self<CT>(vm, self);
    uint32_t v = 0;
    if (!c || (argc > 0 && !argv[0].ToUInt32(v)))
        return;
    c->Field(CT::kRedMul) = c->Field(CT::kGreenMul) = c->Field(CT::kBlueMul) = 0.0;
    c->Field(CT::kRedAdd) = double((v >> 16) & 0xFF);
    c->Field(CT::kGreenAdd) = double((v >> 8) & 0xFF);
    c->Field(CT::kBlueAdd) = double(v & 0xFF);
}

void CTConcat(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    CT* c = Args::Self<CT>(vm, self);
    CT* s = c ? Args::Object<CT>(vm, argc, argv, 0) : nullptr;
    if (!s)
        return;
    static const int kPairs[4][2] = {{CT::kRedMul, CT::kRedAdd},
                                     {CT::kGreenMul, CT::kGreenAdd},
                                     {CT::kBlueMul, CT::kBlueAdd},
                                     {CT::kAlphaMul, CT::kAlphaAdd}};
    for (const auto& pair : kPairs) {
        const uint32_t mul = uint32_t(pair[0]), add = uint32_t(pair[1]);
        c->Field(add) = c->Field(mul) * s->Field(add) + c->Field(add);
        c->Field(mul) *= s->Field(mul);
    }
}

void CTToString(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    static const char* const kNames[] = {"redMultiplier",   "greenMultiplier", "blueMultiplier",
                                         "alphaMultiplier", "redOffset",       "greenOffset",
                                         "blueOffset",      "alphaOffset"};
    if (CT* c = Args::Self<CT>(vm, self)) {
        const double values[] = {c->Field(CT::kRedMul),   c->Field(CT::kGreenMul), c->Field(CT::kBlueMul),
                                 c->Field(CT::kAlphaMul), c->Field(CT::kRedAdd),   c->Field(CT::kGreenAdd),
                                 c->Field(CT::kBlueAdd),  c->Field(CT::kAlphaAdd)};
        GeomText(vm, kNames, values, 8, result);
    }
}

const NativeMethodDesc kColorTransformMethods[] = {
    {CTColor, nullptr, "color", nullptr, PackMethod(NativeMethodDesc::kGetter, 0, 0), nullptr},
    {CTSetColor, nullptr, "color", nullptr, PackMethod(NativeMethodDesc::kSetter, 1, 1), nullptr},
    {CTConcat, nullptr, "concat", nullptr, PackMethod(NativeMethodDesc::kMethod, 1, 1), nullptr},
    {CTToString, nullptr, "toString", nullptr, PackMethod(NativeMethodDesc::kMethod, 0, 0), nullptr},
};

const NativeMemberDesc kColorTransformMembers[] = {
    {"alphaMultiplier", nullptr, PackMember(GeomFieldOffset(CT::kAlphaMul), kBindNumber)},
    {"alphaOffset", nullptr, PackMember(GeomFieldOffset(CT::kAlphaAdd), kBindNumber)},
    {"blueMultiplier", nullptr, PackMember(GeomFieldOffset(CT::kBlueMul), kBindNumber)},
    {"blueOffset", nullptr, PackMember(GeomFieldOffset(CT::kBlueAdd), kBindNumber)},
    {"greenMultiplier", nullptr, PackMember(GeomFieldOffset(CT::kGreenMul), kBindNumber)},
    {"greenOffset", nullptr, PackMember(GeomFieldOffset(CT::kGreenAdd), kBindNumber)},
    {"redMultiplier", nullptr, PackMember(GeomFieldOffset(CT::kRedMul), kBindNumber)},
    {"redOffset", nullptr, PackMember(GeomFieldOffset(CT::kRedAdd), kBindNumber)},
};

const NativeTypeDesc kColorTransformType = {
    NativeTypeDesc::kFlagPresent,
    uint16_t(sizeof(ColorTransformInstance)),
    0,
    0,
    uint16_t(sizeof kColorTransformMethods / sizeof kColorTransformMethods[0]),
    uint16_t(sizeof kColorTransformMembers / sizeof kColorTransformMembers[0]),
    0,
    "ColorTransform",
    "flash.geom",
    &kObjectClassType,
    kToplevelNoInterfaces};

} // namespace

const NativeClassDesc kColorTransformClassDesc = {
    &kColorTransformType,  MakeGeomClass<ColorTransformInstance>, nullptr, nullptr, kColorTransformMethods,
    kColorTransformMembers};

} // namespace AS3
} // namespace Rediduduv
