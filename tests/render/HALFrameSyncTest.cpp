// The HAL base's frames and scenes drive the render sync and the mesh cache: each frame begins
// and ends in both, in order, and a scene's end issues the sync's end-of-scene fence.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/HAL.h"
#include "render/MeshCache.h"
#include "render/RenderSync.h"
#include "support/LaggedRenderSync.h"
#include "support/MemoryMeshCache.h"
#include "support/RecordingHAL.h"

using namespace Rediduduv;
using namespace Rediduduv::Render;

namespace {

using FrameSyncLog = std::vector<std::string>;

// Writes its line before passing the call on, so a fence inserted during the base call is logged
// after the call that caused it. The log belongs to the HAL below and is only borrowed.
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
    uint64_t InsertFence(uint32_t type) override {
        log_->push_back("fence " + std::to_string(type));
        return LaggedRenderSync::InsertFence(type);
    }

private:
    FrameSyncLog* log_;
};

// Writes into the same log as the sync, which makes the order between cache and sync calls
// visible. It is built with two sizes of 1024.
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

// Ties one log to both loggers. The log is declared before the cache and the sync, so it is
// constructed before them and destroyed after them, and their pointers to it stay valid
// throughout.
class FrameSyncHAL : public Test::RecordingHAL {
public:
    FrameSyncHAL() : cache(&log) {
        sync.Adopt(new FrameSyncLoggingSync(&log));
        sync->SetHAL(this);
    }
    // The sync is reference counted and could outlive this HAL if someone else held it, so its
    // link back is cleared while the HAL still exists.
    ~FrameSyncHAL() override { sync->SetHAL(nullptr); }

    MeshCache* GetMeshCache() override { return &cache; }
    RenderSync* GetRenderSync() override { return sync.Get(); }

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
    // The test now holds a reference to the pending fence and must give it back with `Release`
    // further down.
    RenderSync::GetPendingFence(hal.sync.Get(), &drawn);
    ASSERT_NE(drawn, nullptr);
    ASSERT_TRUE(hal.EndScene());
    // Once issued, the fence is no longer pending, so a later resource would have to ask for a
    // fresh one.
    EXPECT_EQ(hal.sync->GetPendingHandle(), nullptr);
    hal.EndFrame();
    EXPECT_FALSE(hal.sync->IsFrameOpen());
    FenceHandle::Release(drawn);

    // The sync's frame lies inside the cache's: the cache begins first and ends last. Fence 2
    // belongs to the scene's end, and fence 1 follows the end of the sync's frame.
    const FrameSyncLog expected = {"cache begin", "sync begin", "fence 2",
                                   "sync end",    "fence 1",    "cache end"};
    EXPECT_EQ(hal.log, expected);
}

TEST(HALFrameSync, OutOfOrderCallsLeaveSyncAndCacheAlone) {
    FrameSyncHAL hal;
    // Before `InitHAL` every one of these calls is refused or ignored, and neither the sync nor
    // the cache hears of it.
    EXPECT_FALSE(hal.BeginFrame()); // not initialised
    hal.EndFrame();
    EXPECT_FALSE(hal.EndScene());
    EXPECT_TRUE(hal.log.empty());
    ASSERT_TRUE(hal.InitHAL(HALInitParams()));
    hal.EndFrame(); // no frame open
    ASSERT_TRUE(hal.BeginFrame());
    // The frame's own begin lines are removed, so an empty log below means that the refused
    // `EndScene` added nothing.
    hal.log.clear();
    EXPECT_FALSE(hal.EndScene()); // no scene open: no fence
    EXPECT_TRUE(hal.log.empty());
    hal.EndFrame();
    hal.log.clear();
    // While a reset is pending, `BeginFrame` fails before it reaches the sync or the cache, so the
    // sync has no frame open that would need closing.
    ASSERT_TRUE(hal.PrepareForReset());
    EXPECT_FALSE(hal.BeginFrame());
    EXPECT_TRUE(hal.log.empty());
    EXPECT_FALSE(hal.sync->IsFrameOpen());
}

} // namespace
