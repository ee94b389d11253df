// The mesh cache: staging ring allocation, vertex conversion and batch contents, item sharing,
// eviction under pressure with lagged fences, and items dropped with their meshes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "render/primitives/Mesh.h"
#include "render/primitives/MeshStagingBuffer.h"
#include "render/primitives/MeshVertexConvert.h"
#include "render/primitives/Primitive.h"
#include "render/primitives/PrimitiveFill.h"
#include "support/render/FakeQuadMeshProvider.h"
#include "support/render/MeshTestHAL.h"

using namespace Rediduduv;
using namespace Rediduduv::Render;
using Rediduduv::Test::FakeQuadMeshProvider;
using Rediduduv::Test::MeshTestHAL;

namespace {

struct MeshCacheFixture : ::testing::Test {
    FakeQuadMeshProvider provider{1};
    std::vector<Ptr<Mesh>> meshes;
    Ptr<PrimitiveFill> fill;

    void SetUp() override {
        fill.Adopt(
            new PrimitiveFill(PrimitiveFillData(FillVertexColour, 0, &VertexFormat::DefaultFill), nullptr));
    }
    Mesh* NewMesh() {
        Ptr<Mesh> m;
        m.Adopt(new Mesh(&provider, Matrix2x4::Identity, 0.0f, uint32_t(meshes.size())));
        meshes.push_back(m);
        return m.Get();
    }
    Ptr<Primitive> NewPrimitive(MeshTestHAL& hal, uint32_t meshCount) {
        Ptr<Primitive> p;
        p.Adopt(new Primitive(fill.Get()));
        for (uint32_t i = 0; i < meshCount; ++i)
            p->Insert(&hal, i, NewMesh(), MatrixHandle());
        return p;
    }
};

} // namespace

TEST_F(MeshCacheFixture, StagingDropsOldestUnpinnedAndMovesPinned) {
    MeshStagingBuffer staging;
    ASSERT_TRUE(staging.Init(nullptr, 1024));
    Mesh* m[4] = {NewMesh(), NewMesh(), NewMesh(), NewMesh()};
    // 20 vertices of 12 bytes and 12 indices: 264 bytes, 272 staged.
    for (Mesh* mesh : m)
        ASSERT_TRUE(staging.StageMesh(mesh, 20, 12, 12) || mesh == m[3]);
    EXPECT_EQ(m[1]->StagedSize, 272u);
    EXPECT_EQ(m[2]->VertexOffset, 544u);
    EXPECT_EQ(m[3]->VertexOffset, 0u); // no room at the end: wrapped over the oldest
    // The fourth needed room: the oldest (unpinned) went.
    EXPECT_FALSE(m[0]->IsStaged());
    EXPECT_EQ(provider.dropped, 1);

    std::memset(staging.GetBuffer() + m[1]->VertexOffset, 0x5A, 272);
    staging.Pin(m[1]);
    EXPECT_EQ(staging.GetPinnedBytes(), 272u);
    Mesh* extra = NewMesh();
    ASSERT_TRUE(staging.StageMesh(extra, 20, 12, 12));
    EXPECT_TRUE(m[1]->IsStaged()); // moved, not dropped
    EXPECT_EQ(staging.GetBuffer()[m[1]->VertexOffset + 100], 0x5A);
    EXPECT_EQ(m[1]->IndexOffset, m[1]->VertexOffset + 240);

    uint64_t offset = 0;
    EXPECT_FALSE(staging.Allocate(513, &offset)); // over half the ring
    // Pinned data never leaves: with it all pinned there is no room, and no endless loop.
    for (MeshStagingEntry* e = staging.GetOldest(); e; e = e->StagingNext)
        if (e != m[1])
            staging.Pin(e);
    EXPECT_FALSE(staging.Allocate(272, &offset));
    staging.Reset();
    EXPECT_EQ(staging.GetEntryCount(), 0u);
}

