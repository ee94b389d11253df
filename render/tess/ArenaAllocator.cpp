/*
 * Hands out blocks, their sizes rounded up to 8, by bumping a position through pages taken from
 * the heap. An index of page entries is filled in order; current_ marks the entry in use, and a
 * block that does not fit in a partly used page goes to the next entry. Rewinding starts again at
 * the first entry with the pages kept, while releasing gives back pages and index, after which the
 * next Alloc builds a new index.
 */
#include "render/tess/ArenaAllocator.h"

#include "kernel/heap/Heap.h"
#include "kernel/heap/Memory.h"

namespace Rediduduv {
namespace Render {

namespace {
constexpr uint32_t kArenaPageStatId = 2;
constexpr uint64_t kArenaFirstIndexEntries = 64;
constexpr uint64_t kArenaMaxRequest = uint64_t(1) << 40;
} // namespace

void* ArenaAllocator::HeapAlloc(uint64_t n) {
    return Memory::AllocInHeap(heap_ ? heap_ : GetGlobalHeap(), size_t(n), kArenaPageStatId);
}

void ArenaAllocator::HeapFree(void* p) {
    if (!p)
        return;
    if (heap_)
        heap_->Free(p);
    else
        Memory::Free(p);
}

void* ArenaAllocator::Alloc(uint64_t n) {
    // A size this large is a miscomputed one: rounding it would wrap round to a tiny block.
    if (n > kArenaMaxRequest)
        return nullptr;
    n = (n + 7) & ~uint64_t(7);
    if (!current_) {
        auto* index = static_cast<ArenaPage*>(HeapAlloc(kArenaFirstIndexEntries * sizeof(ArenaPage)));
        if (!index)
            return nullptr;
        // Zeroed entries have a null start and an equal pos, which AllocFromPage takes as a slot
        // still needing its page.
        std::memset(static_cast<void*>(index), 0, kArenaFirstIndexEntries * sizeof(ArenaPage));
        index_ = current_ = index;
        indexCapacity_ = kArenaFirstIndexEntries;
    } else {
        if (void* p = AllocFromPage(n))
            return p;
        ++current_;
    }
    if (current_ == index_ + indexCapacity_) {
        uint64_t cap = indexCapacity_ * 2;
        auto* index = static_cast<ArenaPage*>(HeapAlloc(cap * sizeof(ArenaPage)));
        if (!index) {
            --current_; // stay on the last entry so a later call can retry
            return nullptr;
        }
        // Only the index moves; the pages stay put, so blocks already handed out remain valid.
        std::memcpy(static_cast<void*>(index), index_, indexCapacity_ * sizeof(ArenaPage));
        std::memset(static_cast<void*>(index + indexCapacity_), 0, indexCapacity_ * sizeof(ArenaPage));
        HeapFree(index_);
        index_ = index;
        current_ = index + indexCapacity_;
        indexCapacity_ = cap;
    }
    void* p = AllocFromPage(n);
    if (!p && current_ != index_)
        --current_; // the heap failed: the empty entry stays for a retry
    return p;
}

void* ArenaAllocator::AllocFromPage(uint64_t n) {
    ArenaPage& e = *current_;
    // The start test keeps a zero-size request from bumping an entry that has no page yet.
    if (uint64_t(e.end - e.pos) >= n && e.start) {
        uint8_t* p = e.pos;
        e.pos += n;
        return p;
    }
    // Nothing is in use on this entry, so its page, missing or kept by a rewind but too small, can
    // be replaced.
    if (e.pos == e.start) {
        if (!NewPage(n))
            return nullptr;
        e.pos = e.start + n;
        return e.start;
    }
    return nullptr;
}

bool ArenaAllocator::NewPage(uint64_t n) {
    ArenaPage& e = *current_;
    HeapFree(e.start);
    e.start = e.end = e.pos = nullptr;
    // Whole multiples of the page size: 9000 bytes with pages of 8192 take 16384.
    uint64_t size = pageSize_ * ((n + pageSize_ - 1) / pageSize_);
    if (size == 0)
        size = pageSize_;
    auto* page = static_cast<uint8_t*>(HeapAlloc(size));
    if (!page)
        return false;
    e.start = e.pos = page;
    e.end = page + size;
    return true;
}

void ArenaAllocator::Rewind() {
    if (!index_)
        return;
    for (uint64_t i = 0; i < indexCapacity_; ++i)
        index_[i].pos = index_[i].start;
    current_ = index_;
}

void ArenaAllocator::Release() {
    if (!index_)
        return;
    for (uint64_t i = indexCapacity_; i-- > 0;)
        HeapFree(index_[i].start);
    HeapFree(index_);
    index_ = current_ = nullptr;
    indexCapacity_ = 0;
}

} // namespace Render
} // namespace Rediduduv
