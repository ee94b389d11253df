// The script machine's cycle collector: cycles of every shape freed exactly once, counts of
// live cycles restored, deferred frees, finalizers, destruction order, generations, the
// per-frame policy, pinned counts and weak proxies.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "as3/vm/gc/GCCollector.h"
#include "rir/string/ASStringPool.h"
#include "support/fakes/FakeVM.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using Rediduduv::Test::FakeVM;
using Rediduduv::Test::TestObject;

namespace {

// Each test gets its own FakeVM, so the collector, the ledger of made and destroyed objects and
// the string pool start fresh. A test has to give up every reference it took: a count left behind
// keeps its object alive through the last collection and fails the check in the destructor, after
// the test's own body has passed.
class GCCollectorTest : public ::testing::Test {
protected:
    // The body runs before the vm member is destroyed, so the collector still works here.
    // Generation 2 is asked for because several tests promote their objects, and a collection of a
    // younger generation would leave those standing and fail the check.
    ~GCCollectorTest() override {
        // Everything a test made is gone once its holders are.
        vm.collector->Collect(2, false, nullptr);
        // Objects freed by counting and objects freed by the collector both come off this number,
        // so it catches a leak by either path.
        EXPECT_EQ(vm.ledger.live, 0);
    }

    GCCollector& gc() { return *vm.collector; }

    // n objects; edges[i] lists the indices object i links to. Returns the objects, each still
    // holding its creator's reference.
    std::vector<TestObject*> Build(int n, const std::vector<std::vector<int>>& edges) {
        std::vector<TestObject*> objects;
        for (int i = 0; i < n; ++i)
            objects.push_back(vm.Make(i));
        // Links are made only once all objects exist, so an edge may point forwards, backwards or
        // at its own object. Link takes a count of its own: with {{1}, {0}} both objects end up
        // with two references, the creator's and the neighbour's. The edge list may be shorter
        // than n, but must not be longer.
        for (int i = 0; i < int(edges.size()); ++i)
            for (int to : edges[i])
                objects[i]->Link(objects[to]);
        return objects;
    }

    FakeVM vm;
};

// Strings die by their counts; the pages they took go back once a collection has run.
TEST_F(GCCollectorTest, ACollectionGivesTheStringPoolsEmptyPagesBack) {
    RIr::ASStringPool& pool = *vm.pool;
    const size_t before = pool.GetEntryCapacity();
    {
        // The vector holds the only handles, so closing this block drops all 20,000 strings at
        // once. The texts differ because equal texts would share one entry and the capacity would
        // hardly grow.
        std::vector<RIr::ASString> made;
        for (int i = 0; i < 20000; ++i)
            made.push_back(vm.strings.CreateCopyFromCString(("t" + std::to_string(i)).c_str()));
        EXPECT_GE(pool.GetEntryCapacity(), before + 20000);
    }
    EXPECT_GE(pool.GetEntryCapacity(), before + 20000) << "held until a collection";
    gc().Collect(0, false, nullptr);
    // The bound leaves room for one page more than at the start, so a single page that stays
    // behind does not fail the test, while keeping the pages of 20,000 strings would.
    EXPECT_LE(pool.GetEntryCapacity(), before + RIr::ASStringPool::kEntriesPerPage);
}

TEST_F(GCCollectorTest, NewObjectStartsBlackWithOneReference) {
    TestObject* a = vm.Make(1);
    // Comparing the whole word with 1, and not only the count, also shows that no state bit beside
    // the count is set on a new object.
    EXPECT_EQ(a->GetRefWord(), 1u);
    EXPECT_EQ(a->GetGeneration(), 0u);
    EXPECT_EQ(a->GetCollector(), vm.collector.Get());
    a->Release();
    EXPECT_TRUE(vm.ledger.IsDestroyed(1));
}

TEST_F(GCCollectorTest, ReleaseThatLeavesACountBuffersAPurpleRoot) {
    // The count goes 1, 2, 1. A release that stops above zero may have cut the last outside link
    // to a cycle, so the object is noted as a possible root. One that reaches zero needs no such
    // note, as the end of this test shows.
    TestObject* a = vm.Make(1);
    a->AddRef();
    a->Release();
    EXPECT_TRUE(a->IsBuffered());
    EXPECT_EQ(a->GetColor(), GCObject::kPurple);
    EXPECT_EQ(gc().GetRootListCount(0), 1u);
    // Adding a reference makes it black but keeps it buffered.
    a->AddRef();
    EXPECT_EQ(a->GetColor(), GCObject::kBlack);
    EXPECT_TRUE(a->IsBuffered());
    // The count is 2 again at this point, so the two releases take it to 1 and then to 0. Dying
    // while buffered must also remove the entry from the root list, or the next collection would
    // visit a dead object.
    a->Release();
    a->Release(); // to zero: leaves its root list and dies
    EXPECT_EQ(gc().GetRootListCount(0), 0u);
    EXPECT_TRUE(vm.ledger.IsDestroyed(1));
}

TEST_F(GCCollectorTest, CyclesOfEveryShapeAreFreedExactlyOnce) {
    struct Shape {
        const char* name;
        int n;
        std::vector<std::vector<int>> edges;
    };
    // Position i in an edge list names the objects that object i links to, so {{1, 2}, {0}, {3},
    // {4}, {}} is a cycle of 0 and 1 with the tail 2, 3, 4. The double edges check that two links
    // to the same object are taken off as two counts, not one.
    const Shape shapes[] = {
        {"self loop", 1, {{0}}},
        {"pair", 2, {{1}, {0}}},
        {"ring of ten", 10, {{1}, {2}, {3}, {4}, {5}, {6}, {7}, {8}, {9}, {0}}},
        {"figure eight", 5, {{1}, {2}, {0, 3}, {4}, {2}}},
        {"clique", 4, {{1, 2, 3}, {0, 2, 3}, {0, 1, 3}, {0, 1, 2}}},
        {"cycle with a tail", 5, {{1, 2}, {0}, {3}, {4}, {}}},
        {"double edges", 2, {{1, 1}, {0, 0}}},
        {"two disjoint cycles", 4, {{1}, {0}, {3}, {2}}},
    };
    int base = 0;
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        std::vector<TestObject*> objects;
        for (int i = 0; i < shape.n; ++i)
            objects.push_back(vm.Make(base + i));
        for (int i = 0; i < shape.n; ++i)
            for (int to : shape.edges[i])
                objects[i]->Link(objects[to]);
        for (TestObject* o : objects)
            o->Release();
        // In the shapes listed here each object has at least one incoming link, so dropping the
        // creators' references brings no count to zero and this number is 0. It matters for a
        // shape with an object nobody links to: that one would die before the collection and must
        // not be expected in objectsFreed.
        int before = int(vm.ledger.destroyed.size());
        // Acyclic parts die by counting; the rest waits for the collector.
        EXPECT_GT(gc().GetRootCount(0), 0u);
        GCStats stats;
        EXPECT_TRUE(gc().Collect(0, false, &stats));
        EXPECT_EQ(int(vm.ledger.destroyed.size()), shape.n);
        for (int i = 0; i < shape.n; ++i)
            EXPECT_TRUE(vm.ledger.IsDestroyed(base + i)) << i;
        EXPECT_EQ(int(stats.objectsFreed), shape.n - before);
        EXPECT_EQ(gc().GetRootCount(2), 0u);
        // New ids and an emptied list keep the deaths of one shape from satisfying the checks of
        // the next.
        base += 100;
        vm.ledger.destroyed.clear();
    }
}

