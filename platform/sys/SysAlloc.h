// Aligned blocks straight from the C library, for the kernel's system allocator, and zeroed pages
// from the system.
#pragma once

#include <cstddef>

namespace Rediduduv::Platform {

// Alignment is raised to at least the pointer size and must be a power of two; null on
// failure or for a size that cannot be rounded up to the alignment.
void* SysAllocAligned(size_t size, size_t alignment);
void SysFreeAligned(void* block);
// Resizes a block from SysAllocAligned, keeping the smaller of the two sizes; null on
// failure with the old block intact.
void* SysReallocAligned(void* block, size_t oldSize, size_t newSize, size_t alignment);

// Zero-filled pages straight from the system, for large blocks that may stay partly unused: a
// page is touched (and takes memory) only when first written, where the C library's calloc
// clears the whole block when it reuses its heap. The size is rounded up to whole pages; null on
// failure. Free with SysUnmapZeroed and the same size.
void* SysMapZeroed(size_t size);
void SysUnmapZeroed(void* block, size_t size);

// Has the C library keep freed memory for reuse instead of unmapping large blocks and trimming
// the top of its heap at each free; once per process, later calls do nothing.
void KeepFreedMemory();

} // namespace Rediduduv::Platform
