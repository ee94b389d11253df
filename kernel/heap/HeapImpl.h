// The heap: a node of the heap tree with its engine, name, reference count and lock.
// Thread-safe heaps run engine calls under their own lock; single-threaded ones
// (HeapDesc::kSingleThreaded) take it only for limits, statistics and the child list.
// The child list is guarded by this heap's lock; the reference count by the root lock.
// Alloc and Free first try the quick lists inline under the lock's bias (see HeapLock).
// A thread-safe heap without parent (the global heap) gives each thread an arena of its own
// for page blocks: an engine with its own lock, pages and quick lists. The heap's figures are
// the sums over its arenas; large blocks, the limit and the handler stay with the first arena.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "kernel/heap/Heap.h"
#include "kernel/heap/HeapEngine.h"
#include "kernel/heap/HeapLock.h"
#include "kernel/heap/HeapQuarantine.h"

namespace Rediduduv {

class HeapRoot;

// An engine with the lock that guards it. Arenas after a heap's first are never freed before
// the heap, so their list is read without a lock.
struct HeapArena {
    HeapLock lock;
    HeapEngine engine;
    std::atomic<HeapArena*> next{nullptr};
    std::atomic<uint64_t> owner{0}; // token of the thread using it, 0 when free
};

class HeapImpl final : public Heap {
public:
    // `name` points at the copy kept in the heap's own block of `blockSize` bytes.
    HeapImpl(HeapRoot* root, const char* name, size_t blockSize, const HeapDesc& desc, HeapImpl* parent);
    ~HeapImpl() override;

    using Heap::Alloc;
    using Heap::AllocAligned;
    using Heap::AllocNear;
    using Heap::AllocNearAligned;

    Heap* CreateHeap(const char* name, const HeapDesc& desc) override;
    void SetLimitHandler(LimitHandler* handler) override;
    LimitHandler* GetLimitHandler() override;
    void SetLimit(size_t bytes) override;
    void SetHardLimit(bool hard) override;
    void AddRef() override;
    void Release() override;
    void* AllocAligned(size_t size, size_t alignment, const AllocInfo* info = nullptr) override;
    void* Alloc(size_t size, const AllocInfo* info = nullptr) override;
    void* Realloc(void* block, size_t newSize) override;
    void Free(void* block) override;
    void* AllocNearAligned(const void* address, size_t size, size_t alignment,
                           const AllocInfo* info = nullptr) override;
    void* AllocNear(const void* address, size_t size, const AllocInfo* info = nullptr) override;
    Heap* HeapOfAddress(const void* address) override;
    size_t UsableSize(const void* block) override;
    void* AllocDirect(size_t size) override;
    void FreeDirect(void* block, size_t size) override;
    bool CollectStats(StatBag* bag) override;
    size_t Footprint() override;
    size_t TotalFootprint() override;
    size_t UsedSpace() override;
    size_t TotalUsedSpace() override;
    void CollectRootStats(RootStats* record) override;
    void DestroyItself() override;
    bool ReportLeaks() override;
    void SumExcluded(RootStats* record) override;
    void ReleaseOnFree(void* block) override;
    void RecordOwnerThread() override;
    const char* GetName() const override { return name_; }
    const HeapDesc& GetDesc() const override { return desc_; }
    Heap* GetParent() const override { return parent_; }
    int32_t GetRefCount() const override { return refCount_; }
    uint64_t GetOwnerThread() const override { return ownerThread_; }

    // The first arena's engine (the only one of heaps without arenas).
    HeapEngine& Engine() { return primary_.engine; }
    // Live blocks over all arenas.
    size_t AllocCount();
    // Arenas of this heap (1 for heaps without per-thread arenas).
    size_t ArenaCount() const;
    // Gives the calling thread's arenas of every heap back so a new thread can take them (with
    // their pages and quick lists); runs at thread exit.
    static void ReleaseThreadArenas();
    // Gives a block back from the root's quarantine to its heap (a HeapQuarantine::Taker).
    static void TakeQuarantined(void* context, const HeapQuarantine::Entry& entry);
    HeapImpl* FirstChild() const { return firstChild_; }
    HeapImpl* NextSibling() const { return next_; }
    size_t BlockSize() const { return blockSize_; }

private:
    static constexpr uintptr_t kUnlinked = ~uintptr_t(0);

