// A system allocator for heap tests: counts and checks every block, fails on request, and
// can place the 4096-byte page blocks at a chosen offset from a 4096-byte boundary.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "kernel/heap/HeapImpl.h"
#include "kernel/heap/HeapRoot.h"
#include "kernel/heap/SysAllocator.h"

namespace HeapTest {

class TestSysAllocator : public Rediduduv::SysAllocator {
public:
    static constexpr size_t kPage = 4096;
    static constexpr size_t kSlot = 3 * kPage; // a page block plus room around it for lookups
    static constexpr size_t kSlots = 256;

    // pageOffset < 0: pages come from the C library like every other block.
    explicit TestSysAllocator(int pageOffset = -1) : pageOffset_(pageOffset) {
        if (pageOffset_ >= 0) {
            arena_ = static_cast<char*>(aligned_alloc(kPage, kSlot * kSlots));
            memset(arena_, 0, kSlot * kSlots);
            for (size_t i = kSlots; i-- > 0;)
                freeSlots_.push_back(i);
        }
    }
    ~TestSysAllocator() override {
        for (auto& [block, info] : live_) {
            if (!info.placed)
                free(block);
        }
        free(arena_);
    }

    void* Alloc(size_t size, size_t alignment) override {
        std::lock_guard<std::mutex> guard(mutex_);
        if (failAll || (failSize && size == failSize) || (failAfter >= 0 && allocs >= size_t(failAfter)))
            return nullptr;
        ++allocs;
        void* block = nullptr;
        bool placed = false;
        if (size == kPage && arena_ && !freeSlots_.empty()) {
            size_t slot = freeSlots_.back();
            freeSlots_.pop_back();
            block = arena_ + slot * kSlot + kPage + size_t(pageOffset_);
            placed = true;
        } else if (posix_memalign(&block, alignment < sizeof(void*) ? sizeof(void*) : alignment,
                                  size ? size : 1)) {
            return nullptr;
        }
        live_[block] = {size, alignment, placed};
        bytes += size;
        return block;
    }

    void Free(void* block, size_t size, size_t alignment) override {
        std::lock_guard<std::mutex> guard(mutex_);
        auto it = live_.find(block);
        if (it == live_.end() || it->second.size != size || it->second.alignment != alignment) {
            ++mismatches;
            return;
        }
        if (it->second.placed)
            freeSlots_.push_back(size_t(static_cast<char*>(block) - arena_) / kSlot);
        else
            free(block);
        bytes -= size;
        ++frees;
        live_.erase(it);
    }

    size_t LiveBlocks() {
        std::lock_guard<std::mutex> guard(mutex_);
        return live_.size();
    }
    size_t LiveBlocksOfSize(size_t size) {
        std::lock_guard<std::mutex> guard(mutex_);
        size_t n = 0;
        for (auto& [block, info] : live_)
            n += info.size == size;
        return n;
    }

    size_t allocs = 0;
    size_t frees = 0;
    size_t bytes = 0;
    size_t mismatches = 0;
    bool failAll = false;
    size_t failSize = 0;
    long failAfter = -1;

private:
    struct Info {
        size_t size;
        size_t alignment;
        bool placed;
    };
    std::mutex mutex_;
    std::map<void*, Info> live_;
    int pageOffset_;
    char* arena_ = nullptr;
    std::vector<size_t> freeSlots_;
};

// A root of its own with one top heap, so figures do not depend on other tests.
struct TestHeaps {
    // granule: see HeapRoot (0: a system block per page).
    explicit TestHeaps(int pageOffset = -1, Rediduduv::HeapDesc desc = Rediduduv::HeapDesc(),
                       size_t granule = 0)
        : sys(pageOffset), root(&sys, granule) {
        top = static_cast<Rediduduv::HeapImpl*>(root.CreateTopHeap("Top", desc));
    }
    ~TestHeaps() {
        if (top)
            top->DestroyItself();
    }
    TestSysAllocator sys;
    Rediduduv::HeapRoot root;
    Rediduduv::HeapImpl* top;
};

inline Rediduduv::HeapImpl* Impl(Rediduduv::Heap* heap) {
    return static_cast<Rediduduv::HeapImpl*>(heap);
}

} // namespace HeapTest
