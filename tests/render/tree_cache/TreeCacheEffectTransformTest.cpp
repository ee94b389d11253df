// Cached effect results under new matrices: the 1e-4 tolerance, which changes a blend or filter
// effect may reuse its cache across (the filters' own rules), the correction that maps the cached
// result to the new matrix, and the colour transforms kept by blend, filter and mask effects.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "kernel/ref/Ptr.h"
#include "render/context/filter/Filter.h"
#include "render/context/filter/FilterSet.h"
#include "render/context/tree/NodeStateSet.h"
#include "render/context/tree/NodeStates.h"
#include "render/tree_cache/TreeCacheEffect.h"
#include "support/render/RecordingHAL.h"

using namespace Rediduduv;
using namespace Rediduduv::Render;

namespace {

// Builds an effect with a null first argument to Update and feeds it one state value. The
// NodeState sits on the stack and ends with this call, so the caller must keep alive whatever the
// value points to, not the state itself.
std::unique_ptr<TreeCacheEffect> MakeEffect(uint32_t kind, void* value) {
    std::unique_ptr<TreeCacheEffect> e(TreeCacheEffect::Create(kind, nullptr));
    NodeState state{nullptr, value};
    e->Update(nullptr, &state);
    return e;
}

// The angle is in radians. FromAffine takes the two rows in turn, with the translation as the
// third and sixth value, here both 0.
Matrix2x4 Rotation(float angle) {
    return Matrix2x4::FromAffine(std::cos(angle), -std::sin(angle), 0.0f, std::sin(angle), std::cos(angle), 0.0f);
}

} // namespace

// Each row starts from a fresh effect and makes three updates: the first stores the base matrices,
// the second gives the answer under test, and the third forces a redraw.
TEST(TreeCacheEffectTransform, ChangesWithinToleranceOrAcceptedKeepTheCache) {
    // The case table holds the filter sets as untyped state values, so these two references must
    // stay in scope until the loop has ended.
    Ptr<FilterSet> blur = AdoptRef(new FilterSet);
    blur->AddFilter(AdoptRef(new BlurFilter).Get());
    Ptr<FilterSet> shadow = AdoptRef(new FilterSet);
    shadow->AddFilter(AdoptRef(new ShadowFilter(FilterParams(), 0.5f, 4.0f)).Get());
    struct Case {
        const char* name;
        uint32_t kind;
        void* value;
        Matrix2x4 node, parent;
        bool redraw;
    };
    const Matrix2x4 base = Matrix2x4::Identity;
    // The 0.00005 rows sit at half the 1e-4 tolerance: a turn that small puts about 0.00005 in the
    // sine terms and leaves the cosine at 1. The parent row's 1.001 is off by 0.001, ten times the
    // tolerance, and shows that a parent change counts as much as one of the node.
    const Case cases[] = {
        {"blend, any change", TreeCacheEffect::kBlendMode, ToStateValue(3), Matrix2x4::Scaling(2.0f, 2.0f), base, false},
        {"blur, moved", TreeCacheEffect::kFilters, ToStateValue(blur.Get()), Matrix2x4::Translation(5.0f, 0.0f), base,
         false},
        {"blur, rotated", TreeCacheEffect::kFilters, ToStateValue(blur.Get()), Rotation(0.3f), base, false},
        {"blur, scaled", TreeCacheEffect::kFilters, ToStateValue(blur.Get()), Matrix2x4::Scaling(1.5f, 1.5f), base,
         true},
        {"blur, parent scaled", TreeCacheEffect::kFilters, ToStateValue(blur.Get()), base,
         Matrix2x4::Scaling(1.0f, 1.001f), true},
        {"shadow, rotated", TreeCacheEffect::kFilters, ToStateValue(shadow.Get()), Rotation(0.3f), base, true},
        {"shadow, 0.00005 moved", TreeCacheEffect::kFilters, ToStateValue(shadow.Get()),
         Matrix2x4::Translation(0.00005f, 0.0f), base, false},
        {"shadow, 0.00005 turned", TreeCacheEffect::kFilters, ToStateValue(shadow.Get()), Rotation(0.00005f), base,
         false},
        {"user data", TreeCacheEffect::kUserData, nullptr, Matrix2x4::Translation(1.0f, 0.0f), base, true},
    };
    for (const Case& c : cases) {
        std::unique_ptr<TreeCacheEffect> e = MakeEffect(c.kind, c.value);
        ASSERT_TRUE(e) << c.name;
        EXPECT_TRUE(e->UpdateTransform(base, base, false)) << c.name; // nothing stored yet
        // The matrices stored by the line above are the ones compared here, so the order of the
        // two calls matters.
        EXPECT_EQ(e->UpdateTransform(c.node, c.parent, false), c.redraw) << c.name;
        // Forced: always drawn again.
        EXPECT_TRUE(e->UpdateTransform(c.node, c.parent, true)) << c.name;
    }
}

