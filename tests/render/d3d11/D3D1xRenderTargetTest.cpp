// Render targets of the Direct3D 11 HAL and the render-buffer pool: rounding and the 32/27 area
// match (in 64 bits), reuse by list, ageing and eviction, the hard limit, temporary targets with
// a stencil buffer drawn into and read back, targets over textures, and targets whose depth
// buffer has no stencil.
#include <gtest/gtest.h>

#include "render/d3d11/RenderBufferManager.h"
#include "render/primitives/BundlePrimitives.h"
#include "support/RecordingLog.h"
#include "tests/render/d3d11/D3D1xDrawSupport.h"

using namespace Rediduduv;
using namespace Rediduduv::Render;
using namespace Rediduduv::Render::D3D1x::Testing;
using Pool = Rediduduv::Render::D3D1x::RenderBufferManager;

namespace {

class ScopedRecordingLog {
public:
    ScopedRecordingLog() : previous_(GetGlobalLog()) {
        log_ = AdoptRef(new Test::RecordingLog());
        SetGlobalLog(log_.Get());
    }
    ~ScopedRecordingLog() { SetGlobalLog(previous_); }
    bool Contains(const std::string& text) const {
        for (const auto& m : log_->GetMessages())
            if (m.text.find(text) != std::string::npos)
                return true;
        return false;
    }

private:
    Log* previous_;
    Ptr<Test::RecordingLog> log_;
};

TEST(D3D1xRenderBufferPool, SizesRoundAndFreeBuffersMatchWithinTheArea) {
    struct RoundCase {
        ImageSize in;
        bool pow2;
        ImageSize out;
    };
    const RoundCase rounds[] = {
        {{1, 1}, false, {32, 32}},     {{100, 100}, false, {128, 128}}, {{100, 100}, true, {128, 128}},
        {{129, 33}, false, {160, 64}}, {{129, 33}, true, {256, 64}},    {{0, 5}, false, {32, 32}},
    };
    for (const RoundCase& c : rounds) {
        ImageSize r = Pool::RoundSize(c.in, c.pow2);
        EXPECT_EQ(r.width, c.out.width) << c.in.width << "x" << c.in.height;
        EXPECT_EQ(r.height, c.out.height) << c.in.width << "x" << c.in.height;
    }
    EXPECT_TRUE(Pool::AreaMatches(320, 288, 320, 320));
    EXPECT_FALSE(Pool::AreaMatches(320, 256, 320, 320));
    EXPECT_FALSE(Pool::AreaMatches(352, 288, 320, 320)); // narrower than asked
    // Areas whose products pass 32 bits: an exact match must still match, a much larger buffer
    // must not.
    EXPECT_TRUE(Pool::AreaMatches(16384, 16384, 16384, 16384));
    EXPECT_TRUE(Pool::AreaMatches(40000, 40000, 40000, 40000));
    EXPECT_FALSE(Pool::AreaMatches(8192, 8192, 16384, 16384));
}

class D3D1xRenderTargetTest : public D3D1xDrawFixture {
protected:
    Pool* pool() { return hal->GetRenderBuffers(); }
    // Pixels of a target's texture as 0xRRGGBBAA.
    std::vector<uint32_t> ReadTarget(RenderTarget* t) {
        Gpu::Texture2D* texture = static_cast<D3D1x::Texture*>(t->GetTexture())->GetPlane(0).Texture.Get();
        Gpu::Ref<Gpu::Texture2D> saved = target;
        target.Set(texture);
        std::vector<uint32_t> px = ReadPixels();
        target = saved;
        return px;
    }
};

TEST_F(D3D1xRenderTargetTest, TemporaryTargetsAreReusedFromThePoolAndAged) {
    Ptr<RenderTarget> a = AdoptRef(hal->CreateTempRenderTarget(1, 1, false));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->GetKind(), RenderTarget::kTemporary);
    EXPECT_EQ(a->GetWidth(), 32u);
    EXPECT_EQ(a->GetHeight(), 32u);
    EXPECT_EQ(a->GetRect(), (HALRect{0, 0, 1, 1}));
    EXPECT_EQ(pool()->GetTotalBytes(), 32u * 32 * 4);
    EXPECT_EQ(pool()->GetList(a.Get()), Pool::kListTaken);
    // Taken: a second request gets another buffer.
    Ptr<RenderTarget> b = AdoptRef(hal->CreateTempRenderTarget(30, 30, false));
    ASSERT_TRUE(b);
    EXPECT_NE(a.Get(), b.Get());
    // Given back but still held (a cached layer keeps its contents): while the budget allows, a
    // new request gets a new buffer rather than overwrite it.
    b->SetStatus(RenderTarget::kAvailable);
    EXPECT_EQ(pool()->GetList(b.Get()), Pool::kListReturned);
    Ptr<RenderTarget> c = AdoptRef(hal->CreateTempRenderTarget(20, 31, false));
    ASSERT_TRUE(c);
    EXPECT_NE(c.Get(), b.Get());
    // Once nobody holds it, the pool hands it out again with the new used rectangle.
    RenderTarget* rawB = b.Get();
    b.Clear();
    Ptr<RenderTarget> d = AdoptRef(hal->CreateTempRenderTarget(20, 31, false));
    EXPECT_EQ(d.Get(), rawB);
    EXPECT_EQ(d->GetRect(), (HALRect{0, 0, 20, 31}));
    EXPECT_EQ(d->GetStatus(), RenderTarget::kInUse);
    EXPECT_EQ(pool()->GetList(rawB), Pool::kListTaken);
    // A dropped target stays pooled and ages at frame ends; what was taken ages too.
    RenderTarget* rawA = a.Get();
    a.Clear();
    ASSERT_TRUE(hal->BeginFrame());
    hal->EndFrame();
    EXPECT_EQ(pool()->GetList(rawA), Pool::kListDroppedOld);
    EXPECT_EQ(pool()->GetList(c.Get()), Pool::kListPrevious);
    ASSERT_TRUE(hal->BeginFrame());
    hal->EndFrame();
    EXPECT_EQ(pool()->GetList(c.Get()), Pool::kListOld);
    EXPECT_EQ(pool()->GetBufferCount(), 3u);
    EXPECT_EQ(pool()->GetTotalBytes(), 3u * 32 * 32 * 4);
    // Reset evicts everything not taken this frame; holders see their targets lost.
    pool()->Reset();
    EXPECT_EQ(pool()->GetBufferCount(), 0u);
    EXPECT_EQ(pool()->GetTotalBytes(), 0u);
    EXPECT_EQ(c->GetStatus(), RenderTarget::kLost);
}