TEST_F(GCCollectorTest, LiveCycleGetsItsExactCountsBack) {
    // Once the creators let go, the counts are 2, 1, 2 and 1: object 0 is held by object 2 and the
    // holder, object 2 by objects 0 and 1. The collector takes internal links off the counts while
    // it searches, so having counts above one shows a restoration that adds a link too few or too
    // many.
    std::vector<TestObject*> o = Build(4, {{1, 2}, {2}, {0, 3}, {}});
    GCPtr<TestObject> holder(o[0]);
    for (TestObject* x : o)
        x->Release();
    std::vector<uint32_t> counts;
    for (TestObject* x : o)
        counts.push_back(x->GetRefCount());
    EXPECT_TRUE(gc().Collect(0, false, nullptr));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(o[i]->GetRefCount(), counts[i]) << i;
        EXPECT_EQ(o[i]->GetColor(), GCObject::kBlack) << i;
    }
    EXPECT_EQ(vm.ledger.destroyed.size(), 0u);
    // This takes object 0 from 2 to 1 and so makes it a root again. Object 3 lies on no cycle, but
    // it is held only by object 2 and has to go with the others, hence four deaths.
    holder.Reset();
    EXPECT_TRUE(gc().Collect(0, false, nullptr));
    EXPECT_EQ(vm.ledger.destroyed.size(), 4u);
}

TEST_F(GCCollectorTest, CycleThroughValuesAndClosuresIsCollected) {
    TestObject* a = vm.Make(1);
    TestObject* b = vm.Make(2);
    // The two links sit in values instead of slots, one as a plain object and one inside a
    // closure. If the collector did not follow either form, a count would remain unexplained, the
    // pair would look held from outside and both would stay alive.
    a->value.SetObject(b);
    b->value.SetVTableIndexClosure(3, a);
    a->Release();
    b->Release();
    EXPECT_EQ(vm.ledger.live, 2);
    gc().Collect(0, false, nullptr);
    EXPECT_EQ(vm.ledger.live, 0);
}

TEST_F(GCCollectorTest, ReleaseToZeroDuringAPassWaitsForThePassToHandleIt) {
    // c is held by a's slot and by a hidden count of a's (its creator's); a and b form garbage,
    // and c sits after a on the work list.
    std::vector<TestObject*> o = Build(3, {{1, 2}, {0}, {}});
    // Only o[0] and o[1] are released below, so c enters the collection with two counts: its
    // creator's and the one in a's slot. The callback gives up the creator's count while a is
    // being destroyed. Freeing c at that moment would leave the pass with a pointer to a dead
    // object on its work list.
    TestObject* c = o[2];
    bool checked = false;
    o[0]->onDestroy = [&](TestObject*) {
        c->Release();
        EXPECT_FALSE(vm.ledger.IsDestroyed(2)); // on the work list: deferred
        checked = true;
    };
    o[0]->Release();
    o[1]->Release();
    gc().Collect(0, false, nullptr);
    EXPECT_TRUE(checked);
    EXPECT_TRUE(vm.ledger.IsDestroyed(2));
    EXPECT_EQ(vm.ledger.live, 0);
}

