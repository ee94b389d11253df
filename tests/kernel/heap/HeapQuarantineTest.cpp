// The quarantine of freed heap blocks: a freed block waits before its heap reuses it, the heaps'
// figures leave waiting blocks out, a dying heap takes its blocks back, and in the sanitizer
// build a touch of a freed object of any heap is reported.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "HeapTestAllocator.h"
#include "kernel/heap/HeapQuarantine.h"
#include "kernel/heap/Memory.h"

using namespace Rediduduv;
using namespace HeapTest;

namespace {

struct QuarantinedHeaps : TestHeaps {
    QuarantinedHeaps() { EXPECT_TRUE(root.EnableQuarantine()); }
};

} // namespace

TEST(HeapQuarantine, AFreedBlockWaitsAndTheFiguresLeaveItOut) {
    QuarantinedHeaps t;
    void* keep = t.top->Alloc(48);
    const size_t used = t.top->UsedSpace();
    const size_t count = t.top->AllocCount();
    void* small = t.top->Alloc(48);
    void* large = t.top->Alloc(100000);
    ASSERT_NE(small, nullptr);
    ASSERT_NE(large, nullptr);
    t.top->Free(small);
    t.top->Free(large);
    EXPECT_EQ(t.top->UsedSpace(), used);
    EXPECT_EQ(t.top->AllocCount(), count);
    EXPECT_EQ(t.root.Quarantine()->HeldBlocks(), 2u);
    EXPECT_EQ(t.root.Quarantine()->HeldBytes(), 48u + 100000u);
    // The next blocks of those sizes come from elsewhere while the freed ones wait.
    void* again = t.top->Alloc(48);
    EXPECT_NE(again, small);
    t.top->Free(again);
    t.root.FlushQuarantine();
    EXPECT_EQ(t.root.Quarantine()->HeldBlocks(), 0u);
    EXPECT_EQ(t.top->UsedSpace(), used);
    EXPECT_EQ(t.top->AllocCount(), count);
    t.top->Free(keep);
    EXPECT_EQ(t.top->UsedSpace(), 0u);
}

TEST(HeapQuarantine, TheOldestBlocksLeaveWhenTheCountOrTheBytesRunOut) {
    QuarantinedHeaps t;
    HeapQuarantine* q = t.root.Quarantine();
    std::vector<void*> blocks;
    for (size_t i = 0; i < HeapQuarantine::kCapacity + 10; ++i)
        blocks.push_back(t.top->Alloc(16));
    for (void* b : blocks)
        t.top->Free(b);
    EXPECT_EQ(q->HeldBlocks(), HeapQuarantine::kCapacity);
    EXPECT_EQ(t.top->AllocCount(), 0u);
    t.root.FlushQuarantine();
    // Large blocks: the byte budget holds fewer of them, but always the latest one.
    const size_t big = HeapQuarantine::kByteBudget / 3 - 65536;
    t.top->Free(t.top->Alloc(big));
    const size_t usable = q->HeldBytes(); // the block's size with its rounding
    ASSERT_GE(usable, big);
    t.root.FlushQuarantine();
    for (int i = 0; i < 5; ++i)
        t.top->Free(t.top->Alloc(big));
    EXPECT_EQ(q->HeldBlocks(), HeapQuarantine::kByteBudget / usable);
    EXPECT_LE(q->HeldBytes(), HeapQuarantine::kByteBudget);
    t.top->Free(t.top->Alloc(HeapQuarantine::kByteBudget * 2));
    EXPECT_EQ(q->HeldBlocks(), 1u);
    t.root.FlushQuarantine();
    EXPECT_EQ(t.top->UsedSpace(), 0u);
    EXPECT_EQ(t.top->AllocCount(), 0u);
}

