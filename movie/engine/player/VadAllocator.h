// Base of the player layer's objects: they live in the caller's VAD allocator, which each block
// remembers in the 8 bytes after the object, so that a delete through any base finds it again.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Rediduduv {

struct VadMemAllocator;

class VadAllocator {
public:
    virtual ~VadAllocator() = default;

    // A cleared block from the head of the allocator; null (no constructor runs) when it fails.
    static void* operator new(std::size_t size, VadMemAllocator* allocator, const char* name,
                              int32_t alignment) noexcept;
    // Called only when a constructor throws, which none does.
    static void operator delete(void* object, VadMemAllocator* allocator, const char* name,
                                int32_t alignment) noexcept;
    // The size is the most derived object's, where the allocator pointer follows it.
    static void operator delete(void* object, std::size_t size) noexcept;

    static VadMemAllocator* AllocatorOf(const void* object, std::size_t size);
};

} // namespace Rediduduv
