// Statistics descriptions, their tree and value types, and the statistic bag.
#include <gtest/gtest.h>

#include "kernel/log/Stat.h"
#include "kernel/log/StatBag.h"

using namespace Rediduduv;

// Each expected row is compared field by field with the registered description. In these rows an
// entry that is its own parent, such as id 16 with parent 16, has bit 0 set in flags, while the
// others have flags 0. Code that climbs parentId must therefore stop when it equals id, not at
// zero.
TEST(Stat, DescriptionsFormATree) {
    struct Case {
        uint32_t id;
        uint8_t type;
        uint8_t flags;
        uint32_t parent;
        const char* name;
    };
    const Case cases[] = {
        {0, kStatTypeGroup, 1, 0, "General"},
        {1, kStatTypeMemory, 5, 1, "Memory"},
        {10, kStatTypeMemory, 0, 7, "StatBag"},
        {16, kStatTypeGroup, 1, 16, "Heap Summary"},
        {17, kStatTypeCounter, 0, 16, "Total Footprint"},
        {28, kStatTypeCounter, 0, 16, "Reserve"},
        {71, kStatTypeMemory, 0, 65, "TreeCache"},
        {266, kStatTypeTimer, 3, 266, "Time"},
        {334, kStatTypeMemory, 0, 333, "SlotInfoHash"},
        {353, kStatTypeTimer, 0, 352, "Seek"},
        {369, kStatTypeCounter, 0, 366, "Tessellate"},
        {582, kStatTypeMemory, 0, 577, "AS Instructions"},
    };
    for (const Case& c : cases) {
        // Puts the id into any failure message, since the row is otherwise not visible from inside
        // the loop.
        SCOPED_TRACE(c.id);
        const StatDesc* desc = GetStatDesc(c.id);
        // ASSERT rather than EXPECT, because the next lines dereference the pointer.
        ASSERT_NE(desc, nullptr);
        EXPECT_EQ(desc->type, c.type);
        EXPECT_EQ(desc->flags, c.flags);
        EXPECT_EQ(desc->parentId, c.parent);
        EXPECT_STREQ(desc->name, c.name);
    }
    const StatDesc* summary = GetStatDesc(kStatHeapSummary);
    int children = 0;
    // The child list must run in id order without gaps: if the first id is n, the twelfth child is
    // n + 11. Counting the children afterwards catches a list that ends early.
    uint32_t expected = kStatHeapTotalFootprint;
    for (const StatDesc* child = summary->firstChild; child; child = child->nextSibling) {
        EXPECT_EQ(child->id, expected++);
        ++children;
    }
    EXPECT_EQ(children, 12);
    // Id 11 falls in a gap between used ids and 5000 is far beyond them. Both give null, so a
    // lookup by an arbitrary id has to be checked before use.
    EXPECT_EQ(GetStatDesc(11), nullptr);
    EXPECT_EQ(GetStatDesc(5000), nullptr);
    // A group has a description but no value interface, so finding the description does not mean
    // the id can hold values.
    EXPECT_EQ(GetStatInterface(kStatHeapSummary), nullptr);
}

TEST(Stat, LateRegistrationJoinsTheTree) {
    // Static because the tree links this very object, as the pointer comparisons below show. It
    // stays registered after the test returns, and a local would leave a dangling node behind.
    static StatDesc extra = {kStatTypeCounter, 0, 4000, kStatCounters, "Extra", nullptr, nullptr};
    RegisterStat(&extra);
    EXPECT_EQ(GetStatDesc(4000), &extra);
    // Registration appends at the end of the parent's child list, so the walk to the last sibling
    // must arrive at the new entry. The parent has at least one child by now, which makes the
    // first dereference valid.
    const StatDesc* last = GetStatDesc(kStatCounters)->firstChild;
    while (last->nextSibling)
        last = last->nextSibling;
    EXPECT_EQ(last, &extra);
}