TEST(HeapQuarantine, ADyingHeapTakesItsWaitingBlocksBack) {
    QuarantinedHeaps t;
    void* topBlock = t.top->Alloc(64);
    const size_t baseline = t.sys.LiveBlocks();
    Heap* child = t.top->CreateHeap("child", HeapDesc());
    ASSERT_NE(child, nullptr);
    for (int i = 0; i < 20; ++i)
        child->Free(child->Alloc(size_t(16 + 40 * i)));
    child->Free(child->Alloc(300000));
    t.top->Free(topBlock);
    EXPECT_EQ(t.root.Quarantine()->HeldBlocks(), 22u);
    child->Release();
    // The child's pages and large block went back with it; the top heap's block still waits.
    EXPECT_EQ(t.root.Quarantine()->HeldBlocks(), 1u);
    EXPECT_EQ(t.sys.LiveBlocks(), baseline);
    t.root.FlushQuarantine();
    EXPECT_EQ(t.top->UsedSpace(), 0u);
}

TEST(HeapQuarantine, AGrowingBlockMovesWithItsBytesAndTheOldPlaceWaits) {
    QuarantinedHeaps t;
    auto* block = static_cast<char*>(t.top->Alloc(40));
    for (int i = 0; i < 40; ++i)
        block[i] = char(i);
    EXPECT_EQ(t.top->Realloc(block, 48), block); // within its 48 usable bytes
    auto* grown = static_cast<char*>(t.top->Realloc(block, 5000));
    ASSERT_NE(grown, nullptr);
    EXPECT_NE(grown, block);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(grown[i], char(i));
    EXPECT_EQ(t.root.Quarantine()->HeldBlocks(), 1u);
    void* aligned = t.top->AllocAligned(1000, 1024);
    void* moved = t.top->Realloc(aligned, 9000);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(moved) % 1024, 0u);
    t.top->Free(moved);
    t.top->Free(grown);
    t.root.FlushQuarantine();
    EXPECT_EQ(t.top->UsedSpace(), 0u);
}

#if defined(RD_SANITIZE)

namespace {

struct QuarantineProbe {
    RD_HEAP_NEW_DELETE(0)
    int value = 7;
    char payload[40] = {};
};

struct LargeQuarantineProbe {
    RD_HEAP_NEW_DELETE(0)
    int value = 7;
    char payload[100000] = {};
};

template <class T> int TouchAfterDelete(T* object) {
    delete object;
    return *static_cast<volatile int*>(&object->value);
}

} // namespace

// The process heaps quarantine in this build; a freed object of every kind of heap is reported.
TEST(HeapQuarantineDeathTest, ATouchOfAFreedObjectOfAnyHeapIsReported) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ASSERT_NE(GetGlobalHeap(), nullptr);
    ASSERT_NE(HeapRoot::Process()->Quarantine(), nullptr);
    EXPECT_DEATH(TouchAfterDelete(new QuarantineProbe), "use-after-poison");
    EXPECT_DEATH(TouchAfterDelete(new LargeQuarantineProbe), "use-after-poison");
    Heap* child = GetGlobalHeap()->CreateHeap("probe", HeapDesc());
    HeapDesc single;
    single.flags = HeapDesc::kSingleThreaded;
    Heap* lone = GetGlobalHeap()->CreateHeap("probe single", single);
    ASSERT_NE(child, nullptr);
    ASSERT_NE(lone, nullptr);
    EXPECT_DEATH(TouchAfterDelete(new (child) QuarantineProbe), "use-after-poison");
    EXPECT_DEATH(TouchAfterDelete(new (lone) QuarantineProbe), "use-after-poison");
    EXPECT_DEATH(TouchAfterDelete(new (RdNear, child) LargeQuarantineProbe), "use-after-poison");
    // A block of another thread's arena, freed there.
    EXPECT_DEATH(
        {
            QuarantineProbe* object = nullptr;
            std::thread([&] { object = new QuarantineProbe; }).join();
            std::thread([&] { delete object; }).join();
            (void)*static_cast<volatile int*>(&object->value);
        },
        "use-after-poison");
    // A second free of a waiting block.
    EXPECT_DEATH(
        {
            void* block = Memory::Alloc(32);
            Memory::Free(block);
            Memory::Free(block);
        },
        "use-after-poison");
    lone->Release();
    child->Release();
}

#endif
