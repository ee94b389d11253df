// AddressAllocator against a plain model of free ranges, plus its named edge cases and the
// failure of record allocation.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "kernel/heap/AddressAllocator.h"
#include "kernel/heap/Memory.h"
#include "support/fakes/ForwardingTestHeap.h"

using namespace Rediduduv;

namespace {

using Ranges = std::vector<std::pair<size_t, size_t>>;

// The visitor is a plain function with a context pointer, so the lambda captures nothing and
// reaches the vector through `context`. Sorting by start makes the result comparable with literal
// lists and with the model's ordered map, whatever order the allocator visits its ranges in.
Ranges FreeRanges(const AddressAllocator& allocator) {
    Ranges ranges;
    allocator.VisitFreeRanges([](void* context, size_t start,
                                 size_t size) { static_cast<Ranges*>(context)->emplace_back(start, size); },
                              &ranges);
    std::sort(ranges.begin(), ranges.end());
    return ranges;
}

// Free ranges by start, each with the order in which it was last (re)inserted: best fit takes
// the smallest size, and among equal sizes the most recent.
class AddressModel {
public:
    // Scans all ranges linearly, which keeps the rule easy to check against the allocator's own
    // search. A size of 0 would match any range here, while the allocator refuses it, so callers
    // must pass at least 1.
    size_t Alloc(size_t size) {
        auto chosen = ranges_.end();
        for (auto it = ranges_.begin(); it != ranges_.end(); ++it) {
            if (it->second.size < size)
                continue;
            // Orders are unique, so a tie in size always has one winner and the model predicts an
            // exact address rather than a set of acceptable ones.
            if (chosen == ranges_.end() || it->second.size < chosen->second.size ||
                (it->second.size == chosen->second.size && it->second.order > chosen->second.order))
                chosen = it;
        }
        if (chosen == ranges_.end())
            return AddressAllocator::kNoAddress;
        // Start and remainder are copied out before the erase invalidates `chosen`. The remainder
        // goes back through Put, so it counts as the newest range of its size: taking 10 from
        // {200, 16} leaves {210, 6} with a fresh order.
        size_t start = chosen->first, rest = chosen->second.size - size;
        ranges_.erase(chosen);
        if (rest)
            Put(start + size, rest);
        return start;
    }

    // Expects a range that is wholly in use, since overlap is not checked. Returns the size of the
    // range after merging, the same figure the allocator's Free reports. With {0, 100} and {200,
    // 50} free, Free(100, 100) finds 200 on the right and 0 + 100 == 100 on the left, and returns
    // 250.
    size_t Free(size_t address, size_t size) {
        auto right = ranges_.find(address + size);
        auto left = ranges_.lower_bound(address);
        bool leftJoins =
            left != ranges_.begin() && std::prev(left)->first + std::prev(left)->second.size == address;
        size_t start = address, total = size;
        if (leftJoins) {
            // `lower_bound` gave the first range at or above the address, so the left neighbour is
            // one step back. Erasing it leaves `right` valid, because map iterators survive the
            // removal of other elements.
            --left;
            start = left->first;
            total += left->second.size;
            ranges_.erase(left);
        }
        if (right != ranges_.end()) {
            total += right->second.size;
            ranges_.erase(right);
        }
        // A merged range gets a new order even when it keeps the left neighbour's start, so it
        // becomes the most recent of its size.
        Put(start, total);
        return total;
    }

    // The address must lie inside a free range that also covers address + size. With no range at
    // or below the address, `std::prev` would step before the beginning of the map.
    void AllocAt(size_t address, size_t size) {
        auto it = std::prev(ranges_.upper_bound(address));
        size_t start = it->first, end = it->first + it->second.size;
        ranges_.erase(it);
        // The front piece is put back before the back piece, and that order matters for later
        // ties. Cutting 20 at 40 out of {0, 100} leaves two pieces of 40, and the next Alloc(40)
        // has to choose 60, the later one.
        if (address > start)
            Put(start, address - start);
        if (end > address + size)
            Put(address + size, end - address - size);
    }

    Ranges Get() const {
        Ranges out;
        for (const auto& [start, range] : ranges_)
            out.emplace_back(start, range.size);
        return out;
    }
    // Rebuilds the map on each call and returns a reference to it, so a later call overwrites what
    // an earlier one returned. AllocAt does not touch it.
    const std::map<size_t, size_t>& Sizes() {
        sizes_.clear();
        for (const auto& [start, range] : ranges_)
            sizes_[start] = range.size;
        return sizes_;
    }

private:
    struct Range {
        size_t size;
        uint64_t order;
    };
    // Assigning through the index replaces an entry with the same start. The order only ever
    // grows, so a larger value means a later insertion.
    void Put(size_t start, size_t size) { ranges_[start] = Range{size, ++order_}; }

