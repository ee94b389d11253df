// The Direct3D 11 HAL over the software device: start-up and shutdown with the fixed states,
// failures that release what was made, scenes on the immediate and on a deferred context,
// resets, and the fixed-function state setters with the state tables behind them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/thread/Thread.h"
#include "platform/gpu/Gpu.h"
#include "render/d3d11/HAL.h"
#include "render/d3d11/ProfilerHAL.h"
#include "render/d3d11/StateTables.h"

using namespace Rediduduv;
using namespace Rediduduv::Render;
namespace Gpu = Rediduduv::Platform::Gpu;

namespace {

// A device with a 64 x 32 colour target and a depth-stencil buffer bound on the drawing
// context, as the device wrapper leaves them before it starts the HAL.
class D3D1xHALTest : public ::testing::Test {
protected:
    // The HAL is only created here, not started: each test binds its targets first and then calls
    // InitHAL itself. A failed ASSERT returns early and leaves hal null.
    void SetUp() override {
        ASSERT_TRUE(Gpu::Succeeded(Gpu::CreateDevice(nullptr, Gpu::DriverType::Hardware, 0, nullptr, 0,
                                                     device.Put(), nullptr, immediate.Put())));
        Gpu::Texture2DDesc desc;
        desc.width = 64;
        desc.height = 32;
        desc.format = Gpu::Format::R8G8B8A8Unorm;
        desc.bindFlags = Gpu::kBindRenderTarget;
        ASSERT_TRUE(Gpu::Succeeded(device->CreateTexture2D(desc, nullptr, colorTexture.Put())));
        ASSERT_TRUE(Gpu::Succeeded(device->CreateRenderTargetView(colorTexture.Get(), nullptr, color.Put())));
        // The description is reused, so the depth buffer keeps the colour target's 64 x 32 size;
        // only the format and the bind flags change.
        desc.format = Gpu::Format::D24UnormS8Uint;
        desc.bindFlags = Gpu::kBindDepthStencil;
        ASSERT_TRUE(Gpu::Succeeded(device->CreateTexture2D(desc, nullptr, depthTexture.Put())));
        ASSERT_TRUE(Gpu::Succeeded(device->CreateDepthStencilView(depthTexture.Get(), nullptr, depth.Put())));
        hal.Adopt(new D3D1x::ProfilerHAL());
    }
    void TearDown() override {
        // hal is null when SetUp stopped early. A test may already have shut the HAL down, which
        // is fine because ShutdownHAL can be repeated.
        if (hal)
            hal->ShutdownHAL();
    }

    // The start parameters carry no views, so the HAL takes its default target from what is bound
    // on the drawing context. Bind therefore has to run before InitHAL or RestoreAfterReset, on
    // the same context the HAL will draw with.
    void Bind(Gpu::DeviceContext* context) {
        Gpu::RenderTargetView* views[1] = {color.Get()};
        context->OMSetRenderTargets(1, views, depth.Get());
    }
    // With a null context the HAL draws on the device's immediate context. RenderThreadId is left
    // at its default, which makes the thread that calls InitHAL the render thread.
    D3D1x::D3D11InitParams Params(Gpu::DeviceContext* context = nullptr) {
        D3D1x::D3D11InitParams params;
        params.RenderQueueSize = 0x100;
        params.Device = device.Get();
        params.Context = context;
        return params;
    }

