// The heap root: the system allocator, the root lock and what all heaps of a tree share (the
// page-descriptor tables and the address tree of large blocks). One process-wide root holds
// the global heap; tests may build their own root over a fake system allocator.
// The root lock guards heap creation/destruction, heap reference counts, the tables, page
// acquisition/release, the address tree and direct blocks. Lock order: heap lock, then root.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "kernel/heap/Heap.h"
#include "kernel/heap/HeapAddressTree.h"
#include "kernel/heap/HeapEngine.h"
#include "kernel/thread/Lock.h"

namespace Rediduduv {

class HeapImpl;
class HeapQuarantine;
class SysAllocator;

class HeapRoot {
public:
    static constexpr uint32_t kTableCount = 128;
    static constexpr uint32_t kNoIndex = ~uint32_t(0);

    // `granule`: 0 takes each page from the system on its own (4096 bytes, alignment 8);
    // otherwise pages are 4096-byte aligned slots of system blocks of that many bytes (a
    // multiple of 4096, at most kMaxGranule), and a block goes back once its last page is.
    explicit HeapRoot(SysAllocator* sysAllocator, size_t granule = 0);
    // 0 when the root descriptor's granularity and reserve are a page or less (a system block
    // per page), else kMaxGranule.
    static size_t GranuleFor(const HeapDesc& desc);
    static constexpr size_t kMaxGranule = 64 * HeapEngine::kPageSize;
    // Gives the descriptor tables back; every heap of this root must be destroyed first.
    ~HeapRoot();
    HeapRoot(const HeapRoot&) = delete;
    HeapRoot& operator=(const HeapRoot&) = delete;

    // The process-wide root (null before InitHeaps and after ShutdownHeaps).
    static HeapRoot* Process();
    // Creates the process root once and the global heap; true when this call created it.
    static bool InitHeaps(SysAllocator* sysAllocator, const HeapDesc& rootDesc);
    // Destroys the global heap and the process root; true when no leaks were reported.
    static bool ShutdownHeaps();

    // A heap without parent in this root (the global heap, or a test's top heap); takes the
    // root lock. Destroy it with DestroyItself.
    Heap* CreateTopHeap(const char* name, const HeapDesc& desc);

    // Root lock held for these.
    HeapImpl* CreateHeap(const char* name, const HeapDesc& desc, HeapImpl* parent);
    void DestroyHeap(HeapImpl* heap);
    PageDescriptor* AcquirePage(HeapImpl* heap);
    void ReleasePage(PageDescriptor* page);
    uint32_t DescriptorIndex(const PageDescriptor* page) const;
    // The header of the large block whose data holds the address, or null.
    LargeHeader* FindLargeHeader(const void* address) const { return tree_.FindHolder(address); }
    void InsertLargeHeader(LargeHeader* header) { tree_.Insert(header); }
    void RemoveLargeHeader(LargeHeader* header) { tree_.Remove(header); }
    uint32_t AllocatedTables() const { return tableCount_; }

    // The page holding `address`, or null; takes no lock. Pages' markers all sit at 4096-byte
    // boundaries, so they share a few cache sets and evict each other: a hint table of recent
    // answers per 4096-byte window is tried first, each hint checked against its page's range
    // (a released or reused descriptor then simply fails the check or is right). The table is
    // the calling thread's own (threads' pages would collide in a shared one, and every miss
    // writes it), valid for one root: another root's serial clears it.
    __attribute__((always_inline)) PageDescriptor* PageOf(const void* address) const {
        uintptr_t a = reinterpret_cast<uintptr_t>(address);
        PageHints& hints = threadHints_;
        if (__builtin_expect(hints.root == serial_, 1)) {
            // A hinted descriptor may be changing under the root lock; its page is read atomically.
            if (granule_) {
                // Aligned pages: one page per window, so every entry is a window of its own.
                PageDescriptor* d = hints.hints[(a >> 12) & (kHintEntries - 1)];
                if (d && a - __atomic_load_n(&d->page, __ATOMIC_RELAXED) < HeapEngine::kPageSize)
                    return d;
                return PageOfAligned(address);
            }
            PageDescriptor* const* hint = &hints.hints[((a >> 12) & (kHintEntries / 2 - 1)) * 2];
            PageDescriptor* d = hint[0];
            if (d && a - __atomic_load_n(&d->page, __ATOMIC_RELAXED) < HeapEngine::kPageSize)
                return d;
            d = hint[1];
            if (d && a - __atomic_load_n(&d->page, __ATOMIC_RELAXED) < HeapEngine::kPageSize)
                return d;
        }
        return granule_ ? PageOfAligned(address) : PageOfByMarkers(address);
    }
    // The same from the markers alone.
    PageDescriptor* MarkerLookup(const void* address) const;
    // The same when every page is 4096-byte aligned (granule roots).
    PageDescriptor* AlignedMarkerLookup(const void* address) const;
    size_t Granule() const { return granule_; }
    PageDescriptor* ResolveIndex(uint32_t index) const {
        uint32_t t = index & 0x7F;
        uint32_t mask = masks_[t].load(std::memory_order_acquire);
        return tables_[t].load(std::memory_order_relaxed) + ((index >> 7) & mask);
    }

