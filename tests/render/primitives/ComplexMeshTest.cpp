// Complex meshes: fill records from the provider's fills, their ranges in one cache item, fill
// matrices, image refreshes, failures that stop retries, and eviction.
#include <gtest/gtest.h>

#include <cstring>

#include "render/primitives/ComplexMesh.h"
#include "render/primitives/MeshCache.h"
#include "render/primitives/PrimitiveFill.h"
#include "support/render/FakeComplexMeshProvider.h"
#include "support/render/MeshTestHAL.h"

using namespace Rediduduv;
using namespace Rediduduv::Render;
using Rediduduv::Test::FakeComplexMeshProvider;
using Rediduduv::Test::MeshTestHAL;

namespace {

// Members are destroyed in reverse order, so the mesh goes first, while the provider and the cache
// it was made with still exist.
struct ComplexMeshFixture : ::testing::Test {
    MeshTestHAL hal{MeshCacheParams(), 1 << 16, 1 << 16, 2};
    FakeComplexMeshProvider provider;
    Ptr<ComplexMesh> mesh;

    // The Ptr takes over the new object's first reference. The fixture holds one mesh at a time,
    // so a test that still needs the previous one must keep its own Ptr to it.
    ComplexMesh* NewMesh() {
        mesh.Adopt(new ComplexMesh(&provider, hal.GetPrimitiveFillManager(), Matrix2x4::Identity));
        return mesh.Get();
    }
    // True means that nothing is left to retry, not that there is an item: a mesh that failed for
    // good answers true as well. Tests therefore check GetCacheItem too.
    bool Generate() { return MeshCache::GenerateComplexMesh(&hal.cache, &hal, mesh.Get(), false); }
    int16_t XOf(const MeshCacheItem* item, uint64_t byteOffset) {
        int16_t x;
        // Copied rather than read through a cast pointer, since a byte address gives no promise of
        // int16_t alignment.
        std::memcpy(&x, hal.cache.VertexData(item) + byteOffset, 2);
        return x;
    }
};

} // namespace

TEST_F(ComplexMeshFixture, RangesShareOneItemWithARecordPerFill) {
    provider.AddSolid(0xFF00FF00u);
    provider.AddVertexColor(2);
    provider.AddSolid(0xFF0000FFu);
    provider.vertexMatrix = Matrix2x4::Scaling(2.0f, 2.0f);
    NewMesh();
    ASSERT_TRUE(Generate());
    MeshCacheItem* item = mesh->GetCacheItem();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->ItemState, uint32_t(MeshCacheItem::kStateComplex));
    // One, two and one quads: 4 + 8 + 4 vertices and 6 + 12 + 6 indices.
    EXPECT_EQ(item->VertexCount, 16u);
    EXPECT_EQ(item->IndexCount, 24u);
    EXPECT_EQ(mesh->GetCacheUseLevel(), 4u);   // prepared this frame
    EXPECT_EQ(hal.cache.GetItemSetSize(), 0u); // complex items are not shared by key

    ASSERT_EQ(mesh->GetFillRecordCount(), 3u);
    struct Expect {
        uint32_t type, color, start, indices, vertices;
        uint64_t offset;
    };
    // Vertices take 12 bytes, so the second range starts at 4 * 12 = 48 and the third at 48 + 8 *
    // 12 = 144. Index starts add up the same way: 0, 6, 6 + 12 = 18.
    const Expect expect[] = {{FillSolid, 0xFF00FF00u, 0, 6, 4, 0},
                             {FillVertexColour, 0, 6, 12, 8, 48},
                             {FillSolid, 0xFF0000FFu, 18, 6, 4, 144}};
    for (uint32_t f = 0; f < 3; ++f) {
        const ComplexFillRecord& r = mesh->GetFillRecord(f);
        ASSERT_TRUE(r.pFill) << f;
        EXPECT_EQ(r.pFill->GetType(), expect[f].type) << f;
        // Only solid fills carry a colour to compare; the 0 in the vertex colour row is a filler.
        if (expect[f].type == FillSolid) {
            EXPECT_EQ(r.pFill->GetSolidColor(), expect[f].color) << f;
        }
        EXPECT_EQ(r.StartIndex, expect[f].start) << f;
        EXPECT_EQ(r.IndexCount, expect[f].indices) << f;
        EXPECT_EQ(r.VertexCount, expect[f].vertices) << f;
        EXPECT_EQ(r.VertexByteOffset, expect[f].offset) << f;
        EXPECT_EQ(r.pFormats[ComplexFillRecord::kSingle], &VertexFormat::DefaultFill) << f;
        // Each range's vertices sit at its offset; its indices stay relative to the range.
        EXPECT_EQ(XOf(item, r.VertexByteOffset + 12), int16_t(f * 100 + 1)) << f;
        // The sixth index is 5 % 4 = 1 in a range of one quad and 5 in the range of two. Indices
        // rebased to the whole item would give 5 + 4 = 9 in the second range.
        EXPECT_EQ(hal.cache.IndexData(item)[r.StartIndex + 5], 5 % r.VertexCount) << f;
    }

    // Fill matrices: the provider's, with the vertex matrix applied first.
    ASSERT_EQ(mesh->GetFillMatrixCount(), 3u);
    Matrix2x4 expected = Matrix2x4::Translation(2.0f, 0.0f);
    // Order matters here: x = 1 is scaled to 2 and then moved to 4, while moving first would give
    // 6.
    expected.Prepend(Matrix2x4::Scaling(2.0f, 2.0f));
    EXPECT_EQ(mesh->GetFillMatrices()[2], expected);
    EXPECT_EQ(mesh->GetVertexMatrix(), Matrix2x4::Scaling(2.0f, 2.0f));

    // Generated once: the item is kept.
    EXPECT_TRUE(Generate());
    // The second call answers true from the item the mesh already has, without asking the
    // provider.
    EXPECT_EQ(provider.generated, 1);
}