    // Members are destroyed in reverse order of declaration, so the HAL goes first and the device
    // reference last.
    Gpu::Ref<Gpu::Device> device;
    // Byte `channel` of the colour target's first pixel, read back through a staging copy.
    uint8_t FirstPixel(int channel) {
        // Starting from the target's own description keeps the format equal, which the copy needs.
        // A staging texture cannot be bound to the pipeline, hence the cleared bind flags.
        Gpu::Texture2DDesc desc = colorTexture->Desc();
        desc.width = desc.height = 1;
        desc.usage = Gpu::Usage::Staging;
        desc.bindFlags = 0;
        desc.cpuAccessFlags = Gpu::kCpuAccessRead;
        Gpu::Ref<Gpu::Texture2D> staging;
        EXPECT_TRUE(Gpu::Succeeded(device->CreateTexture2D(desc, nullptr, staging.Put())));
        // The far edges of a box are exclusive, so 0 to 1 on each axis is exactly one pixel.
        Gpu::Box box{0, 0, 0, 1, 1, 1};
        immediate->CopySubresourceRegion(staging.Get(), 0, 0, 0, 0, colorTexture.Get(), 0, &box);
        Gpu::MappedSubresource mapped;
        if (immediate->Map(staging.Get(), 0, Gpu::MapType::Read, 0, &mapped) != Gpu::Result::Ok)
            return 0;
        // In R8G8B8A8 the bytes run red, green, blue, alpha, so channel 2 is blue. The byte is
        // copied out before Unmap, after which the mapped pointer is no longer valid.
        uint8_t value = static_cast<const uint8_t*>(mapped.data)[channel];
        immediate->Unmap(staging.Get(), 0);
        return value;
    }

    Gpu::Ref<Gpu::DeviceContext> immediate;
    Gpu::Ref<Gpu::Texture2D> colorTexture, depthTexture;
    Gpu::Ref<Gpu::RenderTargetView> color;
    Gpu::Ref<Gpu::DepthStencilView> depth;
    Ptr<D3D1x::ProfilerHAL> hal;
};

} // namespace

// The log opens after Bind and before both InitHAL calls, so the totals below cover the refused
// start as well as the good one: a refused start that had created something would push them over.
TEST_F(D3D1xHALTest, StartsWithEveryFixedStateAndTheBoundTarget) {
    Bind(immediate.Get());
    Gpu::CallLog log;
    Gpu::ScopedCallLog scope(&log);
    // The base record carries no device: refused.
    EXPECT_FALSE(hal->InitHAL(HALInitParams()));
    ASSERT_TRUE(hal->InitHAL(Params()));
    EXPECT_TRUE(hal->IsInitialized());
    EXPECT_FALSE(hal->IsDeferred());
    EXPECT_EQ(hal->GetRenderThreadId(), GetCurrentThreadId());
    EXPECT_EQ(log.Count("CreateBlendState"), 42u);
    EXPECT_EQ(log.Count("CreateDepthStencilState"), 12u);
    // Three rasterizer states, each without and with the scissor test.
    EXPECT_EQ(log.Count("CreateRasterizerState"), 6u);
    // Eight constant buffers; the HAL's own mesh cache adds the unit quads and its reserve
    // vertex and index buffers.
    EXPECT_EQ(log.Count("CreateBuffer"), 8u + 3u);
    EXPECT_NE(hal->GetDeviceMeshCache(), nullptr);
    EXPECT_NE(hal->GetTextureManager(), nullptr);
    EXPECT_NE(hal->GetRenderSync(), nullptr);
    EXPECT_NE(hal->GetTexturedQuadFormat(), nullptr);
    EXPECT_NE(hal->GetSolidQuadFormat(), nullptr);
    EXPECT_EQ(hal->GetDefaultColorView(), color.Get());
    EXPECT_EQ(hal->GetDefaultDepthStencilView(), depth.Get());
    EXPECT_EQ(hal->GetDrawingContext(), immediate.Get());

    // The ring hands out eight distinct buffers, then starts again.
    std::vector<Gpu::Buffer*> ring;
    // Nine calls go one past the eight buffers, so index 8 must be the buffer of index 0 again,
    // while indices 1 to 7 must each differ from it.
    for (int i = 0; i < 9; ++i)
        ring.push_back(hal->NextConstantBuffer());
    EXPECT_NE(ring[0], nullptr);
    EXPECT_EQ(ring[8], ring[0]);
    for (int i = 1; i < 8; ++i)
        EXPECT_NE(ring[i], ring[0]);
}

