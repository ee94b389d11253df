// Context operations: clears, staging copies with Map/Unmap, updates and region copies,
// dynamic buffers, deferred command lists and event queries.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/gpu/CommandList.h"
#include "platform/gpu/Query.h"
#include "tests/platform/GpuTestSupport.h"

using namespace Rediduduv::Platform::Gpu;
using namespace Rediduduv::Platform::Gpu::Testing;

namespace {
// Runs context operations on small render targets and compares exact pixel values read back from
// them. The helpers make the staging textures and constant buffers that several tests map;
// GpuFixture supplies the device, the immediate context, a target and the drawing defaults. Some
// tests work on the immediate context, others record on a deferred one, finish a command list and
// execute it on the immediate context. Pixels from ReadPixels are compared as words with red in
// the highest byte and alpha in the lowest, row by row from the top left.
Ref<Texture2D> MakeStaging(Device* device, uint32_t w, uint32_t h, Format format, uint32_t cpu) {
    Texture2DDesc td;
    td.width = w;
    td.height = h;
    td.format = format;
    td.usage = Usage::Staging;
    td.cpuAccessFlags = cpu;
    Ref<Texture2D> t;
    EXPECT_EQ(device->CreateTexture2D(td, nullptr, t.Put()), Result::Ok);
    return t;
}

// Dynamic usage with write access only is what lets WriteColour map the buffer with a discard.
// Reading it back through Map is refused.
Ref<Buffer> MakeConstantBuffer(Device* device) {
    BufferDesc bd;
    bd.byteWidth = 64;
    bd.usage = Usage::Dynamic;
    bd.bindFlags = kBindConstantBuffer;
    bd.cpuAccessFlags = kCpuAccessWrite;
    Ref<Buffer> b;
    EXPECT_EQ(device->CreateBuffer(bd, nullptr, b.Put()), Result::Ok);
    return b;
}

// Fills the first 16 of the buffer's 64 bytes. The function returns void because ASSERT_EQ needs
// that, and a failed map leaves only this function, not the calling test.
void WriteColour(DeviceContext* ctx, Buffer* buffer, float r, float g, float b, float a) {
    MappedSubresource m;
    ASSERT_EQ(ctx->Map(buffer, 0, MapType::WriteDiscard, 0, &m), Result::Ok);
    const float rgba[] = {r, g, b, a};
    std::memcpy(m.data, rgba, sizeof(rgba));
    ctx->Unmap(buffer, 0);
}
} // namespace

TEST(GpuContext, ClearsConvertColoursWithRounding) {
    GpuFixture rgba(3, 2);
    // 0.5 * 255 = 127.5 rounds up to 0x80, 1/255 gives 0x01, and 2.0 and -1.0 are clamped to 0xFF
    // and 0x00. Together they make 0x8001FF00.
    rgba.Clear(0.5f, 1.0f / 255.0f, 2.0f, -1.0f);
    for (uint32_t p : rgba.ReadPixels())
        EXPECT_EQ(p, 0x8001FF00u);
    GpuFixture bgra(3, 2, Format::B8G8R8A8Unorm);
    // 0.25 * 255 = 63.75 rounds to 0x40. The expected word has red first here too, so ReadPixels
    // hides the target's BGRA byte order.
    bgra.Clear(1.0f, 0.0f, 0.25f, 1.0f);
    for (uint32_t p : bgra.ReadPixels())
        EXPECT_EQ(p, 0xFF0040FFu);
}