TEST_F(MeshCacheFixture, ConversionMapsElementsByUsage) {
    const VertexElement floatElements[] = {{0, 0x162}, {8, 0x214}, {12, 0x362}, {0, 0}};
    const VertexFormat floatFormat = {20, floatElements};
    uint8_t src[12] = {};
    int16_t xy[2] = {-7, 300};
    std::memcpy(src, xy, 4);
    src[4] = 1, src[5] = 2, src[6] = 3, src[7] = 4;
    uint8_t dst[20];
    std::memset(dst, 0xEE, sizeof dst);
    ConvertVertices(VertexFormat::DefaultFill, src, floatFormat, dst, 1);
    float f[2];
    std::memcpy(f, dst, 8);
    EXPECT_EQ(f[0], -7.0f);
    EXPECT_EQ(f[1], 300.0f);
    EXPECT_EQ(dst[8], 3); // colour bytes 0 and 2 swapped
    EXPECT_EQ(dst[10], 1);
    EXPECT_EQ(dst[12], 0xEE); // no source for the texture coordinates: unwritten

    // The second edge ramp is copied where the source has it and is 0 where it has not: the
    // programs read a full one as a mode, so a stale byte must never reach them.
    const VertexElement factorElements[] = {{0, 0x162}, {8, 0x1211}, {9, 0x3211}, {0, 0}};
    const VertexFormat factorFormat = {12, factorElements};
    src[8] = 200, src[10] = 255;
    std::memset(dst, 0xFF, sizeof dst);
    ConvertVertices(VertexFormat::DefaultFill, src, factorFormat, dst, 1);
    EXPECT_EQ(dst[8], 200);
    EXPECT_EQ(dst[9], 255);
    std::memset(dst, 0xFF, sizeof dst);
    ConvertVertices(VertexFormat::Factor, src, factorFormat, dst, 1);
    EXPECT_EQ(dst[9], 0);

    uint16_t in[3] = {0, 65535, 7}, out[3];
    CopyIndicesWithBase(out, in, 3, 4);
    EXPECT_EQ(out[0], 4);
    EXPECT_EQ(out[1], 3); // 16-bit wrap
    EXPECT_EQ(out[2], 11);
}

TEST_F(MeshCacheFixture, BatchItemHoldsConvertedMeshesAndIsShared) {
    MeshTestHAL hal{MeshCacheParams(), 1 << 16, 1 << 16};
    Ptr<Primitive> p = NewPrimitive(hal, 3);
    hal.Frame(p.Get());
    ASSERT_EQ(hal.drawn.size(), 1u);
    MeshCacheItem* item = hal.drawn[0].item;
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->VertexCount, 12u);
    EXPECT_EQ(item->IndexCount, 18u);
    const uint8_t* v = hal.cache.VertexData(item);
    for (uint32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(v[(k * 4) * 12 + 10], k) << "batch index of mesh " << k;
        int16_t x;
        std::memcpy(&x, v + (k * 4 + 1) * 12, 2);
        EXPECT_EQ(x, int16_t(k * 100 + 10));
    }
    const uint16_t* idx = hal.cache.IndexData(item);
    EXPECT_EQ(idx[6], 4); // the second mesh's first index, rebased by four vertices
    EXPECT_EQ(idx[17], 10);

    // A second primitive of the same meshes finds the item without converting again.
    Ptr<Primitive> q;
    q.Adopt(new Primitive(fill.Get()));
    for (uint32_t i = 0; i < 3; ++i)
        q->Insert(&hal, i, p->GetMesh(i), MatrixHandle());
    int allocated = hal.cache.allocated;
    hal.Frame(q.Get());
    EXPECT_EQ(hal.cache.allocated, allocated);
    EXPECT_EQ(hal.drawn[0].item, item);
    EXPECT_EQ(provider.generated, 3);
    EXPECT_EQ(meshes[0]->GetCacheUseLevel(), 2u); // drawn in the previous frame
}

