// The heap interface every player allocation goes through, the heap descriptor, limit
// handlers and the process-wide global heap. Heaps form a tree under the global heap.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Rediduduv {

class Heap;
class StatBag;

// Describes a heap to create. Only flags, minAlign and limit change the engine's behaviour;
// the other fields are kept with the heap for whoever reads them back.
struct HeapDesc {
    enum : uint32_t {
        kSingleThreaded = 0x1,      // the heap takes no lock of its own
        kFastTinyBlocks = 0x2,      // stored only
        kFixedGranularity = 0x4,    // stored only
        kNoDebugInfo = 0x10,        // stored only
        kExcludeFromTotals = 0x1000 // left out of the parent's totals, reported separately
    };

    uint32_t flags = 0;
    size_t minAlign = 16;
    size_t granularity = 8192;
    size_t reserve = 8192;
    size_t threshold = ~size_t(0);
    size_t limit = 0; // bytes; 0 means no limit
    size_t heapId = 0;
    size_t arena = 0;
};

// The root descriptor the kernel starts the global heap with.
inline HeapDesc RootHeapDesc() {
    HeapDesc desc;
    desc.flags = 0;
    desc.minAlign = 16;
    desc.granularity = 0x4000;
    desc.reserve = 0x4000;
    desc.threshold = 0x40000;
    desc.limit = 0;
    desc.heapId = 1;
    desc.arena = 0;
    return desc;
}

// Optional record passed with an allocation; the heaps accept and ignore it.
struct AllocInfo {
    uint32_t statId = 0;
};

// Told when an allocation takes a heap over its limit. The heap still allocates afterwards;
// the handler may free or allocate in any heap while it runs. Owned by whoever installs it.
class LimitHandler {
public:
    virtual ~LimitHandler() = default;
    virtual bool OnLimitExceeded(Heap* heap, size_t bytesOverLimit) = 0;
    virtual void OnSpaceReleased(Heap* heap, size_t bytes) {
        (void)heap;
        (void)bytes;
    }

    uint32_t useCount = 0; // raised by the heap for the duration of each call
};

// Figures CollectRootStats fills; the excluded pair collects heaps with kExcludeFromTotals.
struct RootStats {
    size_t footprint = 0;
    size_t usedSpace = 0;
    size_t pageMapFootprint = 0;
    size_t pageMapUsedSpace = 0;
    size_t bookkeepingFootprint = 0;
    size_t bookkeepingUsedSpace = 0;
    size_t debugFootprint = 0;
    size_t debugUsedSpace = 0;
    size_t excludedFootprint = 0;
    size_t excludedUsedSpace = 0;
};

// A heap. Any block can be freed, reallocated or used as a placement hint through any heap:
// the owner is found from the address. Thread-safe unless created with kSingleThreaded.
class Heap {
public:
    virtual Heap* CreateHeap(const char* name, const HeapDesc& desc) = 0;
    virtual void SetLimitHandler(LimitHandler* handler) = 0;
    virtual LimitHandler* GetLimitHandler() = 0;
    virtual void SetLimit(size_t bytes) = 0;
    // A hard limit refuses what would still pass it once the limit handler has run (the
    // allocation answers null); by default the limit only tells the handler.
    virtual void SetHardLimit(bool hard) = 0;
    virtual void AddRef() = 0;
    virtual void Release() = 0;

    virtual void* AllocAligned(size_t size, size_t alignment, const AllocInfo* info = nullptr) = 0;
    virtual void* Alloc(size_t size, const AllocInfo* info = nullptr) = 0;
    // The old block stays valid when this returns null; block must not be null.
    virtual void* Realloc(void* block, size_t newSize) = 0;
    virtual void Free(void* block) = 0;
    virtual void* AllocNearAligned(const void* address, size_t size, size_t alignment,
                                   const AllocInfo* info = nullptr) = 0;
    virtual void* AllocNear(const void* address, size_t size, const AllocInfo* info = nullptr) = 0;
    virtual Heap* HeapOfAddress(const void* address) = 0;
    virtual size_t UsableSize(const void* block) = 0;

    // Straight from the system allocator, outside every footprint.
    virtual void* AllocDirect(size_t size) = 0;
    virtual void FreeDirect(void* block, size_t size) = 0;

    virtual bool CollectStats(StatBag* bag) = 0;
    virtual size_t Footprint() = 0;
    virtual size_t TotalFootprint() = 0;
    virtual size_t UsedSpace() = 0;
    virtual size_t TotalUsedSpace() = 0;
    virtual void CollectRootStats(RootStats* record) = 0;

    // Shorthands with a statistics id: heap->Alloc(size, 71).
    void* Alloc(size_t size, int statId) {
        AllocInfo info{uint32_t(statId)};
        return Alloc(size, &info);
    }
    void* AllocAligned(size_t size, size_t alignment, int statId) {
        AllocInfo info{uint32_t(statId)};
        return AllocAligned(size, alignment, &info);
    }
    void* AllocNear(const void* address, size_t size, int statId) {
        AllocInfo info{uint32_t(statId)};
        return AllocNear(address, size, &info);
    }
    void* AllocNearAligned(const void* address, size_t size, size_t alignment, int statId) {
        AllocInfo info{uint32_t(statId)};
        return AllocNearAligned(address, size, alignment, &info);
    }

    // Destroys all children and this heap without locks or counts; shutdown only.
    virtual void DestroyItself() = 0;
    virtual bool ReportLeaks() = 0;
    virtual void SumExcluded(RootStats* record) = 0;

    // Freeing exactly this block releases one reference to the heap (an owner object placed
    // in its own heap drops the heap with itself).
    virtual void ReleaseOnFree(void* block) = 0;
    virtual void RecordOwnerThread() = 0;

    virtual const char* GetName() const = 0;
    virtual const HeapDesc& GetDesc() const = 0;
    virtual Heap* GetParent() const = 0;
    virtual int32_t GetRefCount() const = 0;
    virtual uint64_t GetOwnerThread() const = 0;

protected:
    virtual ~Heap() = default;
};

// The heap named "Global": set by KernelStart (or lazily by GetGlobalHeap in Memory.h).
extern Heap* GlobalHeap;

} // namespace Rediduduv
