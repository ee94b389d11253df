// Heap engine: size routing, pages with their unit map, free-block bins, large blocks and
// limit-handler calls.
#include "kernel/heap/HeapEngine.h"

#include <cstring>

#include "kernel/heap/HeapImpl.h"
#include "kernel/heap/HeapRoot.h"
#include "kernel/heap/SysAllocator.h"
#include "kernel/log/Log.h"

namespace Rediduduv {

namespace {

// Works only when `to` is a power of two: with 13 and 8, 20 masked by ~7 gives 16.
inline size_t HeapRoundUp(size_t value, size_t to) {
    return (value + to - 1) & ~(to - 1);
}

// Exact powers come back unchanged: 17 counts the bits of 16 and gives 32, while 16 counts those
// of 15 and gives 16. Values up to 1 return early because __builtin_clzll(0) is undefined.
inline size_t HeapPow2AtLeast(size_t value) {
    if (value <= 1)
        return 1;
    return size_t(1) << (64 - __builtin_clzll(value - 1));
}

// Requests beyond this fail at once instead of overflowing size arithmetic.
constexpr size_t kHeapMaxRequest = size_t(1) << 47;

} // namespace

// The root must already be set up, since its granule is read here. An engine given no primary
// becomes its own, and that is where CallLimitHandler looks for the handler.
void HeapEngine::Init(HeapRoot* root, HeapImpl* heap, size_t minAlign, size_t limit, HeapEngine* primary,
                      HeapLock* lock) {
    root_ = root;
    heap_ = heap;
    primary_ = primary ? primary : this;
    lock_ = lock;
    ownMaps_ = root->Granule() != 0;
    releaseOnFree_ = nullptr;
    totalFootprint_.store(0, std::memory_order_relaxed);
    // Clamped to 8 through kHeapMaxRequest before rounding, so the rounding shift stays in range;
    // 24 becomes 32.
    minAlign_ = HeapPow2AtLeast(minAlign < 8 ? 8 : minAlign > kHeapMaxRequest ? kHeapMaxRequest : minAlign);
    bins_.Init();
    pages_ = nullptr;
    pageCount_ = 0;
    spare_ = nullptr;
    footprint_ = 0;
    usedSpace_ = 0;
    SetLimit(limit);
    SetHardLimit(false);
    SetLimitHandler(nullptr);
    allocCount_ = 0;
    // Page blocks sit on 16-byte units and promise no stricter alignment, so heaps asking for more
    // get a limit of 0; AllocSlow likewise sends them to AllocAligned.
    quickLimit_ = minAlign_ <= 16 ? kSmallMax : 0;
    quickDepth_ = kQuickDepth;
    quickBytes_ = 0;
    // Setting the low bit keeps the key odd. Descriptors lie at even addresses, so the word stored
    // in a quick-listed block, page address XOR key, is odd too and never zero.
    quickKey_ = (reinterpret_cast<uintptr_t>(this) * 0x9E3779B97F4A7C15ull) | 1;
    for (size_t i = 0; i <= kQuickMaxUnits; ++i) {
        quick_[i] = nullptr;
        quickRoom_[i] = quickDepth_;
    }
}

// The lists must be emptied first: every size's room is then reset to the full depth, which is
// right only while no block is listed. Passing false means the root lock is taken here if a page
// goes back, so the caller must not hold it.
void HeapEngine::SetQuickListDepth(uint8_t depth) {
    FlushQuickLists(false);
    quickDepth_ = depth;
    for (size_t units = 0; units <= kQuickMaxUnits; ++units)
        quickRoom_[units] = depth;
}

void HeapEngine::FreePageBlockSlow(PageDescriptor* page, void* block, bool rootHeld) {
    size_t units = PageBlockUnits(page, block);
    if (!units) {
        ReportBadFree(block);
        return;
    }
    uintptr_t* w = static_cast<uintptr_t*>(block);
    bool quickSize = units <= kQuickMaxUnits;
    // The second word of a listed block holds its page XOR the key. A live block could hold the
    // same value as ordinary data, so a match only justifies the list walk, which decides.
    if (quickSize && w[1] == (reinterpret_cast<uintptr_t>(page) ^ quickKey_) && IsQuickListed(block, units)) {
        ReportBadFree(block);
        return;
    }
    // Both counts drop here, whichever way the block goes. PurgeQuick and FlushQuickLists
    // therefore leave them alone when they later move listed blocks to the bins.
    usedSpace_ -= units << 4;
    --allocCount_;
    // Quick-listed blocks still count in blockCount. With blockCount 5 and quickCount 4, the block
    // being freed is the last one a caller holds, so it skips the quick list and lets the page
    // empty out.
    bool lastHeld = page->blockCount - page->quickCount == 1;
    if (quickSize && !lastHeld && quickRoom_[units] != 0 && quickBytes_ < kQuickBudget) {
        PushQuick(page, block, units);
        return;
    }
    // Decided before FreeToBins, which may release the page. If blocks of this page are still
    // listed they keep it in use, so it can be purged afterwards.
    bool purge = lastHeld && page->quickCount != 0;
    FreeToBins(page, block, size_t(static_cast<char*>(block) - page->Units()) >> 4, units, rootHeld);
    if (purge)
        PurgeQuick(page, rootHeld);
}

// Walks the chain through each block's first word. The list's length is bounded by the quick
// depth, which keeps the walk short.
bool HeapEngine::IsQuickListed(const void* block, size_t units) const {
    for (void* at = quick_[units]; at; at = reinterpret_cast<void*>(static_cast<uintptr_t*>(at)[0])) {
        if (at == block)
            return true;
    }
    return false;
}

// Moves the page's listed blocks to the bins so that it can become empty. The lists mix blocks of
// different pages, so each block's second word is decoded to pick out this page's, and the scan
// stops once quickCount reaches 0.
void HeapEngine::PurgeQuick(PageDescriptor* page, bool rootHeld) {
    for (size_t units = 1; units <= kQuickMaxUnits && page->quickCount; ++units) {
        // Points at the link rather than the block, so unlinking works the same at the head and in
        // the middle of a list.
        void** link = &quick_[units];
        while (*link && page->quickCount) {
            void* block = *link;
            uintptr_t* w = static_cast<uintptr_t*>(block);
            if ((w[1] ^ quickKey_) != reinterpret_cast<uintptr_t>(page)) {
                link = reinterpret_cast<void**>(&w[0]);
                continue;
            }
            *link = reinterpret_cast<void*>(w[0]);
            ++quickRoom_[units];
            quickBytes_ -= units << 4;
            --page->quickCount;
            // The last one may release the page; its descriptor stays readable.
            FreeToBins(page, block, size_t(static_cast<char*>(block) - page->Units()) >> 4, units, rootHeld);
        }
    }
}

// XOR with the key a second time gives back the page each block belongs to. The next link is read
// before FreeToBins, which may reuse the block's words or release its page.
void HeapEngine::FlushQuickLists(bool rootHeld) {
    for (size_t units = 1; units <= kQuickMaxUnits; ++units) {
        while (void* block = quick_[units]) {
            uintptr_t* w = static_cast<uintptr_t*>(block);
            auto* page = reinterpret_cast<PageDescriptor*>(w[1] ^ quickKey_);
            quick_[units] = reinterpret_cast<void*>(w[0]);
            ++quickRoom_[units];
            quickBytes_ -= units << 4;
            --page->quickCount;
            FreeToBins(page, block, size_t(static_cast<char*>(block) - page->Units()) >> 4, units, rootHeld);
        }
    }
}

// Sizes round up to 16-byte units, and 0 still takes one: 16 bytes need 1 unit, 17 need 2.
// Anything above kSmallMax becomes a large block.
void* HeapEngine::AllocSlow(size_t size, bool rootHeld) {
    if (minAlign_ > 16)
        return AllocAligned(size, minAlign_, rootHeld);
    if (size <= kSmallMax)
        return AllocSmall(size ? (size + 15) >> 4 : 1, rootHeld);
    return AllocLargeLocked(size, minAlign_, rootHeld);
}

PageDescriptor* HeapEngine::PageOfFreeBlock(void* block) const {
    return root_->PageOf(block);
}

void HeapEngine::ReportBadFree(void* block) {
    Log::LogError(GetGlobalLog(), "Heap: freeing %p, which is not an allocated block", block);
}

void* HeapEngine::AllocAligned(size_t size, size_t alignment, bool rootHeld) {
    // Must come before the rounding, where an alignment above 2^63 would shift by 64.
    if (alignment > kHeapMaxRequest)
        return nullptr;
    alignment = HeapPow2AtLeast(alignment);
    if (size <= kSmallMax && alignment <= 16)
        return AllocSmall(size ? (size + 15) >> 4 : 1, rootHeld);
    if (size <= kSmallMax && alignment <= kPageMaxAlign)
        return AllocPage(size ? (size + 15) >> 4 : 1, alignment < 16 ? 16 : alignment, rootHeld);
    if (alignment < 8)
        alignment = 8;
    // Also turns a size of 0 into real data, so that a large block's header never lands on the
    // block's own address.
    if (size < alignment)
        size = alignment;
    return AllocLargeLocked(size, alignment, rootHeld);
}

void* HeapEngine::AllocPage(size_t units, size_t alignment, bool rootHeld) {
    // A fresh page always holds any request routed here, so one added page is enough.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (alignment <= 16) {
            if (void* block = bins_.TakeFirst(units))
                return CarveBlock(block, static_cast<char*>(block), units);
        } else if (void* block = bins_.FindAligned(units, alignment - 1)) {
            // With alignment 64, a free block at 0x1010 yields a start of 0x1040. CarveBlock gets
            // both addresses because of the gap left in front.
            char* start = reinterpret_cast<char*>(
                FreeBlockBins::AlignUp(reinterpret_cast<uintptr_t>(block), alignment - 1));
            return CarveBlock(block, start, units);
        }
        if (attempt == 0 && !AddPage(rootHeld))
            return nullptr;
    }
    return nullptr;
}