    SysAllocator* Sys() const { return sys_; }
    Lock& RootLock() { return lock_; }

    // Freed blocks of this root's heaps wait in a quarantine, poisoned for the sanitizer, before
    // their heap takes them (the process root does this in the sanitizer build). Enable before
    // the first free; false when the quarantine cannot be had.
    bool EnableQuarantine();
    HeapQuarantine* Quarantine() const { return quarantine_; }
    // Lets every heap take its quarantined blocks now (not under the root lock).
    void FlushQuarantine();

private:
    // Entries of the hint table (64 KB of a thread's storage, touched only where used): two
    // per 4096-byte window (the page that holds the window's start, and one that starts inside
    // it), or one per window for the aligned pages of granule roots.
    static constexpr size_t kHintEntries = 8192;
    struct PageHints {
        uint64_t root; // serial of the root the hints belong to
        PageDescriptor* hints[kHintEntries];
    };
    static inline thread_local PageHints threadHints_ = {};

    __attribute__((noinline)) PageDescriptor* PageOfByMarkers(const void* address) const;
    __attribute__((noinline)) PageDescriptor* PageOfAligned(const void* address) const;
    PageHints& ThreadHints() const;
    bool AddTable();
    void PushFree(PageDescriptor* page);
    PageDescriptor* TakeFreeDescriptor();
    uintptr_t TakeGranuleSlot(PageDescriptor** granule);
    void ReleaseGranuleSlot(PageDescriptor* granule, uintptr_t page);

    SysAllocator* sys_;
    Lock lock_;
    PageDescriptor freeList_; // circular list head
    uint32_t tableCount_ = 0;
    // Read without lock by PageOf: a table's address is stored before its mask.
    std::atomic<PageDescriptor*> tables_[kTableCount];
    std::atomic<uint32_t> masks_[kTableCount];
    HeapAddressTree tree_;
    uint64_t serial_;        // unique per root, never 0
    size_t granule_;         // 0: a system block per page
    PageDescriptor partial_; // circular list head of granule records with free slots
    HeapQuarantine* quarantine_ = nullptr;
};

// Reads the marker words at the address's 4096-byte boundary and 16 bytes below the next one.
// They may belong to other blocks or to no block at all, which is why the sanitizers leave
// this function alone; both lie in the address's own 4096-byte memory page, so they are
// always readable. A marker at the boundary may be another page's high marker, so a failed
// match still tries the low marker.
#if defined(RD_SANITIZE)
__attribute__((no_sanitize("address", "undefined"), noinline))
#elif defined(__SANITIZE_THREAD__)
__attribute__((no_sanitize("thread"), noinline))
#endif
inline PageDescriptor*
HeapRoot::MarkerLookup(const void* address) const {
    uintptr_t a = reinterpret_cast<uintptr_t>(address);
    uintptr_t base = a & ~(HeapEngine::kPageSize - 1);
    if (*reinterpret_cast<const uint16_t*>(base) == HeapEngine::kSignature) {
        PageDescriptor* d = ResolveIndex(*reinterpret_cast<const uint32_t*>(base + 4));
        if (a - d->page < HeapEngine::kPageSize)
            return d;
    }
    uintptr_t low = base + HeapEngine::kPageSize - 16;
    if (*reinterpret_cast<const uint16_t*>(low) == HeapEngine::kSignature) {
        PageDescriptor* d = ResolveIndex(*reinterpret_cast<const uint32_t*>(low + 4));
        if (a - d->page < HeapEngine::kPageSize)
            return d;
    }
    return nullptr;
}

// Reads the marker at the address's 4096-byte boundary, which for an aligned page is its one
// marker; exempt from the sanitizers for the same reason as MarkerLookup.
#if defined(RD_SANITIZE)
__attribute__((no_sanitize("address", "undefined"), noinline))
#elif defined(__SANITIZE_THREAD__)
__attribute__((no_sanitize("thread"), noinline))
#endif
inline PageDescriptor*
HeapRoot::AlignedMarkerLookup(const void* address) const {
    uintptr_t a = reinterpret_cast<uintptr_t>(address);
    uintptr_t base = a & ~(HeapEngine::kPageSize - 1);
    if (*reinterpret_cast<const uint16_t*>(base) != HeapEngine::kSignature)
        return nullptr;
    PageDescriptor* d = ResolveIndex(*reinterpret_cast<const uint32_t*>(base + 4));
    // The page is read atomically: the descriptor may be changing under the root lock.
    return __atomic_load_n(&d->page, __ATOMIC_RELAXED) == base ? d : nullptr;
}

} // namespace Rediduduv
