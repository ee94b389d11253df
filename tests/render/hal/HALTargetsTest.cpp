// The HAL base's render-target, mask and blend-mode stacks over a recording device half.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "render/context/filter/FilterSet.h"
#include "render/d3d11/RenderTarget.h"
#include "render/hal/RenderQueueProcessor.h"
#include "render/primitives/BundlePrimitives.h"
#include "support/render/RecordingHAL.h"

using namespace Rediduduv;
using namespace Rediduduv::Render;

namespace {

// Answers a stencil buffer as configured and records the depth-stencil modes it is given.
class StencilHAL : public Rediduduv::Test::RecordingHAL {
public:
    // Fills in the top render-target entry the way a device half would once it has a stencil
    // buffer. The refusal comes first, because Back() needs a non-empty stack, and switching
    // hasBuffer off makes a mask push fail in mid-test.
    bool checkDepthStencilBuffer() override {
        if (renderTargets_.IsEmpty() || !hasBuffer)
            return false;
        RenderTargetEntry& top = renderTargets_.Back();
        top.StencilChecked = 1;
        top.StencilAvailable = 1;
        top.MultiBitStencil = multiLevel ? 1 : 0;
        return true;
    }
    void applyDepthStencilMode(uint32_t mode, int32_t ref) override { modes.push_back({mode, ref}); }
    // Sums the rectangle counts over all calls, so a test sees how much was cleared but not in how
    // many calls.
    void drawMaskClearRectangles(const Matrix2x4*, uint32_t count) override { cleared += count; }
    void drawCachedFilter(FilterPrimitive* primitive) override { cachedDraws.push_back(primitive); }
    // Raises the two status bits directly, without opening a frame, a scene or a display.
    void EnterDisplay() { status_ |= kStatusInDisplay | kStatusViewportVisible; }

    bool hasBuffer = true;
    bool multiLevel = true;
    std::vector<std::pair<uint32_t, int32_t>> modes;
    uint32_t cleared = 0;
    std::vector<FilterPrimitive*> cachedDraws;
};

class HALTargetsFixture : public ::testing::Test {
protected:
    // The order matters: InitHAL must succeed before a target is set, and the 64 x 32 target
    // becomes the one base entry that the mask depth is read from.
    void SetUp() override {
        HALInitParams params;
        ASSERT_TRUE(hal.InitHAL(params));
        target.Adopt(new RenderTarget(RenderTarget::kDefault, nullptr, 64, 32));
        ASSERT_TRUE(hal.SetRenderTarget(target.Get(), true));
        hal.EnterDisplay();
    }
    // The mask depth belongs to the top render-target entry, so this needs at least one target on
    // the stack; SetUp provides it.
    uint32_t Depth() const { return hal.GetTopRenderTarget()->MaskDepth; }

    // Members die in reverse order, so target drops its reference before hal is destroyed.
    StencilHAL hal;
    Ptr<RenderTarget> target;
};

} // namespace

TEST_F(HALTargetsFixture, NestedMasksWriteAndTestLevels) {
    Ptr<MaskPrimitive> a = AdoptRef(new MaskPrimitive(false)), b = AdoptRef(new MaskPrimitive(false));
    // a carries one handle and b none, which is why the cleared count ends at 1 after both pushes.
    a->InsertHandle(0, MatrixHandle());
    hal.PushMask_BeginSubmit(a.Get());
    hal.EndMaskSubmit();
    hal.PushMask_BeginSubmit(b.Get());
    hal.EndMaskSubmit();
    EXPECT_EQ(Depth(), 2u);
    // The first push records {2, 0} and {4, 0}, and its end records {5, 1}. The nested push
    // records {4, 1} and its end {5, 2}. The reference is thus the depth before the mask while it
    // is written, and the depth including it once it is tested.
    std::vector<std::pair<uint32_t, int32_t>> expected = {{2, 0}, {4, 0}, {5, 1}, {4, 1}, {5, 2}};
    EXPECT_EQ(hal.modes, expected);
    EXPECT_EQ(hal.cleared, 1u);

    hal.modes.clear();
    hal.PopMask();
    hal.PopMask();
    // Leaving level 2 goes back to testing against level 1; leaving level 1 ends with mode 1 and
    // reference 0.
    expected = {{5, 1}, {1, 0}};
    EXPECT_EQ(hal.modes, expected);
    EXPECT_EQ(Depth(), 0u);

    // Reusing level 1 erases what the earlier mask left there.
    hal.modes.clear();
    hal.PushMask_BeginSubmit(a.Get());
    hal.PushMask_BeginSubmit(a.Get());
    // The first push fills indexes 0 and 1, so index 2 is the first mode of the second push. On
    // the first use of level 1 a nested push began with {4, 1}; now {3, 1} comes ahead of it.
    EXPECT_EQ(hal.modes[2], (std::pair<uint32_t, int32_t>{3, 1})); // after level 1 is written
}

TEST_F(HALTargetsFixture, PopsNeverUnderflowTheMaskDepth) {
    Ptr<MaskPrimitive> m = AdoptRef(new MaskPrimitive(false));
    hal.PopMask(); // unmatched
    EXPECT_EQ(Depth(), 0u);
    EXPECT_TRUE(hal.modes.empty());

    hal.PushMask_BeginSubmit(m.Get()); // level 1
    // With the buffer gone the next push gains no level, yet it still takes a place on the mask
    // stack and needs a pop of its own.
    hal.hasBuffer = false;
    hal.PushMask_BeginSubmit(m.Get()); // refused: no buffer
    hal.hasBuffer = true;
    hal.PopMask(); // pops the refused push: the level stays
    EXPECT_EQ(Depth(), 1u);
    // The first of these three pops takes level 1 down to 0; the other two find an empty stack and
    // must not wrap the unsigned depth.
    hal.PopMask();
    hal.PopMask();
    hal.PopMask();
    EXPECT_EQ(Depth(), 0u);
}

