// GPU fences over event queries with a device query latency above 0: retirement in frame order,
// the current frame's fence, waits that end the frame and block until the GPU passed it, the
// no-wait configuration, query recycling, and frame-number fences on a deferred context.
#include <gtest/gtest.h>

#include "render/d3d11/RenderSync.h"
#include "tests/render/d3d11/D3D1xTestSupport.h"

using namespace Rediduduv;
using namespace Rediduduv::Render;
namespace Gpu = Rediduduv::Platform::Gpu;

namespace {

class D3D1xRenderSyncTest : public D3D1x::Testing::D3D1xDeviceFixture {
protected:
    void Start(uint32_t latency, uint32_t config = D3D1x::HAL::kConfigLazyShaders, bool deferred = false) {
        sync.Adopt(new D3D1x::RenderSync());
        StartDevice(config, sync.Get(), deferred);
        device->SetQueryLatency(latency);
        ASSERT_EQ(hal->GetRenderSync(), sync.Get());
    }
    // One frame whose resources take the pending fence into *slot. The flush stands for the
    // present that ends a real frame; the read-back lets the GPU catch up, so only the device's
    // query latency (counted in ended queries and flushes) holds fences back.
    void Frame(FenceHandle** slot) {
        sync->BeginFrame();
        RenderSync::GetPendingFence(sync.Get(), slot);
        sync->IssuePendingFence(RenderSync::kFenceEndScene);
        sync->EndFrame();
        immediate->Flush();
        ReadPixels();
    }
    void TearDown() override {
        D3D1xDeviceFixture::TearDown();
        sync = nullptr;
    }

    Ptr<D3D1x::RenderSync> sync;
};

TEST_F(D3D1xRenderSyncTest, FencesRetireInFrameOrderAfterTheQueryLatency) {
    Start(3);
    EXPECT_EQ(sync->GetFenceLag(), 10);
    EXPECT_EQ(sync->GetQueryPool().GetCreatedCount(), 4u);
    FenceHandle* a = nullptr;
    FenceHandle* b = nullptr;
    sync->BeginFrame();
    RenderSync::GetPendingFence(sync.Get(), &a);
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->GetFence()->IsPending(2)); // not issued yet
    sync->IssuePendingFence(RenderSync::kFenceEndScene);
    {
        // The current frame's query has not been ended: pending without asking the device.
        Gpu::CallLog log;
        Gpu::ScopedCallLog scope(&log);
        EXPECT_TRUE(a->GetFence()->IsPending(2));
        EXPECT_EQ(log.Count("GetData"), 0u);
    }
    sync->EndFrame();
    EXPECT_TRUE(a->GetFence()->IsPending(2));
    Frame(&b);
    int aRetired = -1, bRetired = -1;
    for (int frame = 0; frame < 12 && bRetired < 0; ++frame) {
        FenceHandle* scratch = nullptr;
        Frame(&scratch);
        FenceHandle::Release(scratch);
        if (aRetired < 0 && !a->HasFence())
            aRetired = frame;
        if (bRetired < 0 && !b->HasFence())
            bRetired = frame;
    }
    // Not at once (the device holds each query back), and never the newer first.
    EXPECT_GT(aRetired, 0);
    EXPECT_GE(bRetired, aRetired);
    EXPECT_GE(aRetired, 0);
    FenceHandle::Release(a);
    FenceHandle::Release(b);
    // Steady frames recycle their queries.
    uint32_t created = sync->GetQueryPool().GetCreatedCount();
    for (int frame = 0; frame < 40; ++frame) {
        FenceHandle* scratch = nullptr;
        Frame(&scratch);
        FenceHandle::Release(scratch);
    }
    EXPECT_EQ(sync->GetQueryPool().GetCreatedCount(), created);
}

TEST_F(D3D1xRenderSyncTest, WaitingOnTheCurrentFrameEndsItAndBlocksUntilPassed) {
    Start(4);
    FenceHandle* a = nullptr;
    sync->BeginFrame();
    RenderSync::GetPendingFence(sync.Get(), &a);
    sync->IssuePendingFence(RenderSync::kFenceEndScene);
    Gpu::CallLog log;
    {
        Gpu::ScopedCallLog scope(&log);
        EXPECT_TRUE(a->GetFence()->Wait(2));
    }
    int end = log.Find("End");
    int data = log.Find("GetData");
    ASSERT_GE(end, 0);
    ASSERT_GE(data, 0);
    EXPECT_LT(end, data);
    EXPECT_GE(log.Count("Flush"), 1u);
    EXPECT_FALSE(a->GetFence()->IsPending(2));
    sync->EndFrame();
    FenceHandle::Release(a);
}

TEST_F(D3D1xRenderSyncTest, NoWaitOnTheFrameBeingBuiltWhenConfigured) {
    Start(1, D3D1x::HAL::kConfigLazyShaders | D3D1x::RenderSync::kConfigNoWaitOnCurrent);
    FenceHandle* a = nullptr;
    sync->BeginFrame();
    RenderSync::GetPendingFence(sync.Get(), &a);
    sync->IssuePendingFence(RenderSync::kFenceEndScene);
    EXPECT_FALSE(a->GetFence()->Wait(2));
    sync->EndFrame();
    // Ended now: the wait polls it through.
    EXPECT_TRUE(a->GetFence()->Wait(2));
    FenceHandle::Release(a);
}

TEST_F(D3D1xRenderSyncTest, DeferredFencesAreFrameNumbersPassedAfterTheLag) {
    Start(0, D3D1x::HAL::kConfigLazyShaders, true);
    ASSERT_TRUE(sync->IsDeferred());
    EXPECT_EQ(sync->GetCurrentFence(), nullptr);
    sync->BeginFrame();
    uint64_t n = sync->GetFrameCounter();
    uint64_t fence = sync->InsertFence(2);
    EXPECT_EQ(fence, n + 1);
    sync->EndFrame();
    while (sync->GetFrameCounter() < n + 11) {
        sync->BeginFrame();
        sync->EndFrame();
    }
    EXPECT_TRUE(sync->IsFencePending(2, fence, nullptr));
    EXPECT_FALSE(sync->WaitFence(2, fence, nullptr)); // never blocks
    sync->BeginFrame();
    sync->EndFrame();
    EXPECT_EQ(sync->GetFrameCounter(), n + 12);
    EXPECT_FALSE(sync->IsFencePending(2, fence, nullptr));
    EXPECT_TRUE(sync->WaitFence(2, fence, nullptr));
    uint64_t late = sync->InsertFence(2);
    EXPECT_TRUE(sync->IsFencePending(2, late, nullptr));
    hal->ShutdownHAL();
    EXPECT_EQ(sync->GetFenceLag(), -1);
    EXPECT_FALSE(sync->IsFencePending(2, late, nullptr));
}

} // namespace
