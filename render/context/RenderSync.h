// GPU fences of the render thread: resources used by draw calls share the sync's pending fence
// through counted handles; fences are filed under the frame that issued them and retired with it,
// after which a handle reports no fence (the GPU is done). Render thread only; nothing is locked.
#pragma once

#include <cstdint>

#include "kernel/log/Stat.h"
#include "kernel/ref/RefCount.h"

namespace Rediduduv {
namespace Render {

class FenceHandle;
class HAL;
class RenderSync;
struct FrameRecord;

class Fence {
public:
    static constexpr uint64_t kNotIssued = ~uint64_t(0);

    bool IsPending(uint32_t type) const;
    // True when the GPU has passed the fence; false when it was never issued (the pending fence
    // is issued now so that a later wait can succeed).
    bool Wait(uint32_t type) const;
    bool IsNewerThan(const Fence& other) const;

    RenderSync* GetSync() const { return sync_; }
    FrameRecord* GetFrame() const { return frame_; }
    uint64_t GetApiId() const { return apiId_; }
    uint64_t GetSequence() const { return sequence_; }

private:
    friend class RenderSync;
    friend class FenceHandle;
    RenderSync* sync_ = nullptr;
    FrameRecord* frame_ = nullptr;
    uint64_t apiId_ = kNotIssued;
    uint64_t sequence_ = kNotIssued;
};

// The count is 32-bit: every resource drawn between two issues holds the same handle, and a
// frame of many glyphs or meshes can pass 65535 holders.
class FenceHandle {
public:
    // The fence while the GPU may still use the resource, else null.
    Fence* GetFence() const { return hasFence_ ? fence_ : nullptr; }
    bool HasFence() const { return GetFence() != nullptr; }
    uint32_t GetRefCount() const { return refCount_; }
    void AddRef() { ++refCount_; }
    // At zero the handle (and its fence record) go back to the sync's pools.
    void Release();

    // A null handle is skipped.
    static void Release(FenceHandle* handle) {
        if (handle)
            handle->Release();
    }

private:
    friend class RenderSync;
    Fence* fence_ = nullptr;
    RenderSync* sync_ = nullptr;
    uint32_t refCount_ = 0;
    uint8_t hasFence_ = 0;
};

struct FrameRecord {
    FrameRecord* Prev = nullptr; // towards the newer frames
    FrameRecord* Next = nullptr; // towards the older frames
    RenderSync* Sync = nullptr;
    FenceHandle** Handles = nullptr; // each holds a reference
    uint32_t HandleCount = 0;
    uint32_t HandleCapacity = 0;
    FenceHandle* EndHandle = nullptr;
};

class RenderSync : public RefCountBase<RenderSync, kStatRenderer> {
public:
    enum FenceType : uint32_t { kFenceQuery0 = 0, kFenceAfterDraw = 1, kFenceEndScene = 2 };
    // The HAL configuration bit that lowers the minimum fence type to 1.
    static constexpr uint32_t kConfigLowFenceType = 0x20000000;
    static constexpr uint32_t kPoolBlockElements = 127;

    RenderSync() = default;
    RenderSync(const RenderSync&) = delete;
    RenderSync& operator=(const RenderSync&) = delete;
    ~RenderSync() override;

    // Refuses a HAL that uses another sync. Null retires every frame and detaches the pending
    // fence.
    virtual bool SetHAL(HAL* hal);
    virtual void BeginFrame();
    // Issues the newest frame's end fence and retires the oldest frames whose end fence passed.
    // False without a frame.
    virtual bool EndFrame();
    virtual bool CanWaitUnissued(uint32_t type) const {
        (void)type;
        return false;
    }
    virtual bool IsFencePending(uint32_t type, uint64_t apiId, FrameRecord* frame) = 0;
    virtual bool WaitFence(uint32_t type, uint64_t apiId, FrameRecord* frame) = 0;
    virtual uint64_t InsertFence(uint32_t type) = 0;
    virtual void ReleaseFence(uint64_t apiId) { (void)apiId; }

    // Puts the pending handle (made on demand) into *slot, releasing what the slot held. Nothing
    // when sync is null or no handle can be had.
    static void GetPendingFence(RenderSync* sync, FenceHandle** slot);
    void IssuePendingFence(uint32_t type);
    // Retires every frame regardless of its fences and detaches the pending handle.
    void ReleaseFrames();

    HAL* GetHAL() const { return hal_; }
    int32_t GetFramesInFlight() const { return framesInFlight_; }
    bool IsFrameOpen() const { return frameOpen_ != 0; }
    int32_t GetMinimumFenceType() const { return minimumFenceType_; }
    uint64_t GetSequence() const { return sequence_; }
    FenceHandle* GetPendingHandle() const { return pending_; }
    FrameRecord* GetNewestFrame() const { return newest_; }
    FrameRecord* GetOldestFrame() const { return oldest_; }
    // Elements in the pools' blocks, for tests of recycling.
    uint32_t GetPoolBlockCount() const;
    // Handle arrays allocated or grown so far (retired frames leave theirs to the next ones, so
    // in a steady run this stays at the most frames that were in flight at once).
    uint64_t GetHandleArrayAllocations() const { return handleArraysMade_; }
    int32_t GetPeakFramesInFlight() const { return peakFramesInFlight_; }

private:
    friend class FenceHandle;
    friend class Fence;

    struct PoolBlock {
        PoolBlock* Next;
    };
    struct Pool {
        PoolBlock* Blocks = nullptr;
        void* FreeList = nullptr;
        uint32_t UsedInCurrent = kPoolBlockElements;
        uint32_t ElementSize = 0;
        uint32_t BlockCount = 0;
    };

    void* PoolTake(Pool& pool);
    void PoolGive(Pool& pool, void* element);
    void PoolFreeAll(Pool& pool);

    Fence* NewFence(FrameRecord* frame, uint64_t apiId, uint64_t sequence);
    FenceHandle* NewHandle(Fence* fence);
    void FreeFence(Fence* fence);
    void FreeHandle(FenceHandle* handle);
    bool PushHandle(FrameRecord* frame, FenceHandle* handle);
    void CreateFrameFence(FrameRecord* frame);
    void RetireFrame(FrameRecord* frame);
    void UnlinkFrame(FrameRecord* frame);

    FrameRecord* newest_ = nullptr;
    FrameRecord* oldest_ = nullptr;
    Pool framePool_{nullptr, nullptr, kPoolBlockElements, sizeof(FrameRecord), 0};
    Pool fencePool_{nullptr, nullptr, kPoolBlockElements, sizeof(Fence), 0};
    Pool handlePool_{nullptr, nullptr, kPoolBlockElements, sizeof(FenceHandle), 0};
    // Handle arrays of retired frames, linked through their own first slots, taken by the next
    // frames before they allocate: as many are kept as frames were ever in flight at once.
    struct SpareHandles {
        SpareHandles* Next;
        uint32_t Capacity;
    };
    SpareHandles* spares_ = nullptr;
    uint64_t handleArraysMade_ = 0;
    int32_t peakFramesInFlight_ = 0;
    FenceHandle* pending_ = nullptr;
    uint64_t sequence_ = 0;
    int32_t framesInFlight_ = 0;
    uint8_t frameOpen_ = 0;
    int32_t minimumFenceType_ = 0;
    HAL* hal_ = nullptr;
};

} // namespace Render
} // namespace Rediduduv
