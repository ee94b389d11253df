// The name-table design on a table whose hash the test chooses: growth, chains sharing a home,
// displaced entries, capacity requests, refused growth and a long random run against a model.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

#include "as2/table/NameTable.h"
#include "support/fakes/ForwardingTestHeap.h"

using namespace Rediduduv;
using namespace Rediduduv::AS2;

namespace {

struct KeyEntry {
    uint64_t key;
    uint64_t hash; // injected
    uint64_t value;
};

struct KeyTraits {
    using Entry = KeyEntry;
    static uint64_t Hash(const Entry& e) { return e.hash; }
    static void ReleaseRemoved(Entry&) {}
    static void ReleaseDestroyed(Entry&) {}
};

class TestTable : public NameTable<KeyTraits> {
public:
    ~TestTable() { Destroy(); }
    int64_t FindKey(uint64_t key, uint64_t hash) const {
        return Find(hash, [key](const KeyEntry& e) { return e.key == key; });
    }
    bool Put(Heap* heap, uint64_t key, uint64_t hash, uint64_t value) {
        int64_t i = FindKey(key, hash);
        if (i >= 0) {
            At(i).value = value;
            return true;
        }
        KeyEntry* e = InsertSlot(heap, hash);
        if (!e)
            return false;
        *e = {key, hash, value};
        return true;
    }
    bool Erase(uint64_t key, uint64_t hash) {
        int64_t i = FindKey(key, hash);
        if (i < 0)
            return false;
        RemoveAt(i);
        return true;
    }
};

class RefusingHeap : public ForwardingTestHeap {
public:
    RefusingHeap() : ForwardingTestHeap("name table test") {}
    bool refuse = false;

protected:
    bool Refuses() override { return refuse; }
};

// The layout's invariants: every used bucket lies on the chain that starts at its own home, a
// chain's head is at its home, chains end, and the count is the number of used buckets.
void ExpectChainsSound(const TestTable& t) {
    if (!t.Exists())
        return;
    int64_t capacity = int64_t(t.GetCapacity());
    std::vector<uint8_t> reached(size_t(capacity), 0);
    size_t reachedCount = 0;
    for (int64_t home = 0; home < capacity; ++home) {
        if (!t.IsUsed(home) || t.HomeOf(home) != home)
            continue;
        int64_t steps = 0;
        for (int64_t i = home; i != TestTable::kEndOfChain; i = t.BucketAt(i).next) {
            ASSERT_GE(i, 0);
            ASSERT_LT(i, capacity);
            ASSERT_TRUE(t.IsUsed(i)) << "chain of " << home << " runs into a free bucket";
            ASSERT_EQ(t.HomeOf(i), home) << "bucket " << i << " on a foreign chain";
            ASSERT_EQ(reached[size_t(i)], 0) << "bucket " << i << " reached twice";
            reached[size_t(i)] = 1;
            ++reachedCount;
            ASSERT_LE(++steps, capacity);
        }
    }
    int64_t used = 0;
    for (int64_t i = 0; i < capacity; ++i)
        used += t.IsUsed(i) ? 1 : 0;
    EXPECT_EQ(size_t(used), t.GetCount());
    EXPECT_EQ(reachedCount, size_t(used)) << "a used bucket is on no chain from its home";
}

} // namespace

// The growth rule: count x 5 > buckets x 4 before an insert doubles the table.
TEST(AS2NameTable, SeventhEntryFitsEighthGrows) {
    TestTable t;
    EXPECT_EQ(t.GetCapacity(), 0u);
    for (uint64_t k = 0; k < 7; ++k)
        ASSERT_TRUE(t.Put(nullptr, k, k * 8, k)); // all share home 0
    EXPECT_EQ(t.GetCapacity(), 8u);
    ExpectChainsSound(t);
    ASSERT_TRUE(t.Put(nullptr, 7, 56, 7));
    EXPECT_EQ(t.GetCapacity(), 16u);
    EXPECT_EQ(t.GetCount(), 8u);
    for (uint64_t k = 0; k < 8; ++k)
        EXPECT_GE(t.FindKey(k, k * 8), 0);
    ExpectChainsSound(t);
}

// Two keys with one home: removing either keeps the other reachable, in both orders.
TEST(AS2NameTable, SharedHomeSurvivesEitherRemoval) {
    for (bool firstGoesFirst : {true, false}) {
        SCOPED_TRACE(firstGoesFirst);
        TestTable t;
        ASSERT_TRUE(t.Put(nullptr, 1, 3, 10));
        ASSERT_TRUE(t.Put(nullptr, 2, 11, 20)); // 11 & 7 == 3
        // The newer key heads the chain at the home; the older one moved on.
        EXPECT_EQ(t.FindKey(2, 11), 3);
        EXPECT_EQ(t.BucketAt(3).next, t.FindKey(1, 3));
        uint64_t gone = firstGoesFirst ? 1 : 2, kept = firstGoesFirst ? 2 : 1;
        uint64_t goneHash = firstGoesFirst ? 3 : 11, keptHash = firstGoesFirst ? 11 : 3;
        ASSERT_TRUE(t.Erase(gone, goneHash));
        EXPECT_LT(t.FindKey(gone, goneHash), 0);
        int64_t i = t.FindKey(kept, keptHash);
        ASSERT_EQ(i, 3); // the survivor sits in the home bucket
        EXPECT_EQ(t.At(i).value, kept * 10);
        EXPECT_EQ(t.GetCount(), 1u);
        ExpectChainsSound(t);
    }
}

