// Reference counts of both families, heap placement of counted classes, and Ptr.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "kernel/heap/Memory.h"
#include "kernel/ref/Ptr.h"
#include "kernel/ref/RefCount.h"

using namespace Rediduduv;

namespace {

// Atomic because the destructor may run on whichever thread drops the last reference. The tests
// share this counter, so those that check it reset it first.
std::atomic<int> sharedDestroyed{0};

class SharedThing : public RefCountBase<SharedThing, 2> {
public:
    ~SharedThing() override { sharedDestroyed.fetch_add(1); }
    int value = 7;
};

// A plain int is enough here, as these objects are created and released on the test's own thread
// only.
int localDestroyed = 0;

class LocalThing : public RefCountBaseNTS<LocalThing, 65> {
public:
    ~LocalThing() override { ++localDestroyed; }
};

// Virtual calls from a base destructor must reach the base, not the half-destroyed derived.
struct Reporter : RefCountBaseNTS<Reporter, 2> {
    explicit Reporter(int* seen) : seen_(seen) {}
    // Stores the result of the virtual call through the caller's pointer, because the object
    // itself is gone by the time the test looks. The pointed-to int must outlive the object.
    ~Reporter() override { *seen_ = Kind(); }
    virtual int Kind() const { return 1; }
    int* seen_;
};
struct DerivedReporter : Reporter {
    using Reporter::Reporter;
    int Kind() const override { return 2; }
};

} // namespace

TEST(RefCount, StartsAtOneAndLastReleaseDestroys) {
    localDestroyed = 0;
    LocalThing* thing = new LocalThing;
    ASSERT_NE(thing, nullptr);
    // The creator already owns one reference, so a new object is paired with one Release and no
    // AddRef.
    EXPECT_EQ(thing->GetRefCount(), 1);
    thing->AddRef();
    EXPECT_EQ(thing->GetRefCount(), 2);
    thing->Release();
    EXPECT_EQ(localDestroyed, 0);
    thing->Release();
    EXPECT_EQ(localDestroyed, 1);
}

TEST(RefCount, ObjectsLiveInTheHeapsTheyAskFor) {
    SharedThing* inGlobal = new SharedThing;
    ASSERT_NE(inGlobal, nullptr);
    EXPECT_EQ(Memory::HeapOfAddress(inGlobal), GetGlobalHeap());

    HeapDesc desc;
    Heap* child = GetGlobalHeap()->CreateHeap("RefCountChild", desc);
    ASSERT_NE(child, nullptr);
    SharedThing* inChild = new (child) SharedThing;
    ASSERT_NE(inChild, nullptr);
    EXPECT_EQ(Memory::HeapOfAddress(inChild), child);
    // Placement near an existing object picks the heap that owns that object's address, here the
    // child heap, without the caller naming it.
    SharedThing* nearChild = new (RdNear, inChild) SharedThing;
    ASSERT_NE(nearChild, nullptr);
    EXPECT_EQ(Memory::HeapOfAddress(nearChild), child);

    // Both objects placed in the child heap are released before the heap itself, so nothing still
    // lives in it when its reference is dropped.
    nearChild->Release();
    inChild->Release();
    inGlobal->Release();
    child->Release();
}

TEST(RefCount, BaseDestructorSeesBaseVirtuals) {
    int seen = 0;
    (new DerivedReporter(&seen))->Release();
    // DerivedReporter's part is already destroyed when the base destructor runs, so the call
    // yields 1. A 2 would mean it still reached the derived override.
    EXPECT_EQ(seen, 1);
}

TEST(RefCount, RacingLastReleasesDestroyOnce) {
    // A race shows itself only by chance, so the same two-thread release is repeated many times.
    for (int round = 0; round < 200; ++round) {
        sharedDestroyed = 0;
        SharedThing* thing = new SharedThing;
        ASSERT_NE(thing, nullptr);
        thing->AddRef();
        // Both threads spin on this flag so that their releases overlap. Without it the first
        // could finish before the second had even started.
        std::atomic<bool> go{false};
        auto release = [&] {
            while (!go.load())
                ;
            thing->Release();
        };
        std::thread a(release), b(release);
        go = true;
        a.join();
        b.join();
        // Read only after both joins. Zero would mean that neither release saw the count reach
        // zero, and two that both did.
        ASSERT_EQ(sharedDestroyed.load(), 1);
    }
}

TEST(RefCount, ManyThreadsBalanceTheCount) {
    sharedDestroyed = 0;
    SharedThing* thing = new SharedThing;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The creator's reference stays in place throughout, so the count never falls below one
        // while the four threads make 80000 balanced pairs. A lost update would show as a final
        // count other than 1.
        threads.emplace_back([thing] {
            for (int i = 0; i < 20000; ++i) {
                thing->AddRef();
                thing->Release();
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(thing->GetRefCount(), 1);
    EXPECT_EQ(sharedDestroyed.load(), 0);
    thing->Release();
    EXPECT_EQ(sharedDestroyed.load(), 1);
}

TEST(Ptr, HoldsOneReferenceAndCopiesShareIt) {
    localDestroyed = 0;
    LocalThing* raw = new LocalThing;
    {
        // Building a Ptr from a raw pointer adds a reference and leaves the creator's own in
        // place, hence 2.
        Ptr<LocalThing> a(raw);
        EXPECT_EQ(raw->GetRefCount(), 2);
        Ptr<LocalThing> b = a;
        EXPECT_EQ(raw->GetRefCount(), 3);
        // A move hands over the reference instead of adding one: the count stays at 3 and the
        // source becomes null.
        Ptr<LocalThing> c = std::move(b);
        EXPECT_EQ(b.Get(), nullptr);
        EXPECT_EQ(raw->GetRefCount(), 3);
        // Gives up the creator's reference, leaving those of a and c. The end of the scope drops
        // both, and the object dies there.
        raw->Release();
        EXPECT_EQ(raw->GetRefCount(), 2);
    }
    EXPECT_EQ(localDestroyed, 1);
}

TEST(Ptr, SelfAssignmentKeepsTheObject) {
    localDestroyed = 0;
    // Adopting adds nothing, so p is the sole owner. Any assignment that released the old object
    // before taking the new one would destroy it in the steps below.
    Ptr<LocalThing> p = AdoptRef(new LocalThing);
    ASSERT_EQ(p->GetRefCount(), 1);
    Ptr<LocalThing>& alias = p;
    p = alias;
    EXPECT_EQ(localDestroyed, 0);
    EXPECT_EQ(p->GetRefCount(), 1);
    p = p.Get();
    EXPECT_EQ(localDestroyed, 0);
    EXPECT_EQ(p->GetRefCount(), 1);
    p = nullptr;
    EXPECT_EQ(localDestroyed, 1);
}

TEST(Ptr, AdoptTakesTheCallersReferenceAndDropsTheOld) {
    localDestroyed = 0;
    Ptr<LocalThing> p = MakePtr<LocalThing>();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetRefCount(), 1);
    LocalThing* second = new LocalThing;
    // The new object's existing reference is taken over as it is, and the one held before is
    // released, which destroys the first object.
    p.Adopt(second);
    EXPECT_EQ(localDestroyed, 1);
    EXPECT_EQ(second->GetRefCount(), 1);
    // Detaching empties the pointer without releasing, so the duty to call Release passes to the
    // caller.
    LocalThing* detached = p.Detach();
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(detached, second);
    detached->Release();
    EXPECT_EQ(localDestroyed, 2);
}
