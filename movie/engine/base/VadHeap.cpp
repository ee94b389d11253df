/*
 * Carves a caller's region into blocks that tile it end to end, linked in address order, each with
 * a header before its data. Kind 1 blocks grow up from the start, kind 2 blocks grow down from the
 * end, and one free area of kind 0 stays between them. Calls pass from a VadMemAllocator through
 * its operation table, whose locked version takes one lock shared by the heaps, to Allocate and
 * FreeBlock. A freed block merges with free neighbours or stays as a hole for later requests.
 * vadHeap_InitializeLibrary creates the shared lock, so it comes before locked use.
 */
#include "movie/engine/base/VadHeap.h"

#include <atomic>
#include <cstring>

#include "movie/engine/base/VadCs.h"
#include "movie/engine/base/VadErr.h"

namespace Rediduduv {

namespace {

const char kHeapBanner[] = "\nVAD Heap/PCx64 Ver.1.21.03 Build:Jun  1 2016 13:17:50\n";
std::atomic<const char*> heapBanner{nullptr};
std::atomic<int32_t> useCount{0};
// Aligned to 8 so that vadCs_Create skips no bytes and the lock has the whole area.
alignas(8) unsigned char lockArea[kVadCsWorkSize];
std::atomic<VadCs*> heapLock{nullptr};

constexpr int32_t kMinRegion = 84;

using Block = VadBlockHeader;

// Spans and offsets in 64 bits: sizes near 2^31 must not wrap into a smaller block.
inline int64_t Span(const Block* b) {
    return int64_t(kVadBlockHeaderSize) + b->frontGap + int64_t(b->size) + b->backGap;
}

inline uint8_t* Data(uint8_t* block) {
    return block + kVadBlockHeaderSize + VadBlockAt(block)->frontGap;
}

// The front gap varies, so the distance back to the header is also stored in the 4 bytes before
// the data, where BlockOf reads it. Call this again whenever the front gap changes.
inline void WriteBackOffset(uint8_t* block) {
    const int32_t offset = kVadBlockHeaderSize + VadBlockAt(block)->frontGap;
    VadBlockAt(block)->backOffset = offset;
    std::memcpy(Data(block) - 4, &offset, 4);
}

inline int64_t EffectiveAlignment(int32_t alignment) {
    return alignment < 8 ? 8 : alignment;
}

// Front gap that puts a block's data on the alignment.
inline int64_t NeededGap(const uint8_t* block, int64_t alignment) {
    const int64_t r = int64_t(reinterpret_cast<uintptr_t>(block) + kVadBlockHeaderSize) % alignment;
    // If the header would end 8 bytes past a 32-byte boundary, r is 8 and the gap for an alignment
    // of 32 is 24.
    return r == 0 ? 0 : alignment - r;
}

inline uint8_t* AlignUp8(uint8_t* p) {
    return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(p) + 7) & ~uintptr_t(7));
}

// Inserts only behind an existing block, and merges go into the earlier block, so heap->first
// stays what vadHeap_Create set.
void LinkAfter(VadHeapHeader* heap, uint8_t* at, uint8_t* block) {
    Block* b = VadBlockAt(block);
    b->prev = at;
    b->next = VadBlockAt(at)->next;
    if (b->next)
        VadBlockAt(b->next)->prev = block;
    else
        heap->last = block;
    VadBlockAt(at)->next = block;
}

// x takes in y, the block right after it: its data reaches y's end.
void Absorb(VadHeapHeader* heap, uint8_t* x, uint8_t* y) {
    Block* bx = VadBlockAt(x);
    Block* by = VadBlockAt(y);
    uint8_t* end = y + Span(by);
    // The size now takes in x's old back gap and y's header and gaps, so the back gap must become
    // 0 or it would be counted twice.
    bx->size = uint32_t(end - Data(x));
    bx->backGap = 0;
    // A merge that involves the middle area yields the middle area, whichever of the two it was.
    if (by->kind == 0)
        bx->kind = 0;
    if (!by->name)
        bx->name = nullptr;
    bx->next = by->next;
    if (bx->next)
        VadBlockAt(bx->next)->prev = x;
    else
        heap->last = x;
    WriteBackOffset(x);
}

