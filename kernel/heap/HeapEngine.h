// The allocation engine inside each heap: requests of at most 512 bytes come from 4096-byte
// pages cut into 16-byte units (a two-bit-per-unit map, free bins, markers at the page's
// 4096-byte boundary); larger ones are blocks of their own with a header after the data.
// Freed small blocks first wait in short exact-size quick lists (still marked allocated, so
// not merged) and serve the next request of their size; a page whose last caller-held block
// is freed takes its quick-listed blocks back at once, so it is still given back on time.
// Engine state is guarded by the owning heap's lock (when the heap is thread-safe); page
// creation/release and large-block headers by the root lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "kernel/heap/HeapAddressTree.h"
#include "kernel/heap/HeapFreeBlockBins.h"

namespace Rediduduv {

class HeapEngine;
class HeapImpl;
class HeapLock;
class HeapRoot;
class LimitHandler;

// One per page, in the root's descriptor tables. The layout fields are set when the page is
// acquired, so the engine never recomputes where units, map and markers lie. The page's block
// count lives here rather than in the markers: it is read on every free. A descriptor is two
// 128-byte aligned cache lines: the first holds every other field, the second the unit map of
// pages that keep it here, so a free reads one aligned pair and descriptors of different heaps
// (or threads' arenas) never share a line.
struct alignas(128) PageDescriptor {
    static constexpr uint32_t kNoGranule = ~uint32_t(0);

    PageDescriptor* next; // root free list while free, engine page list while in use
    PageDescriptor* prev;
    uint32_t* map;                 // two bits per unit: in the page, or mapWords
    uintptr_t page;                // the 4096-byte block, 0 while free
    HeapEngine* engine;            // whose bins hold the page's free blocks; null while free
    uint32_t index;                // table number in the low 7 bits, position above
    uint32_t granule = kNoGranule; // index of the page's granule record (granule roots)
    uint16_t unitCount;            // units up to the end of usable space
    uint16_t blockCount;           // blocks marked allocated in the map, quick-listed ones included
    uint16_t quickCount;           // of those, blocks waiting in the engine's quick lists
    uint16_t spare;
    uint16_t regionFirst[2]; // first unit of the low and high free regions
    uint16_t regionUnits[2]; // 0 where the region does not exist
    // Pages of granule roots keep their map here rather than at their 4096-byte boundary,
    // where every page's map would share the same few cache sets. A granule record (a
    // descriptor off the free list) holds its granule's slots in the same place.
    union {
        uint32_t mapWords[16];
        struct {
            uint64_t freeSlots; // one bit per free 4096-byte slot
            char* block;        // from the system allocator
            uintptr_t base;     // first slot
            uint32_t usedSlots;
        } slots;
    };