TEST_F(GCCollectorTest, FinalizerRunsOnceBeforeItsCycleIsFreed) {
    std::vector<TestObject*> o = Build(2, {{1}, {0}});
    o[0]->SetHasFinalizer();
    std::vector<int> order;
    // The finalizer writes -1 and the destructors write 0 and 1, so one list records the order of
    // all three. The test fixes only that -1 comes first; which of the two objects dies first is
    // left open.
    o[0]->onFinalize = [&](TestObject* self) {
        order.push_back(-1);
        // What the finalizer reaches is still alive.
        EXPECT_FALSE(vm.ledger.IsDestroyed(1));
        EXPECT_EQ(self->slots[0]->GetId(), 1);
    };
    o[0]->onDestroy = [&](TestObject*) { order.push_back(0); };
    o[1]->onDestroy = [&](TestObject*) { order.push_back(1); };
    o[0]->Release();
    o[1]->Release();
    gc().Collect(0, false, nullptr);
    EXPECT_EQ(vm.ledger.finalized[0], 1);
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(order[0], -1);
    EXPECT_EQ(vm.ledger.live, 0);
    // Both objects are already gone, so another full collection must find nothing left to finalize
    // and the number of runs stays at one.
    gc().Collect(2, false, nullptr);
    EXPECT_EQ(vm.ledger.finalized[0], 1);
}

// Garbage objects with finalizers that reach each other (a ring, as the ABC files of many loaded
// movies do through their domains) are all finalized in one pass and freed in the next: the
// collection scans each node a bounded number of times, not once per finalizer.
TEST_F(GCCollectorTest, FinalizersThatReachEachOtherRunInOnePass) {
    constexpr int kRing = 400;
    std::vector<std::vector<int>> edges(kRing);
    // The remainder closes the ring: object 399 links back to object 0. Each object therefore
    // reaches all the others, and no finalizer can be called first on the ground that nothing else
    // with a finalizer leads to it.
    for (int i = 0; i < kRing; ++i)
        edges[i] = {(i + 1) % kRing};
    std::vector<TestObject*> o = Build(kRing, edges);
    for (TestObject* t : o)
        t->SetHasFinalizer();
    for (TestObject* t : o)
        t->Release();
    GCStats stats;
    gc().Collect(2, false, &stats);
    EXPECT_EQ(vm.ledger.live, 0);
    for (int i = 0; i < kRing; ++i)
        EXPECT_EQ(vm.ledger.finalized[i], 1) << i;
    // Two passes over the ring (finalize, then free), not one per finalizer (about 80,000).
    EXPECT_LE(stats.nodesScanned, uint32_t(3 * kRing));
}

TEST_F(GCCollectorTest, FinalizerThatTakesAReferenceKeepsItsObject) {
    std::vector<TestObject*> o = Build(2, {{1}, {0}});
    o[0]->SetHasFinalizer();
    GCPtr<TestObject> rescued;
    // Storing self in an outside handle takes a count that the collector's search had not seen. It
    // has to notice this after the finalizer has run and keep the whole cycle, because freeing
    // object 1 would leave the rescued object with a dead slot.
    o[0]->onFinalize = [&](TestObject* self) { rescued = self; };
    o[0]->Release();
    o[1]->Release();
    gc().Collect(0, false, nullptr);
    EXPECT_EQ(vm.ledger.finalized[0], 1);
    EXPECT_EQ(vm.ledger.live, 2);
    EXPECT_EQ(rescued->slots[0]->GetId(), 1);
    // Object 0 drops from 2 to 1, its neighbour's link being the one left, and so becomes a root
    // again. The second collection frees the pair without calling the finalizer a second time.
    rescued.Reset();
    gc().Collect(0, false, nullptr);
    EXPECT_EQ(vm.ledger.live, 0);
    EXPECT_EQ(vm.ledger.finalized[0], 1);
}

TEST_F(GCCollectorTest, FinalizerAtCountZeroRunsOnceAndMayResurrect) {
    TestObject* a = vm.Make(1);
    a->SetHasFinalizer();
    GCPtr<TestObject> keep;
    // The handle takes its count while the release to zero is still being carried out, so the
    // object has to be looked at again after its finalizer. The later Reset brings the count to
    // zero a second time, and then the object dies at once because its finalizer has already run.
    a->onFinalize = [&](TestObject* self) { keep = self; };
    a->Release();
    EXPECT_FALSE(vm.ledger.IsDestroyed(1));
    EXPECT_EQ(vm.ledger.finalized[1], 1);
    keep.Reset();
    EXPECT_TRUE(vm.ledger.IsDestroyed(1));
    EXPECT_EQ(vm.ledger.finalized[1], 1);
}

TEST_F(GCCollectorTest, InstancesDieBeforeTheirTraitsInOnePass) {
    // 0 is the traits (destroyed last), 1 and 2 its instances; all in one garbage cycle.
    std::vector<TestObject*> o = Build(3, {{1}, {0, 2}, {0}});
    // Object 0 is made first and released first, and SetDestroyLast asks for it to be destroyed
    // after the rest. Only the last entry of the list is checked, so the order of 1 and 2 remains
    // free.
    o[0]->SetDestroyLast();
    for (TestObject* x : o)
        x->Release();
    gc().Collect(0, false, nullptr);
    ASSERT_EQ(vm.ledger.destroyed.size(), 3u);
    EXPECT_EQ(vm.ledger.destroyed.back(), 0);
}

