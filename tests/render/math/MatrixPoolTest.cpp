// The matrix pool: block sizes by element flags, handle pages, reference counting, setters that
// re-lay blocks out, and compaction keeping handles valid.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "render/math/MatrixPool.h"

using namespace Rediduduv;
using namespace Rediduduv::Render;

TEST(MatrixPool, BlockSizeFollowsElementFlags) {
    MatrixPool pool(nullptr);
    struct Case {
        uint8_t flags;
        uint32_t bytes;
    } cases[] = {{0x00, 48}, {0x01, 80}, {0x03, 112}, {0x08, 112}, {0x10, 64}, {0x1F, 224}};
    for (const Case& c : cases) {
        MatrixHandle h = (c.flags & 0x10) ? pool.CreateMatrix3D(Matrix3x4::Identity, c.flags)
                                          : pool.CreateIdentity(c.flags);
        ASSERT_FALSE(h.IsNull());
        EXPECT_EQ(h.GetBlockBytes(), c.bytes) << int(c.flags);
        EXPECT_EQ(h.GetFlags(), c.flags);
    }
}

TEST(MatrixPool, ElementsReadBackAndDefaultWhenAbsent) {
    MatrixPool pool(nullptr);
    Cxform cx(0.5f, 1, 1, 1, 10, 0, 0, 0);
    Matrix2x4 m = Matrix2x4::Translation(5, 7);
    MatrixHandle h = pool.CreateMatrix(m, cx, MatrixHandle::kHasCxform | MatrixHandle::kHasTexture1);
    EXPECT_EQ(h.GetMatrix(), m);
    EXPECT_EQ(h.GetCxform(), cx);
    EXPECT_EQ(h.GetElement(0), Matrix2x4::Identity);
    EXPECT_EQ(h.GetElement(1), Matrix2x4::Identity);
    EXPECT_EQ(h.GetMatrix3D(), Matrix3x4::Identity); // a 2D handle has no 3D matrix

    MatrixHandle plain = pool.CreateMatrix(m);
    EXPECT_EQ(plain.GetCxform(), Cxform::Identity);
    EXPECT_TRUE(plain.SetCxform(Cxform::Identity));
    EXPECT_EQ(plain.GetBlockBytes(), 48u); // an identity colour transform adds nothing
    EXPECT_EQ(plain.GetUserData(), nullptr);
}

TEST(MatrixPool, CountsReferencesAndFreesHandlePages) {
    MatrixPool pool(nullptr);
    {
        MatrixHandle a = pool.CreateIdentity();
        MatrixHandle b = a;
        EXPECT_EQ(a.GetRefCount(), 2);
        b.Release();
        b.Release(); // a released handle is the null handle: nothing more to drop
        EXPECT_EQ(a.GetRefCount(), 1);
        EXPECT_EQ(pool.GetGarbage(), 0u);
        a.Release();
        EXPECT_EQ(pool.GetGarbage(), 48u);
        EXPECT_EQ(pool.GetHandlePageCount(), 0u);
    }
    std::vector<MatrixHandle> handles;
    for (int i = 0; i < 250; ++i)
        handles.push_back(pool.CreateIdentity());
    EXPECT_EQ(pool.GetHandlePageCount(), 2u); // the 250th opens a second page
    handles.resize(249);
    EXPECT_EQ(pool.GetHandlePageCount(), 1u);
    handles.clear();
    EXPECT_EQ(pool.GetHandlePageCount(), 0u);

    MatrixHandle null;
    EXPECT_TRUE(null.IsNull());
    null.Release();
    EXPECT_EQ(null.GetMatrix(), Matrix2x4::Identity);
    EXPECT_FALSE(null.SetMatrix(Matrix2x4::Translation(1, 1))); // the shared null is never written
    EXPECT_EQ(MatrixHandle().GetMatrix(), Matrix2x4::Identity);
}

