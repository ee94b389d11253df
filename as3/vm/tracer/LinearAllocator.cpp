// Chunks, free regions and their headers.
#include "as3/vm/tracer/LinearAllocator.h"

#include <cstring>

#include "kernel/heap/Memory.h"

namespace Rediduduv {
namespace AS3 {

namespace {

size_t RoundUp(size_t v, size_t to) {
    // Works for any alignment, not only powers of two: 13 rounded to 8 is (13 + 7) / 8 * 8 = 16.
    return to <= 1 ? v : (v + to - 1) / to * to;
}

} // namespace

LinearAllocator::LinearAllocator(Heap* heap, uint8_t defaultAlignment, uint8_t minChunkKB, uint32_t statId)
    : heap_(heap), defaultAlignment_(defaultAlignment), minChunkKB_(minChunkKB), statId_(statId) {}

LinearAllocator::~LinearAllocator() {
    Chunk* c = first_;
    while (c) {
        // The link lies inside the chunk, so it is read before the chunk is freed.
        Chunk* next = c->next;
        Memory::Free(c);
        c = next;
    }
}

void LinearAllocator::SetFreeRegion(uint8_t* start, size_t size) {
    // The header is written into the free memory itself, so start must have at least 24 writable
    // bytes.
    const size_t header[3] = {~size_t(0), ~size_t(0), size};
    std::memcpy(start, header, sizeof header);
    free_ = start;
    freeSize_ = size;
}

bool LinearAllocator::AddChunk(size_t size, size_t alignment) {
    if (alignment < 1)
        alignment = 1;
    if (size > (~size_t(0)) / 2)
        return false;
    // The spare alignment - 1 bytes cover the shift to an aligned start behind the header. For 100
    // bytes at 16 this gives 128 + 24 = 152, which the default minimum raises to 32,768.
    size_t need = RoundUp(size + alignment - 1, alignment) + kHeaderSize;
    size_t minimum = size_t(minChunkKB_) * 1024;
    size_t chunkSize = need > minimum ? need : minimum;
    size_t chunkAlignment = alignment > alignof(Chunk) ? alignment : alignof(Chunk);
    AllocInfo info{statId_};
    auto* chunk =
        static_cast<Chunk*>(heap_ ? heap_->AllocAligned(chunkSize, chunkAlignment, &info) : nullptr);
    if (!chunk)
        return false;
    chunk->prev = last_;
    chunk->next = nullptr;
    chunk->size = chunkSize;
    if (last_)
        last_->next = chunk;
    else
        first_ = chunk;
    last_ = chunk;
    lastChunkSize_ = chunkSize;
    ++chunkCount_;
    // Replaces the current free region; what was left of the older chunk is not used again.
    SetFreeRegion(reinterpret_cast<uint8_t*>(chunk) + kHeaderSize, chunkSize - kHeaderSize);
    return true;
}

void* LinearAllocator::Alloc(size_t size, size_t alignment) {
    if (alignment == 0)
        alignment = defaultAlignment_;
    if (alignment == 0)
        alignment = 1;
    // The first pass tries the current region and adds a chunk if the block does not fit; the
    // second cuts from that chunk.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (free_) {
            uintptr_t start = RoundUp(uintptr_t(free_), alignment);
            uintptr_t end = uintptr_t(free_) + freeSize_;
            if (start <= end && end - start >= size) {
                // The next region starts on a multiple of 8. If fewer than 24 bytes remain, its
                // header would not fit, so the rest is given up and the next call adds a chunk.
                uintptr_t used = RoundUp(start + size, 8);
                if (used + kHeaderSize <= end)
                    SetFreeRegion(reinterpret_cast<uint8_t*>(used), end - used);
                else
                    free_ = nullptr, freeSize_ = 0;
                return reinterpret_cast<void*>(start);
            }
        }
        if (attempt == 0 && !AddChunk(size, alignment))
            return nullptr;
    }
    return nullptr;
}

} // namespace AS3
} // namespace Rediduduv
