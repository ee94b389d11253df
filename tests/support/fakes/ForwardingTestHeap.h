// A heap for tests that forwards allocations to the global heap, counts them and the blocks still
// live, and refuses an allocation whenever Refuses() says so. The rest of the heap interface
// answers nothing: the code under test only allocates and frees.
#pragma once

#include <cstdint>

#include "kernel/heap/Heap.h"
#include "kernel/heap/Memory.h"

namespace Rediduduv {

// Passes Alloc and Free on to the global heap and keeps two counters on the way, so a test can
// compare them before and after the code under test runs. Alloc asks the virtual Refuses() first,
// which is where a derived class makes an allocation fail on purpose. The protected constructor
// means a test must derive from this class to use it. The counters are plain integers without a
// lock, so calls must not overlap between threads.
class ForwardingTestHeap : public Heap {
public:
    // Goes up in Alloc and down in Free, so three allocations and two frees leave 1; allocations
    // would stay at 3.
    int64_t liveBlocks = 0;
    int64_t allocations = 0;

    void* Alloc(size_t size, const AllocInfo* info) override {
        // Asked before the counters move, so a refused request changes neither of them.
        if (Refuses())
            return nullptr;
        ++liveBlocks;
        ++allocations;
        return GetGlobalHeap()->Alloc(size, info);
    }
    void Free(void* block) override {
        // Freeing null is legal and matches no earlier Alloc, so it must not lower the balance.
        if (block)
            --liveBlocks;
        GetGlobalHeap()->Free(block);
    }

    Heap* CreateHeap(const char*, const HeapDesc&) override { return nullptr; }
    void SetLimitHandler(LimitHandler*) override {}
    LimitHandler* GetLimitHandler() override { return nullptr; }
    void SetLimit(size_t) override {}
    void SetHardLimit(bool) override {}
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
    const char* GetName() const override { return name_; }
    const HeapDesc& GetDesc() const override { return desc_; }
    Heap* GetParent() const override { return nullptr; }
    int32_t GetRefCount() const override { return 1; }
    uint64_t GetOwnerThread() const override { return 0; }

protected:
    // Keeps the pointer, not a copy: the name must outlive the heap.
    explicit ForwardingTestHeap(const char* name) : name_(name) {}
    virtual bool Refuses() { return false; }

private:
    const char* name_;
    HeapDesc desc_;
};

} // namespace Rediduduv
