// flash.geom.ColorTransform: eight public Number slots (stored alphaMultiplier, alphaOffset,
// blueMultiplier, ... redOffset) and the conversion to and from the player's colour transform.
#pragma once

#include "as3/classes/geom/GeomClass.h"
#include "render/math/Cxform.h"

namespace Rediduduv {
namespace AS3 {

class ColorTransformInstance final : public GeomInstanceOf<8> {
public:
    enum { kAlphaMul, kAlphaAdd, kBlueMul, kBlueAdd, kGreenMul, kGreenAdd, kRedMul, kRedAdd };
    explicit ColorTransformInstance(InstanceTraits* traits);
    // The script constructor: red, green, blue, alpha multipliers, then the four offsets.
    void Construct(uint32_t argc, AS3Value* argv);

    // Each value rounded to float, the offsets scaled to 0..1 by the float nearest 1/255.
    Render::Cxform ToPlayer() const;

    static ColorTransformInstance* FromValue(const AS3Value& v) {
        return v.IsObject() ? dynamic_cast<ColorTransformInstance*>(static_cast<AS3Object*>(v.AsObject()))
                            : nullptr;
    }
};

// A new flash.geom.ColorTransform of a player colour transform (offsets x 255 in float).
void MakeColorTransformFromPlayer(VM& vm, const Render::Cxform& cx, AS3Value& result);

extern const NativeClassDesc kColorTransformClassDesc;

} // namespace AS3
} // namespace Rediduduv
