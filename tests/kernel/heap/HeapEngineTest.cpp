// The heap engine: size routing and figures, pages and their layout, the unit map, merging,
// in-place reallocation, alignment and large blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "HeapTestAllocator.h"

using namespace Rediduduv;
using namespace HeapTest;

namespace {

// A page lookup that gives null is taken to mean the block is on the large path, so the callers
// must pass addresses that were really handed out.
bool IsPageBlock(TestHeaps& t, const void* block) {
    return t.root.PageOf(block) != nullptr;
}

} // namespace

// Both sides of the 512-byte limit are tried, and the free has to bring the three figures back to
// zero.
TEST(HeapEngine, RoutesBySizeWithExactFigures) {
    struct Case {
        size_t size;
        bool page;
        size_t used;
        size_t footprint;
    };
    // Up to 512 bytes a request rounds up to 16 and costs a whole page: 17 becomes 32 used and
    // 4096 footprint. Above that it rounds up to 8 and adds 32 bytes: 513 becomes 520 used and 552
    // footprint. A request of zero bytes counts as 16.
    const Case cases[] = {
        {0, true, 16, 4096},       {1, true, 16, 4096},
        {16, true, 16, 4096},      {17, true, 32, 4096},
        {511, true, 512, 4096},    {512, true, 512, 4096},
        {513, false, 520, 552},    {1000, false, 1000, 1032},
        {1001, false, 1008, 1040}, {100000, false, 100000, 100032},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // Fresh heaps per case, so the figures describe this one block and no page is left over
        // from the case before.
        TestHeaps t;
        void* block = t.top->Alloc(c.size);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(IsPageBlock(t, block), c.page);
        EXPECT_EQ(t.top->UsedSpace(), c.used);
        EXPECT_EQ(t.top->Footprint(), c.footprint);
        EXPECT_EQ(t.top->UsableSize(block), c.used);
        EXPECT_EQ(t.top->HeapOfAddress(block), t.top);
        // Filling the requested bytes before the free shows that the heap keeps nothing it needs
        // inside a block in use.
        memset(block, 0xAB, c.size);
        t.top->Free(block);
        EXPECT_EQ(t.top->UsedSpace(), 0u);
        EXPECT_EQ(t.top->Footprint(), 0u);
        EXPECT_EQ(t.top->AllocCount(), 0u);
    }
}

TEST(HeapEngine, ZeroByteBlocksAreDistinctAndNotFree) {
    TestHeaps t;
    std::set<void*> seen;
    for (int i = 0; i < 50; ++i) {
        void* zero = t.top->Alloc(0);
        void* small = t.top->Alloc(16);
        ASSERT_TRUE(zero && small);
        // The insert reports false for an address already in the set, so a zero-byte block that
        // shared its address with another live block would fail here.
        EXPECT_TRUE(seen.insert(zero).second);
        EXPECT_TRUE(seen.insert(small).second);
        EXPECT_EQ(t.top->UsableSize(zero), 16u);
    }
    // 50 rounds of two blocks at 16 bytes each make 1600 bytes, the zero-byte requests included.
    EXPECT_EQ(t.top->UsedSpace(), 100u * 16);
    for (void* block : seen)
        t.top->Free(block);
    EXPECT_EQ(t.top->Footprint(), 0u);
}

// Ten 48-byte blocks take 480 bytes, so one page serves them and the footprint stays at 4096 until
// the last one is freed.
TEST(HeapEngine, LastFreeGivesThePageBackAndNextAllocationTakesANewOne) {
    TestHeaps t;
    std::vector<void*> blocks;
    for (int i = 0; i < 10; ++i)
        blocks.push_back(t.top->Alloc(48));
    EXPECT_EQ(t.top->Footprint(), 4096u);
    EXPECT_EQ(t.sys.LiveBlocksOfSize(4096), 1u);
    for (void* block : blocks)
        t.top->Free(block);
    EXPECT_EQ(t.top->Footprint(), 0u);
    EXPECT_EQ(t.sys.LiveBlocksOfSize(4096), 0u);
    // An empty mask means no bin still lists a region of the released page; one left behind would
    // hand out memory the heap no longer owns.
    EXPECT_EQ(t.top->Engine().Bins().mask, 0u);
    EXPECT_EQ(t.top->Engine().FirstPage(), nullptr);
    void* again = t.top->Alloc(48);
    EXPECT_EQ(t.top->Footprint(), 4096u);
    t.top->Free(again);
}