TEST_F(MeshCacheFixture, PressureEvictsOldItemsAfterTheirFencesPass) {
    // Room for about two batch items of 3 quads (144 + 48 bytes each).
    MeshTestHAL hal{MeshCacheParams(), 320, 320, 4};
    Ptr<Primitive> a = NewPrimitive(hal, 3);
    Ptr<Primitive> b = NewPrimitive(hal, 3);
    hal.Frame(a.Get());
    hal.Frame(b.Get());
    MeshCacheItem* itemA = a->GetFirstRun()->pCacheItem;
    ASSERT_NE(itemA, nullptr);
    EXPECT_EQ(hal.cache.freed, 0);

    // C needs the room of A's and B's items, whose fences lag: both wait in list 5.
    Ptr<Primitive> c = NewPrimitive(hal, 3);
    hal.sync->BeginFrame();
    hal.drawn.clear();
    uint32_t result = hal.PrepareAndEmit(c.Get());
    EXPECT_EQ(a->GetFirstRun()->pCacheItem, nullptr);
    EXPECT_EQ(result, 1u); // nothing free yet
    EXPECT_TRUE(hal.drawn.empty());
    EXPECT_EQ(hal.cache.ItemsIn(MeshCacheListSet::kListPendingFree), 2u);
    hal.cache.EndFrame();
    hal.sync->EndFrame();

    // Frames pass, fences retire, pending items are freed and the retry succeeds.
    for (int f = 0; f < 5 && hal.cache.freed < 2; ++f) {
        hal.sync->BeginFrame();
        hal.cache.EndFrame();
        hal.sync->EndFrame();
    }
    EXPECT_EQ(hal.cache.freed, 2);
    hal.sync->BeginFrame();
    hal.drawn.clear();
    EXPECT_EQ(hal.PrepareAndEmit(c.Get()), 0u);
    ASSERT_EQ(hal.drawn.size(), 1u);
    EXPECT_NE(hal.drawn[0].item, nullptr);
    hal.cache.EndFrame();
    hal.sync->EndFrame();
    // A is prepared again on demand.
    hal.Frame(a.Get());
    EXPECT_EQ(hal.drawn.size(), 1u);
}

TEST_F(MeshCacheFixture, DestroyedMeshTakesItsItemsAlong) {
    MeshTestHAL hal{MeshCacheParams(), 1 << 16, 1 << 16, 3};
    Ptr<Primitive> p = NewPrimitive(hal, 3);
    hal.Frame(p.Get());
    ASSERT_EQ(hal.cache.GetItemSetSize(), 1u);
    MeshCacheItem* item = p->GetFirstRun()->pCacheItem;
    EXPECT_NE(item->pFence, nullptr);

    // Removing the first mesh dirties the batch run but keeps the item for its meshes.
    p->Remove(0, 1);
    EXPECT_EQ(hal.cache.GetItemSetSize(), 1u);
    int dropped = provider.dropped;
    meshes.erase(meshes.begin()); // the last reference: the item goes with the mesh
    EXPECT_EQ(hal.cache.GetItemSetSize(), 0u);
    EXPECT_EQ(meshes[0]->GetCacheItemCount(), 0u);
    EXPECT_EQ(provider.dropped, dropped); // the others are still staged
    // The item's fence has not passed: it is kept until the kill list is cleared.
    EXPECT_EQ(hal.cache.ItemsIn(MeshCacheListSet::kListPendingFree), 1u);
    for (int f = 0; f < 4 && hal.cache.ItemsIn(MeshCacheListSet::kListPendingFree) != 0; ++f) {
        hal.sync->BeginFrame();
        hal.cache.EndFrame();
        hal.sync->EndFrame();
    }
    EXPECT_EQ(hal.cache.ItemsIn(MeshCacheListSet::kListPendingFree), 0u);
    hal.Frame(p.Get());
    EXPECT_EQ(hal.drawn.size(), 1u);
    EXPECT_EQ(hal.drawn[0].count, 2u);
}