TEST(GpuContext, StagingCopyMapsForReadingWithItsRowPitch) {
    GpuFixture f(5, 3);
    f.Clear(0, 0, 0, 1);
    const float white[] = {1, 1, 1, 1};
    f.Draw({f.At(2, 1, white), f.At(4, 1, white), f.At(2, 3, white)});
    // The screenshot path: copy into an 8-bit integer staging texture and map it.
    Ref<Texture2D> staging = MakeStaging(f.device.Get(), 5, 3, Format::R8G8B8A8Uint, kCpuAccessRead);
    // The target is Unorm and the staging texture Uint. The copy carries the bytes over unchanged,
    // so white reads back as 255.
    f.context->CopyResource(staging.Get(), f.target.Get());
    MappedSubresource m;
    ASSERT_EQ(f.context->Map(staging.Get(), 0, MapType::Read, 0, &m), Result::Ok);
    // Five pixels of four bytes need at least 20 bytes a row. Rows may be padded beyond that, so
    // they have to be found through rowPitch, not the width.
    EXPECT_GE(m.rowPitch, 20u);
    EXPECT_EQ(m.depthPitch, m.rowPitch * 3);
    const uint8_t* row1 = static_cast<const uint8_t*>(m.data) + m.rowPitch;
    // Pixel (2, 1) lies inside the triangle. Its left neighbour, checked next, keeps the clear
    // colour: red 0 and alpha 255.
    EXPECT_EQ(row1[2 * 4], 255);
    EXPECT_EQ(row1[1 * 4], 0);
    EXPECT_EQ(row1[1 * 4 + 3], 255);
    f.context->Unmap(staging.Get(), 0);
}

TEST(GpuContext, MapChecksUsageAndAccess) {
    GpuFixture f(2, 2);
    Ref<Texture2D> readOnly = MakeStaging(f.device.Get(), 2, 2, Format::R8G8B8A8Unorm, kCpuAccessRead);
    Ref<Texture2D> writeOnly = MakeStaging(f.device.Get(), 2, 2, Format::R8G8B8A8Unorm, kCpuAccessWrite);
    Ref<Buffer> dynamic = MakeConstantBuffer(f.device.Get());
    struct Case {
        Resource* resource;
        uint32_t subresource;
        MapType type;
        Result expected;
    };
    const Case cases[] = {
        {f.target.Get(), 0, MapType::Read, Result::InvalidArg},  // default usage
        {readOnly.Get(), 0, MapType::Write, Result::InvalidArg}, // no write access
        {writeOnly.Get(), 0, MapType::Read, Result::InvalidArg}, // no read access
        {readOnly.Get(), 1, MapType::Read, Result::InvalidArg},  // no such subresource
        {dynamic.Get(), 0, MapType::Read, Result::InvalidArg},   // dynamic is write-only
        {readOnly.Get(), 0, MapType::Read, Result::Ok},
        {writeOnly.Get(), 0, MapType::Write, Result::Ok},
        {dynamic.Get(), 0, MapType::WriteDiscard, Result::Ok},
        {dynamic.Get(), 0, MapType::WriteNoOverwrite, Result::Ok},
    };
    for (const Case& c : cases) {
        MappedSubresource m;
        // The access must fit both the resource's usage and its CPU flags. A refusal has to come
        // back as InvalidArg.
        Result r = f.context->Map(c.resource, c.subresource, c.type, 0, &m);
        EXPECT_EQ(r, c.expected) << "map type " << static_cast<int>(c.type);
        if (r == Result::Ok) {
            EXPECT_NE(m.data, nullptr);
            // Each successful map is ended before the next case, since several cases map the same
            // resource again.
            f.context->Unmap(c.resource, c.subresource);
        }
    }
}

TEST(GpuContext, WrittenStagingContentsReachATextureAndBack) {
    GpuFixture f(4, 4);
    Ref<Texture2D> upload = MakeStaging(f.device.Get(), 4, 4, Format::R8G8B8A8Unorm, kCpuAccessWrite);
    MappedSubresource m;
    ASSERT_EQ(f.context->Map(upload.Get(), 0, MapType::Write, 0, &m), Result::Ok);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x) {
            // Rows are stepped by rowPitch, because the mapped memory may hold padding after the
            // 16 bytes of a row.
            uint8_t* p = static_cast<uint8_t*>(m.data) + y * m.rowPitch + x * 4;
            p[0] = uint8_t(x * 10), p[1] = uint8_t(y * 10), p[2] = 7, p[3] = 255;
        }
    f.context->Unmap(upload.Get(), 0);
    f.context->CopyResource(f.target.Get(), upload.Get());
    std::vector<uint32_t> pixels = f.ReadPixels();
    // Index 11 is x = 3, y = 2: red 30 = 0x1E, green 20 = 0x14, blue 7 and alpha 255.
    EXPECT_EQ(pixels[2 * 4 + 3], 0x1E1407FFu);
}

