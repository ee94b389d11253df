// Fences and frames of the render sync: pending fences, issue rules, lagged retirement and
// handles that outlive their fences.
#include <gtest/gtest.h>

#include "render/context/FenceObjectPool.h"
#include "render/context/RenderSync.h"
#include "render/primitives/VertexFormat.h"
#include "support/render/MeshTestHAL.h"

using namespace Rediduduv;
using namespace Rediduduv::Render;
using Rediduduv::Test::LaggedRenderSync;
using Rediduduv::Test::MeshTestHAL;

namespace {

// The sync belongs to the HAL, which is why the HAL is declared first: the reference is bound
// through its sync member.
struct RenderSyncFixture : ::testing::Test {
    MeshTestHAL hal{MeshCacheParams(), 4096, 4096, 0};
    LaggedRenderSync& sync = *hal.sync;
};

} // namespace

// Both calls return the same handle, yet each hands out its own reference, so a and b are released
// separately at the end.
TEST_F(RenderSyncFixture, PendingFenceIsSharedUntilIssued) {
    sync.BeginFrame();
    FenceHandle* a = nullptr;
    FenceHandle* b = nullptr;
    RenderSync::GetPendingFence(&sync, &a);
    RenderSync::GetPendingFence(&sync, &b);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_TRUE(a->GetFence()->IsPending(1));
    EXPECT_FALSE(a->GetFence()->IsNewerThan(*a->GetFence()));

    sync.IssuePendingFence(RenderSync::kFenceAfterDraw); // below the minimum type 2
    EXPECT_EQ(sync.GetPendingHandle(), a);
    sync.IssuePendingFence(RenderSync::kFenceEndScene);
    EXPECT_EQ(sync.GetPendingHandle(), nullptr);
    EXPECT_NE(a->GetFence()->GetApiId(), Fence::kNotIssued);

    FenceHandle* c = nullptr;
    RenderSync::GetPendingFence(&sync, &c);
    EXPECT_NE(c, a);
    // Waiting on the unissued fence issues it and asks the caller to come back.
    EXPECT_FALSE(c->GetFence()->Wait(1));
    // The first Wait returned false but issued the fence, which empties the pending slot. The
    // second Wait can then succeed. Having been issued later, c counts as newer than a.
    EXPECT_EQ(sync.GetPendingHandle(), nullptr);
    EXPECT_TRUE(c->GetFence()->IsNewerThan(*a->GetFence()));
    EXPECT_TRUE(c->GetFence()->Wait(1));
    sync.EndFrame();
    FenceHandle::Release(a);
    FenceHandle::Release(b);
    FenceHandle::Release(c);
}

// With a lag of 3, a fence issued at tick 1 passes at tick 4. The fourth frame therefore retires
// frame 0 alone, while the fences of frames 1 and 2 still have ticks to go.
TEST_F(RenderSyncFixture, FramesRetireInOrderOnceTheirEndFencePasses) {
    sync.SetLag(3);
    FenceHandle* used[3] = {};
    for (int f = 0; f < 3; ++f) {
        sync.BeginFrame();
        RenderSync::GetPendingFence(&sync, &used[f]);
        sync.IssuePendingFence(RenderSync::kFenceEndScene);
        EXPECT_TRUE(sync.EndFrame());
    }
    // Frame 0's end fence was issued at tick 1 and passes at tick 4.
    EXPECT_EQ(sync.GetFramesInFlight(), 3);
    sync.BeginFrame();
    sync.EndFrame();
    EXPECT_EQ(sync.GetFramesInFlight(), 3); // frame 0 retired, frame 3 added
    // Retirement takes the fence away from the handle, but the handle itself stays valid because
    // the test still holds a reference.
    EXPECT_FALSE(used[0]->HasFence());
    EXPECT_TRUE(used[1]->HasFence());
    EXPECT_TRUE(used[2]->HasFence());
    for (FenceHandle* h : used)
        FenceHandle::Release(h);
}

// EndFrame without an open frame returns false. The only frame stays in flight after it ends, and
// ending a second one retires it, so the count remains 1.
TEST_F(RenderSyncFixture, EndFrameOfTheOnlyFrameRetiresNothing) {
    EXPECT_FALSE(sync.EndFrame());
    sync.BeginFrame();
    EXPECT_TRUE(sync.EndFrame());
    EXPECT_EQ(sync.GetFramesInFlight(), 1);
    EXPECT_FALSE(sync.IsFrameOpen());
    sync.BeginFrame();
    sync.EndFrame();
    EXPECT_EQ(sync.GetFramesInFlight(), 1);
}

TEST_F(RenderSyncFixture, ReleasingTheHALDetachesEveryFence) {
    // A lag this long keeps the frames from retiring on their own, so the lost fences below are
    // the effect of SetHAL(nullptr).
    sync.SetLag(100);
    sync.BeginFrame();
    FenceHandle* issued = nullptr;
    RenderSync::GetPendingFence(&sync, &issued);
    sync.IssuePendingFence(RenderSync::kFenceEndScene);
    // Requested after the first fence was issued, so this is a separate handle and not another
    // reference to the first.
    FenceHandle* pending = nullptr;
    RenderSync::GetPendingFence(&sync, &pending);
    sync.EndFrame();
    sync.BeginFrame();
    sync.EndFrame();
    EXPECT_EQ(sync.GetFramesInFlight(), 2);

    EXPECT_TRUE(sync.SetHAL(nullptr));
    EXPECT_EQ(sync.GetFramesInFlight(), 0);
    EXPECT_FALSE(issued->HasFence());
    EXPECT_FALSE(pending->HasFence());
    FenceHandle::Release(issued);
    FenceHandle::Release(pending);

    // A HAL that answers another sync is refused.
    MeshTestHAL other{MeshCacheParams(), 1024, 1024};
    EXPECT_FALSE(sync.SetHAL(&other));
    EXPECT_TRUE(sync.SetHAL(&hal));
    EXPECT_EQ(sync.GetMinimumFenceType(), 2);
}

