// The device's counts of what the host asks of it: draws, instances and triangles, passes,
// clears, changes of programs, fixed-function state, textures and buffers between draws,
// uploads and copies. Each expectation is worked out by hand from the calls the test makes.
#include <gtest/gtest.h>

#include "tests/platform/GpuTestSupport.h"

using namespace Rediduduv::Platform::Gpu;
using namespace Rediduduv::Platform::Gpu::Testing;

namespace device_counts_test {

const float kCountRed[] = {1, 0, 0, 1};

// Two triangles over the top-left quarter of a fixture's target.
std::vector<ColorVertex> Quad(const GpuFixture& f) {
    const float w = float(f.Width()) / 2, h = float(f.Height()) / 2;
    return {f.At(0, 0, kCountRed), f.At(w, 0, kCountRed), f.At(0, h, kCountRed),
            f.At(w, 0, kCountRed), f.At(w, h, kCountRed), f.At(0, h, kCountRed)};
}

} // namespace device_counts_test



// Setting what is bound already is no change; only the draws after a real change count one.
TEST(GpuDeviceCounts, DrawsCountWhatChangedSinceTheDrawBefore) {
    GpuFixture f(8, 4);
    f.device->TakeDeviceCounts(); // what the fixture's set-up did
    Ref<Buffer> quad = f.MakeVertexBuffer(device_counts_test::Quad(f));
    f.BindVertices(f.context.Get(), quad.Get());

    f.Clear(0, 0, 0, 1);
    f.context->Draw(6, 0);
    f.context->PSSetShader(f.ps.Get()); // the same program: no change
    f.context->RSSetState(f.noCull.Get());
    f.context->Draw(6, 0);
    BlendDesc bd;
    bd.renderTarget[0].blendEnable = true;
    Ref<BlendState> blend;
    ASSERT_EQ(f.device->CreateBlendState(bd, blend.Put()), Result::Ok);
    f.context->OMSetBlendState(blend.Get(), nullptr, 0xFFFFFFFFu);
    f.context->Draw(3, 0); // a blend state: one state change
    f.context->OMSetBlendState(blend.Get(), nullptr, 0xFFFFFFFFu);
    f.context->DrawInstanced(3, 4, 3, 0); // nothing changed; four instances of one triangle

    DeviceCounts c = f.device->TakeDeviceCounts();
    EXPECT_EQ(c.draws, 4u);
    EXPECT_EQ(c.instances, 1u + 1 + 1 + 4);
    EXPECT_EQ(c.triangles, 2u + 2 + 1 + 4);
    EXPECT_EQ(c.colorClears, 1u);
    EXPECT_EQ(c.clearedPixels, 8u * 4);
    EXPECT_EQ(c.passes, 1u); // the clear and the draws go into one target
    // The first draw of a take counts every group as changed.
    EXPECT_EQ(c.programChanges, 1u);
    EXPECT_EQ(c.stateChanges, 2u);
    EXPECT_EQ(c.textureChanges, 1u);
    EXPECT_EQ(c.bufferChanges, 1u);
    EXPECT_EQ(c.bufferUploads, 1u); // the vertex buffer's store, made at its first draw
    EXPECT_EQ(c.bufferBytes, 6u * sizeof(ColorVertex));
    EXPECT_EQ(c.depthClears, 0u);
    EXPECT_EQ(c.presents, 0u);

    // A take starts again from zero.
    c = f.device->TakeDeviceCounts();
    EXPECT_EQ(c.draws, 0u);
    EXPECT_EQ(c.passes, 0u);
    EXPECT_EQ(c.bufferUploads, 0u);
}

