// Where the kernel containers take their blocks from: the global heap, the heap that owns
// the container's own address, or a heap the owner names. Blocks are freed through the global
// heap, which finds each block's own heap.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/heap/Memory.h"

namespace Rediduduv {

// General memory: the statistics id the containers report when the owner gives none.
inline constexpr uint32_t kContainerStatId = 2;

// First blocks from the global heap.
template <uint32_t StatId = kContainerStatId> struct GlobalHeapAlloc {
    static constexpr uint32_t kStatId = StatId;
    void* AllocBlock(const void* /*owner*/, size_t bytes) const { return Memory::Alloc(bytes, StatId); }
};

// First blocks from the heap that owns the container, so a container inside an object of a
// child heap keeps its data in that heap.
template <uint32_t StatId = kContainerStatId> struct NearOwnerAlloc {
    static constexpr uint32_t kStatId = StatId;
    void* AllocBlock(const void* owner, size_t bytes) const {
        return Memory::AllocNear(owner, bytes, StatId);
    }
};

// First blocks from a heap held with the container (the global heap while none is set).
template <uint32_t StatId = kContainerStatId> struct ExplicitHeapAlloc {
    static constexpr uint32_t kStatId = StatId;
    Heap* heap = nullptr;

    ExplicitHeapAlloc() = default;
    explicit ExplicitHeapAlloc(Heap* h) : heap(h) {}
    void* AllocBlock(const void* /*owner*/, size_t bytes) const {
        return heap ? Memory::AllocInHeap(heap, bytes, StatId) : Memory::Alloc(bytes, StatId);
    }
};

} // namespace Rediduduv