    // Unit 0: the first 16-byte aligned address of the block.
    char* Units() const { return reinterpret_cast<char*>((page + 15) & ~uintptr_t(15)); }
    uint32_t* Map() const { return map; }
    // The owning heap: the engine's (an arena's engine belongs to its heap).
    HeapImpl* Heap() const;
    char* RegionStart(int r) const { return Units() + (size_t(regionFirst[r]) << 4); }
};
static_assert(sizeof(PageDescriptor) == 128, "a descriptor is one aligned pair of cache lines");

// The unit map: two bits per unit, least significant first within 32-bit words. An allocated
// block's length is encoded in its first units and its last unit reads 01; a free block reads
// 00 in its first and last unit; units that never hold blocks (markers, the map) read 01.
namespace HeapMap {

inline unsigned Code(const uint32_t* map, size_t unit) {
    return (map[unit >> 4] >> ((unit & 15) * 2)) & 3;
}

inline void SetCode(uint32_t* map, size_t unit, unsigned code) {
    uint32_t shift = uint32_t(unit & 15) * 2;
    uint32_t& word = map[unit >> 4];
    word = (word & ~(3u << shift)) | (code << shift);
}

// Writes `width` codes (2 bits each) from `unit` on; they never run past the map's end.
inline void SetCodes(uint32_t* map, size_t unit, uint32_t bits, unsigned width) {
    size_t i = unit >> 4;
    unsigned shift = unsigned(unit & 15) * 2;
    uint64_t mask = ((uint64_t(1) << (2 * width)) - 1) << shift;
    if (i < 15) {
        uint64_t w = map[i] | (uint64_t(map[i + 1]) << 32);
        w = (w & ~mask) | (uint64_t(bits) << shift);
        map[i] = uint32_t(w);
        map[i + 1] = uint32_t(w >> 32);
    } else {
        map[i] = uint32_t((map[i] & ~mask) | (uint64_t(bits) << shift));
    }
}

// The codes of up to five units from `unit` (fewer near the map's end).
inline uint32_t Window(const uint32_t* map, size_t unit) {
    size_t i = unit >> 4;
    uint64_t w = map[i] | (uint64_t(i < 15 ? map[i + 1] : 0) << 32);
    return uint32_t(w >> ((unit & 15) * 2)) & 1023;
}

struct Tables {
    uint8_t length[1024]; // five codes -> length; 0 free, 255 stored in a map word
    uint16_t pattern[38]; // first codes of a block of n units (n <= 37)
    uint8_t width[38];
};

constexpr Tables MakeTables() {
    Tables t{};
    for (unsigned b = 0; b < 1024; ++b) {
        unsigned c0 = b & 3, c1 = (b >> 2) & 3, c2 = (b >> 4) & 3, c3 = (b >> 6) & 3, c4 = (b >> 8) & 3;
        if (c0 != 3)
            t.length[b] = uint8_t(c0);
        else if (c1 < 3)
            t.length[b] = uint8_t(c1 + 3);
        else if (c2 < 3)
            t.length[b] = uint8_t(((c2 << 4) | (c3 << 2) | c4) + 6);
        else
            t.length[b] = 255;
    }
    t.pattern[1] = 1;
    t.width[1] = 1;
    t.pattern[2] = 2 | (1 << 2);
    t.width[2] = 2;
    for (unsigned n = 3; n <= 5; ++n) {
        t.pattern[n] = uint16_t(3 | ((n - 3) << 2) | (1u << (2 * (n - 1))));
        t.width[n] = uint8_t(n);
    }
    for (unsigned n = 6; n <= 37; ++n) {
        unsigned v = n - 6;
        t.pattern[n] = uint16_t(3 | (3 << 2) | ((v >> 4) << 4) | (((v >> 2) & 3) << 6) | ((v & 3) << 8));
        t.width[n] = 5;
    }
    return t;
}

inline constexpr Tables kTables = MakeTables();

inline void MarkBlock(uint32_t* map, size_t unit, size_t units) {
    if (units <= 37) {
        SetCodes(map, unit, kTables.pattern[units], kTables.width[units]);
        if (units > 5)
            SetCode(map, unit + units - 1, 1);
        return;
    }
    // The word holding bit 2k+37 lies wholly inside the block's interior (units k+3..k+33).
    SetCodes(map, unit, 0x3F, 3);
    map[(2 * unit + 37) >> 5] = uint32_t(units);
    SetCode(map, unit + units - 1, 1);
}

// 0 when no allocated block starts at the unit.
inline size_t BlockUnits(const uint32_t* map, size_t unit) {
    size_t units = kTables.length[Window(map, unit)];
    return units != 255 ? units : map[(2 * unit + 37) >> 5];
}

} // namespace HeapMap

class HeapEngine {
public:
    static constexpr size_t kPageSize = 4096;
    static constexpr size_t kSmallMax = 512;
    static constexpr size_t kInPlaceMax = 2048;  // page blocks grow in place below this
    static constexpr size_t kPageMaxAlign = 256; // stricter alignments take the large path
    static constexpr uint16_t kSignature = 0x5FC0;

    // `primary` is the heap's first engine, which keeps the heap's limit, handler and total
    // footprint for all of them (itself when null); `lock` guards this engine.
    void Init(HeapRoot* root, HeapImpl* heap, size_t minAlign, size_t limit, HeapEngine* primary = nullptr,
              HeapLock* lock = nullptr);

    // rootHeld: whether the caller holds the root lock (taken here when needed otherwise).
    void* Alloc(size_t size, bool rootHeld) {
        // A waiting block of the size is the common case; everything else is out of line.
        if (size - 1 < quickLimit_) {
            if (void* block = TakeQuick((size + 15) >> 4))
                return block;
        }
        return AllocSlow(size, rootHeld);
    }
    void* AllocAligned(size_t size, size_t alignment, bool rootHeld);

