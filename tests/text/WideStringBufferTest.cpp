// WideStringBuffer: inline storage up to its capacity, heap growth, the setters and the newline strip.
#include "text/WideStringBuffer.h"

#include <gtest/gtest.h>

#include <string>

namespace Rediduduv {
namespace {

// The capacity includes the terminator: 511 characters and a zero fill the 512 units exactly,
// while a 512th character needs one more and forces the move to the heap. A length of -1 means the
// text is measured up to its terminator.
TEST(WideStringBuffer, StaysInlineBelowCapacityAndMovesToHeapAtIt) {
    char16_t storage[512];
    WideStringBuffer buffer(storage, 512);
    std::u16string text(511, u'x');
    ASSERT_TRUE(buffer.SetWide(text.c_str(), -1));
    EXPECT_EQ(buffer.GetData(), storage);
    EXPECT_EQ(buffer.GetLength(), 511u);
    EXPECT_EQ(storage[511], 0);

    text.push_back(u'y');
    ASSERT_TRUE(buffer.SetWide(text.c_str(), ptrdiff_t(text.size())));
    EXPECT_NE(buffer.GetData(), storage);
    EXPECT_EQ(buffer.GetLength(), 512u);
    EXPECT_EQ(std::u16string(buffer.GetData()), text);
    // Shrinking keeps the heap block and terminates the text.
    ASSERT_TRUE(buffer.Resize(3));
    EXPECT_EQ(std::u16string(buffer.GetData()), u"xxx");
}

// Without storage the data pointer starts out null, and even a resize to 0 must succeed.
TEST(WideStringBuffer, GrowsFromNoStorageAndKeepsOldText) {
    WideStringBuffer buffer;
    EXPECT_EQ(buffer.GetData(), nullptr);
    ASSERT_TRUE(buffer.Resize(0));
    ASSERT_TRUE(buffer.SetWide(u"ab", -1));
    // Growing from 2 to 4 keeps the old text and puts the terminator at index 4; the units at 2
    // and 3 are not checked.
    ASSERT_TRUE(buffer.Resize(4));
    EXPECT_EQ(buffer.GetData()[0], u'a');
    EXPECT_EQ(buffer.GetData()[1], u'b');
    EXPECT_EQ(buffer.GetData()[4], 0);
}

TEST(WideStringBuffer, Utf8SetterDecodesAndReplacesCharactersBeyondTheBmp) {
    char16_t storage[8];
    WideStringBuffer buffer(storage, 8);
    // "é", "€" and U+1F600 (outside the 16-bit range).
    ASSERT_TRUE(buffer.SetUtf8("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", -1));
    // Nine bytes become three units: the last character turns into a single U+FFFD, where a
    // surrogate pair would have made the length 4.
    ASSERT_EQ(buffer.GetLength(), 3u);
    EXPECT_EQ(buffer.GetData()[0], 0xE9);
    EXPECT_EQ(buffer.GetData()[1], 0x20AC);
    EXPECT_EQ(buffer.GetData()[2], 0xFFFD);
    // The length counts bytes, so only the first two letters are taken.
    ASSERT_TRUE(buffer.SetUtf8("abc", 2));
    EXPECT_EQ(std::u16string(buffer.GetData()), u"ab");
}

TEST(WideStringBuffer, StripTrailingNewlines) {
    char16_t storage[16];
    WideStringBuffer buffer(storage, 16);
    buffer.StripTrailingNewlines(); // empty: nothing happens
    EXPECT_EQ(buffer.GetLength(), 0u);
    // Carriage returns and line feeds are stripped in any mix, which takes the length from 5 to 2.
    ASSERT_TRUE(buffer.SetWide(u"ab\r\n\r", -1));
    buffer.StripTrailingNewlines();
    EXPECT_EQ(buffer.GetLength(), 2u);
    EXPECT_EQ(std::u16string(buffer.GetData()), u"ab");
    // Text made only of newlines must stop at length 0 and still be terminated.
    ASSERT_TRUE(buffer.SetWide(u"\n\n", -1));
    buffer.StripTrailingNewlines();
    EXPECT_EQ(buffer.GetLength(), 0u);
    EXPECT_EQ(buffer.GetData()[0], 0);
}

} // namespace
} // namespace Rediduduv