TEST_F(HALTargetsFixture, BlendStackAnswersTheTopMode) {
    // An empty stack answers mode 1, the default that the last pops below return to.
    EXPECT_EQ(hal.GetCurrentBlendMode(), 1u);
    Ptr<BlendPrimitive> add = AdoptRef(new BlendPrimitive(8)), mul = AdoptRef(new BlendPrimitive(3));
    hal.PushBlendMode(add.Get());
    hal.PushBlendMode(mul.Get());
    EXPECT_EQ(hal.GetCurrentBlendMode(), 3u);
    // The cached mode has to follow the top on pops as well as on pushes, so both getters are
    // compared after each change.
    EXPECT_EQ(hal.GetCachedBlendMode(), 3u);
    hal.PopBlendMode();
    EXPECT_EQ(hal.GetCurrentBlendMode(), 8u);
    EXPECT_EQ(hal.GetCachedBlendMode(), 8u);
    hal.PopBlendMode();
    hal.PopBlendMode(); // unmatched: stays at the default
    EXPECT_EQ(hal.GetCurrentBlendMode(), 1u);
    EXPECT_EQ(hal.GetCachedBlendMode(), 1u);
}

TEST_F(HALTargetsFixture, RenderTargetsPushPopAndCount) {
    Ptr<RenderTarget> layer = AdoptRef(new RenderTarget(RenderTarget::kTemporary, nullptr, 16, 8));
    // Taken as a baseline, so the checks below measure just the reference the stack adds and gives
    // back.
    int32_t before = layer->GetRefCount();
    Viewport saved = hal.GetViewport();
    // A null target is refused without adding an entry, which the final depth of 1 confirms.
    EXPECT_FALSE(hal.PushRenderTarget(nullptr, 0, RectF(), Color()));
    ASSERT_TRUE(hal.PushRenderTarget(layer.Get(), HAL::kPushFrameRect, RectF(0, 0, 16, 8), Color()));
    EXPECT_EQ(layer->GetRefCount(), before + 1);
    EXPECT_EQ(hal.GetViewport().BufferWidth, 16);
    EXPECT_FALSE(hal.SetRenderTarget(target.Get(), true)); // two targets pushed
    ASSERT_TRUE(hal.PopRenderTarget(0));
    EXPECT_EQ(layer->GetRefCount(), before);
    // The pop brings back the viewport that was in force before the push.
    EXPECT_EQ(hal.GetViewport().BufferWidth, saved.BufferWidth);
    EXPECT_EQ(hal.GetRenderTargetDepth(), 1u);
}

TEST_F(HALTargetsFixture, FilterDrawnFromItsCacheEndsAtItsOwnEndOnly) {
    Ptr<FilterSet> set = AdoptRef(new FilterSet());
    Ptr<FilterPrimitive> outer = AdoptRef(new FilterPrimitive(set.Get()));
    Ptr<FilterPrimitive> inner = AdoptRef(new FilterPrimitive(set.Get()));
    // A primitive without a filter set acts as the end item: each emission of it closes the
    // innermost open filter.
    Ptr<FilterPrimitive> end = AdoptRef(new FilterPrimitive(nullptr));
    RenderTarget* cached = target.Get();
    outer->SetTargets(1, &cached, 1); // holds a cached result
    RenderQueueProcessor& processor = *hal.GetRenderQueueProcessor();
    RenderQueueItem item;

    outer->EmitToHAL(item, processor);
    EXPECT_EQ(processor.GetEmitPass(), 1u); // the content is not drawn
    EXPECT_EQ(hal.GetFilterDepth(), 1u);
    inner->EmitToHAL(item, processor);
    EXPECT_EQ(hal.GetFilterDepth(), 2u);
    end->EmitToHAL(item, processor); // the inner end leaves the cached filter open
    EXPECT_EQ(hal.GetFilterDepth(), 1u);
    EXPECT_EQ(processor.GetEmitPass(), 1u);
    EXPECT_TRUE(hal.cachedDraws.empty());
    // This end matches outer: the depth falls from 1 to 0, the emit pass returns to 0 and the
    // cached result is drawn, once.
    end->EmitToHAL(item, processor);
    EXPECT_EQ(hal.GetFilterDepth(), 0u);
    EXPECT_EQ(processor.GetEmitPass(), 0u);
    EXPECT_EQ(hal.cachedDraws, (std::vector<FilterPrimitive*>{outer.Get()}));

    // Under an emit pass of the draw itself filter items emit nothing.
    processor.SetEmitPass(1);
    // The pass is now 1 with no cached filter open, so neither the begin nor the end changes the
    // depth, and the draw count stays at 1.
    inner->EmitToHAL(item, processor);
    EXPECT_EQ(hal.GetFilterDepth(), 0u);
    end->EmitToHAL(item, processor);
    EXPECT_EQ(hal.cachedDraws.size(), 1u);
    processor.SetEmitPass(0);
    outer->SetTargets(0, nullptr, 0);
}
