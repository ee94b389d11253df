#include <gtest/gtest.h>

#include "render/math/GeometryFlatten.h"
#include "render/tess/PolygonCollector.h"
#include "render/tess/TessTestHeap.h"

namespace Rediduduv {
namespace Render {
namespace {

TEST(PolygonCollector, RecordsPolygonsOfThreeOrMorePoints) {
    ArenaAllocator arena;
    PolygonCollector c(&arena);
    c.AddVertex(0, 0);
    c.AddVertex(5, 5);
    EXPECT_EQ(c.Finalize(), 2u); // two points: dropped, the count returned
    EXPECT_EQ(c.GetPointCount(), 0u);
    c.AddVertex(0, 0);
    c.AddVertex(10, 0);
    c.AddVertex(0, 10);
    c.ClosePath();
    c.ClosePath(); // already closed
    EXPECT_EQ(c.Finalize(), 4u);
    ASSERT_EQ(c.GetPolygonCount(), 1u);
    EXPECT_EQ(c.GetPolygon(0).first, 0u);
    EXPECT_EQ(c.GetPolygon(0).count, 4u);
    EXPECT_EQ(c.GetPoint(3), PointF(0, 0));
    // A curve flattened into it continues the next polygon.
    c.AddVertex(20, 0);
    FlattenQuadraticCurve(c, ToleranceParams(), 40, 40, 20, 40);
    c.FinalizePath(1, 2, false, false);
    ASSERT_EQ(c.GetPolygonCount(), 2u);
    EXPECT_EQ(c.GetPolygon(1).first, 4u);
    EXPECT_GE(c.GetPolygon(1).count, 3u);
    // Nothing of a mesh generator.
    Matrix2x4 m(2, 0, 0, 0, 0, 2, 0, 0);
    c.StretchTo(m, 0, 0, 1, 1);
    EXPECT_TRUE(m.IsIdentity());
    EXPECT_EQ(c.GetMeshCount(), 0u);
    EXPECT_EQ(c.GetVertexCount(), 0u);
}

TEST(PolygonCollector, ClearEmptiesTheArraysButKeepsTheArenaPages) {
    CountingHeap heap;
    ArenaAllocator arena(&heap);
    PolygonCollector c(&arena);
    for (int p = 0; p < 10; ++p) {
        for (int i = 0; i < 5; ++i)
            c.AddVertex(float(i), float(i * i));
        c.Finalize();
    }
    int64_t live = heap.liveBlocks;
    c.Clear();
    EXPECT_EQ(c.GetPointCount(), 0u);
    EXPECT_EQ(c.GetPolygonCount(), 0u);
    EXPECT_EQ(heap.liveBlocks, live);
    EXPECT_GT(live, 0);
}

TEST(PolygonCollector, OutOfMemoryDropsThePolygonWhole) {
    CountingHeap heap;
    ArenaAllocator arena(&heap, 64);
    PolygonCollector c(&arena);
    heap.allowance = 3; // index, point page table, one point page
    for (int i = 0; i < 40; ++i)
        c.AddVertex(float(i), 0);
    c.Finalize();
    EXPECT_TRUE(c.Failed());
    // No record may point past the points that were kept.
    for (uint32_t i = 0; i < c.GetPolygonCount(); ++i)
        EXPECT_LE(c.GetPolygon(i).first + c.GetPolygon(i).count, c.GetPointCount());
}

} // namespace
} // namespace Render
} // namespace Rediduduv