TEST_F(GCCollectorTest, PromotedObjectsWaitForTheirGeneration) {
    std::vector<TestObject*> o = Build(2, {{1}, {0}});
    GCPtr<TestObject> holder(o[0]);
    o[0]->Release();
    o[1]->Release();
    // The second argument asks for promotion, so the pair, still held from outside, moves from
    // generation 0 to generation 1.
    gc().Collect(0, true, nullptr);
    EXPECT_EQ(o[0]->GetGeneration(), 1u);
    EXPECT_EQ(o[1]->GetGeneration(), 1u);
    // Object 0 goes from 2 to 1 and is buffered in the list of its own generation. A collection of
    // generation 0 does not read that list, which is why both objects outlive the next call and
    // die only when generation 1 is collected.
    holder.Reset();
    EXPECT_EQ(gc().GetRootListCount(1), 1u);
    gc().Collect(0, false, nullptr);
    EXPECT_EQ(vm.ledger.live, 2);
    gc().Collect(1, false, nullptr);
    EXPECT_EQ(vm.ledger.live, 0);
}

TEST_F(GCCollectorTest, GenerationsStopAtTwo) {
    TestObject* a = vm.Make(1);
    GCPtr<TestObject> holder(a);
    // A collection empties the root lists, so without a new AddRef and Release the object would
    // not be visited again. Four rounds are two more than generation 2 needs, and the extra ones
    // must leave it there.
    for (int i = 0; i < 4; ++i) {
        a->AddRef();
        a->Release();
        gc().Collect(2, true, nullptr);
    }
    EXPECT_EQ(a->GetGeneration(), 2u);
    a->Release();
}

TEST_F(GCCollectorTest, OldObjectReachedFromAYoungRootIsNotCollectedEarly) {
    // o1 (generation 1) is held only through young garbage o0; a young collection leaves it
    // for its own generation.
    TestObject* old = vm.Make(10);
    old->AddRef();
    old->Release();
    gc().Collect(0, true, nullptr);
    ASSERT_EQ(old->GetGeneration(), 1u);
    std::vector<TestObject*> young = Build(2, {{1}, {0}});
    // After the release on the next line the slot of young[0] holds the only count on old. The
    // young collection destroys young[0], yet old must still be there afterwards and go only with
    // the collection that covers its generation.
    young[0]->Link(old);
    old->Release();
    young[0]->Release();
    young[1]->Release();
    gc().Collect(0, false, nullptr);
    EXPECT_TRUE(vm.ledger.IsDestroyed(0));
    EXPECT_FALSE(vm.ledger.IsDestroyed(10));
    gc().Collect(2, false, nullptr);
    EXPECT_TRUE(vm.ledger.IsDestroyed(10));
}

TEST_F(GCCollectorTest, LongChainIsFreedWithoutDeepRecursion) {
    const int n = 200000;
    TestObject* head = vm.Make(0);
    TestObject* tail = head;
    // Dropping the creator's reference leaves each object held by its predecessor alone. Releasing
    // the head then frees all 200,000 by counting, with no collection. A destructor that freed its
    // successor by a nested call would go 200,000 calls deep and run out of native stack.
    for (int i = 1; i < n; ++i) {
        TestObject* next = vm.Make(i);
        tail->Link(next);
        next->Release();
        tail = next;
    }
    head->Release();
    EXPECT_EQ(vm.ledger.live, 0);
}

TEST_F(GCCollectorTest, CollectionRequestedDuringOneIsRefused) {
    std::vector<TestObject*> o = Build(2, {{1}, {0}});
    bool refused = false;
    o[0]->onDestroy = [&](TestObject*) {
        GCStats inner;
        // The 99 is a marker: a refused call must still reset the statistics it was handed, so a
        // caller does not take old numbers for the result of this call.
        inner.rootsProcessed = 99;
        refused = !gc().Collect(0, false, &inner) && inner.rootsProcessed == 0;
    };
    o[0]->Release();
    o[1]->Release();
    EXPECT_TRUE(gc().Collect(0, false, nullptr));
    EXPECT_TRUE(refused);
}

TEST_F(GCCollectorTest, DeferredReleasesRunAfterTheCollection) {
    struct Item : GCDeferredRelease {
        bool* released;
        explicit Item(bool* r) : released(r) {}
        ~Item() override { *released = true; }
    };
    bool released = false;
    std::vector<TestObject*> o = Build(2, {{1}, {0}});
    o[0]->onDestroy = [&](TestObject*) {
        // The item is born with one count and DeferRelease adds the collector's. After the item's
        // own Release the collector is its only holder, so the destructor, which sets the flag,
        // runs when the collector lets go after the pass. The flag lives in the test's frame and
        // has to outlast that moment.
        Item* item = new Item(&released);
        gc().DeferRelease(item);
        item->Release(); // the collector holds its own reference now
        EXPECT_FALSE(released);
    };
    o[0]->Release();
    o[1]->Release();
    gc().Collect(0, false, nullptr);
    EXPECT_TRUE(released);
    EXPECT_TRUE(gc().GetFlags() & GCCollector::kFlagDeferredRan);
}

