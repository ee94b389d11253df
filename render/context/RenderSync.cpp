// The device-independent fence book-keeping: pooled frame, fence and handle records, pending
// fences, frame ends and retirement.
#include "render/context/RenderSync.h"

#include <new>

#include "kernel/heap/Memory.h"
#include "kernel/log/Log.h"
#include "render/hal/HAL.h"

namespace Rediduduv {
namespace Render {

namespace {

// Follows GPU work through fences so that resources learn when the GPU is done with them. Draws
// collect on one pending handle from GetPendingFence; IssuePendingFence gives its fence an API id
// and a sequence number and files it under the newest frame. EndFrame adds the frame's own end
// fence, then RetireFrame strips the fences from the handles of old frames whose end fence has
// passed. Frames, fences and handles come from pools that reuse freed records.
constexpr uint32_t kRenderSyncMinHandles = 128;

// Rounds up to a multiple of 16, so a 40-byte record takes (40 + 15) & ~15 = 48 bytes.
uint32_t RenderSyncElementStride(uint32_t size) {
    return (size + 15) & ~15u;
}

} // namespace

// ---- Fence ----

bool Fence::IsPending(uint32_t type) const {
    if (!frame_)
        return false;
    if (apiId_ == kNotIssued)
        return true;
    return sync_->IsFencePending(type, apiId_, frame_);
}

bool Fence::Wait(uint32_t type) const {
    if (!frame_)
        return true;
    if (apiId_ == kNotIssued) {
        if (!sync_->CanWaitUnissued(type)) {
            // kFenceEndScene meets every minimum type SetHAL can set (0, 1 or 2), so the issue is
            // not turned down for its type.
            sync_->IssuePendingFence(RenderSync::kFenceEndScene);
            return false;
        }
    }
    return sync_->WaitFence(type, apiId_, frame_);
}

bool Fence::IsNewerThan(const Fence& other) const {
    // Unissued fences count as neither older nor newer: this one is caught here, and an unissued
    // other carries kNotIssued as its sequence, the largest value, so the comparison below fails.
    if (apiId_ == kNotIssued)
        return false;
    return other.sequence_ < sequence_;
}

// ---- FenceHandle ----

void FenceHandle::Release() {
    if (refCount_ == 0 || --refCount_ != 0)
        return;
    RenderSync* sync = sync_;
    // A retired handle has lost its fence already, so this frees only a fence still attached, and
    // an unissued one has no API id to give back.
    if (hasFence_ && fence_) {
        if (fence_->apiId_ != Fence::kNotIssued)
            sync->ReleaseFence(fence_->apiId_);
        sync->FreeFence(fence_);
    }
    sync->FreeHandle(this);
}

// ---- Pools ----

void* RenderSync::PoolTake(Pool& pool) {
    if (pool.FreeList) {
        void* e = pool.FreeList;
        pool.FreeList = *static_cast<void**>(e);
        return e;
    }
    uint32_t stride = RenderSyncElementStride(pool.ElementSize);
    // UsedInCurrent starts at the full 127, so the very first take allocates a block without a
    // special case.
    if (pool.UsedInCurrent >= kPoolBlockElements) {
        auto* block = static_cast<PoolBlock*>(
            Memory::AllocNear(this, 16 + size_t(stride) * kPoolBlockElements, kStatRenderer));
        if (!block) {
            Log::LogMessageById(&kLogTypeError, "RenderSync: out of memory for a record block\n");
            return nullptr;
        }
        block->Next = pool.Blocks;
        pool.Blocks = block;
        pool.UsedInCurrent = 0;
        ++pool.BlockCount;
    }
    // The 16 bytes hold the Next link and keep elements at multiples of 16 from the block's start;
    // with a 48-byte stride, element 2 lies at 16 + 96 = 112.
    uint8_t* base = reinterpret_cast<uint8_t*>(pool.Blocks) + 16;
    return base + size_t(stride) * pool.UsedInCurrent++;
}

// The link overwrites the element's first bytes, so the object in it must be destroyed before it
// is given back.
void RenderSync::PoolGive(Pool& pool, void* element) {
    *static_cast<void**>(element) = pool.FreeList;
    pool.FreeList = element;
}

void RenderSync::PoolFreeAll(Pool& pool) {
    while (pool.Blocks) {
        PoolBlock* next = pool.Blocks->Next;
        Memory::Free(pool.Blocks);
        pool.Blocks = next;
    }
    pool.FreeList = nullptr;
    pool.UsedInCurrent = kPoolBlockElements;
    pool.BlockCount = 0;
}

uint32_t RenderSync::GetPoolBlockCount() const {
    return framePool_.BlockCount + fencePool_.BlockCount + handlePool_.BlockCount;
}

Fence* RenderSync::NewFence(FrameRecord* frame, uint64_t apiId, uint64_t sequence) {
    void* p = PoolTake(fencePool_);
    if (!p)
        return nullptr;
    Fence* f = new (p) Fence;
    f->sync_ = this;
    f->frame_ = frame;
    f->apiId_ = apiId;
    f->sequence_ = sequence;
    return f;
}

FenceHandle* RenderSync::NewHandle(Fence* fence) {
    void* p = PoolTake(handlePool_);
    if (!p)
        return nullptr;
    FenceHandle* h = new (p) FenceHandle;
    h->fence_ = fence;
    h->sync_ = this;
    // The first reference belongs to the caller, who moves it into pending_ or a frame's
    // EndHandle.
    h->refCount_ = 1;
    h->hasFence_ = fence ? 1 : 0;
    return h;
}

void RenderSync::FreeFence(Fence* fence) {
    fence->~Fence();
    PoolGive(fencePool_, fence);
}

void RenderSync::FreeHandle(FenceHandle* handle) {
    handle->~FenceHandle();
    PoolGive(handlePool_, handle);
}

// ---- Frames ----

RenderSync::~RenderSync() {
    // Retiring frames gives records back to the pools and handle arrays to spares_, so it has to
    // come before both are freed.
    ReleaseFrames();
    PoolFreeAll(framePool_);
    PoolFreeAll(fencePool_);
    PoolFreeAll(handlePool_);
    while (SpareHandles* spare = spares_) {
        spares_ = spare->Next;
        Memory::Free(spare);
    }
}

bool RenderSync::SetHAL(HAL* hal) {
    if (hal && hal->GetRenderSync() != this)
        return false;
    hal_ = hal;
    if (!hal) {
        minimumFenceType_ = 0;
        ReleaseFrames();
        return true;
    }
    // With minimum 2, IssuePendingFence ignores kFenceAfterDraw and the pending fence goes on
    // collecting until a kFenceEndScene issue.
    minimumFenceType_ = (hal->GetConfigFlags() & kConfigLowFenceType) ? 1 : 2;
    return true;
}

void RenderSync::BeginFrame() {
    frameOpen_ = 1;
    void* p = PoolTake(framePool_);
    if (!p)
        return;
    FrameRecord* frame = new (p) FrameRecord;
    frame->Sync = this;
    frame->Next = newest_;
    if (newest_)
        newest_->Prev = frame;
    else
        oldest_ = frame;
    newest_ = frame;
    if (++framesInFlight_ > peakFramesInFlight_)
        peakFramesInFlight_ = framesInFlight_;
}

bool RenderSync::PushHandle(FrameRecord* frame, FenceHandle* handle) {
    // The link and capacity sit in the array's own first slots, so they are read out before a
    // handle is stored over them.
    if (frame->HandleCapacity == 0 && spares_) {
        SpareHandles* spare = spares_;
        spares_ = spare->Next;
        frame->HandleCapacity = spare->Capacity;
        frame->Handles = reinterpret_cast<FenceHandle**>(spare);
    }
    if (frame->HandleCount == frame->HandleCapacity) {
        uint32_t needed = frame->HandleCount + 1;
        // A full array of 128 needs 129, adds a quarter (32) to make 161, and rounds up to 192
        // slots.
        uint32_t capacity = frame->HandleCapacity == 0 ? kRenderSyncMinHandles : needed + needed / 4;
        if (capacity > kRenderSyncMinHandles)
            capacity = (capacity + 63) & ~63u;
        void* grown = Memory::Realloc(frame->Handles, size_t(capacity) * sizeof(FenceHandle*), kStatRenderer);
        if (!grown) {
            Log::LogMessageById(&kLogTypeError, "RenderSync: out of memory filing a fence\n");
            return false;
        }
        frame->Handles = static_cast<FenceHandle**>(grown);
        frame->HandleCapacity = capacity;
        ++handleArraysMade_;
    }
    handle->AddRef();
    frame->Handles[frame->HandleCount++] = handle;
    return true;
}

void RenderSync::CreateFrameFence(FrameRecord* frame) {
    uint64_t apiId = InsertFence(kFenceAfterDraw);
    Fence* fence = NewFence(frame, apiId, ++sequence_);
    if (!fence) {
        ReleaseFence(apiId);
        return;
    }
    FenceHandle* handle = NewHandle(fence);
    if (!handle) {
        ReleaseFence(apiId);
        FreeFence(fence);
        return;
    }
    // The frame's array and its end slot each hold a reference; the creation reference moves
    // into the end slot.
    PushHandle(frame, handle);
    FenceHandle::Release(frame->EndHandle);
    frame->EndHandle = handle;
}

bool RenderSync::EndFrame() {
    if (!newest_)
        return false;
    CreateFrameFence(newest_);
    // Goes from the oldest frame and stops at the first one still pending; the frame just ended is
    // not retired here, even if its fence has already passed.
    while (oldest_ && oldest_ != newest_) {
        FrameRecord* frame = oldest_;
        Fence* end = frame->EndHandle ? frame->EndHandle->GetFence() : nullptr;
        if (!end || end->apiId_ == Fence::kNotIssued || IsFencePending(kFenceAfterDraw, end->apiId_, frame))
            break;
        RetireFrame(frame);
    }
    frameOpen_ = 0;
    return true;
}

void RenderSync::UnlinkFrame(FrameRecord* frame) {
    if (frame->Prev)
        frame->Prev->Next = frame->Next;
    else
        newest_ = frame->Next;
    if (frame->Next)
        frame->Next->Prev = frame->Prev;
    else
        oldest_ = frame->Prev;
}

void RenderSync::RetireFrame(FrameRecord* frame) {
    // Fences are detached from all the filed handles first: outside holders then see no fence, and
    // a Release that reaches zero below finds none to free a second time.
    for (uint32_t i = 0; i < frame->HandleCount; ++i) {
        FenceHandle* h = frame->Handles[i];
        if (h->hasFence_ && h->fence_) {
            h->hasFence_ = 0;
            if (h->fence_->apiId_ != Fence::kNotIssued)
                ReleaseFence(h->fence_->apiId_);
            FreeFence(h->fence_);
            h->fence_ = nullptr;
        }
    }
    for (uint32_t i = 0; i < frame->HandleCount; ++i)
        frame->Handles[i]->Release();
    frame->HandleCount = 0;
    // The array's references are gone by now, so its slots can be overwritten with the link and
    // capacity for PushHandle to reuse.
    if (frame->Handles && frame->HandleCapacity * sizeof(FenceHandle*) >= sizeof(SpareHandles))
        spares_ = new (frame->Handles) SpareHandles{spares_, frame->HandleCapacity};
    else
        Memory::Free(frame->Handles);
    frame->Handles = nullptr;
    frame->HandleCapacity = 0;
    FenceHandle* end = frame->EndHandle;
    frame->EndHandle = nullptr;
    FenceHandle::Release(end);

    UnlinkFrame(frame);
    frame->~FrameRecord();
    PoolGive(framePool_, frame);
    --framesInFlight_;
}

void RenderSync::ReleaseFrames() {
    if (FenceHandle* h = pending_) {
        pending_ = nullptr;
        // The pending fence was never issued, so only its record is freed and no API id is
        // released.
        if (h->hasFence_ && h->fence_) {
            h->hasFence_ = 0;
            FreeFence(h->fence_);
            h->fence_ = nullptr;
        }
        h->Release();
    }
    while (oldest_)
        RetireFrame(oldest_);
}

// ---- Pending fences ----

void RenderSync::GetPendingFence(RenderSync* sync, FenceHandle** slot) {
    if (!sync || !slot)
        return;
    if (!sync->pending_ && sync->hal_) {
        Fence* fence = sync->NewFence(sync->newest_, Fence::kNotIssued, Fence::kNotIssued);
        if (!fence)
            return;
        sync->pending_ = sync->NewHandle(fence);
        if (!sync->pending_) {
            sync->FreeFence(fence);
            return;
        }
    }
    FenceHandle* pending = sync->pending_;
    // A resource drawn several times before the next issue keeps a single reference.
    if (!pending || *slot == pending)
        return;
    pending->AddRef();
    FenceHandle* old = *slot;
    *slot = pending;
    FenceHandle::Release(old);
}

void RenderSync::IssuePendingFence(uint32_t type) {
    if (int32_t(type) < minimumFenceType_ || !pending_)
        return;
    FenceHandle* h = pending_;
    Fence* fence = h->GetFence();
    if (fence) {
        fence->apiId_ = InsertFence(type);
        fence->sequence_ = ++sequence_;
        // Filed under the newest frame even between frames, and pointed at it: the frame the
        // fence was made in may retire before the fence does, and an unfiled fence would hold
        // its resources forever.
        fence->frame_ = newest_;
        if (newest_)
            PushHandle(newest_, h);
    }
    // The next GetPendingFence starts a new fence; this handle lives on through the frame's array
    // and the resources holding it.
    pending_ = nullptr;
    h->Release();
}

} // namespace Render
} // namespace Rediduduv