TEST_F(MeshCacheFixture, ItemsAgeThroughTheRecencyLists) {
    MeshTestHAL hal{MeshCacheParams(), 1 << 16, 1 << 16};
    Ptr<Primitive> p = NewPrimitive(hal, 2);
    hal.sync->BeginFrame();
    hal.PrepareAndEmit(p.Get());
    MeshCacheItem* item = p->GetFirstRun()->pCacheItem;
    EXPECT_EQ(hal.cache.GetItemUseLevel(item), 3u); // drawn this frame
    hal.cache.EndFrame();
    hal.sync->EndFrame();
    EXPECT_EQ(item->ListNumber, uint32_t(MeshCacheListSet::kListPrevFrame));
    hal.cache.EndFrame();
    EXPECT_EQ(item->ListNumber, uint32_t(MeshCacheListSet::kListOld));
    EXPECT_EQ(hal.cache.GetItemUseLevel(item), 1u);
    EXPECT_EQ(hal.cache.GetListSet().Lists[MeshCacheListSet::kListOld].Bytes, item->Bytes);
}

TEST_F(MeshCacheFixture, EvictionTakesTheOldestItemsFirst) {
    MeshTestHAL hal{MeshCacheParams(), 1 << 16, 1 << 16};
    Ptr<Primitive> p[3];
    for (Ptr<Primitive>& prim : p) {
        prim = NewPrimitive(hal, 2);
        hal.Frame(prim.Get());
    }
    hal.cache.EndFrame(); // every item is now older than the previous frame
    MeshCacheListSet::List& old = hal.cache.GetListSet().Lists[MeshCacheListSet::kListOld];
    ASSERT_EQ(hal.cache.ItemsIn(MeshCacheListSet::kListOld), 3u);
    EXPECT_EQ(old.First, p[0]->GetFirstRun()->pCacheItem);
    uint64_t one = old.First->Bytes;

    EXPECT_TRUE(hal.cache.EvictFromList(MeshCacheListSet::kListOld, one));
    EXPECT_EQ(p[0]->GetFirstRun()->pCacheItem, nullptr);
    EXPECT_NE(p[1]->GetFirstRun()->pCacheItem, nullptr);
    EXPECT_EQ(old.Bytes, 2 * one);
    // The bounded form stops once the list is small enough.
    EXPECT_FALSE(hal.cache.EvictFromList(MeshCacheListSet::kListOld, ~uint64_t(0), one));
    EXPECT_EQ(p[1]->GetFirstRun()->pCacheItem, nullptr);
    EXPECT_NE(p[2]->GetFirstRun()->pCacheItem, nullptr);
    EXPECT_FALSE(hal.cache.EvictFromList(MeshCacheListSet::kListOld, ~uint64_t(0)));
    EXPECT_EQ(hal.cache.ItemsIn(MeshCacheListSet::kListOld), 0u);
}

TEST_F(MeshCacheFixture, OccupiesTheRenderQueueFirstHook) {
    MeshTestHAL hal{MeshCacheParams(), 1024, 1024};
    RenderQueueHooks a, b;
    hal.cache.SetRenderQueueHooks(&a);
    EXPECT_EQ(a.Hooks[0], &hal.cache);
    EXPECT_EQ(a.Bits, 0u);
    hal.cache.LockBuffers();
    EXPECT_EQ(a.Bits, 1u);

    // Moving to another record while locked carries the bit along.
    b.Bits = 2;
    hal.cache.SetRenderQueueHooks(&b);
    EXPECT_EQ(a.Hooks[0], nullptr);
    EXPECT_EQ(a.Bits, 0u);
    EXPECT_EQ(b.Hooks[0], &hal.cache);
    EXPECT_EQ(b.Bits, 3u);
    b.Hooks[0]->UnlockBuffers();
    EXPECT_EQ(b.Bits, 2u);
    EXPECT_EQ(hal.cache.unlocks, 1);

    hal.cache.SetRenderQueueHooks(nullptr);
    EXPECT_EQ(b.Hooks[0], nullptr);
    hal.cache.LockBuffers(); // unlinked: no record to flag
    EXPECT_EQ(b.Bits, 2u);
}

