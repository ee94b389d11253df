// The tracer's allocator: blocks cut one after another from chunks of the heap, never freed one
// by one; every chunk goes at once when the allocator dies. One per translation; one thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/heap/Heap.h"
#include "kernel/log/Stat.h"

namespace Rediduduv {
namespace AS3 {

class LinearAllocator {
public:
    // Every chunk and every free region starts with this header: {-1, -1, size in bytes}.
    static constexpr size_t kHeaderSize = 24;

    LinearAllocator(Heap* heap, uint8_t defaultAlignment = 16, uint8_t minChunkKB = 32,
                    uint32_t statId = kStatVmTracer);
    ~LinearAllocator();
    LinearAllocator(const LinearAllocator&) = delete;
    LinearAllocator& operator=(const LinearAllocator&) = delete;

    // Null when the heap has no room. Alignment 0 takes the default; 1 means none.
    void* Alloc(size_t size, size_t alignment = 0);
    template <class T> T* AllocArray(size_t count) {
        if (count > (~size_t(0)) / sizeof(T))
            return nullptr;
        return static_cast<T*>(Alloc(count * sizeof(T), alignof(T)));
    }

    // The size of the newest chunk (for tests of the chunk sizes) and the chunk count.
    size_t GetLastChunkSize() const { return lastChunkSize_; }
    size_t GetChunkCount() const { return chunkCount_; }

private:
    struct Chunk {
        Chunk* prev;
        Chunk* next;
        size_t size;
    };
    static_assert(sizeof(Chunk) == kHeaderSize, "the chunk header is the 24-byte header");

    bool AddChunk(size_t size, size_t alignment);
    void SetFreeRegion(uint8_t* start, size_t size);

    Heap* heap_;
    uint8_t defaultAlignment_;
    uint8_t minChunkKB_;
    uint32_t statId_;
    uint8_t* free_ = nullptr; // the free region (its header at its start), or null
    size_t freeSize_ = 0;
    Chunk* first_ = nullptr;
    Chunk* last_ = nullptr;
    size_t lastChunkSize_ = 0;
    size_t chunkCount_ = 0;
};

} // namespace AS3
} // namespace Rediduduv