// Never moves the block: null means it cannot be resized here, and the block is then unchanged.
// Growing takes units from a free block directly behind it; shrinking gives the tail back to the
// bins.
void* HeapEngine::ReallocInPage(PageDescriptor* page, void* block, size_t newSize) {
    size_t units = PageBlockUnits(page, block);
    if (!units || newSize >= kInPlaceMax)
        return nullptr;
    size_t want = newSize ? (newSize + 15) >> 4 : 1;
    if (want == units)
        return block;
    uint32_t* map = page->Map();
    size_t unit = size_t(static_cast<char*>(block) - page->Units()) >> 4;
    size_t after = unit + units;
    bool nextFree = after < page->unitCount && HeapMap::Code(map, after) == 0;
    char* next = static_cast<char*>(block) + (units << 4);
    if (want > units) {
        if (!nextFree)
            return nullptr;
        size_t nextUnits = FreeBlockBins::SizeOf(next);
        if (units + nextUnits < want)
            return nullptr;
        bins_.Remove(next);
        // Growing 3 units to 5 with 4 free units behind leaves 2. Only the first unit of that rest
        // needs a new free mark, as its last unit was already the end of the old free block.
        size_t left = units + nextUnits - want;
        if (left) {
            char* rest = static_cast<char*>(block) + (want << 4);
            FreeBlockBins::Format(rest, left, page);
            bins_.Insert(rest);
            HeapMap::SetCode(map, unit + want, 0);
        }
        HeapMap::MarkBlock(map, unit, want);
        usedSpace_ += (want - units) << 4;
        return block;
    }
    HeapMap::MarkBlock(map, unit, want);
    char* tail = static_cast<char*>(block) + (want << 4);
    // A free run is marked at both its first and last unit. Shrinking 6 units to 2 frees 4 and
    // marks the third and the sixth; the kept block lies in front, so merging can only go forward.
    HeapMap::SetCode(map, unit + want, 0);
    HeapMap::SetCode(map, after - 1, 0);
    bins_.InsertMerged(tail, (units - want) << 4, false, nextFree, page);
    usedSpace_ -= (units - want) << 4;
    return block;
}

