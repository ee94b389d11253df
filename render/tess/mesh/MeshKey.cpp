// Mesh keys: the scale values of a key matrix, the matching rule with the HAL's tolerance bands,
// and reference counting under the key manager's lock.
#include "render/tess/mesh/MeshKey.h"

#include <cmath>

#include "render/math/Matrix2x4.h"
#include "render/math/ToleranceParams.h"
#include "render/tess/mesh/MeshKeyManager.h"
#include "render/tess/mesh/MeshKeySet.h"

namespace Rediduduv {
namespace Render {

namespace {

// Compares scales by ratio, so a band is relative to the scale the key was made at: with limits
// 0.8 and 1.25, a key made at 2 serves 1.6 to 2.5. An old value of zero or NaN can't be divided
// by, and matches just a new value that isn't positive either.
bool MeshKeyRatioWithin(float oldValue, float newValue, float lower, float upper) {
    if (!(oldValue > 0.0f))
        return !(newValue > 0.0f);
    float r = newValue / oldValue;
    return r >= lower && r <= upper;
}

Lock* MeshKeyLockOf(MeshKeySet* set) {
    return set && set->GetManager() ? set->GetManager()->GetLock() : nullptr;
}

} // namespace

MeshKey::MeshKey(MeshKeySet* set, uint32_t layer, uint32_t keyFlags, const float* values)
    : set_(set), layer_(layer), flags_(uint16_t(keyFlags)) {
    // Slots past the key size are zeroed, as is the whole array when values is null, so values_
    // never holds indeterminate floats.
    uint32_t n = GetKeySize(keyFlags);
    for (uint32_t i = 0; i < kMaxKeySize; ++i)
        values_[i] = i < n && values ? values[i] : 0.0f;
}

bool MeshKey::CalcMatrixKey(const Matrix2x4& m, float* values, const Matrix3x4*) {
    const float sx = std::sqrt(m.M[0][0] * m.M[0][0] + m.M[1][0] * m.M[1][0]);
    const float sy = std::sqrt(m.M[0][1] * m.M[0][1] + m.M[1][1] * m.M[1][1]);
    const float det = m.M[0][0] * m.M[1][1] - m.M[0][1] * m.M[1][0];
    // The determinant test catches axes that have length but lie on one line. The output is zeroed
    // on failure, so the caller never reads stale scales.
    if (!(sx > 0.0f) || !(sy > 0.0f) || !std::isfinite(sx) || !std::isfinite(sy) || det == 0.0f) {
        values[0] = values[1] = values[2] = 0.0f;
        return false;
    }
    // Three values are written; slot 3, the morph ratio, is left to the caller. A rotation by 30
    // degrees with uniform scale 2 gives 2, 2, 0, the same as without the rotation.
    values[0] = sx;
    values[1] = sy;
    // The shear between the axes: rotation alone keeps a mesh, shearing does not.
    values[2] = (m.M[0][0] * m.M[0][1] + m.M[1][0] * m.M[1][1]) / (sx * sy);
    return true;
}

bool MeshKey::CanonicalMatrix(const Matrix2x4& m, float* values, Matrix2x4* out) {
    const double sx = m.M[0][0], shx = m.M[0][1], shy = m.M[1][0], sy = m.M[1][1];
    const double c1 = sx * sx + shy * shy, c2 = shx * shx + sy * sy;
    if (!(c1 > 0.0) || !(c2 > 0.0) || !std::isfinite(c1) || !std::isfinite(c2))
        return false;
    const double l1 = std::sqrt(c1);
    // Splits the y column against the x column: b is its part along x, h its height across. Taking
    // the absolute determinant drops mirroring too, so a shape and its mirror image get the same
    // frame.
    const double h = std::fabs(sx * sy - shx * shy) / l1;
    const double b = (sx * shx + shy * sy) / l1;
    if (h < 1e-8)
        return false;
    if (values) {
        values[0] = float(l1);
        values[1] = float(std::sqrt(c2));
        // Both branches give 1 at b = 0 and stay positive, which a ratio comparison needs.
        // Opposite skews are reciprocal: with h = 1, b = 2 gives 3 and b = -2 gives 1/3.
        values[2] = float(b >= 0.0 ? b / h + 1.0 : h / (h - b));
        values[3] = values[2];
    }
    const PointF from[3] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}};
    const PointF to[3] = {{0.0f, 0.0f}, {float(l1), 0.0f}, {float(l1 + b), float(h)}};
    Matrix2x4 c;
    c.SetParallelogramToParallelogram(from, to);
    const float k = 0.70710677f;
    // The y direction is lengthened by 5% so that it wins near ties: under uniform scale it scores
    // 1.1025 against 1, and the frame isn't turned. With scale 2 by 1, x wins with 4 and the frame
    // turns by 90 degrees.
    const PointF tests[4] = {{1.0f, 0.0f}, {k, k}, {0.0f, 1.05f}, {-k, k}};
    float best = -1.0f, bx = 0.0f, by = 1.0f;
    for (const PointF& v : tests) {
        const float x = c.M[0][0] * v.x + c.M[0][1] * v.y, y = c.M[1][0] * v.x + c.M[1][1] * v.y;
        const float len = x * x + y * y;
        if (len > best) {
            best = len, bx = x, by = y;
        }
    }
    c.AppendRotation(float(1.5707963267948966 - std::atan2(double(by), double(bx))));
    *out = c;
    return true;
}