// Picks a free block, then reuses it whole or splits it; null means nothing fits. The caller does
// the locking.
void* Allocate(VadHeapHeader* heap, int32_t kind, int32_t size, const char* name, int32_t alignment) {
    if (size < 0)
        return nullptr;
    // The tail path aligns with a mask, which works for powers of two only: 24 & 23 is 16, so 24
    // is refused. Zero and negative values pass and are treated as 8.
    if (alignment > 0 && (alignment & (alignment - 1)) != 0) {
        vadErr_NotifyCode(kVadErrLevelError, "E2026121301", -2);
        return nullptr;
    }
    const int64_t align = EffectiveAlignment(alignment);
    uint8_t* chosen = nullptr;
    if (kind == 1) {
        // Head holes lie before the middle area, so they are tried first, but only one with the
        // same size and gap will do. Otherwise the walk ends at the middle area, which is then
        // split.
        for (uint8_t* b = heap->first; b; b = VadBlockAt(b)->next) {
            const Block* h = VadBlockAt(b);
            if (h->used)
                continue;
            if ((h->size == uint32_t(size) && h->frontGap == NeededGap(b, align)) || h->kind == 0) {
                chosen = b;
                break;
            }
        }
    } else {
        // Searches from the region's end, so tail holes come before the middle area. A hole's old
        // gaps count as usable space because the gaps are worked out anew below.
        for (uint8_t* b = heap->last; b; b = VadBlockAt(b)->prev) {
            const Block* h = VadBlockAt(b);
            if (!h->used && (h->kind == 0 || h->kind == 2) &&
                int64_t(h->size) + h->frontGap + h->backGap >= int64_t(size) + NeededGap(b, align)) {
                chosen = b;
                break;
            }
        }
    }
    if (!chosen)
        return nullptr;
    Block* c = VadBlockAt(chosen);
    // A hole with the same size and front gap keeps its layout; only its name, kind and used flag
    // are written.
    if (c->size == uint32_t(size) && c->frontGap == NeededGap(chosen, align)) {
        // The middle free area is never handed out whole.
        if (c->kind == 0)
            return nullptr;
        c->name = name;
        c->kind = uint8_t(kind);
        c->used = 1;
    } else if (kind == 1) {
        // The old span is read before c's fields change, since the remaining area's size is
        // derived from it.
        const int64_t span = Span(c), gap = NeededGap(chosen, align);
        // A request that would use up the middle area fails, as a new one must follow the data.
        if (span < int64_t(size) + gap + 78)
            return nullptr;
        if (c->kind != 0)
            return nullptr;
        uint8_t* dataEnd = chosen + kVadBlockHeaderSize + gap + size;
        // The next header needs an 8-byte boundary: 100 bytes of data end at offset 100, the new
        // header starts at 104 and the back gap is 4.
        uint8_t* fresh = AlignUp8(dataEnd);
        Block* n = VadBlockAt(fresh);
        std::memset(fresh, 0, kVadBlockHeaderSize);
        n->frontGap = 2;
        n->size = uint32_t(span - (fresh - chosen) - kVadBlockHeaderSize - 2);
        n->kind = 0;
        c->frontGap = uint16_t(gap);
        c->size = uint32_t(size);
        c->backGap = uint16_t(fresh - dataEnd);
        c->kind = 1;
        c->used = 1;
        c->name = name;
        LinkAfter(heap, chosen, fresh);
        WriteBackOffset(fresh);
    } else {
        // The data is placed as high as it will go. With the end at 1000, size 100 and alignment
        // 64, b is 900, the data starts at 896 and the back gap is 4.
        uint8_t* end = c->next ? c->next : reinterpret_cast<uint8_t*>(heap) + heap->regionSize;
        uint8_t* b = end - size;
        uint8_t* dataStart =
            reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(b) & ~uintptr_t(align - 1));
        uint8_t* header = reinterpret_cast<uint8_t*>(
            (reinterpret_cast<uintptr_t>(dataStart) - kVadBlockHeaderSize) & ~uintptr_t(7));
        // No room for a second header in front of the data. A tail hole is then handed out whole,
        // its front gap taking the slack, but the middle area must survive, so there the request
        // fails.
        if (header < Data(chosen)) {
            if (c->kind == 0)
                return nullptr;
            c->size = uint32_t(size);
            c->kind = 2;
            c->frontGap = uint16_t(dataStart - chosen - kVadBlockHeaderSize);
            c->backGap = uint16_t(b - dataStart);
            c->name = name;
            c->used = 1;
        } else {
            std::memset(header, 0, kVadBlockHeaderSize);
            Block* h = VadBlockAt(header);
            h->kind = 2;
            h->size = uint32_t(size);
            h->frontGap = uint16_t(dataStart - header - kVadBlockHeaderSize);
            h->backGap = uint16_t(b - dataStart);
            h->name = name;
            h->used = 1;
            LinkAfter(heap, chosen, header);
            // The free block in front keeps its kind and shrinks to end where the new header
            // begins.
            c->frontGap = 2;
            c->backGap = 0;
            c->size = uint32_t(header - (chosen + kVadBlockHeaderSize + 2));
            WriteBackOffset(chosen);
            // From here chosen and c mean the new block, so the shared steps below write its
            // offset, count its span and return its data.
            chosen = header;
            c = h;
        }
    }
    WriteBackOffset(chosen);
    // The count covers header and gaps as well as data; FreeBlock subtracts the same span before
    // any merge alters it.
    heap->used = uint32_t(heap->used + Span(c));
    if (heap->used > heap->peak)
        heap->peak = heap->used;
    return Data(chosen);
}