TEST_F(GCCollectorTest, StatisticsAndListener) {
    struct Listener : GCListener {
        std::vector<uint32_t> calls;
        void RootsProcessed(uint32_t n) override { calls.push_back(n); }
        void ObjectsCollected(uint32_t n) override { calls.push_back(n); }
    };
    Listener listener;
    std::vector<TestObject*> o = Build(3, {{1}, {2}, {0}});
    for (TestObject* x : o)
        x->Release();
    GCStats stats;
    stats.listener = &listener;
    gc().Collect(1, false, &stats);
    // The first root popped pulls the other two off their root list.
    EXPECT_EQ(stats.rootsProcessed, 1u);
    EXPECT_EQ(stats.objectsFreed, 3u);
    // The two numbers measure different things: the ring of three gives 3 objects freed but 1
    // collected, and it is the second that the listener hears. Collecting up to generation 1
    // covers generations 0 and 1, hence 2 below.
    EXPECT_EQ(stats.objectsCollected, 1u);
    EXPECT_EQ(stats.nodesScanned, 3u);
    EXPECT_EQ(stats.generations, 2u);
    EXPECT_EQ(listener.calls, (std::vector<uint32_t>{1, 1}));
}

TEST_F(GCCollectorTest, PinnedCountNeverWrapsIntoTheFlags) {
    TestObject* a = vm.Make(1);
    a->SetHasFinalizer();
    WeakProxy* proxy = a->GetWeakProxy();
    uint32_t flags = a->GetRefWord() & ~GCObject::kCountMask;
    // The object starts with one count and the loop adds kCountMask + 9 more, so plain addition
    // would reach kCountMask + 10 and carry into the state bits above the count. The count has to
    // stop at its limit instead, and from then on the object is pinned.
    for (uint32_t i = 1; i < GCObject::kCountMask + 10; ++i)
        a->AddRef();
    EXPECT_TRUE(a->IsPinned());
    EXPECT_EQ(a->GetRefWord() & ~GCObject::kCountMask, flags & GCObject::kAddRefMask);
    EXPECT_FALSE(a->IsBuffered());
    // Releases can no longer free it: its true count is unknown.
    for (int i = 0; i < 100; ++i)
        a->Release();
    EXPECT_TRUE(a->IsPinned());
    EXPECT_FALSE(vm.ledger.IsDestroyed(1));
    // A collection treats it as held from outside.
    gc().Collect(2, false, nullptr);
    EXPECT_FALSE(vm.ledger.IsDestroyed(1));
    EXPECT_EQ(proxy->target, a);
    // The proxy was handed out with a count for the caller, and that count is separate from the
    // object's pinned one, so it is given back here as usual.
    proxy->Release();
    // The test's own clean-up: a pinned object is freed only by hand.
    GCObject::Free(a);
}

TEST_F(GCCollectorTest, WeakProxyIsSharedAndClearedWhenTheObjectDies) {
    TestObject* a = vm.Make(1);
    WeakProxy* p1 = a->GetWeakProxy();
    WeakProxy* p2 = a->GetWeakProxy();
    EXPECT_EQ(p1, p2);
    EXPECT_EQ(p1->count, 3u); // the table's and two callers'
    EXPECT_TRUE(a->GetRefWord() & GCObject::kHasWeakProxy);
    EXPECT_EQ(gc().GetWeakProxyCount(), 1u);
    // The object's death clears the target and drops the table's count, from 3 to 2. The proxy
    // itself lives on for its two callers, who can still read the empty target and must each
    // release their own count.
    a->Release();
    EXPECT_EQ(p1->target, nullptr);
    EXPECT_EQ(p1->count, 2u);
    EXPECT_EQ(gc().GetWeakProxyCount(), 0u);
    p1->Release();
    p2->Release();
}

TEST_F(GCCollectorTest, WeakProxyOfGarbageIsClearedByTheCollection) {
    std::vector<TestObject*> o = Build(2, {{1}, {0}});
    WeakProxy* proxy = o[1]->GetWeakProxy();
    o[0]->Release();
    o[1]->Release();
    gc().Collect(0, false, nullptr);
    EXPECT_EQ(proxy->target, nullptr);
    // The remaining count is the test's own. Had the collection left the table's entry in place,
    // the count would be 2 and the table would keep a proxy for a dead object.
    EXPECT_EQ(proxy->count, 1u);
    proxy->Release();
}

