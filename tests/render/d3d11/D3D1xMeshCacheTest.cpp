// The mesh cache's buffers on the device: reserve sizes and the unit-quad buffer, allocation
// units, growth up to the limit, fenced eviction with a device query latency (wrapping into
// space freed at the front of a buffer), shrinking with pending-destroy buffers, and shadowed
// uploads on a deferred context without driver command lists.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "render/d3d11/MeshCache.h"
#include "render/d3d11/RenderSync.h"
#include "render/primitives/Mesh.h"
#include "tests/render/d3d11/D3D1xTestSupport.h"

using namespace Rediduduv;
using namespace Rediduduv::Render;
namespace Gpu = Rediduduv::Platform::Gpu;

namespace {

class D3D1xMeshCacheTest : public D3D1x::Testing::D3D1xDeviceFixture {
protected:
    void Start(uint32_t latency, bool deferred = false) {
        sync.Adopt(new D3D1x::RenderSync());
        StartDevice(D3D1x::HAL::kConfigLazyShaders, sync.Get(), deferred);
        device->SetQueryLatency(latency);
    }
    void TearDown() override {
        cache.reset();
        D3D1xDeviceFixture::TearDown();
        sync = nullptr;
    }
    // Small buffers: a reserve of 0x500 vertex and 0x400 index bytes, growth steps of the same,
    // a limit that allows exactly one vertex step (the index reserve is never full here).
    static MeshCacheParams SmallParams() {
        MeshCacheParams p;
        p.DeviceMemory1 = 0x900;
        p.DeviceMemory3 = 0x900;
        p.DeviceMemory2 = 0xE00 + D3D1x::MeshCache::kLimitSlack - 0x10;
        p.DeviceMemory4 = 0;
        p.StagingBufferSize = 0x10000;
        return p;
    }
    bool MakeCache(const MeshCacheParams& params, Gpu::DeviceContext* context = nullptr) {
        cache = std::make_unique<D3D1x::MeshCache>(nullptr, params);
        return cache->Initialize(device.Get(), context ? context : immediate.Get(), &hal->GetShaderManager(),
                                 nullptr);
    }
    // An item of 256 vertex bytes and 16 indices, drawn this frame under the pending fence.
    D3D1x::MeshCacheItem* Alloc(uint32_t* result, bool wait = false, uint64_t vertexBytes = 256) {
        Render::MeshCacheItem* item = nullptr;
        *result = cache->AllocCacheItem(&item, 0, MeshCacheItemKey(nullptr, 0, 8), vertexBytes, wait, 16, 16,
                                        nullptr);
        if (item) {
            Render::RenderSync::GetPendingFence(sync.Get(), &item->pFence);
            cache->MoveItemToList(item, MeshCacheListSet::kListDrawn);
        }
        return static_cast<D3D1x::MeshCacheItem*>(item);
    }
    void EndFrame() {
        sync->IssuePendingFence(Render::RenderSync::kFenceEndScene);
        cache->UnlockBuffers();
        cache->EndFrame();
        sync->EndFrame();
        immediate->Flush(); // the present
        ReadPixels();       // the GPU catches up; only the query latency holds fences back
        sync->BeginFrame();
    }

