// Heaps as a tree: child heaps and reference counts, totals and statistics, limits and limit
// handlers, owner lookup from addresses, release-on-free and direct blocks.
#include <gtest/gtest.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <functional>
#include <vector>

#include "HeapTestAllocator.h"
#include "kernel/log/Stat.h"
#include "kernel/log/StatBag.h"

using namespace Rediduduv;
using namespace HeapTest;

namespace {

// Exercises heap trees against a system allocator that counts blocks and flags frees whose size or
// alignment differs from the allocation. The Heap cases build a TestHeaps, a private root with one
// top heap, hang children below it and compare exact byte counts. Those counts rest on the
// rounding in use: 16-byte steps inside 4096-byte pages, and for larger blocks 8-byte steps plus
// 32 bytes. RecordingHandler notes what the limit code reports and can act on the heap from inside
// the call. The SysAllocator cases go to the default allocator directly.
HeapDesc DescWith(uint32_t flags, size_t limit = 0) {
    HeapDesc desc;
    desc.flags = flags;
    desc.limit = limit;
    return desc;
}

// Adds one entry to each vector per call, so their sizes count the calls. It answers false, so
// under a hard limit a request passes only if onCall itself made room or raised the limit.
struct RecordingHandler : LimitHandler {
    bool OnLimitExceeded(Heap* heap, size_t bytesOverLimit) override {
        amounts.push_back(bytesOverLimit);
        // The count is sampled inside the call because it is back at 0 once the allocation
        // returns.
        usesSeen.push_back(useCount);
        lastHeap = heap;
        // Calling an empty std::function throws, and some tests leave onCall unset.
        if (onCall)
            onCall(heap);
        return false;
    }
    std::vector<size_t> amounts;
    std::vector<uint32_t> usesSeen;
    Heap* lastHeap = nullptr;
    std::function<void(Heap*)> onCall;
};

} // namespace

// CreateHeap returns a heap with one reference, owned by the caller, and adds one to the parent's
// count. Destroying the child gives that reference back, so the counts go up and down with the
// tree.
TEST(Heap, ChildHeapsHoldAReferenceOnTheirParent) {
    TestHeaps t;
    HeapDesc desc;
    desc.heapId = 4;
    Heap* child = t.top->CreateHeap("MovieData \"a.swf\"", desc);
    ASSERT_NE(child, nullptr);
    EXPECT_STREQ(child->GetName(), "MovieData \"a.swf\"");
    EXPECT_EQ(child->GetParent(), t.top);
    EXPECT_EQ(child->GetDesc().heapId, 4u);
    EXPECT_EQ(child->GetRefCount(), 1);
    EXPECT_EQ(t.top->GetRefCount(), 2);
    Heap* grandChild = child->CreateHeap("inner", HeapDesc());
    EXPECT_EQ(child->GetRefCount(), 2);
    EXPECT_EQ(Impl(child)->FirstChild(), grandChild);

    // A matched pair must leave the heap alive with its count unchanged: one reference for the
    // creator, one for grandChild.
    child->AddRef();
    child->Release();
    EXPECT_EQ(child->GetRefCount(), 2);
    // Taken before the release, so the difference of one shows that an empty heap occupies a
    // single system block.
    size_t blocks = t.sys.LiveBlocks();
    grandChild->Release(); // destroys it and drops its reference on child
    EXPECT_EQ(child->GetRefCount(), 1);
    EXPECT_EQ(Impl(child)->FirstChild(), nullptr);
    EXPECT_EQ(t.sys.LiveBlocks(), blocks - 1);
    child->Release();
    EXPECT_EQ(t.top->GetRefCount(), 1);
    EXPECT_EQ(t.top->FirstChild(), nullptr);
    EXPECT_EQ(t.sys.mismatches, 0u);
}

// The parent's reference count and child list must look untouched after a failed creation. The
// allocator is told to fail only after TestHeaps is built, because the top heap needs memory of
// its own.
TEST(Heap, CreateHeapFailsCleanlyWhenTheSystemAllocatorFails) {
    TestHeaps t;
    t.sys.failAll = true;
    EXPECT_EQ(t.top->CreateHeap("child", HeapDesc()), nullptr);
    EXPECT_EQ(t.top->GetRefCount(), 1);
    EXPECT_EQ(t.top->FirstChild(), nullptr);
}

