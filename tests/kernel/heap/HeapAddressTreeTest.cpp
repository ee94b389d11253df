// The address tree of large-block headers and the free-block bins, against simple models.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <vector>

#include "kernel/heap/HeapAddressTree.h"
#include "kernel/heap/HeapFreeBlockBins.h"

using namespace Rediduduv;

TEST(HeapAddressTree, FindsTheSmallestHeaderAtOrAboveAnAddress) {
    constexpr size_t kNodes = 4000;
    // The addresses of these elements are the keys, so the vector must not grow once pointers into
    // it are taken.
    std::vector<LargeHeader> storage(kNodes);
    std::vector<LargeHeader*> nodes;
    for (auto& node : storage)
        nodes.push_back(&node);
    uint32_t seed = 7;
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    // Shuffles the pointers so that headers are not inserted in address order. The fixed seed
    // makes each run use the same sequence.
    for (size_t i = nodes.size(); i > 1; --i)
        std::swap(nodes[i - 1], nodes[next() % i]);

    HeapAddressTree tree;
    std::set<uintptr_t> model;
    // `lower_bound` on the ordered set is the expected answer: the first key not below the
    // address, or null when there is none.
    auto check = [&](uintptr_t address) {
        auto it = model.lower_bound(address);
        LargeHeader* found = tree.FindAtOrAbove(address);
        if (it == model.end()) {
            ASSERT_EQ(found, nullptr);
        } else {
            ASSERT_EQ(reinterpret_cast<uintptr_t>(found), *it);
        }
    };
    EXPECT_EQ(tree.FindAtOrAbove(0), nullptr);
    // Later rounds insert into a tree that has already seen removals, so both operations meet
    // shapes left by the other. Headers already present are skipped and never inserted twice.
    for (size_t round = 0; round < 3; ++round) {
        for (LargeHeader* node : nodes) {
            if (model.count(uintptr_t(node)) || (next() & 1))
                continue;
            tree.Insert(node);
            model.insert(uintptr_t(node));
        }
        for (size_t i = 0; i < nodes.size(); i += 3) {
            if (model.count(uintptr_t(nodes[i])) && (next() & 1)) {
                tree.Remove(nodes[i]);
                model.erase(uintptr_t(nodes[i]));
            }
        }
        uintptr_t low = uintptr_t(storage.data());
        uintptr_t high = uintptr_t(storage.data() + kNodes);
        // Steps of 8 from below the first header to beyond the last cover exact hits, addresses
        // between keys, and the null result above the highest key.
        for (uintptr_t a = low - 64; a < high + 64; a += 8)
            check(a);
        check(0);
        check(~uintptr_t(0));
    }
    for (uintptr_t key : std::set<uintptr_t>(model))
        tree.Remove(reinterpret_cast<LargeHeader*>(key));
    EXPECT_TRUE(tree.Empty());
}

namespace {

// Blocks are placed in units of 16 bytes. The 64-byte alignment of the arena makes the alignment
// of each unit known, so unit 4 lies on a 64-byte boundary and unit 1 does not.
struct alignas(64) BinArena {
    unsigned char bytes[4096];
    void* At(size_t unit) { return bytes + unit * 16; }
};

// Follows the circular list of one class from its head. The link is in the block's second word,
// whose low four bits are masked off because blocks are 16-byte aligned. The cap of 100 ends the
// walk if the ring never returns to the head.
std::vector<void*> ListOf(const FreeBlockBins& bins, unsigned cls) {
    std::vector<void*> out;
    void* head = bins.heads[cls];
    if (!head)
        return out;
    void* block = head;
    do {
        out.push_back(block);
        block = reinterpret_cast<void*>(static_cast<uintptr_t*>(block)[1] & ~uintptr_t(15));
    } while (block != head && out.size() < 100);
    return out;
}

} // namespace