TEST(MatrixPool, SettersSwitchBetween2DAnd3DKeepingElements) {
    MatrixPool pool(nullptr);
    MatrixHandle h = pool.CreateMatrix(Matrix2x4::Translation(5, 5));
    EXPECT_TRUE(h.SetMatrix3D(Matrix3x4::Identity)); // identity 3D leaves the 2D matrix
    EXPECT_FALSE(h.Has3D());
    EXPECT_EQ(h.GetMatrix().Tx(), 5.0f);

    Cxform cx(1, 1, 1, 0.5f, 0, 0, 0, 0);
    ASSERT_TRUE(h.SetCxform(cx));
    uint8_t data[64];
    for (int i = 0; i < 64; ++i)
        data[i] = uint8_t(i);
    ASSERT_TRUE(h.SetUserData(data, 200)); // longer than the element: clipped to 64 bytes
    Matrix2x4 tex = Matrix2x4::Scaling(2, 3);
    ASSERT_TRUE(h.SetElement(tex, 0));
    MatrixHandle copy = h;

    Matrix3x4 m3;
    m3.M[2][3] = 9;
    ASSERT_TRUE(h.SetMatrix3D(m3));
    EXPECT_TRUE(copy.Has3D()); // both handles share the slot
    EXPECT_EQ(h.GetMatrix3D(), m3);
    EXPECT_TRUE(h.SetMatrix(Matrix2x4::Identity)); // identity 2D leaves the 3D matrix
    EXPECT_TRUE(h.Has3D());
    ASSERT_TRUE(h.SetMatrix(Matrix2x4::Translation(1, 2)));
    EXPECT_FALSE(h.Has3D());
    EXPECT_EQ(h.GetMatrix(), Matrix2x4::Translation(1, 2));
    EXPECT_EQ(h.GetCxform(), cx);
    EXPECT_EQ(h.GetElement(0), tex);
    EXPECT_EQ(std::memcmp(h.GetUserData(), data, 64), 0);
    EXPECT_EQ(h.GetRefCount(), 2);
}

TEST(MatrixPool, CompactionReclaimsPagesAndKeepsHandlesValid) {
    MatrixPool pool(nullptr);
    std::vector<MatrixHandle> handles;
    for (int i = 0; i < 1000; ++i)
        handles.push_back(pool.CreateMatrix(Matrix2x4::Translation(float(i), 0)));
    uint64_t pages = pool.GetPageCount();
    EXPECT_GE(pages, 12u);
    // Drop three of every four: the survivors must read the same after blocks move.
    std::vector<MatrixHandle> kept;
    for (int i = 0; i < 1000; ++i)
        if (i % 4 == 0)
            kept.push_back(handles[i]);
    handles.clear();
    EXPECT_GT(pool.GetGarbage(), 0u);
    for (int i = 0; i < 400; ++i)
        kept.push_back(pool.CreateMatrix(Matrix2x4::Translation(float(5000 + i), 0)));
    EXPECT_LT(pool.GetPageCount(), pages + 4); // reclaimed room instead of growing freely
    for (size_t i = 0; i < 250; ++i)
        EXPECT_EQ(kept[i].GetMatrix().Tx(), float(i * 4)) << i;
    for (size_t i = 0; i < 400; ++i)
        EXPECT_EQ(kept[250 + i].GetMatrix().Tx(), float(5000 + i)) << i;
    EXPECT_LE(pool.GetGarbage(), pool.GetCapacity());
}

TEST(MatrixPool, FreedSlotsAreReusedBeforeANewPage) {
    MatrixPool pool(nullptr);
    std::vector<MatrixHandle> handles;
    for (size_t i = 0; i < MatrixPool::kSlotsPerHandlePage; ++i)
        handles.push_back(pool.CreateIdentity());
    EXPECT_EQ(pool.GetHandlePageCount(), 1u);
    handles[100].Release();
    handles[100] = pool.CreateMatrix(Matrix2x4::Translation(7, 0));
    EXPECT_EQ(pool.GetHandlePageCount(), 1u); // the freed slot served the new handle
    EXPECT_EQ(handles[100].GetMatrix().Tx(), 7.0f);
    handles.push_back(pool.CreateIdentity());
    EXPECT_EQ(pool.GetHandlePageCount(), 2u);
}

// 84 bare blocks of 48 bytes fill a page's 4064 bytes but for 32.
TEST(MatrixPool, ReLayoutThatCompactsReadsTheMovedBlockThroughItsSlot) {
    MatrixPool pool(nullptr);
    std::vector<MatrixHandle> handles;
    for (int i = 0; i < 84 * 3; ++i)
        handles.push_back(pool.CreateMatrix(Matrix2x4::Translation(float(i), float(-i))));
    ASSERT_EQ(pool.GetPageCount(), 3u);
    // Dead blocks at the start of the oldest page: enough garbage for the next pass, which
    // moves every survivor of that page down. The new block is then cut right where the
    // re-laid-out handle's block stood before it moved.
    for (int i = 0; i < 41; ++i)
        handles[i].Release();
    Cxform cx;
    cx.M[0][0] = 0.5f;
    ASSERT_TRUE(handles[43].SetCxform(cx)); // needs 80 bytes: no page has them before compaction
    EXPECT_EQ(pool.GetPageCount(), 3u);     // room came from compaction, not a new page
    EXPECT_EQ(handles[43].GetRefCount(), 1);
    EXPECT_EQ(handles[43].GetCxform(), cx);
    EXPECT_EQ(handles[43].GetMatrix(), Matrix2x4::Translation(43, -43));
    EXPECT_EQ(pool.GetGarbage(), 48u); // only the old block of handle 43
    for (int i = 41; i < 84 * 3; ++i)
        EXPECT_EQ(handles[i].GetMatrix(), Matrix2x4::Translation(float(i), float(-i))) << i;
}