// A page that empties and fills again while others are in use stays with the heap: the
// cycles take nothing from the system. One spare at most; the last page in use goes back with it.
TEST(HeapEngine, EmptiedPageIsKeptAsOneSpareWhileOthersAreInUse) {
    TestHeaps t;
    // With depth 0 freed blocks skip the quick lists and go straight to the bins, so the page
    // counts below depend on the spare page rule alone.
    t.top->Engine().SetQuickListDepth(0);
    std::vector<void*> first; // fill one page; the block that needs a second is alone there
    void* lone = nullptr;
    while (!lone) {
        void* block = t.top->Alloc(496);
        ASSERT_NE(block, nullptr);
        // The system's count of live pages rises to two during the very allocation that did not
        // fit the first page, which makes that block the one in the second page.
        if (t.sys.LiveBlocksOfSize(4096) == 2)
            lone = block;
        else
            first.push_back(block);
    }
    PageDescriptor* lonePage = t.root.PageOf(lone);
    // Taken once both pages exist, so the check after the loop covers the hundred cycles and
    // nothing before them.
    const size_t allocs = t.sys.allocs;
    for (int cycle = 0; cycle < 100; ++cycle) {
        t.top->Free(lone);
        // The second page is empty at this point but still counted, because the first page has
        // blocks in use.
        EXPECT_EQ(t.top->Footprint(), 2u * 4096);
        lone = t.top->Alloc(496);
        ASSERT_NE(lone, nullptr);
        // The same descriptor shows that the spare itself was used again, not a new page that
        // happens to keep the footprint equal.
        EXPECT_EQ(t.root.PageOf(lone), lonePage);
    }
    EXPECT_EQ(t.sys.allocs, allocs);
    EXPECT_EQ(t.sys.frees, 0u);
    // Three pages emptied beside the first: only one is kept.
    std::vector<void*> more;
    // The new blocks first fill up the page that holds the lone block, then open a third and a
    // fourth page.
    while (t.sys.LiveBlocksOfSize(4096) < 4)
        more.push_back(t.top->Alloc(496));
    t.top->Free(lone);
    for (void* block : more)
        t.top->Free(block);
    // Of the four pages, the full first one and one spare remain; the other two went back to the
    // system.
    EXPECT_EQ(t.top->Footprint(), 2u * 4096);
    EXPECT_EQ(t.sys.LiveBlocksOfSize(4096), 2u);
    EXPECT_EQ(t.top->Engine().PageCount(), 2u);
    // Once the first page empties no page is in use, so the spare has no reason to stay and both
    // go back.
    for (void* block : first)
        t.top->Free(block);
    EXPECT_EQ(t.top->Footprint(), 0u);
    EXPECT_EQ(t.sys.LiveBlocksOfSize(4096), 0u);
    EXPECT_EQ(t.top->Engine().FirstPage(), nullptr);
    EXPECT_EQ(t.top->Engine().Bins().mask, 0u);
    EXPECT_EQ(t.top->UsedSpace(), 0u);
}

// A hard limit still holds with a spare kept: the spare's room serves the next requests.
TEST(HeapEngine, SparePageCountsTowardsTheHardLimit) {
    TestHeaps t;
    t.top->Engine().SetQuickListDepth(0);
    // The limit is exactly two pages, so a request that needs a third must fail even though the
    // system could still serve it.
    t.top->SetLimit(2 * 4096);
    t.top->SetHardLimit(true);
    std::vector<void*> blocks;
    while (void* block = t.top->Alloc(496))
        blocks.push_back(block);
    ASSERT_EQ(t.top->Footprint(), 2u * 4096);
    // The last block handed out before the refusal lies in the page that was opened last.
    PageDescriptor* second = t.root.PageOf(blocks.back());
    size_t freed = 0;
    for (void*& block : blocks) {
        if (t.root.PageOf(block) == second) {
            t.top->Free(block);
            // Nulling the entry marks the slot for the refill below and keeps the final loop from
            // freeing the old address again.
            block = nullptr;
            ++freed;
        }
    }
    EXPECT_EQ(t.top->Footprint(), 2u * 4096);
    for (void*& block : blocks) {
        if (!block) {
            // Refilling must work without a new page: the kept one already uses up the limit, so
            // giving it no further use would make these requests fail.
            block = t.top->Alloc(496);
            EXPECT_NE(block, nullptr);
        }
    }
    EXPECT_EQ(t.top->Alloc(496), nullptr);
    EXPECT_EQ(t.top->Footprint(), 2u * 4096);
    // Guards against an empty run: with no block found in the second page, the refill above would
    // have checked nothing.
    EXPECT_GT(freed, 0u);
    for (void* block : blocks)
        t.top->Free(block);
    EXPECT_EQ(t.top->Footprint(), 0u);
}

