// A heap for tessellation tests that forwards to the global heap and can refuse allocations
// after a given number of successful ones.
#pragma once

#include <cstdint>

#include "kernel/Heap.h"
#include "kernel/Memory.h"

namespace Rediduduv {
namespace Render {

class CountingHeap : public Heap {
public:
    // Allocations left before the heap refuses; negative never refuses.
    int64_t allowance = -1;
    int64_t liveBlocks = 0;
    int64_t allocations = 0;

    void* Alloc(size_t size, const AllocInfo* info) override {
        if (allowance == 0)
            return nullptr;
        if (allowance > 0)
            --allowance;
        ++liveBlocks;
        ++allocations;
        return GetGlobalHeap()->Alloc(size, info);
    }
    void Free(void* block) override {
        if (block)
            --liveBlocks;
        GetGlobalHeap()->Free(block);
    }

    Heap* CreateHeap(const char*, const HeapDesc&) override { return nullptr; }
    void SetLimitHandler(LimitHandler*) override {}
    void SetLimit(size_t) override {}
    void AddRef() override {}
    void Release() override {}
    void* AllocAligned(size_t, size_t, const AllocInfo*) override { return nullptr; }
    void* Realloc(void*, size_t) override { return nullptr; }
    void* AllocNearAligned(const void*, size_t, size_t, const AllocInfo*) override { return nullptr; }
    void* AllocNear(const void*, size_t, const AllocInfo*) override { return nullptr; }
    Heap* HeapOfAddress(const void*) override { return nullptr; }
    size_t UsableSize(const void*) override { return 0; }
    void* AllocDirect(size_t) override { return nullptr; }
    void FreeDirect(void*, size_t) override {}
    bool CollectStats(StatBag*) override { return false; }
    size_t Footprint() override { return 0; }
    size_t TotalFootprint() override { return 0; }
    size_t UsedSpace() override { return 0; }
    size_t TotalUsedSpace() override { return 0; }
    void CollectRootStats(RootStats*) override {}
    void DestroyItself() override {}
    bool ReportLeaks() override { return false; }
    void SumExcluded(RootStats*) override {}
    void ReleaseOnFree(void*) override {}
    void RecordOwnerThread() override {}
    const char* GetName() const override { return "Counting"; }
    const HeapDesc& GetDesc() const override { return desc_; }
    Heap* GetParent() const override { return nullptr; }
    int32_t GetRefCount() const override { return 1; }
    uint64_t GetOwnerThread() const override { return 0; }

private:
    HeapDesc desc_;
};

} // namespace Render
} // namespace Rediduduv
