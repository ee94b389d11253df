/*
 * Tests the hash helpers first and then the set and table built on them. Entries live in one block
 * whose slot count is a power of two, and entries sharing a natural slot are linked by slot index.
 * A test hasher lets keys name their own hash, so the chain tests can predict exact slots. The
 * larger tests compare the table with standard containers instead.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>

#include "kernel/container/Bits.h"
#include "kernel/container/HashSet.h"
#include "kernel/container/HashTable.h"

using namespace Rediduduv;

namespace {

// Sends every key to the hash the test chooses, to force chains and collisions.
struct ChosenHash {
    // Undoes ChosenKey: the key 0x30002 hashes to 3, and its low 16 bits only tell it apart from
    // other keys with that hash.
    uint64_t operator()(uint64_t key) const { return key >> 16; }
};
// The tag must stay below 65536, or it would spill into the hash bits.
inline uint64_t ChosenKey(uint64_t hash, uint64_t tag) {
    return (hash << 16) | tag;
}

} // namespace

TEST(HashBits, HighestSetBitAndRoundUp) {
    struct Case {
        uint64_t v;
        unsigned high;
    };
    // Zero has no set bit but still gives 0, the same answer as 1, so a caller that cares must
    // test for zero itself.
    for (Case c : {Case{0, 0}, Case{1, 0}, Case{2, 1}, Case{0x80, 7}, Case{0xFF, 7}, Case{0x100, 8},
                   Case{uint64_t(1) << 40, 40}, Case{~uint64_t(0), 63}}) {
        EXPECT_EQ(HighestSetBit(c.v), c.high) << c.v;
    }
    struct Round {
        uint64_t v;
        uint32_t result;
    };
    // The valid range ends at 255, which rounds to 256 and so needs a result wider than a byte. An
    // input of 256 gives 1, just as 0 does.
    for (Round r : {Round{0, 1}, Round{1, 1}, Round{2, 2}, Round{3, 4}, Round{5, 8}, Round{8, 8},
                    Round{129, 256}, Round{255, 256}, Round{256, 1}}) {
        EXPECT_EQ(RoundUpPowerOfTwo8(r.v), r.result) << r.v;
    }
}

TEST(HashKeys, SeedsAndByteOrder) {
    // 4-byte keys: most significant byte first, h = h * 65599 + byte from 5381.
    uint64_t expected = 5381;
    for (uint64_t b : {0x12u, 0x34u, 0x56u, 0x78u})
        expected = expected * 65599 + b;
    EXPECT_EQ(HashInt32Key(0x12345678u), expected);
    EXPECT_EQ(HashOf<int32_t>{}(0x12345678), expected);
    uint32_t key = 0x12345678u;
    // On a little-endian machine the bytes lie in memory as 78 56 34 12, so matching the expected
    // value means hashing from the last byte to the first.
    EXPECT_EQ(HashKeyBytes(&key, 4), expected);
    // Zero bytes add nothing but still multiply the seed, once per byte.
    EXPECT_EQ(HashInt32Key(0), uint64_t(5381) * 65599 * 65599 * 65599 * 65599);

    const void* p = reinterpret_cast<const void*>(uintptr_t(0x12345640));
    EXPECT_EQ(HashPointerKey(p), uint64_t(0x12345640) ^ (uint64_t(0x12345640) >> 6));
    EXPECT_EQ(HashOf<const int*>{}(static_cast<const int*>(p)), HashPointerKey(p));
}

TEST(HashSet, CapacityForRequests) {
    struct Case {
        uint64_t request;
        uint64_t capacity;
    };
    // Eight slots is the minimum, and above that a request goes to the next power of two: 9 gives
    // 16, 17 gives 32.
    for (Case c : {Case{1, 8}, Case{3, 8}, Case{7, 8}, Case{8, 8}, Case{9, 16}, Case{16, 16}, Case{17, 32}}) {
        EXPECT_EQ(HashCapacityFor(c.request), c.capacity) << c.request;
        HashSet<int> s;
        ASSERT_TRUE(s.SetCapacity(c.request));
        EXPECT_EQ(s.GetCapacity(), c.capacity);
    }
}

TEST(HashSet, GrowsWhenMoreThanFourFifthsFull) {
    HashSet<uint32_t> s;
    EXPECT_EQ(s.GetCapacity(), 0u);
    // (entries before the insert, capacity after it)
    const size_t expected[][2] = {{0, 8}, {6, 8}, {7, 16}, {12, 16}, {13, 32}, {25, 32}, {26, 64}};
    size_t step = 0;
    for (uint32_t i = 0; i < 27; ++i) {
        ASSERT_TRUE(s.Add(i));
        if (step < std::size(expected) && expected[step][0] == i) {
            EXPECT_EQ(s.GetCapacity(), expected[step][1]) << "insert that found " << i << " entries";
            ++step;
        }
    }
    EXPECT_EQ(step, std::size(expected));
    for (uint32_t i = 0; i < 27; ++i)
        EXPECT_TRUE(s.Contains(i));
    EXPECT_FALSE(s.Contains(27u));
}

TEST(HashSet, CollidingKeysChainNewestAtTheNaturalSlot) {
    HashSet<uint64_t, ChosenHash> s;
    uint64_t older = ChosenKey(3, 1), newer = ChosenKey(3, 2);
    ASSERT_TRUE(s.Add(older));
    ASSERT_TRUE(s.Add(newer));
    // The newer key takes slot 3, and the older one moves to the free slot 4 and is linked from
    // there.
    EXPECT_EQ(s.FindIndex(newer), 3);
    EXPECT_EQ(s.FindIndex(older), 4);
    EXPECT_EQ(s.EntryAt(3).next, 4);
    EXPECT_EQ(s.EntryAt(4).next, -1);

    // A key whose natural slot 4 is taken by chain 3's entry moves that entry away.
    uint64_t intruder = ChosenKey(4, 1);
    ASSERT_TRUE(s.Add(intruder));
    EXPECT_EQ(s.FindIndex(intruder), 4);
    EXPECT_EQ(s.FindIndex(older), 5);
    EXPECT_EQ(s.EntryAt(3).next, 5);
    EXPECT_EQ(s.EntryAt(4).next, -1);
    EXPECT_EQ(s.FindIndex(ChosenKey(5, 9)), -1); // slot 5 is held by another chain
}

TEST(HashSet, RemoveKeepsChainsIntact) {
    struct Case {
        const char* name;
        int removed; // which of the three chained keys goes
    };
    // All three keys want slot 6 of 8, so they cannot fit before the block's end and the chain has
    // to continue from slot 0.
    for (Case c : {Case{"head", 0}, Case{"middle", 1}, Case{"tail", 2}}) {
        HashSet<uint64_t, ChosenHash> s;
        uint64_t keys[3] = {ChosenKey(6, 1), ChosenKey(6, 2), ChosenKey(6, 3)};
        for (uint64_t k : keys)
            ASSERT_TRUE(s.Add(k));
        EXPECT_TRUE(s.Remove(keys[c.removed])) << c.name;
        EXPECT_FALSE(s.Remove(keys[c.removed])) << c.name;
        EXPECT_EQ(s.GetSize(), 2u);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(s.Contains(keys[i]), i != c.removed) << c.name << " key " << i;
        EXPECT_EQ(s.GetCapacity(), 8u);
    }
}

TEST(HashTable, BehavesLikeAMapUnderRandomUse) {
    HashTable<uint32_t, std::string> table;
    std::map<uint32_t, std::string> model;
    // The fixed seed repeats the same sequence on each run. With 600 possible keys and 20000
    // steps, many operations hit keys that are already present.
    std::mt19937 rng(12345);
    for (int step = 0; step < 20000; ++step) {
        uint32_t key = rng() % 600;
        switch (rng() % 3) {
        case 0:
        case 1: {
            std::string value = std::to_string(step);
            ASSERT_TRUE(table.Set(key, value));
            model[key] = value;
            break;
        }
        default:
            EXPECT_EQ(table.Remove(key), model.erase(key) == 1);
        }
        ASSERT_EQ(table.GetSize(), model.size());
    }
    for (auto& [key, value] : model) {
        const std::string* found = table.Get(key);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(*found, value);
    }
    size_t seen = 0;
    for (auto& node : table) {
        // Indexing the model adds an empty string for an unknown key, and stored values are never
        // empty, so a stray table entry fails here.
        EXPECT_EQ(model[node.key], node.value);
        ++seen;
    }
    EXPECT_EQ(seen, model.size());
    // The extra 5 allows for the one entry added after the load check: 7 entries in 8 slots give
    // 35, within 32 + 5.
    EXPECT_LE(table.GetSize() * 5, table.GetCapacity() * 4 + 5);
}

TEST(HashTable, IteratorRemovalVisitsEveryEntryOnce) {
    HashTable<uint64_t, int, ChosenHash> table;
    // Chains that wrap around the end of the block and intrude into each other.
    for (uint64_t tag = 0; tag < 3; ++tag) {
        table.Add(ChosenKey(15, tag), 0);
        table.Add(ChosenKey(0, tag), 0);
        table.Add(ChosenKey(2, tag), 0);
    }
    std::set<uint64_t> visited;
    // Removal may move another entry into the current slot, so the iterator must neither skip that
    // entry nor return it twice. The set insertion catches repeats, and the total of 9 catches
    // skips.
    for (auto it = table.begin(); it != table.end(); ++it) {
        EXPECT_TRUE(visited.insert(it->key).second);
        // The hash is shifted up by 16, so the lowest bit comes from the tag: tag 1 is removed
        // from each of the three chains, leaving 6.
        if (it->key & 1)
            it.RemoveCurrent();
    }
    EXPECT_EQ(visited.size(), 9u);
    EXPECT_EQ(table.GetSize(), 6u);
    for (uint64_t key : visited)
        EXPECT_EQ(table.Contains(key), (key & 1) == 0);
}

TEST(HashTable, CopyAndClear) {
    HashTable<int, int> a;
    for (int i = 0; i < 20; ++i)
        a.Add(i, i * i);
    HashTable<int, int> b(a);
    EXPECT_EQ(b.GetSize(), 20u);
    EXPECT_EQ(b.GetCapacity(), 32u); // capacity for 20 * 5 / 4
    int v = 0;
    EXPECT_TRUE(b.GetValue(7, &v));
    EXPECT_EQ(v, 49);
    a.Clear();
    EXPECT_EQ(a.GetCapacity(), 0u);
    // Lookup has to work with no block at all, since Clear brings the capacity to 0.
    EXPECT_FALSE(a.Contains(7));
    EXPECT_TRUE(b.Contains(7));
}

TEST(HashSet, PointerKeys) {
    int objects[50];
    HashSet<int*> s;
    for (int& o : objects)
        ASSERT_TRUE(s.Add(&o));
    for (int& o : objects)
        EXPECT_TRUE(s.Contains(&o));
    EXPECT_TRUE(s.Remove(&objects[10]));
    EXPECT_FALSE(s.Contains(&objects[10]));
    EXPECT_EQ(s.GetSize(), 49u);
}
