// The profiler's memory summary: construction that releases everything on a failure part way,
// and the counters each statistic id adds into.
#include <gtest/gtest.h>

#include "kernel/log/Stat.h"
#include "rir/movie/MemorySummary.h"
#include "support/fakes/ForwardingTestHeap.h"

using namespace Rediduduv;
using namespace Rediduduv::RIr;

namespace {

// Refuses the allocation numbered refuseAt (1-based), every other one goes through.
class RefusingHeap : public ForwardingTestHeap {
public:
    explicit RefusingHeap(int64_t refuseAt) : ForwardingTestHeap("refusing"), refuseAt_(refuseAt) {}

protected:
    bool Refuses() override { return ++seen_ == refuseAt_; }

private:
    int64_t refuseAt_;
    int64_t seen_ = 0;
};

} // namespace

TEST(MemorySummary, AFailureAtAnyStepOfConstructionReleasesWhatWasMade) {
    // The test heap hands its blocks to the global heap, whose frees it does not see: what
    // was released shows in the global heap's used space coming back to where it was.
    Heap* global = GetGlobalHeap();
    // The record, three groups, the section and the named record: six blocks.
    {
        RefusingHeap heap(0);
        size_t before = global->UsedSpace();
        Ptr<MemorySummary> summary = MemorySummary::Create(&heap);
        ASSERT_TRUE(summary);
        EXPECT_EQ(heap.allocations, 6);
        EXPECT_GT(global->UsedSpace(), before);
        EXPECT_TRUE(summary->GetSection() && summary->GetNamed() && summary->GetGroup(0) &&
                    summary->GetGroup(1) && summary->GetGroup(2));
        summary.Clear();
        EXPECT_EQ(global->UsedSpace(), before);
    }
    for (int64_t refuse = 1; refuse <= 6; ++refuse) {
        RefusingHeap heap(refuse);
        size_t before = global->UsedSpace();
        bool made = bool(MemorySummary::Create(&heap));
        size_t after = global->UsedSpace();
        EXPECT_FALSE(made) << refuse;
        EXPECT_EQ(heap.allocations, refuse - 1) << refuse;
        EXPECT_EQ(after, before) << refuse;
    }
}

TEST(MemorySummary, IdsAddIntoTheirSlotsGroupsAndTotals) {
    Ptr<MemorySummary> summary = MemorySummary::Create();
    ASSERT_TRUE(summary);
    struct Add {
        uint32_t id;
        uint64_t value;
    } adds[] = {
        {kStatMemoryGeneral, 100},
        {kStatImage, 7},
        {11, 1},
        {12, 2},
        {13, 4},
        {14, 50},
        {kStatRendererText, 30},
        {kStatMovieDefTags, 8},
        {kStatMovieDefFonts, 9},
        {kStatVmInstance, 5},
        {kStatIme, 1000},
    };
    for (const Add& a : adds)
        summary->AddStat(a.id, a.value);
    struct Expect {
        uint32_t counter;
        uint32_t value;
    } expected[] = {
        {kStatMemoryGeneral, 100},
        {kStatImage, 7},
        {kStatSound, 0},
        {MemorySummary::kCounterSharedIds, 7},
        {MemorySummary::kCounterId14, 50},
        {MemorySummary::kCounterRenderer, 30},
        {MemorySummary::kCounterMovieDef, 17},
        {MemorySummary::kCounterMovieView, 5},
        {MemorySummary::kCounterGrandTotal, 100 + 7 + 7 + 50 + 30 + 17 + 5 + 1000},
        {MemorySummary::kCounterEntries, 11},
    };
    for (const Expect& e : expected)
        EXPECT_EQ(summary->GetCounter(e.counter), e.value) << e.counter;
    // A counter holds at its largest value rather than wrapping to a small one.
    summary->AddStat(kStatSound, 0xFFFFFFF0u);
    summary->AddStat(kStatSound, 0x100u);
    EXPECT_EQ(summary->GetCounter(kStatSound), 0xFFFFFFFFu);
}