TEST_F(D3D1xHALTest, FailedStartReleasesWhatWasMadeAndShutdownRepeats) {
    Bind(immediate.Get());
    // The baseline for the checks below: a reference to the device that outlives a failed start or
    // a shutdown would leave the count above it.
    uint32_t before = device->RefCount();
    {
        Gpu::CallLog log;
        Gpu::ScopedCallLog scope(&log);
        // The failure is injected only while this log is in scope, so the later start with the
        // same parameters can succeed on the same HAL object.
        log.FailCall("CreateDepthStencilState");
        EXPECT_FALSE(hal->InitHAL(Params()));
        // Rasterizer states are made after the depth-stencil states, so none may have been asked
        // for.
        EXPECT_EQ(log.Count("CreateRasterizerState"), 0u); // stopped at the first failure
    }
    EXPECT_FALSE(hal->IsInitialized());
    EXPECT_EQ(hal->GetDevice(), nullptr);
    EXPECT_EQ(device->RefCount(), before);

    EXPECT_TRUE(hal->ShutdownHAL()); // before any start
    ASSERT_TRUE(hal->InitHAL(Params()));
    EXPECT_TRUE(hal->ShutdownHAL());
    EXPECT_TRUE(hal->ShutdownHAL());
    EXPECT_EQ(hal->GetDefaultColorView(), nullptr);
    // After a full start and two shutdowns the count must match exactly: a missed release would
    // leave it higher, a double release lower.
    EXPECT_EQ(device->RefCount(), before);
}

TEST_F(D3D1xHALTest, SceneSetsTheDeviceUpInOrder) {
    Bind(immediate.Get());
    ASSERT_TRUE(hal->InitHAL(Params()));
    EXPECT_FALSE(hal->BeginScene()); // outside a frame
    ASSERT_TRUE(hal->BeginFrame());
    // The log is declared outside the block so that its names can be read later, while the scope
    // ends before EndFrame and keeps that call's work out of the list.
    Gpu::CallLog log;
    {
        Gpu::ScopedCallLog scope(&log);
        ASSERT_TRUE(hal->BeginScene());
        EXPECT_FALSE(hal->BeginScene()); // already open
        EXPECT_TRUE(hal->EndScene());
    }
    hal->EndFrame();
    std::vector<std::string> expected = {"OMSetBlendState", "OMSetDepthStencilState", "RSSetState",
                                         "IASetIndexBuffer", "IASetPrimitiveTopology"};
    // The whole list is compared, so the refused second BeginScene and EndScene must add nothing
    // to it. OMSetRenderTargets is absent because the target is still bound on the immediate
    // context.
    EXPECT_EQ(log.Names(), expected);
    const Gpu::PipelineState& state = immediate->State();
    EXPECT_EQ(state.topology, Gpu::PrimitiveTopology::TriangleList);
    EXPECT_EQ(state.indexBuffer.Get(), nullptr);
    ASSERT_TRUE(state.blend);
    // EndScene leaves the scene's opening state in place, so it can still be examined here:
    // source-alpha blending with depth and stencil both off.
    EXPECT_EQ(state.blend->Desc().renderTarget[0].srcBlend, Gpu::Blend::SrcAlpha);
    ASSERT_TRUE(state.depthStencilState);
    EXPECT_FALSE(state.depthStencilState->Desc().depthEnable);
    EXPECT_FALSE(state.depthStencilState->Desc().stencilEnable);
    EXPECT_EQ(hal->GetStencilRef(), 0);
    EXPECT_FALSE(hal->GetStatus() & Render::HAL::kStatusInScene);
}

