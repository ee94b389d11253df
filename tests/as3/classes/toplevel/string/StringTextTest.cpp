// String positions in UTF-16 units: the UTF-8 conversions (pairs, lone surrogates), indexOf and
// lastIndexOf bounds, slice/substr/substring ranges, comparison, case mapping and the literal
// split with its limit and empty separator.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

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
    // An empty separator gives one piece per unit, at most limit of them (15.5.4.14).
    EXPECT_EQ(StringText::SplitLiteral(u"abc", u"", 2), (V{u"a", u"b"}));
    EXPECT_EQ(StringText::SplitLiteral(u"abc", u"", 0), V{});
    EXPECT_EQ(StringText::CountLiteralPieces(u"abc", u"", 2), 2u);
    EXPECT_EQ(StringText::SplitLiteral(u"abc", u"", 9), (V{u"a", u"b", u"c"}));
    EXPECT_EQ(StringText::SplitLiteral(u"", u"", 9), V{});
    EXPECT_EQ(StringText::SplitLiteral(u"a--b", u"--", 9), (V{u"a", u"b"}));
}

// Searches on the UTF-8 text itself: positions in units (a character above U+FFFF is two), the
// same answers as the search over UTF-16 units; texts or needles with characters whose units
// could match where their bytes do not are left to that search.
TEST(StringText, Utf8IndexOfCountsUnitsWithoutConverting) {
    // a é U+1F600 b é U+1F600: units a0 é1 (2,3) b4 é5 (6,7).
    const std::string text = "a\xC3\xA9\xF0\x9F\x98\x80"
                             "b\xC3\xA9\xF0\x9F\x98\x80";
    const char* const kE = "\xC3\xA9";
    const char* const kGrin = "\xF0\x9F\x98\x80";
    struct Case {
        const char* needle;
        double start;
        bool last;
        int32_t want;
    };
    const Case cases[] = {
        {kE, 0, false, 1},
        {kE, 2, false, 5},
        {kE, kNaN, false, 1},
        {kGrin, 0, false, 2},
        {kGrin, 3, false, 6}, // from the pair's second unit: the next pair
        {"\xF0\x9F\x98\x80"
         "b",
         0, false, 2},
        {"b", -4, false, 4},
        {"x", 0, false, -1},
        {kE, 9, false, -1},
        {"", 3, false, 3},
        {"", 100, false, 8},
        {kE, kNaN, true, 5},
        {kE, 4, true, 1},
        {kGrin, kNaN, true, 6},
        {kGrin, 7, true, 6},
        {kGrin, 5, true, 2},
        {kGrin, 3, true, 2}, // unit 3 is inside the pair that starts at 2
        {"a", -1, true, 0},
        {"\xC3\xA9\xF0\x9F\x98\x80"
         "b",
         kInf, true, 1},
        {"", kNaN, true, 8},
        {"", 2, true, 2},
        {"zz", kNaN, true, -1},
    };
    const Utf16Text units = U(text.c_str());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.needle) + (c.last ? " last " : " first ") + std::to_string(c.start));
        int32_t got = -2;
        ASSERT_TRUE(StringText::Utf8IndexOf(text, c.needle, c.start, c.last, got));
        EXPECT_EQ(got, c.want);
        // The search over units agrees.
        const Utf16Text v = U(c.needle);
        EXPECT_EQ(c.last ? StringText::LastIndexOf(units, v, c.start) : StringText::IndexOf(units, v, c.start),
                  c.want);
    }
}

TEST(StringText, Utf8IndexOfLeavesUnplainCharactersToTheUnitSearch) {
    int32_t got = -2;
    // A lone high surrogate before the match, as a needle, or anywhere for the backward search.
    EXPECT_FALSE(StringText::Utf8IndexOf("x\xED\xA0\xBDy", "y", 0, false, got));
    EXPECT_FALSE(StringText::Utf8IndexOf("x\xF0\x9F\x98\x80", "\xED\xA0\xBD", 0, false, got));
    EXPECT_FALSE(StringText::Utf8IndexOf("x\xED\xA0\xBDy", "x", kNaN, true, got));
    // A byte that starts no sequence is the unit of its value, which "\xC3\xA9" also is.
    EXPECT_FALSE(StringText::Utf8IndexOf("\xE9z\xC3\xA9", "\xC3\xA9", 0, false, got));
    // Characters before the start and after the match do not matter: only units count there.
    ASSERT_TRUE(StringText::Utf8IndexOf("\xE9z\xED\xA0\xBD", "z", 1, false, got));
    EXPECT_EQ(got, 1);
    ASSERT_TRUE(StringText::Utf8IndexOf("\xED\xA0\xBD\xC3\xA9z", "z", 1, false, got));
    EXPECT_EQ(got, 2);
}

TEST(StringText, UnitAtWalksToTheUnit) {
    // a, U+1F600 (two units), é, then a byte that starts no sequence.
    const std::string text = "a\xF0\x9F\x98\x80\xC3\xA9\xE9";
    const char16_t want[] = {u'a', char16_t(0xD83D), char16_t(0xDE00), char16_t(0xE9), char16_t(0xE9)};
    const Utf16Text units = U(text.c_str());
    ASSERT_EQ(units.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        char16_t unit = 0;
        ASSERT_TRUE(StringText::UnitAt(text, i, unit)) << i;
        EXPECT_EQ(unit, want[i]) << i;
        EXPECT_EQ(unit, units[i]) << i;
    }
    char16_t unit = 0;
    EXPECT_FALSE(StringText::UnitAt(text, 5, unit));
    EXPECT_FALSE(StringText::UnitAt("", 0, unit));
}

} // namespace
