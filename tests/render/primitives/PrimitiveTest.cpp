// Primitives grouping meshes into runs: insertion and removal edits, and how preparation splits
// dirty runs into single, batch and instanced runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/primitives/Mesh.h"
#include "render/primitives/Primitive.h"
#include "render/primitives/PrimitiveFill.h"
#include "support/render/FakeQuadMeshProvider.h"
#include "support/render/MeshTestHAL.h"

using namespace Rediduduv;
using namespace Rediduduv::Render;
using Rediduduv::Test::FakeQuadMeshProvider;
using Rediduduv::Test::MeshTestHAL;

namespace {

struct PrimitiveFixture : ::testing::Test {
    MeshTestHAL hal{MeshCacheParams(), 1 << 20, 1 << 20, 0};
    FakeQuadMeshProvider provider{1};
    FakeQuadMeshProvider bigProvider{300}; // 1200 vertices: over the batch limit of one mesh
    FakeQuadMeshProvider broken{1};
    Ptr<PrimitiveFill> fill;
    Ptr<Primitive> primitive;
    std::vector<Ptr<Mesh>> meshes;

    void SetUp() override {
        fill.Adopt(
            new PrimitiveFill(PrimitiveFillData(FillVertexColour, 0, &VertexFormat::DefaultFill), nullptr));
        primitive.Adopt(new Primitive(fill.Get()));
    }
    void TearDown() override {
        primitive.Clear();
        meshes.clear();
    }
    Mesh* NewMesh(MeshProvider* p = nullptr) {
        Ptr<Mesh> m;
        m.Adopt(new Mesh(p ? p : &provider, Matrix2x4::Identity, 0.0f, uint32_t(meshes.size())));
        meshes.push_back(m);
        return m.Get();
    }
    // Appends meshes by a pattern: each letter a distinct mesh, repeated letters the same one.
    void AddPattern(const std::string& pattern) {
        Mesh* byLetter[26] = {};
        for (char ch : pattern) {
            Mesh*& m = byLetter[ch - 'a'];
            if (!m)
                m = NewMesh(ch == 'z' ? &bigProvider : nullptr);
            primitive->Insert(&hal, primitive->GetMeshCount(), m, MatrixHandle());
        }
    }
    // Runs as text: kind letter (S single, B batch, I instanced, D dirty, F failed) and count.
    std::string Runs() {
        primitive->UpdateRunStarts();
        std::string out;
        uint32_t expectStart = 0;
        for (MeshRun* r = primitive->GetFirstRun(); r; r = r->Next) {
            EXPECT_EQ(r->Start, expectStart);
            expectStart += r->Count;
            out += "SBIDF"[r->Kind];
            out += std::to_string(r->Count) + " ";
        }
        EXPECT_EQ(expectStart, primitive->GetMeshCount());
        return out;
    }
};

} // namespace

TEST_F(PrimitiveFixture, PreparationGroupsMeshesIntoRuns) {
    struct Case {
        const char* pattern;
        const char* runs;
    };
    const Case cases[] = {
        {"a", "S1 "},           {"ab", "B2 "}, {"abcccc", "B6 "}, // four identical stay in the batch
        {"abccccc", "B2 I5 "},                                    // five split off as instances
        {"aaa", "I3 "},                                           // the whole run is one repeated mesh
        {"abzcd", "B2 S1 B2 "},                                   // a large mesh splits the batches
    };
    for (const Case& c : cases) {
        SetUp();
        AddPattern(c.pattern);
        EXPECT_EQ(Runs(), std::string("D").append(std::to_string(strlen(c.pattern))).append(" "))
            << c.pattern;
        EXPECT_EQ(hal.PrepareAndEmit(primitive.Get()), 0u) << c.pattern;
        EXPECT_EQ(Runs(), c.runs) << c.pattern;
        for (MeshRun* r = primitive->GetFirstRun(); r; r = r->Next)
            EXPECT_NE(r->pCacheItem, nullptr) << c.pattern;
        TearDown();
    }
}

TEST_F(PrimitiveFixture, InstancesStopAtTheBatchLimit) {
    AddPattern(std::string(30, 'a'));
    hal.PrepareAndEmit(primitive.Get());
    EXPECT_EQ(Runs(), "I24 I6 ");
    ASSERT_EQ(hal.drawn.size(), 2u);
    EXPECT_EQ(hal.drawn[0].item, hal.drawn[1].item); // both draw the one mesh's item
}

