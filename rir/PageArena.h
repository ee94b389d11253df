// A chain of pages carved out by bumping a pointer, for the many small objects of a movie
// definition (frame tags, compacted font data); everything is freed at once. Pages come from
// the heap that owns the arena object. One thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Rediduduv {
namespace RIr {

class PageArena {
public:
    // Every allocation starts on this boundary, so objects placed in the arena are aligned.
    static constexpr size_t kAlignment = 8;

    PageArena() = default;
    explicit PageArena(uint32_t pageSize) { Init(pageSize); }
    ~PageArena() { FreeAll(); }
    PageArena(const PageArena&) = delete;
    PageArena& operator=(const PageArena&) = delete;

    // Empties the arena (freeing any pages it holds) and sets the normal page size.
    void Init(uint32_t pageSize);
    // Null when the heap has no memory (or the size cannot be represented).
    void* Alloc(size_t size);
    void FreeAll();
    void Clear() { FreeAll(); }

    uint32_t GetPageSize() const { return pageSize_; }
    // Free bytes at the end of the last page.
    uint32_t GetRemaining() const { return remaining_; }
    size_t GetPageCount() const;

private:
    struct Page {
        Page* next;
        uint32_t payloadSize;
        uint32_t padding; // the payload starts 16 bytes into the page
        char* Payload() { return reinterpret_cast<char*>(this + 1); }
    };

    Page* head_ = nullptr;
    Page* tail_ = nullptr;
    uint32_t remaining_ = 0;
    uint32_t pageSize_ = 8192;
};

// Runs each object's destructor without freeing it (arena memory), then forgets the array.
template <class T, class Count> void DestroyInPlace(T**& objects, Count& count) {
    if (objects) {
        for (Count i = 0; i < count; ++i) {
            if (objects[i])
                objects[i]->~T();
        }
    }
    objects = nullptr;
    count = 0;
}

} // namespace RIr
} // namespace Rediduduv
