// Prepares render-queue items as they are pushed and emits them to the HAL in order, waiting
// while a lock hook (the mesh cache) holds locked buffers unless the queue fills or is flushed.
// Render thread only.
#pragma once

#include <cstdint>

#include "render/hal/RenderQueue.h"

namespace Rediduduv {
namespace Render {

class HAL;

// An object whose locked buffers must be unlocked before queued items are drawn.
class RenderQueueLockHook {
public:
    virtual ~RenderQueueLockHook() = default;
    virtual void UnlockBuffers() = 0;
};

// The hook record a lock hook occupies; bit i of Bits: hook i has something to unlock.
struct RenderQueueHooks {
    RenderQueueLockHook* Hooks[2] = {nullptr, nullptr};
    uint32_t Bits = 0;
};

class RenderQueueProcessor {
public:
    enum ProcessMode : uint32_t { kProcessPrepare = 0, kProcessFull = 1, kProcessFlush = 2 };

    explicit RenderQueueProcessor(HAL* hal) : hal_(hal) {}
    RenderQueueProcessor(const RenderQueueProcessor&) = delete;
    RenderQueueProcessor& operator=(const RenderQueueProcessor&) = delete;

    // A frame starts: items are prepared from the queue's tail on; cacheMode 1 emits only when
    // the queue is flushed or full.
    void BeginFrame(RenderQueue* queue, uint32_t cacheMode);

    void ProcessQueue(uint32_t mode);
    void EmitPrepared();
    // Prepares every queued item with waiting and emits it all, even past a hook that stays
    // locked.
    void Flush();

    HAL* GetHAL() const { return hal_; }
    RenderQueueHooks& GetHooks() { return hooks_; }
    RenderQueue* GetQueue() const { return queue_; }
    uint32_t GetCacheMode() const { return cacheMode_; }
    uint32_t GetProcessingIndex() const { return processingIndex_; }
    void SetPreparePass(uint32_t skip) { preparePass_ = skip; }
    void SetEmitPass(uint32_t skip) { emitPass_ = skip; }
    uint32_t GetPreparePass() const { return preparePass_; }
    uint32_t GetEmitPass() const { return emitPass_; }

private:
    void UnlockHooks();
    // Whether the newest prepared item waits for its neighbours to be drawn in depth order.
    bool HoldsNewest();
    // Draws [tail, end) of depth-order items nearest first and then in order; false when the
    // HAL cannot, having drawn nothing.
    bool EmitInDepthOrder(uint32_t end);
    // Emits the tail item and steps past it.
    void EmitTail();

    HAL* hal_;
    RenderQueueHooks hooks_;
    RenderQueue* queue_ = nullptr;
    uint32_t cacheMode_ = 0;
    uint32_t preparePass_ = 0;
    uint32_t emitPass_ = 0;
    uint32_t processingIndex_ = 0;
};

} // namespace Render
} // namespace Rediduduv
