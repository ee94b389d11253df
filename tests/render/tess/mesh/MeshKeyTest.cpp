// Mesh keys: the scale values of key matrices, the tolerance bands of the matching rule, and the
// key manager's sharing of keys per provider.
#include <gtest/gtest.h>

#include <cmath>

#include "render/math/Matrix2x4.h"
#include "render/math/ToleranceParams.h"
#include "render/tess/mesh/MeshKey.h"
#include "render/tess/mesh/MeshKeyManager.h"
#include "render/tess/mesh/MeshKeySet.h"
#include "support/render/FakeMeshProvider.h"

using namespace Rediduduv;
using namespace Rediduduv::Render;

namespace {

MeshKey* KeyFor(MeshKeyManager* m, MeshProvider* p, const Matrix2x4& k, uint32_t flags = MeshKey::kKindFill,
                float ratio = 0.0f) {
    float values[MeshKey::kMaxKeySize] = {};
    if (!MeshKey::CalcMatrixKey(k, values))
        flags |= MeshKey::kNoScaleKey;
    values[MeshKey::GetKeySize(flags) - 1] = ratio;
    return MeshKeyManager::FindOrCreateKey(m, p, 0, flags, values, ToleranceParams());
}

} // namespace

TEST(MeshKey, MatchesWithinTheBandOfItsKind) {
    struct Case {
        uint32_t flags;
        float scale;
        bool same;
    } cases[] = {
        {MeshKey::kKindFill, 1.4f, true},
        {MeshKey::kKindFill, 1.5f, false},
        {MeshKey::kKindFill, 0.71f, true},
        {MeshKey::kKindFill, 0.7f, false},
        // The first band in every drawing mode: no reuse at half or twice the scale, nor past it.
        {MeshKey::kKindFill, 0.5f, false},
        {MeshKey::kKindFill, 2.0f, false},
        {MeshKey::kKindFill, 2.01f, false},
        {MeshKey::kKindStroke, 1.005f, true},
        {MeshKey::kKindStroke, 1.02f, false},
        {MeshKey::kKindHintedStroke, 1.0005f, true},
        {MeshKey::kKindHintedStroke, 1.002f, false},
    };
    Rediduduv::Test::FakeMeshProvider provider;
    MeshKeyManager manager;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        MeshKey* a = KeyFor(&manager, &provider, Matrix2x4::Identity, c.flags);
        MeshKey* b = KeyFor(&manager, &provider, Matrix2x4(c.scale, 0, 0, 5, 0, c.scale, 0, 7), c.flags);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(a == b, c.same);
        MeshKey::Release(a);
        MeshKey::Release(b);
    }
    // Rotation keeps a key, shear and another morph ratio do not.
    MeshKey* a = KeyFor(&manager, &provider, Matrix2x4::Identity);
    MeshKey* rotated = KeyFor(&manager, &provider, Matrix2x4(0, -1, 0, 0, 1, 0, 0, 0));
    MeshKey* sheared = KeyFor(&manager, &provider, Matrix2x4(1, 0.5f, 0, 0, 0, 1, 0, 0));
    MeshKey* morphed = KeyFor(&manager, &provider, Matrix2x4::Identity, MeshKey::kKindFill, 0.5f);
    // The ratio matches within a ten-thousandth of itself: ratio 0 only itself.
    MeshKey* nearZero = KeyFor(&manager, &provider, Matrix2x4::Identity, MeshKey::kKindFill, 0.0001f);
    MeshKey* nearHalf = KeyFor(&manager, &provider, Matrix2x4::Identity, MeshKey::kKindFill, 0.50004f);
    MeshKey* pastHalf = KeyFor(&manager, &provider, Matrix2x4::Identity, MeshKey::kKindFill, 0.5001f);
    EXPECT_EQ(rotated, a);
    EXPECT_NE(sheared, a);
    EXPECT_NE(morphed, a);
    EXPECT_NE(nearZero, a);
    EXPECT_EQ(nearHalf, morphed);
    EXPECT_NE(pastHalf, morphed);
    for (MeshKey* k : {a, rotated, sheared, morphed, nearZero, nearHalf, pastHalf})
        MeshKey::Release(k);
    EXPECT_EQ(manager.GetSetCount(), 0u);
}

