// The memory context of a script-3 movie: the collector takes the memory settings, and the heap
// limit grows with the heap while a collection waits for the next advance instead of running
// inside an allocation.
#include <gtest/gtest.h>

#include <vector>

#include "as3/movieroot/AS3MovieRoot.h"
#include "kernel/heap/Heap.h"
#include "kernel/heap/Memory.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;

namespace {

struct HeapHolder {
    Heap* heap;
    explicit HeapHolder(const char* name) {
        HeapDesc desc;
        heap = GetGlobalHeap()->CreateHeap(name, desc);
    }
    ~HeapHolder() { heap->Release(); }
};

TEST(AS3MemoryContext, DefaultSettingsGiveTheCollectorsDefaults) {
    HeapHolder h("ContextDefaults");
    ASSERT_NE(h.heap, nullptr);
    Ptr<AS3MemoryContext> context = AdoptRef(AS3MemoryContext::Create(h.heap, RIr::MemoryParams()));
    ASSERT_TRUE(context);
    const GCCollector::Policy& p = context->GetCollector()->GetPolicy();
    EXPECT_EQ(p.frameBudget, 0u);
    EXPECT_EQ(p.threshold, 1000u);
    EXPECT_EQ(p.baseThreshold, 1000u);
    EXPECT_EQ(p.promotionPeriod, 5u);
    EXPECT_EQ(p.middlePeriod, 5u);
    EXPECT_EQ(p.fullPeriod, 10u);
    EXPECT_EQ(context->GetHeap(), h.heap);
}

TEST(AS3MemoryContext, GrowingPastTheLimitAsksForACollectionAtTheNextAdvance) {
    HeapHolder h("ContextLimit");
    ASSERT_NE(h.heap, nullptr);
    RIr::MemoryParams params;
    params.contextSettings[RIr::MemoryParams::kInitialDynamicLimit] = 0x10000;
    Ptr<AS3MemoryContext> context = AdoptRef(AS3MemoryContext::Create(h.heap, params));
    ASSERT_TRUE(context);
    GCCollector* collector = context->GetCollector();
    const uint32_t runs = collector->GetPolicy().collectionCounter;
    std::vector<void*> blocks;
    for (int i = 0; i < 8; ++i) {
        void* block = h.heap->Alloc(0x8000, 0);
        ASSERT_NE(block, nullptr) << i; // the limit never refuses
        blocks.push_back(block);
    }
    EXPECT_EQ(collector->GetPolicy().pendingForced, MovieRoot::kRequestCollectNow);
    // Nothing was collected inside the allocations.
    EXPECT_EQ(collector->GetPolicy().collectionCounter, runs);
    for (void* block : blocks)
        h.heap->Free(block);
    collector->GetPolicy().pendingForced = 0;
}

} // namespace
