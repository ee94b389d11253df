// A VAD heap over a test's own region, for engine objects made through an allocator.
#pragma once

#include <memory>

#include "movie/engine/base/VadHeap.h"

namespace Rediduduv::VadTest {

struct EngineHeap {
    std::unique_ptr<unsigned char[]> region;
    VadMemAllocator* heap = nullptr;
    explicit EngineHeap(int32_t size = 1 << 20) : region(new unsigned char[size + 64]) {
        vadHeap_InitializeLibrary();
        heap = vadHeap_Create(region.get(), size);
    }
    ~EngineHeap() {
        vadHeap_Destroy(heap);
        vadHeap_FinalizeLibrary();
    }
    uint32_t Used() const { return VadHeapHeaderOf(heap)->used; }
    EngineHeap(const EngineHeap&) = delete;
    EngineHeap& operator=(const EngineHeap&) = delete;
};

} // namespace Rediduduv::VadTest