TEST(HeapFreeBlockBins, NewestBlockLeadsThenInsertionOrder) {
    BinArena arena{};
    FreeBlockBins bins;
    bins.Init();
    void* a = arena.At(0);
    void* b = arena.At(10);
    void* c = arena.At(20);
    for (void* block : {a, b, c}) {
        FreeBlockBins::Format(block, 3, nullptr);
        bins.Insert(block);
    }
    EXPECT_EQ(ListOf(bins, 2), (std::vector<void*>{c, a, b}));
    EXPECT_EQ(bins.mask, 4u);
    // A request for 1 unit belongs to class 0, which is empty, so the head of class 2 serves it.
    // The mask bit must clear only when the last block of the class has gone, as the later
    // removals check.
    EXPECT_EQ(bins.TakeFirst(1), c);
    EXPECT_EQ(FreeBlockBins::SizeOf(c), 3u); // size bits survive unlinking
    bins.Remove(b);
    EXPECT_EQ(ListOf(bins, 2), (std::vector<void*>{a}));
    bins.Remove(a);
    EXPECT_EQ(bins.mask, 0u);
    EXPECT_EQ(bins.heads[2], nullptr);
    EXPECT_EQ(bins.TakeFirst(1), nullptr);
}

TEST(HeapFreeBlockBins, ClassesAndLookups) {
    struct Case {
        size_t units;
        unsigned cls;
    };
    // Classes 0 to 62 hold exactly one size each, units - 1, and class 63 takes everything from 64
    // units up. Zero units also map to 63.
    for (Case c : {Case{1, 0}, Case{2, 1}, Case{63, 62}, Case{64, 63}, Case{255, 63}, Case{0, 63}})
        EXPECT_EQ(FreeBlockBins::ClassOf(c.units), c.cls);
    // With no bit set the answer is 64, one past the last class. AlignUp takes a mask, not an
    // alignment, so 0xF rounds up to 16.
    EXPECT_EQ(FreeBlockBins::LowestSetBit(0), 64u);
    EXPECT_EQ(FreeBlockBins::LowestSetBit(0x100), 8u);
    EXPECT_EQ(FreeBlockBins::AlignUp(0x1001, 0xF), 0x1010u);

    BinArena arena{};
    FreeBlockBins bins;
    bins.Init();
    void* small = arena.At(1); // 2 units at an odd unit
    void* big = arena.At(9);   // 100 units
    FreeBlockBins::Format(small, 2, nullptr);
    FreeBlockBins::Format(big, 100, &arena);
    bins.Insert(small);
    bins.Insert(big);
    EXPECT_EQ(static_cast<uintptr_t*>(big)[2], reinterpret_cast<uintptr_t>(&arena));
    // The first class at or above the request's serves it.
    EXPECT_EQ(bins.TakeFirst(3), big);
    // TakeFirst unlinks the block it returns, so it has to go back in before the next lookup.
    bins.Insert(big);
    // Aligned: the 2-unit block cannot hold 2 units at a 64-byte boundary, the big one can.
    uintptr_t mask = 63;
    // The small block covers bytes 16 to 48 of the arena and contains no 64-byte boundary. The big
    // one starts at 144, and from the boundary at 192 it has ample room. The repeated call gives
    // null because a found block is unlinked too.
    void* found = bins.FindAligned(2, mask);
    EXPECT_EQ(found, big);
    EXPECT_EQ(bins.FindAligned(2, mask), nullptr);
    EXPECT_EQ(bins.FindAligned(1, 15), small);
}

TEST(HeapFreeBlockBins, InsertMergedAbsorbsNeighbours) {
    BinArena arena{};
    FreeBlockBins bins;
    bins.Init();
    void* left = arena.At(0);
    void* mid = arena.At(3);
    void* right = arena.At(5);
    FreeBlockBins::Format(left, 3, nullptr);
    bins.Insert(left);
    FreeBlockBins::Format(right, 1, nullptr);
    bins.Insert(right);
    // The size here is in bytes, unlike Format's units: 32 bytes are 2 units. Left covers units 0
    // to 2, the middle 3 and 4, and right unit 5, so the result is 6 units starting at left.
    void* merged = bins.InsertMerged(mid, 32, true, true, &arena);
    EXPECT_EQ(merged, left);
    EXPECT_EQ(FreeBlockBins::SizeOf(left), 6u);
    // The merged size must also be readable from the address just past the block, which is how a
    // following block finds its free neighbour's start.
    EXPECT_EQ(FreeBlockBins::SizeBefore(arena.At(6)), 6u);
    // Only class 5 remains set, so both neighbours have left their old classes, 2 and 0.
    EXPECT_EQ(bins.mask, uint64_t(1) << 5);
    EXPECT_EQ(ListOf(bins, 5), (std::vector<void*>{left}));
}
