// Several threads allocating and freeing across heaps, blocks freed by threads other than
// the one that allocated them; every figure must return to zero.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "HeapTestAllocator.h"
#include "kernel/heap/Memory.h"

using namespace Rediduduv;
using namespace HeapTest;

// Runs threads against shared and private heaps and checks that used space, footprint and block
// counts come out exact afterwards. The stress cases draw sizes and actions from a small seeded
// generator, so each thread's number sequence is repeatable though the interleaving is not. Worker
// threads report trouble through atomics, and the main thread checks the heaps after joining them.
// The last case keeps a running sum of its own to compare with the heap's figures before and after
// another thread frees half the blocks.
TEST(HeapThreads, AllocateAndFreeAcrossHeapsAndThreads) {
    constexpr int kThreads = 4;
    constexpr int kSteps = 20000;
    TestHeaps t;
    std::vector<Heap*> heaps = {t.top};
    for (int i = 0; i < 3; ++i)
        heaps.push_back(t.top->CreateHeap("shared", HeapDesc()));
    HeapDesc single;
    single.flags = HeapDesc::kSingleThreaded;

    // Blocks handed between threads through per-thread mailboxes.
    struct Mailbox {
        std::mutex mutex;
        std::vector<unsigned char*> blocks;
    };
    // Sized once at construction, because a mailbox holds a mutex and cannot be moved when a
    // vector grows.
    std::vector<Mailbox> mailboxes(kThreads);
    std::atomic<bool> failed{false};
    std::vector<std::thread> threads;
    for (int id = 0; id < kThreads; ++id) {
        // id is captured by value, since the loop variable changes while the thread runs. The rest
        // is shared by reference and outlives the threads, which are joined below.
        threads.emplace_back([&, id] {
            // A single-threaded heap may be used by this thread only, so its blocks never go into
            // a mailbox.
            Heap* own = t.top->CreateHeap("own", single);
            std::vector<unsigned char*> mine;
            uint32_t seed = 99 + id;
            // Unsigned arithmetic wraps at 32 bits, which the generator relies on.
            auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
            for (int step = 0; step < kSteps; ++step) {
                uint32_t r = next();
                // Three of the four low-bit patterns allocate, so the list tends to grow. The
                // empty check also keeps the modulo in the other branch from dividing by zero.
                if ((r & 3) != 0 || mine.empty()) {
                    // Sizes are 600 to 3599 or 0 to 519. The second range includes zero and
                    // straddles 512, the largest size served from pages.
                    size_t size = (r & 0x100) ? 600 + next() % 3000 : next() % 520;
                    Heap* heap = (r & 0x200) ? own : heaps[next() % heaps.size()];
                    auto* block = static_cast<unsigned char*>(heap->Alloc(size));
                    // Records the failure and leaves the loop, so the cleanup after it still runs
                    // and the heap figures stay meaningful.
                    if (!block) {
                        failed = true;
                        break;
                    }
                    // Written even for a request of 0 bytes, so such a block must have at least
                    // one usable byte. The last-byte write needs the size check because size - 1
                    // would wrap.
                    block[0] = static_cast<unsigned char>(id);
                    if (size)
                        block[size - 1] = static_cast<unsigned char>(id);
                    if (heap != own && (r & 0x400)) {
                        // Blocks go to the next thread in a ring, with thread 3 handing to thread
                        // 0, so they are freed by a thread that did not allocate them.
                        Mailbox& box = mailboxes[(id + 1) % kThreads];
                        std::lock_guard<std::mutex> guard(box.mutex);
                        box.blocks.push_back(block);
                    } else {
                        mine.push_back(block);
                    }
                } else {
                    size_t i = next() % mine.size();
                    if (r & 0x800) {
                        // The top heap is asked whichever heap owns the block. On failure the old
                        // pointer stays in the list and is freed later.
                        void* moved = t.top->Realloc(mine[i], next() % 1500);
                        if (!moved)
                            failed = true;
                        else
                            mine[i] = static_cast<unsigned char*>(moved);
                    } else {
                        t.top->Free(mine[i]);
                        // Fills the gap with the last entry, which avoids shifting the list; order
                        // does not matter here.
                        mine[i] = mine.back();
                        mine.pop_back();
                    }
                }
                // Drains this thread's mailbox every 64 steps, so foreign frees mix with its own
                // allocations.
                if ((step & 63) == 0) {
                    Mailbox& box = mailboxes[id];
                    std::lock_guard<std::mutex> guard(box.mutex);
                    for (unsigned char* block : box.blocks)
                        t.top->Free(block);
                    box.blocks.clear();
                }
            }
            for (unsigned char* block : mine)
                own->Free(block);
            // Blocks of the private heap never left this thread, so it must be empty by now,
            // whatever still waits in the mailboxes.
            if (own->Footprint() != 0)
                failed = true;
            own->Release();
        });
    }
    for (auto& thread : threads)
        thread.join();
    // A neighbour may deliver after a thread's last drain, so leftovers are freed here. With the
    // threads joined, the mutexes are not needed.
    for (Mailbox& box : mailboxes) {
        for (unsigned char* block : box.blocks)
            t.top->Free(block);
    }
    EXPECT_FALSE(failed);
    for (Heap* heap : heaps) {
        EXPECT_EQ(heap->UsedSpace(), 0u);
        EXPECT_EQ(heap->Footprint(), 0u);
        EXPECT_EQ(Impl(heap)->AllocCount(), 0u);
    }
    EXPECT_EQ(t.top->TotalFootprint(), 0u);
    // One reference for the creator and one for each of the three shared heaps; the private heaps
    // have already given theirs back.
    EXPECT_EQ(t.top->GetRefCount(), 4);
    // Starts at 1 because entry 0 is the top heap, which TestHeaps destroys.
    for (size_t i = 1; i < heaps.size(); ++i)
        heaps[i]->Release();
    EXPECT_EQ(t.top->GetRefCount(), 1);
    EXPECT_EQ(t.sys.LiveBlocksOfSize(4096), 0u);
    EXPECT_EQ(t.sys.mismatches, 0u);
}

