// String positions in UTF-16 units: the UTF-8 conversions (pairs, lone surrogates), indexOf and
// lastIndexOf bounds, slice/substr/substring ranges, comparison, case mapping and the literal
// split with its limit and empty separator.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "as3/classes/toplevel/string/StringText.h"
#include "support/Numbers.h"

using namespace Rediduduv::AS3;

namespace {

using Rediduduv::Test::kInf;
using Rediduduv::Test::kNaN;

Utf16Text U(const char* utf8) {
    return StringText::FromUtf8(utf8, strlen(utf8));
}

TEST(StringText, Utf8RoundTripCountsUnits) {
    const char* grin = "a\xF0\x9F\x98\x80"
                       "b"; // a, U+1F600, b
    Utf16Text units = U(grin);
    ASSERT_EQ(units.size(), 4u);
    EXPECT_EQ(units[1], 0xD83D);
    EXPECT_EQ(units[2], 0xDE00);
    EXPECT_EQ(StringText::ToUtf8(units), grin);
    EXPECT_EQ(StringText::CountUnits(grin, strlen(grin)), 4u);
    // A lone unit survives as its own three-byte sequence.
    Utf16Text lone = {u'x', char16_t(0xD83D)};
    std::string bytes = StringText::ToUtf8(lone);
    EXPECT_EQ(bytes, "x\xED\xA0\xBD");
    EXPECT_EQ(U(bytes.c_str()), lone);
    EXPECT_EQ(U("\xC3\xA9t\xC3\xA9"), u"\u00E9t\u00E9");
}

TEST(StringText, IndexOfAndLastIndexOf) {
    Utf16Text abc = u"abc", abca = u"abca";
    EXPECT_EQ(StringText::IndexOf(abc, u"", 10), 3);
    EXPECT_EQ(StringText::IndexOf(abc, u"c", -5), 2);
    EXPECT_EQ(StringText::IndexOf(abc, u"abcd", 0), -1);
    EXPECT_EQ(StringText::IndexOf(abca, u"a", 1), 3);
    EXPECT_EQ(StringText::IndexOf(abca, u"a", kNaN), 0);
    EXPECT_EQ(StringText::LastIndexOf(abca, u"a", kNaN), 3);
    EXPECT_EQ(StringText::LastIndexOf(abca, u"a", 2), 0);
    EXPECT_EQ(StringText::LastIndexOf(abca, u"a", -1), 0);
    EXPECT_EQ(StringText::LastIndexOf(abca, u"a", -kInf), 0);
    EXPECT_EQ(StringText::LastIndexOf(abca, u"bc", kInf), 1);
    EXPECT_EQ(StringText::LastIndexOf(abc, u"", 10), 3);
    EXPECT_EQ(StringText::LastIndexOf(abc, u"abcd", kNaN), -1);
    // Positions count units: the pair before 'x' is two of them.
    EXPECT_EQ(StringText::IndexOf(U("\xF0\x9F\x98\x80x"), u"x", 0), 2);
}

TEST(StringText, SubstringRanges) {
    struct Case {
        int method; // 0 slice, 1 substr, 2 substring
        double a, b;
        size_t from, to;
    } cases[] = {
        {0, -3, kInf, 2, 5}, {0, 1, -1, 1, 4},   {0, 3, 1, 3, 3},    {0, kNaN, 2, 0, 2}, {0, -10, 10, 0, 5},
        {1, -3, 2, 2, 4},    {1, 1, kNaN, 1, 1}, {1, 1, kInf, 1, 5}, {1, 7, 2, 5, 5},    {1, -9, 2, 0, 2},
        {2, 3, 1, 1, 3},     {2, -5, -3, 0, 0},  {2, kNaN, 2, 0, 2}, {2, 2, kInf, 2, 5}, {2, 9, 4, 4, 5},
    };
    for (const Case& c : cases) {
        size_t from = 99, to = 99;
        if (c.method == 0)
            StringText::SliceRange(5, c.a, c.b, from, to);
        else if (c.method == 1)
            StringText::SubstrRange(5, c.a, c.b, from, to);
        else
            StringText::SubstringRange(5, c.a, c.b, from, to);
        EXPECT_EQ(from, c.from) << c.method << " " << c.a << " " << c.b;
        EXPECT_EQ(to, c.to) << c.method << " " << c.a << " " << c.b;
    }
}

TEST(StringText, CompareAndCase) {
    EXPECT_EQ(StringText::LocaleCompare(u"a", u"c"), -2);
    EXPECT_EQ(StringText::LocaleCompare(u"ab", u"abc"), -1);
    EXPECT_EQ(StringText::LocaleCompare(u"abc", u"ab"), 1);
    EXPECT_EQ(StringText::LocaleCompare(u"abc", u"abc"), 0);
    Utf16Text s = U("ABC \xC3\x89t\xC3\xA9 \xCE\xA3 \xF0\x90\x90\x80"); // É, Σ and U+10400 (Deseret)
    StringText::ToLowerCase(s);
    EXPECT_EQ(StringText::ToUtf8(s), "abc \xC3\xA9t\xC3\xA9 \xCF\x83 \xF0\x90\x90\x80");
    StringText::ToUpperCase(s);
    EXPECT_EQ(StringText::ToUtf8(s), "ABC \xC3\x89T\xC3\x89 \xCE\xA3 \xF0\x90\x90\x80");
}

TEST(StringText, SplitLiteral) {
    using V = std::vector<Utf16Text>;
    EXPECT_EQ(StringText::SplitLiteral(u"a,b,c", u",", 2), (V{u"a", u"b"}));
    EXPECT_EQ(StringText::SplitLiteral(u"a,b,", u",", 0xFFFFFFFF), (V{u"a", u"b", u""}));
    EXPECT_EQ(StringText::SplitLiteral(u"", u",", 0xFFFFFFFF), (V{u""}));
    EXPECT_EQ(StringText::SplitLiteral(u"a,b", u",", 0), V{});
    EXPECT_EQ(StringText::SplitLiteral(u"a,b", u",", 1), (V{u"a"}));
    EXPECT_EQ(StringText::SplitLiteral(u"aaa", u"aa", 9), (V{u"", u"a"}));
    EXPECT_EQ(StringText::SplitLiteral(u"abc", u"", 2), (V{u"a", u"b"}));
    EXPECT_EQ(StringText::SplitLiteral(u"abc", u"", 9), (V{u"a", u"b", u"c"}));
    EXPECT_EQ(StringText::SplitLiteral(u"", u"", 9), V{});
    EXPECT_EQ(StringText::SplitLiteral(u"a--b", u"--", 9), (V{u"a", u"b"}));
}

} // namespace