TEST_F(D3D1xHALTest, DeferredScenesQueueAndRunOldestFirstOnTheRenderThread) {
    Gpu::Ref<Gpu::DeviceContext> deferred;
    ASSERT_TRUE(Gpu::Succeeded(device->CreateDeferredContext(0, deferred.Put())));
    Bind(deferred.Get());
    D3D1x::D3D11InitParams params = Params(deferred.Get());
    // Another thread renders: scenes ended here only queue.
    params.RenderThreadId = GetCurrentThreadId() + 1;
    ASSERT_TRUE(hal->InitHAL(params));
    EXPECT_TRUE(hal->IsDeferred());
    EXPECT_EQ(hal->ExecuteDeferredCommandList(), false); // nothing queued

    // The clears differ in bytes 0 and 2, so one pixel tells which list ran last: red reads 255,
    // 0, 0 and blue reads 0, 0, 255.
    const float red[4] = {1, 0, 0, 1};
    const float blue[4] = {0, 0, 1, 1};
    ASSERT_TRUE(hal->BeginFrame());
    for (const float* rgba : {red, blue}) {
        ASSERT_TRUE(hal->BeginScene());
        // The clear is only recorded here; the target's pixels change when the immediate context
        // executes the list.
        deferred->ClearRenderTargetView(color.Get(), rgba);
        // In the second turn the red list is already queued, so this refusal comes from the open
        // scene and not from an empty queue.
        EXPECT_FALSE(hal->ExecuteDeferredCommandList()); // inside a scene
        ASSERT_TRUE(hal->EndScene());
    }
    hal->EndFrame();
    EXPECT_EQ(hal->GetQueuedCommandListCount(), 2u);

    Gpu::CallLog log;
    Gpu::ScopedCallLog scope(&log);
    // One call runs one list, the oldest, so the count drops from 2 to 1 and the blue scene stays
    // queued.
    EXPECT_TRUE(hal->ExecuteDeferredCommandList());
    EXPECT_EQ(hal->GetQueuedCommandListCount(), 1u);
    EXPECT_EQ(FirstPixel(0), 255); // the red scene ran first
    EXPECT_TRUE(hal->ExecuteDeferredCommandList());
    EXPECT_EQ(FirstPixel(0), 0);
    EXPECT_EQ(FirstPixel(2), 255);
    EXPECT_FALSE(hal->ExecuteDeferredCommandList());
    // Three calls were made but the last found the queue empty, so only two lists reached the
    // context.
    EXPECT_EQ(log.Count("ExecuteCommandList"), 2u);
}

TEST_F(D3D1xHALTest, DeferredSceneOnTheRenderThreadRunsAtOnceWithItsTarget) {
    Gpu::Ref<Gpu::DeviceContext> deferred;
    ASSERT_TRUE(Gpu::Succeeded(device->CreateDeferredContext(0, deferred.Put())));
    Bind(deferred.Get());
    // No render thread is named, so this thread becomes it and EndScene runs the list before it
    // returns. That is why the queue is empty and the pixel already green below.
    ASSERT_TRUE(hal->InitHAL(Params(deferred.Get())));
    const float green[4] = {0, 1, 0, 1};
    // The second turn is the one that matters: it begins on a context whose state was dropped when
    // the first scene's list was finished.
    for (int frame = 0; frame < 2; ++frame) {
        ASSERT_TRUE(hal->BeginFrame());
        ASSERT_TRUE(hal->BeginScene());
        // The list of the first frame left the context with nothing bound: the scene binds again.
        EXPECT_EQ(deferred->State().renderTargets[0].Get(), color.Get());
        deferred->ClearRenderTargetView(color.Get(), green);
        ASSERT_TRUE(hal->EndScene());
        hal->EndFrame();
        EXPECT_EQ(hal->GetQueuedCommandListCount(), 0u);
        EXPECT_EQ(FirstPixel(1), 255);
        const float black[4] = {0, 0, 0, 0};
        // Wiping the target through the immediate context means the green seen in the second frame
        // can only come from that frame's own list.
        immediate->ClearRenderTargetView(color.Get(), black);
    }
}

TEST_F(D3D1xHALTest, ResetLetsGoOfTheTargetAndFindsItAgain) {
    Bind(immediate.Get());
    ASSERT_TRUE(hal->InitHAL(Params()));
    // From here until a restore the HAL holds no target, refuses frames and refuses a second
    // PrepareForReset.
    ASSERT_TRUE(hal->PrepareForReset());
    EXPECT_EQ(hal->GetDefaultColorView(), nullptr);
    EXPECT_FALSE(hal->BeginFrame());
    EXPECT_FALSE(hal->PrepareForReset());
    immediate->OMSetRenderTargets(0, nullptr, nullptr);
    // Nothing bound yet: the restore cannot find a target.
    EXPECT_FALSE(hal->RestoreAfterReset());
    // This call was refused while a reset was pending. It is accepted again now, so the failed
    // restore must have ended that pending state, and a reset can be retried from the start.
    ASSERT_TRUE(hal->PrepareForReset());
    // The target has to be bound before the restore, which looks for it on the context just as
    // InitHAL does.
    Bind(immediate.Get());
    ASSERT_TRUE(hal->RestoreAfterReset());
    EXPECT_EQ(hal->GetDefaultColorView(), color.Get());
    EXPECT_TRUE(hal->BeginFrame());
    hal->EndFrame();
}

