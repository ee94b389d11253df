/*
 * Checks how the array templates choose a capacity, keep elements intact when their block is
 * replaced, and pick the heap that block comes from. The sizing tests compare exact capacities, so
 * a change to the growth rule shows up here first. Lifetime tests use an element type that counts
 * its living instances in a static shared by the tests, and compare that count with the array's
 * size. The heap test runs in a child heap that has to outlive the arrays placed in it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/container/Array.h"

using namespace Rediduduv;

namespace {

// An element that owns something, so the array must construct, move and destroy it properly.
struct Tracked {
    // Constructors raise it and the destructor lowers it, so it equals the number of objects
    // alive, temporaries and moved-from ones included.
    static int live;
    std::string text;
    Tracked() : text("empty") { ++live; }
    Tracked(const char* t) : text(t) { ++live; }
    Tracked(const Tracked& o) : text(o.text) { ++live; }
    Tracked(Tracked&& o) noexcept : text(std::move(o.text)) { ++live; }
    // Assignment replaces the text of an object that is already counted, so it leaves the counter
    // alone.
    Tracked& operator=(const Tracked&) = default;
    Tracked& operator=(Tracked&&) = default;
    ~Tracked() { --live; }
};
int Tracked::live = 0;

} // namespace

TEST(Array, SetCapacityRoundsToFourAndZeroFrees) {
    Array<int> a;
    EXPECT_TRUE(a.SetCapacity(5));
    EXPECT_EQ(a.GetCapacity(), 8u);
    int* data = a.GetData();
    EXPECT_TRUE(a.SetCapacity(8));
    EXPECT_EQ(a.GetData(), data);
    EXPECT_TRUE(a.SetCapacity(0));
    EXPECT_EQ(a.GetCapacity(), 0u);
    EXPECT_EQ(a.GetData(), nullptr);
}

TEST(Array, ResizeGrowsByAQuarterAndShrinksBelowHalf) {
    struct Step {
        size_t size;
        size_t capacity;
    };
    // Growing takes the size plus a quarter, rounded up to a multiple of four: 10 + 2 = 12, and 9
    // + 2 = 11 becomes 12. At 6 the block of 12 is still half used and stays; 5 is below half, so
    // 5 + 1 = 6 becomes 8.
    const Step steps[] = {{10, 12}, {6, 12}, {5, 8}, {8, 8}, {9, 12}, {0, 0}};
    Array<uint8_t> a;
    for (const Step& s : steps) {
        ASSERT_TRUE(a.Resize(s.size));
        EXPECT_EQ(a.GetSize(), s.size);
        EXPECT_EQ(a.GetCapacity(), s.capacity) << "after Resize(" << s.size << ")";
    }
}

TEST(Array, AppendOneAtATimeFollowsTheGrowthSequence) {
    Array<uint64_t> a;
    std::vector<size_t> capacities;
    for (uint64_t i = 0; i < 72; ++i) {
        ASSERT_TRUE(a.PushBack(i));
        if (capacities.empty() || capacities.back() != a.GetCapacity())
            capacities.push_back(a.GetCapacity());
    }
    // Each new capacity comes from the size that no longer fits: 17 + 4 = 21 gives 24, 33 + 8 = 41
    // gives 44, 57 + 14 = 71 gives 72.
    EXPECT_EQ(capacities, (std::vector<size_t>{4, 8, 12, 16, 24, 32, 44, 56, 72}));
    for (uint64_t i = 0; i < 72; ++i)
        EXPECT_EQ(a[i], i);
}

TEST(Array, OwningElementsAreConstructedMovedAndDestroyed) {
    Tracked::live = 0;
    {
        Array<Tracked> a;
        ASSERT_TRUE(a.Resize(3));
        EXPECT_EQ(a[2].text, "empty");
        for (int i = 0; i < 40; ++i)
            ASSERT_TRUE(a.PushBack(Tracked(std::to_string(i).c_str())));
        EXPECT_EQ(Tracked::live, 43);
        EXPECT_EQ(a[42].text, "39");
        ASSERT_TRUE(a.InsertAt(1, Tracked("inserted")));
        EXPECT_EQ(a[1].text, "inserted");
        EXPECT_EQ(a[2].text, "empty");
        // Drops "empty", "inserted" and "empty", so the last default element is now first and "0"
        // follows it: 44 - 3 = 41.
        a.RemoveRange(0, 3);
        EXPECT_EQ(a[0].text, "empty");
        EXPECT_EQ(a.GetSize(), 41u);
        EXPECT_EQ(Tracked::live, 41);
        ASSERT_TRUE(a.Resize(2));
        EXPECT_EQ(Tracked::live, 2);
        EXPECT_EQ(a[1].text, "0");
        Array<Tracked> copy(a);
        EXPECT_EQ(copy[1].text, "0");
        EXPECT_EQ(Tracked::live, 4);
    }
    EXPECT_EQ(Tracked::live, 0);
}

TEST(Array, PushBackOfOwnElementSurvivesGrowth) {
    Array<Tracked> a;
    ASSERT_TRUE(a.PushBack(Tracked("first")));
    // The argument refers into the array's own block, so its value has to survive the moment that
    // block is replaced.
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(a.PushBack(a[0]));
    for (const Tracked& t : a)
        EXPECT_EQ(t.text, "first");

    Array<int> b;
    ASSERT_TRUE(b.PushBack(7));
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(b.PushBack(b[0]));
    // Source and destination are the same array: 21 elements plus 21 exceed the capacity of 24, so
    // the source range lies in the block being replaced.
    ASSERT_TRUE(b.Append(b.GetData(), b.GetSize()));
    EXPECT_EQ(b.GetSize(), 42u);
    for (int v : b)
        EXPECT_EQ(v, 7);
}

TEST(Array, InsertAndRemoveKeepOrderOfPlainData) {
    Array<int> a;
    for (int i = 0; i < 6; ++i)
        a.PushBack(i);
    ASSERT_TRUE(a.InsertAt(0, -1));
    // Index 7 equals the size at this point, so inserting at the end is allowed.
    ASSERT_TRUE(a.InsertAt(7, 99));
    ASSERT_TRUE(a.InsertAt(3, 42));
    EXPECT_EQ(std::vector<int>(a.begin(), a.end()), (std::vector<int>{-1, 0, 1, 42, 2, 3, 4, 5, 99}));
    a.RemoveAt(3);
    a.RemoveRange(6, 2);
    EXPECT_EQ(std::vector<int>(a.begin(), a.end()), (std::vector<int>{-1, 0, 1, 2, 3, 4}));
    EXPECT_EQ(a.IndexOf(3), 4);
    EXPECT_EQ(a.IndexOf(77), -1);
}

TEST(Array, ClearKeepCapacityKeepsTheBlock) {
    Array<int> a;
    a.Resize(10, 5);
    int* data = a.GetData();
    a.ClearKeepCapacity();
    EXPECT_TRUE(a.IsEmpty());
    EXPECT_EQ(a.GetData(), data);
    a.Clear();
    EXPECT_EQ(a.GetData(), nullptr);
}

TEST(Array, ImpossibleSizeFailsAndKeepsContents) {
    Array<uint64_t> a;
    a.PushBack(1);
    EXPECT_FALSE(a.Resize(~size_t(0) / 4));
    // With a 64-bit size_t, rounding this up to a multiple of four wraps to 0, which must not be
    // mistaken for the request that frees the block.
    EXPECT_FALSE(a.SetCapacity(~size_t(0) - 2));
    ASSERT_EQ(a.GetSize(), 1u);
    EXPECT_EQ(a[0], 1u);
}

TEST(Array, VariantsAllocateInTheirHeap) {
    Heap* child = GetGlobalHeap()->CreateHeap("ArrayTestChild", HeapDesc{});
    ASSERT_NE(child, nullptr);
    {
        ArrayInHeap<int> inHeap{ExplicitHeapAlloc<>(child)};
        inHeap.Resize(100);
        EXPECT_EQ(Memory::HeapOfAddress(inHeap.GetData()), child);
        inHeap.Resize(1000); // later blocks stay in the block's own heap
        EXPECT_EQ(Memory::HeapOfAddress(inHeap.GetData()), child);

        struct Owner {
            int before = 0; // the array sits inside its owner, not at the block's start
            ArrayNear<Tracked> items;
        };
        void* mem = Memory::AllocInHeap(child, sizeof(Owner));
        Owner* owner = new (mem) Owner;
        owner->items.PushBack(Tracked("x"));
        EXPECT_EQ(Memory::HeapOfAddress(owner->items.GetData()), child);
        owner->items.Resize(50); // moved element by element, still near the old block
        EXPECT_EQ(Memory::HeapOfAddress(owner->items.GetData()), child);
        // Placement new needs an explicit destructor call, which frees the items' block before the
        // owner's memory goes back.
        owner->~Owner();
        Memory::Free(mem);

        Array<int> global;
        global.PushBack(1);
        EXPECT_EQ(Memory::HeapOfAddress(global.GetData()), GetGlobalHeap());
    }
    child->Release();
}