// Every group of bindings counts on its own: programs, textures (with samplers), buffers (vertex,
// index, constant) and targets, which start a pass.
TEST(GpuDeviceCounts, EachKindOfChangeCountsInItsOwnGroup) {
    GpuFixture f(4, 4);
    Ref<Buffer> quad = f.MakeVertexBuffer(device_counts_test::Quad(f)), other = f.MakeVertexBuffer(device_counts_test::Quad(f));
    f.BindVertices(f.context.Get(), quad.Get());
    f.context->Draw(6, 0);
    f.device->TakeDeviceCounts();

    f.context->Draw(6, 0); // the take's first draw
    f.BindVertices(f.context.Get(), other.Get());
    f.context->Draw(6, 0); // a buffer change (and the new buffer's store)
    Ref<PixelShader> constant;
    ASSERT_EQ(GpuTestPixelShader(f.device.Get(), kGpuTestConstantPs, constant.Put()), Result::Ok);
    f.context->PSSetShader(constant.Get());
    f.context->Draw(6, 0); // a program change

    Texture2DDesc td;
    td.width = td.height = 4;
    td.format = Format::R8G8B8A8Unorm;
    td.bindFlags = kBindRenderTarget | kBindShaderResource;
    Ref<Texture2D> second;
    Ref<RenderTargetView> secondView;
    Ref<ShaderResourceView> firstAsTexture;
    ASSERT_EQ(f.device->CreateTexture2D(td, nullptr, second.Put()), Result::Ok);
    ASSERT_EQ(f.device->CreateRenderTargetView(second.Get(), nullptr, secondView.Put()), Result::Ok);
    ASSERT_EQ(f.device->CreateShaderResourceView(f.target.Get(), nullptr, firstAsTexture.Put()), Result::Ok);
    RenderTargetView* views[] = {secondView.Get()};
    f.context->OMSetRenderTargets(1, views, nullptr);
    ShaderResourceView* textures[] = {firstAsTexture.Get()};
    f.context->PSSetShaderResources(0, 1, textures);
    f.context->Draw(6, 0); // another target (a pass) and a texture
    f.context->Draw(6, 0); // nothing changed
    RenderTargetView* back[] = {f.rtv.Get()};
    f.context->OMSetRenderTargets(1, back, nullptr);
    ShaderResourceView* none[] = {nullptr};
    f.context->PSSetShaderResources(0, 1, none);
    f.context->Draw(6, 0); // the first target again (a pass) and no texture

    const DeviceCounts c = f.device->TakeDeviceCounts();
    EXPECT_EQ(c.draws, 6u);
    // The first draw of the take counts as a change in every group and starts a pass.
    EXPECT_EQ(c.bufferChanges, 1u + 1);
    EXPECT_EQ(c.bufferUploads, 1u);
    EXPECT_EQ(c.programChanges, 1u + 1);
    EXPECT_EQ(c.textureChanges, 1u + 2);
    EXPECT_EQ(c.stateChanges, 1u);
    EXPECT_EQ(c.passes, 1u + 2);
}

// A deferred context's calls count when its list runs, not when they are recorded; clears of
// depth and copies count too.
TEST(GpuDeviceCounts, RecordedCallsCountWhenTheirListRuns) {
    GpuFixture f(4, 4);
    Ref<DeviceContext> deferred;
    ASSERT_EQ(f.device->CreateDeferredContext(0, deferred.Put()), Result::Ok);
    f.device->TakeDeviceCounts();
    Ref<Buffer> quad = f.MakeVertexBuffer(device_counts_test::Quad(f));
    f.BindDefaults(deferred.Get());
    f.BindVertices(deferred.Get(), quad.Get());
    deferred->ClearRenderTargetView(f.rtv.Get(), device_counts_test::kCountRed);
    deferred->Draw(6, 0);
    deferred->Draw(3, 0);
    Ref<CommandList> list;
    ASSERT_EQ(deferred->FinishCommandList(false, list.Put()), Result::Ok);
    EXPECT_EQ(f.device->TakeDeviceCounts().draws, 0u);

    f.context->ExecuteCommandList(list.Get(), false);
    Texture2DDesc td;
    td.width = td.height = 4;
    td.format = Format::D24UnormS8Uint;
    td.bindFlags = kBindDepthStencil;
    Ref<Texture2D> depth;
    Ref<DepthStencilView> depthView;
    ASSERT_EQ(f.device->CreateTexture2D(td, nullptr, depth.Put()), Result::Ok);
    ASSERT_EQ(f.device->CreateDepthStencilView(depth.Get(), nullptr, depthView.Put()), Result::Ok);
    f.context->ClearDepthStencilView(depthView.Get(), kClearDepth | kClearStencil, 1.0f, 0);
    const std::vector<uint32_t> pixels = f.ReadPixels(); // a copy into a staging texture

    const DeviceCounts c = f.device->TakeDeviceCounts();
    EXPECT_EQ(c.draws, 2u);
    EXPECT_EQ(c.triangles, 3u);
    EXPECT_EQ(c.colorClears, 1u);
    EXPECT_EQ(c.passes, 1u);
    EXPECT_EQ(c.programChanges, 1u);
    EXPECT_EQ(c.depthClears, 1u);
    EXPECT_EQ(c.copies, 1u);
    EXPECT_EQ(pixels[0], 0xFF0000FFu);
}
