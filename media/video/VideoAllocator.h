// VideoAllocator: the allocator a movie player gives the engine, over a child heap
// "_Vad_Video_Heap" of its own under the video heap. The record lives in that heap and takes over
// the heap's creation reference, so destroying the allocator takes the heap with it.
#pragma once

#include <cstdint>

#include "movie/engine/base/VadHeap.h"

namespace Rediduduv {

class Heap;
struct HeapDesc;

namespace Media {

// The video heaps: 64-byte alignment, 128 KiB granularity, no threshold; heapId as given.
HeapDesc VideoHeapDesc(uint32_t heapId);

struct VideoAllocator : VadMemAllocator {
    Heap* heap;

    // Null when the heap or the record cannot be made.
    static VideoAllocator* create(Heap* parent);
    // Frees the record and with it the heap; every block of the engine must be gone by then.
    static void destroy(VideoAllocator* allocator);
};

} // namespace Media
} // namespace Rediduduv