// An object whose count reached zero is dead while it waits in the free queue behind the
// destructor that released it: its weak handle reads empty and a weak value turns undefined, so
// nothing takes a new count on it (that queued it a second time, or as a root, and the queue's
// links then ran through live objects).
TEST_F(GCCollectorTest, AnObjectWaitingInTheFreeQueueIsDeadToWeakReaders) {
    TestObject* owner = vm.Make(0);
    TestObject* reader = vm.Make(1);
    TestObject* target = vm.Make(2);
    owner->Link(reader); // slot 0
    owner->Link(target); // slot 1, released first when the owner dies
    reader->Release();
    WeakProxy* proxy = target->GetWeakProxy();
    AS3Value weak;
    weak.SetObject(target);
    // A strong value would keep the target alive after its owner. Made weak, it gives up its
    // count, so once the creator's reference is released too, slot 1 of the owner is the only
    // thing holding the target.
    ASSERT_TRUE(weak.MakeWeak());
    target->Release();
    bool read = false;
    reader->onDestroy = [&](TestObject*) {
        read = true;
        ASSERT_FALSE(vm.ledger.IsDestroyed(2)) << "the target waits behind this destructor";
        EXPECT_EQ(proxy->Get(), nullptr);
        EXPECT_FALSE(weak.IsWeakTargetAlive());
        // Turning a weak value strong normally takes a count. On a dead target it must yield a
        // value that is no object, as a new count would revive something already waiting to be
        // freed.
        weak.MakeStrong();
        EXPECT_FALSE(weak.IsObject());
    };
    owner->Release();
    EXPECT_TRUE(read);
    EXPECT_EQ(vm.ledger.live, 0);
    EXPECT_EQ(proxy->target, nullptr);
    proxy->Release();
}

TEST_F(GCCollectorTest, GenerationChoiceFollowsTheCollectionCounter) {
    struct Case {
        uint32_t n, generation;
        bool promote;
    };
    // With the default periods, counters divisible by 5 choose generation 1 and those divisible by
    // 10 choose generation 2, so 10 and 20 take the older one although 5 divides them too. Counter
    // 0 is divisible by both but must stay with generation 0, without promotion.
    const Case cases[] = {{0, 0, false}, {1, 0, false}, {4, 0, false}, {5, 1, true}, {10, 2, true},
                          {15, 1, true}, {20, 2, true}, {7, 0, false}, {25, 1, true}};
    for (const Case& c : cases) {
        uint32_t g;
        bool p;
        gc().ChooseGeneration(c.n, &g, &p);
        EXPECT_EQ(g, c.generation) << c.n;
        EXPECT_EQ(p, c.promote) << c.n;
    }
}

// Live objects buffered as roots: n objects each released from 2 to 1 reference.
std::vector<GCPtr<TestObject>> MakeLiveRoots(FakeVM& vm, int n, int firstId) {
    std::vector<GCPtr<TestObject>> held;
    for (int i = 0; i < n; ++i) {
        TestObject* o = vm.Make(firstId + i);
        held.emplace_back(o);
        o->Release();
    }
    // AddRef turns an object black and a release that leaves a count turns it purple. Going over
    // all of them once more therefore leaves them purple roots, each with its handle's single
    // count, whatever moving the handles inside the growing vector did before.
    for (auto& h : held) {
        h->AddRef();
        h->Release();
    }
    return held;
}

TEST_F(GCCollectorTest, FirstCollectionRunsWhenRootsExceedTheThreshold) {
    uint32_t frame = 0, id = 0;
    // The default threshold is 1,000 and has to be exceeded, not reached: 1,000 roots stay
    // untouched for three frames, and one more sets off the collection in the next frame.
    auto held = MakeLiveRoots(vm, 1000, 0);
    for (int i = 0; i < 3; ++i)
        gc().AdvanceFrame(&frame, &id, nullptr);
    EXPECT_EQ(gc().GetPolicy().collectionCounter, 0u);
    auto more = MakeLiveRoots(vm, 1, 5000);
    gc().AdvanceFrame(&frame, &id, nullptr);
    EXPECT_EQ(gc().GetPolicy().collectionCounter, 1u);
    EXPECT_EQ(gc().GetRootCount(2), 0u);
}

TEST_F(GCCollectorTest, ThresholdFollowsWhatACollectionLeft) {
    auto held = MakeLiveRoots(vm, 1400, 0);
    for (int i = 0; i < 50; ++i) {
        TestObject* a = vm.Make(10000 + 2 * i);
        TestObject* b = vm.Make(10001 + 2 * i);
        a->Link(b);
        b->Link(a);
        a->Release();
        b->Release();
    }
    // The 1,400 live roots and 50 garbage pairs make 1,400 + 100 = 1,500. The collection takes
    // away the 100, and the threshold settles at the 1,400 that were left, so the same live
    // objects do not cause another collection at once.
    ASSERT_EQ(gc().GetRootCount(0), 1500u);
    uint32_t frame = 0, id = 0;
    gc().AdvanceFrame(&frame, &id, nullptr);
    const GCCollector::Policy& p = gc().GetPolicy();
    EXPECT_EQ(p.collectionCounter, 1u);
    EXPECT_EQ(p.lastCollected, 100u);
    EXPECT_EQ(p.threshold, 1400u);
    EXPECT_EQ(p.peak, 1500u);
    EXPECT_EQ(p.framesSinceCollection, 0u);
    EXPECT_EQ(frame, 0u);
    EXPECT_EQ(id, p.lastCollectionId);
}

TEST_F(GCCollectorTest, SuspendedCollectorNeverCollectsInAdvanceFrame) {
    auto held = MakeLiveRoots(vm, 3000, 0);
    gc().Suspend(true);
    uint32_t frame = 0, id = 0;
    for (int i = 0; i < 20; ++i)
        gc().AdvanceFrame(&frame, &id, nullptr);
    EXPECT_EQ(gc().GetPolicy().collectionCounter, 0u);
    // The roots were kept while the collector was suspended, and 3,000 of them are well over the
    // threshold, so the first frame after the resumption collects.
    gc().Suspend(false);
    gc().AdvanceFrame(&frame, &id, nullptr);
    EXPECT_EQ(gc().GetPolicy().collectionCounter, 1u);
}