TEST(MeshKey, DegenerateMatrixGivesAKeyThatMatchesAtOnce) {
    float values[MeshKey::kMaxKeySize] = {};
    EXPECT_FALSE(MeshKey::CalcMatrixKey(Matrix2x4(0, 0, 0, 0, 0, 0, 0, 0), values));
    EXPECT_FALSE(MeshKey::CalcMatrixKey(Matrix2x4(1, 2, 0, 0, 2, 4, 0, 0), values)); // rank 1
    Rediduduv::Test::FakeMeshProvider provider;
    MeshKeyManager manager;
    MeshKey* a = KeyFor(&manager, &provider, Matrix2x4(0, 0, 0, 0, 0, 0, 0, 0));
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->GetFlags() & MeshKey::kNoScaleKey);
    MeshKey* b = KeyFor(&manager, &provider, Matrix2x4(0, 0, 0, 0, 0, 0, 0, 9));
    EXPECT_EQ(a, b);
    MeshKey::Release(a);
    MeshKey::Release(b);
}

TEST(MeshKeyManager, SharesKeysPerProviderAndDropsEmptiedSets) {
    Rediduduv::Test::FakeMeshProvider p1, p2;
    MeshKeyManager manager;
    MeshKey* a = KeyFor(&manager, &p1, Matrix2x4::Identity);
    MeshKey* b = KeyFor(&manager, &p1, Matrix2x4(1.1f, 0, 0, 0, 0, 1.1f, 0, 0));
    MeshKey* c = KeyFor(&manager, &p2, Matrix2x4::Identity);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->GetRefCount(), 2);
    EXPECT_NE(a, c);
    EXPECT_EQ(manager.GetSetCount(), 2u);
    EXPECT_EQ(manager.FindSet(&p1)->GetKeyCount(), 1u);
    EXPECT_EQ(p1.GetRefCount(), 1); // the set keeps its provider
    MeshKey::Release(a);
    MeshKey::Release(b);
    EXPECT_EQ(manager.GetSetCount(), 1u);
    EXPECT_EQ(p1.GetRefCount(), 0);
    // A key outliving its manager still releases cleanly.
    {
        MeshKeyManager shortLived;
        MeshKey* d = KeyFor(&shortLived, &p1, Matrix2x4::Identity);
        MeshKey::Release(c);
        c = d;
    }
    EXPECT_EQ(c->GetKeySet(), nullptr);
    MeshKey::Release(c);
    EXPECT_EQ(p1.GetRefCount(), 0);
    EXPECT_EQ(p2.GetRefCount(), 0);
}

namespace Rediduduv {
namespace Render {
namespace {

// The frame fill layers are tessellated in: scale and skew kept, rotation and translation gone,
// the longest stretch along y.
TEST(MeshKeyCanonicalMatrix, KeyValuesAndFrames) {
    struct Case {
        Matrix2x4 m;
        float v0, v1, v2;
    } cases[] = {
        {Matrix2x4::Identity, 1, 1, 1},
        {Matrix2x4::Scaling(2, 2), 2, 2, 1},
        {Matrix2x4(1, 1, 0, 0, 0, 1, 0, 0), 1, 1.4142135f, 2},     // x skewed by y: B = 1, H = 1
        {Matrix2x4(1, -1, 0, 0, 0, 1, 0, 0), 1, 1.4142135f, 0.5f}, // B = -1
    };
    for (const Case& c : cases) {
        float v[4];
        Matrix2x4 frame;
        ASSERT_TRUE(MeshKey::CanonicalMatrix(c.m, v, &frame));
        EXPECT_NEAR(v[0], c.v0, 1e-5);
        EXPECT_NEAR(v[1], c.v1, 1e-5);
        EXPECT_NEAR(v[2], c.v2, 1e-5);
    }
    // Any rotation gives the same key values.
    Matrix2x4 rotated = Matrix2x4::Scaling(3, 1);
    rotated.AppendRotation(0.5235988f);
    float v[4];
    Matrix2x4 frame;
    ASSERT_TRUE(MeshKey::CanonicalMatrix(rotated, v, &frame));
    EXPECT_NEAR(v[0], 3.0f, 1e-5);
    EXPECT_NEAR(v[1], 1.0f, 1e-5);
    EXPECT_NEAR(v[2], 1.0f, 1e-5);
    // A 3 x 1 scale turned a quarter: its long axis lies along y, no translation.
    PointF x = frame.Transform(PointF(1, 0)), y = frame.Transform(PointF(0, 1));
    EXPECT_NEAR(std::fabs(x.y), 3.0f, 1e-4);
    EXPECT_NEAR(std::fabs(y.x), 1.0f, 1e-4);
    EXPECT_NEAR(frame.M[0][3], 0.0f, 1e-6);
    // Degenerate: a zero column or zero height.
    EXPECT_FALSE(MeshKey::CanonicalMatrix(Matrix2x4(0, 1, 0, 0, 0, 1, 0, 0), v, &frame));
    EXPECT_FALSE(MeshKey::CanonicalMatrix(Matrix2x4(1, 2, 0, 0, 2, 4, 0, 0), v, &frame));
}

} // namespace
} // namespace Render
} // namespace Rediduduv