TEST(Stat, TypesReadAndCombineRecords) {
    const StatInterface* memory = GetStatInterface(kStatImage);
    const StatInterface* timer = GetStatInterface(kStatTicksAdvance);
    const StatInterface* counter = GetStatInterface(kStatCountersInvoke);
    ASSERT_TRUE(memory && timer && counter);
    EXPECT_EQ(memory->GetType(), kStatTypeMemory);
    EXPECT_EQ(memory->GetValueCount(), 3u);
    // Three 64-bit values of 8 bytes each give 24; a timer holds a single one and so needs 8.
    EXPECT_EQ(memory->GetRecordSize(), 24u);
    EXPECT_EQ(timer->GetRecordSize(), 8u);
    EXPECT_EQ(counter->GetValueCount(), 1u);

    // Each operation writes its result into the first array, and the next one continues from
    // there. Min gives {3, 1, 9}, Max then gives {3, 4, 9}, and Add ends with {6, 8, 18}.
    uint64_t a[3] = {5, 1, 9};
    uint64_t b[3] = {3, 4, 9};
    memory->Min(a, b);
    EXPECT_EQ(a[0], 3u);
    EXPECT_EQ(a[1], 1u);
    memory->Max(a, b);
    EXPECT_EQ(a[1], 4u);
    memory->Add(a, b);
    EXPECT_EQ(a[2], 18u);

    // The 99s are markers. Index 3 is one past the last of the three values, and the call must
    // leave the structure untouched instead of reporting an error.
    StatValueInfo info = {99, "untouched", 99};
    memory->GetValue(a, &info, 3);
    EXPECT_EQ(info.kind, 99u);
    memory->GetValue(a, &info, 2);
    EXPECT_STREQ(info.name, "AllocCount");
    EXPECT_EQ(info.value, 18u);
    timer->GetValue(a, &info, 0);
    EXPECT_STREQ(info.name, "Ticks");
    EXPECT_EQ(info.kind, 2u);
    counter->GetValue(a, &info, 0);
    EXPECT_STREQ(info.name, "Count");
    // The first element was 6 after the addition, so a zero here can only come from the clear.
    counter->Clear(a);
    EXPECT_EQ(a[0], 0u);
}

TEST(StatBag, AddsIntoExistingRecords) {
    StatBag bag;
    EXPECT_TRUE(bag.AddStat(kStatCountersInvoke, uint64_t(2)));
    // A second add to the same id sums into the record already there, 2 + 5 = 7, instead of
    // replacing it or making another.
    EXPECT_TRUE(bag.AddStat(kStatCountersInvoke, uint64_t(5)));
    uint64_t v = 0;
    EXPECT_TRUE(bag.GetValue(kStatCountersInvoke, &v));
    EXPECT_EQ(v, 7u);
    StatMemoryValue m{100, 80, 2};
    EXPECT_TRUE(bag.AddStat(kStatImage, m));
    // Adding the same value twice doubles every field: 100, 80 and 2 become 200, 160 and 4.
    EXPECT_TRUE(bag.AddStat(kStatImage, m));
    StatMemoryValue out;
    EXPECT_TRUE(bag.GetMemory(kStatImage, &out));
    EXPECT_EQ(out.allocated, 200u);
    EXPECT_EQ(out.used, 160u);
    EXPECT_EQ(out.allocCount, 4u);
    // Values must match the id's type; groups, unknown ids and ids past the table are refused.
    EXPECT_FALSE(bag.AddStat(kStatImage, uint64_t(1)));
    EXPECT_FALSE(bag.AddStat(kStatCountersInvoke, m));
    EXPECT_FALSE(bag.AddStat(kStatHeapSummary, uint64_t(1)));
    EXPECT_FALSE(bag.AddStat(11, uint64_t(1)));
    EXPECT_FALSE(bag.AddStat(4096, uint64_t(1)));
    // The raw record calls report the same refusal as null, so their callers must test the pointer
    // before writing through it.
    EXPECT_EQ(bag.AddRecord(4096, 8), nullptr);
    EXPECT_EQ(bag.GetRecord(4096), nullptr);
    bag.Clear();
    // After a clear the record is absent, which is reported as false, not as a stored zero.
    EXPECT_FALSE(bag.GetValue(kStatCountersInvoke, &v));
}

TEST(StatBag, FullBagRefusesNewIdsAndKeepsValues) {
    // Room for exactly one 32-byte group and two 8-byte records, 48 bytes in all. The alignment
    // suits the 64-bit values, and declaring the buffer before the bag makes it outlive the bag.
    alignas(8) unsigned char buffer[32 + 8 + 8];
    StatBag bag(buffer, sizeof(buffer));
    EXPECT_TRUE(bag.AddStat(kStatHeapTotalFootprint, uint64_t(1)));  // group + record
    EXPECT_TRUE(bag.AddStat(kStatHeapLocalFootprint, uint64_t(2)));  // same group, one record
    EXPECT_FALSE(bag.AddStat(kStatHeapReserve, uint64_t(3)));        // no room for a record
    EXPECT_FALSE(bag.AddStat(kStatCountersInvoke, uint64_t(3)));     // no room for a group
    EXPECT_TRUE(bag.AddStat(kStatHeapTotalFootprint, uint64_t(10))); // existing ids still add
    uint64_t v = 0;
    EXPECT_TRUE(bag.GetValue(kStatHeapTotalFootprint, &v));
    EXPECT_EQ(v, 11u);
    EXPECT_TRUE(bag.GetValue(kStatHeapLocalFootprint, &v));
    EXPECT_EQ(v, 2u);
    // The first add takes 40 bytes and the second brings the total to 48. The refused adds and the
    // repeated id must not change that.
    EXPECT_EQ(bag.BytesUsed(), sizeof(buffer));

    // A bag without storage can be constructed; it simply refuses the first add.
    StatBag empty(nullptr, 0);
    EXPECT_FALSE(empty.AddStat(kStatHeapTotalFootprint, uint64_t(1)));
}