TEST_F(GCCollectorTest, SecondCallerInTheSameFrameDoesNotAdvance) {
    // Each caller keeps its own frame number and collection id. The second caller starts from old
    // values, so its call only brings it up to date: frameB becomes 1 while the collector's
    // counter stays where it was.
    uint32_t frameA = 0, idA = 0, frameB = 0, idB = 0;
    gc().AdvanceFrame(&frameA, &idA, nullptr);
    EXPECT_EQ(gc().GetPolicy().checkCounter, 1u);
    gc().AdvanceFrame(&frameB, &idB, nullptr);
    EXPECT_EQ(gc().GetPolicy().checkCounter, 1u);
    EXPECT_EQ(frameB, 1u);
}

TEST_F(GCCollectorTest, FrameBudgetCollectsAboveTheBaseThreshold) {
    // The first two numbers are the frame budget and the base threshold, and -1 selects a default.
    // With 11 roots, one over the base of 10, the first two frames pass and the third collects.
    gc().SetParams(3, 10, -1, -1, -1);
    gc().GetPolicy().threshold = 100000; // only the budget can trigger
    auto held = MakeLiveRoots(vm, 11, 0);
    uint32_t frame = 0, id = 0;
    gc().AdvanceFrame(&frame, &id, nullptr);
    gc().AdvanceFrame(&frame, &id, nullptr);
    EXPECT_EQ(gc().GetPolicy().collectionCounter, 0u);
    gc().AdvanceFrame(&frame, &id, nullptr);
    EXPECT_EQ(gc().GetPolicy().collectionCounter, 1u);
    gc().SetParams(-1, -1, -1, -1, -1);
    EXPECT_EQ(gc().GetPolicy().baseThreshold, 1000u);
    EXPECT_EQ(gc().GetPolicy().fullPeriod, 10u);
}

TEST_F(GCCollectorTest, PeriodsBelowOneTakeTheDefaults) {
    // A budget or threshold of zero is taken as given, but a period is a divisor and cannot be
    // zero or negative, so 0 and -7 both fall back to the defaults.
    gc().SetParams(0, 0, 0, 0, -7);
    EXPECT_EQ(gc().GetPolicy().frameBudget, 0u);
    EXPECT_EQ(gc().GetPolicy().baseThreshold, 0u);
    EXPECT_EQ(gc().GetPolicy().promotionPeriod, 5u);
    EXPECT_EQ(gc().GetPolicy().middlePeriod, 5u);
    EXPECT_EQ(gc().GetPolicy().fullPeriod, 10u);
    // The periodic choice divides the run counter by them once it is past zero.
    gc().ForceCollect(nullptr, GCCollector::kForceFull2);
    ASSERT_EQ(gc().GetPolicy().collectionCounter, 1u);
    gc().ForceCollect(nullptr, 0);
    EXPECT_EQ(gc().GetPolicy().framesSinceCollection, 0u);
}

TEST_F(GCCollectorTest, ForcedFullCollectionReachesTheOldestGeneration) {
    std::vector<TestObject*> o = Build(2, {{1}, {0}});
    GCPtr<TestObject> holder(o[0]);
    o[0]->Release();
    o[1]->Release();
    for (int i = 0; i < 2; ++i) {
        o[0]->AddRef();
        o[0]->Release();
        gc().Collect(2, true, nullptr);
    }
    ASSERT_EQ(o[0]->GetGeneration(), 2u);
    holder.Reset();
    // Two promoting rounds have put the pair in generation 2, where a forced collection of
    // generation 0 does not reach it. Only the full one does, and only that one moves the
    // collection counter.
    gc().ForceCollect(nullptr, GCCollector::kForceGen0);
    EXPECT_EQ(vm.ledger.live, 2);
    gc().ForceCollect(nullptr, GCCollector::kForceFull2);
    EXPECT_EQ(vm.ledger.live, 0);
    EXPECT_EQ(gc().GetPolicy().collectionCounter, 1u);
    EXPECT_EQ(gc().GetPolicy().framesSinceCollection, 0u);
    // A suspended collector refuses; an unmatched resumption changes nothing.
    gc().Suspend(false);
    EXPECT_EQ(gc().GetPolicy().suspend, 0u);
    gc().Suspend(true);
    TestObject* a = vm.Make(50);
    a->Link(a);
    a->Release();
    gc().ForceCollect(nullptr, GCCollector::kForceFull2);
    EXPECT_EQ(vm.ledger.live, 1);
    gc().Suspend(false);
}