TEST_F(D3D1xRenderTargetTest, EvictionMakesRoomAndAHardLimitRefusesWithALogLine) {
    pool()->SetLimits(32 * 32 * 4, 0);
    Ptr<RenderTarget> a = AdoptRef(hal->CreateTempRenderTarget(32, 32, false));
    ASSERT_TRUE(a);
    a->SetStatus(RenderTarget::kAvailable);
    // A larger request evicts the returned buffer to stay within the budget; the holder sees it lost.
    Ptr<RenderTarget> b = AdoptRef(hal->CreateTempRenderTarget(64, 64, false));
    ASSERT_TRUE(b);
    EXPECT_EQ(a->GetStatus(), RenderTarget::kLost);
    EXPECT_EQ(a->GetTexture(), nullptr);
    EXPECT_EQ(pool()->GetTotalBytes(), 64u * 64 * 4);
    // With nothing to evict, over the budget is allowed without a hard limit...
    Ptr<RenderTarget> c = AdoptRef(hal->CreateTempRenderTarget(32, 32, false));
    EXPECT_TRUE(c);
    // ...and refused past one, with a log line.
    pool()->SetLimits(32 * 32 * 4, 64 * 64 * 4 + 32 * 32 * 4);
    ScopedRecordingLog log;
    EXPECT_EQ(hal->CreateTempRenderTarget(32, 32, false), nullptr);
    EXPECT_TRUE(log.Contains("no room"));
    EXPECT_EQ(hal->CreateTempRenderTarget(4096, 4096, false), nullptr);
}

// A temporary target with a stencil buffer: pushed, drawn into with a mask, popped, read back.
TEST_F(D3D1xRenderTargetTest, TemporaryTargetTakesDrawsAndMasks) {
    Begin();
    Ptr<RenderTarget> layer = AdoptRef(hal->CreateTempRenderTarget(40, 40, true));
    ASSERT_TRUE(layer);
    ASSERT_NE(layer->GetViews()->GetDepthStencilView(), nullptr);
    ASSERT_TRUE(hal->PushRenderTarget(layer.Get(), Render::HAL::kPushFrameRect, RectF(0, 0, 40, 40),
                                      Color(0xFF0000FFu)));
    Ptr<MaskPrimitive> mask = AdoptRef(new MaskPrimitive(false));
    mask->InsertHandle(0, Handle(Box(0, 0, 40, 40)));
    Primitive* shape = NewPrimitive(MaskFill());
    Add(shape, RectMesh({{10, 10, 20, 30}}));
    hal->PushMask_BeginSubmit(mask.Get());
    Draw(shape);
    hal->EndMaskSubmit();
    Primitive* p = NewPrimitive(SolidFill(0xFFFF0000u));
    Add(p, RectMesh({{0, 0, 40, 40}}));
    Draw(p);
    hal->PopMask();
    hal->PopRenderTarget(0);
    End();
    std::vector<uint32_t> px = ReadTarget(layer.Get());
    ASSERT_EQ(px.size(), 32u * 0 + layer->GetWidth() * layer->GetHeight());
    uint32_t w = layer->GetWidth();
    EXPECT_EQ(px[15 * w + 15], 0xFF0000FFu);
    EXPECT_EQ(px[15 * w + 5], 0x0000FFFFu);
    EXPECT_EQ(px[35 * w + 15], 0x0000FFFFu);
    // The display's own target kept its background.
    EXPECT_EQ(Pixel(15, 15), 0x000000FFu);
}