    std::map<size_t, Range> ranges_;
    std::map<size_t, size_t> sizes_;
    uint64_t order_ = 0;
};

// Forwards to the global heap, but refuses allocations while failAllocs is set.
class RefusingHeap : public ForwardingTestHeap {
public:
    RefusingHeap() : ForwardingTestHeap("Refusing") {}
    // Can be switched in the middle of a test, so that an allocator gets its first records before
    // allocations start to fail.
    bool failAllocs = false;

protected:
    bool Refuses() override { return failAllocs; }
};

} // namespace

TEST(AddressAllocator, FreeBetweenTwoFreeRangesMergesAllThree) {
    AddressAllocator allocator;
    EXPECT_EQ(allocator.Free(0, 100), 100u);
    EXPECT_EQ(allocator.Free(200, 50), 50u);
    EXPECT_EQ(allocator.Free(100, 100), 250u);
    EXPECT_EQ(FreeRanges(allocator), (Ranges{{0, 250}}));
    EXPECT_EQ(allocator.TotalFree(), 250u);
}

TEST(AddressAllocator, FreeMergesWithOneNeighbour) {
    AddressAllocator allocator;
    allocator.Free(100, 10);
    EXPECT_EQ(allocator.Free(90, 10), 20u); // right neighbour
    EXPECT_EQ(allocator.Free(110, 5), 25u); // left neighbour
    EXPECT_EQ(allocator.Free(200, 5), 5u);  // none
    EXPECT_EQ(FreeRanges(allocator), (Ranges{{90, 25}, {200, 5}}));
}

TEST(AddressAllocator, BestFitTakesTheMostRecentlyFreedOfEqualRanges) {
    AddressAllocator allocator;
    allocator.Free(0, 8);
    allocator.Free(100, 16);
    allocator.Free(200, 16);
    // The range of 8 is too small, and 100 and 200 tie at 16, so the later one is cut. Afterwards
    // Alloc(16) fits only 100, and Alloc(7) skips the remainder of 6 and takes the range at 0.
    EXPECT_EQ(allocator.Alloc(10), 200u);
    EXPECT_EQ(FreeRanges(allocator), (Ranges{{0, 8}, {100, 16}, {210, 6}}));
    EXPECT_EQ(allocator.Alloc(16), 100u);
    EXPECT_EQ(allocator.Alloc(7), 0u);
}

TEST(AddressAllocator, AllocOfAWholeRangeRemovesIt) {
    AddressAllocator allocator;
    allocator.Free(64, 32);
    allocator.Free(512, 128);
    EXPECT_EQ(allocator.Alloc(32), 64u);
    EXPECT_EQ(FreeRanges(allocator), (Ranges{{512, 128}}));
    // One more than the largest range fails, and so does a size of zero. Neither may change the
    // total.
    EXPECT_EQ(allocator.Alloc(129), AddressAllocator::kNoAddress);
    EXPECT_EQ(allocator.Alloc(0), AddressAllocator::kNoAddress);
    EXPECT_EQ(allocator.TotalFree(), 128u);
}

TEST(AddressAllocator, AllocAtCutsRanges) {
    struct Case {
        size_t address, size;
        Ranges expected;
    };
    const Case cases[] = {
        {40, 20, {{0, 40}, {60, 40}}}, // middle: one range on each side
        {0, 30, {{30, 70}}},           // front
        {70, 30, {{0, 70}}},           // back
        {0, 100, {}},                  // whole
    };
    for (const Case& c : cases) {
        // A fresh allocator for each case, so that one cut does not shape the next.
        AddressAllocator allocator;
        allocator.Free(0, 100);
        EXPECT_TRUE(allocator.AllocAt(c.address, c.size));
        EXPECT_EQ(FreeRanges(allocator), c.expected) << c.address << "+" << c.size;
    }
}

TEST(AddressAllocator, RefusesRangesOutsideFreeSpace) {
    AddressAllocator allocator;
    allocator.Free(100, 100);
    // 150 + 60 ends at 210, while the free range ends at 200. AllocAt needs the whole request
    // inside one range.
    EXPECT_FALSE(allocator.AllocAt(150, 60)); // runs past the range
    EXPECT_FALSE(allocator.AllocAt(50, 10));  // before any range
    // Free reports refusal as 0, which cannot be confused with success, because a successful call
    // returns at least the size given back.
    EXPECT_EQ(allocator.Free(150, 10), 0u);   // already free
    EXPECT_EQ(allocator.Free(90, 20), 0u);    // overlaps the front
    EXPECT_EQ(allocator.Free(AddressAllocator::kNoAddress - 4, 10), 0u);
    EXPECT_EQ(allocator.Free(300, 0), 0u);
    EXPECT_EQ(FreeRanges(allocator), (Ranges{{100, 100}}));
}

