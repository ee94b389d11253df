/*
 * Checks an allocator that hands out memory by advancing a position within heap pages, together
 * with the arrays and sorts used with it. Pages are listed in an index that also comes from the
 * heap and doubles when full. Release and the destructor give the blocks back, whereas Rewind
 * keeps them for the next round of requests. The allocator tests compare addresses with the
 * counters of a heap that can be made to fail; the array and sort tests compare contents. Arrays
 * draw their memory from an arena, so it is declared before them and outlives them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "render/tess/ArenaAllocator.h"
#include "render/tess/TessTestHeap.h"

namespace Rediduduv {
namespace Render {
namespace {

TEST(ArenaAllocator, RequestsBumpWithinAPageAndLargeOnesGetWholePages) {
    CountingHeap heap;
    {
        ArenaAllocator arena(&heap, 8192);
        auto* a = static_cast<uint8_t*>(arena.Alloc(5));
        auto* b = static_cast<uint8_t*>(arena.Alloc(8));
        EXPECT_EQ(b - a, 8); // rounded up to 8
        EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 8, 0u);
        // 9000 bytes do not fit the rest of the first page: the next entry gets 16384 bytes.
        auto* big = static_cast<uint8_t*>(arena.Alloc(9000));
        const ArenaPage* index = arena.GetIndex();
        EXPECT_EQ(index[1].start, big);
        EXPECT_EQ(index[1].end - index[1].start, 16384);
        // The rest of page 0 is left empty; the next small request follows the big block.
        auto* c = static_cast<uint8_t*>(arena.Alloc(16));
        EXPECT_EQ(c, big + 9000 + 0); // 9000 is a multiple of 8
        // The 16 bytes are the first two requests at 8 each. The position stays there because
        // allocation does not go back to a page it has left.
        EXPECT_EQ(index[0].pos - index[0].start, 16);
    }
    // The inner block ended the arena's life, so its destructor has returned both pages and the
    // index.
    EXPECT_EQ(heap.liveBlocks, 0);
}

TEST(ArenaAllocator, SixtyFifthPageDoublesTheIndex) {
    CountingHeap heap;
    ArenaAllocator arena(&heap, 8192);
    // Each request fills a whole page, so 64 of them use up the 64 index entries.
    for (int i = 0; i < 64; ++i)
        arena.Alloc(8192);
    EXPECT_EQ(arena.GetIndexCapacity(), 64u);
    arena.Alloc(8);
    EXPECT_EQ(arena.GetIndexCapacity(), 128u);
    // Offset 64 is the 65th page. The current pointer has to be moved over to the new index when
    // the old one is replaced.
    EXPECT_EQ(arena.GetCurrent() - arena.GetIndex(), 64);
    arena.Release();
    EXPECT_EQ(heap.liveBlocks, 0);
    EXPECT_EQ(arena.GetIndex(), nullptr);
}

TEST(ArenaAllocator, RewindReusesPagesInOrder) {
    CountingHeap heap;
    ArenaAllocator arena(&heap, 8192);
    // Traced with rounding to 8: 104 + 8000 fits page 0, 304 opens page 1, and 9000 opens a page
    // of 16384 bytes that also takes 24 and 5000.
    const uint64_t sizes[] = {100, 8000, 300, 9000, 24, 5000};
    std::vector<void*> first, second;
    for (uint64_t s : sizes)
        first.push_back(arena.Alloc(s));
    int64_t allocs = heap.allocations;
    arena.Rewind();
    for (uint64_t s : sizes)
        second.push_back(arena.Alloc(s));
    EXPECT_EQ(first, second);
    EXPECT_EQ(heap.allocations, allocs);
    // A reused page too small for its first request is replaced by a larger one.
    arena.Rewind();
    void* huge = arena.Alloc(20000);
    EXPECT_EQ(arena.GetIndex()[0].end - arena.GetIndex()[0].start, 24576);
    EXPECT_NE(huge, nullptr);
}

TEST(ArenaAllocator, HeapFailureGivesNullAndLaterRequestsRecover) {
    CountingHeap heap;
    ArenaAllocator arena(&heap, 8192);
    // The allowance is the number of heap allocations that may still succeed; -1 lifts the limit.
    heap.allowance = 0;
    EXPECT_EQ(arena.Alloc(8), nullptr); // the index itself
    heap.allowance = 2;                 // index and one page
    EXPECT_NE(arena.Alloc(8000), nullptr);
    EXPECT_EQ(arena.Alloc(8000), nullptr); // needs a second page
    heap.allowance = -1;
    // The failed request must leave the arena intact, so that the same request works once the heap
    // delivers again.
    EXPECT_NE(arena.Alloc(8000), nullptr);
    ArenaPagedArray<uint32_t, 16, 16> array(&arena);
    heap.allowance = 0;
    int pushed = 0;
    // With the heap closed, the array can use only what is left of the arena's current page. The
    // limit of 100000 merely stops the loop should Push never fail. A failed Push must leave the
    // size and the earlier elements as they were.
    while (array.Push(uint32_t(pushed)) && pushed < 100000)
        ++pushed;
    EXPECT_LT(pushed, 100000);
    EXPECT_EQ(array.Size(), uint32_t(pushed));
    for (int i = 0; i < pushed; ++i)
        ASSERT_EQ(array[i], uint32_t(i));
}

TEST(ArenaPagedArray, ElementsStayInPlaceAsTheArrayGrows) {
    ArenaAllocator arena(nullptr, 8192);
    ArenaPagedArray<uint64_t, 16, 16> array(&arena);
    array.Push(7);
    uint64_t* first = &array[0];
    for (uint64_t i = 1; i < 5000; ++i)
        ASSERT_TRUE(array.Push(i * 3));
    // Growth adds pages of 16 elements and does not move existing ones, so pointers to elements
    // stay valid. 5000 elements need 5015 / 16 = 313 pages.
    EXPECT_EQ(first, &array[0]);
    EXPECT_EQ(*first, 7u);
    EXPECT_EQ(array[4999], 4999u * 3);
    EXPECT_EQ(array.PageCount(), (5000u + 15) / 16);
    EXPECT_GE(array.PageCapacity(), array.PageCount());
    array.Clear();
    EXPECT_EQ(array.Size(), 0u);
    array.Push(1);
    EXPECT_EQ(&array[0], first); // pages kept for reuse
}

TEST(ArenaArray, GrowingZeroesAndKeepsElements) {
    ArenaAllocator arena;
    ArenaArray<int> a(&arena);
    ASSERT_TRUE(a.Resize(3));
    a[0] = 1;
    a[1] = 2;
    a[2] = 3;
    ASSERT_TRUE(a.Resize(1));
    // Elements 1 and 2 still held 2 and 3 before the shrink. Growing has to zero them as well, not
    // just memory that is used for the first time.
    ASSERT_TRUE(a.Resize(40));
    EXPECT_EQ(a[0], 1);
    for (int i = 1; i < 40; ++i)
        EXPECT_EQ(a[i], 0) << i;
}

TEST(ArenaSort, QuickSortOrdersEveryRangeSize) {
    ArenaAllocator arena;
    std::mt19937 rng(7);
    for (uint32_t n : {0u, 1u, 2u, 9u, 10u, 11u, 64u, 1000u, 4096u}) {
        // Pass 0 takes random values, pass 1 only the values 0 to 3, and pass 2 runs down from n
        // to 1. The fixed seed makes a failure repeatable.
        for (int pass = 0; pass < 3; ++pass) {
            ArenaPagedArray<uint32_t, 16, 16> a(&arena);
            std::vector<uint32_t> ref;
            for (uint32_t i = 0; i < n; ++i) {
                // Few distinct values in one pass: many equal keys.
                uint32_t v = pass == 1 ? rng() % 4 : (pass == 2 ? n - i : rng());
                a.Push(v);
                ref.push_back(v);
            }
            QuickSortRange(a, 0, n, [](uint32_t x, uint32_t y) { return x < y; });
            std::sort(ref.begin(), ref.end());
            for (uint32_t i = 0; i < n; ++i)
                ASSERT_EQ(a[i], ref[i]) << "n " << n << " pass " << pass;
        }
    }
}

TEST(ArenaSort, SortsPartOfARangeOnly) {
    std::vector<int> v = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, -1, -2};
    // The end is exclusive: positions 1 to 10 are sorted, while 9 in front and -2 behind stay put
    // although they are out of order.
    QuickSortRange(v, 1, 11, [](int a, int b) { return a < b; });
    EXPECT_EQ(v, (std::vector<int>{9, -1, 0, 1, 2, 3, 4, 5, 6, 7, 8, -2}));
    // Sorts just 9, -1, 0 into -1, 0, 9.
    InsertionSortRange(v, 0, 3, [](int a, int b) { return a < b; });
    EXPECT_EQ(v[0], -1);
    EXPECT_EQ(v[2], 9);
}

} // namespace
} // namespace Render
} // namespace Rediduduv
