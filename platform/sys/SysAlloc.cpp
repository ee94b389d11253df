// Aligned blocks over posix_memalign; zeroed pages over mmap.
#include "platform/sys/SysAlloc.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <sys/mman.h>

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

void* SysMapZeroed(size_t size) {
    if (size == 0)
        return nullptr;
    void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return block == MAP_FAILED ? nullptr : block;
}

void SysUnmapZeroed(void* block, size_t size) {
    if (block)
        munmap(block, size);
}

// Script heaps free large tables every round and a software rasteriser its bins every frame.
// Given back to the kernel at each free, they are faulted in again at the next allocation, and
// the page faults cost more than the work.
// The thresholds cover the main heap only. A thread's own arena is a chain of 64 MB heaps, and
// a heap that empties is unmapped whatever the trim threshold says: the render thread, whose
// rasteriser takes some 20 MB of bin blocks a frame (freed by a raster thread a few frames
// later), then maps the heap again, grows it by a few hundred small protection changes and
// faults its pages in, frame after frame, depending on where the frames' blocks fall. A top pad
// of a whole heap keeps every heap mapped at its full size (address space only: pages are
// touched when used).
void KeepFreedMemory() {
#ifdef __GLIBC__
    static std::once_flag once;
    std::call_once(once, [] {
        mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
        mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
        mallopt(M_TOP_PAD, 64 * 1024 * 1024);
    });
#endif
}

} // namespace Rediduduv::Platform