// Returns the block's data size, saved first because merging may overwrite it, or -1 for the
// middle area.
int32_t FreeBlock(VadHeapHeader* heap, uint8_t* block) {
    Block* b = VadBlockAt(block);
    const int32_t size = int32_t(b->size);
    if (b->kind == 0)
        return -1;
    heap->used = uint32_t(heap->used - Span(b));
    b->used = 0;
    if (b->kind == 2) {
        uint8_t* current = block;
        // The previous block may be a tail hole or the middle area. It is merged first, so the
        // next neighbour has to be read from the merged block.
        if (b->prev && !VadBlockAt(b->prev)->used) {
            current = b->prev;
            Absorb(heap, current, block);
        }
        uint8_t* next = VadBlockAt(current)->next;
        if (next && !VadBlockAt(next)->used)
            Absorb(heap, current, next);
        return size;
    }
    if (!b->next) {
        b->kind = 0;
        b->name = nullptr;
        return size;
    }
    uint8_t* middle = b->next;
    // A head block that does not touch the middle area stays as a hole, which Allocate gives out
    // again for the same size and gap.
    if (VadBlockAt(middle)->kind != 0 || VadBlockAt(middle)->used)
        return size;
    uint8_t* start = block;
    // With head blocks A, B and C, freeing B leaves a hole. Freeing C then starts from B, and B, C
    // and the middle area become one.
    while (VadBlockAt(start)->prev && !VadBlockAt(VadBlockAt(start)->prev)->used)
        start = VadBlockAt(start)->prev;
    Block* s = VadBlockAt(start);
    uint8_t* end = middle + Span(VadBlockAt(middle));
    s->used = 0;
    s->kind = 0;
    s->name = nullptr;
    // The first block may have a gap made for a larger alignment. It is reset before the size,
    // which is measured from the resulting data start.
    s->frontGap = uint16_t(NeededGap(start, 8));
    s->backGap = 0;
    s->size = uint32_t(end - Data(start));
    s->next = VadBlockAt(middle)->next;
    if (s->next)
        VadBlockAt(s->next)->prev = start;
    else
        heap->last = start;
    WriteBackOffset(start);
    return size;
}

// A pointer the heap handed out: its header inside the region on an 8-byte boundary, in use,
// from the head or the tail, and giving back exactly this data pointer.
uint8_t* BlockOf(VadHeapHeader* heap, uint8_t* pointer) {
    // Tested before the 4 bytes in front of the pointer are read, which keeps that read inside the
    // region.
    if (!heap->first || pointer < heap->first + kVadBlockHeaderSize)
        return nullptr;
    int32_t offset;
    std::memcpy(&offset, pointer - 4, 4);
    uint8_t* first = heap->first;
    uint8_t* regionEnd = reinterpret_cast<uint8_t*>(heap) + heap->regionSize;
    if (offset < kVadBlockHeaderSize || offset > pointer - first)
        return nullptr;
    uint8_t* block = pointer - offset;
    // Alignment and region end are checked before the header is read; the list walk comes last, as
    // its cost grows with the number of blocks.
    if ((reinterpret_cast<uintptr_t>(block) & 7) != 0 || block + kVadBlockHeaderSize > regionEnd)
        return nullptr;
    const Block* b = VadBlockAt(block);
    if (!b->used || (b->kind != 1 && b->kind != 2) || Data(block) != pointer)
        return nullptr;
    // The block must be one of the list's, not bytes that happen to look like a header.
    for (uint8_t* p = first; p; p = VadBlockAt(p)->next)
        if (p == block)
            return block;
    return nullptr;
}