// A key whose home holds an entry of another chain displaces it; both stay reachable.
TEST(AS2NameTable, DisplacedEntryOfAnotherChainStaysReachable) {
    TestTable t;
    ASSERT_TRUE(t.Put(nullptr, 1, 1, 1)); // home 1, bucket 1
    ASSERT_TRUE(t.Put(nullptr, 2, 1, 2)); // home 1: key 1 moves to bucket 2
    ASSERT_EQ(t.FindKey(1, 1), 2);
    ASSERT_TRUE(t.Put(nullptr, 3, 2, 3)); // home 2, held by key 1 of chain 1
    EXPECT_EQ(t.FindKey(3, 2), 2);
    int64_t moved = t.FindKey(1, 1);
    EXPECT_EQ(moved, 3);
    EXPECT_EQ(t.BucketAt(1).next, moved); // predecessor re-linked
    EXPECT_EQ(t.BucketAt(2).next, TestTable::kEndOfChain);
    EXPECT_GE(t.FindKey(2, 1), 0);
    ExpectChainsSound(t);
    // Removing from the middle of the moved chain and the displacing key.
    ASSERT_TRUE(t.Erase(1, 1));
    ASSERT_TRUE(t.Erase(3, 2));
    EXPECT_GE(t.FindKey(2, 1), 0);
    ExpectChainsSound(t);
}

// Capacity requests: 0 frees; 8 buckets up to 8, then the next power of two; entries survive.
TEST(AS2NameTable, CapacityRequests) {
    struct Case {
        size_t request;
        size_t buckets;
    };
    const Case cases[] = {{1, 8}, {7, 8}, {8, 8}, {9, 16}, {16, 16}, {17, 32}, {100, 128}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        TestTable t;
        ASSERT_TRUE(t.Put(nullptr, 5, 5, 50));
        ASSERT_TRUE(t.SetCapacity(nullptr, c.request));
        EXPECT_EQ(t.GetCapacity(), c.buckets);
        EXPECT_GE(t.FindKey(5, 5), 0);
        ASSERT_TRUE(t.SetCapacity(nullptr, 0));
        EXPECT_FALSE(t.Exists());
        ASSERT_TRUE(t.Put(nullptr, 6, 6, 60));
        EXPECT_EQ(t.GetCapacity(), 8u);
    }
    // A request too small for the entries changes nothing.
    TestTable t;
    for (uint64_t k = 0; k < 10; ++k)
        ASSERT_TRUE(t.Put(nullptr, k, k, k));
    EXPECT_FALSE(t.SetCapacity(nullptr, 8));
    EXPECT_EQ(t.GetCapacity(), 16u);
}

// Creation and growth the heap refuses leave the table as it was.
TEST(AS2NameTable, RefusedGrowthChangesNothing) {
    RefusingHeap heap;
    TestTable t;
    heap.refuse = true;
    EXPECT_FALSE(t.Put(&heap, 1, 1, 1));
    EXPECT_FALSE(t.Exists());
    heap.refuse = false;
    for (uint64_t k = 0; k < 7; ++k)
        ASSERT_TRUE(t.Put(&heap, k, k * 3, k));
    heap.refuse = true;
    EXPECT_FALSE(t.Put(&heap, 100, 3, 1));
    EXPECT_EQ(t.GetCount(), 7u);
    EXPECT_EQ(t.GetCapacity(), 8u);
    for (uint64_t k = 0; k < 7; ++k)
        EXPECT_GE(t.FindKey(k, k * 3), 0);
    EXPECT_TRUE(t.Put(&heap, 3, 9, 33)); // a present key needs no room
    ExpectChainsSound(t);
    heap.refuse = false;
    t.Destroy();
    EXPECT_EQ(heap.allocations, 1);
}

// Random inserts, replacements and removals with heavy home collisions, checked against a model
// and the chain invariants after every step.
TEST(AS2NameTable, RandomRunMatchesAModel) {
    std::mt19937_64 random(12345);
    TestTable t;
    std::map<uint64_t, uint64_t> model;
    auto hashOf = [](uint64_t key) { return (key * 7) % 23; };
    for (int step = 0; step < 100000; ++step) {
        uint64_t key = random() % 120;
        uint64_t hash = hashOf(key);
        if (random() % 3 != 0) {
            uint64_t value = random();
            ASSERT_TRUE(t.Put(nullptr, key, hash, value));
            model[key] = value;
        } else {
            EXPECT_EQ(t.Erase(key, hash), model.erase(key) == 1);
        }
        ASSERT_EQ(t.GetCount(), model.size());
        ExpectChainsSound(t);
        if (::testing::Test::HasFatalFailure() || ::testing::Test::HasNonfatalFailure())
            FAIL() << "at step " << step;
        uint64_t probe = random() % 120;
        int64_t i = t.FindKey(probe, hashOf(probe));
        auto it = model.find(probe);
        ASSERT_EQ(i >= 0, it != model.end());
        if (i >= 0) {
            ASSERT_EQ(t.At(i).value, it->second);
        }
    }
}