TEST(Heap, TotalsAndStatisticsOverChildren) {
    TestHeaps t;
    Heap* counted = t.top->CreateHeap("counted", HeapDesc());
    // The flag leaves out this heap's own page only. Its child still counts in TotalFootprint, so
    // the 4096 bytes behind c are missing from the sums while the 2032 behind d are present.
    Heap* excluded = t.top->CreateHeap("excluded", DescWith(HeapDesc::kExcludeFromTotals));
    Heap* underExcluded = excluded->CreateHeap("under", HeapDesc());
    void* a = t.top->Alloc(100);
    void* b = counted->Alloc(1000);
    void* c = excluded->Alloc(16);
    void* d = underExcluded->Alloc(2000);
    // The 100-byte request takes a 112-byte slot, but the footprint counts the whole page it lies
    // in. The 1000-byte block has no page and counts as 1000 + 32.
    EXPECT_EQ(t.top->Footprint(), 4096u);
    EXPECT_EQ(counted->Footprint(), 1032u);
    EXPECT_EQ(excluded->TotalFootprint(), 2032u); // own footprint left out, children kept
    EXPECT_EQ(t.top->TotalFootprint(), 4096u + 1032 + 2032);
    EXPECT_EQ(t.top->TotalUsedSpace(), 112u + 1000 + 2000);

    StatBag bag;
    // The statistics skip an excluded child together with what is below it, unlike TotalFootprint:
    // one child heap is reported, and the total is 4096 + 1032 = 5128 rather than 7160.
    EXPECT_TRUE(t.top->CollectStats(&bag));
    uint64_t v = 0;
    EXPECT_TRUE(bag.GetValue(kStatHeapLocalFootprint, &v));
    EXPECT_EQ(v, 4096u);
    EXPECT_TRUE(bag.GetValue(kStatHeapLocalUsedSpace, &v));
    EXPECT_EQ(v, 112u);
    EXPECT_TRUE(bag.GetValue(kStatHeapChildHeaps, &v));
    EXPECT_EQ(v, 1u);
    EXPECT_TRUE(bag.GetValue(kStatHeapChildFootprint, &v));
    EXPECT_EQ(v, 1032u);
    EXPECT_TRUE(bag.GetValue(kStatHeapTotalFootprint, &v));
    EXPECT_EQ(v, 4096u + 1032);
    // These entries are present with the value 0, so GetValue still finds them. The child entries
    // of a leaf heap, checked next, are absent instead.
    for (uint32_t id : {kStatHeapGranularity, kStatHeapReserve, kStatHeapBookkeeping, kStatHeapSegments,
                        kStatHeapDynamicGranularity, kStatHeapSysDirectSpace}) {
        EXPECT_TRUE(bag.GetValue(id, &v));
        EXPECT_EQ(v, 0u);
    }

    StatBag leafBag;
    counted->CollectStats(&leafBag);
    EXPECT_FALSE(leafBag.GetValue(kStatHeapChildHeaps, &v));
    EXPECT_FALSE(leafBag.GetValue(kStatHeapChildFootprint, &v));
    EXPECT_TRUE(leafBag.GetValue(kStatHeapTotalFootprint, &v));
    EXPECT_EQ(v, 1032u);

    RootStats stats;
    // Preset to a nonzero value to show that CollectRootStats overwrites the field rather than
    // adding to it or leaving it alone.
    stats.pageMapFootprint = 99;
    t.top->CollectRootStats(&stats);
    EXPECT_EQ(stats.excludedFootprint, 4096u);
    EXPECT_EQ(stats.excludedUsedSpace, 16u);
    // Root figures include the excluded heap's own page and also report it separately: 4096 + 1032
    // + 2032 + 4096 = 11256, of which 4096 is excluded.
    EXPECT_EQ(stats.footprint, 4096u + 1032 + 2032 + 4096);
    EXPECT_EQ(stats.usedSpace, 112u + 1000 + 2000 + 16);
    EXPECT_EQ(stats.pageMapFootprint, 0u);

    counted->Free(b);
    t.top->Free(a);
    t.top->Free(c);
    t.top->Free(d);
    underExcluded->Release();
    excluded->Release();
    counted->Release();
    EXPECT_EQ(t.top->TotalFootprint(), 0u);
}

