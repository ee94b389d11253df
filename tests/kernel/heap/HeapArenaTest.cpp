// The global heap's per-thread arenas (figures summed over arenas, blocks freed by other
// threads, arenas handed on at thread exit, the limit over all arenas) and roots that take
// pages from the system in granules.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <mutex>
#include <thread>
#include <vector>

#include "HeapTestAllocator.h"

using namespace Rediduduv;
using namespace HeapTest;

namespace {

size_t Rounded(size_t size) {
    return size <= 512 ? (size ? (size + 15) & ~size_t(15) : 16) : (size + 7) & ~size_t(7);
}

// Runs `body(id)` on `count` threads at once and waits for them.
template <class F> void OnThreads(int count, F body) {
    std::vector<std::thread> threads;
    for (int id = 0; id < count; ++id)
        threads.emplace_back(body, id);
    for (auto& thread : threads)
        thread.join();
}

} // namespace

// Threads keep their blocks past their own end: the heap's figures are exact sums over the
// arenas, a later thread takes over a freed arena, and freeing everything from one thread
// gives every page back.
TEST(HeapArenas, FiguresStayExactOverThreadsAndTheirArenas) {
    constexpr int kThreads = 4;
    TestHeaps t;
    std::vector<std::vector<void*>> kept(kThreads);
    std::atomic<size_t> used{0};
    std::latch together(kThreads); // every thread holds its arena at once
    OnThreads(kThreads, [&](int id) {
        uint32_t seed = 31 + id;
        for (int i = 0; i < 3000; ++i) {
            if (i == 1)
                together.arrive_and_wait();
            seed = seed * 1664525u + 1013904223u;
            size_t size = (seed >> 8) % 700;
            void* block = t.top->Alloc(size);
            ASSERT_NE(block, nullptr);
            memset(block, id, size);
            if (i % 4 == 3) { // churn, so blocks also wait in the quick lists
                t.top->Free(block);
                continue;
            }
            kept[id].push_back(block);
            used += Rounded(size);
        }
    });
    size_t blocks = 0;
    for (auto& list : kept)
        blocks += list.size();
    EXPECT_EQ(t.top->ArenaCount(), size_t(kThreads));
    EXPECT_EQ(t.top->UsedSpace(), used.load());
    EXPECT_EQ(t.top->AllocCount(), blocks);
    EXPECT_EQ(t.top->TotalUsedSpace(), used.load());
    // Footprint: every page the system handed out plus every large block with its header.
    size_t large = 0;
    for (auto& list : kept) {
        for (void* block : list) {
            if (!t.root.PageOf(block))
                large += t.top->UsableSize(block) + 32;
        }
    }
    EXPECT_EQ(t.top->Footprint(), t.sys.LiveBlocksOfSize(4096) * 4096 + large);

    // A new thread takes over an arena the others left, with their pages.
    std::thread([&] {
        void* block = t.top->Alloc(100);
        EXPECT_EQ(t.top->UsedSpace(), used.load() + 112);
        t.top->Free(block);
    }).join();
    EXPECT_EQ(t.top->ArenaCount(), size_t(kThreads));

    for (auto& list : kept) {
        for (void* block : list)
            t.top->Free(block);
    }
    EXPECT_EQ(t.top->UsedSpace(), 0u);
    EXPECT_EQ(t.top->AllocCount(), 0u);
    EXPECT_EQ(t.top->Footprint(), 0u);
    EXPECT_EQ(t.sys.LiveBlocksOfSize(4096), 0u);
    EXPECT_EQ(t.sys.mismatches, 0u);
}