// A HAL whose instanced draws take more than a batch: identical meshes stay one instanced run
// up to its limit, batches keep theirs, and insertions keep an instanced run up to that limit.
TEST_F(PrimitiveFixture, InstancedRunsGrowToTheHALsInstanceLimit) {
    struct Case {
        std::string pattern;
        const char* runs;
    };
    const Case cases[] = {
        {std::string(250, 'a'), "I100 I100 I50 "},
        {"ab" + std::string(60, 'c'), "B2 I60 "},
        {"abcccc", "B6 "},
        {std::string(30, 'a') + "b", "I30 S1 "},
    };
    for (const Case& c : cases) {
        SetUp();
        hal.maxInstanced = 100;
        AddPattern(c.pattern);
        hal.drawn.clear();
        EXPECT_EQ(hal.PrepareAndEmit(primitive.Get()), 0u) << c.runs;
        EXPECT_EQ(Runs(), c.runs);
        size_t runs = 0;
        for (MeshRun* r = primitive->GetFirstRun(); r; r = r->Next, ++runs)
            EXPECT_NE(r->pCacheItem, nullptr) << c.runs;
        EXPECT_EQ(hal.drawn.size(), runs) << c.runs;
        TearDown();
    }
    SetUp();
    hal.maxInstanced = 100;
    AddPattern(std::string(60, 'a'));
    hal.PrepareAndEmit(primitive.Get());
    MeshCacheItem* item = primitive->GetFirstRun()->pCacheItem;
    for (int i = 0; i < 40; ++i)
        primitive->Insert(&hal, 7, primitive->GetMesh(0), MatrixHandle());
    EXPECT_EQ(Runs(), "I100 ");
    EXPECT_EQ(primitive->GetFirstRun()->pCacheItem, item);
    primitive->Insert(&hal, 7, primitive->GetMesh(0), MatrixHandle());
    EXPECT_EQ(Runs(), "D101 ");
}

TEST_F(PrimitiveFixture, InsertionKeepsPreparedRunsWhereItCan) {
    AddPattern("ab");
    hal.PrepareAndEmit(primitive.Get());
    EXPECT_EQ(Runs(), "B2 ");
    Mesh* c = NewMesh();
    primitive->Insert(&hal, 2, c, MatrixHandle());
    EXPECT_EQ(Runs(), "B2 D1 ");
    primitive->Insert(&hal, 3, c, MatrixHandle()); // extends the dirty run at the end
    EXPECT_EQ(Runs(), "B2 D2 ");
    primitive->Insert(&hal, 2, c, MatrixHandle()); // at the boundary: into the dirty run
    EXPECT_EQ(Runs(), "B2 D3 ");
    primitive->Insert(&hal, 1, c, MatrixHandle()); // inside the batch: it becomes dirty
    EXPECT_EQ(Runs(), "D3 D3 ");
    EXPECT_EQ(primitive->GetFirstRun()->pCacheItem, nullptr);
    EXPECT_FALSE(primitive->Insert(&hal, 99, c, MatrixHandle()));
}

TEST_F(PrimitiveFixture, InstancedRunTakesItsOwnMeshUpToTheLimit) {
    AddPattern(std::string(20, 'a'));
    hal.PrepareAndEmit(primitive.Get());
    EXPECT_EQ(Runs(), "I20 ");
    MeshCacheItem* item = primitive->GetFirstRun()->pCacheItem;
    for (int i = 0; i < 4; ++i)
        primitive->Insert(&hal, 5, primitive->GetMesh(0), MatrixHandle());
    EXPECT_EQ(Runs(), "I24 ");
    EXPECT_EQ(primitive->GetFirstRun()->pCacheItem, item);
    primitive->Insert(&hal, 5, primitive->GetMesh(0), MatrixHandle());
    EXPECT_EQ(Runs(), "D25 ");
    EXPECT_EQ(primitive->GetFirstRun()->pCacheItem, nullptr);
}

TEST_F(PrimitiveFixture, RemovalShrinksDeletesAndDirtiesRuns) {
    AddPattern("abzcdeeeee");
    hal.PrepareAndEmit(primitive.Get());
    EXPECT_EQ(Runs(), "B2 S1 B2 I5 ");
    MeshCacheItem* instances = primitive->GetLastRun()->pCacheItem;
    primitive->Remove(9, 1); // part of the instanced run keeps its item
    EXPECT_EQ(Runs(), "B2 S1 B2 I4 ");
    EXPECT_EQ(primitive->GetLastRun()->pCacheItem, instances);
    primitive->Remove(1, 3); // spans three runs: shrinks, deletes, shrinks
    EXPECT_EQ(Runs(), "D1 D1 I4 ");
    primitive->Remove(0, 100); // clamped to the meshes there are
    EXPECT_EQ(Runs(), "");
    EXPECT_EQ(primitive->GetMeshCount(), 0u);
}