// With an earlier limit in place, a request below the footprint is raised to it: from 10000,
// asking for 1000 gives 4096. A heap whose limit was 0 takes the request as it stands, so 100 is
// kept under a 4096-byte footprint.
TEST(Heap, SetLimitNeverFallsBelowTheFootprint) {
    struct Case {
        size_t initial;
        size_t request;
        size_t expected;
    };
    // The heap holds one page (4096) when the new limit is set.
    const Case cases[] = {{0, 100, 100},         {0, 0, 0},        {10000, 1000, 4096}, {10000, 5000, 5000},
                          {10000, 20000, 20000}, {3000, 100, 4096}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.initial);
        SCOPED_TRACE(c.request);
        TestHeaps t(-1, DescWith(0, c.initial));
        // Brings in the page that the expected values rely on. With an initial limit of 3000 this
        // already passes the limit and still succeeds, since the limit is soft.
        void* block = t.top->Alloc(16);
        t.top->SetLimit(c.request);
        EXPECT_EQ(t.top->Engine().Limit(), c.expected);
        EXPECT_EQ(t.top->GetDesc().limit, c.expected);
        t.top->Free(block);
    }
}

// The amount reported is the footprint as it would be after the request, minus the limit. For the
// 4000-byte block that is 4648 + 4032 - 8192 = 488.
TEST(Heap, LimitHandlerIsToldTheExcessAndRequestsStillSucceed) {
    TestHeaps t(-1, DescWith(0, 8192));
    RecordingHandler handler;
    t.top->SetLimitHandler(&handler);
    void* page = t.top->Alloc(16);   // 0 + 4096
    void* large = t.top->Alloc(513); // 4096 + 552
    EXPECT_TRUE(handler.amounts.empty());
    void* over = t.top->Alloc(4000); // 4648 + 4032 = 8680
    ASSERT_NE(over, nullptr);
    ASSERT_EQ(handler.amounts.size(), 1u);
    EXPECT_EQ(handler.amounts[0], 488u);
    EXPECT_EQ(handler.usesSeen[0], 1u);
    EXPECT_EQ(handler.useCount, 0u);
    EXPECT_EQ(handler.lastHeap, t.top);
    std::vector<void*> pages; // a second page: footprint 8680 + 4096 - 8192
    // The first page already holds a 16-byte block, so at most eight slots of 496 bytes fit beside
    // it (16 + 8 * 496 = 3984). The ninth forces a second page and with it the second call.
    for (int i = 0; i < 9; ++i)
        pages.push_back(t.top->Alloc(496));
    ASSERT_EQ(handler.amounts.size(), 2u);
    EXPECT_EQ(handler.amounts[1], 4584u);
    // Only the growth is charged, not a whole new block, so the excess is 12776 + 2000 - 8192 =
    // 6584.
    void* grown = t.top->Realloc(over, 6000); // +2000 over a footprint of 12776
    ASSERT_NE(grown, nullptr);
    ASSERT_EQ(handler.amounts.size(), 3u);
    EXPECT_EQ(handler.amounts[2], 12776u + 2000 - 8192);
    for (void* p : pages)
        t.top->Free(p);
    t.top->Free(page);
    t.top->Free(large);
    t.top->Free(grown);
    EXPECT_EQ(t.top->Footprint(), 0u);
}