    void* LockedAlloc(HeapArena* arena, size_t size);
    void* LockedAllocAligned(HeapArena* arena, size_t size, size_t alignment);
    // The arena page-block requests of the calling thread go to.
    HeapArena* ThreadArena() {
        if (!multiArena_)
            return &primary_;
        const ArenaCacheEntry& entry = threadArenaCache_;
        if (__builtin_expect(entry.serial == serial_, 1)) // serials are never reused
            return entry.arena;
        return ThreadArenaSlow();
    }
    __attribute__((noinline)) HeapArena* ThreadArenaSlow();
    // Whether a request stays a page block (then any arena serves it; others go to the first).
    bool PageRequest(size_t size, size_t alignment) const {
        return size <= HeapEngine::kSmallMax && alignment <= HeapEngine::kPageMaxAlign &&
               primary_.engine.MinAlign() <= HeapEngine::kPageMaxAlign;
    }
    size_t SumUsedSpace();
    void LockArena(HeapArena* arena) {
        if (threadSafe_)
            arena->lock.Enter();
    }
    void UnlockArena(HeapArena* arena) {
        if (threadSafe_)
            arena->lock.Leave();
    }
    __attribute__((noinline)) void* AllocLocked(size_t size);
    // The free path without the quarantine.
    void FreeNow(void* block);
    // Holds the block in the root's quarantine (unless it cannot wait) and frees what leaves it.
    __attribute__((noinline)) void FreeToQuarantine(HeapQuarantine* quarantine, void* block);
    void* ReallocHeld(void* block, size_t newSize);
    // Realloc's work; block is not null.
    void* ReallocBlock(void* block, size_t newSize);
    // The heap holding an allocated block that starts at block, with its usable size and
    // alignment; null when no block starts there.
    HeapImpl* FindBlock(const void* block, size_t* size, size_t* alignment);
    // Root lock held, the heap dying: its quarantined blocks go back to its engines.
    void TakeBackQuarantined();
    __attribute__((noinline)) void FreeLocked(void* block, PageDescriptor* page);
    void FreeLarge(void* block);
    HeapImpl* OwnerOfLarge(const void* address, LargeHeader** header);
    HeapImpl* OwnerOf(const void* address);
    void LinkChild(HeapImpl* child);
    void UnlinkChild(HeapImpl* child);
    void EnterIfThreadSafe() {
        if (threadSafe_)
            primary_.lock.Enter();
    }
    void LeaveIfThreadSafe() {
        if (threadSafe_)
            primary_.lock.Leave();
    }

    struct ArenaCacheEntry {
        uint64_t serial;
        HeapArena* arena;
    };
    static inline thread_local ArenaCacheEntry threadArenaCache_ = {};

    HeapImpl* prev_; // links of the parent's child list
    HeapImpl* next_;
    size_t blockSize_;
    int32_t refCount_ = 1;
    uint64_t ownerThread_ = 0;
    void* releaseOnFree_ = nullptr;
    HeapDesc desc_;
    HeapImpl* parent_;
    const char* name_;
    HeapImpl* firstChild_ = nullptr;
    HeapImpl* lastChild_ = nullptr;
    bool threadSafe_;
    bool debugInfo_;  // kept from the descriptor, unused
    bool multiArena_; // per-thread arenas (thread-safe heaps without parent)
    uint64_t serial_; // unique per heap, so a thread's cached arena never outlives its heap
    HeapRoot* root_;
    HeapImpl* nextMulti_ = nullptr; // list of heaps with arenas, for thread exit
    // Of this heap's blocks, those waiting in the root's quarantine (left out of the figures).
    std::atomic<size_t> heldBytes_{0};
    std::atomic<size_t> heldBlocks_{0};
    HeapArena primary_;
};

} // namespace Rediduduv