TEST(HeapEngine, MergesFreedNeighboursInEitherOrder) {
    // Freeing the left block first makes the second free merge with the block before it; the other
    // order makes it merge with the block after it.
    for (bool leftFirst : {true, false}) {
        SCOPED_TRACE(leftFirst);
        TestHeaps t(0); // one region, so the blocks lie side by side
        t.top->Engine().SetQuickListDepth(0);
        char* a = static_cast<char*>(t.top->Alloc(32));
        char* b = static_cast<char*>(t.top->Alloc(48));
        char* c = static_cast<char*>(t.top->Alloc(16)); // keeps the page and bounds the merge
        ASSERT_EQ(b, a + 32);
        ASSERT_EQ(c, b + 48);
        t.top->Free(leftFirst ? a : b);
        t.top->Free(leftFirst ? b : a);
        const FreeBlockBins& bins = t.top->Engine().Bins();
        // Sizes of free blocks are in 16-byte units: 32 + 48 = 80 bytes, which is 5 units.
        EXPECT_EQ(FreeBlockBins::SizeOf(a), 5u);
        // A free block of n units is listed in bin n - 1, so 5 units go to bin 4, and the same bit
        // of the mask tells that the bin is not empty.
        EXPECT_EQ(bins.heads[4], a);
        EXPECT_EQ(bins.mask & (uint64_t(1) << 4), uint64_t(1) << 4);
        // An 80-byte request takes exactly the merged block.
        EXPECT_EQ(t.top->Alloc(80), a);
        t.top->Free(a);
        t.top->Free(c);
        EXPECT_EQ(t.top->Footprint(), 0u);
    }
}

TEST(HeapEngine, QuickListsServeTheSameSizeAndKeepFiguresExact) {
    TestHeaps t(0); // one region, so the blocks lie side by side
    char* a = static_cast<char*>(t.top->Alloc(32));
    char* b = static_cast<char*>(t.top->Alloc(32));
    // The 100 bytes round up to 112. Held to the end, this block keeps the page alive and stops
    // the two blocks before it from merging with the free rest of the page.
    char* keep = static_cast<char*>(t.top->Alloc(100));
    t.top->Free(a);
    // The block just freed is still waiting in its quick list, yet the figures already leave it
    // out: 32 for the second block plus 112 for the held one.
    EXPECT_EQ(t.top->UsedSpace(), 32u + 112);
    EXPECT_EQ(t.top->AllocCount(), 2u);
    EXPECT_EQ(t.top->Alloc(32), a); // the waiting block of that size comes back first
    t.top->Free(a);
    t.top->Free(b);
    // Waiting blocks are not merged until they go back to the bins.
    EXPECT_EQ(t.top->Engine().Bins().heads[3], nullptr);
    // Handing the waiting blocks to the bins is what lets them merge: two of 32 bytes become one
    // of 64, which is 4 units and so goes to bin 3.
    t.top->Engine().FlushQuickLists(false);
    EXPECT_EQ(FreeBlockBins::SizeOf(a), 4u);
    EXPECT_EQ(t.top->Engine().Bins().heads[3], a);
    // Freeing the last held block of a page takes its waiting blocks back and gives it up.
    char* c = static_cast<char*>(t.top->Alloc(16));
    t.top->Free(c);
    EXPECT_EQ(t.top->Footprint(), 4096u);
    // The 16-byte block freed above may still be waiting; it must not keep the page alive or leave
    // an entry in the bins.
    t.top->Free(keep);
    EXPECT_EQ(t.top->Footprint(), 0u);
    EXPECT_EQ(t.top->Engine().Bins().mask, 0u);
}

TEST(HeapEngine, MergesWithBothNeighbours) {
    TestHeaps t(0); // one region, so the blocks lie side by side
    t.top->Engine().SetQuickListDepth(0);
    char* a = static_cast<char*>(t.top->Alloc(16));
    char* b = static_cast<char*>(t.top->Alloc(16));
    char* c = static_cast<char*>(t.top->Alloc(16));
    char* d = static_cast<char*>(t.top->Alloc(16));
    t.top->Free(a);
    t.top->Free(c);
    // The middle block goes last, so a single free has to join both sides: 3 blocks of 16 bytes
    // become one of 3 units. The fourth block keeps the page and ends the merge.
    t.top->Free(b);
    EXPECT_EQ(FreeBlockBins::SizeOf(a), 3u);
    EXPECT_EQ(t.top->Alloc(48), a);
    t.top->Free(a);
    t.top->Free(d);
    EXPECT_EQ(t.top->Footprint(), 0u);
}