TEST_F(D3D1xRenderTargetTest, TargetsOverTexturesDrawIntoTheTexture) {
    Ptr<Render::Texture> texture = AdoptRef(hal->GetTextureManager()->CreateTexture(
        ImageFormat_RGBA8, 1, ImageSize{16, 16}, Render::TextureManager::kUsageDrawTarget, nullptr));
    ASSERT_TRUE(texture);
    Ptr<RenderTarget> t = AdoptRef(hal->CreateRenderTarget(texture.Get(), true));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->GetKind(), RenderTarget::kFromTexture);
    EXPECT_NE(t->GetViews()->GetDepthStencilView(), nullptr);
    Begin();
    ASSERT_TRUE(
        hal->PushRenderTarget(t.Get(), Render::HAL::kPushFrameRect, RectF(0, 0, 16, 16), Color(0xFF00FF00u)));
    hal->PopRenderTarget(0);
    End();
    EXPECT_EQ(ReadTarget(t.Get())[5 * 16 + 5], 0x00FF00FFu);
    EXPECT_EQ(hal->CreateRenderTarget(nullptr, false), nullptr);
}

// A depth buffer without stencil cannot hold masks: the HAL says so once and clips through
// layers instead, nested masks included.
TEST_F(D3D1xRenderTargetTest, DepthOnlyTargetMasksThroughLayers) {
    Gpu::Texture2DDesc desc;
    desc.width = desc.height = kSize;
    desc.format = Gpu::Format::D32Float;
    desc.bindFlags = Gpu::kBindDepthStencil;
    Gpu::Ref<Gpu::Texture2D> depthOnly;
    Gpu::Ref<Gpu::DepthStencilView> view;
    ASSERT_TRUE(Gpu::Succeeded(device->CreateTexture2D(desc, nullptr, depthOnly.Put())));
    ASSERT_TRUE(Gpu::Succeeded(device->CreateDepthStencilView(depthOnly.Get(), nullptr, view.Put())));
    Gpu::RenderTargetView* views[1] = {rtv.Get()};
    immediate->OMSetRenderTargets(1, views, view.Get());
    hal->ShutdownHAL();
    D3D1x::D3D11InitParams params;
    params.RenderQueueSize = 0x100;
    params.ConfigFlags = D3D1x::HAL::kConfigLazyShaders;
    params.Device = device.Get();
    ASSERT_TRUE(hal->InitHAL(params));
    ScopedRecordingLog log;
    Ptr<MaskPrimitive> mask = AdoptRef(new MaskPrimitive(false));
    mask->InsertHandle(0, Handle(Box(0, 0, 64, 64)));
    Ptr<MaskPrimitive> inner = AdoptRef(new MaskPrimitive(false));
    inner->InsertHandle(0, Handle(Box(0, 0, 64, 64)));
    Primitive* shape = NewPrimitive(MaskFill());
    Add(shape, RectMesh({{10, 10, 30, 30}}));
    Primitive* innerShape = NewPrimitive(MaskFill());
    Add(innerShape, RectMesh({{20, 20, 40, 40}}));
    Primitive* p = NewPrimitive(SolidFill(0xFFFF0000u));
    Add(p, RectMesh({{0, 0, 64, 64}}));
    Begin();
    hal->PushMask_BeginSubmit(mask.Get());
    Draw(shape);
    hal->EndMaskSubmit();
    hal->PushMask_BeginSubmit(inner.Get());
    Draw(innerShape);
    hal->EndMaskSubmit();
    Draw(p);
    hal->PopMask();
    hal->PopMask();
    End();
    EXPECT_TRUE(log.Contains("no stencil"));
    std::vector<uint32_t> px = ReadPixels();
    EXPECT_EQ(px[25 * kSize + 25], 0xFF0000FFu);  // inside both
    EXPECT_EQ(px[15 * kSize + 15], 0x000000FFu);  // the outer mask only
    EXPECT_EQ(px[35 * kSize + 35], 0x000000FFu);  // the inner mask only
    EXPECT_EQ(px[50 * kSize + 50], 0x000000FFu);  // neither
}

} // namespace