// Blocks go round a ring of threads and each is freed (or reallocated, also into large
// blocks) by the next thread while its owner keeps allocating; some go through a child heap,
// since any heap frees any block.
TEST(HeapArenas, BlocksFreedAndReallocatedByOtherThreads) {
    constexpr int kThreads = 4;
    constexpr int kSteps = 20000;
    TestHeaps t;
    Heap* child = t.top->CreateHeap("child", HeapDesc());
    struct Box {
        std::mutex mutex;
        std::vector<unsigned char*> blocks;
    };
    std::vector<Box> boxes(kThreads);
    std::atomic<bool> failed{false};
    OnThreads(kThreads, [&](int id) {
        uint32_t seed = 7 + id;
        for (int step = 0; step < kSteps; ++step) {
            seed = seed * 1664525u + 1013904223u;
            size_t size = 1 + (seed >> 8) % 512;
            auto* block = static_cast<unsigned char*>(t.top->Alloc(size));
            if (!block) {
                failed = true;
                return;
            }
            block[0] = block[size - 1] = static_cast<unsigned char>(id);
            {
                Box& next = boxes[(id + 1) % kThreads];
                std::lock_guard<std::mutex> guard(next.mutex);
                next.blocks.push_back(block);
            }
            if (step % 32 == 0) {
                std::vector<unsigned char*> mine;
                {
                    std::lock_guard<std::mutex> guard(boxes[id].mutex);
                    mine.swap(boxes[id].blocks);
                }
                for (size_t i = 0; i < mine.size(); ++i) {
                    if (mine[i][0] != static_cast<unsigned char>((id + kThreads - 1) % kThreads))
                        failed = true;
                    if (child->HeapOfAddress(mine[i] + 1) != t.top)
                        failed = true;
                    if (i % 8 == 0) {
                        void* moved = t.top->Realloc(mine[i], (i % 16 == 0) ? 3000 : 200);
                        if (!moved)
                            failed = true;
                        else
                            t.top->Free(moved);
                    } else {
                        (i % 3 ? t.top : child)->Free(mine[i]);
                    }
                }
            }
        }
    });
    for (Box& box : boxes) {
        for (unsigned char* block : box.blocks)
            t.top->Free(block);
    }
    EXPECT_FALSE(failed);
    EXPECT_EQ(t.top->UsedSpace(), 0u);
    EXPECT_EQ(t.top->AllocCount(), 0u);
    EXPECT_EQ(t.top->Footprint(), 0u);
    EXPECT_EQ(t.sys.LiveBlocksOfSize(4096), 0u);
    EXPECT_EQ(t.sys.mismatches, 0u);
    EXPECT_EQ(child->UsedSpace(), 0u);
    child->Release();
}

// The limit counts the pages of every arena: a second thread's first page goes over it.
TEST(HeapArenas, LimitCountsEveryArena) {
    struct Handler : LimitHandler {
        bool OnLimitExceeded(Heap*, size_t bytes) override {
            told.push_back(bytes);
            return false;
        }
        std::vector<size_t> told;
    } handler;
    HeapDesc desc;
    desc.limit = 6000;
    TestHeaps t(-1, desc);
    t.top->SetLimitHandler(&handler);
    void* first = t.top->Alloc(100); // 4096, under the limit
    void* second = nullptr;
    std::thread([&] { second = t.top->Alloc(100); }).join();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(t.top->ArenaCount(), 2u);
    ASSERT_EQ(handler.told.size(), 1u);
    EXPECT_EQ(handler.told[0], 8192u - 6000);
    EXPECT_EQ(t.top->Footprint(), 8192u);
    t.top->SetLimit(100); // never below the footprint of all arenas
    EXPECT_EQ(t.top->Engine().Limit(), 8192u);
    t.top->Free(second);
    t.top->Free(first);
    EXPECT_EQ(t.top->Footprint(), 0u);
}

// Child heaps and single-threaded heaps keep one engine for every thread.
TEST(HeapArenas, OnlyThreadSafeTopHeapsHaveArenas) {
    TestHeaps t;
    HeapDesc single;
    single.flags = HeapDesc::kSingleThreaded;
    TestHeaps s(-1, single);
    Heap* child = t.top->CreateHeap("child", HeapDesc());
    std::mutex mutex;
    std::vector<void*> blocks;
    std::latch together(2);
    OnThreads(2, [&](int) {
        void* a = child->Alloc(64);
        void* b = t.top->Alloc(64);
        together.arrive_and_wait();
        std::lock_guard<std::mutex> guard(mutex);
        blocks.push_back(a);
        blocks.push_back(b);
    });
    void* c = s.top->Alloc(64);
    EXPECT_EQ(Impl(child)->ArenaCount(), 1u);
    EXPECT_EQ(t.top->ArenaCount(), 2u);
    EXPECT_EQ(s.top->ArenaCount(), 1u);
    EXPECT_EQ(Impl(child)->AllocCount(), 2u);
    EXPECT_EQ(t.top->AllocCount(), 2u);
    for (void* block : blocks)
        t.top->Free(block); // any heap frees any block
    s.top->Free(c);
    EXPECT_EQ(t.top->TotalUsedSpace(), 0u);
    EXPECT_EQ(t.top->TotalFootprint(), 0u);
    child->Release();
}