// 70000 extra references go past 65535. With the two already held the count is 70002, which a
// 16-bit counter would show as 4466.
TEST_F(RenderSyncFixture, HandleCountsPassSixteenBits) {
    sync.BeginFrame();
    FenceHandle* h = nullptr;
    RenderSync::GetPendingFence(&sync, &h);
    for (int i = 0; i < 70000; ++i)
        h->AddRef();
    EXPECT_EQ(h->GetRefCount(), 70002u); // the sync's, the slot's and ours
    // Dropping exactly the references added above must leave the fence attached, since the
    // original holders remain.
    for (int i = 0; i < 70000; ++i)
        h->Release();
    EXPECT_TRUE(h->HasFence());
    sync.IssuePendingFence(RenderSync::kFenceEndScene);
    sync.EndFrame();
    FenceHandle::Release(h);
}

TEST_F(RenderSyncFixture, SteadyFramesReuseTheirRecords) {
    // These ten frames let the pool reach its steady size before it is measured. The thousand that
    // follow must add no block, which even a small leak per frame would eventually cause.
    for (int f = 0; f < 10; ++f) {
        sync.BeginFrame();
        FenceHandle* h = nullptr;
        RenderSync::GetPendingFence(&sync, &h);
        sync.IssuePendingFence(RenderSync::kFenceEndScene);
        sync.EndFrame();
        FenceHandle::Release(h);
    }
    uint32_t blocks = sync.GetPoolBlockCount();
    for (int f = 0; f < 1000; ++f) {
        sync.BeginFrame();
        FenceHandle* h = nullptr;
        RenderSync::GetPendingFence(&sync, &h);
        sync.IssuePendingFence(RenderSync::kFenceEndScene);
        sync.EndFrame();
        FenceHandle::Release(h);
    }
    EXPECT_EQ(sync.GetPoolBlockCount(), blocks);
}

namespace {

// Raises the shared counter when constructed and lowers it when destroyed, so the tests can tell a
// destroyed object from a pooled one.
class CountedFenceObject : public FenceApiObject {
public:
    explicit CountedFenceObject(int* live) : live_(live) { ++*live_; }
    ~CountedFenceObject() override { --*live_; }

private:
    int* live_;
};

// Keeps two counts: live falls when an object is destroyed, while created only rises. A recycled
// object changes neither.
class CountingFencePool : public FenceObjectPool {
public:
    explicit CountingFencePool(uint32_t prefill) : FenceObjectPool(prefill) {}
    int live = 0;
    int created = 0;
    bool refuse = false;

protected:
    // A refused creation returns null before counting, which is how the tests imitate a device
    // that cannot make the object.
    FenceApiObject* Create() override {
        if (refuse)
            return nullptr;
        ++created;
        return new CountedFenceObject(&live);
    }
};

} // namespace

TEST(FenceObjectPool, RecyclesObjectsWhileActive) {
    CountingFencePool pool(2);
    EXPECT_EQ(pool.Take(), nullptr); // inactive until filled
    EXPECT_TRUE(pool.Fill());
    EXPECT_EQ(pool.GetLiveCount(), 2u);
    EXPECT_EQ(pool.GetPooledCount(), 2u);

    FenceApiObject* a = pool.Take();
    FenceApiObject* b = pool.Take();
    FenceApiObject* c = pool.Take(); // the prefill is used up: a new one
    ASSERT_TRUE(a && b && c);
    // Two objects come from the prefill and the third is made on demand, giving 3.
    EXPECT_EQ(pool.created, 3);
    EXPECT_EQ(pool.GetLiveCount(), 3u);
    EXPECT_EQ(pool.GetPooledCount(), 0u);

    pool.GiveBack(c);
    EXPECT_EQ(pool.GetPooledCount(), 1u);
    EXPECT_EQ(pool.Take(), c); // the most recently returned comes first
    pool.GiveBack(c);

    // Cleared: pooled objects go now, taken ones when given back.
    pool.Clear();
    // Of three live objects only c was in the pool, so clearing leaves 2. The inactive pool then
    // destroys a and b on return instead of keeping them.
    EXPECT_EQ(pool.live, 2);
    EXPECT_EQ(pool.Take(), nullptr);
    pool.GiveBack(a);
    pool.GiveBack(b);
    EXPECT_EQ(pool.live, 0);
    EXPECT_EQ(pool.GetLiveCount(), 0u);
}

TEST(FenceObjectPool, ReportsObjectsTheDeviceCannotMake) {
    CountingFencePool pool(3);
    pool.refuse = true;
    // A failed fill still activates the pool, so a later Take can try to create an object again
    // once the device allows it.
    EXPECT_FALSE(pool.Fill());
    EXPECT_TRUE(pool.IsActive());
    EXPECT_EQ(pool.Take(), nullptr);
    pool.refuse = false;
    FenceApiObject* o = pool.Take();
    ASSERT_NE(o, nullptr);
    // An object another holder still keeps stays out of the pool.
    o->AddRef();
    // The first GiveBack only drops one of two references. The second finds no other holder and
    // puts the object back into the pool.
    pool.GiveBack(o);
    EXPECT_EQ(pool.GetPooledCount(), 0u);
    pool.GiveBack(o);
    EXPECT_EQ(pool.GetPooledCount(), 1u);
}