// Growing a page block follows another limit than a new allocation: 513 bytes stay in the page
// here, while a fresh request of that size takes the large path.
TEST(HeapEngine, ReallocGrowsInPlaceBelow2048AndMovesFrom2048) {
    struct Case {
        size_t size;
        bool inPlace;
    };
    // Going down to 64 and up to 2047 again works in place only if the freed tail has joined the
    // free region behind the block. 2047 rounds up to 128 units, well within the region.
    const Case steps[] = {{100, true},  {500, true}, {513, true},  {1000, true},
                          {2047, true}, {64, true},  {2047, true}, {2048, false}};
    TestHeaps t(0); // one free region of 251 units after the first block
    char* block = static_cast<char*>(t.top->Alloc(16));
    memset(block, 7, 16);
    size_t kept = 16;
    for (const Case& s : steps) {
        SCOPED_TRACE(s.size);
        char* moved = static_cast<char*>(t.top->Realloc(block, s.size));
        ASSERT_NE(moved, nullptr);
        EXPECT_EQ(moved == block, s.inPlace);
        EXPECT_EQ(IsPageBlock(t, moved), s.inPlace);
        // Just the smaller of the old and new sizes is guaranteed to survive; bytes past the old
        // size have no defined content until the fill below.
        for (size_t i = 0; i < std::min(kept, s.size); ++i)
            ASSERT_EQ(moved[i], 7);
        memset(moved, 7, s.size);
        kept = s.size;
        block = moved;
        if (s.inPlace) {
            // In the page the used space follows the request rounded up to 16: 100 gives 112, 2047
            // gives 2048.
            EXPECT_EQ(t.top->UsedSpace(), (s.size + 15) / 16 * 16);
        }
    }
    EXPECT_EQ(t.top->UsableSize(block), 2048u);
    EXPECT_EQ(t.top->Footprint(), 2048u + 32); // the page went with the moved block
    t.top->Free(block);
    EXPECT_EQ(t.top->Footprint(), 0u);
}

TEST(HeapEngine, ReallocMovesWhenTheNextBlockIsTaken) {
    TestHeaps t;
    char* a = static_cast<char*>(t.top->Alloc(32));
    void* b = t.top->Alloc(32);
    // 31 characters and the terminating zero fill the 32 bytes exactly, so a copy that is one byte
    // short would show in the string compare.
    memcpy(a, "0123456789abcdefghijklmnopqrstu", 32);
    char* moved = static_cast<char*>(t.top->Realloc(a, 64));
    ASSERT_NE(moved, a);
    EXPECT_STREQ(moved, "0123456789abcdefghijklmnopqrstu");
    // 64 for the moved block and 32 for the neighbour; the old place no longer counts.
    EXPECT_EQ(t.top->UsedSpace(), 96u);
    // Shrinking stays in place and frees the tail.
    EXPECT_EQ(t.top->Realloc(moved, 20), moved);
    // 20 bytes round up to 32, so 32 of the 64 bytes go back, and the neighbour's 32 make up the
    // rest of the figure.
    EXPECT_EQ(t.top->UsedSpace(), 64u);
    t.top->Free(moved);
    t.top->Free(b);
    EXPECT_EQ(t.top->Footprint(), 0u);
}

TEST(HeapEngine, LargeReallocKeepsContentAndFigures) {
    TestHeaps t;
    char* block = static_cast<char*>(t.top->Alloc(600));
    for (int i = 0; i < 600; ++i)
        block[i] = char(i);
    char* grown = static_cast<char*>(t.top->Realloc(block, 5000));
    ASSERT_NE(grown, nullptr);
    for (int i = 0; i < 600; ++i)
        ASSERT_EQ(grown[i], char(i));
    EXPECT_EQ(t.top->UsedSpace(), 5000u);
    // 5000 is already a multiple of 8, so the footprint is just the 32 bytes of header more.
    EXPECT_EQ(t.top->Footprint(), 5032u);
    // Large blocks stay large, even when the new size would fit a page.
    char* shrunk = static_cast<char*>(t.top->Realloc(grown, 100));
    EXPECT_FALSE(IsPageBlock(t, shrunk));
    EXPECT_EQ(t.top->UsedSpace(), 104u);
    // 100 rounds up to 104, so offset 103 is the last usable byte and must still be found as part
    // of the block.
    EXPECT_EQ(t.top->HeapOfAddress(shrunk + 103), t.top);
    t.top->Free(shrunk);
    EXPECT_EQ(t.top->Footprint(), 0u);
    EXPECT_EQ(t.sys.mismatches, 0u);
}

