// Copy construction of an interned paragraph format: owner, count, values and its own tab stops.
#include <gtest/gtest.h>

#include "text/ParagraphFormatCopy.h"

using namespace Rediduduv;

namespace {

// Has no content because the tests only compare its address.
struct TestAllocator {};

// The fields the copy touches, in the text engine's order.
struct TestParagraphFormat {
    TestAllocator* allocator = nullptr;
    int32_t refCount = 0;
    uint32_t* tabStops = nullptr;
    uint16_t blockIndent = 0;
    int16_t indent = 0;
    int16_t leading = 0;
    uint16_t leftMargin = 0;
    uint16_t rightMargin = 0;
    uint16_t flags = 0;
    // Each format frees its own block, so a copy that shared the source's pointer would have it
    // freed twice.
    ~TestParagraphFormat() { ParagraphFormatFreeTabStops(tabStops); }
};

} // namespace

TEST(ParagraphFormatCopy, CopyOwnsItsTabStopsAndTakesTheOwner) {
    TestAllocator owner;
    TestParagraphFormat source;
    // Any value other than 1 would do: it shows that the copy starts its own count instead of
    // taking the source's.
    source.refCount = 7;
    source.blockIndent = 1;
    source.indent = -2;
    source.leading = 3;
    source.leftMargin = 4;
    source.rightMargin = 5;
    source.flags = 0x1941;
    // The first word is the number of stops, here 5, and the stops follow it, so the block holds
    // six words.
    const uint32_t stops[] = {5, 10, 20, 30, 40, 50};
    source.tabStops = ParagraphFormatCopyTabStops(stops);
    ASSERT_NE(source.tabStops, nullptr);

    TestParagraphFormat copy;
    EXPECT_EQ(ParagraphFormatCopyConstruct(&copy, source, &owner), &copy);
    EXPECT_EQ(copy.allocator, &owner);
    EXPECT_EQ(copy.refCount, 1);
    EXPECT_EQ(copy.indent, -2);
    EXPECT_EQ(copy.rightMargin, 5);
    EXPECT_EQ(copy.flags, 0x1941);
    ASSERT_NE(copy.tabStops, nullptr);
    EXPECT_NE(copy.tabStops, source.tabStops);
    // Changing the source afterwards proves that the blocks are separate: the copy must still read
    // 30 at index 3.
    source.tabStops[3] = 999;
    EXPECT_EQ(copy.tabStops[0], 5u);
    EXPECT_EQ(copy.tabStops[3], 30u);
    EXPECT_EQ(copy.tabStops[5], 50u);
}

TEST(ParagraphFormatCopy, SourceWithoutTabStopsGivesCopyWithoutBlock) {
    TestAllocator owner;
    TestParagraphFormat source, copy;
    copy.tabStops = nullptr;
    ParagraphFormatCopyConstruct(&copy, source, &owner);
    EXPECT_EQ(copy.tabStops, nullptr);
    // A list with a count of zero still gets a block holding just that count, unlike a null list.
    // No format owns this block, so the test frees it itself.
    const uint32_t none[] = {0};
    uint32_t* empty = ParagraphFormatCopyTabStops(none);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty[0], 0u);
    ParagraphFormatFreeTabStops(empty);
}