void* HeapEngine::ReallocMove(PageDescriptor* page, void* block, size_t newSize, bool rootHeld) {
    size_t units = PageBlockUnits(page, block);
    if (!units)
        return nullptr;
    // Allocating before freeing leaves the old block valid when this fails.
    void* moved = Alloc(newSize, rootHeld);
    if (!moved)
        return nullptr;
    size_t keep = units << 4;
    size_t wanted = HeapRoundUp(newSize ? newSize : 1, 8);
    // Copies the smaller of the two extents: going from 3 units to 20 bytes compares 48 with 24
    // and copies 24.
    memcpy(moved, block, keep < wanted ? keep : wanted);
    FreePageBlock(page, block, rootHeld);
    return moved;
}

bool HeapEngine::AddPage(bool rootHeld) {
    // Runs before the page is acquired, so a refusal leaves nothing to undo.
    if (!MakeRoomFor(kPageSize, rootHeld))
        return false;
    PageDescriptor* page;
    if (rootHeld) {
        page = root_->AcquirePage(heap_);
    } else {
        ScopedLock lock(&root_->RootLock());
        page = root_->AcquirePage(heap_);
    }
    if (!page)
        return false;
    // Nobody can reach the page's units before its first block is handed out.
    memset(page->Map(), 0x55, 64);
    // Each non-empty region starts as one free block: one of 100 units starting at unit 10 gets
    // marks at 10 and 109.
    for (int r = 0; r < 2; ++r) {
        size_t units = page->regionUnits[r];
        if (!units)
            continue;
        char* start = page->RegionStart(r);
        size_t first = size_t(start - page->Units()) >> 4;
        HeapMap::SetCode(page->Map(), first, 0);
        HeapMap::SetCode(page->Map(), first + units - 1, 0);
        FreeBlockBins::Format(start, units, page);
        bins_.Insert(start);
    }
    page->engine = this;
    ++pageCount_;
    AddFootprint(kPageSize);
    // The pages form a ring, and a new page goes in just before pages_, at its tail.
    if (!pages_) {
        page->next = page->prev = page;
        pages_ = page;
    } else {
        page->next = pages_;
        page->prev = pages_->prev;
        pages_->prev->next = page;
        pages_->prev = page;
    }
    return true;
}

