// The cycle collector on small graphs of fake collectable objects: immediate release, roots
// buffer bookkeeping, garbage cycles, outside references, releases during a collection and a
// full roots buffer. Also the collectable member table.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "kernel/ref/CollectableMemberTable.h"
#include "kernel/ref/CycleCollector.h"
#include "support/fakes/FakeCollectable.h"

using namespace Rediduduv;
using Rediduduv::Test::FakeCollectable;
using Rediduduv::Test::FakeCountedName;

namespace {

class CycleCollectorTest : public ::testing::Test {
protected:
    FakeCollectable* Make(int id) { return new FakeCollectable(&collector, id, &destroyed); }
    bool Destroyed(int id) const { return std::count(destroyed.begin(), destroyed.end(), id) == 1; }
    std::vector<int> Sorted() const {
        std::vector<int> ids = destroyed;
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    CycleCollector collector;
    std::vector<int> destroyed;
};

class RecordingCollectListener : public CollectListener {
public:
    void OnCollected(uint32_t r, uint32_t f) override {
        roots = r;
        freed = f;
        ++calls;
    }
    uint32_t roots = 0;
    uint32_t freed = 0;
    int calls = 0;
};

} // namespace

TEST_F(CycleCollectorTest, LastReleaseDestroysObjectAndItsChildrenAtOnce) {
    FakeCollectable* a = Make(1);
    FakeCollectable* b = Make(2);
    FakeCollectable* c = Make(3);
    a->Link(b);
    b->Link(c);
    ReleaseCollectable(b); // only a holds b now
    ReleaseCollectable(c);
    EXPECT_TRUE(b->IsBuffered()) << "a release that leaves the object alive buffers it";
    EXPECT_EQ(b->GetColor(), Collectable::kPurple);

    ReleaseCollectable(a);
    EXPECT_EQ(Sorted(), (std::vector<int>{1, 2, 3}));
    // The dead objects left the roots buffer: a collection finds no root in it.
    CollectStats stats;
    EXPECT_TRUE(collector.Collect(&stats));
    EXPECT_EQ(stats.roots, 0u);
    EXPECT_EQ(collector.GetUsedRootSlots(), 0u);
    EXPECT_FALSE(collector.Collect()) << "nothing buffered";
}

TEST_F(CycleCollectorTest, LongChainIsReleasedWithoutRecursion) {
    constexpr int kLength = 200000;
    FakeCollectable* head = Make(0);
    FakeCollectable* tail = head;
    for (int i = 1; i < kLength; ++i) {
        FakeCollectable* next = Make(i);
        tail->Link(next);
        ReleaseCollectable(next);
        tail = next;
    }
    ReleaseCollectable(head);
    EXPECT_EQ(destroyed.size(), size_t(kLength));
    CollectStats stats;
    collector.Collect(&stats);
    EXPECT_EQ(stats.roots, 0u);
}

TEST_F(CycleCollectorTest, ReleaseToZeroRemovesObjectFromRootsBuffer) {
    FakeCollectable* objects[3];
    for (int i = 0; i < 3; ++i) {
        objects[i] = Make(i);
        AddRefCollectable(objects[i]);
        ReleaseCollectable(objects[i]); // alive: buffered as a possible root
        EXPECT_EQ(objects[i]->GetRootIndex(), uint32_t(i));
    }
    ASSERT_EQ(collector.GetUsedRootSlots(), 3u);

    ReleaseCollectable(objects[1]); // middle slot: becomes free
    EXPECT_TRUE(Destroyed(1));
    EXPECT_EQ(collector.GetUsedRootSlots(), 3u);
    ReleaseCollectable(objects[2]); // last slot: the buffer shrinks
    EXPECT_TRUE(Destroyed(2));
    EXPECT_EQ(collector.GetUsedRootSlots(), 2u);

    FakeCollectable* d = Make(3);
    AddRefCollectable(d);
    ReleaseCollectable(d);
    EXPECT_EQ(d->GetRootIndex(), 1u) << "the freed slot is reused first";

    CollectStats stats;
    EXPECT_TRUE(collector.Collect(&stats));
    EXPECT_EQ(stats.roots, 2u);
    EXPECT_EQ(stats.freed, 0u) << "live objects are not garbage";
    EXPECT_FALSE(objects[0]->IsBuffered());
    EXPECT_EQ(objects[0]->GetColor(), Collectable::kBlack);
    EXPECT_EQ(objects[0]->GetRefCount(), 1u);
    ReleaseCollectable(objects[0]);
    ReleaseCollectable(d);
    EXPECT_EQ(Sorted(), (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(CycleCollectorTest, CollectFreesExactlyTheGarbageCycles) {
    // Garbage: a <-> b, a self cycle s, and g -> (a) hanging off the cycle.
    FakeCollectable* a = Make(1);
    FakeCollectable* b = Make(2);
    FakeCollectable* s = Make(3);
    FakeCollectable* g = Make(4);
    a->Link(b);
    b->Link(a);
    s->Link(s);
    a->Link(g);
    // Alive: a cycle l1 <-> l2 held from outside, and k referenced by the garbage cycle and
    // from outside.
    FakeCollectable* l1 = Make(10);
    FakeCollectable* l2 = Make(11);
    FakeCollectable* k = Make(12);
    l1->Link(l2);
    l2->Link(l1);
    b->Link(k);
    l2->Link(k);

    // Drop the creators' references except l1's, which stands for the outside owner.
    for (FakeCollectable* o : {a, b, s, g, l2, k})
        ReleaseCollectable(o);
    EXPECT_TRUE(destroyed.empty());

    RecordingCollectListener listener;
    CollectStats stats;
    stats.listener = &listener;
    ASSERT_TRUE(collector.Collect(&stats));
    EXPECT_EQ(Sorted(), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(listener.calls, 1);
    EXPECT_EQ(listener.freed, 4u);
    EXPECT_EQ(listener.roots, stats.roots);

    // The survivors are black, out of the buffer, with the dead cycle's reference gone.
    EXPECT_EQ(l1->GetRefCount(), 2u); // outside + l2
    EXPECT_EQ(l2->GetRefCount(), 1u);
    EXPECT_EQ(k->GetRefCount(), 1u); // l2 only
    for (FakeCollectable* o : {l1, l2, k}) {
        EXPECT_EQ(o->GetColor(), Collectable::kBlack);
        EXPECT_FALSE(o->IsInWorkList());
    }
    EXPECT_EQ(collector.GetUsedRootSlots(), 0u);

    // Dropping the outside reference turns the live cycle into garbage too.
    ReleaseCollectable(l1);
    EXPECT_TRUE(collector.Collect());
    EXPECT_EQ(Sorted(), (std::vector<int>{1, 2, 3, 4, 10, 11, 12}));
}

TEST_F(CycleCollectorTest, OutsideReferenceKeepsBothObjectsOfACycleAlive) {
    FakeCollectable* a = Make(1);
    FakeCollectable* b = Make(2);
    a->Link(b);
    b->Link(a);
    AddRefCollectable(b); // held from outside
    ReleaseCollectable(a);
    ReleaseCollectable(b);
    ASSERT_TRUE(collector.Collect());
    EXPECT_TRUE(destroyed.empty());
    EXPECT_EQ(a->GetRefCount(), 1u);
    EXPECT_EQ(b->GetRefCount(), 2u);
    EXPECT_EQ(a->GetColor(), Collectable::kBlack);
    EXPECT_EQ(b->GetColor(), Collectable::kBlack);

    ReleaseCollectable(b);
    ASSERT_TRUE(collector.Collect());
    EXPECT_EQ(Sorted(), (std::vector<int>{1, 2}));
}

TEST_F(CycleCollectorTest, ObjectReleasedDuringMarkingDiesAfterThePass) {
    FakeCollectable* a = Make(1);
    FakeCollectable* b = Make(2);
    a->Link(b);
    b->Link(a);
    FakeCollectable* d = Make(3); // held by the test only, outside the graph
    FakeCollectable* e = Make(4); // d's child
    d->Link(e);
    ReleaseCollectable(e);
    ReleaseCollectable(a);
    ReleaseCollectable(b);

    bool dAliveInVisit = false;
    a->onVisit = [&](CollectableVisit mode) {
        if (mode != kCollectableMark || !d)
            return;
        ReleaseCollectable(d);
        d = nullptr;
        dAliveInVisit = !Destroyed(3) && !Destroyed(4);
    };
    ASSERT_TRUE(collector.Collect());
    EXPECT_TRUE(dAliveInVisit) << "nothing is destroyed while marking";
    EXPECT_EQ(Sorted(), (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(CycleCollectorTest, ObjectInWorkListReleasedDuringMarkingIsFreedOnce) {
    FakeCollectable* a = Make(1);
    FakeCollectable* b = Make(2);
    FakeCollectable* c = Make(3);
    a->Link(b);
    b->Link(a);
    a->Link(c);
    AddRefCollectable(b); // outside reference, dropped during the marking
    for (FakeCollectable* o : {a, b, c})
        ReleaseCollectable(o);

    bool dropped = false;
    c->onVisit = [&](CollectableVisit mode) {
        if (mode == kCollectableMark && !dropped) {
            dropped = true;
            ReleaseCollectable(b); // b is in the work list by now
        }
    };
    ASSERT_TRUE(collector.Collect());
    EXPECT_TRUE(dropped);
    EXPECT_EQ(Sorted(), (std::vector<int>{1, 2, 3}));
}

TEST_F(CycleCollectorTest, FullRootsBufferCollectsAndThenBuffersTheNewRoot) {
    collector.SetMaxRootPages(1);
    for (uint32_t i = 0; i < CycleCollector::kSlotsPerPage; ++i) {
        FakeCollectable* self = Make(int(i));
        self->Link(self);
        ReleaseCollectable(self); // garbage self cycle, buffered
    }
    ASSERT_EQ(collector.GetUsedRootSlots(), CycleCollector::kSlotsPerPage);
    EXPECT_TRUE(destroyed.empty());

    FakeCollectable* extra = Make(5000);
    extra->Link(extra);
    ReleaseCollectable(extra); // no room: a collection frees the self cycles first
    EXPECT_EQ(destroyed.size(), size_t(CycleCollector::kSlotsPerPage));
    EXPECT_FALSE(Destroyed(5000)) << "the object being buffered is not collected under it";
    EXPECT_TRUE(extra->IsBuffered());
    EXPECT_EQ(extra->GetRootIndex(), 0u);
    EXPECT_EQ(collector.GetRootPageCount(), 1u);

    ASSERT_TRUE(collector.Collect());
    EXPECT_TRUE(Destroyed(5000));
}

TEST_F(CycleCollectorTest, RootAddedUnderAFullBufferSurvivesItsOwnGarbageCycle) {
    collector.SetMaxRootPages(1);
    for (uint32_t i = 0; i + 1 < CycleCollector::kSlotsPerPage; ++i) {
        FakeCollectable* self = Make(int(i));
        AddRefCollectable(self); // live: survives the collection
        ReleaseCollectable(self);
    }
    FakeCollectable* x = Make(7000);
    FakeCollectable* y = Make(7001);
    x->Link(y);
    y->Link(x);
    ReleaseCollectable(x); // the last free slot
    ASSERT_EQ(collector.GetUsedRootSlots(), CycleCollector::kSlotsPerPage);
    ReleaseCollectable(y); // y wants a slot; the collection reaches y from x
    EXPECT_FALSE(Destroyed(7000));
    EXPECT_FALSE(Destroyed(7001));
    EXPECT_TRUE(y->IsBuffered());
    EXPECT_EQ(y->GetRefCount(), 1u);

    ASSERT_TRUE(collector.Collect());
    EXPECT_TRUE(Destroyed(7000));
    EXPECT_TRUE(Destroyed(7001));
    EXPECT_EQ(destroyed.size(), 2u);
}

TEST(CollectableMemberTable, CountsKeysAndObjectsThroughGrowthAndClear) {
    CycleCollector collector;
    std::vector<int> destroyed;
    std::vector<FakeCountedName> names;
    names.reserve(20);
    for (uint32_t i = 0; i < 20; ++i)
        names.emplace_back(i % 3 == 0 ? 7u : 1000u + i); // some names share a bucket
    FakeCollectable* value = new FakeCollectable(&collector, 1, &destroyed);

    {
        CollectableMemberTable<FakeCountedName> table;
        for (uint32_t i = 0; i < 20; ++i)
            ASSERT_TRUE(table.Insert(&names[i], i, i % 2 ? value : nullptr));
        EXPECT_EQ(table.GetSize(), 20u);
        EXPECT_EQ(table.GetCapacity(), 32u);
        EXPECT_EQ(value->GetRefCount(), 11u) << "growth neither adds nor drops references";
        for (uint32_t i = 0; i < 20; ++i) {
            int64_t index = table.Find(&names[i]);
            ASSERT_GE(index, 0);
            EXPECT_EQ(table.At(index).value, i);
            EXPECT_EQ(names[i].GetRefCount(), 1);
        }
        FakeCountedName absent(7);
        EXPECT_EQ(table.Find(&absent), -1);

        // Assigning the same object keeps it alive across the swap.
        int64_t index = table.Find(&names[1]);
        table.Assign(index, 99, value);
        EXPECT_EQ(value->GetRefCount(), 11u);
        ASSERT_TRUE(table.Insert(&names[1], 5, nullptr)); // present: assigned
        EXPECT_EQ(table.At(table.Find(&names[1])).value, 5u);
        EXPECT_EQ(names[1].GetRefCount(), 1);
        EXPECT_EQ(value->GetRefCount(), 10u);

        EXPECT_TRUE(table.Remove(&names[3]));
        EXPECT_EQ(names[3].GetRefCount(), 0);
        EXPECT_EQ(value->GetRefCount(), 9u);
        EXPECT_EQ(table.Find(&names[3]), -1);
    }
    for (const FakeCountedName& name : names)
        EXPECT_EQ(name.GetRefCount(), 0);
    EXPECT_EQ(value->GetRefCount(), 1u);
    ReleaseCollectable(value);
    EXPECT_EQ(destroyed, (std::vector<int>{1}));
}
