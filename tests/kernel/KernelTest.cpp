// Kernel start and stop, and the on-demand global heap.
#include <gtest/gtest.h>

#include <unistd.h>

#include "tests/kernel/heap/HeapTestAllocator.h"
#include "kernel/Kernel.h"
#include "kernel/heap/Memory.h"

using namespace Rediduduv;

TEST(Kernel, GlobalHeapStartsOnFirstUse) {
    // The test makes no KernelStart call of its own: the allocation must leave a started kernel
    // and a global heap behind it, so the block comes first and the checks follow.
    void* block = RD_ALLOC(100, 0);
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(KernelIsStarted());
    ASSERT_NE(GlobalHeap, nullptr);
    EXPECT_STREQ(GlobalHeap->GetName(), "Global");
    EXPECT_EQ(GlobalHeap->GetDesc().heapId, 1u);
    EXPECT_EQ(GlobalHeap->GetDesc().granularity, 0x4000u);
    EXPECT_EQ(GlobalHeap->GetParent(), nullptr);
    EXPECT_EQ(Memory::HeapOfAddress(block), GlobalHeap);
    RD_FREE(block);
}

TEST(Kernel, MemoryHelpersGoThroughTheHeaps) {
    Heap* heap = GetGlobalHeap();
    void* a = heap->Alloc(24, 0);
    void* b = heap->Alloc(24, 71);
    void* c = RD_ALLOC_NEAR(a, 24, 2);
    void* d = RD_ALLOC_ALIGNED(24, 32, 0);
    void* e = heap->Alloc(24);
    EXPECT_EQ(uintptr_t(d) % 32, 0u);
    // A null block makes the reallocation a plain allocation. The 5 bytes of "text" with its
    // terminator fit the 10 asked for, and must survive the growth to 5000.
    char* grown = static_cast<char*>(RD_REALLOC(nullptr, 10, 0));
    strcpy(grown, "text");
    grown = static_cast<char*>(RD_REALLOC(grown, 5000, 0));
    EXPECT_STREQ(grown, "text");
    // Exactly the 5000 asked for: a change that rounds this size up fails here.
    EXPECT_EQ(Memory::UsableSize(grown), 5000u);
    for (void* p : {a, b, c, d, e, (void*)grown}) {
        EXPECT_NE(p, nullptr);
        GlobalHeapFree(p);
    }
    char* held = static_cast<char*>(Memory::Alloc(8));
    // Freeing this way also clears the caller's pointer, so held is null afterwards without an
    // assignment here.
    GlobalHeapFreeHeld(held);
    EXPECT_EQ(held, nullptr);
    RD_FREE(nullptr);
}

namespace {

struct KernelTestObject {
    RD_HEAP_NEW_DELETE(2)
    int value = 42;
};

// Raised once per call of the hook. The child process of the last test starts it at 0, so the 1
// expected there means that exactly one stop ran the hook.
int kernelTestWaits = 0;
void KernelTestWaitHook() {
    ++kernelTestWaits;
}

} // namespace

TEST(Kernel, ClassNewAndDeleteUseTheHeaps) {
    auto* object = new KernelTestObject;
    EXPECT_EQ(object->value, 42);
    EXPECT_EQ(Memory::HeapOfAddress(object), GetGlobalHeap());
    Heap* child = GetGlobalHeap()->CreateHeap("objects", HeapDesc());
    auto* inChild = new (child) KernelTestObject;
    // Given a neighbour instead of a heap, the object must land in the neighbour's heap, here
    // child.
    auto* near = new (RdNear, inChild) KernelTestObject;
    EXPECT_EQ(Memory::HeapOfAddress(near), child);
    // The deletes name no heap, so each block must go back to the one it came from. Both run
    // before the usage check, which wants child at 0 used bytes; object lives in the global heap
    // and does not count there.
    delete near;
    delete inChild;
    delete object;
    EXPECT_EQ(child->UsedSpace(), 0u);
    child->Release();
}

// Start and stop run in a fresh process so the rest of the suite keeps its global heap.
TEST(KernelDeathTest, StopsAndRestartsWithAnotherAllocator) {
    // Runs the test program anew for the child process instead of going on from a plain fork, so
    // the parent's heaps and threads are not carried in.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            HeapTest::TestSysAllocator sys;
            KernelStop(); // in case static set-up started the default kernel
            KernelStart(RootHeapDesc(), &sys);
            KernelStart(); // ignored: an allocator is installed
            SetKernelWaitForThreadsHook(&KernelTestWaitHook);
            void* small = Memory::Alloc(10);
            void* large = Memory::Alloc(10000);
            Heap* child = GlobalHeap->CreateHeap("child", HeapDesc());
            // The sanitizer build's quarantine ring is one more system block.
            size_t ring = HeapRoot::Process()->Quarantine() ? 1 : 0;
            bool ok = small && large && child && sys.LiveBlocks() == 5 + ring &&
                      !HeapRoot::InitHeaps(&sys, RootHeapDesc());
            Memory::Free(small);
            Memory::Free(large);
            child->Release();
            KernelStop();
            ok = ok && kernelTestWaits == 1 && !GlobalHeap && !KernelIsStarted() && !KernelLeaksDetected();
            ok = ok && sys.LiveBlocks() == 0 && sys.mismatches == 0;
            KernelStop(); // nothing to stop
            // A second start builds a new root and global heap.
            KernelStart(RootHeapDesc(), &sys);
            void* again = Memory::Alloc(100);
            ok = ok && again && GlobalHeap && Memory::HeapOfAddress(again) == GlobalHeap;
            Memory::Free(again);
            KernelStop();
            ok = ok && sys.LiveBlocks() == 0;
            _exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