TEST_F(GCCollectorTest, ForcedGenerationTurnsPromotionOff) {
    TestObject* a = vm.Make(1);
    GCPtr<TestObject> holder(a);
    a->Release();
    // At counter 5 the periodic choice is generation 1 with promotion. The first forced call names
    // generation 1 itself and leaves the survivor in generation 0; the second passes no flag and
    // takes the periodic choice, which promotes it.
    gc().GetPolicy().collectionCounter = 5; // the periodic choice would promote
    a->AddRef();
    a->Release();
    gc().ForceCollect(nullptr, GCCollector::kForceGen1);
    EXPECT_EQ(a->GetGeneration(), 0u);
    a->AddRef();
    a->Release();
    gc().ForceCollect(nullptr, 0); // the periodic choice: generation 1, promoted
    EXPECT_EQ(a->GetGeneration(), 1u);
    EXPECT_EQ(gc().GetPolicy().collectionCounter, 5u);
}

TEST_F(GCCollectorTest, PointerAssignmentRules) {
    TestObject* a = vm.Make(1);
    TestObject* b = vm.Make(2);
    GCPtr<TestObject> p(a);
    EXPECT_EQ(a->GetRefCount(), 2u);
    p = a; // the same pointer: nothing
    EXPECT_EQ(a->GetRefCount(), 2u);
    GCPtr<TestObject> q(b);
    // The assignment releases a, back to 1, and takes a count on b, which is then held by its
    // creator, q and p.
    p = q;
    EXPECT_EQ(a->GetRefCount(), 1u);
    EXPECT_EQ(b->GetRefCount(), 3u);
    // A tagged word is only untagged on release.
    GCCollector::TagChild(nullptr, p.GetSlot());
    EXPECT_TRUE(p.IsTagged());
    EXPECT_EQ(p.Get(), b);
    // Resetting a tagged handle clears the word without a release, so b keeps a count that no
    // handle owns. The two releases below give up that one and the creator's, and the last goes
    // with q.
    p.Reset();
    EXPECT_EQ(b->GetRefCount(), 3u);
    b->Release();
    b->Release(); // the count the tagged word gave up
    ObjectHolder<TestObject> holder;
    holder.counted = a;
    int raw = 0;
    // Storing a raw pointer has to drop the counted one, so a falls from 2 to 1 and the holder
    // keeps no reference to it.
    holder.ResetWith(&raw);
    EXPECT_EQ(holder.raw, &raw);
    EXPECT_FALSE(holder.counted);
    EXPECT_EQ(a->GetRefCount(), 1u);
    a->Release();
}

TEST_F(GCCollectorTest, CollectorDestructionFreesRemainingCycles) {
    FakeVM other;
    TestObject* a = other.Make(1);
    TestObject* b = other.Make(2);
    a->Link(b);
    b->Link(a);
    a->Release();
    b->Release();
    EXPECT_EQ(other.ledger.live, 2);
    other.publicNs.Reset(); // nothing may outlive the collector
    // No Collect is called here. Dropping the last reference to the collector has to free the
    // pair, whose counts would otherwise keep both objects alive for good.
    other.collector = nullptr;
    EXPECT_EQ(other.ledger.live, 0);
}

TEST_F(GCCollectorTest, RandomGraphsFreeEverythingUnreachableAndNothingElse) {
    uint32_t seed = 12345;
    // The fixed seed makes every run build the same graphs, so a failing round can be repeated.
    // The high bits are used, giving 0 to 32,767, as the low bits of such a generator repeat
    // quickly.
    auto next = [&]() { return seed = seed * 1103515245 + 12345, (seed >> 16) & 0x7FFF; };
    for (int round = 0; round < 30; ++round) {
        const int n = 40;
        std::vector<TestObject*> o;
        int base = round * 1000;
        for (int i = 0; i < n; ++i)
            o.push_back(vm.Make(base + i));
        // Each object gets 0 to 3 links to objects picked at random, so self links and repeated
        // links occur as well.
        for (int i = 0; i < n; ++i)
            for (int k = 0, links = int(next() % 4); k < links; ++k)
                o[i]->Link(o[next() % n]);
        // A few outside holders.
        std::vector<GCPtr<TestObject>> holders;
        for (int k = 0; k < 3; ++k)
            holders.emplace_back(o[next() % n]);
        // The expected result comes from a plain search that starts at the holders and follows the
        // slots. It must run before the creators' references go, because after that some pointers
        // in o lead to dead objects.
        std::vector<bool> reachable(n, false);
        std::vector<int> stack;
        for (auto& h : holders)
            stack.push_back(h->GetId() - base);
        while (!stack.empty()) {
            int i = stack.back();
            stack.pop_back();
            if (reachable[i])
                continue;
            reachable[i] = true;
            for (auto& s : o[i]->slots)
                if (s)
                    stack.push_back(s->GetId() - base);
        }
        // Objects without any incoming link die right here by counting, so from this point the
        // test goes by ids and no longer reads through o.
        for (TestObject* x : o)
            x->Release();
        // The first collection varies its generation and promotion from round to round, so objects
        // of several ages remain. The full one after it must still bring every round to the same
        // result.
        gc().Collect(uint32_t(round % 3), round % 2 == 0, nullptr);
        gc().Collect(2, false, nullptr);
        // Equality checks both directions: a leaked unreachable object and a reachable one freed
        // too early both fail here.
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(vm.ledger.IsDestroyed(base + i), !reachable[i]) << round << " " << i;
        holders.clear();
        gc().Collect(2, false, nullptr);
        for (int i = 0; i < n; ++i)
            EXPECT_TRUE(vm.ledger.IsDestroyed(base + i));
    }
}

} // namespace