// Keeps at most one empty page as a spare, so that freeing and allocating around a page boundary
// does not fetch and release pages over and over.
void HeapEngine::PageEmptied(PageDescriptor* page, bool rootHeld) {
    // No other page in use: nothing is likely to fill this one soon.
    bool spareEmpty = spare_ && spare_ != page && spare_->blockCount == 0;
    // True when no page but this one and an empty spare remains. With two such pages both go back,
    // so an engine with no blocks in pages keeps none.
    if (pageCount_ == 1 + size_t(spareEmpty)) {
        if (spareEmpty)
            ReleaseEnginePage(spare_, rootHeld);
        ReleaseEnginePage(page, rootHeld);
        return;
    }
    if (spareEmpty) {
        ReleaseEnginePage(page, rootHeld);
        return;
    }
    // The spare, if any, holds blocks again: this page takes its place.
    spare_ = page;
}

// The page must hold no blocks, quick-listed ones included. Its free blocks leave the bins and it
// leaves the ring before the root gets it back, or later allocations could be carved from a page
// the engine no longer owns.
void HeapEngine::ReleaseEnginePage(PageDescriptor* page, bool rootHeld) {
    if (page == spare_)
        spare_ = nullptr;
    --pageCount_;
    // With no block left each region is one free block again.
    for (int r = 0; r < 2; ++r) {
        if (page->regionUnits[r])
            bins_.Remove(page->RegionStart(r));
    }
    if (page->next == page) {
        pages_ = nullptr;
    } else {
        page->prev->next = page->next;
        page->next->prev = page->prev;
        if (pages_ == page)
            pages_ = page->next;
    }
    if (rootHeld) {
        root_->ReleasePage(page);
    } else {
        ScopedLock lock(&root_->RootLock());
        root_->ReleasePage(page);
    }
    SubFootprint(kPageSize);
}

