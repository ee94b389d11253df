// PagedFontBuffer: page allocation and the byte writes across page boundaries.
#include "text/fonts/outline/PagedFontBuffer.h"

#include <cstring>

#include "kernel/heap/Heap.h"
#include "kernel/heap/Memory.h"

namespace Rediduduv {
namespace RIr {

// Stores a growing byte stream in fixed-size pages reached through a pointer table, so growth adds
// pages and leaves written bytes where they are. Append is the one place that allocates pages and
// advances size_; the fixed-width appends go through it, and the patch methods rewrite only bytes
// below size_. GetBytes copies the table pointer and the current size, so take a fresh view after
// appending.
PagedFontBuffer::~PagedFontBuffer() {
    for (uint8_t* page : pages_)
        Memory::Free(page);
}

bool PagedFontBuffer::Append(const void* bytes, size_t n) {
    // Rounds up to whole pages: with size_ 4000 and n 200, 8295 / 4096 gives 2. All pages are
    // obtained before any byte is copied, so a failure leaves size_ unchanged and keeps the pages
    // already added for a later append.
    const size_t needed = (size_ + n + kPageSize - 1) / kPageSize;
    while (pages_.GetSize() < needed) {
        // The page table grows by 256 entries at a time.
        if (pages_.GetSize() == pages_.GetCapacity() && !pages_.Reserve(pages_.GetSize() + 256))
            return false;
        void* page = heap_ ? heap_->Alloc(kPageSize) : Memory::Alloc(kPageSize);
        if (!page)
            return false;
        pages_.PushBack(static_cast<uint8_t*>(page));
    }
    const uint8_t* source = static_cast<const uint8_t*>(bytes);
    while (n > 0) {
        const size_t offset = size_ & (kPageSize - 1);
        // Stops at the page end: at size_ 4000, 200 bytes go as 96 and then 104 at the start of
        // the next page.
        const size_t chunk = n < kPageSize - offset ? n : kPageSize - offset;
        std::memcpy(pages_[size_ / kPageSize] + offset, source, chunk);
        size_ += chunk;
        source += chunk;
        n -= chunk;
    }
    return true;
}

bool PagedFontBuffer::AppendU16(uint16_t v) {
    const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    return Append(b, 2);
}

bool PagedFontBuffer::AppendU32(uint32_t v) {
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    return Append(b, 4);
}

void PagedFontBuffer::PatchU16(size_t position, uint16_t v) {
    // Low byte first, as AppendU16 writes it; bytes at or past size_ are dropped silently. Each
    // byte finds its own page, so a value may straddle two.
    for (size_t i = 0; i < 2 && position + i < size_; ++i)
        pages_[(position + i) / kPageSize][(position + i) & (kPageSize - 1)] = uint8_t(v >> (8 * i));
}

void PagedFontBuffer::PatchU32(size_t position, uint32_t v) {
    PatchU16(position, uint16_t(v));
    PatchU16(position + 2, uint16_t(v >> 16));
}

CompactedFontBytes PagedFontBuffer::GetBytes() const {
    CompactedFontBytes bytes;
    bytes.pages = pages_.GetData();
    bytes.size = size_;
    return bytes;
}

} // namespace RIr
} // namespace Rediduduv