TEST(GpuContext, UpdateAndRegionCopiesTouchOnlyTheirBox) {
    GpuFixture f(4, 4);
    f.Clear(0, 0, 0, 1);
    const uint32_t patch[] = {0xFF0000FFu, 0xFF0000FFu, 0xFF0000FFu, 0xFF0000FFu}; // bytes FF 00 00 FF
    // The order is left, top, front, right, bottom, back, with the last three exclusive. This box
    // covers pixels 1 and 2 in both directions, which matches the 2x2 patch and its row pitch of 8
    // bytes.
    Box box{1, 1, 0, 3, 3, 1};
    f.context->UpdateSubresource(f.target.Get(), 0, &box, patch, 8, 0);
    std::vector<std::string> expected = {"....", ".##.", ".##.", "...."};
    // The last argument is the background: pixels equal to it show as "." and others as "#".
    EXPECT_EQ(GpuCoverage(f.ReadPixels(), 4, 0x000000FFu), expected);

    Texture2DDesc td;
    f.target->GetDesc(&td);
    Ref<Texture2D> other;
    ASSERT_EQ(f.device->CreateTexture2D(td, nullptr, other.Put()), Result::Ok);
    // One column wide and two rows high. Copied to x = 3, y = 0 it fills the top two pixels of the
    // last column, and the rest of the new texture stays zero.
    Box source{1, 1, 0, 2, 3, 1};
    f.context->CopySubresourceRegion(other.Get(), 0, 3, 0, 0, f.target.Get(), 0, &source);
    expected = {"...#", "...#", "....", "...."};
    EXPECT_EQ(GpuCoverage(f.ReadPixels(other.Get()), 4, 0), expected);

    // Boxes outside either texture are refused without touching anything.
    Box outside{3, 3, 0, 5, 5, 1};
    f.context->UpdateSubresource(f.target.Get(), 0, &outside, patch, 8, 0);
    // Starting at row 3, a source two rows high would end at row 5 of a texture with four. The
    // whole copy is refused, not cut to fit.
    f.context->CopySubresourceRegion(other.Get(), 0, 3, 3, 0, f.target.Get(), 0, &source);
    EXPECT_EQ(GpuCoverage(f.ReadPixels(other.Get()), 4, 0), expected);

    // Buffers take byte ranges.
    BufferDesc bd;
    bd.byteWidth = 16;
    bd.bindFlags = kBindVertexBuffer;
    Ref<Buffer> buffer;
    ASSERT_EQ(f.device->CreateBuffer(bd, nullptr, buffer.Put()), Result::Ok);
    const uint8_t bytes[] = {1, 2, 3, 4};
    // For a buffer only left and right matter, as byte offsets: bytes 4 to 7 are written and byte
    // 3 keeps its zero.
    Box range{4, 0, 0, 8, 1, 1};
    f.context->UpdateSubresource(buffer.Get(), 0, &range, bytes, 0, 0);
    EXPECT_EQ(buffer->Data()[3], 0);
    EXPECT_EQ(buffer->Data()[4], 1);
    EXPECT_EQ(buffer->Data()[7], 4);
}