// A hard limit refuses pages, large blocks and growth that would still pass it once the handler
// has run; what fits, and what the handler made room for, is still allocated.
TEST(Heap, AHardLimitRefusesWhatStillDoesNotFit) {
    TestHeaps t(-1, DescWith(0, 8192));
    RecordingHandler handler;
    t.top->SetLimitHandler(&handler);
    t.top->SetHardLimit(true);
    void* page = t.top->Alloc(16);   // 4096
    void* large = t.top->Alloc(513); // 4096 + 552
    ASSERT_TRUE(page && large);
    EXPECT_EQ(t.top->Alloc(4000), nullptr); // 4648 + 4032 passes 8192
    EXPECT_EQ(handler.amounts.size(), 1u) << "the handler is told first";
    // Growing from 520 to 5000 bytes would add 4480 to a footprint of 4648 and reach 9128. A
    // refused Realloc leaves the old block valid, which is why large can be passed again below.
    EXPECT_EQ(t.top->Realloc(large, 5000), nullptr);
    std::vector<void*> small;
    // Another page would bring the footprint to 4648 + 4096 = 8744, so just the free slots of the
    // first page can be handed out and the later requests return null.
    for (int i = 0; i < 20; ++i)
        if (void* b = t.top->Alloc(496))
            small.push_back(b);
    EXPECT_LT(small.size(), 20u) << "no second page";
    EXPECT_LE(t.top->Footprint(), 8192u);
    // A handler that raises the limit lets the request through.
    handler.onCall = [](Heap* heap) { heap->SetLimit(heap->GetDesc().limit + 100000); };
    void* grown = t.top->Realloc(large, 5000);
    ASSERT_NE(grown, nullptr);
    // Soft again: over the limit, still allocated.
    handler.onCall = nullptr;
    // Puts the limit exactly at the current footprint, 4096 + 5032 = 9128, so the next large block
    // is certain to pass it.
    t.top->SetLimit(t.top->Footprint());
    t.top->SetHardLimit(false);
    void* over = t.top->Alloc(4000);
    EXPECT_NE(over, nullptr);
    for (void* b : small)
        t.top->Free(b);
    t.top->Free(page);
    t.top->Free(grown);
    t.top->Free(over);
    EXPECT_EQ(t.top->Footprint(), 0u);
}

// The handler allocates from the limited heap and from its parent while an allocation on the
// limited heap is still in progress. Both a locking and a single-threaded heap must survive this
// without deadlock or endless recursion.
TEST(Heap, LimitHandlerMayAllocateAndFreeAnywhere) {
    TestHeaps t;
    Heap* limited = t.top->CreateHeap("limited", DescWith(0, 1000));
    Heap* single = t.top->CreateHeap("single", DescWith(HeapDesc::kSingleThreaded, 1000));
    RecordingHandler handler;
    int calls = 0;
    handler.onCall = [&](Heap* heap) {
        ++calls;
        // Takes the root lock for pages and large blocks: it must not be held here.
        void* mine = heap->Alloc(16);
        void* other = t.top->Alloc(3000);
        heap->SetLimit(heap->GetDesc().limit + 100000);
        t.top->Free(other);
        heap->Free(mine);
    };
    limited->SetLimitHandler(&handler);
    single->SetLimitHandler(&handler);
    void* a = limited->Alloc(2000);
    void* b = single->Alloc(2000);
    void* c = limited->Alloc(32);
    // One call for a and one for b. The handler's own 16-byte allocation needs a page that passes
    // the 1000-byte limit too, yet it does not enter the handler again. By the time c is requested
    // the limit has grown to 101000.
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(a && b && c);
    limited->Free(a);
    single->Free(b);
    limited->Free(c);
    limited->Release();
    single->Release();
    EXPECT_EQ(t.top->TotalFootprint(), 0u);
}

