// Aligned blocks straight from the C library, for the kernel's system allocator.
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

// Has the C library keep freed memory for reuse instead of unmapping large blocks and trimming
// the top of its heap at each free; once per process, later calls do nothing.
void KeepFreedMemory();

} // namespace Rediduduv::Platform
