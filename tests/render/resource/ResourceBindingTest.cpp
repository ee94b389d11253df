// Resource binding: the per-definition index table, its growth (counts in steps of 16, storage
// geometrically) and the references its entries hold.
#include <gtest/gtest.h>

#include <atomic>

#include "kernel/ref/Ptr.h"
#include "render/resource/ResourceBinding.h"
#include "support/fakes/FakeResource.h"

using namespace Rediduduv;
using namespace Rediduduv::RIr;
using Rediduduv::Test::FakeResource;
using Rediduduv::Test::MakeFakeKey;

TEST(ResourceBinding, GrowsInStepsOfSixteenAndKeepsEntries) {
    ResourceBinding binding(nullptr);
    EXPECT_EQ(binding.GetEntryCount(), 0u);
    EXPECT_FALSE(binding.IsFrozen());
    EXPECT_EQ(binding.GetOwnerDef(), nullptr);

    Ptr<FakeResource> first = AdoptRef(new FakeResource(MakeFakeKey("first")));
    Ptr<FakeResource> second = AdoptRef(new FakeResource(MakeFakeKey("second")));
    // Setting an index past the end grows the count to the multiple of 16 above it: 3 gives 16, 20
    // gives 32, and 31 still fits in 32.
    ASSERT_TRUE(binding.SetResourceData(3, ResourceBindData{first, &binding}));
    EXPECT_EQ(binding.GetEntryCount(), 16u);
    ASSERT_TRUE(binding.SetResourceData(20, ResourceBindData{second, nullptr}));
    EXPECT_EQ(binding.GetEntryCount(), 32u);
    ASSERT_TRUE(binding.SetResourceData(31, ResourceBindData{second, nullptr}));
    EXPECT_EQ(binding.GetEntryCount(), 32u);

    ResourceBindData out;
    binding.GetResourceData(&out, 3);
    EXPECT_EQ(out.resource.Get(), first.Get());
    EXPECT_EQ(out.binding, &binding);
    // The three references are the test's own pointer, the table entry at index 3 and the copy in
    // out.
    EXPECT_EQ(first->GetRefCount(), 3);
    binding.GetResourceData(&out, 20);
    EXPECT_EQ(out.resource.Get(), second.Get());
    EXPECT_EQ(first->GetRefCount(), 2); // the previous content of out was released
    binding.GetResourceData(&out, 4);
    EXPECT_EQ(out.resource, nullptr);
}

TEST(ResourceBinding, FillingIndexAfterIndexMovesTheTableOnlyLogarithmicallyOften) {
    // 200,000 imported symbols bound one after another: steps of 16 would move the table 12,500
    // times (and every entry each time).
    ResourceBinding binding(nullptr);
    Ptr<FakeResource> resource = AdoptRef(new FakeResource(MakeFakeKey("r")));
    constexpr uint32_t kEntries = 200000;
    for (uint32_t i = 0; i < kEntries; ++i)
        ASSERT_TRUE(binding.SetResourceData(i, ResourceBindData{resource, nullptr}));
    // The last index is 199999, and (199999 + 16) & ~15 is 200000, so the count carries no slack
    // although the storage behind it may be larger.
    EXPECT_EQ(binding.GetEntryCount(), (kEntries - 1 + 16) & ~15u);
    // Doubling from 16 entries passes 200,000 after 14 moves (16 * 2^14 = 262144). The bound of 40
    // leaves room for a gentler factor but still fails on growth by fixed steps.
    EXPECT_LE(binding.GetGrowCount(), 40u);
    ResourceBindData out;
    binding.GetResourceData(&out, kEntries - 1);
    EXPECT_EQ(out.resource.Get(), resource.Get());
    binding.GetResourceData(&out, kEntries + 3); // inside the storage, past the count
    EXPECT_EQ(out.resource, nullptr);
    out = ResourceBindData();
    // Destroy has to drop the reference of each of the 200,000 entries, which leaves only the
    // test's own.
    binding.Destroy();
    EXPECT_EQ(resource->GetRefCount(), 1);
}

TEST(ResourceBinding, OutOfRangeIndicesGiveEmptyEntriesOrFail) {
    ResourceBinding binding(nullptr);
    Ptr<FakeResource> resource = AdoptRef(new FakeResource(MakeFakeKey("r")));
    binding.SetResourceData(0, ResourceBindData{resource, nullptr});

    // Both fields start out filled, so the checks below show that a read past the end overwrites
    // them rather than leaving old content behind.
    ResourceBindData out{resource, &binding};
    binding.GetResourceData(&out, 16);
    EXPECT_EQ(out.resource, nullptr);
    EXPECT_EQ(out.binding, nullptr);
    binding.GetResourceData(&out, 0xFFFFFFFFu);
    EXPECT_EQ(out.resource, nullptr);

    // Rounding this index up to the next multiple of 16 gives 2^32, which wraps to 0 in 32 bits.
    // The call must fail before it changes the count or keeps a reference.
    EXPECT_FALSE(binding.SetResourceData(0xFFFFFFF0u, ResourceBindData{resource, nullptr}));
    EXPECT_EQ(binding.GetEntryCount(), 16u);
    EXPECT_EQ(resource->GetRefCount(), 2);
}

TEST(ResourceBinding, ReplacingAndDestroyingReleaseTheResources) {
    std::atomic<int> live{0};
    Ptr<FakeResource> old = AdoptRef(new FakeResource(MakeFakeKey("old"), &live));
    Ptr<FakeResource> fresh = AdoptRef(new FakeResource(MakeFakeKey("new"), &live));
    {
        ResourceBinding binding(GetGlobalHeap());
        binding.SetResourceData(5, ResourceBindData{old, nullptr});
        // From here the entry at index 5 is the only owner of the old resource, so replacing that
        // entry destroys it.
        old.Clear();
        EXPECT_EQ(live.load(), 2);
        binding.SetResourceData(5, ResourceBindData{fresh, nullptr});
        EXPECT_EQ(live.load(), 1);
        binding.SetResourceData(6, ResourceBindData{fresh, nullptr});
        // One reference is the test's own, and entries 5 and 6 hold one each.
        EXPECT_EQ(fresh->GetRefCount(), 3);
        binding.Destroy();
        EXPECT_EQ(binding.GetEntryCount(), 0u);
        EXPECT_EQ(fresh->GetRefCount(), 1);
        binding.SetResourceData(1, ResourceBindData{fresh, nullptr}); // usable again
        binding.SetFrozen(true);
        binding.SetOwnerDef(fresh);
        EXPECT_TRUE(binding.IsFrozen());
        EXPECT_EQ(binding.GetOwnerDef(), fresh.Get());
    }
    // The binding left scope without a Destroy call, with entry 1 filled and an owner definition
    // set. Neither may leave a reference behind.
    EXPECT_EQ(fresh->GetRefCount(), 1);
}