// With no lock set, this reports and returns, and Locked still runs its call.
void EnterHeapLock() {
    if (VadCs* cs = heapLock.load())
        vadCs_Enter(cs);
    else
        vadErr_NotifyMessage(kVadErrLevelError, "E08052300H:VAD Heap is not initialized.");
}

void LeaveHeapLock() {
    if (VadCs* cs = heapLock.load())
        vadCs_Leave(cs);
    else
        vadErr_NotifyMessage(kVadErrLevelError, "E08052301H:VAD Heap is not initialized.");
}

void* HeadUnlocked(VadMemAllocator* self, int32_t size, const char* name, int32_t alignment) {
    return vadHeap_AllocateBlock(self, 1, size, name, alignment);
}
void* TailUnlocked(VadMemAllocator* self, int32_t size, const char* name, int32_t alignment) {
    return vadHeap_AllocateBlock(self, 2, size, name, alignment);
}
void* DynamicUnlocked(VadMemAllocator* self, int32_t size, const char* name, int32_t alignment) {
    return vadHeap_AllocateBlock(self, 3, size, name, alignment);
}
int32_t FreeUnlocked(VadMemAllocator* self, void* pointer) {
    return vadHeap_FreePointer(self, pointer);
}

// Reports raised by fn run their callbacks with the heap lock held; the lock is recursive, so such
// a callback can call the heap again on this thread.
template <typename R, typename Fn> R Locked(Fn&& fn) {
    EnterHeapLock();
    R r = fn();
    LeaveHeapLock();
    return r;
}

void* HeadLocked(VadMemAllocator* self, int32_t size, const char* name, int32_t alignment) {
    return Locked<void*>([&] { return HeadUnlocked(self, size, name, alignment); });
}
void* TailLocked(VadMemAllocator* self, int32_t size, const char* name, int32_t alignment) {
    return Locked<void*>([&] { return TailUnlocked(self, size, name, alignment); });
}
void* DynamicLocked(VadMemAllocator* self, int32_t size, const char* name, int32_t alignment) {
    return Locked<void*>([&] { return DynamicUnlocked(self, size, name, alignment); });
}
int32_t FreeLocked(VadMemAllocator* self, void* pointer) {
    return Locked<int32_t>([&] { return FreeUnlocked(self, pointer); });
}

struct HeapOps {
    VadMemOps locked, unlocked;
};
const HeapOps kHeapOps = {{HeadLocked, TailLocked, DynamicLocked, FreeLocked},
                          {HeadUnlocked, TailUnlocked, DynamicUnlocked, FreeUnlocked}};

} // namespace

void* VadMemAllocator::Allocate(int32_t size, const char* name, int32_t alignment) {
    if (!ops || !ops->allocateHead) {
        vadErr_Notify(kVadErrLevelError, "E05063002H", 0, 0);
        return nullptr;
    }
    return ops->allocateHead(this, size, name, alignment);
}

void* VadMemAllocator::AllocateTail(int32_t size, const char* name, int32_t alignment) {
    if (!ops || !ops->allocateTail) {
        vadErr_Notify(kVadErrLevelError, "E05063003H", 0, 0);
        return nullptr;
    }
    return ops->allocateTail(this, size, name, alignment);
}

// Kind 3 is refused here and does not reach the table's dynamic entry.
void* VadMemAllocator::AllocateKind(int32_t size, const char* name, int32_t alignment, int32_t kind) {
    if (kind == 1)
        return Allocate(size, name, alignment);
    if (kind == 2)
        return AllocateTail(size, name, alignment);
    vadErr_NotifyMessage(kVadErrLevelError, "E08032601H:Invalid allocation type.");
    return nullptr;
}

int32_t VadMemAllocator::Free(void* pointer) {
    if (!ops || !ops->free) {
        vadErr_Notify(kVadErrLevelError, "E05063005H", 0, 0);
        return 0;
    }
    return ops->free(this, pointer);
}

