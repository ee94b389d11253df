/*
 * Serves the engine's memory requests from a heap of its own, through a table of plain functions.
 * create() places the record inside the new heap and ties their lifetimes; the allocating
 * functions get the record back as self and find the heap in it.
 */
#include "media/video/VideoAllocator.h"

#include "kernel/heap/Heap.h"
#include "kernel/heap/Memory.h"
#include "kernel/log/Stat.h"

namespace Rediduduv {
namespace Media {

namespace {

void* Allocate(VadMemAllocator* self, int32_t size, const char* name, int32_t alignment) {
    (void)name;
    // Refused before the casts to size_t, which would turn a negative number into a huge one.
    if (size < 0 || alignment < 0)
        return nullptr;
    Heap* heap = static_cast<VideoAllocator*>(self)->heap;
    AllocInfo info{kStatVideo};
    // No alignment asked: the heap's own 64 bytes.
    if (alignment == 0)
        return heap->Alloc(size_t(size), &info);
    return heap->AllocAligned(size_t(size), size_t(alignment), &info);
}

int32_t FreeBlock(VadMemAllocator*, void* pointer) {
    Memory::Free(pointer);
    return 0;
}

// Head, tail and dynamic allocation are all the same aligned allocation.
const VadMemOps kVideoAllocatorOps = {Allocate, Allocate, Allocate, FreeBlock};

} // namespace

HeapDesc VideoHeapDesc(uint32_t heapId) {
    HeapDesc desc;
    desc.flags = 0;
    desc.minAlign = 64;
    desc.granularity = 0x20000;
    desc.reserve = 0;
    desc.threshold = ~size_t(0);
    desc.limit = 0;
    desc.heapId = heapId;
    desc.arena = 0;
    return desc;
}

VideoAllocator* VideoAllocator::create(Heap* parent) {
    if (!parent)
        parent = GetGlobalHeap();
    if (!parent)
        return nullptr;
    Heap* heap = parent->CreateHeap("_Vad_Video_Heap", VideoHeapDesc(0));
    if (!heap)
        return nullptr;
    void* block = Memory::AllocInHeap(heap, sizeof(VideoAllocator), kStatVideo);
    if (!block) {
        // Until the record owns the heap, a failure has to release it by hand.
        heap->Release();
        return nullptr;
    }
    // Raw memory on which no constructor runs, so every field must be set here.
    auto* allocator = static_cast<VideoAllocator*>(block);
    allocator->ops = &kVideoAllocatorOps;
    allocator->heap = heap;
    heap->ReleaseOnFree(allocator);
    return allocator;
}

void VideoAllocator::destroy(VideoAllocator* allocator) {
    if (allocator)
        Memory::Free(allocator);
}

} // namespace Media
} // namespace Rediduduv