TEST(HeapEngine, FailedReallocKeepsTheOldBlock) {
    TestHeaps t;
    char* large = static_cast<char*>(t.top->Alloc(1000));
    char* small = static_cast<char*>(t.top->Alloc(16));
    strcpy(large, "large");
    strcpy(small, "small");
    t.sys.failAll = true;
    EXPECT_EQ(t.top->Realloc(large, 100000), nullptr);
    // 4000 bytes is past the in-place range, so this block has to move, and the move needs memory
    // that the system refuses.
    EXPECT_EQ(t.top->Realloc(small, 4000), nullptr);
    t.sys.failAll = false;
    EXPECT_STREQ(large, "large");
    EXPECT_STREQ(small, "small");
    // The block must still be known to its heap after the failed call, with its size unchanged, or
    // the free below could not find it.
    EXPECT_EQ(t.top->HeapOfAddress(large), t.top);
    EXPECT_EQ(t.top->UsableSize(large), 1000u);
    t.top->Free(large);
    t.top->Free(small);
    EXPECT_EQ(t.top->Footprint(), 0u);
}

// Pages placed at chosen offsets from a 4096-byte boundary: where markers, map and free
// regions go, and how many 16-byte blocks the page holds.
TEST(HeapEngine, LaysOutPagesAroundThe4096Boundary) {
    struct Case {
        int offset;
        bool lowMarker;
        bool highMarker;
        size_t firstBlockOffset; // of the first block from the page's start, regions in bin order
        size_t units;            // 16-byte blocks the page holds
    };
    // Example for offset 2048: the boundary is 2048 bytes in, the marker takes 16 bytes and the
    // map 64, so the first block is at 2128. Of the page's 256 units two markers take 2 and the
    // map 4, which leaves 250. At offset 0 there is one marker, so 251 remain.
    const Case cases[] = {
        {0, false, true, 80, 251},     // map above the high marker; the region starts 80 bytes in
        {8, true, false, 8, 250},      // only a low marker, map below it
        {16, true, false, 0, 250},     // 16 bytes above the boundary: no high marker
        {32, true, true, 4080, 250},   // a one-unit high region serves the first 16 bytes
        {2032, true, true, 2080, 250}, // low side larger: map below the low marker
        {2048, true, true, 2128, 250}, // equal sides: map above the high marker
        {2064, true, true, 2112, 250}, {4064, true, true, 0, 250}, // a one-unit low region
        {4080, false, true, 96, 250}, // 16 bytes below the boundary: no low marker
        {4088, false, true, 88, 250},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        TestHeaps t(c.offset);
        std::vector<char*> blocks;
        char* page = nullptr;
        // Runs until one block has opened a second page; that block is in the list too and is
        // subtracted from the count below.
        while (t.top->Footprint() <= 4096) {
            char* block = static_cast<char*>(t.top->Alloc(16));
            ASSERT_NE(block, nullptr);
            if (!page) {
                PageDescriptor* d = t.root.PageOf(block);
                ASSERT_NE(d, nullptr);
                page = reinterpret_cast<char*>(d->page);
                EXPECT_EQ(uintptr_t(page) % 4096, uintptr_t(c.offset));
                EXPECT_EQ(size_t(block - page), c.firstBlockOffset);
            }
            blocks.push_back(block);
        }
        size_t inFirst = blocks.size() - 1;
        EXPECT_EQ(inFirst, c.units);
        // Offset 32 puts the boundary 4064 bytes into the page. The outer remainder matters for
        // offset 0, where the boundary is the page's own start and not its end.
        char* boundary = page + (4096 - c.offset) % 4096;
        EXPECT_EQ(*reinterpret_cast<uint16_t*>(boundary - 16) == 0x5FC0, c.lowMarker);
        EXPECT_EQ(*reinterpret_cast<uint16_t*>(boundary) == 0x5FC0, c.highMarker);
        // Blocks never touch markers or the map, and fill-in keeps the page intact.
        for (size_t i = 0; i < inFirst; ++i) {
            char* block = blocks[i];
            ASSERT_GE(block, page);
            ASSERT_LE(block + 16, page + 4096);
            if (c.lowMarker) {
                // The two 16-byte ranges overlap if each starts before the other ends; a block
                // that merely touches the marker's edge is allowed.
                ASSERT_FALSE(block + 16 > boundary - 16 && block < boundary);
            }
            if (c.highMarker) {
                ASSERT_FALSE(block + 16 > boundary && block < boundary + 16);
            }
            memset(block, 0xFF, 16);
        }
        for (char* block : blocks) {
            // The last byte of a block must lead to the heap as well as the first. The fill above
            // would have broken this lookup had a block covered a marker or the map.
            ASSERT_EQ(t.top->HeapOfAddress(block + 15), t.top);
            EXPECT_EQ(t.top->UsableSize(block), 16u);
        }
        // Freeing every second block first leaves the page full of gaps, which the second pass has
        // to close until the whole page is free.
        for (size_t i = 0; i < blocks.size(); i += 2)
            t.top->Free(blocks[i]);
        for (size_t i = 1; i < blocks.size(); i += 2)
            t.top->Free(blocks[i]);
        EXPECT_EQ(t.top->Footprint(), 0u);
        EXPECT_EQ(t.top->Engine().Bins().mask, 0u);
        EXPECT_NE(*reinterpret_cast<uint16_t*>(boundary), 0x5FC0); // markers cleared on release
    }
}