int32_t vadHeap_InitializeLibrary() {
    // Only the call that raises the count from 0 creates the lock; later ones just add a use.
    if (useCount.fetch_add(1) == 0) {
        heapBanner.store(kHeapBanner);
        VadCs* cs = vadCs_Create(lockArea, kVadCsWorkSize);
        if (!cs) {
            vadErr_NotifyMessage(kVadErrLevelError, "E08021401H:Faild to create critical section.");
            return -1;
        }
        heapLock.store(cs);
    }
    return 0;
}

void vadHeap_FinalizeLibrary() {
    if (useCount.fetch_sub(1) == 1) {
        // The pointer is taken out of heapLock before the lock is destroyed, so later calls find
        // null and report it.
        if (VadCs* cs = heapLock.exchange(nullptr))
            vadCs_Destroy(cs);
    }
}

// The region stays the caller's and must outlive the heap. Null is returned for a null region or
// one under 84 bytes; otherwise the space behind the headers becomes one middle area reaching the
// region's end.
VadMemAllocator* vadHeap_Create(void* region, int32_t size) {
    if (!region || size < kMinRegion)
        return nullptr;
    auto* base = static_cast<uint8_t*>(region);
    std::memset(base, 0, kVadHeapHeaderSize);
    auto* heap = reinterpret_cast<VadHeapHeader*>(base);
    uint8_t* first = AlignUp8(base + kVadHeapHeaderSize);
    const int32_t skipped = int32_t(first - (base + kVadHeapHeaderSize));
    std::memset(first, 0, kVadBlockHeaderSize);
    Block* b = VadBlockAt(first);
    b->frontGap = 2;
    b->kind = 0;
    b->size = uint32_t(size - skipped - kVadHeapHeaderSize - kVadBlockHeaderSize - 2);
    WriteBackOffset(first);
    heap->regionSize = size;
    // Use starts at the heap header plus the bytes skipped for alignment, not at zero.
    heap->used = heap->peak = uint32_t(kVadHeapHeaderSize + skipped);
    heap->first = heap->last = first;
    heap->ops = &kHeapOps.locked;
    return reinterpret_cast<VadMemAllocator*>(heap);
}

void vadHeap_Destroy(VadMemAllocator* allocator) {
    if (!allocator)
        return;
    VadHeapHeader* heap = VadHeapHeaderOf(allocator);
    for (uint8_t* b = heap->first; b;) {
        // Freeing b may merge it with next, but an absorbed header keeps its bytes, so the walk
        // can still read its cleared used flag and follow its link.
        uint8_t* next = VadBlockAt(b)->next;
        if (VadBlockAt(b)->used)
            FreeBlock(heap, b);
        b = next;
    }
}

int32_t vadHeap_CalcOverhead(int32_t alignment) {
    // Both forms give 54 at alignment 8; 16 gives 62 and 64 gives 110.
    return alignment < 8 ? 54 : alignment + 46;
}

// Takes no lock itself; the locked table entries hold it around this call.
void* vadHeap_AllocateBlock(VadMemAllocator* allocator, int32_t kind, int32_t size, const char* name,
                            int32_t alignment) {
    if (kind == 3) {
        vadErr_NotifyMessage(kVadErrLevelError,
                             "E2009030950:Dynamic memory allocation is not supported yet.");
        return nullptr;
    }
    if (kind != 1 && kind != 2) {
        vadErr_NotifyMessage(kVadErrLevelError, "E2009030951:Specified memory allocation method is invalid.");
        return nullptr;
    }
    return Allocate(VadHeapHeaderOf(allocator), kind, size, name, alignment);
}

int32_t vadHeap_FreePointer(VadMemAllocator* allocator, void* pointer) {
    if (!pointer) {
        vadErr_NotifyMessage(kVadErrLevelError, "E08062600H:Pointer was NULL.");
        return 0;
    }
    VadHeapHeader* heap = VadHeapHeaderOf(allocator);
    auto* p = static_cast<uint8_t*>(pointer);
    auto* base = reinterpret_cast<uint8_t*>(heap);
    // The range test comes first, so BlockOf reads memory only for pointers within this heap's
    // region. A rejected pointer is reported and gives 0.
    uint8_t* block = p < base || p >= base + heap->regionSize ? nullptr : BlockOf(heap, p);
    if (!block) {
        vadErr_NotifyMessage(kVadErrLevelError, "E08021402H:Bad pointer was appointed.");
        return 0;
    }
    return FreeBlock(heap, block);
}

const char* vadHeap_GetBanner() {
    return heapBanner.load();
}

} // namespace Rediduduv