// With rootHeld set, the root lock is dropped during the call, so whatever it guards may have
// changed on return.
void HeapEngine::CallLimitHandler(size_t bytesOver, bool rootHeld) {
    LimitHandler* handler = primary_->limitHandler_.load(std::memory_order_relaxed);
    // A handler that allocates in this heap while over the limit is not called again from
    // inside its own call: that would recurse without end.
    if (!handler || handler->useCount != 0)
        return;
    // The handler may allocate and free anywhere, so the root lock is not held across it.
    if (rootHeld)
        root_->RootLock().Leave();
    ++handler->useCount;
    handler->OnLimitExceeded(heap_, bytesOver);
    --handler->useCount;
    if (rootHeld)
        root_->RootLock().Enter();
}

void* HeapEngine::AllocLargeLocked(size_t size, size_t alignment, bool rootHeld) {
    if (size > kHeapMaxRequest)
        return nullptr;
    // The header follows the data directly, so a multiple of 8 keeps its words aligned: 1001
    // becomes 1008.
    size = HeapRoundUp(size, 8);
    if (rootHeld)
        return AllocLarge(size, alignment);
    ScopedLock lock(&root_->RootLock());
    return AllocLarge(size, alignment);
}

// Needs the root lock and a size already rounded to 8. For 1008 bytes at alignment 16 the header
// adds 32, so the footprint grows by 1040 but used space by 1008.
void* HeapEngine::AllocLarge(size_t size, size_t alignment) {
    size_t headerSize = LargeHeader::SizeFor(alignment);
    size_t total = headerSize + size;
    if (!MakeRoomFor(total, true))
        return nullptr;
    char* block = static_cast<char*>(root_->Sys()->Alloc(total, alignment));
    if (!block)
        return nullptr;
    auto* header = reinterpret_cast<LargeHeader*>(block + size);
    header->dataSize = size;
    header->SetOwner(heap_, alignment);
    root_->InsertLargeHeader(header);
    AddFootprint(total);
    usedSpace_ += size;
    ++allocCount_;
    return block;
}

// Needs the root lock. The header lies inside the memory being returned, so its figures are read
// and it leaves the tree before Free.
void HeapEngine::FreeLargeBlock(LargeHeader* header, void* block) {
    size_t alignment = header->Alignment();
    size_t size = size_t(reinterpret_cast<char*>(header) - static_cast<char*>(block));
    size_t total = size + header->Size();
    root_->RemoveLargeHeader(header);
    SubFootprint(total);
    usedSpace_ -= size;
    --allocCount_;
    root_->Sys()->Free(block, total, alignment);
}

void* HeapEngine::ReallocLarge(LargeHeader* header, void* block, size_t newSize) {
    if (newSize > kHeapMaxRequest)
        return nullptr;
    // At least one word of data keeps the header apart from the block's own address.
    size_t size = HeapRoundUp(newSize ? newSize : 8, 8);
    size_t alignment = header->Alignment();
    size_t headerSize = header->Size();
    size_t oldTotal = size_t(reinterpret_cast<char*>(header) - static_cast<char*>(block)) + headerSize;
    size_t total = headerSize + size;
    // Only growth is checked against the limit, and only for the extra bytes.
    if (total > oldTotal && !MakeRoomFor(total - oldTotal, true))
        return nullptr;
    // The tree is keyed by header address, which changes with the size or a move, so the old
    // header leaves before Realloc. On failure the block is still in place and the same header
    // goes back in.
    root_->RemoveLargeHeader(header);
    char* moved = static_cast<char*>(root_->Sys()->Realloc(block, oldTotal, total, alignment));
    if (!moved) {
        root_->InsertLargeHeader(header);
        return nullptr;
    }
    auto* fresh = reinterpret_cast<LargeHeader*>(moved + size);
    // The old header's contents are not at the new end of the data, so every field is written
    // afresh.
    fresh->dataSize = size;
    fresh->SetOwner(heap_, alignment);
    root_->InsertLargeHeader(fresh);
    if (total >= oldTotal)
        AddFootprint(total - oldTotal);
    else
        SubFootprint(oldTotal - total);
    // The header size cancels out, leaving the change in data size. When shrinking, the unsigned
    // difference wraps and the addition subtracts: 1040 to 528 lowers used space by 512.
    usedSpace_ += total - oldTotal;
    return moved;
}

} // namespace Rediduduv