TEST_F(D3D1xHALTest, ColourWritesFollowTheDepthStencilMode) {
    Bind(immediate.Get());
    ASSERT_TRUE(hal->InitHAL(Params()));
    ASSERT_TRUE(hal->BeginFrame());
    ASSERT_TRUE(hal->BeginScene());
    // Mode 8 adds to the target, with a destination factor of One. Mode 1 uses InvSrcAlpha there,
    // so this one factor shows later which of the two modes is in force.
    hal->applyBlendModeImpl(8, false, false);
    // This refers to the context's live state, so every check below sees the latest calls without
    // fetching it again.
    const Gpu::PipelineState& state = immediate->State();
    EXPECT_EQ(state.blend->Desc().renderTarget[0].destBlend, Gpu::Blend::One);
    EXPECT_EQ(state.blendFactor[0], 1.0f);
    // All bits set: no sample is masked out.
    EXPECT_EQ(state.sampleMask, 0xFFFFFFFFu);

    // These are modes for which DepthStencilModeWritesColor answers false; they change only the
    // stencil or the depth buffer.
    for (uint32_t mode : {2u, 3u, 4u, 7u}) {
        // Colour writes must stop at once, without a blend call: the depth-stencil change has to
        // replace the bound blend state by itself.
        hal->applyDepthStencilMode(mode, 1);
        EXPECT_EQ(state.blend->Desc().renderTarget[0].renderTargetWriteMask, 0) << mode;
        hal->applyBlendModeImpl(1, false, false); // any blend mode: still no colour
        EXPECT_EQ(state.blend->Desc().renderTarget[0].renderTargetWriteMask, 0) << mode;
        hal->applyDepthStencilMode(1, 0);
        // Back to plain drawing: the blend mode given meanwhile is in force again.
        EXPECT_EQ(state.blend->Desc().renderTarget[0].renderTargetWriteMask, Gpu::kColorWriteAll) << mode;
        // InvSrcAlpha belongs to mode 1, which was asked for while colour was off. One here would
        // mean that the older mode 8 had come back instead.
        EXPECT_EQ(state.blend->Desc().renderTarget[0].destBlend, Gpu::Blend::InvSrcAlpha) << mode;
        // Each turn has to start from mode 8 again, or the check for InvSrcAlpha could pass on
        // what the turn before left bound.
        hal->applyBlendModeImpl(8, false, false);
    }
    // Source-alpha colours take the second set.
    hal->applyBlendModeImpl(1, true, false);
    EXPECT_EQ(state.blend->Desc().renderTarget[0].srcBlend, Gpu::Blend::One);

    // An unchanged mode and reference send nothing.
    Gpu::CallLog log;
    {
        Gpu::ScopedCallLog scope(&log);
        // Mode 1 with reference 0 was in force, so the first call is a real change and sends the
        // one counted state; the repeat is dropped.
        hal->applyDepthStencilMode(5, 3);
        hal->applyDepthStencilMode(5, 3);
        hal->applyDepthStencilMode(42, 0); // unknown mode: ignored
    }
    EXPECT_EQ(log.Count("OMSetDepthStencilState"), 1u);
    // The unknown mode came with reference 0, so a reference still at 3 shows that the whole call
    // was ignored, not just its mode.
    EXPECT_EQ(state.stencilRef, 3u);
    EXPECT_TRUE(hal->EndScene());
    hal->EndFrame();
}

