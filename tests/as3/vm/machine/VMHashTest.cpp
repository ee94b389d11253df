// The machine's hash tables: random operations against std::unordered_map with the chain
// invariants checked after each step, counted keys and values balanced, chain moves on add and
// remove, iterator removal, growth and the key hashes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "as3/vm/machine/VMHash.h"
#include "as3/vm/value/VMValueHash.h"
#include "support/fakes/FakeVM.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using Rediduduv::Test::FakeVM;
using Rediduduv::Test::TestObject;

namespace {

// Every live entry sits in exactly one chain, headed at its natural index, and nothing else
// claims that index.
template <class Table, class HashF, class KeyOf> void CheckChains(Table& t, HashF hash, KeyOf keyOf) {
    // Capacities are powers of two, so masking a hash with capacity - 1 gives the natural index. A
    // table with no storage has nothing to walk and must report size 0.
    size_t capacity = t.GetCapacity();
    if (capacity == 0) {
        EXPECT_EQ(t.GetSize(), 0u);
        return;
    }
    std::vector<int> seen(capacity, 0);
    size_t live = 0;
    for (size_t i = 0; i < capacity; ++i) {
        const auto& e = t.EntryAt(int64_t(i));
        // In next, -2 marks an empty entry and -1 the end of a chain; other values are the index
        // of the following member.
        if (e.next == -2)
            continue;
        ++live;
        // The hash is worked out again from the stored key, which catches an entry whose home was
        // not brought up to date when the table grew.
        ASSERT_EQ(e.home, hash(keyOf(e.payload)) & (capacity - 1)) << "cached hash of " << i;
        // Only heads start a walk. A member stored away from its natural index is reached through
        // its own head.
        if (e.home != i)
            continue;
        size_t steps = 0;
        for (int64_t j = int64_t(i); j != -1; j = t.EntryAt(j).next) {
            // Checked before the entry is read, so a broken link ends the walk instead of indexing
            // outside the table.
            ASSERT_LT(size_t(j), capacity);
            ASSERT_NE(t.EntryAt(j).next, -2) << "chain runs into an empty entry";
            ASSERT_EQ(t.EntryAt(j).home, i) << "foreign entry in chain " << i;
            // The old count must be 0. A chain that loops back fails here on its second visit, so
            // the walk always ends.
            ASSERT_EQ(seen[size_t(j)]++, 0) << "entry in two chains";
            ASSERT_LE(++steps, capacity);
        }
    }
    EXPECT_EQ(live, t.GetSize());
    for (size_t i = 0; i < capacity; ++i)
        if (t.EntryAt(int64_t(i)).next != -2) {
            // Catches a live entry that no head leads to, such as one whose natural index is held
            // by a member of another chain.
            EXPECT_EQ(seen[i], 1) << "entry " << i << " unreachable from its head";
        }
}

struct Rng {
    // The shifts and xors turn 0 into 0 for good, so the seed must not be zero. A fixed seed
    // repeats the same operations on each run.
    uint32_t s = 987654321;
    uint32_t operator()() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
};

TEST(VMHashTest, Int32TableMatchesUnorderedMap) {
    struct Owner {
        Int32Hash<uint32_t> table;
    } owner;
    auto& t = owner.table;
    std::unordered_map<uint32_t, uint32_t> ref;
    Rng rng;
    auto keyOf = [](const auto& node) { return node.key; };
    for (int step = 0; step < 20000; ++step) {
        // Only 300 keys for 20000 steps, so keys are often replaced, removed and added again.
        uint32_t key = rng() % 300;
        switch (rng() % 4) {
        case 0:
        case 1:
            t.Set(key, uint32_t(step));
            ref[key] = uint32_t(step);
            break;
        case 2:
            // erase returns how many elements went, so comparing with 1 says whether the key was
            // present, which Remove must report too.
            EXPECT_EQ(t.Remove(key), ref.erase(key) == 1);
            break;
        default: {
            uint32_t* v = t.Get(key);
            auto it = ref.find(key);
            // A missing key gives a null pointer, and the value is compared only when both sides
            // have one.
            ASSERT_EQ(v != nullptr, it != ref.end());
            if (v) {
                EXPECT_EQ(*v, it->second);
            }
        }
        }
        ASSERT_EQ(t.GetSize(), ref.size());
        // The size is compared after each step, but a chain check walks the whole table and is
        // made only on every 97th.
        if (step % 97 == 0)
            CheckChains(t, Int32KeyHash(), keyOf);
    }
    CheckChains(t, Int32KeyHash(), keyOf);
    for (auto& [k, v] : ref)
        EXPECT_EQ(*t.Get(k), v);
}

TEST(VMHashTest, CountedStringKeysAndValuesStayBalanced) {
    FakeVM vm;
    std::vector<RIr::ASString> names;
    std::vector<int32_t> baseCounts;
    for (int i = 0; i < 64; ++i) {
        names.push_back(vm.Str(("name" + std::to_string(i)).c_str()));
        // Taken while names already holds its reference, so a later difference comes from the
        // table.
        baseCounts.push_back(names.back().GetEntry()->refCount);
    }
    TestObject* obj = vm.Make(1);
    uint32_t objCount = obj->GetRefCount();
    {
        struct Owner {
            ASStringValueHash table;
        } owner;
        auto& t = owner.table;
        std::unordered_map<int, int> ref; // name index -> 0 number, 1 object
        Rng rng;
        for (int step = 0; step < 5000; ++step) {
            int k = int(rng() % 64);
            if (rng() % 3 == 0) {
                EXPECT_EQ(t.Remove(names[k]), ref.erase(k) == 1);
            } else {
                bool object = rng() % 2;
                // Setting a key again may swap an object for a number or the reverse, and the
                // reference held for the replaced value must be given back.
                t.Set(names[k], object ? AS3Value(static_cast<GCObject*>(obj)) : AS3Value(double(k)));
                ref[k] = object;
            }
            if (step % 101 == 0)
                CheckChains(t, ASStringKeyHash(),
                            [](const auto& n) -> const RIr::ASString& { return n.key; });
        }
        size_t objects = 0;
        for (auto& [k, isObject] : ref) {
            AS3Value* v = t.Get(names[k]);
            ASSERT_NE(v, nullptr);
            EXPECT_EQ(v->GetKind(), isObject ? AS3Value::kObject : AS3Value::kNumber);
            // One reference per entry, however often the key was set again.
            EXPECT_EQ(names[k].GetEntry()->refCount, baseCounts[k] + 1);
            objects += isObject;
        }
        // The object is counted once for each entry that still holds it, on top of the reference
        // from Make.
        EXPECT_EQ(obj->GetRefCount(), objCount + objects);
    }
    // The table has gone out of scope here, so it must have released the keys and values still in
    // it.
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(names[i].GetEntry()->refCount, baseCounts[i]);
    EXPECT_EQ(obj->GetRefCount(), objCount);
    obj->Release();
}

TEST(VMHashTest, AddMovesTheOccupantOfAnotherChain) {
    // Identity hash makes the natural indices plain: capacity 8, keys by their low three bits.
    struct Owner {
        IdentityHash<uint32_t, int32_t> table;
    } owner;
    auto& t = owner.table;
    t.Add(1, 10);
    t.Add(9, 90); // natural 1 heads its chain: the new key takes the head, 1 moves to 2
    EXPECT_EQ(t.FindIndex(9u), 1);
    EXPECT_EQ(t.FindIndex(1u), 2);
    EXPECT_EQ(t.EntryAt(1).next, 2);
    t.Add(2, 20); // natural 2 is held by chain 1's member: it moves to 3, its chain is relinked
    EXPECT_EQ(t.FindIndex(2u), 2);
    EXPECT_EQ(t.FindIndex(1u), 3);
    EXPECT_EQ(t.EntryAt(1).next, 3);
    EXPECT_EQ(*t.Get(1u), 10);
    // Entries 2 and 3 are taken by keys 2 and 1, so key 9 goes to 4.
    t.Add(17, 170); // the old head moves to the first empty entry after 1
    EXPECT_EQ(t.FindIndex(17u), 1);
    EXPECT_EQ(t.FindIndex(9u), 4);
    EXPECT_EQ(*t.Get(9u), 90);
    auto keyOf = [](const auto& n) { return n.key; };
    CheckChains(t, IdentityKeyHash(), keyOf);
    // Removing the head with a follower moves the follower in; it stays findable.
    int64_t follower = t.EntryAt(1).next;
    // Read before the removal, because the follower's entry is emptied when its key moves to the
    // head.
    uint32_t followerKey = t.EntryAt(follower).payload.key;
    EXPECT_TRUE(t.Remove(17u));
    EXPECT_EQ(t.FindIndex(followerKey), 1);
    // The place the follower left must be marked empty, or the key would appear twice.
    EXPECT_EQ(t.EntryAt(follower).next, -2);
    CheckChains(t, IdentityKeyHash(), keyOf);
    EXPECT_FALSE(t.Remove(17u));
}

TEST(VMHashTest, GrowthAndCapacities) {
    struct Owner {
        IdentityHash<uint32_t, int32_t> table;
    } owner;
    auto& t = owner.table;
    EXPECT_EQ(t.FindIndex(5u), -1);
    EXPECT_EQ(t.GetCapacity(), 0u); // a find allocates nothing
    for (uint32_t k = 0; k < 7; ++k)
        t.Add(k, 0);
    // Seven keys fit in eight entries.
    EXPECT_EQ(t.GetCapacity(), 8u);
    t.Add(7, 0); // the eighth addition grows first
    EXPECT_EQ(t.GetCapacity(), 16u);
    for (uint32_t k = 0; k < 8; ++k)
        t.Remove(k);
    EXPECT_EQ(t.GetCapacity(), 16u); // never shrinks
    // A requested size is rounded up to a power of two, and never below 8: 5 gives 8, 9 gives 16,
    // and 17 gives 32. The last pair goes from 32 down to 8, so an explicit request can shrink an
    // empty table although removals do not.
    const std::pair<size_t, size_t> caps[] = {{5, 8}, {9, 16}, {16, 16}, {17, 32}, {1, 8}};
    for (auto [n, cap] : caps) {
        t.SetCapacity(n);
        EXPECT_EQ(t.GetCapacity(), cap) << n;
    }
    t.SetCapacity(0);
    EXPECT_EQ(t.GetCapacity(), 0u);
}

TEST(VMHashTest, IteratorRemovalVisitsAMovedFollowerAndRefusesOtherKeys) {
    struct Owner {
        IdentityHash<uint32_t, int32_t> table;
    } owner;
    auto& t = owner.table;
    // Chain at 1: 9 (head) -> 1 (stored at 2); 3 alone.
    t.Add(1, 0);
    t.Add(9, 0);
    t.Add(3, 0);
    auto it = t.begin();
    // Iteration goes by index, and the chain's head at index 1 is key 9, not the key added first.
    ASSERT_EQ(it->key, 9u);
    // A key stored elsewhere is not removed on the iterator's behalf.
    EXPECT_FALSE(it.Remove(3u));
    EXPECT_EQ(t.GetSize(), 3u);
    EXPECT_TRUE(t.Get(3u));
    // Key 4 is not in the table at all, and this is refused as well.
    EXPECT_FALSE(it.Remove(4u));
    EXPECT_TRUE(it.Remove(9u)); // 1 moves into index 1
    std::vector<uint32_t> visited;
    // The increment after a removal must stop at index 1 once more, because key 1 has just moved
    // there. Stepping straight on would miss it.
    for (++it; it != t.end(); ++it)
        visited.push_back(it->key);
    EXPECT_EQ(visited, (std::vector<uint32_t>{1, 3}));

    // Draining through the iterator removes everything, each key seen once.
    struct Owner2 {
        Int32Hash<uint32_t> table;
    } owner2;
    std::vector<int> seen(500, 0);
    for (uint32_t k = 0; k < 500; ++k)
        owner2.table.Add(k, k);
    for (auto i = owner2.table.begin(); i != owner2.table.end(); ++i) {
        // Copied first, since removal may put another key in the entry the iterator stands on.
        uint32_t key = i->key;
        ++seen[key];
        EXPECT_TRUE(i.Remove(key));
    }
    EXPECT_EQ(owner2.table.GetSize(), 0u);
    for (int s : seen)
        EXPECT_EQ(s, 1);
}

TEST(VMHashTest, GCPtrSetHoldsOneReferencePerEntry) {
    FakeVM vm;
    std::vector<TestObject*> objects;
    for (int i = 0; i < 20; ++i)
        objects.push_back(vm.Make(i));
    {
        PointerHashSet plain;
        GCPtrHashSet<GlobalHeapAlloc<kVMStatGeneral>> set;
        for (TestObject* o : objects) {
            // The temporary pointer drops its own reference at the end of the statement, leaving
            // one for the set's entry. With the reference from Make that is 2; the plain set
            // stores bare pointers and adds none.
            set.Add(GCPtr<>(o));
            plain.Add(o);
        }
        for (TestObject* o : objects)
            EXPECT_EQ(o->GetRefCount(), 2u);
        // Look-up and removal take a bare address, so no counted pointer has to be made for them.
        EXPECT_TRUE(set.Remove(static_cast<const void*>(objects[3])));
        EXPECT_EQ(objects[3]->GetRefCount(), 1u);
        EXPECT_TRUE(set.Contains(static_cast<const void*>(objects[4])));
        EXPECT_TRUE(plain.Contains(static_cast<const void*>(objects[4])));
        CheckChains(set, PointerKeyHash(),
                    [](const GCPtr<>& p) { return static_cast<const void*>(p.Get()); });
    }
    for (TestObject* o : objects) {
        EXPECT_EQ(o->GetRefCount(), 1u);
        o->Release();
    }
}

TEST(VMHashTest, KeyHashes) {
    // KeyByteHash from the last byte to the first.
    uint32_t key = 0x01020304;
    // Each step multiplies by 65599 and adds one byte. The last byte of this key in little-endian
    // memory is 1, so the order is 1, 2, 3, 4.
    uint64_t h = 5381;
    for (int b : {1, 2, 3, 4})
        h = h * 65599 + uint64_t(b);
    EXPECT_EQ(Int32KeyHash()(key), h);
    uintptr_t p = 0x1122334455667788ull;
    uint64_t hp = 5381;
    // The shift starts at the top byte, 0x11, and ends at the lowest, 0x88.
    for (int shift = 56; shift >= 0; shift -= 8)
        hp = hp * 65599 + ((p >> shift) & 0xFF);
    EXPECT_EQ(PointerKeyHash()(reinterpret_cast<const void*>(p)), hp);

    // Qualified names: kind (sign-extended) ^ uri hash << 2 ^ name hash.
    FakeVM vm;
    Namespace* ns = vm.MakeInternedNamespace(0xF, vm.Str("u"));
    RIr::ASString name = vm.Str("n");
    QNameRef q{name.GetEntry(), ns};
    // The kind 0xF extends to -1, all ones in 64 bits. The uri hash is widened before the shift so
    // that its upper bits are kept.
    EXPECT_EQ(QNameKeyHash()(q), uint64_t(-1) ^ (uint64_t(ns->GetUri().GetHash()) << 2) ^ name.GetHash());
    ns->Release();

    // Values: equal values hash alike; strings by their entry hash.
    AS3Value a(2.5), b(2.5), s(name);
    EXPECT_EQ(ValueKeyHash()(a), ValueKeyHash()(b));
    EXPECT_TRUE(ValueKeyEqual()(a, b));
    EXPECT_EQ(ValueKeyHash()(s), uint64_t(AS3Value::kString) + name.GetHash());
    EXPECT_EQ(ValueKeyHash()(AS3Value()), 0u);
    // The kind is part of the key, so an int 1 and a uint 1 are different entries.
    EXPECT_FALSE(ValueKeyEqual()(AS3Value(int32_t(1)), AS3Value(uint32_t(1))));
}

TEST(VMHashTest, TraceRecordsCompareByKindAndConstant) {
    auto record = [](uint32_t kind, uint64_t constant) {
        TraceValueRecord r{};
        r.head = kind << 3;
        r.second = nullptr;
        r.constant = constant;
        return r;
    };
    auto number = [&](double d) {
        // The bits are copied rather than converted, which keeps the sign of -0.0 and the NaN
        // pattern.
        uint64_t bits;
        memcpy(&bits, &d, 8);
        return record(5, bits);
    };
    TraceValueRecord z1 = number(0.0), z2 = number(-0.0), n1 = number(NAN), n2 = number(NAN);
    TraceRecordEqual eq;
    // The two zeros are equal as numbers but differ in their sign bit, and the records stay apart.
    EXPECT_FALSE(eq(&z1, &z2));
    // Two NaN records differ even with the same bits, while a record still equals itself.
    EXPECT_FALSE(eq(&n1, &n2));
    EXPECT_TRUE(eq(&n1, &n1));
    // The low 32 bits of 0x100000007 are 7, so for this kind it matches the record holding 7.
    TraceValueRecord i1 = record(6, 0x100000007), i2 = record(6, 7), k1 = record(12, 1), k2 = record(12, 2);
    EXPECT_TRUE(eq(&i1, &i2)); // 32-bit constants
    EXPECT_TRUE(eq(&k1, &k2)); // kinds without a constant
    TraceRecordHash hash;
    // For this kind the result is the starting value 5381, so nothing of the record is mixed in.
    EXPECT_EQ(hash(&k1), 5381u);
    EXPECT_EQ(hash(&i1), KeyByteHash(&i1, 24));
    TraceValueRecord plain = record(2, 99);
    EXPECT_EQ(hash(&plain), KeyByteHash(&plain, 16));
}

} // namespace