bool MeshKey::Match(const MeshKey* key, uint32_t layer, uint32_t keyFlags, const float* values,
                    const ToleranceParams& t) {
    // The flags are cut to 16 bits because the key stores them that way.
    if (!key || !values || key->layer_ != layer || key->flags_ != uint16_t(keyFlags))
        return false;
    // Such keys skip the morph ratio test below as well as the scales.
    if (keyFlags & kNoScaleKey)
        return true;
    const uint32_t n = GetKeySize(keyFlags);
    // The morph ratio within a share of itself: a key made at ratio 0 serves ratio 0 alone.
    const float ratio = key->values_[n - 1];
    if (!(values[n - 1] >= ratio - std::fabs(ratio) * t.morphRatioTolerance &&
          values[n - 1] <= ratio + std::fabs(ratio) * t.morphRatioTolerance))
        return false;
    // Scale-9 values are compared one by one with a tolerance that grows with their size; the
    // added 1 keeps it from vanishing near zero. The last slot is left out, being the morph ratio
    // already tested.
    if (keyFlags & kScale9) {
        for (uint32_t i = 0; i + 1 < n; ++i) {
            float a = key->values_[i], b = values[i];
            if (std::fabs(a - b) > t.epsilon * (std::fabs(a) + std::fabs(b) + 1.0f))
                return false;
        }
        return true;
    }
    float lower = t.fillLowerScale, upper = t.fillUpperScale;
    switch (keyFlags & kKindMask) {
    case kKindStroke:
        lower = t.strokeLowerScale, upper = t.strokeUpperScale;
        break;
    case kKindHintedStroke:
        lower = t.hintedStrokeLowerScale, upper = t.hintedStrokeUpperScale;
        break;
    default:
        break;
    }
    // Both axis lengths must stay in the band, while the cosine is compared by difference, since
    // it can be zero or negative.
    return MeshKeyRatioWithin(key->values_[0], values[0], lower, upper) &&
           MeshKeyRatioWithin(key->values_[1], values[1], lower, upper) &&
           std::fabs(key->values_[2] - values[2]) <= 1.0f - t.meshScaleThreshold;
}

void MeshKey::AddRef() {
    ScopedLock guard(MeshKeyLockOf(set_));
    ++refCount_;
}

void MeshKey::Release(MeshKey* key) {
    if (!key)
        return;
    MeshKeySet* emptied = nullptr;
    {
        // The count, the unlinking and the set's removal happen under one lock, so a concurrent
        // lookup can't pick up a key whose count has reached zero. A key that has lost its set
        // skips the unlinking and is just deleted.
        MeshKeySet* set = key->set_;
        ScopedLock guard(MeshKeyLockOf(set));
        if (--key->refCount_ > 0)
            return;
        if (set) {
            set->Remove(key);
            if (set->IsEmpty() && set->GetManager()) {
                set->GetManager()->DropSet(set);
                emptied = set;
            }
        }
    }
    // Outside the lock: dropping a mesh may evict cache items, dropping a set its provider.
    delete key;
    delete emptied;
}

} // namespace Render
} // namespace Rediduduv