TEST_F(D3D1xHALTest, MaskCapabilitiesComeFromTheDepthStencilFormat) {
    Bind(immediate.Get());
    ASSERT_TRUE(hal->InitHAL(Params()));
    EXPECT_TRUE(hal->checkDepthStencilBuffer());
    // The HAL picks up its target when it starts, so each new depth binding in this test needs a
    // shutdown, a bind and a fresh start.
    hal->ShutdownHAL();

    // Colour only: no masks. The answer is kept for the target until its scene ends.
    Gpu::RenderTargetView* views[1] = {color.Get()};
    immediate->OMSetRenderTargets(1, views, nullptr);
    ASSERT_TRUE(hal->InitHAL(Params()));
    EXPECT_FALSE(hal->checkDepthStencilBuffer());

    // Depth without stencil: masks are refused (depth alone cannot tell clear areas from shapes).
    hal->ShutdownHAL();
    // Taking the colour target's description keeps the 64 x 32 size, so both views can be bound
    // together.
    Gpu::Texture2DDesc desc = colorTexture->Desc();
    // D16 spends all its bits on depth and has none for a stencil, unlike the fixture's D24S8.
    desc.format = Gpu::Format::D16Unorm;
    desc.bindFlags = Gpu::kBindDepthStencil;
    Gpu::Ref<Gpu::Texture2D> d16;
    Gpu::Ref<Gpu::DepthStencilView> d16View;
    ASSERT_TRUE(Gpu::Succeeded(device->CreateTexture2D(desc, nullptr, d16.Put())));
    ASSERT_TRUE(Gpu::Succeeded(device->CreateDepthStencilView(d16.Get(), nullptr, d16View.Put())));
    immediate->OMSetRenderTargets(1, views, d16View.Get());
    ASSERT_TRUE(hal->InitHAL(Params()));
    EXPECT_FALSE(hal->checkDepthStencilBuffer());
}

TEST_F(D3D1xHALTest, RasterModesAndViewports) {
    Bind(immediate.Get());
    ASSERT_TRUE(hal->InitHAL(Params()));
    EXPECT_TRUE(hal->IsRasterModeSupported(0));
    EXPECT_TRUE(hal->IsRasterModeSupported(1));
    EXPECT_FALSE(hal->IsRasterModeSupported(2));
    // Raster states and the viewport can be set with no frame or scene open, straight after the
    // start.
    hal->applyRasterState(1);
    EXPECT_EQ(immediate->State().rasterizer->Desc().fillMode, Gpu::FillMode::Wireframe);
    // Mode 2 is reported as unsupported but still leads to a valid state, solid and without
    // culling. Applying it after wireframe makes the change visible.
    hal->applyRasterState(2);
    EXPECT_EQ(immediate->State().rasterizer->Desc().fillMode, Gpu::FillMode::Solid);
    EXPECT_EQ(immediate->State().rasterizer->Desc().cullMode, Gpu::CullMode::None);

    // No visible viewport: a 1 x 1 viewport at the origin.
    hal->updateViewport();
    ASSERT_EQ(immediate->State().viewportCount, 1u);
    const Gpu::Viewport& vp = immediate->State().viewports[0];
    EXPECT_EQ(vp.topLeftX, 0.0f);
    EXPECT_EQ(vp.width, 1.0f);
    EXPECT_EQ(vp.height, 1.0f);
    EXPECT_EQ(vp.maxDepth, 1.0f);
}

