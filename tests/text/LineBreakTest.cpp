// The line-break tests: the pairs the formatter meets with flags 7, the Hangul rule and the
// no-break table's entries.
#include "text/LineBreak.h"

#include <gtest/gtest.h>

namespace Rediduduv {
namespace {

TEST(LineBreak, PairsWithAllFlags) {
    struct Case {
        char16_t previous;
        char16_t current;
        bool allowed;
    } cases[] = {
        {u' ', u'a', true},      // after a space, before a letter
        {u'a', u' ', false},     // before a space
        {u'a', u'b', false},     // inside a word
        {u'-', u'a', true},      // after a hyphen
        {u'a', 0x3002, false},   // before the ideographic full stop
        {0x3001, u'a', true},    // after the ideographic comma
        {0, u'a', false},        // the start of a paragraph
        {0x3042, 0x3044, true},  // between two hiragana
        {0x3042, 0x3063, false}, // before a small kana
        {0xFF08, 0x3042, false}, // after a full-width left parenthesis
        {u'a', 0x00A0, false},   // before a no-break space
        {0x00A0, u'a', false},   // after one: it is not white space
        {0x4E00, u'a', true},    // after a CJK ideograph
        {u'\t', u'a', true},     // after a tab
        {0x2212, 0x4E00, false}, // after the minus sign (no break after)
    };
    for (const Case& c : cases)
        EXPECT_EQ(CanBreakBetween(kLineBreakAll, c.previous, c.current), c.allowed)
            << std::hex << unsigned(c.previous) << " " << unsigned(c.current);
}

TEST(LineBreak, HangulBreaksOnlyAtSpacesWithTheWesternFlag) {
    EXPECT_FALSE(CanBreakBetween(kLineBreakAll, 0xAC00, 0xAC01));
    EXPECT_TRUE(CanBreakBetween(kLineBreakEastAsian, 0xAC00, 0xAC01));
    EXPECT_TRUE(CanBreakBetween(kLineBreakAll, u' ', 0xAC00));
    EXPECT_FALSE(IsEastAsianBreakChar(kLineBreakHangulWestern, 0x1100));
    EXPECT_TRUE(IsEastAsianBreakChar(0, 0x1100));
    EXPECT_TRUE(IsEastAsianBreakChar(kLineBreakHangulWestern, 0x3042));
}

TEST(LineBreak, NoBreakListsNeedTheEastAsianFlag) {
    EXPECT_TRUE(IsNoBreakBefore(kLineBreakEastAsian, 0x3002));
    EXPECT_FALSE(IsNoBreakBefore(0, 0x3002));
    EXPECT_TRUE(IsNoBreakBefore(0, u' ')); // white space never starts a line
    EXPECT_TRUE(IsNoBreakAfter(kLineBreakEastAsian, 0x2212));
    EXPECT_FALSE(IsNoBreakAfter(0, 0x2212));
    // U+FFE0 carries both flags.
    EXPECT_TRUE(IsNoBreakBefore(kLineBreakEastAsian, 0xFFE0));
    EXPECT_TRUE(IsNoBreakAfter(kLineBreakEastAsian, 0xFFE0));
    // Table ends and a neighbour that is not listed.
    EXPECT_TRUE(IsNoBreakBefore(kLineBreakEastAsian, 0x00A0));
    EXPECT_TRUE(IsNoBreakAfter(kLineBreakEastAsian, 0xFFE6));
    EXPECT_FALSE(IsNoBreakAfter(kLineBreakEastAsian, 0xFFE7));
    EXPECT_FALSE(IsNoBreakBefore(kLineBreakEastAsian, 0x3003));
}

} // namespace
} // namespace Rediduduv
