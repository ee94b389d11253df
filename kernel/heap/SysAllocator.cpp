// System allocator: the default Realloc, heap start/stop entries and the platform allocator.
#include "kernel/heap/SysAllocator.h"

#include <cstring>
#include <new>

#include "kernel/heap/HeapRoot.h"
#include "platform/sys/SysAlloc.h"

namespace Rediduduv {

// Ties the heap root to its memory source and supplies the one allocator the process uses by
// default. Start and stop go on to HeapRoot, with this allocator handed over as the source. The
// base Realloc is built from Alloc and Free; the default allocator replaces it with the platform's
// own.
bool SysAllocator::InitHeaps(const HeapDesc& rootDesc) {
    return HeapRoot::InitHeaps(this, rootDesc);
}

bool SysAllocator::ShutdownHeaps() {
    return HeapRoot::ShutdownHeaps();
}

void* SysAllocator::Realloc(void* block, size_t oldSize, size_t newSize, size_t alignment) {
    if (oldSize == newSize)
        return block;
    void* moved = Alloc(newSize, alignment);
    if (!moved)
        return nullptr;
    // Copies the smaller of the two sizes: 64 to 16 and 16 to 64 both copy 16 bytes. A null block
    // skips this, so the call is a plain Alloc.
    if (block) {
        memcpy(moved, block, oldSize < newSize ? oldSize : newSize);
        Free(block, oldSize, alignment);
    }
    return moved;
}

void* DefaultSysAllocator::Alloc(size_t size, size_t alignment) {
    return Platform::SysAllocAligned(size, alignment);
}

void DefaultSysAllocator::Free(void* block, size_t, size_t) {
    Platform::SysFreeAligned(block);
}

void* DefaultSysAllocator::Realloc(void* block, size_t oldSize, size_t newSize, size_t alignment) {
    if (oldSize == newSize)
        return block;
    if (!block)
        return Alloc(newSize, alignment);
    return Platform::SysReallocAligned(block, oldSize, newSize, alignment);
}

DefaultSysAllocator* DefaultSysAllocator::Instance() {
    // Never destroyed: blocks may be freed by static destructors after main returns.
    alignas(DefaultSysAllocator) static unsigned char storage[sizeof(DefaultSysAllocator)];
    // The initializer runs once even when threads race here, so KeepFreedMemory takes effect
    // before anyone receives the instance.
    static DefaultSysAllocator* instance = [] {
        Platform::KeepFreedMemory();
        return new (storage) DefaultSysAllocator();
    }();
    return instance;
}

} // namespace Rediduduv