TEST(HeapThreads, GlobalHeapServesManyThreads) {
    constexpr int kThreads = 4;
    Heap* global = GetGlobalHeap();
    // The global heap is shared by the whole process and may hold blocks already, so the test
    // compares with this figure instead of zero.
    size_t usedBefore = global->UsedSpace();
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int id = 0; id < kThreads; ++id) {
        threads.emplace_back([&, id] {
            std::vector<void*> blocks;
            uint32_t seed = 5 + id;
            for (int i = 0; i < 20000; ++i) {
                seed = seed * 1664525u + 1013904223u;
                if (blocks.size() < 64 && (seed & 1)) {
                    // Sizes run from 16 to 512, so they stay within the range served from pages.
                    void* block = Memory::Alloc(16 + (seed >> 8) % 497);
                    if (!block)
                        ++failures;
                    else
                        blocks.push_back(block);
                } else if (!blocks.empty()) {
                    Memory::Free(blocks.back());
                    blocks.pop_back();
                }
            }
            for (void* block : blocks)
                Memory::Free(block);
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(global->UsedSpace(), usedBefore);
}

// One thread allocates long enough to own the heap lock's fast path; another frees half of
// its blocks, then it frees the rest itself: figures stay exact and every page goes back.
TEST(HeapThreads, BlocksFreedByAnotherThreadKeepFiguresExact) {
    TestHeaps t;
    std::vector<void*> blocks;
    size_t used = 0;
    uint32_t seed = 7;
    for (int i = 0; i < 6000; ++i) {
        seed = seed * 1664525u + 1013904223u;
        size_t size = 1 + (seed >> 8) % 700;
        if (void* block = t.top->Alloc(size)) {
            blocks.push_back(block);
            // Mirrors the heap's rounding: up to 512 bytes in steps of 16, above that in steps of
            // 8. So 100 counts as 112 and 513 as 520.
            used += size <= 512 ? (size + 15) & ~size_t(15) : (size + 7) & ~size_t(7);
        }
        // Two blocks stay for every three allocated, leaving 4000 of 6000 if no allocation fails.
        if (i % 3 == 2) { // keep some churn so blocks wait in the quick lists too
            void* block = blocks[(seed >> 4) % blocks.size()];
            // The size has to be read before the free, while the block still belongs to the heap.
            used -= t.top->UsableSize(block);
            t.top->Free(block);
            blocks.erase(std::find(blocks.begin(), blocks.end(), block));
        }
    }
    ASSERT_EQ(t.top->UsedSpace(), used);
    ASSERT_EQ(t.top->AllocCount(), blocks.size());
    size_t half = blocks.size() / 2;
    size_t freedElsewhere = 0;
    for (size_t i = 0; i < half; ++i)
        freedElsewhere += t.top->UsableSize(blocks[i]);
    std::thread other([&] {
        for (size_t i = 0; i < half; ++i)
            t.top->Free(blocks[i]);
    });
    // The figures are read only after the join, so no free is still under way when they are
    // compared.
    other.join();
    EXPECT_EQ(t.top->UsedSpace(), used - freedElsewhere);
    EXPECT_EQ(t.top->AllocCount(), blocks.size() - half);
    for (size_t i = half; i < blocks.size(); ++i)
        t.top->Free(blocks[i]);
    EXPECT_EQ(t.top->UsedSpace(), 0u);
    EXPECT_EQ(t.top->AllocCount(), 0u);
    EXPECT_EQ(t.top->Footprint(), 0u);
    EXPECT_EQ(t.sys.LiveBlocksOfSize(4096), 0u);
    EXPECT_EQ(t.sys.mismatches, 0u);
}
