// The tag-loader table: its two ranges, replacement from outside and the fixed extension codes.
#include <gtest/gtest.h>

#include "rir/load/tags/ControlTagLoaders.h"
#include "rir/load/tags/TagLoaderTable.h"

using namespace Rediduduv::RIr;

namespace {

// No test runs this; only its address matters. It has internal linkage, so finding it in a slot
// proves that the slot was replaced.
void TagLoaderTableTestLoader(LoadProcess*, const TagInfo*) {}

} // namespace

TEST(TagLoaderTable, LooksUpBothRangesOnly) {
    EXPECT_EQ(TagLoaderTable::GetTagLoader(43), &FrameLabelLoader);
    EXPECT_EQ(TagLoaderTable::GetTagLoader(1004), &DefineGradientMapLoader);
    EXPECT_NE(TagLoaderTable::GetTagLoader(0), nullptr);
    EXPECT_NE(TagLoaderTable::GetTagLoader(1000), nullptr);
    // These codes sit around the edges: 91 is the last slot of the first range and is empty by
    // default, 92 and 999 bound the gap, 1001 is an empty slot beside a filled one, and 1010 is
    // one past the second range.
    for (int32_t code : {1, 91, 92, 999, 1001, 1010, -1, 65535})
        EXPECT_EQ(TagLoaderTable::GetTagLoader(code), nullptr) << code;
}

TEST(TagLoaderTable, SetTagLoaderReplacesOnlyTheFirstRange) {
    TagLoader old91 = TagLoaderTable::GetTagLoader(91);
    EXPECT_TRUE(SetTagLoader(91, &TagLoaderTableTestLoader));
    EXPECT_EQ(TagLoaderTable::GetTagLoader(91), &TagLoaderTableTestLoader);
    // The table is static and shared by the whole test program, so the old loader goes back;
    // LooksUpBothRangesOnly expects 91 to be null.
    SetTagLoader(91, old91);

    // Read before the refused calls, so the comparison below shows that a refusal leaves the slot
    // as it was.
    TagLoader old1004 = TagLoaderTable::GetTagLoader(1004);
    EXPECT_FALSE(SetTagLoader(92, &TagLoaderTableTestLoader));
    EXPECT_FALSE(SetTagLoader(1004, &TagLoaderTableTestLoader));
    EXPECT_FALSE(SetTagLoader(-5, &TagLoaderTableTestLoader));
    EXPECT_EQ(TagLoaderTable::GetTagLoader(92), nullptr);
    EXPECT_EQ(TagLoaderTable::GetTagLoader(1004), old1004);

    // Start-up installation reaches the extension codes too.
    EXPECT_TRUE(TagLoaderTable::Install(1009, &TagLoaderTableTestLoader));
    EXPECT_EQ(TagLoaderTable::GetTagLoader(1009), &TagLoaderTableTestLoader);
    TagLoaderTable::Install(1009, nullptr);
    EXPECT_FALSE(TagLoaderTable::Install(1010, &TagLoaderTableTestLoader));
}