// Pages as 4096-byte aligned slots of one system block: one marker each, the lookup exact
// for every address of a slot, and the block given back with the last page.
TEST(HeapGranules, PagesShareOneSystemBlockThatGoesBackWithTheLastPage) {
    constexpr size_t kGranule = HeapRoot::kMaxGranule;
    TestHeaps t(-1, HeapDesc(), kGranule);
    std::vector<void*> blocks;
    while (t.top->Footprint() < 3 * 4096)
        blocks.push_back(t.top->Alloc(496));
    EXPECT_EQ(t.sys.LiveBlocksOfSize(kGranule), 1u);
    EXPECT_EQ(t.sys.LiveBlocksOfSize(4096), 0u);
    for (void* block : blocks) {
        PageDescriptor* d = t.root.PageOf(block);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->page % 4096, 0u);
        // One marker at the start; the map is the descriptor's, so the region starts above it.
        EXPECT_EQ(*reinterpret_cast<uint16_t*>(d->page), 0x5FC0);
        EXPECT_EQ(d->Map(), d->mapWords);
        EXPECT_EQ(d->RegionStart(1), reinterpret_cast<char*>(d->page + 16));
        EXPECT_EQ(d->regionUnits[0], 0u);
        EXPECT_EQ(d->regionUnits[1], 255u);
        EXPECT_GE(reinterpret_cast<uintptr_t>(block), d->page + 16);
        EXPECT_LE(reinterpret_cast<uintptr_t>(block) + 496, d->page + 4096);
        EXPECT_EQ(t.root.PageOf(reinterpret_cast<void*>(d->page + 4095)), d);
        EXPECT_EQ(t.top->HeapOfAddress(static_cast<char*>(block) + 17), t.top);
    }
    // A slot no page uses yet is in no page.
    PageDescriptor* last = t.root.PageOf(blocks.back());
    EXPECT_EQ(t.root.PageOf(reinterpret_cast<void*>(last->page + 4096 + 8)), nullptr);
    for (void* block : blocks)
        t.top->Free(block);
    EXPECT_EQ(t.top->Footprint(), 0u);
    EXPECT_EQ(t.sys.LiveBlocksOfSize(kGranule), 0u);
    EXPECT_EQ(t.sys.mismatches, 0u);
    // The next page takes a new block.
    void* again = t.top->Alloc(16);
    EXPECT_EQ(t.sys.LiveBlocksOfSize(kGranule), 1u);
    t.top->Free(again);
    EXPECT_EQ(t.sys.LiveBlocksOfSize(kGranule), 0u);
}

// 64 pages fill a granule; the 65th takes a second one, and pages come and go in any order.
TEST(HeapGranules, FullGranulesAndReleaseInAnyOrder) {
    constexpr size_t kGranule = HeapRoot::kMaxGranule;
    TestHeaps t(-1, HeapDesc(), kGranule);
    t.top->Engine().SetQuickListDepth(0);
    std::vector<void*> pages; // one 4000-byte-ish block per page: 8 blocks of 496
    for (int i = 0; i < 65 * 8; ++i)
        pages.push_back(t.top->Alloc(496));
    EXPECT_EQ(t.top->Footprint(), 65u * 4096);
    EXPECT_EQ(t.sys.LiveBlocksOfSize(kGranule), 2u);
    // Free every other page, then take them again: no new granule.
    for (size_t i = 0; i < pages.size(); ++i) {
        if ((i / 8) % 2 == 0)
            t.top->Free(pages[i]);
    }
    // One emptied page is kept as a spare while others are in use.
    EXPECT_EQ(t.top->Footprint(), 33u * 4096);
    for (size_t i = 0; i < pages.size(); ++i) {
        if ((i / 8) % 2 == 0)
            pages[i] = t.top->Alloc(496);
    }
    EXPECT_EQ(t.top->Footprint(), 65u * 4096);
    EXPECT_EQ(t.sys.LiveBlocksOfSize(kGranule), 2u);
    for (size_t i = pages.size(); i-- > 0;)
        t.top->Free(pages[i]);
    EXPECT_EQ(t.top->Footprint(), 0u);
    EXPECT_EQ(t.sys.LiveBlocksOfSize(kGranule), 0u);
    EXPECT_EQ(t.sys.mismatches, 0u);
}

// A failing system allocator gives null and leaves no granule or descriptor behind.
TEST(HeapGranules, SystemFailureGivesNull) {
    TestHeaps t(-1, HeapDesc(), HeapRoot::kMaxGranule);
    t.sys.failSize = HeapRoot::kMaxGranule;
    EXPECT_EQ(t.top->Alloc(16), nullptr);
    EXPECT_EQ(t.top->Footprint(), 0u);
    t.sys.failSize = 0;
    void* block = t.top->Alloc(16);
    ASSERT_NE(block, nullptr);
    t.top->Free(block);
    EXPECT_EQ(t.sys.LiveBlocksOfSize(HeapRoot::kMaxGranule), 0u);
}

TEST(HeapGranules, RootDescriptorChoosesTheGranule) {
    HeapDesc desc;
    desc.granularity = desc.reserve = 4096;
    EXPECT_EQ(HeapRoot::GranuleFor(desc), 0u);
    EXPECT_EQ(HeapRoot::GranuleFor(RootHeapDesc()), HeapRoot::kMaxGranule);
}