// The tables are plain functions of an index, so this test needs neither a device nor the fixture.
TEST(D3D1xStateTables, RowsBecomeDeviceDescriptions) {
    // Multiply: destination colour times source, alpha over.
    Gpu::BlendDesc multiply = D3D1x::MakeBlendStateDesc(3);
    EXPECT_TRUE(multiply.renderTarget[0].blendEnable);
    EXPECT_EQ(multiply.renderTarget[0].srcBlend, Gpu::Blend::DestColor);
    EXPECT_EQ(multiply.renderTarget[0].destBlend, Gpu::Blend::InvSrcAlpha);
    // Subtract reverses the operation.
    EXPECT_EQ(D3D1x::MakeBlendStateDesc(9).renderTarget[0].blendOp, Gpu::BlendOp::RevSubtract);
    // The second set turns only a source-alpha colour factor into one.
    EXPECT_EQ(D3D1x::MakeBlendStateDesc(20 + 8).renderTarget[0].srcBlend, Gpu::Blend::One);
    // The second set starts at 20, so 23 is multiply again. Its source factor is the destination
    // colour and not source alpha, so it stays unchanged.
    EXPECT_EQ(D3D1x::MakeBlendStateDesc(20 + 3).renderTarget[0].srcBlend, Gpu::Blend::DestColor);
    // Only the colour factor is replaced: mode 11 still has source alpha as its destination alpha
    // factor in the second set.
    EXPECT_EQ(D3D1x::MakeBlendStateDesc(20 + 11).renderTarget[0].destBlendAlpha, Gpu::Blend::SrcAlpha);
    Gpu::BlendDesc none = D3D1x::MakeBlendStateDesc(D3D1x::kBlendStateNoColor);
    EXPECT_FALSE(none.renderTarget[0].blendEnable);
    EXPECT_EQ(none.renderTarget[0].renderTargetWriteMask, 0);
    // Opaque draws replace what they cover: no blending, every channel written.
    Gpu::BlendDesc opaque = D3D1x::MakeBlendStateDesc(D3D1x::kBlendStateOpaque);
    EXPECT_FALSE(opaque.renderTarget[0].blendEnable);
    EXPECT_EQ(opaque.renderTarget[0].renderTargetWriteMask, Gpu::kColorWriteAll);

    // The color field is checked against DepthStencilModeWritesColor; the other expectations are
    // checked against the state description.
    struct Case {
        uint32_t mode;
        bool depth, depthWrite, stencil, color;
        Gpu::Comparison stencilFunc;
        Gpu::StencilOp pass;
    };
    // The stencil test compares the reference with the stored value, in that order. Mode 3 with
    // reference 1 passes where 3 is stored and writes 1; mode 4 with reference 1 turns a stored 1
    // into 2; mode 6 with reference 3 draws over a stored 2 but not over a stored 3.
    const Case cases[] = {
        {1, false, false, false, true, Gpu::Comparison::Always, Gpu::StencilOp::Keep},
        {2, false, false, true, false, Gpu::Comparison::Always, Gpu::StencilOp::Replace},
        {3, false, false, true, false, Gpu::Comparison::LessEqual, Gpu::StencilOp::Replace},
        {4, false, false, true, false, Gpu::Comparison::Equal, Gpu::StencilOp::Incr},
        {6, false, false, true, true, Gpu::Comparison::Greater, Gpu::StencilOp::Keep},
        {7, true, true, false, false, Gpu::Comparison::Always, Gpu::StencilOp::Keep},
        {9, true, false, false, true, Gpu::Comparison::Always, Gpu::StencilOp::Keep},
        {10, true, true, false, true, Gpu::Comparison::Always, Gpu::StencilOp::Keep},
        {11, true, false, false, true, Gpu::Comparison::Always, Gpu::StencilOp::Keep},
    };
    for (const Case& c : cases) {
        Gpu::DepthStencilDesc d = D3D1x::MakeDepthStencilStateDesc(c.mode);
        EXPECT_EQ(d.depthEnable, c.depth) << c.mode;
        EXPECT_EQ(d.depthWriteMask == Gpu::DepthWriteMask::All, c.depthWrite) << c.mode;
        EXPECT_EQ(d.stencilEnable, c.stencil) << c.mode;
        EXPECT_EQ(D3D1x::DepthStencilModeWritesColor(c.mode), c.color) << c.mode;
        EXPECT_EQ(d.frontFace.stencilFunc, c.stencilFunc) << c.mode;
        EXPECT_EQ(d.frontFace.stencilPassOp, c.pass) << c.mode;
        // Both faces must carry the same pass operation, so the winding of a triangle does not
        // change what it does to the stencil.
        EXPECT_EQ(d.backFace.stencilPassOp, c.pass) << c.mode;
    }
    EXPECT_EQ(D3D1x::MakeDepthStencilStateDesc(9).depthFunc, Gpu::Comparison::NotEqual);
    // The depth-ordered modes: the nearer (smaller) depth wins, an entry's own equal depth passes.
    EXPECT_EQ(D3D1x::MakeDepthStencilStateDesc(10).depthFunc, Gpu::Comparison::LessEqual);
    EXPECT_EQ(D3D1x::MakeDepthStencilStateDesc(11).depthFunc, Gpu::Comparison::LessEqual);
    // Twelve depth-stencil states are made at start-up, so 12 is just past the last mode; an
    // unknown mode counts as not writing colour.
    EXPECT_FALSE(D3D1x::DepthStencilModeWritesColor(12));
}