TEST(AddressAllocator, FailedRecordAllocationChangesNothing) {
    RefusingHeap heap;
    {
        // The inner scope destroys the allocator before the live blocks are counted, and the heap
        // outlives the allocator that takes its records from it.
        AddressAllocator allocator(&heap);
        allocator.Free(0, 100);
        heap.failAllocs = true;
        // Cutting the middle out of {0, 100} would leave two ranges where there was one record.
        EXPECT_FALSE(allocator.AllocAt(40, 20)); // needs a second record
        EXPECT_EQ(allocator.Free(500, 10), 0u);  // needs a new record
        EXPECT_EQ(FreeRanges(allocator), (Ranges{{0, 100}}));
        // Operations that reuse records still work.
        EXPECT_TRUE(allocator.AllocAt(0, 20));
        // The cut at the front left {20, 80}, so this takes 20 and leaves {30, 70}. Freeing {0,
        // 30} then joins that range, giving 100 without a new record.
        EXPECT_EQ(allocator.Alloc(10), 20u);
        EXPECT_EQ(allocator.Free(0, 30), 100u);
        heap.failAllocs = false;
        EXPECT_TRUE(allocator.AllocAt(40, 20));
    }
    EXPECT_EQ(heap.liveBlocks, 0);
}

TEST(AddressAllocator, MatchesAModelUnderRandomUse) {
    RefusingHeap heap;
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        std::mt19937 random(seed);
        AddressAllocator allocator(&heap);
        AddressModel model;
        // Spread-out bases exercise high key bits; small sizes make many equal sizes.
        const size_t base = seed % 2 ? 0 : (size_t(1) << 40) + 4096;
        const size_t span = 1 << 16;
        EXPECT_EQ(allocator.Free(base, span), model.Free(base, span));
        // Blocks in use, never overlapping. Together with the free ranges they cover the whole
        // span, which is what lets the end of the test restore a single range.
        std::vector<std::pair<size_t, size_t>> used;
        for (int step = 0; step < 3000; ++step) {
            // Half of the steps allocate, four in ten free, and the rest cut at a chosen address.
            // A free step with nothing in use falls through to the cut as well.
            int op = int(random() % 10);
            if (op < 5) {
                size_t size = 1 + random() % (random() % 4 == 0 ? 4096 : 64);
                size_t got = allocator.Alloc(size);
                // Fatal on mismatch, because later steps assume that both sides hold the same free
                // ranges.
                ASSERT_EQ(got, model.Alloc(size)) << "seed " << seed << " step " << step;
                if (got != AddressAllocator::kNoAddress)
                    used.emplace_back(got, size);
            } else if (op < 9 && !used.empty()) {
                size_t index = random() % used.size();
                auto [address, size] = used[index];
                // Sometimes give back only the front part of a block.
                size_t part = random() % 3 == 0 ? 1 + random() % size : size;
                ASSERT_EQ(allocator.Free(address, part), model.Free(address, part))
                    << "seed " << seed << " step " << step;
                // A fully freed block is replaced by the last entry, as order in `used` does not
                // matter. After a partial free the tail stays in use: freeing 10 of {100, 30}
                // leaves {110, 20}.
                if (part == size) {
                    used[index] = used.back();
                    used.pop_back();
                } else {
                    used[index] = {address + part, size - part};
                }
            } else {
                const auto& sizes = model.Sizes();
                if (sizes.empty())
                    continue;
                auto it = sizes.begin();
                std::advance(it, random() % sizes.size());
                // Offset and size are drawn so that the request stays inside the range and is
                // never empty, as the model's AllocAt requires. In a range of 100 with offset 40,
                // the size is 1 to 60.
                size_t offset = random() % it->second;
                size_t size = 1 + random() % (it->second - offset);
                size_t address = it->first + offset;
                ASSERT_TRUE(allocator.AllocAt(address, size));
                model.AllocAt(address, size);
                used.emplace_back(address, size);
            }
            // Collecting and sorting all ranges is costly, so it runs only now and then. Results
            // of Alloc and Free are compared each time.
            if (step % 50 == 0) {
                ASSERT_EQ(FreeRanges(allocator), model.Get()) << "seed " << seed << " step " << step;
            }
        }
        ASSERT_EQ(FreeRanges(allocator), model.Get());
        size_t total = 0;
        for (const auto& [start, size] : model.Get())
            total += size;
        EXPECT_EQ(allocator.TotalFree(), total);
        // Giving everything back leaves the one range it started with.
        for (const auto& [address, size] : used)
            allocator.Free(address, size);
        EXPECT_EQ(FreeRanges(allocator), (Ranges{{base, span}}));
    }
    EXPECT_EQ(heap.liveBlocks, 0);
}
