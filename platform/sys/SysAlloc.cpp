// Aligned blocks over posix_memalign.
#include "platform/sys/SysAlloc.h"

#include <cstdlib>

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

} // namespace Rediduduv::Platform
