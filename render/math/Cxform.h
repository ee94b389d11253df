// The colour transform: four multipliers (r, g, b, a) then four additive terms in 0..1
// units; a channel c becomes c * mul + add.
#pragma once

#include "render/math/Color.h"

namespace Rediduduv {
namespace Render {

struct alignas(16) Cxform {
    enum { kMul = 0, kAdd = 1 };
    enum { kR = 0, kG = 1, kB = 2, kA = 3 };

    // M[kMul][channel], M[kAdd][channel].
    float M[2][4];

    static const Cxform Identity;

    constexpr Cxform() : M{{1, 1, 1, 1}, {0, 0, 0, 0}} {}
    constexpr Cxform(float mr, float mg, float mb, float ma, float ar, float ag, float ab, float aa)
        : M{{mr, mg, mb, ma}, {ar, ag, ab, aa}} {}

    void SetIdentity() { *this = Cxform(); }
    bool IsIdentity() const {
        for (int i = 0; i < 4; ++i)
            if (M[kMul][i] != 1.0f || M[kAdd][i] != 0.0f)
                return false;
        return true;
    }

    // this followed by c.
    void Append(const Cxform& c) {
        for (int i = 0; i < 4; ++i) {
            M[kAdd][i] = c.M[kAdd][i] + M[kAdd][i] * c.M[kMul][i];
            M[kMul][i] = M[kMul][i] * c.M[kMul][i];
        }
    }
    // c followed by this.
    void Prepend(const Cxform& c) {
        for (int i = 0; i < 4; ++i) {
            M[kAdd][i] = M[kAdd][i] + c.M[kAdd][i] * M[kMul][i];
            M[kMul][i] = M[kMul][i] * c.M[kMul][i];
        }
    }
    // first followed by second. this may alias either.
    void SetProduct(const Cxform& first, const Cxform& second) {
        for (int i = 0; i < 4; ++i) {
            float add = second.M[kAdd][i] + first.M[kAdd][i] * second.M[kMul][i];
            M[kMul][i] = first.M[kMul][i] * second.M[kMul][i];
            M[kAdd][i] = add;
        }
    }

    // Additive terms read in 0..255 units to 0..1, by the float nearest 1/255 (not a division).
    void NormalizeAdditive() {
        for (int i = 0; i < 4; ++i)
            M[kAdd][i] *= 0.003921569f;
    }
    void Scale(float mulFactor, float addFactor) {
        for (int i = 0; i < 4; ++i) {
            M[kMul][i] *= mulFactor;
            M[kAdd][i] *= addFactor;
        }
    }

    // Float-by-float: a NaN compares unequal, +0 equals -0.
    bool operator==(const Cxform& c) const {
        for (int i = 0; i < 4; ++i)
            if (M[kMul][i] != c.M[kMul][i] || M[kAdd][i] != c.M[kAdd][i])
                return false;
        return true;
    }
    bool operator!=(const Cxform& c) const { return !(*this == c); }
};

inline constexpr Cxform Cxform::Identity{};

} // namespace Render
} // namespace Rediduduv