// Lookup accepts an address anywhere inside a block, not just its start, and can be asked of any
// heap under the root. Free, Realloc, UsableSize and the near allocations build on it to reach the
// owning heap.
TEST(Heap, OwnerLookupForPageAndLargeBlocks) {
    TestHeaps t;
    Heap* child = t.top->CreateHeap("child", HeapDesc());
    int onStack = 0;
    EXPECT_EQ(t.top->HeapOfAddress(&onStack), nullptr); // nothing large yet
    EXPECT_EQ(t.top->HeapOfAddress(nullptr), nullptr);
    EXPECT_EQ(t.top->UsableSize(nullptr), 0u);
    void* nearNothing = child->AllocNear(nullptr, 8); // no owner: the heap asked
    EXPECT_EQ(t.top->HeapOfAddress(nearNothing), child);
    child->Free(nearNothing);
    char* small = static_cast<char*>(child->Alloc(40));
    char* large = static_cast<char*>(child->Alloc(10000));
    char* topLarge = static_cast<char*>(t.top->Alloc(700));
    EXPECT_EQ(t.top->HeapOfAddress(small), child);
    // A 40-byte request occupies a 48-byte slot, so offset 47 is its last byte.
    EXPECT_EQ(t.top->HeapOfAddress(small + 47), child);
    EXPECT_EQ(t.top->HeapOfAddress(large), child);
    EXPECT_EQ(t.top->HeapOfAddress(large + 5000), child);
    EXPECT_EQ(t.top->HeapOfAddress(large + 9999), child);
    EXPECT_EQ(child->HeapOfAddress(topLarge + 699), t.top);
    EXPECT_EQ(t.top->UsableSize(large), 10000u);
    // Addresses outside every block belong to no heap, whatever large blocks lie above them.
    static int inStaticData = 0;
    EXPECT_EQ(t.top->HeapOfAddress(&inStaticData), nullptr);
    EXPECT_EQ(t.top->HeapOfAddress(&onStack), nullptr);
    EXPECT_EQ(t.top->HeapOfAddress(large + 10000), nullptr); // its header
    // A pointer into a large block's middle is not a block: freeing it changes nothing.
    t.top->Free(large + 16);
    // The refused calls must leave the child's books as they were: 48 for the small slot and 10000
    // for the large block.
    EXPECT_EQ(t.top->Realloc(large + 16, 10), nullptr);
    EXPECT_EQ(child->UsedSpace(), 48u + 10000);

    // Near allocations land in the owner's heap, whoever is asked.
    void* nearSmall = t.top->AllocNear(small, 24);
    void* nearLarge = t.top->AllocNear(large + 100, 2000);
    void* nearAligned = t.top->AllocNearAligned(large, 100, 64);
    EXPECT_EQ(t.top->HeapOfAddress(nearSmall), child);
    EXPECT_EQ(t.top->HeapOfAddress(nearLarge), child);
    EXPECT_EQ(t.top->HeapOfAddress(nearAligned), child);
    EXPECT_EQ(uintptr_t(nearAligned) % 64, 0u);
    // The additions are 24 rounded to 32, then 2000, then 100 rounded to 112. The 64-byte
    // alignment adds nothing to the counted size.
    EXPECT_EQ(child->UsedSpace(), 48u + 10000 + 32 + 2000 + 112);

    // Any heap frees any block.
    for (void* p : {(void*)small, (void*)large, nearSmall, nearLarge, nearAligned})
        t.top->Free(p);
    child->Free(topLarge);
    t.top->Free(nullptr);
    EXPECT_EQ(child->Footprint(), 0u);
    EXPECT_EQ(t.top->Footprint(), 0u);
    child->Release();
}

// ReleaseOnFree ties a heap's life to one of its blocks: freeing that block drops the reference
// CreateHeap handed out. The test therefore never calls Release, and the heap pointer is dead
// after the free.
TEST(Heap, FreeingTheReleaseOnFreeBlockDropsTheHeap) {
    TestHeaps t;
    Heap* child = t.top->CreateHeap("owned", HeapDesc());
    void* owner = child->Alloc(200);
    void* other = child->Alloc(50);
    child->ReleaseOnFree(owner);
    // Freeing an ordinary block must not trigger the release, so the parent still counts two
    // references.
    t.top->Free(other);
    EXPECT_EQ(t.top->GetRefCount(), 2);
    t.top->Free(owner);
    EXPECT_EQ(t.top->GetRefCount(), 1);
    EXPECT_EQ(t.top->FirstChild(), nullptr);

    Heap* largeOwned = t.top->CreateHeap("large owned", HeapDesc());
    void* big = largeOwned->Alloc(5000);
    largeOwned->ReleaseOnFree(big);
    // Here the heap is destroyed during a call to its own Free, with a large block as the trigger
    // instead of a page slot.
    largeOwned->Free(big);
    EXPECT_EQ(t.top->GetRefCount(), 1);
    EXPECT_EQ(t.sys.LiveBlocks(), 2u); // the top heap and the descriptor table
}