    Ptr<D3D1x::RenderSync> sync;
    std::unique_ptr<D3D1x::MeshCache> cache;
};

TEST_F(D3D1xMeshCacheTest, ReserveBuffersUnitQuadsAndAllocationUnits) {
    Start(0);
    ASSERT_TRUE(MakeCache(MeshCacheParams()));
    D3D1x::MeshCacheStats stats;
    cache->GetStats(&stats);
    EXPECT_EQ(stats.VertexTotalBytes, 0x1AAAA0u);
    EXPECT_EQ(stats.IndexTotalBytes, 0x155560u);
    EXPECT_EQ(cache->GetVertexSet().Count(), 1u);
    EXPECT_EQ(cache->GetIndexSet().Count(), 1u);
    EXPECT_EQ(cache->GetParams().DeviceMemory6, 0x40000u);

    // 24 unit quads of 12-byte vertices, quad q's batch bytes all q.
    Gpu::Buffer* quads = cache->GetScreenQuadBuffer();
    ASSERT_NE(quads, nullptr);
    ASSERT_EQ(quads->Desc().byteWidth, 1728u);
    EXPECT_EQ(quads->Desc().usage, Gpu::Usage::Immutable);
    Gpu::BufferDesc sd = quads->Desc();
    sd.usage = Gpu::Usage::Staging;
    sd.bindFlags = 0;
    sd.cpuAccessFlags = Gpu::kCpuAccessRead;
    Gpu::Ref<Gpu::Buffer> staging;
    ASSERT_TRUE(Gpu::Succeeded(device->CreateBuffer(sd, nullptr, staging.Put())));
    immediate->CopyResource(staging.Get(), quads);
    Gpu::MappedSubresource mapped;
    ASSERT_EQ(immediate->Map(staging.Get(), 0, Gpu::MapType::Read, 0, &mapped), Gpu::Result::Ok);
    const uint8_t* v = static_cast<const uint8_t*>(mapped.data) + (5 * 6 + 5) * 12; // quad 5, last vertex
    float xy[2];
    std::memcpy(xy, v, 8);
    EXPECT_EQ(xy[0], 1.0f);
    EXPECT_EQ(xy[1], 1.0f);
    EXPECT_EQ(v[8], 5);
    EXPECT_EQ(v[11], 5);
    immediate->Unmap(staging.Get(), 0);

    // 100 indices take 13 units of 16 bytes.
    Render::MeshCacheItem* item = nullptr;
    ASSERT_EQ(cache->AllocCacheItem(&item, 0, MeshCacheItemKey(nullptr, 0, 8), 40, false, 4, 100, nullptr),
              kAllocSuccess);
    D3D1x::MeshCacheStats after;
    cache->GetStats(&after);
    EXPECT_EQ(stats.IndexFreeBytes - after.IndexFreeBytes, 208u);
    EXPECT_EQ(stats.VertexFreeBytes - after.VertexFreeBytes, 48u);
    EXPECT_TRUE(cache->AreBuffersLocked());
}

TEST_F(D3D1xMeshCacheTest, GrowsToTheLimitThenWrapsIntoSpaceWhoseFencesPassed) {
    Start(5);
    // Recent use counts the older items too, so the growth buffer is kept.
    MeshCacheParams params = SmallParams();
    params.DeviceMemory4 = 0x10000;
    ASSERT_TRUE(MakeCache(params));
    ASSERT_EQ(cache->GetVertexSet().GrowthSize, 0x500u);
    sync->BeginFrame();
    uint32_t result = 0;
    std::vector<D3D1x::MeshCacheItem*> first;
    for (int i = 0; i < 5; ++i) {
        first.push_back(Alloc(&result));
        ASSERT_EQ(result, kAllocSuccess) << i;
    }
    EXPECT_EQ(first[0]->VertexOffset, 0u);
    EXPECT_EQ(cache->GetGrowthBuffers(), nullptr);
    // The reserve is full: one growth buffer, then the limit.
    for (int i = 0; i < 5; ++i) {
        Alloc(&result);
        ASSERT_EQ(result, kAllocSuccess) << i;
    }
    ASSERT_NE(cache->GetGrowthBuffers(), nullptr);
    EXPECT_EQ(cache->GetGrowthBuffers()->GetType(), uint32_t(D3D1x::MeshBuffer::kGrowth));
    EXPECT_EQ(cache->GetVertexSet().Count(), 2u);
    // A request larger than a growth step that eviction cannot meet.
    Alloc(&result, false, 0x600);
    EXPECT_EQ(result, kAllocNoRoom);
    EndFrame();

    // Everything is fenced by a query the device holds back: no room without waiting, and
    // nothing is released early.
    Alloc(&result);
    EXPECT_EQ(result, kAllocNoRoom);
    EXPECT_EQ(cache->GetVertexSet().Count(), 2u);
    int frames = 0;
    D3D1x::MeshCacheItem* reused = nullptr;
    while (!reused && frames < 12) {
        EndFrame();
        ++frames;
        reused = Alloc(&result);
    }
    ASSERT_NE(reused, nullptr);
    EXPECT_GT(frames, 1);
    // The space came from the oldest items, at the front of a buffer.
    EXPECT_EQ(reused->VertexOffset % 256, 0u);
    EXPECT_EQ(reused->IndexSize, 32u);
}

TEST_F(D3D1xMeshCacheTest, WaitingMakesRoomFromThisFramesItems) {
    Start(3);
    ASSERT_TRUE(MakeCache(SmallParams()));
    sync->BeginFrame();
    uint32_t result = 0;
    for (int i = 0; i < 10; ++i)
        Alloc(&result);
    ASSERT_EQ(result, kAllocSuccess);
    sync->IssuePendingFence(Render::RenderSync::kFenceEndScene);
    Alloc(&result, false);
    EXPECT_EQ(result, kAllocNoRoom);
    Alloc(&result, true);
    EXPECT_EQ(result, kAllocSuccess);
}

TEST_F(D3D1xMeshCacheTest, GrowthBuffersShrinkAwayAfterTheirFences) {
    Start(3);
    ASSERT_TRUE(MakeCache(SmallParams()));
    sync->BeginFrame();
    uint32_t result = 0;
    D3D1x::MeshCacheItem* last = nullptr;
    for (int i = 0; i < 6; ++i)
        last = Alloc(&result);
    ASSERT_EQ(result, kAllocSuccess);
    D3D1x::MeshBuffer* growth = cache->GetGrowthBuffers();
    ASSERT_NE(growth, nullptr);
    ASSERT_EQ(last->VertexBuffer, growth);
    EndFrame(); // the items are now the previous frame's
    EndFrame(); // and older: the growth buffer is not needed, but its item is still fenced
    EXPECT_EQ(cache->GetGrowthBuffers(), nullptr);
    EXPECT_EQ(cache->GetVertexSet().Count(), 1u);
    bool waiting = false;
    for (D3D1x::MeshBuffer* b = cache->GetPendingDestroyBuffers(); b; b = b->ListNext)
        waiting |= b == growth;
    EXPECT_TRUE(waiting);
    for (int i = 0; i < 12 && cache->GetPendingDestroyBuffers(); ++i)
        EndFrame();
    EXPECT_EQ(cache->GetPendingDestroyBuffers(), nullptr);
    EXPECT_EQ(cache->GetListSet().Lists[MeshCacheListSet::kListPendingFree].First, nullptr);
}

// On a deferred context the buffers are default-usage copies of a system-memory shadow; each
// locked range goes up with its own update and its own bytes, also without driver command lists.
TEST_F(D3D1xMeshCacheTest, ShadowedRangesUploadTheirOwnBytes) {
    Start(0, true);
    Gpu::CallLog log;
    {
        Gpu::ScopedCallLog scope(&log);
        log.FailCall("CheckFeatureSupport");
        ASSERT_TRUE(MakeCache(SmallParams(), deferredContext.Get()));
    }
    ASSERT_TRUE(cache->IsDeferred());
    ASSERT_TRUE(cache->HasNoDriverCommandLists());
    uint32_t result = 0;
    Render::MeshCacheItem* items[2] = {};
    for (auto& item : items) {
        ASSERT_EQ(cache->AllocCacheItem(&item, 0, MeshCacheItemKey(nullptr, 0, 8), 64, false, 4, 8, nullptr),
                  kAllocSuccess);
    }
    (void)result;
    auto* second = static_cast<D3D1x::MeshCacheItem*>(items[1]);
    ASSERT_GT(second->VertexOffset, 0u);
    for (int i = 0; i < 2; ++i) {
        uint8_t* vertices = nullptr;
        uint16_t* indices = nullptr;
        ASSERT_TRUE(cache->MapItemBuffers(items[i], &vertices, &indices));
        std::memset(vertices, 0x10 + i, 64);
        for (int k = 0; k < 8; ++k)
            indices[k] = uint16_t(100 * i + k);
    }
    log.Clear();
    {
        Gpu::ScopedCallLog scope(&log);
        cache->UnlockBuffers();
    }
    EXPECT_EQ(log.Count("UpdateSubresource"), 4u);
    Gpu::Ref<Gpu::CommandList> list;
    ASSERT_TRUE(Gpu::Succeeded(deferredContext->FinishCommandList(false, list.Put())));
    immediate->ExecuteCommandList(list.Get(), false);

    auto readBack = [&](Gpu::Buffer* buffer) {
        Gpu::BufferDesc sd = buffer->Desc();
        sd.usage = Gpu::Usage::Staging;
        sd.bindFlags = 0;
        sd.cpuAccessFlags = Gpu::kCpuAccessRead;
        Gpu::Ref<Gpu::Buffer> staging;
        EXPECT_TRUE(Gpu::Succeeded(device->CreateBuffer(sd, nullptr, staging.Put())));
        immediate->CopyResource(staging.Get(), buffer);
        Gpu::MappedSubresource mapped;
        std::vector<uint8_t> bytes;
        if (immediate->Map(staging.Get(), 0, Gpu::MapType::Read, 0, &mapped) == Gpu::Result::Ok) {
            bytes.assign(static_cast<uint8_t*>(mapped.data),
                         static_cast<uint8_t*>(mapped.data) + sd.byteWidth);
            immediate->Unmap(staging.Get(), 0);
        }
        return bytes;
    };
    std::vector<uint8_t> vb = readBack(second->VertexBuffer->GetBuffer());
    ASSERT_GE(vb.size(), size_t(second->VertexOffset + 64));
    for (int k = 0; k < 64; ++k) {
        ASSERT_EQ(vb[k], 0x10) << k;
        ASSERT_EQ(vb[second->VertexOffset + k], 0x11) << k;
    }
    std::vector<uint8_t> ib = readBack(second->IndexBuffer->GetBuffer());
    uint16_t index = 0;
    std::memcpy(&index, &ib[second->IndexOffset + 2 * 3], 2);
    EXPECT_EQ(index, 103);
}


// A mesh that goes while its item is still fenced leaves the item, which is freed later at the
// end of a frame and must not reach the mesh then.
TEST_F(D3D1xMeshCacheTest, AMeshDestroyedWhileItsItemIsFencedLeavesTheItem) {
    Start(3);
    ASSERT_TRUE(MakeCache(SmallParams()));
    sync->BeginFrame();
    auto* mesh = new Mesh(nullptr, Matrix2x4::Identity);
    MeshBase* meshes[1] = {mesh};
    Render::MeshCacheItem* item = nullptr;
    ASSERT_EQ(cache->AllocCacheItem(&item, Render::MeshCacheItem::kStateMeshList,
                                    MeshCacheItemKey(meshes, 1, sizeof(MeshBase*)), 256, false, 16, 16, nullptr),
              kAllocSuccess);
    Render::RenderSync::GetPendingFence(sync.Get(), &item->pFence);
    cache->MoveItemToList(item, MeshCacheListSet::kListDrawn);
    ASSERT_TRUE(mesh->AddCacheItem(item));
    mesh->Release();
    ASSERT_EQ(cache->GetListSet().Lists[MeshCacheListSet::kListPendingFree].Last, item);
    EXPECT_EQ(item->Meshes[0], nullptr);
    for (int i = 0; i < 12 && cache->GetListSet().Lists[MeshCacheListSet::kListPendingFree].First; ++i)
        EndFrame();
    EXPECT_EQ(cache->GetListSet().Lists[MeshCacheListSet::kListPendingFree].First, nullptr);
}

} // namespace