TEST(GpuContext, DeferredCommandListsReplayInOrder) {
    GpuFixture f(4, 4);
    Ref<DeviceContext> deferred;
    ASSERT_EQ(f.device->CreateDeferredContext(0, deferred.Put()), Result::Ok);
    EXPECT_EQ(deferred->GetType(), DeviceContextType::Deferred);

    // List 1: red background. List 2: green background, then a blue triangle over the top left.
    const float red[] = {1, 0, 0, 1}, green[] = {0, 1, 0, 1}, blue[] = {0, 0, 1, 1};
    // Recording into a deferred context draws nothing yet. Both clears name the same target, so
    // the replay order decides which colour is seen.
    deferred->ClearRenderTargetView(f.rtv.Get(), red);
    Ref<CommandList> first, second;
    ASSERT_EQ(deferred->FinishCommandList(false, first.Put()), Result::Ok);
    f.BindDefaults(deferred.Get()); // a new list starts with no state
    deferred->ClearRenderTargetView(f.rtv.Get(), green);
    Ref<Buffer> vb = f.MakeVertexBuffer({f.At(0, 0, blue), f.At(2, 0, blue), f.At(0, 2, blue)});
    f.BindVertices(deferred.Get(), vb.Get());
    deferred->Draw(3, 0);
    ASSERT_EQ(deferred->FinishCommandList(false, second.Put()), Result::Ok);
    // Binding calls count as commands as well as the clear and the draw, so a change in what
    // BindDefaults or BindVertices record changes this number.
    EXPECT_EQ(second->CommandCount(), 10u);
    vb.Reset(); // the list keeps what it uses alive

    f.Clear(0, 0, 0, 1);
    EXPECT_EQ(f.ReadPixels()[0], 0x000000FFu); // nothing ran yet
    f.context->ExecuteCommandList(first.Get(), false);
    EXPECT_EQ(f.ReadPixels()[0], 0xFF0000FFu);
    f.context->ExecuteCommandList(second.Get(), false);
    std::vector<uint32_t> pixels = f.ReadPixels();
    // Pixel 0 is inside the small triangle at the top left and turns blue. Pixel 15, the bottom
    // right, shows only the second list's green clear.
    EXPECT_EQ(pixels[0], 0x0000FFFFu);
    EXPECT_EQ(pixels[15], 0x00FF00FFu);
    // Without restoring, the immediate context is left with no state.
    EXPECT_FALSE(f.context->State().renderTargets[0]);
}

TEST(GpuContext, DeferredMapsKeepEachDrawsOwnContents) {
    GpuFixture f(4, 2);
    Ref<DeviceContext> deferred;
    ASSERT_EQ(f.device->CreateDeferredContext(0, deferred.Put()), Result::Ok);
    Ref<PixelShader> constant;
    ASSERT_EQ(GpuTestPixelShader(f.device.Get(), kGpuTestConstantPs, constant.Put()), Result::Ok);
    Ref<Buffer> cb = MakeConstantBuffer(f.device.Get());
    // The vertex colours do not matter, because this pixel shader takes its colour from the
    // constant buffer.
    const float any[] = {0, 0, 0, 0};
    // Two triangles form the left half, x from 0 to 2. They reach down to y = 4 on a target two
    // rows high, and the part below is clipped.
    Ref<Buffer> left = f.MakeVertexBuffer({f.At(0, 0, any), f.At(2, 0, any), f.At(0, 4, any), f.At(2, 0, any),
                                           f.At(2, 4, any), f.At(0, 4, any)});
    Ref<Buffer> right = f.MakeVertexBuffer({f.At(2, 0, any), f.At(4, 0, any), f.At(2, 4, any),
                                            f.At(4, 0, any), f.At(4, 4, any), f.At(2, 4, any)});
    f.BindDefaults(deferred.Get());
    deferred->PSSetShader(constant.Get());
    Buffer* cbs[] = {cb.Get()};
    deferred->PSSetConstantBuffers(0, 1, cbs);
    // One constant buffer rewritten between the draws: each draw sees what was mapped before it.
    WriteColour(deferred.Get(), cb.Get(), 1, 0, 0, 1);
    f.BindVertices(deferred.Get(), left.Get());
    deferred->Draw(6, 0);
    // The same buffer is mapped again before the list has run. The list must keep both contents,
    // or both draws would come out blue.
    WriteColour(deferred.Get(), cb.Get(), 0, 0, 1, 1);
    f.BindVertices(deferred.Get(), right.Get());
    deferred->Draw(6, 0);
    // Only discarding maps are possible while recording.
    MappedSubresource m;
    // No-overwrite maps are refused on the deferred context, and the refusal leaves the recording
    // usable, as the finish below shows.
    EXPECT_EQ(deferred->Map(cb.Get(), 0, MapType::WriteNoOverwrite, 0, &m), Result::InvalidArg);
    Ref<CommandList> list;
    ASSERT_EQ(deferred->FinishCommandList(false, list.Put()), Result::Ok);
    f.Clear(0, 0, 0, 1);
    f.context->ExecuteCommandList(list.Get(), true);
    std::vector<uint32_t> pixels = f.ReadPixels();
    // Pixel 0 belongs to the left draw and pixel 3 to the right one, both in the top row.
    EXPECT_EQ(pixels[0], 0xFF0000FFu);
    EXPECT_EQ(pixels[3], 0x0000FFFFu);
    // Restoring keeps the immediate context's own bindings.
    EXPECT_TRUE(f.context->State().renderTargets[0] == f.rtv);
}