    // The common cases alone, without calls: a waiting block of the size, or a freed block
    // put to wait. Null / false when the full path must run.
    __attribute__((always_inline)) void* TryAllocQuick(size_t size) {
        return size - 1 < quickLimit_ ? TakeQuick((size + 15) >> 4) : nullptr;
    }
    __attribute__((always_inline)) bool TryFreeQuick(PageDescriptor* page, void* block) {
        // An aligned page holds the whole 4096-byte window: only the block's alignment to check.
        size_t offset = ownMaps_ ? reinterpret_cast<uintptr_t>(block) & (kPageSize - 1)
                                 : size_t(static_cast<char*>(block) - page->Units());
        size_t unit = offset >> 4;
        if ((offset & 15) | (!ownMaps_ && unit >= page->unitCount))
            return false;
        // Granule pages keep the map in the descriptor's second line: its address does not wait
        // for the first line's map pointer.
        size_t units = HeapMap::BlockUnits(ownMaps_ ? page->mapWords : page->Map(), unit);
        uintptr_t* w = static_cast<uintptr_t*>(block);
        uintptr_t quickMark = reinterpret_cast<uintptr_t>(page) ^ quickKey_;
        // A block that already carries the mark may be a double free: the full path checks.
        if (units - 1 >= kQuickMaxUnits || quickRoom_[units] == 0 || quickBytes_ >= kQuickBudget ||
            w[1] == quickMark || page->blockCount - page->quickCount <= 1)
            return false;
        usedSpace_ -= units << 4;
        --allocCount_;
        PushQuick(page, block, units);
        return true;
    }

    void FreePageBlock(PageDescriptor* page, void* block, bool rootHeld) {
        if (!TryFreeQuick(page, block))
            FreePageBlockSlow(page, block, rootHeld);
    }

    // Gives every quick-listed block back to the bins (merging; never empties a page, since
    // pages whose last caller-held block went were purged then).
    void FlushQuickLists(bool rootHeld);
    // Blocks kept per size (0 sends every free straight to the bins), and bytes kept in all
    // lists together, which bounds what they add to the footprint. Setting the depth first
    // gives the waiting blocks back.
    static constexpr uint8_t kQuickDepth = 16;
    static constexpr size_t kQuickBudget = 65536;
    void SetQuickListDepth(uint8_t depth);

    // Null when the block cannot take the new size in place (callers then move it).
    void* ReallocInPage(PageDescriptor* page, void* block, size_t newSize);
    void* ReallocMove(PageDescriptor* page, void* block, size_t newSize, bool rootHeld);

    // Root lock held for these.
    void* AllocLarge(size_t size, size_t alignment);
    void FreeLargeBlock(LargeHeader* header, void* block);
    void* ReallocLarge(LargeHeader* header, void* block, size_t newSize);

    // Units of the allocated page block at `block`, 0 when no allocated block starts there.
    static size_t PageBlockUnits(const PageDescriptor* page, const void* block) {
        size_t offset = size_t(static_cast<const char*>(block) - page->Units());
        if ((offset & 15) || (offset >> 4) >= page->unitCount)
            return 0;
        return HeapMap::BlockUnits(page->Map(), offset >> 4);
    }

    size_t Footprint() const { return footprint_; }
    // Of every engine of the heap together (read on the primary engine; no lock needed).
    size_t TotalFootprint() const { return totalFootprint_.load(std::memory_order_relaxed); }
    size_t UsedSpace() const { return usedSpace_; }
    size_t AllocCount() const { return allocCount_; }
    // Set on the first engine under the heap's lock; the heap's other arenas read them.
    size_t Limit() const { return limit_.load(std::memory_order_relaxed); }
    void SetLimit(size_t limit) { limit_.store(limit, std::memory_order_relaxed); }
    void SetHardLimit(bool hard) { hardLimit_.store(hard, std::memory_order_relaxed); }
    void SetLimitHandler(LimitHandler* handler) { limitHandler_.store(handler, std::memory_order_relaxed); }
    LimitHandler* GetLimitHandler() const { return limitHandler_.load(std::memory_order_relaxed); }
    HeapLock* Lock() const { return lock_; }
    HeapImpl* Owner() const { return heap_; }
    // The heap's block whose free releases the heap (see Heap::ReleaseOnFree).
    void* ReleaseOnFreeBlock() const { return releaseOnFree_; }
    void SetReleaseOnFreeBlock(void* block) { releaseOnFree_ = block; }
    bool IsPrimary() const { return primary_ == this; }
    size_t MinAlign() const { return minAlign_; }
    const FreeBlockBins& Bins() const { return bins_; }
    PageDescriptor* FirstPage() const { return pages_; }
    size_t PageCount() const { return pageCount_; }

private:
    static constexpr size_t kQuickMaxUnits = kSmallMax / 16;

