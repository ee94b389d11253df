// Profiler call trees and their totals under the "Ticks" statistics.
#include <gtest/gtest.h>

#include "kernel/log/StatBag.h"
#include "rir/movie/ViewStats.h"

using namespace Rediduduv;
using namespace Rediduduv::RIr;

namespace {

// The value starts as all ones, so a statistic missing from the bag cannot be mistaken for a real
// 0. The failure is not fatal, since ASSERT cannot be used in a function that returns a value.
uint64_t StatOf(const StatBag& bag, uint32_t id) {
    uint64_t v = ~uint64_t(0);
    EXPECT_TRUE(bag.GetValue(id, &v)) << id;
    return v;
}

} // namespace

TEST(ViewStats, NestedCallsSumIntoTheirStatistics) {
    Ptr<ViewStats> stats = AdoptRef(new ViewStats);
    // The number passed when a call ends is its time as it stands; the one passed at the beginning
    // is not subtracted. "timeline" begins at 110, ends with 30 and counts as 30.
    stats->BeginFunction("advance", kViewStatsAdvance, 100);
    stats->BeginFunction("timeline", kViewStatsTimeline, 110);
    stats->EndCurrent(30);
    stats->BeginFunction("action", kViewStatsAction, 150);
    stats->EndCurrent(5);
    // Closes "advance", the only call still open. Its 100 is reported whole, with the 30 and the 5
    // of its nested calls not taken out.
    stats->EndCurrent(100);
    stats->BeginFunction("display", 12, 0);
    stats->EndCurrent(7);
    stats->BeginFunction("font miss", 18, 0);
    stats->EndCurrent(3);
    EXPECT_EQ(stats->GetStackDepth(), 0u);
    // Only calls that ended with nothing open around them are roots: "advance", "display" and
    // "font miss". The other two are children of "advance".
    EXPECT_EQ(stats->GetRootCount(), 3u);

    StatBag bag;
    ASSERT_TRUE(stats->Collect(&bag, false));
    EXPECT_EQ(StatOf(bag, kStatTicksAdvance), 100u);
    EXPECT_EQ(StatOf(bag, kStatTicksTimeline), 30u);
    EXPECT_EQ(StatOf(bag, kStatTicksAction), 5u);
    EXPECT_EQ(StatOf(bag, kStatTicksDisplay), 7u);
    EXPECT_EQ(StatOf(bag, kStatTicksFontMiss), 3u);
    // No such call was made, yet the statistic is in the bag with the value 0.
    EXPECT_EQ(StatOf(bag, kStatTicksInvoke), 0u);
    // This counts calls, not time: one font miss of 3 ticks gives 1.
    EXPECT_EQ(stats->ComputeTotals().fontMissCount, 1u);
}

TEST(ViewStats, EndingACallThatIsNotOnTopChangesNothing) {
    Ptr<ViewStats> stats = AdoptRef(new ViewStats);
    // A call is identified by two numbers, and both must match the top of the stack to end it. The
    // next two lines each get one of them wrong.
    stats->BeginCall(1, 3, 10);
    stats->EndCall(1, 4, 99);
    stats->EndCall(2, 3, 99);
    EXPECT_EQ(stats->GetStackDepth(), 1u);
    // An open call is not listed as a root; it becomes one when it ends.
    EXPECT_EQ(stats->GetRootCount(), 0u);
    stats->EndCall(1, 3, 20);
    EXPECT_EQ(stats->GetStackDepth(), 0u);
    ASSERT_EQ(stats->GetRootCount(), 1u);
    EXPECT_EQ(stats->GetRoot(0)->GetTime(), 20u);
    stats->EndCurrent(5); // empty stack: nothing
    EXPECT_EQ(stats->GetRootCount(), 1u);
}

TEST(ViewStats, TopLevelHostCallsGatherUnderTheObjectInterfaceGroup) {
    Ptr<ViewStats> stats = AdoptRef(new ViewStats);
    // No call is open around these two, which is what makes them top level and puts them under a
    // shared group record.
    stats->BeginFunction("Invoke", 30, 0);
    stats->EndCurrent(8);
    stats->BeginFunction("GetVariable", 40, 0);
    stats->EndCurrent(4);
    ASSERT_EQ(stats->GetRootCount(), 1u);
    Ptr<ViewStats::CallRecord> group = stats->GetRoot(0);
    // The group has a key of its own, and each call keeps its key as a child of it.
    EXPECT_EQ(group->key, ViewStats::MakeKey(1, kViewStatsObjectInterface));
    // The group's time is the sum of its children, 8 + 4.
    EXPECT_EQ(group->GetTime(), 12u);
    ASSERT_EQ(group->children.GetSize(), 2u);
    EXPECT_EQ(group->children[0]->key, ViewStats::MakeKey(1, 30));
    EXPECT_EQ(group->children[1]->key, ViewStats::MakeKey(1, 40));

    StatBag bag;
    stats->Collect(&bag, false);
    EXPECT_EQ(StatOf(bag, kStatTicksInvoke), 8u);
    EXPECT_EQ(StatOf(bag, kStatTicksGetVariable), 4u);
    // Two calls were made; the group record itself is not counted as a third.
    EXPECT_EQ(stats->ComputeTotals().scriptCommunicationCount, 2u);
}