TEST_F(PrimitiveFixture, SetMeshDirtiesOnlyItsRun) {
    AddPattern("abzcd");
    hal.PrepareAndEmit(primitive.Get());
    primitive->SetMesh(4, NewMesh());
    EXPECT_EQ(Runs(), "B2 S1 D2 ");
    EXPECT_NE(primitive->GetFirstRun()->pCacheItem, nullptr);
    hal.PrepareAndEmit(primitive.Get());
    EXPECT_EQ(Runs(), "B2 S1 B2 ");
}

TEST_F(PrimitiveFixture, FailedTessellationDrawsNothingForItsMesh) {
    broken.fail = true;
    primitive->Insert(&hal, 0, NewMesh(&broken), MatrixHandle());
    EXPECT_EQ(hal.PrepareAndEmit(primitive.Get()), 0u);
    ASSERT_EQ(hal.drawn.size(), 1u);
    EXPECT_EQ(hal.drawn[0].item, nullptr);
}

TEST_F(PrimitiveFixture, DirtyRunMergesIntoTheBatchBeforeItWhenCountsAllow) {
    struct Case {
        uint32_t maxInstances;
        const char* runs;
    };
    const Case cases[] = {{24, "B3 "}, {2, "B2 S1 "}};
    for (const Case& c : cases) {
        SetUp();
        hal.maxInstances = c.maxInstances;
        AddPattern("ab");
        hal.PrepareAndEmit(primitive.Get());
        EXPECT_EQ(Runs(), "B2 ");
        primitive->Insert(&hal, 2, NewMesh(), MatrixHandle());
        EXPECT_EQ(hal.PrepareAndEmit(primitive.Get()), 0u);
        EXPECT_EQ(Runs(), c.runs) << c.maxInstances;
        for (MeshRun* r = primitive->GetFirstRun(); r; r = r->Next)
            EXPECT_NE(r->pCacheItem, nullptr);
        TearDown();
    }
}

TEST_F(PrimitiveFixture, WithoutRoomOnlyPreparedRunsAreDrawnAndPreparationResumes) {
    hal.batching = false; // every mesh a single run from its own item
    AddPattern("abc");
    hal.cache.allowAllocs = 1;
    RenderQueueItem item{primitive.Get(), primitive.Get()};
    RenderQueueProcessor& processor = *hal.GetRenderQueueProcessor();
    EXPECT_EQ(primitive->Prepare(item, processor, false), 1u);
    primitive->EmitToHAL(item, processor);
    ASSERT_EQ(hal.drawn.size(), 1u);
    EXPECT_EQ(hal.drawn[0].start, 0u);

    hal.cache.allowAllocs = -1;
    hal.drawn.clear();
    EXPECT_EQ(primitive->Prepare(item, processor, false), 0u);
    primitive->EmitToHAL(item, processor);
    ASSERT_EQ(hal.drawn.size(), 2u); // the rest, not the first again
    EXPECT_EQ(hal.drawn[0].start, 1u);
    EXPECT_EQ(hal.drawn[1].start, 2u);
    EXPECT_EQ(Runs(), "S1 S1 S1 ");
}

TEST_F(PrimitiveFixture, EditsDuringPreparationRestartIt) {
    hal.batching = false;
    AddPattern("abc");
    hal.cache.allowAllocs = 1;
    RenderQueueItem item{primitive.Get(), primitive.Get()};
    RenderQueueProcessor& processor = *hal.GetRenderQueueProcessor();
    EXPECT_EQ(primitive->Prepare(item, processor, false), 1u);
    // The run the preparation stopped at goes away.
    primitive->Remove(1, 2);
    hal.cache.allowAllocs = -1;
    EXPECT_EQ(primitive->Prepare(item, processor, false), 0u);
    EXPECT_EQ(Runs(), "S1 ");
    // A primitive released mid-preparation leaves nothing behind for the next one.
    primitive->Insert(&hal, 1, NewMesh(), MatrixHandle());
    hal.cache.allowAllocs = 0;
    EXPECT_EQ(primitive->Prepare(item, processor, false), 1u);
    primitive.Clear();
    EXPECT_FALSE(hal.cache.GetPrepareBuffer().IsWorkingOnPrimitive(nullptr));
    EXPECT_EQ(hal.cache.GetPrepareBuffer().GetCurrentRun(), nullptr);
}
