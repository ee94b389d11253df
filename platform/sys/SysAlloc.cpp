// Aligned blocks over posix_memalign.
#include "platform/sys/SysAlloc.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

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

} // namespace Rediduduv::Platform