// Lookups remember their answer per 4096-byte window; a released page and a new page at the
// same address (with another descriptor) must still be told apart.
TEST(HeapEngine, PageLookupAfterPagesAreReleasedAndReplaced) {
    for (int offset : {0, 1024, 4080}) {
        SCOPED_TRACE(offset);
        TestHeaps t(offset);
        char* block = static_cast<char*>(t.top->Alloc(64));
        // Start of the last 16-byte unit of the 64-byte block, so the lookups also try an address
        // inside a block.
        char* last = block + 48;
        PageDescriptor* first = t.root.PageOf(block);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(t.root.PageOf(last), first);
        uintptr_t page = first->page;
        t.top->Free(block);
        ASSERT_EQ(t.top->Footprint(), 0u);
        // The lookups above found this page, so an answer remembered from them must not survive
        // the release.
        EXPECT_EQ(t.root.PageOf(block), nullptr);
        EXPECT_EQ(t.top->HeapOfAddress(last), nullptr);
        // The test allocator hands the same slot out again; the root another descriptor.
        char* again = static_cast<char*>(t.top->Alloc(64));
        PageDescriptor* second = t.root.PageOf(again);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(second->page, page);
        EXPECT_NE(second, first);
        // The old pointer has the same address as the new page's memory, so it must give the new
        // descriptor and not the remembered one.
        EXPECT_EQ(t.root.PageOf(block), second);
        EXPECT_EQ(t.top->HeapOfAddress(again + 63), t.top);
        t.top->Free(again);
    }
}

TEST(HeapEngine, AlignedRequests) {
    struct Case {
        size_t size;
        size_t alignment;
        bool page;
    };
    // Small requests leave the page for two reasons: a size above 512, or an alignment too strict
    // for a page, as with 24 bytes at 4096.
    const Case cases[] = {{24, 1, true},      {24, 8, true},    {24, 16, true},    {24, 32, true},
                          {100, 64, true},    {512, 256, true}, {0, 32, true},     {24, 4096, false},
                          {512, 8192, false}, {513, 32, false}, {3000, 64, false}, {24, 48, true}};
    // Shared by the rounds, so later requests have to find aligned places in pages that are
    // already partly filled.
    TestHeaps t;
    std::vector<void*> blocks;
    for (int round = 0; round < 3; ++round) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.alignment);
            void* block = t.top->AllocAligned(c.size, c.alignment);
            ASSERT_NE(block, nullptr);
            // 48 is no power of two and is raised to the next one, 64; alignments below 16 still
            // give 16.
            size_t alignment = c.alignment == 48 ? 64 : std::max<size_t>(c.alignment, 16);
            EXPECT_EQ(uintptr_t(block) % alignment, 0u);
            EXPECT_EQ(IsPageBlock(t, block), c.page);
            memset(block, 1, c.size);
            blocks.push_back(block);
        }
    }
    // Strict alignments go to the large path instead of adding pages that cannot serve them.
    EXPECT_LE(t.top->Footprint(), 4096u * 4 + 3 * (4096 + 40 + 8192 + 40 + 552 + 3040 + 40 + 48));
    for (void* block : blocks)
        t.top->Free(block);
    EXPECT_EQ(t.top->Footprint(), 0u);
    EXPECT_EQ(t.top->UsedSpace(), 0u);
}

TEST(HeapEngine, LargeBlockWithAlignment64Has40ByteHeader) {
    TestHeaps t;
    char* block = static_cast<char*>(t.top->AllocAligned(1000, 64));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(uintptr_t(block) % 64, 0u);
    EXPECT_EQ(t.top->Footprint(), 1040u);
    EXPECT_EQ(t.top->UsedSpace(), 1000u);
    // The header follows the block's usable bytes instead of preceding them, which leaves the
    // aligned start to the caller. It is 40 bytes here, against 32 for a plain large block, and
    // records the alignment.
    auto* header = reinterpret_cast<LargeHeader*>(block + 1000);
    EXPECT_EQ(header->alignment, 64u);
    EXPECT_EQ(header->Alignment(), 64u);
    EXPECT_EQ(header->Owner(), t.top);
    t.top->Free(block);
    EXPECT_EQ(t.sys.mismatches, 0u);
}