TEST(GpuContext, ImmediateMapsLeaveQueuedDrawsTheirContents) {
    // The GPU draws later than the calls return: a discard between draws must not reach the
    // first draw, and no-overwrite appends must keep what earlier draws read.
    GpuFixture f(4, 2);
    Ref<PixelShader> constant;
    ASSERT_EQ(GpuTestPixelShader(f.device.Get(), kGpuTestConstantPs, constant.Put()), Result::Ok);
    Ref<Buffer> cb = MakeConstantBuffer(f.device.Get());
    BufferDesc bd;
    // Room for two quads of six vertices. The left one is written at the start and the right one
    // appended after it.
    bd.byteWidth = 12 * sizeof(ColorVertex);
    bd.usage = Usage::Dynamic;
    bd.bindFlags = kBindVertexBuffer;
    bd.cpuAccessFlags = kCpuAccessWrite;
    Ref<Buffer> vb;
    ASSERT_EQ(f.device->CreateBuffer(bd, nullptr, vb.Put()), Result::Ok);
    const float any[] = {0, 0, 0, 0};
    const ColorVertex left[] = {f.At(0, 0, any), f.At(2, 0, any), f.At(0, 4, any),
                                f.At(2, 0, any), f.At(2, 4, any), f.At(0, 4, any)};
    const ColorVertex right[] = {f.At(2, 0, any), f.At(4, 0, any), f.At(2, 4, any),
                                 f.At(4, 0, any), f.At(4, 4, any), f.At(2, 4, any)};
    f.context->PSSetShader(constant.Get());
    Buffer* cbs[] = {cb.Get()};
    f.context->PSSetConstantBuffers(0, 1, cbs);
    f.BindVertices(f.context.Get(), vb.Get());
    f.Clear(0, 0, 0, 1);
    MappedSubresource m;
    ASSERT_EQ(f.context->Map(vb.Get(), 0, MapType::WriteDiscard, 0, &m), Result::Ok);
    std::memcpy(m.data, left, sizeof(left));
    f.context->Unmap(vb.Get(), 0);
    WriteColour(f.context.Get(), cb.Get(), 1, 0, 0, 1);
    f.context->Draw(6, 0);
    // No-overwrite promises that data still in use is left alone, so the first six vertices stay
    // valid for the draw already queued. A discard here would give up that promise.
    ASSERT_EQ(f.context->Map(vb.Get(), 0, MapType::WriteNoOverwrite, 0, &m), Result::Ok);
    // The offset of six vertices matches the start vertex passed to the second Draw.
    std::memcpy(static_cast<ColorVertex*>(m.data) + 6, right, sizeof(right));
    f.context->Unmap(vb.Get(), 0);
    // This discard comes after the red draw was issued but perhaps before it has run. The red draw
    // must still read the old contents.
    WriteColour(f.context.Get(), cb.Get(), 0, 0, 1, 1);
    f.context->Draw(6, 6);
    std::vector<uint32_t> pixels = f.ReadPixels();
    EXPECT_EQ(pixels[0], 0xFF0000FFu);
    EXPECT_EQ(pixels[1], 0xFF0000FFu);
    EXPECT_EQ(pixels[2], 0x0000FFFFu);
    // Index 7 is x = 3, y = 1, the last pixel of the second row, so the right quad is checked on
    // both rows.
    EXPECT_EQ(pixels[7], 0x0000FFFFu);
}

