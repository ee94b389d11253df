/*
 * Carves each player object out of a block one pointer longer than the object and keeps the
 * allocator's address in that tail. Deletion reads the address back from the same offset, so it
 * needs no allocator argument, but it depends on receiving the same size that creation used.
 */
#include "movie/engine/player/VadAllocator.h"

#include <cstring>

#include "movie/engine/base/VadHeap.h"

namespace Rediduduv {

void* VadAllocator::operator new(std::size_t size, VadMemAllocator* allocator, const char* name,
                                 int32_t alignment) noexcept {
    const std::size_t total = size + sizeof(VadMemAllocator*);
    if (!allocator || total > std::size_t(INT32_MAX))
        return nullptr;
    auto* block = static_cast<uint8_t*>(allocator->AllocateKind(int32_t(total), name, alignment, 1));
    if (!block)
        return nullptr;
    // The clear has to come before the tail is written; the other way round it would wipe the
    // allocator's address and a later delete would free nothing.
    std::memset(block, 0, total);
    std::memcpy(block + size, &allocator, sizeof allocator);
    return block;
}

void VadAllocator::operator delete(void* object, VadMemAllocator* allocator, const char*, int32_t) noexcept {
    if (object && allocator)
        allocator->Free(object);
}

void VadAllocator::operator delete(void* object, std::size_t size) noexcept {
    if (!object)
        return;
    if (VadMemAllocator* allocator = AllocatorOf(object, size))
        allocator->Free(object);
}

VadMemAllocator* VadAllocator::AllocatorOf(const void* object, std::size_t size) {
    VadMemAllocator* allocator = nullptr;
    std::memcpy(&allocator, static_cast<const uint8_t*>(object) + size, sizeof allocator);
    return allocator;
}

} // namespace Rediduduv