TEST(HeapEngine, MinimumAlignmentAppliesToPlainAllocations) {
    HeapDesc desc;
    desc.minAlign = 64;
    TestHeaps t(-1, desc);
    std::vector<void*> blocks;
    // Three sizes that a page serves and one for the large path, as the heap's minimum has to hold
    // on both.
    for (size_t size : {1, 40, 512, 600}) {
        void* block = t.top->Alloc(size);
        EXPECT_EQ(uintptr_t(block) % 64, 0u);
        blocks.push_back(block);
    }
    for (void* block : blocks)
        t.top->Free(block);
    EXPECT_EQ(t.top->Footprint(), 0u);
}

TEST(HeapEngine, SystemAllocatorFailureGivesNull) {
    TestHeaps t;
    t.sys.failAll = true;
    EXPECT_EQ(t.top->Alloc(16), nullptr);
    EXPECT_EQ(t.top->Alloc(0), nullptr);
    EXPECT_EQ(t.top->AllocAligned(64, 64), nullptr);
    EXPECT_EQ(t.top->Alloc(100000), nullptr);
    EXPECT_EQ(t.top->Footprint(), 0u);
    t.sys.failAll = false;
    // The descriptor table is there, only the page fails.
    void* block = t.top->Alloc(16);
    ASSERT_NE(block, nullptr);
    // Refuses just requests of page size, so the heap can go on serving from the page it has and
    // fails when it needs another.
    t.sys.failSize = 4096;
    std::vector<void*> more;
    for (void* p; (p = t.top->Alloc(496)) != nullptr;)
        more.push_back(p);
    // The refused page must not be left in the footprint.
    EXPECT_EQ(t.top->Footprint(), 4096u);
    t.sys.failSize = 0;
    for (void* p : more)
        t.top->Free(p);
    t.top->Free(block);
    EXPECT_EQ(t.top->Footprint(), 0u);
}

TEST(HeapEngine, DescriptorTableFailureGivesNull) {
    TestHeaps t;
    // The size of one table of 128 descriptors, so the table fails before a page can be set up.
    t.sys.failSize = 128 * sizeof(PageDescriptor);
    EXPECT_EQ(t.top->Alloc(16), nullptr);
    EXPECT_EQ(t.root.AllocatedTables(), 0u);
    t.sys.failSize = 0;
    void* block = t.top->Alloc(16);
    EXPECT_NE(block, nullptr);
    // The failed attempt left nothing behind that would stop the next one from creating the table.
    EXPECT_EQ(t.root.AllocatedTables(), 1u);
    t.top->Free(block);
}

TEST(HeapEngine, DescriptorIndexesAndTablesGrow) {
    TestHeaps t;
    std::vector<void*> blocks;
    // 129 pages need a second table.
    for (int i = 0; i < 129; ++i)
        blocks.push_back(t.top->Alloc(512 * 7));
    // A 512-byte block takes 32 units, so at most 7 fit the 251 units of a page and these 903
    // blocks need at least 129 pages, one more than a table describes.
    for (int i = 0; i < 129 * 7; ++i)
        blocks.push_back(t.top->Alloc(512));
    EXPECT_GE(t.root.AllocatedTables(), 2u);
    for (void* block : blocks) {
        PageDescriptor* d = t.root.PageOf(block);
        // The 3584-byte blocks are above the page limit and have no descriptor.
        if (!d)
            continue;
        // The index worked out from the descriptor's address must match the one stored in it,
        // whichever table it lies in.
        EXPECT_EQ(t.root.DescriptorIndex(d), d->index);
    }
    for (void* block : blocks)
        t.top->Free(block);
    EXPECT_EQ(t.top->Footprint(), 0u);
}

TEST(HeapEngine, FreeingABlockTwiceIsIgnored) {
    TestHeaps t;
    void* a = t.top->Alloc(32);
    void* keep = t.top->Alloc(32);
    t.top->Free(a);
    t.top->Free(a);
    // Just the held block counts; a second subtraction for the freed one would give 0.
    EXPECT_EQ(t.top->UsedSpace(), 32u);
    void* b = t.top->Alloc(32);
    void* c = t.top->Alloc(32);
    // Had the second free listed the block again, these two requests could both receive it.
    EXPECT_NE(b, c);
    t.top->Free(b);
    t.top->Free(c);
    t.top->Free(keep);
    EXPECT_EQ(t.top->Footprint(), 0u);
}