TEST(GpuContext, EventQueriesCompleteAfterTheDeviceCatchesUp) {
    GpuFixture f(2, 2);
    Ref<Query> query;
    ASSERT_EQ(f.device->CreateQuery(QueryDesc{}, query.Put()), Result::Ok);
    uint32_t done = 0;
    // A query that was never ended answers False, not an error, so polling code sees it as
    // pending.
    EXPECT_EQ(f.context->GetData(query.Get(), &done, sizeof(done), 0), Result::False); // never ended
    f.context->End(query.Get());
    EXPECT_EQ(f.context->GetData(query.Get(), &done, sizeof(done), 0), Result::Ok);
    EXPECT_EQ(done, 1u);

    // With a latency of 2 the query needs two flushes after its End. The polls pass
    // kGetDataDoNotFlush so that they do not move it forward themselves.
    f.device->SetQueryLatency(2);
    f.context->End(query.Get());
    EXPECT_EQ(f.context->GetData(query.Get(), nullptr, 0, kGetDataDoNotFlush), Result::False);
    f.context->Flush();
    EXPECT_EQ(f.context->GetData(query.Get(), nullptr, 0, kGetDataDoNotFlush), Result::False);
    f.context->Flush();
    EXPECT_EQ(f.context->GetData(query.Get(), nullptr, 0, kGetDataDoNotFlush), Result::Ok);
    // Two bytes cannot hold the 32-bit result. The size is checked even though the query is
    // complete.
    EXPECT_EQ(f.context->GetData(query.Get(), &done, 2, 0), Result::InvalidArg); // too small

    // Ended in a deferred context, a query is done only once its list has run.
    f.device->SetQueryLatency(0);
    Ref<DeviceContext> deferred;
    ASSERT_EQ(f.device->CreateDeferredContext(0, deferred.Put()), Result::Ok);
    deferred->End(query.Get());
    // Results can be read only through the immediate context.
    EXPECT_EQ(deferred->GetData(query.Get(), nullptr, 0, 0), Result::InvalidCall);
    // The query had completed earlier, yet recording a new End makes it pending again until the
    // list is executed.
    EXPECT_EQ(f.context->GetData(query.Get(), nullptr, 0, 0), Result::False);
    Ref<CommandList> list;
    ASSERT_EQ(deferred->FinishCommandList(false, list.Put()), Result::Ok);
    f.context->ExecuteCommandList(list.Get(), false);
    EXPECT_EQ(f.context->GetData(query.Get(), nullptr, 0, 0), Result::Ok);
}

TEST(GpuContext, OMGetRenderTargetsHandsOutCountedViews) {
    GpuFixture f(2, 2);
    uint32_t before = f.rtv->RefCount();
    RenderTargetView* view = nullptr;
    // The bogus non-null start value shows that the call itself writes null when no depth view is
    // bound.
    DepthStencilView* depth = reinterpret_cast<DepthStencilView*>(1);
    f.context->OMGetRenderTargets(1, &view, &depth);
    EXPECT_EQ(view, f.rtv.Get());
    EXPECT_EQ(depth, nullptr);
    // The view comes back with a reference added for the caller. It is held in a raw pointer here,
    // so the test must release it by hand.
    EXPECT_EQ(f.rtv->RefCount(), before + 1);
    view->Release();
}