TEST_F(ComplexMeshFixture, AFillThatCannotBeMadeStopsTheMeshForGood) {
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*setup)(FakeComplexMeshProvider&);
    };
    const Case cases[] = {
        {"first description missing",
         [](FakeComplexMeshProvider& p) {
             p.AddSolid(1);
             p.fills[0].Valid = false;
         }},
        {"later description missing",
         [](FakeComplexMeshProvider& p) {
             p.AddSolid(1);
             p.AddSolid(2);
             p.fills[1].Valid = false;
         }},
        {"kind without a fill",
         [](FakeComplexMeshProvider& p) {
             p.AddSolid(1);
             p.fills[0].Desc.Kind = 9;
         }},
        {"provider gives nothing", [](FakeComplexMeshProvider& p) { p.fail = true; }},
        {"vertex total past 32 bits",
         [](FakeComplexMeshProvider& p) {
             p.AddSolid(1);
             p.AddSolid(2);
             // Two fills of 0x90000000 vertices make 0x120000000, which a 32-bit sum would wrap to
             // 0x20000000 and so pass off as a smaller total.
             p.announcedVertices = 0x90000000u;
         }},
    };
    for (const Case& c : cases) {
        // A fresh provider sets the counters back to zero, so the count of one below belongs to
        // this case alone.
        provider = FakeComplexMeshProvider();
        c.setup(provider);
        NewMesh();
        EXPECT_TRUE(Generate()) << c.what;
        EXPECT_FALSE(mesh->IsDrawable()) << c.what;
        EXPECT_EQ(mesh->GetCacheItem(), nullptr) << c.what;
        EXPECT_TRUE(Generate()) << c.what;
        EXPECT_EQ(provider.generated, 1) << c.what; // not tried again
        // The mesh holds a reference counted in the provider, so it must go before the next round
        // assigns over that provider.
        mesh.Clear();
    }
    // A failed mesh must not leave an item behind in either list, where it would take up room that
    // no mesh uses.
    EXPECT_EQ(hal.cache.ItemsIn(MeshCacheListSet::kListNew) +
                  hal.cache.ItemsIn(MeshCacheListSet::kListPrepared),
              0u);
}

TEST_F(ComplexMeshFixture, WritesBeyondTheAnnouncedRangeAreRefused) {
    provider.AddSolid(1);
    provider.AddSolid(2);
    provider.overrun = true;
    NewMesh();
    // A refused write does not fail the mesh: generation still succeeds and the item exists.
    ASSERT_TRUE(Generate());
    MeshCacheItem* item = mesh->GetCacheItem();
    ASSERT_NE(item, nullptr);
    // Neither range was written: the second range's first vertex is still zero.
    EXPECT_EQ(XOf(item, mesh->GetFillRecord(1).VertexByteOffset + 12), 0);
}