    __attribute__((always_inline)) void PushQuick(PageDescriptor* page, void* block, size_t units) {
        uintptr_t* w = static_cast<uintptr_t*>(block);
        w[0] = reinterpret_cast<uintptr_t>(quick_[units]);
        w[1] = reinterpret_cast<uintptr_t>(page) ^ quickKey_;
        quick_[units] = block;
        --quickRoom_[units];
        quickBytes_ += units << 4;
        ++page->quickCount;
    }
    __attribute__((always_inline)) void* TakeQuick(size_t units) {
        void* block = quick_[units];
        if (!block)
            return nullptr;
        uintptr_t* w = static_cast<uintptr_t*>(block);
        quick_[units] = reinterpret_cast<void*>(w[0]);
        ++quickRoom_[units];
        quickBytes_ -= units << 4;
        --reinterpret_cast<PageDescriptor*>(w[1] ^ quickKey_)->quickCount;
        w[1] = 0; // no longer marked as waiting
        ++allocCount_;
        usedSpace_ += units << 4;
        return block;
    }
    void* AllocSmall(size_t units, bool rootHeld) {
        if (void* block = TakeQuick(units))
            return block;
        if (void* block = bins_.TakeFirst(units))
            return CarveBlock(block, static_cast<char*>(block), units);
        return AllocPage(units, 16, rootHeld);
    }
    // Merges the block with its free neighbours into the bins; releases an emptied page.
    void FreeToBins(PageDescriptor* page, void* block, size_t unit, size_t units, bool rootHeld) {
        uint32_t* map = page->Map();
        // Only the merged block's outer codes must read 00.
        char* start = static_cast<char*>(block);
        size_t total = units;
        size_t after = unit + units;
        if (unit > 0 && HeapMap::Code(map, unit - 1) == 0) {
            size_t prevUnits = FreeBlockBins::SizeBefore(block);
            start -= prevUnits << 4;
            bins_.Unlink(FreeBlockBins::ClassOf(prevUnits), start);
            total += prevUnits;
        } else {
            HeapMap::SetCode(map, unit, 0);
        }
        if (after < page->unitCount && HeapMap::Code(map, after) == 0) {
            char* next = static_cast<char*>(block) + (units << 4);
            size_t nextUnits = FreeBlockBins::SizeOf(next);
            bins_.Unlink(FreeBlockBins::ClassOf(nextUnits), next);
            total += nextUnits;
        } else {
            HeapMap::SetCode(map, after - 1, 0);
        }
        FreeBlockBins::Format(start, total, page);
        bins_.Insert(start);
        if (--page->blockCount == 0)
            PageEmptied(page, rootHeld);
    }
    void PurgeQuick(PageDescriptor* page, bool rootHeld);
    bool IsQuickListed(const void* block, size_t units) const;
    __attribute__((noinline)) void FreePageBlockSlow(PageDescriptor* page, void* block, bool rootHeld);
    __attribute__((noinline)) void* AllocSlow(size_t size, bool rootHeld);
    void* AllocPage(size_t units, size_t alignment, bool rootHeld);
    void* CarveBlock(void* freeBlock, char* start, size_t units);
    void* AllocLargeLocked(size_t size, size_t alignment, bool rootHeld);
    bool AddPage(bool rootHeld);
    // Keeps one emptied page while others are in use, so a page that empties and fills again
    // on every call is not given back and taken anew each time; the last page in use goes
    // back with the spare, so an empty heap holds no page.
    __attribute__((noinline)) void PageEmptied(PageDescriptor* page, bool rootHeld);
    void ReleaseEnginePage(PageDescriptor* page, bool rootHeld);
    void CallLimitHandler(size_t bytesOver, bool rootHeld);
    static void ReportBadFree(void* block);
    PageDescriptor* PageOfFreeBlock(void* block) const;
    void AddFootprint(size_t bytes) {
        footprint_ += bytes;
        primary_->totalFootprint_.fetch_add(bytes, std::memory_order_relaxed);
    }
    void SubFootprint(size_t bytes) {
        footprint_ -= bytes;
        primary_->totalFootprint_.fetch_sub(bytes, std::memory_order_relaxed);
    }
    // Would adding `bytes` take the heap over its limit (the handler is told by how much).
    // Tells the limit handler when bytes more would pass the limit; false when a hard limit
    // refuses them.
    bool MakeRoomFor(size_t bytes, bool rootHeld) {
        const size_t over = BytesOverLimit(bytes);
        if (!over) [[likely]]
            return true;
        CallLimitHandler(over, rootHeld);
        return !primary_->hardLimit_.load(std::memory_order_relaxed) || BytesOverLimit(bytes) == 0;
    }
    size_t BytesOverLimit(size_t bytes) const {
        size_t limit = primary_->Limit();
        size_t total = primary_->TotalFootprint() + bytes;
        return limit && total > limit ? total - limit : 0;
    }