TEST(GpuContext, FinishingWithRestoredStateCarriesBindingsIntoTheNextList) {
    GpuFixture f(4, 4);
    Ref<DeviceContext> deferred;
    ASSERT_EQ(f.device->CreateDeferredContext(0, deferred.Put()), Result::Ok);
    const float red[] = {1, 0, 0, 1};
    // The triangle's long edge runs along x + y = 8, while the farthest pixel centre, (3.5, 3.5),
    // sums to 7, so the whole 4x4 target is covered.
    Ref<Buffer> vb = f.MakeVertexBuffer({f.At(-1, -1, red), f.At(9, -1, red), f.At(-1, 9, red)});
    f.BindDefaults(deferred.Get());
    f.BindVertices(deferred.Get(), vb.Get());
    Ref<CommandList> setup, draw;
    // Passing true keeps the deferred context's bindings after the list is cut. Passing false, as
    // for the second list, empties them.
    ASSERT_EQ(deferred->FinishCommandList(true, setup.Put()), Result::Ok);
    EXPECT_TRUE(deferred->State().renderTargets[0] == f.rtv);
    deferred->Draw(3, 0); // relies on the bindings recorded before the first finish
    ASSERT_EQ(deferred->FinishCommandList(false, draw.Put()), Result::Ok);
    EXPECT_FALSE(deferred->State().renderTargets[0]);
    f.Clear(0, 0, 0, 1);
    // Only the second list runs, never setup. The draw can therefore work only if the carried
    // bindings are part of this list.
    f.context->ExecuteCommandList(draw.Get(), false);
    EXPECT_EQ(f.ReadPixels()[5], 0xFF0000FFu);
}

TEST(GpuContext, GenerateMipsAveragesEachLevelFromTheOneAbove) {
    GpuFixture f(1, 1);
    // Four RGBA texels with red 0, 100, 200 and 100. Alpha is 255 throughout and so stays 255
    // after averaging.
    const uint8_t texels[] = {0, 0, 0, 255, 100, 0, 0, 255, 200, 0, 0, 255, 100, 0, 0, 255};
    Texture2DDesc td;
    td.width = td.height = 2;
    td.mipLevels = 2;
    td.format = Format::R8G8B8A8Unorm;
    td.bindFlags = kBindShaderResource | kBindRenderTarget;
    // The texture is made for mip generation: it carries this flag and is bindable both as a
    // shader resource and as a render target.
    td.miscFlags = kMiscGenerateMips;
    Ref<Texture2D> texture;
    Ref<ShaderResourceView> srv;
    ASSERT_EQ(f.device->CreateTexture2D(td, nullptr, texture.Put()), Result::Ok);
    // Only level 0 is filled, with a row pitch of 8 bytes for two texels. Level 1 gets its
    // contents from GenerateMips alone.
    f.context->UpdateSubresource(texture.Get(), 0, nullptr, texels, 8, 0);
    ASSERT_EQ(f.device->CreateShaderResourceView(texture.Get(), nullptr, srv.Put()), Result::Ok);
    f.context->GenerateMips(srv.Get());
    ShaderResourceViewDesc level1;
    level1.format = Format::R8G8B8A8Unorm;
    // The second view starts at level 1 and holds just that level, so the draw cannot sample the
    // original texels.
    level1.mostDetailedMip = 1;
    level1.mipLevels = 1;
    Ref<ShaderResourceView> small;
    ASSERT_EQ(f.device->CreateShaderResourceView(texture.Get(), &level1, small.Put()), Result::Ok);
    f.DrawTextured(small.Get());
    EXPECT_EQ(f.ReadPixels()[0], 0x640000FFu); // (0 + 100 + 200 + 100) / 4 = 100
}