TEST_F(ComplexMeshFixture, ImageFillsAreRefreshedThroughTheHAL) {
    provider.AddSolid(0xFF000001u);
    provider.AddImage();
    NewMesh();
    ASSERT_TRUE(Generate());
    // The image fill is what ties the mesh to the HAL; a mesh with solid fills alone has no HAL
    // here.
    EXPECT_EQ(mesh->GetImageFillHAL(), &hal);
    PrimitiveFill* before = mesh->GetFillRecord(0).pFill.Get();

    // Unchanged fills keep their records.
    hal.RefreshImageFills();
    // The provider is asked on each refresh, but its answer that nothing changed leaves the
    // records alone.
    EXPECT_EQ(provider.updates, 1);
    EXPECT_EQ(mesh->GetFillRecord(0).pFill.Get(), before);

    // The changed fill is the solid one, which shows that a refresh renews the other records along
    // with the image's.
    provider.fills[0].Desc.Color = 0xFF000002u;
    provider.fillsChanged = true;
    hal.RefreshImageFills();
    EXPECT_EQ(mesh->GetFillRecord(0).pFill->GetSolidColor(), 0xFF000002u);
    EXPECT_EQ(mesh->GetFillMatrixCount(), 2u);

    // A destroyed mesh leaves the HAL's list.
    mesh.Clear();
    hal.RefreshImageFills();
    // Still two: the third refresh no longer reaches the mesh.
    EXPECT_EQ(provider.updates, 2);
}

TEST_F(ComplexMeshFixture, MeshesWithoutImagesAreNotRefreshed) {
    provider.AddSolid(1);
    NewMesh();
    ASSERT_TRUE(Generate());
    EXPECT_EQ(mesh->GetImageFillHAL(), nullptr);
    hal.RefreshImageFills();
    EXPECT_EQ(provider.updates, 0);
}

TEST_F(ComplexMeshFixture, EvictionDropsTheDataAndItIsMadeAgain) {
    provider.AddSolid(1);
    NewMesh();
    ASSERT_TRUE(Generate());
    hal.cache.EvictAll();
    EXPECT_EQ(mesh->GetCacheItem(), nullptr);
    EXPECT_TRUE(mesh->IsEmpty());
    EXPECT_EQ(provider.dropped, 1);
    // Eviction is not a failure, so unlike a mesh that could not be made, this one is generated
    // again.
    ASSERT_TRUE(Generate());
    EXPECT_NE(mesh->GetCacheItem(), nullptr);
    EXPECT_EQ(provider.generated, 2);

    // The mesh's own end takes its item along without telling the provider.
    mesh.Clear();
    EXPECT_EQ(provider.dropped, 1);
    EXPECT_EQ(hal.cache.ItemsIn(MeshCacheListSet::kListPrepared), 0u);
    // The mesh gave back its reference to the provider when it was destroyed.
    EXPECT_EQ(provider.refCount, 0);
}

TEST_F(ComplexMeshFixture, NoRoomAnswersFalseUntilRoomIsMade) {
    // One mesh needs 192 of the 256 vertex bytes, so two would need 384. The indices, 48 bytes a
    // mesh, would both fit; vertex room is what runs out.
    MeshTestHAL small{MeshCacheParams(), 256, 256};
    provider.AddSolid(1, 4); // 16 vertices: 192 bytes
    ComplexMesh* a = NewMesh();
    // A second reference keeps the first mesh alive when NewMesh replaces the one in the fixture.
    Ptr<ComplexMesh> first = mesh;
    ASSERT_TRUE(MeshCache::GenerateComplexMesh(&small.cache, &small, a, false));
    ASSERT_NE(a->GetCacheItem(), nullptr);
    // The first item is in use this frame: the second finds no room.
    NewMesh();
    EXPECT_FALSE(MeshCache::GenerateComplexMesh(&small.cache, &small, mesh.Get(), false));
    // Lack of room is temporary, so the mesh stays drawable and may be tried again.
    EXPECT_TRUE(mesh->IsDrawable());
    EXPECT_EQ(mesh->GetCacheItem(), nullptr);
    // Once the first has aged out of use, room is made.
    small.cache.EndFrame();
    // One frame end is not enough: the first only makes the item one of the previous frame, and
    // the second makes it old.
    small.cache.EndFrame();
    EXPECT_TRUE(MeshCache::GenerateComplexMesh(&small.cache, &small, mesh.Get(), false));
    EXPECT_NE(mesh->GetCacheItem(), nullptr);
    EXPECT_EQ(first->GetCacheItem(), nullptr);
    first.Clear();
    // The fixture's mesh would outlive the local HAL, so it must be cleared before the cache that
    // holds its item goes away.
    mesh.Clear();
}