TEST_F(MeshCacheFixture, PendingFreesWaitOnlyWhenAsked) {
    MeshTestHAL hal{MeshCacheParams(), 1 << 16, 1 << 16, 100};
    Ptr<Primitive> p = NewPrimitive(hal, 2);
    hal.Frame(p.Get());
    hal.cache.EvictAll(); // waits: nothing is left behind
    EXPECT_EQ(hal.cache.ItemsIn(MeshCacheListSet::kListPendingFree), 0u);
    EXPECT_EQ(hal.cache.freed, 1);

    hal.Frame(p.Get());
    MeshCacheItem* item = p->GetFirstRun()->pCacheItem;
    hal.cache.EvictItem(item, nullptr, nullptr);
    EXPECT_EQ(hal.cache.ItemsIn(MeshCacheListSet::kListPendingFree), 1u);
    hal.cache.EvictPending(false);
    EXPECT_EQ(hal.cache.ItemsIn(MeshCacheListSet::kListPendingFree), 1u);
    hal.cache.EvictPending(true);
    EXPECT_EQ(hal.cache.ItemsIn(MeshCacheListSet::kListPendingFree), 0u);
    EXPECT_EQ(hal.cache.freed, 2);
}

TEST_F(MeshCacheFixture, ConvertersFollowTheDestinationElement) {
    struct Case {
        uint32_t srcAttr, dstAttr, dstSize;
        uint8_t expect[8];
    };
    // Source vertex: x = 0x0102, y = 0x0304 (16-bit) or colour bytes 1 2 3 4.
    const Case cases[] = {
        {0x132, 0x133, 6, {0x02, 0x01, 0x04, 0x03, 0, 0}}, // third component zero
        {0x251, 0x214, 4, {3, 2, 1, 4}},                   // colour order swapped
        {0x214, 0x251, 4, {3, 2, 1, 4}},                   // and back
        {0x251, 0x251, 4, {1, 2, 3, 4}},                   // same element: copied
        {0x132, 0x132, 4, {0x02, 0x01, 0x04, 0x03}},
    };
    for (const Case& c : cases) {
        const VertexElement srcElements[] = {{0, c.srcAttr}, {0, 0}};
        const VertexElement dstElements[] = {{0, c.dstAttr}, {0, 0}};
        const VertexFormat src = {4, srcElements}, dst = {8, dstElements};
        const uint8_t in[4] = {
            c.srcAttr == 0x132 ? uint8_t(0x02) : uint8_t(1), c.srcAttr == 0x132 ? uint8_t(0x01) : uint8_t(2),
            c.srcAttr == 0x132 ? uint8_t(0x04) : uint8_t(3), c.srcAttr == 0x132 ? uint8_t(0x03) : uint8_t(4)};
        uint8_t out[8];
        std::memset(out, 0xEE, sizeof out);
        ConvertVertices(src, in, dst, out, 1);
        EXPECT_EQ(0, std::memcmp(out, c.expect, c.dstSize)) << std::hex << c.srcAttr << " -> " << c.dstAttr;
    }
}

TEST_F(MeshCacheFixture, BufferedConversionMatchesDirectConversionAcrossChunks) {
    const VertexElement floatElements[] = {{0, 0x162}, {8, 0x214}, {12, 0x10421}, {0, 0}};
    const VertexFormat floatFormat = {16, floatElements};
    const uint32_t count = 1500; // 24000 bytes: three chunks of the 8192-byte buffer
    std::vector<uint8_t> src(count * 12);
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = uint8_t(i * 7);
    std::vector<uint8_t> direct(count * 16, 0x11), buffered(count * 16, 0x11);
    ConvertVertices(VertexFormat::DefaultFill, src.data(), floatFormat, direct.data(), count, 9);
    ConvertVerticesBuffered(VertexFormat::DefaultFill, src.data(), floatFormat, buffered.data(), count, 9);
    EXPECT_EQ(direct, buffered);
    EXPECT_EQ(buffered[(count - 1) * 16 + 12], 9); // batch index in the last vertex
}
