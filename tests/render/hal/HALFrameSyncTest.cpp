// The HAL base's frames and scenes drive the render sync and the mesh cache: each frame begins
// and ends in both, in order, a scene's end issues the sync's end-of-scene fence, and the cache
// is the render queue's first lock hook. The Direct3D 11 HAL hands out the ones it is given.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gpu/Gpu.h"
#include "render/context/RenderSync.h"
#include "render/d3d11/HAL.h"
#include "render/hal/HAL.h"
#include "render/primitives/MeshCache.h"
#include "support/render/LaggedRenderSync.h"
#include "support/render/MemoryMeshCache.h"
#include "support/render/RecordingHAL.h"

using namespace Rediduduv;
using namespace Rediduduv::Render;

namespace {

using FrameSyncLog = std::vector<std::string>;

// Each override logs before it calls the base, so anything the base call sets off appears after
// its cause in the log.
class FrameSyncLoggingSync : public Test::LaggedRenderSync {
public:
    explicit FrameSyncLoggingSync(FrameSyncLog* log) : log_(log) {}
    void BeginFrame() override {
        log_->push_back("sync begin");
        LaggedRenderSync::BeginFrame();
    }
    bool EndFrame() override {
        log_->push_back("sync end");
        return LaggedRenderSync::EndFrame();
    }
    // In these tests type 2 is the fence of a scene's end, and type 1 is the one that follows
    // "sync end" in the frame's end.
    uint64_t InsertFence(uint32_t type) override {
        log_->push_back("fence " + std::to_string(type));
        return LaggedRenderSync::InsertFence(type);
    }

private:
    FrameSyncLog* log_;
};

// Shares the log of the sync, so the two sets of calls can be ordered against each other.
class FrameSyncLoggingCache : public Test::MemoryMeshCache {
public:
    explicit FrameSyncLoggingCache(FrameSyncLog* log)
        : MemoryMeshCache(MeshCacheParams(), 1024, 1024), log_(log) {}
    void BeginFrame() override { log_->push_back("cache begin"); }
    void EndFrame() override {
        log_->push_back("cache end");
        MemoryMeshCache::EndFrame();
    }

private:
    FrameSyncLog* log_;
};

class FrameSyncHAL : public Test::RecordingHAL {
public:
    FrameSyncHAL() : cache(&log) {
        sync.Adopt(new FrameSyncLoggingSync(&log));
        // The base HAL does not make this connection, so the fixture ties the sync to itself here
        // and undoes it in the destructor, before the HAL it points to is gone.
        sync->SetHAL(this);
    }
    ~FrameSyncHAL() override { sync->SetHAL(nullptr); }

    MeshCache* GetMeshCache() override { return &cache; }
    RenderSync* GetRenderSync() override { return sync.Get(); }