TEST(Heap, SingleThreadedHeapsWorkAndRecordTheirThread) {
    TestHeaps t;
    Heap* single = t.top->CreateHeap("vm", DescWith(HeapDesc::kSingleThreaded | 0x2));
    single->RecordOwnerThread();
    EXPECT_NE(single->GetOwnerThread(), 0u);
    void* a = single->Alloc(100);
    void* b = single->Alloc(1000);
    // Realloc may move the block, so the old pointer is replaced. The usable size goes from 112 to
    // 304, 300 rounded up to 16.
    a = single->Realloc(a, 300);
    EXPECT_EQ(single->UsedSpace(), 304u + 1000);
    single->Free(a);
    single->Free(b);
    EXPECT_EQ(single->Footprint(), 0u);
    single->Release();
}

TEST(Heap, DirectBlocksAreOutsideTheFootprint) {
    TestHeaps t;
    void* direct = t.top->AllocDirect(100000);
    ASSERT_NE(direct, nullptr);
    EXPECT_EQ(t.top->Footprint(), 0u);
    // The caller has to hand the size back. The test allocator compares it with the allocation and
    // would count a mismatch if it differed.
    t.top->FreeDirect(direct, 100000);
    // A null block must be dropped before it reaches the system allocator, which has no record of
    // it and would count a mismatch.
    t.top->FreeDirect(nullptr, 0);
    EXPECT_EQ(t.sys.mismatches, 0u);
}

// Children are destroyed along with the top heap although their references are never released, and
// even the root's remaining blocks are returned.
TEST(Heap, DestroyItselfTakesTheWholeTree) {
    TestHeaps t;
    Heap* a = t.top->CreateHeap("a", HeapDesc());
    a->CreateHeap("a1", HeapDesc());
    a->CreateHeap("a2", HeapDesc());
    t.top->CreateHeap("b", HeapDesc());
    EXPECT_FALSE(t.top->ReportLeaks());
    t.top->DestroyItself();
    // The TestHeaps destructor destroys whatever top points to, so leaving the pointer set would
    // destroy the heap twice.
    t.top = nullptr;
    EXPECT_EQ(t.sys.LiveBlocks(), 0u);
    EXPECT_EQ(t.sys.mismatches, 0u);
}

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
// A large table freed and made again each round must not be a mapping of its own (unmapped at
// its free, faulted in again at the next allocation) nor trimmed off the top of the heap.
TEST(SysAllocator, LargeBlocksStayWithTheCLibrary) {
    SysAllocator* sys = DefaultSysAllocator::Instance();
    size_t size = 8 * 1024 * 1024;
    // hblks is the number of blocks glibc serves by separate mappings. At 8 MiB a request is far
    // above its default threshold for doing so, so an unchanged count shows that the default was
    // overridden.
    size_t mappedBefore = mallinfo2().hblks;
    void* block = sys->Alloc(size, 16);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(mallinfo2().hblks, mappedBefore);
    size_t heldWhileUsed = mallinfo2().arena;
    sys->Free(block, size, 16);
    // arena is the memory glibc holds outside such mappings. Trimming at the free would make it
    // smaller than it was while the block was in use.
    EXPECT_GE(mallinfo2().arena, heldWhileUsed);
}
#endif

// The C library's realloc does not promise more than the default alignment, so large alignments
// such as 4096 have to be checked again after the block has grown.
TEST(SysAllocator, DefaultReallocKeepsContentAndAlignment) {
    SysAllocator* sys = DefaultSysAllocator::Instance();
    for (size_t alignment : {8, 16, 64, 4096}) {
        SCOPED_TRACE(alignment);
        auto* block = static_cast<unsigned char*>(sys->Alloc(100, alignment));
        ASSERT_NE(block, nullptr);
        for (int i = 0; i < 100; ++i)
            block[i] = static_cast<unsigned char>(i);
        // An unchanged size must return the same block.
        EXPECT_EQ(sys->Realloc(block, 100, 100, alignment), block);
        block = static_cast<unsigned char*>(sys->Realloc(block, 100, 100000, alignment));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(uintptr_t(block) % alignment, 0u);
        block = static_cast<unsigned char*>(sys->Realloc(block, 100000, 50, alignment));
        ASSERT_NE(block, nullptr);
        // Only the first 50 bytes survive the shrink. They have passed through both moves, 100 to
        // 100000 and back to 50.
        for (int i = 0; i < 50; ++i)
            ASSERT_EQ(block[i], i);
        sys->Free(block, 50, alignment);
    }
    EXPECT_EQ(sys->Alloc(100, 24), nullptr); // not a power of two
}
