// Heap root: descriptor tables and their free list, page acquisition and release, the
// lock-free page lookup, heap creation and destruction, and the process root's start/stop.
#include "kernel/heap/HeapRoot.h"

#include <cstring>
#include <new>

#include "kernel/heap/HeapImpl.h"
#include "kernel/heap/HeapQuarantine.h"
#include "kernel/heap/SysAllocator.h"
#include "kernel/log/Log.h"

namespace Rediduduv {

// Set and cleared under the root lock; non-null also tells InitHeaps that there is nothing left to
// create.
Heap* GlobalHeap = nullptr;

namespace {

// Directory entries of tables not allocated yet resolve here: no heap, no page.
PageDescriptor heapRootEmptyDescriptor = {};

HeapRoot* heapRootProcess = nullptr;
// The process root is built in place here, so it needs no allocation, and ShutdownHeaps must run
// its destructor by hand.
alignas(HeapRoot) unsigned char heapRootStorage[sizeof(HeapRoot)];

// Link value of a descriptor that is in no list.
constexpr uintptr_t kHeapRootUnlinked = ~uintptr_t(0);

// The constructor adds one, so no root has serial 0, the value in a new thread's hint table. A
// later process root in the same storage gets a new serial, which makes hints left from the
// earlier one invalid.
std::atomic<uint64_t> heapRootSerials{0};

inline PageDescriptor* HeapRootUnlinkedLink() {
    return reinterpret_cast<PageDescriptor*>(kHeapRootUnlinked);
}

// Tables 0 to 15 have 128 entries, 16 to 31 have 256, and so on up to 16384 for the last sixteen.
// Allocation, release and index search all rely on this one formula.
inline uint32_t HeapRootTableSize(uint32_t table) {
    return 128u << (table >> 4);
}

// Which markers a 4096-byte block at `page` has: bit 0 low, bit 1 high.
unsigned HeapRootMarkers(uintptr_t page) {
    // s and e bound the 16-byte units inside the block, and b is the 4096-byte boundary in it. A
    // side gets a marker only if more than the marker's own 16 bytes fit there. A page at 0x1800
    // has both, one at 0x1008 only the low one, an aligned one only the high one.
    constexpr uintptr_t kPage = HeapEngine::kPageSize;
    uintptr_t s = (page + 15) & ~uintptr_t(15);
    uintptr_t e = (page + kPage) & ~uintptr_t(15);
    uintptr_t b = (page + kPage - 1) & ~(kPage - 1);
    return (b - s > 16 ? 1u : 0u) | (e - b > 16 ? 2u : 0u);
}

// Where units, map and markers lie for a 4096-byte block at `page`; with `ownMap` (aligned
// pages of granule roots) the map is the descriptor's and the region starts above the marker.
void HeapRootLayOutPage(PageDescriptor* d, uintptr_t page, bool ownMap) {
    constexpr uintptr_t kPage = HeapEngine::kPageSize;
    uintptr_t s = (page + 15) & ~uintptr_t(15);
    uintptr_t e = (page + kPage) & ~uintptr_t(15);
    uintptr_t b = (page + kPage - 1) & ~(kPage - 1);
    unsigned markers = HeapRootMarkers(page);
    // The larger side of the boundary gives up the 64 bytes for the map, next to its marker. For a
    // page at 0x1800 the sides are equal, so the map goes above, at 0x2010. Region 0 then has 127
    // units from unit 0, and region 1 has 123 from unit 133; the 6 units between them are the two
    // markers and the map.
    bool mapBelow = b - s > e - b;
    d->unitCount = uint16_t((e - s) >> 4);
    d->map = ownMap ? d->mapWords : reinterpret_cast<uint32_t*>(mapBelow ? b - 80 : b + 16);
    d->blockCount = 0;
    d->quickCount = 0;
    d->regionFirst[0] = d->regionFirst[1] = 0;
    d->regionUnits[0] = d->regionUnits[1] = 0;
    if (markers & 1) {
        uintptr_t end = mapBelow ? b - 80 : b - 16;
        d->regionUnits[0] = uint16_t((end - s) >> 4);
    }
    if (markers & 2) {
        // An aligned page with its own map loses just the marker: its region is 255 units from
        // unit 1.
        uintptr_t start = mapBelow || ownMap ? b + 16 : b + 80;
        if (e > start) {
            d->regionFirst[1] = uint16_t((start - s) >> 4);
            d->regionUnits[1] = uint16_t((e - start) >> 4);
        }
    }
}

// MarkerLookup and AlignedMarkerLookup read this layout back: the signature at offset 0 and the
// descriptor index at offset 4.
void HeapRootWriteMarker(uintptr_t at, uint32_t index) {
    auto* marker = reinterpret_cast<uint16_t*>(at);
    marker[0] = HeapEngine::kSignature;
    marker[1] = 0;
    *reinterpret_cast<uint32_t*>(at + 4) = index;
    *reinterpret_cast<uint64_t*>(at + 8) = 0;
}

} // namespace

HeapRoot::HeapRoot(SysAllocator* sysAllocator, size_t granule) : sys_(sysAllocator), granule_(granule) {
    freeList_ = {};
    // An empty list is a head linked to itself, so linking and unlinking need no null checks.
    freeList_.next = freeList_.prev = &freeList_;
    partial_ = {};
    partial_.next = partial_.prev = &partial_;
    // With mask 0 and the empty descriptor in every entry, ResolveIndex gives a readable
    // descriptor even for an index from a chance signature in foreign memory; its page then fails
    // the lookup's range check.
    for (uint32_t t = 0; t < kTableCount; ++t) {
        tables_[t].store(&heapRootEmptyDescriptor, std::memory_order_relaxed);
        masks_[t].store(0, std::memory_order_relaxed);
    }
    serial_ = heapRootSerials.fetch_add(1, std::memory_order_relaxed) + 1;
}

HeapRoot::PageHints& HeapRoot::ThreadHints() const {
    PageHints& hints = threadHints_;
    // Hints of another root may point into tables already freed, so they must be gone before this
    // root's serial makes PageOf trust the table.
    if (hints.root != serial_) {
        memset(hints.hints, 0, sizeof hints.hints);
        hints.root = serial_;
    }
    return hints;
}

PageDescriptor* HeapRoot::PageOfByMarkers(const void* address) const {
    PageDescriptor* d = MarkerLookup(address);
    if (d) {
        uintptr_t a = reinterpret_cast<uintptr_t>(address);
        uintptr_t window = a & ~(HeapEngine::kPageSize - 1);
        // Must pick the entry that PageOf reads. Address 0x12345678 is in window 0x12345, which
        // gives pair 0x345 and entries 1674 and 1675; a page starting at 0x12345400, inside the
        // window, goes into the second. A failed lookup is not remembered.
        ThreadHints().hints[((a >> 12) & (kHintEntries / 2 - 1)) * 2 + (d->page > window ? 1 : 0)] = d;
    }
    return d;
}

PageDescriptor* HeapRoot::PageOfAligned(const void* address) const {
    PageDescriptor* d = AlignedMarkerLookup(address);
    if (d)
        ThreadHints().hints[(reinterpret_cast<uintptr_t>(address) >> 12) & (kHintEntries - 1)] = d;
    return d;
}

HeapRoot::~HeapRoot() {
    if (quarantine_) {
        quarantine_->Destroy();
        quarantine_ = nullptr;
    }
    for (uint32_t t = 0; t < tableCount_; ++t) {
        PageDescriptor* table = tables_[t].load(std::memory_order_relaxed);
        masks_[t].store(0, std::memory_order_relaxed);
        tables_[t].store(&heapRootEmptyDescriptor, std::memory_order_relaxed);
        // The size is worked out from the table number again and must equal what AddTable asked
        // for.
        sys_->Free(table, HeapRootTableSize(t) * sizeof(PageDescriptor), alignof(PageDescriptor));
    }
    tableCount_ = 0;
}

bool HeapRoot::EnableQuarantine() {
    ScopedLock lock(&lock_);
    // A second call keeps the quarantine there is; after a failure a later call tries again.
    if (!quarantine_)
        quarantine_ = HeapQuarantine::Create(sys_);
    return quarantine_ != nullptr;
}

void HeapRoot::FlushQuarantine() {
    if (quarantine_)
        quarantine_->TakeOwned(nullptr, HeapImpl::TakeQuarantined, nullptr);
}

HeapRoot* HeapRoot::Process() {
    return heapRootProcess;
}

bool HeapRoot::InitHeaps(SysAllocator* sysAllocator, const HeapDesc& rootDesc) {
    // The root stays when creating the global heap fails, so a later call retries only the heap,
    // with the granule chosen the first time.
    if (!heapRootProcess) {
        heapRootProcess = new (heapRootStorage) HeapRoot(sysAllocator, GranuleFor(rootDesc));
#if defined(RD_SANITIZE)
        // The sanitizer sees only the system's blocks: freed heap blocks are poisoned for it.
        heapRootProcess->EnableQuarantine();
#endif
    }
    ScopedLock lock(&heapRootProcess->lock_);
    if (GlobalHeap)
        return false;
    HeapDesc desc = rootDesc;
    desc.heapId = 1;
    // Not CreateTopHeap, which would take the root lock already held here.
    GlobalHeap = heapRootProcess->CreateHeap("Global", desc, nullptr);
    return GlobalHeap != nullptr;
}

bool HeapRoot::ShutdownHeaps() {
    HeapRoot* root = heapRootProcess;
    if (!root)
        return true;
    bool clean = true;
    // Before the root lock is taken, and before ReportLeaks, so that blocks already freed by their
    // users have left the quarantine by then.
    root->FlushQuarantine();
    {
        // The scope ends before the root is destroyed, because the lock is a member of the root.
        ScopedLock lock(&root->lock_);
        if (GlobalHeap) {
            clean = !GlobalHeap->ReportLeaks();
            GlobalHeap->DestroyItself();
            GlobalHeap = nullptr;
        }
    }
    heapRootProcess = nullptr;
    root->~HeapRoot();
    return clean;
}

Heap* HeapRoot::CreateTopHeap(const char* name, const HeapDesc& desc) {
    ScopedLock lock(&lock_);
    return CreateHeap(name, desc, nullptr);
}

HeapImpl* HeapRoot::CreateHeap(const char* name, const HeapDesc& desc, HeapImpl* parent) {
    if (!name)
        name = "";
    size_t nameSize = strlen(name) + 1;
    // The name lives behind the object in the same block, so both go back together. The heap is
    // told the full size, which DestroyHeap asks for.
    size_t blockSize = sizeof(HeapImpl) + nameSize;
    static_assert(alignof(HeapImpl) <= 8, "heap blocks come with alignment 8");
    void* block = sys_->Alloc(blockSize, 8);
    if (!block)
        return nullptr;
    char* nameCopy = static_cast<char*>(block) + sizeof(HeapImpl);
    memcpy(nameCopy, name, nameSize);
    return new (block) HeapImpl(this, nameCopy, blockSize, desc, parent);
}

void HeapRoot::DestroyHeap(HeapImpl* heap) {
    // Read while the heap still exists; the memory is freed only after its destructor.
    size_t blockSize = heap->BlockSize();
    heap->~HeapImpl();
    sys_->Free(heap, blockSize, 8);
}

bool HeapRoot::AddTable() {
    uint32_t t = tableCount_;
    if (t >= kTableCount) {
        Log::LogError(GetGlobalLog(), "Heap: all %u page-descriptor tables are in use", kTableCount);
        return false;
    }
    uint32_t size = HeapRootTableSize(t);
    auto* table =
        static_cast<PageDescriptor*>(sys_->Alloc(size * sizeof(PageDescriptor), alignof(PageDescriptor)));
    if (!table)
        return false;
    for (uint32_t i = 0; i < size; ++i) {
        PageDescriptor* d = new (&table[i]) PageDescriptor{};
        // The table number takes the low 7 bits and the entry the bits above: entry 5 of table 3
        // is 643, which ResolveIndex splits again into 3 and 5.
        d->index = t | (i << 7);
        PushFree(d);
    }
    tables_[t].store(table, std::memory_order_relaxed);
    // Release order: a lookup that sees the new mask also sees the new table. One that still sees
    // mask 0 gets entry 0 of either the table or the empty descriptor, both readable.
    masks_[t].store(size - 1, std::memory_order_release);
    tableCount_ = t + 1;
    return true;
}

// Goes in at the head while TakeFreeDescriptor takes from the tail, so the descriptor that has
// been free longest is reused first.
void HeapRoot::PushFree(PageDescriptor* d) {
    d->next = freeList_.next;
    d->prev = &freeList_;
    freeList_.next->prev = d;
    freeList_.next = d;
}

size_t HeapRoot::GranuleFor(const HeapDesc& desc) {
    // The larger of the two decides: 4096 still means a system block per page, 4097 already means
    // granules of 64 pages.
    size_t want = desc.granularity > desc.reserve ? desc.granularity : desc.reserve;
    if (want <= HeapEngine::kPageSize)
        return 0;
    // Each system block costs about one resident 4096-byte page of alignment slack and
    // header around it, so small granules would cost more memory than they save.
    return kMaxGranule;
}

PageDescriptor* HeapRoot::TakeFreeDescriptor() {
    if (freeList_.prev == &freeList_ && !AddTable())
        return nullptr;
    PageDescriptor* d = freeList_.prev;
    d->prev->next = d->next;
    d->next->prev = d->prev;
    // The caller owns the descriptor now and either links it into partial_ or gives it back
    // through PushFree.
    d->next = d->prev = HeapRootUnlinkedLink();
    return d;
}

// A free 4096-byte slot of a granule (a new granule when none has one), or 0.
uintptr_t HeapRoot::TakeGranuleSlot(PageDescriptor** granule) {
    // Every granule in partial_ has a free slot, so the first one will do. Its record is a
    // descriptor from the same free list as the pages' own.
    PageDescriptor* g = partial_.next;
    if (g == &partial_) {
        g = TakeFreeDescriptor();
        if (!g)
            return 0;
        void* block = sys_->Alloc(granule_, HeapEngine::kPageSize);
        if (!block) {
            PushFree(g);
            return 0;
        }
        // An allocator that ignores the alignment costs the partial first page.
        uintptr_t start = reinterpret_cast<uintptr_t>(block);
        uintptr_t base = (start + HeapEngine::kPageSize - 1) & ~(HeapEngine::kPageSize - 1);
        // With a 256 KB granule starting at 0x10000800, base is 0x10001000 and 63 whole pages fit.
        size_t slots = (start + granule_ - base) / HeapEngine::kPageSize;
        g->slots.block = static_cast<char*>(block);
        g->slots.base = base;
        // Bit n set means slot n is free. All 64 need their own case, since shifting a 64-bit
        // value by 64 is undefined.
        g->slots.freeSlots = slots == 64 ? ~uint64_t(0) : (uint64_t(1) << slots) - 1;
        g->slots.usedSlots = 0;
        g->next = partial_.next;
        g->prev = &partial_;
        partial_.next->prev = g;
        partial_.next = g;
    }
    unsigned slot = unsigned(__builtin_ctzll(g->slots.freeSlots));
    // Clears the lowest set bit, which is the slot just chosen.
    g->slots.freeSlots &= g->slots.freeSlots - 1;
    ++g->slots.usedSlots;
    // A full granule leaves the list; from here on it is reached through the granule index in its
    // pages' descriptors.
    if (!g->slots.freeSlots) {
        g->prev->next = g->next;
        g->next->prev = g->prev;
        g->next = g->prev = HeapRootUnlinkedLink();
    }
    *granule = g;
    return g->slots.base + slot * HeapEngine::kPageSize;
}

void HeapRoot::ReleaseGranuleSlot(PageDescriptor* g, uintptr_t page) {
    unsigned slot = unsigned((page - g->slots.base) / HeapEngine::kPageSize);
    // Taken before the bit is set: a full granule is not in partial_, so it must not be unlinked
    // below, and it has to be linked again if pages remain.
    bool wasFull = g->slots.freeSlots == 0;
    g->slots.freeSlots |= uint64_t(1) << slot;
    if (--g->slots.usedSlots == 0) {
        if (!wasFull) {
            g->prev->next = g->next;
            g->next->prev = g->prev;
        }
        sys_->Free(g->slots.block, granule_, HeapEngine::kPageSize);
        g->slots = {};
        PushFree(g);
        return;
    }
    if (wasFull) {
        g->next = partial_.next;
        g->prev = &partial_;
        partial_.next->prev = g;
        partial_.next = g;
    }
}

PageDescriptor* HeapRoot::AcquirePage(HeapImpl* heap) {
    PageDescriptor* d;
    void* block;
    PageDescriptor* granule = nullptr;
    if (granule_) {
        block = reinterpret_cast<void*>(TakeGranuleSlot(&granule));
        if (!block)
            return nullptr;
        d = TakeFreeDescriptor();
        if (!d) {
            // Without this the slot would stay marked as used with no page to release it.
            ReleaseGranuleSlot(granule, reinterpret_cast<uintptr_t>(block));
            return nullptr;
        }
    } else {
        // On failure the descriptor stays where it was in the free list.
        if (freeList_.prev == &freeList_ && !AddTable())
            return nullptr;
        block = sys_->Alloc(HeapEngine::kPageSize, 8);
        if (!block)
            return nullptr;
        d = TakeFreeDescriptor();
    }
    d->granule = granule ? granule->index : PageDescriptor::kNoGranule;
    (void)heap; // the owner comes with the engine, which takes the page next
    d->engine = nullptr;
    uintptr_t page = reinterpret_cast<uintptr_t>(block);
    __atomic_store_n(&d->page, page, __ATOMIC_RELAXED); // read by lock-free lookups
    HeapRootLayOutPage(d, page, granule != nullptr);    // granule slots are always aligned
    uintptr_t b = (page + HeapEngine::kPageSize - 1) & ~(HeapEngine::kPageSize - 1);
    unsigned markers = HeapRootMarkers(page);
    // An address below the boundary finds the page through the low marker, one at or above it
    // through the high marker. Both name the same descriptor.
    if (markers & 1)
        HeapRootWriteMarker(b - 16, d->index);
    if (markers & 2)
        HeapRootWriteMarker(b, d->index);
    return d;
}

void HeapRoot::ReleasePage(PageDescriptor* d) {
    uintptr_t b = (d->page + HeapEngine::kPageSize - 1) & ~(HeapEngine::kPageSize - 1);
    unsigned markers = HeapRootMarkers(d->page);
    // Wiped while the page is still ours; once it is released the memory may already be someone
    // else's.
    if (markers & 1)
        memset(reinterpret_cast<void*>(b - 16), 0, 16);
    if (markers & 2)
        memset(reinterpret_cast<void*>(b), 0, 16);
    if (d->granule != PageDescriptor::kNoGranule)
        ReleaseGranuleSlot(ResolveIndex(d->granule), d->page);
    else
        sys_->Free(reinterpret_cast<void*>(d->page), HeapEngine::kPageSize, 8);
    d->granule = PageDescriptor::kNoGranule;
    d->engine = nullptr;
    // Only now, since the release above needs the page address. With page 0 a hint still pointing
    // here fails PageOf's range check until the descriptor is used again.
    __atomic_store_n(&d->page, uintptr_t(0), __ATOMIC_RELAXED);
    PushFree(d);
}

// Searches the tables by address range and builds the same index as AddTable; a pointer outside
// this root's tables gives kNoIndex.
uint32_t HeapRoot::DescriptorIndex(const PageDescriptor* d) const {
    for (uint32_t t = 0; t < tableCount_; ++t) {
        const PageDescriptor* table = tables_[t].load(std::memory_order_relaxed);
        uint32_t size = HeapRootTableSize(t);
        if (d >= table && d < table + size)
            return t | (uint32_t(d - table) << 7);
    }
    return kNoIndex;
}

} // namespace Rediduduv
