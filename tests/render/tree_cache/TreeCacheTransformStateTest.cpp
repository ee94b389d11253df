// The 3D transform state the tree cache hands down, the first-rectangle lane mask and the
// rectangle list's overlap test.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "render/context/tree/NodeStates.h"
#include "render/tree_cache/LaneMask.h"
#include "render/tree_cache/TreeCacheRectList.h"
#include "render/tree_cache/TreeCacheTransformState.h"

using namespace Rediduduv::Render;

TEST(TreeCacheTransformState, ThreeDStateCarriesTheWholeTransformIn3D) {
    ViewMatrixState view(Matrix3x4::Identity);
    ProjectionMatrixState projection(Matrix4x4::Identity);
    TreeCacheTransformState source;
    source.visibleRect = RectF(1, 2, 3, 4);
    source.matrix2D = Matrix2x4::Translation(7, 9);
    source.cxform = Cxform(0.5f, 1, 1, 0.25f, 0, 0, 0, 0.1f);
    source.SetViewState(&view);
    source.SetProjectionState(&projection);
    Matrix3x4 m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12);

    TreeCacheTransformState s(source, m);
    EXPECT_EQ(s.matrix2D, Matrix2x4::Identity);
    EXPECT_EQ(s.matrix3D, m);
    EXPECT_EQ(s.cxform, source.cxform);
    EXPECT_EQ(s.visibleRect, source.visibleRect);
    EXPECT_EQ(s.viewState, &view);
    EXPECT_EQ(s.projectionState, &projection);
    // The pending recompute passes on: the first request computes projection x view.
    EXPECT_EQ(s.viewProjectionDirty, 1);
    Matrix4x4 p(2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1);
    ProjectionMatrixState scaled(p);
    s.SetProjectionState(&scaled);
    EXPECT_EQ(s.GetViewProjection().M[0][0], 2.0f);
    EXPECT_EQ(s.viewProjectionDirty, 0);
    s.SetViewState(nullptr);
    EXPECT_EQ(s.GetViewProjection().M[0][0], 1.0f); // a missing state gives the identity
}

TEST(TreeCacheLaneMask, IsTheSameSixteenBytesOnEveryCallAndThread) {
    const uint32_t expected[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0u, 0u};
    LaneMask a, b;
    std::thread t1([&] { a = FirstRectangleLaneMask(); });
    std::thread t2([&] { b = FirstRectangleLaneMask(); });
    t1.join();
    t2.join();
    LaneMask c = FirstRectangleLaneMask();
    EXPECT_EQ(std::memcmp(a.lanes, expected, 16), 0);
    EXPECT_EQ(std::memcmp(b.lanes, expected, 16), 0);
    EXPECT_EQ(std::memcmp(c.lanes, expected, 16), 0);
    EXPECT_EQ(sizeof(LaneMask), 16u);
}

TEST(TreeCacheRectList, OverlapTestTable) {
    struct Case {
        RectF query;
        bool overlaps;
    } cases[] = {
        {RectF(5, 5, 6, 6), true},      // inside the first
        {RectF(10, 0, 20, 10), false},  // touches the first's right edge only
        {RectF(0, 10, 10, 20), false},  // touches its bottom edge only
        {RectF(9, 9, 11, 11), true},    // overlaps a corner
        {RectF(31, 31, 32, 32), true},  // inside the third (odd last block)
        {RectF(40, 40, 50, 50), false}, // outside everything
        {RectF(5, 5, 5, 6), false},     // empty query
        {RectF(21, 21, 22, 22), true},  // inside the second
    };
    TreeCacheRectList list;
    list.Add(RectF(0, 0, 10, 10));
    list.Add(RectF(20, 20, 25, 25));
    list.Add(RectF(30, 30, 35, 35));
    list.Add(RectF(50, 50, 50, 60)); // empty: not stored
    EXPECT_EQ(list.GetCount(), 3u);
    for (const Case& c : cases)
        EXPECT_EQ(list.Overlaps(c.query), c.overlaps) << c.query.x1 << "," << c.query.y1;
}

TEST(TreeCacheRectList, GrowsPastItsInlineRoom) {
    TreeCacheRectList list;
    for (int i = 0; i < 75; ++i)
        ASSERT_TRUE(list.Add(RectF(float(i * 10), 0, float(i * 10 + 5), 5)));
    EXPECT_EQ(list.GetCount(), 75u);
    EXPECT_TRUE(list.Overlaps(RectF(741, 1, 742, 2)));  // the 75th, alone in its block
    EXPECT_TRUE(list.Overlaps(RectF(1, 1, 2, 2)));      // the first, after the copy
    EXPECT_FALSE(list.Overlaps(RectF(746, 1, 749, 2))); // in a gap
}

// A container gathers its children's rectangles every frame: the storage the first frame grew
// stays with the owner's store, and the next lists start in it and keep every rectangle.
TEST(TreeCacheRectList, AStoreKeepsTheGrownStorageForTheNextList) {
    TreeCacheRectList::Store store;
    auto fill = [&](int n, float shift) {
        TreeCacheRectList list(&store);
        for (int i = 0; i < n; ++i)
            EXPECT_TRUE(list.Add(RectF(float(i * 10) + shift, 0, float(i * 10 + 5) + shift, 5)));
        EXPECT_EQ(store.GetCapacity(), 0u); // taken by the list while it lives
        EXPECT_TRUE(
            list.Overlaps(RectF(float((n - 1) * 10) + shift + 1, 1, float((n - 1) * 10) + shift + 2, 2)));
        EXPECT_TRUE(list.Overlaps(RectF(shift + 1, 1, shift + 2, 2)));
        EXPECT_FALSE(list.Overlaps(RectF(shift + 6, 1, shift + 9, 2)));
    };
    fill(1000, 0);
    const size_t kept = store.GetCapacity();
    EXPECT_GE(kept, 1000u);
    fill(1000, 3); // the same size again: no growth, the same capacity comes back
    EXPECT_EQ(store.GetCapacity(), kept);
    fill(10, 1); // fewer than the inline room still hands the kept storage back
    EXPECT_EQ(store.GetCapacity(), kept);
}