TEST(ViewStats, CollectionWithResetLeavesZerosAndKeepsOpenCalls) {
    Ptr<ViewStats> stats = AdoptRef(new ViewStats);
    stats->BeginFunction("input", kViewStatsInput, 0);
    stats->EndCurrent(9);
    stats->BeginFunction("advance", kViewStatsAdvance, 0); // still open
    StatBag first;
    // The second argument asks for a reset: finished calls are dropped once they are in the bag,
    // while the open "advance" stays on the stack so that it can still be ended.
    stats->Collect(&first, true);
    EXPECT_EQ(StatOf(first, kStatTicksInput), 9u);
    EXPECT_EQ(stats->GetRootCount(), 0u);
    EXPECT_EQ(stats->GetStackDepth(), 1u);
    StatBag second;
    stats->Collect(&second, true);
    // "advance" has no time until it ends, so it also reads 0. StatOf fails for an absent
    // statistic, so the zeros must really be written.
    for (uint32_t id : {kStatTicksAdvance, kStatTicksInput, kStatTicksMouse, kStatTicksFontThrash})
        EXPECT_EQ(StatOf(second, id), 0u);
}

TEST(ViewStats, FunctionsByNameTakeIdsFrom72) {
    Ptr<ViewStats> stats = AdoptRef(new ViewStats);
    // An id of -1 asks for one to be assigned by name. "first" gets 72 and "second" 73, and the
    // repeated "first" finds 72 again without using up 74.
    stats->BeginFunction("first", -1, 0);
    stats->EndCurrent(1);
    stats->BeginFunction("second", -1, 0);
    stats->EndCurrent(1);
    stats->BeginFunction("first", -1, 0);
    stats->EndCurrent(1);
    EXPECT_EQ(stats->FindFunctionId("first"), 72);
    EXPECT_EQ(stats->FindFunctionId("second"), 73);
    // A lookup does not register the name; an unknown one gives -1.
    EXPECT_EQ(stats->FindFunctionId("third"), -1);
    // Index 2 is the third call: it has the same key as the first but a root of its own.
    EXPECT_EQ(stats->GetRoot(2)->key, ViewStats::MakeKey(1, 72));
}

TEST(ViewStats, MovieNameKeepsTheFileNameAndViewIdsDiffer) {
    Ptr<ViewStats> a = AdoptRef(new ViewStats);
    Ptr<ViewStats> b = AdoptRef(new ViewStats);
    EXPECT_NE(a->GetViewId(), b->GetViewId());
    const struct {
        const char* path;
        const char* name;
    } cases[] = {{"C:\\games\\data\\menu.swf", "menu.swf"},
                 {"/data/ui/hud.rir", "hud.rir"},
                 {"mixed/dir\\x.swf", "x.swf"},
                 {"plain.swf", "plain.swf"},
                 {"dir/", ""}};
    // The name is what follows the last separator of either kind, so "mixed/dir\x.swf" gives
    // "x.swf", and a path ending in a separator gives an empty name.
    for (const auto& c : cases) {
        a->SetMovieName(c.path);
        EXPECT_STREQ(a->GetMovieName().ToCStr(), c.name);
    }
}

TEST(ViewStats, ArmedTriggerResetsTheWaitEventAtDepth) {
    Ptr<ViewStats> stats = AdoptRef(new ViewStats);
    EXPECT_TRUE(stats->GetWaitEvent()->IsSignaled());
    // The event starts out signaled, so the trigger's effect shows as the signal being taken away.
    stats->ArmTrigger(1);
    stats->BeginCall(1, 0, 0);
    stats->BeginCall(1, 1, 0);
    stats->EndCall(1, 1, 1); // depth 1 left: reached
    EXPECT_FALSE(stats->GetWaitEvent()->IsSignaled());
}