// Random traffic against a model: blocks never overlap, contents survive, figures add up.
namespace {

// Returns void because the fatal assertions need that; such a failure ends this helper and not the
// test that calls it.
void RandomTraffic(uint8_t quickDepth) {
    SCOPED_TRACE(int(quickDepth));
    TestHeaps t;
    t.top->Engine().SetQuickListDepth(quickDepth);
    struct Live {
        unsigned char* block;
        size_t size;
        unsigned char fill;
    };
    std::vector<Live> live;
    // A fixed seed repeats the same traffic on each run, so a failure can be reproduced.
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    size_t used = 0;
    // The model counts usable sizes, not requested ones, because that is what the used space adds
    // up.
    auto rounded = [&](unsigned char* block) { return t.top->UsableSize(block); };
    for (int step = 0; step < 20000; ++step) {
        uint32_t r = next();
        // Allocates for three of the four values of the low two bits while fewer than 300 blocks
        // live; otherwise a live block, if there is one, is resized or freed.
        if (live.size() < 300 && (r & 3) != 0) {
            // The shift drops the low bits, which repeat quickly in this kind of generator. Both
            // ranges include zero and pass the 512-byte limit, so page and large blocks mix.
            size_t size = (next() >> 8) % ((r & 64) ? 3000 : 520);
            // Gives 8, 16, 32 or 64; zero stands for a plain allocation.
            size_t alignment = (r & 128) ? size_t(8) << (next() % 4) : 0;
            auto* block = static_cast<unsigned char*>(alignment ? t.top->AllocAligned(size, alignment)
                                                                : t.top->Alloc(size));
            ASSERT_NE(block, nullptr);
            if (alignment) {
                ASSERT_EQ(uintptr_t(block) % alignment, 0u);
            }
            auto fill = static_cast<unsigned char>(next());
            memset(block, fill, size);
            live.push_back({block, size, fill});
            used += rounded(block);
        } else if (!live.empty()) {
            size_t i = next() % live.size();
            Live& l = live[i];
            for (size_t k = 0; k < l.size; ++k)
                ASSERT_EQ(l.block[k], l.fill);
            if (r & 16) {
                // The range passes 2048, so some blocks grow in place and others have to move.
                // Zero is possible too and must still give a block.
                size_t size = (next() >> 8) % 2500;
                // The old size has to be read before the call, since the block may be gone after
                // it.
                used -= rounded(l.block);
                auto* moved = static_cast<unsigned char*>(t.top->Realloc(l.block, size));
                ASSERT_NE(moved, nullptr);
                for (size_t k = 0; k < std::min(size, l.size); ++k)
                    ASSERT_EQ(moved[k], l.fill);
                memset(moved, l.fill, size);
                l.block = moved;
                l.size = size;
                used += rounded(moved);
            } else {
                used -= rounded(l.block);
                t.top->Free(l.block);
                // The last entry fills the gap, which is cheap and fine because order does not
                // matter here. The reference taken above now names another block and must not be
                // used any more.
                live[i] = live.back();
                live.pop_back();
            }
        }
        // Checked after each step, so a wrong figure is caught at the operation that caused it.
        ASSERT_EQ(t.top->UsedSpace(), used);
    }
    std::vector<std::pair<unsigned char*, size_t>> spans;
    for (Live& l : live)
        spans.push_back({l.block, t.top->UsableSize(l.block)});
    // Sorted by address, each block need only be compared with the one before it, which must end
    // at or before its start.
    std::sort(spans.begin(), spans.end());
    for (size_t i = 1; i < spans.size(); ++i)
        ASSERT_LE(spans[i - 1].first + spans[i - 1].second, spans[i].first);
    for (Live& l : live)
        t.top->Free(l.block);
    EXPECT_EQ(t.top->UsedSpace(), 0u);
    EXPECT_EQ(t.top->Footprint(), 0u);
    EXPECT_EQ(t.top->AllocCount(), 0u);
    EXPECT_EQ(t.sys.mismatches, 0u);
}

} // namespace

TEST(HeapEngine, RandomTrafficKeepsBlocksAndFiguresConsistent) {
    // Depth 0 sends freed blocks straight to the bins, the other lets them wait in the quick
    // lists; the results must be equally exact.
    for (uint8_t depth : {uint8_t(0), HeapEngine::kQuickDepth})
        RandomTraffic(depth);
}