    // Must stay the first member: the cache and the sync receive its address while they are
    // constructed and may write to it until they are destroyed.
    FrameSyncLog log;
    FrameSyncLoggingCache cache;
    Ptr<FrameSyncLoggingSync> sync;
};

TEST(HALFrameSync, FrameAndSceneReachSyncAndCacheInOrder) {
    FrameSyncHAL hal;
    ASSERT_TRUE(hal.InitHAL(HALInitParams()));
    ASSERT_TRUE(hal.BeginFrame());
    EXPECT_TRUE(hal.sync->IsFrameOpen());
    ASSERT_TRUE(hal.BeginScene());
    // A resource drawn in the scene holds the pending fence; the scene's end issues it.
    FenceHandle* drawn = nullptr;
    // Stands in for a drawn resource. The handle comes with a reference that the test has to
    // release, and holding it makes the fence pending, so the scene's end has something to issue.
    RenderSync::GetPendingFence(hal.sync.Get(), &drawn);
    ASSERT_NE(drawn, nullptr);
    ASSERT_TRUE(hal.EndScene());
    EXPECT_EQ(hal.sync->GetPendingHandle(), nullptr);
    hal.EndFrame();
    EXPECT_FALSE(hal.sync->IsFrameOpen());
    FenceHandle::Release(drawn);

    // The cache's frame encloses the sync's: it begins first and ends last, after the frame's
    // fence has been inserted.
    const FrameSyncLog expected = {"cache begin", "sync begin", "fence 2",
                                   "sync end",    "fence 1",    "cache end"};
    EXPECT_EQ(hal.log, expected);
}

TEST(HALFrameSync, MeshCacheIsTheQueuesFirstLockHookFromFrameStart) {
    FrameSyncHAL hal;
    ASSERT_TRUE(hal.InitHAL(HALInitParams()));
    // Initialisation alone does not hook the cache; the first BeginFrame does.
    EXPECT_EQ(hal.cache.GetRenderQueueHooks(), nullptr);
    ASSERT_TRUE(hal.BeginFrame());
    RenderQueueHooks* hooks = hal.GetRenderQueueHooks();
    EXPECT_EQ(hal.cache.GetRenderQueueHooks(), hooks);
    EXPECT_EQ(hooks->Hooks[0], &hal.cache);
    hal.EndFrame();
    ASSERT_TRUE(hal.BeginFrame()); // the same record again: nothing changes
    EXPECT_EQ(hooks->Hooks[0], &hal.cache);
    hal.EndFrame();
    // Shutdown unhooks the cache, which may outlive the HAL's record.
    ASSERT_TRUE(hal.ShutdownHAL());
    EXPECT_EQ(hal.cache.GetRenderQueueHooks(), nullptr);
    // The record belongs to the HAL object, which still exists here, so the pointer taken earlier
    // can be read after the shutdown.
    EXPECT_EQ(hooks->Hooks[0], nullptr);
}

TEST(HALFrameSync, OutOfOrderCallsLeaveSyncAndCacheAlone) {
    FrameSyncHAL hal;
    EXPECT_FALSE(hal.BeginFrame()); // not initialised
    hal.EndFrame();
    EXPECT_FALSE(hal.EndScene());
    EXPECT_TRUE(hal.log.empty());
    ASSERT_TRUE(hal.InitHAL(HALInitParams()));
    hal.EndFrame(); // no frame open
    ASSERT_TRUE(hal.BeginFrame());
    // Drops the lines of the frame's start, so that the empty log below speaks for EndScene alone.
    hal.log.clear();
    EXPECT_FALSE(hal.EndScene()); // no scene open: no fence
    EXPECT_TRUE(hal.log.empty());
    hal.EndFrame();
    hal.log.clear();
    ASSERT_TRUE(hal.PrepareForReset());
    EXPECT_FALSE(hal.BeginFrame());
    // A frame refused during a reset must not start one in the cache or the sync either, since no
    // EndFrame would close it.
    EXPECT_TRUE(hal.log.empty());
    EXPECT_FALSE(hal.sync->IsFrameOpen());
}

TEST(HALFrameSync, Direct3DHALHandsOutItsMeshCacheAndRenderSync) {
    namespace Gpu = Rediduduv::Platform::Gpu;
    Gpu::Ref<Gpu::Device> device;
    Gpu::Ref<Gpu::DeviceContext> immediate;
    ASSERT_TRUE(Gpu::Succeeded(Gpu::CreateDevice(nullptr, Gpu::DriverType::Hardware, 0, nullptr, 0,
                                                 device.Put(), nullptr, immediate.Put())));
    // Cache and sync are declared before the HAL, so they are still alive when it is destroyed.
    Rediduduv::Test::MemoryMeshCache cache(MeshCacheParams(), 1024, 1024);
    Ptr<Rediduduv::Test::LaggedRenderSync> sync;
    sync.Adopt(new Rediduduv::Test::LaggedRenderSync(0));
    Ptr<D3D1x::HAL> hal;
    hal.Adopt(new D3D1x::HAL());
    D3D1x::D3D11InitParams params;
    params.Device = device.Get();
    // Frames are enough for this test and no scene is opened, so no render target is needed.
    params.ConfigFlags = HAL::kConfigNoDefaultRenderTarget;
    params.Meshes = &cache;
    params.Sync = sync.Get();
    ASSERT_TRUE(hal->InitHAL(params));
    EXPECT_EQ(hal->GetMeshCache(), &cache);
    EXPECT_EQ(hal->GetRenderSync(), sync.Get());
    // Here InitHAL itself ties the sync to the HAL, with no SetHAL call from the test.
    EXPECT_EQ(sync->GetHAL(), hal.Get());

    ASSERT_TRUE(hal->BeginFrame());
    EXPECT_TRUE(sync->IsFrameOpen());
    EXPECT_EQ(cache.GetRenderQueueHooks(), hal->GetRenderQueueHooks());
    hal->EndFrame();
    EXPECT_FALSE(sync->IsFrameOpen());

    // Shutdown lets go in both directions: the HAL forgets the cache and the sync, and neither of
    // them points back to it.
    ASSERT_TRUE(hal->ShutdownHAL());
    EXPECT_EQ(hal->GetMeshCache(), nullptr);
    EXPECT_EQ(hal->GetRenderSync(), nullptr);
    EXPECT_EQ(sync->GetHAL(), nullptr);
    EXPECT_EQ(cache.GetRenderQueueHooks(), nullptr);
}

} // namespace
