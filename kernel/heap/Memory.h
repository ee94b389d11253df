// Allocation through the global heap: the functions and macros the player uses for its
// blocks, and class-level new/delete that place objects in the heaps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "kernel/heap/Heap.h"

namespace Rediduduv {

// Starts the kernel with the default root descriptor and allocator on first use, so code
// (and tests) that allocate before an explicit KernelStart still find a global heap. Null
// only when the system allocator cannot even hold the global heap.
Heap* StartGlobalHeapOnDemand();

inline Heap* GetGlobalHeap() {
    Heap* heap = GlobalHeap;
    if (__builtin_expect(heap != nullptr, 1))
        return heap;
    return StartGlobalHeapOnDemand();
}

// Requests the heaps refused on one thread, and the failures their users note for themselves
// (a string too long to make). Script's native entries compare the count around each call and
// raise the memory error for failures that no error reported yet; reported is the count when the
// last one was raised or a caller took its failures as its own.
struct ThreadAllocFailures {
    uint32_t count = 0;
    uint32_t reported = 0;
};
inline constinit thread_local ThreadAllocFailures threadAllocFailures;

namespace Memory {

inline uint32_t ThreadFailureCount() {
    return threadAllocFailures.count;
}
inline void NoteThreadFailure() {
    ++threadAllocFailures.count;
}
// Failures after the count read as before that nothing has reported.
inline bool HasUnreportedFailuresSince(uint32_t before) {
    return threadAllocFailures.count != before && threadAllocFailures.count != threadAllocFailures.reported;
}
inline void MarkThreadFailuresReported() {
    threadAllocFailures.reported = threadAllocFailures.count;
}

inline void* Alloc(size_t size, uint32_t statId = 0) {
    AllocInfo info{statId};
    Heap* heap = GetGlobalHeap();
    return heap ? heap->Alloc(size, &info) : nullptr;
}

inline void* AllocAligned(size_t size, size_t alignment, uint32_t statId = 0) {
    AllocInfo info{statId};
    Heap* heap = GetGlobalHeap();
    return heap ? heap->AllocAligned(size, alignment, &info) : nullptr;
}

// In the heap that owns address (any block of any heap).
inline void* AllocNear(const void* address, size_t size, uint32_t statId = 0) {
    AllocInfo info{statId};
    Heap* heap = GetGlobalHeap();
    return heap ? heap->AllocNear(address, size, &info) : nullptr;
}

inline void* AllocNearAligned(const void* address, size_t size, size_t alignment, uint32_t statId = 0) {
    AllocInfo info{statId};
    Heap* heap = GetGlobalHeap();
    return heap ? heap->AllocNearAligned(address, size, alignment, &info) : nullptr;
}

inline void* AllocInHeap(Heap* heap, size_t size, uint32_t statId = 0) {
    AllocInfo info{statId};
    return heap->Alloc(size, &info);
}

inline void* AllocAlignedInHeap(Heap* heap, size_t size, size_t alignment, uint32_t statId = 0) {
    AllocInfo info{statId};
    return heap->AllocAligned(size, alignment, &info);
}

// Frees a block of any heap; null does nothing. Without a global heap the block belongs to
// a stopped kernel (freed by a late destructor) and is left alone.
inline void Free(void* block) {
    if (Heap* heap = GlobalHeap; heap && block)
        heap->Free(block);
}

// A null block allocates in the global heap. Null on failure, the old block still valid.
inline void* Realloc(void* block, size_t newSize, uint32_t statId = 0) {
    if (!block)
        return Alloc(newSize, statId);
    Heap* heap = GlobalHeap;
    return heap ? heap->Realloc(block, newSize) : nullptr;
}

inline Heap* HeapOfAddress(const void* address) {
    Heap* heap = GlobalHeap;
    return heap ? heap->HeapOfAddress(address) : nullptr;
}

inline size_t UsableSize(const void* block) {
    Heap* heap = GlobalHeap;
    return heap ? heap->UsableSize(block) : 0;
}

} // namespace Memory

// Shared helpers: free a block through the global heap (null ignored), and free the block a
// pointer field holds, clearing the field.
inline void GlobalHeapFree(void* block) {
    Memory::Free(block);
}

template <class T> inline void GlobalHeapFreeHeld(T*& field) {
    if (field) {
        Memory::Free(const_cast<void*>(static_cast<const void*>(field)));
        field = nullptr;
    }
}

} // namespace Rediduduv

#define RD_ALLOC(size, statId) ::Rediduduv::Memory::Alloc((size), (statId))
#define RD_ALLOC_ALIGNED(size, align, statId) ::Rediduduv::Memory::AllocAligned((size), (align), (statId))
#define RD_ALLOC_NEAR(addr, size, statId) ::Rediduduv::Memory::AllocNear((addr), (size), (statId))
#define RD_ALLOC_NEAR_ALIGNED(addr, size, align, statId)                                                     \
    ::Rediduduv::Memory::AllocNearAligned((addr), (size), (align), (statId))
#define RD_ALLOC_IN_HEAP(heap, size, statId) ::Rediduduv::Memory::AllocInHeap((heap), (size), (statId))
#define RD_REALLOC(block, size, statId) ::Rediduduv::Memory::Realloc((block), (size), (statId))
#define RD_FREE(block) ::Rediduduv::Memory::Free(block)

// Inside a class: new/delete through the heaps. `new T(...)` uses the global heap,
// `new (heap) T(...)` a given heap, `new (RdNear, owner) T(...)` the heap that owns `owner`.
// A failed allocation yields null (the constructor is then not run).
namespace Rediduduv {
struct RdNearTag {};
inline constexpr RdNearTag RdNear{};
} // namespace Rediduduv

#define RD_HEAP_NEW_DELETE(statId)                                                                           \
    static void* operator new(size_t size) noexcept {                                                        \
        return ::Rediduduv::Memory::Alloc(size, (statId));                                                   \
    }                                                                                                        \
    static void* operator new(size_t size, ::Rediduduv::Heap* heap) noexcept {                               \
        return ::Rediduduv::Memory::AllocInHeap(heap, size, (statId));                                       \
    }                                                                                                        \
    static void* operator new(size_t size, ::Rediduduv::RdNearTag, const void* owner) noexcept {             \
        return ::Rediduduv::Memory::AllocNear(owner, size, (statId));                                        \
    }                                                                                                        \
    static void* operator new(size_t, void* where) noexcept {                                                \
        return where;                                                                                        \
    }                                                                                                        \
    static void operator delete(void* block) noexcept {                                                      \
        ::Rediduduv::Memory::Free(block);                                                                    \
    }                                                                                                        \
    static void operator delete(void* block, ::Rediduduv::Heap*) noexcept {                                  \
        ::Rediduduv::Memory::Free(block);                                                                    \
    }                                                                                                        \
    static void operator delete(void* block, ::Rediduduv::RdNearTag, const void*) noexcept {                 \
        ::Rediduduv::Memory::Free(block);                                                                    \
    }                                                                                                        \
    static void operator delete(void*, void*) noexcept {}
