// The system allocator the heaps take their memory from, and the default one over the
// platform's aligned allocation.
#pragma once

#include <cstddef>

#include "kernel/heap/Heap.h"

namespace Rediduduv {

class SysAllocator {
public:
    virtual ~SysAllocator() = default;

    // Creates the heap root (once) and the global heap; true when this call created it.
    virtual bool InitHeaps(const HeapDesc& rootDesc);
    // Destroys the global heap and the root; true when no leaks were reported.
    virtual bool ShutdownHeaps();

    virtual void* Alloc(size_t size, size_t alignment) = 0;
    // Always called with the size and alignment the block was allocated with.
    virtual void Free(void* block, size_t size, size_t alignment) = 0;
    // Null on failure with the old block intact; the same block when the sizes are equal.
    virtual void* Realloc(void* block, size_t oldSize, size_t newSize, size_t alignment);
};

// Over Platform::SysAlloc; lives in static storage for the whole process.
class DefaultSysAllocator : public SysAllocator {
public:
    void* Alloc(size_t size, size_t alignment) override;
    void Free(void* block, size_t size, size_t alignment) override;
    void* Realloc(void* block, size_t oldSize, size_t newSize, size_t alignment) override;

    static DefaultSysAllocator* Instance();
};

} // namespace Rediduduv
