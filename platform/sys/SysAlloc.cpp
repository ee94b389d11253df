// Aligned blocks over posix_memalign.
#include "platform/sys/SysAlloc.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace Rediduduv::Platform {

void* SysAllocAligned(size_t size, size_t alignment) {
    if (alignment < sizeof(void*))
        alignment = sizeof(void*);
    if ((alignment & (alignment - 1)) != 0 || size > ~size_t(0) - alignment)
        return nullptr;
    void* block = nullptr;
    if (posix_memalign(&block, alignment, size ? size : 1) != 0)
        return nullptr;
    return block;
}

void SysFreeAligned(void* block) {
    free(block);
}

void* SysReallocAligned(void* block, size_t oldSize, size_t newSize, size_t alignment) {
    // The C library keeps its own alignment on realloc, which covers the smaller requests.
    if (alignment <= alignof(max_align_t))
        return realloc(block, newSize ? newSize : 1);
    void* moved = SysAllocAligned(newSize, alignment);
    if (!moved)
        return nullptr;
    memcpy(moved, block, oldSize < newSize ? oldSize : newSize);
    free(block);
    return moved;
}

// Script heaps free large tables every round and a software rasteriser its bins every frame.
// Given back to the kernel at each free, they are faulted in again at the next allocation, and
// the page faults cost more than the work.
void KeepFreedMemory() {
#ifdef __GLIBC__
    static std::once_flag once;
    std::call_once(once, [] {
        mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
        mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    });
#endif
}

} // namespace Rediduduv::Platform