TEST(TreeCacheEffectTransform, TheCorrectionCarriesTheCachedResultToTheNewMatrix) {
    std::unique_ptr<TreeCacheEffect> e = MakeEffect(TreeCacheEffect::kBlendMode, ToStateValue(3));
    const Matrix2x4 first = Matrix2x4::FromAffine(2.0f, 0.0f, 10.0f, 0.0f, 2.0f, 20.0f);
    const Matrix2x4 second = Matrix2x4::FromAffine(1.0f, 0.0f, -4.0f, 0.0f, 3.0f, 7.0f);
    const Matrix2x4 third = Rotation(0.7f);
    e->UpdateTransform(first, Matrix2x4::Identity, false);
    // Two updates in a row keep the cache. The correction must still start from the first matrix,
    // under which the result was drawn, and not from the second, which only passed by.
    EXPECT_FALSE(e->UpdateTransform(second, Matrix2x4::Identity, false));
    EXPECT_FALSE(e->UpdateTransform(third, Matrix2x4::Identity, false));
    // A point drawn under the first matrix, corrected, lands where the third puts it.
    for (PointF p : {PointF(0.0f, 0.0f), PointF(3.0f, -2.0f), PointF(-7.5f, 11.0f)}) {
        // For p = (3, -2) the first matrix gives (16, 16), and the correction must take that to
        // about (3.58, 0.40), where the third matrix puts p.
        const PointF cached = first.Transform(p);
        const PointF corrected = e->GetCorrection().Transform(cached);
        const PointF expected = third.Transform(p);
        EXPECT_NEAR(corrected.x, expected.x, 1e-4f);
        EXPECT_NEAR(corrected.y, expected.y, 1e-4f);
    }
    // A redraw starts the correction again.
    e->UpdateTransform(first, Matrix2x4::Identity, true);
    // After a forced redraw the result is drawn under the current matrix, so nothing is left to
    // correct.
    EXPECT_EQ(e->GetCorrection(), Matrix2x4::Identity);
}

TEST(TreeCacheEffectTransform, ColourTransformsGoToTheHandles) {
    Rediduduv::Test::RecordingHAL hal;
    ASSERT_TRUE(hal.InitHAL(HALInitParams()));
    {
        // The inner scope destroys both effects before ShutdownHAL runs, while the HAL their
        // handles were made with is still up.
        std::unique_ptr<TreeCacheEffect> e = MakeEffect(TreeCacheEffect::kBlendMode, ToStateValue(3));
        Cxform cx;
        // Both values are exact in binary floating point, so the checks below can compare with
        // EXPECT_EQ.
        cx.M[Cxform::kMul][0] = 0.5f;
        cx.M[Cxform::kAdd][3] = 0.25f;
        e->SetColorTransform(&hal, cx);
        ASSERT_TRUE(e->HasHandle());
        EXPECT_TRUE(e->GetHandle(&hal).GetFlags() & MatrixHandle::kHasCxform);
        EXPECT_EQ(e->GetHandle(&hal).GetCxform().M[Cxform::kMul][0], 0.5f);
        EXPECT_EQ(e->GetHandle(&hal).GetCxform().M[Cxform::kAdd][3], 0.25f);

        std::unique_ptr<TreeCacheEffect> m(TreeCacheEffect::Create(TreeCacheEffect::kMask, nullptr));
        auto* mask = static_cast<TreeCacheMaskEffect*>(m.get());
        EXPECT_TRUE(mask->SetColorTransform(&hal, 2, cx));
        // Here the mode stays 2 and only the colour transform goes back to its default; the next
        // call changes both.
        EXPECT_FALSE(mask->SetColorTransform(&hal, 2, Cxform()));
        EXPECT_TRUE(mask->SetColorTransform(&hal, 1, cx));
        EXPECT_EQ(mask->GetMaskMode(), 1u);
    }
    hal.ShutdownHAL();
}
