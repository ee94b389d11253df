// flash.geom.Matrix: the script's 2D affine matrix (a, b, c, d, tx, ty as public Number slots),
// and its conversion to and from the player's float matrix with its translation in twips.
#pragma once

#include "as3/classes/geom/GeomClass.h"
#include "render/math/Matrix2x4.h"

namespace Rediduduv {
namespace AS3 {

class MatrixInstance final : public GeomInstanceOf<6> {
public:
    enum { kA, kB, kC, kD, kTx, kTy };
    explicit MatrixInstance(InstanceTraits* traits) : GeomInstanceOf<6>(traits) {}
    // The script constructor: the identity, then a, b, c, d, tx, ty as given.
    void Construct(uint32_t argc, AS3Value* argv);

    // Row 0 = (a, c, 0, tx x 20), row 1 = (b, d, 0, ty x 20), each value rounded to float first.
    Render::Matrix2x4 ToPlayer() const;

    static MatrixInstance* FromValue(const AS3Value& v) {
        return v.IsObject() ? dynamic_cast<MatrixInstance*>(static_cast<AS3Object*>(v.AsObject())) : nullptr;
    }
};

// The six script values of a player matrix: the translation x 0.05 in float.
void MatrixValuesFromPlayer(const Render::Matrix2x4& m, double out[6]);
// A new flash.geom.Matrix of a player matrix into result; null when it could not be made.
void MakeMatrixFromPlayer(VM& vm, const Render::Matrix2x4& m, AS3Value& result);

extern const NativeClassDesc kMatrixClassDesc;

} // namespace AS3
} // namespace Rediduduv