    HeapRoot* root_;
    HeapImpl* heap_;
    HeapEngine* primary_;
    HeapLock* lock_;
    void* releaseOnFree_;
    bool ownMaps_; // the root's pages keep their maps in their descriptors (granule roots)
    std::atomic<size_t> totalFootprint_{0}; // primary engine only
    size_t minAlign_;
    FreeBlockBins bins_;
    PageDescriptor* pages_; // circular list, first page
    size_t pageCount_;      // in pages_
    PageDescriptor* spare_; // an emptied page kept; may have been filled again since
    size_t footprint_;
    size_t usedSpace_;
    std::atomic<size_t> limit_;
    std::atomic<bool> hardLimit_{false};
    std::atomic<LimitHandler*> limitHandler_;
    size_t allocCount_;
    size_t quickLimit_; // size - 1 below this may take a quick block: 512, or 0 when aligned by more than 16
    uint8_t quickDepth_;
    uintptr_t quickKey_; // marks quick-listed blocks (with their page) to catch double frees
    void* quick_[kQuickMaxUnits + 1];
    size_t quickBytes_;                     // in all quick lists
    uint8_t quickRoom_[kQuickMaxUnits + 1]; // blocks each list may still take
};

inline HeapImpl* PageDescriptor::Heap() const {
    return engine ? engine->Owner() : nullptr;
}

// Splits `units` at `start` off a free block taken from the bins; the rest goes back.
inline void* HeapEngine::CarveBlock(void* freeBlock, char* start, size_t units) {
    size_t have = FreeBlockBins::SizeOf(freeBlock);
    PageDescriptor* page = have > 2 ? reinterpret_cast<PageDescriptor*>(FreeBlockBins::Words(freeBlock)[2])
                                    : PageOfFreeBlock(freeBlock);
    uint32_t* map = page->Map();
    char* block = static_cast<char*>(freeBlock);
    // The free block's first and last units already read 00; only new edges need writing.
    if (start != block) {
        size_t gap = size_t(start - block) >> 4;
        FreeBlockBins::Format(block, gap, page);
        bins_.Insert(block);
        HeapMap::SetCode(map, (size_t(start - page->Units()) >> 4) - 1, 0);
    }
    char* end = block + (have << 4);
    char* rest = start + (units << 4);
    if (rest != end) {
        FreeBlockBins::Format(rest, size_t(end - rest) >> 4, page);
        bins_.Insert(rest);
        HeapMap::SetCode(map, size_t(rest - page->Units()) >> 4, 0);
    }
    HeapMap::MarkBlock(map, size_t(start - page->Units()) >> 4, units);
    ++page->blockCount;
    ++allocCount_;
    usedSpace_ += units << 4;
    return start;
}

} // namespace Rediduduv
