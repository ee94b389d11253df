// The generated case tables: per-page pair counts, table shape and the mappings the player
// relies on.
#include <gtest/gtest.h>

#include <map>

#include "kernel/string/CaseMap.h"

using namespace Rediduduv;

namespace {

// Counts pairs by the high byte of the source character, so 0x0130 counts for page 0x01. Pages
// without pairs get no entry, and comparing whole maps therefore also catches an unexpected page.
std::map<int, int> CaseMapPageCounts(const CaseTable& table) {
    std::map<int, int> counts;
    for (uint32_t i = 0; i < table.pairCount; ++i)
        ++counts[table.pairs[i].from >> 8];
    return counts;
}

// Returns void because the ASSERT macros need it. A failed one leaves only this helper, not the
// calling test.
void CaseMapCheckShape(const CaseTable& table) {
    for (uint32_t i = 1; i < table.pairCount; ++i)
        ASSERT_LT(table.pairs[i - 1].from, table.pairs[i].from) << "pairs sorted, no duplicates";
    // Every marked character has a pair and every pair is marked; no page is marked "all".
    uint32_t marked = 0;
    for (int page = 0; page < 256; ++page) {
        // The first 256 index entries stand for one page each. Zero means the page has no
        // mappings; other values give the position of a block of 16 words, whose 256 bits stand
        // for the page's characters.
        uint16_t v = table.index[page];
        ASSERT_NE(v, 1);
        if (v == 0)
            continue;
        for (int word = 0; word < 16; ++word)
            marked += uint32_t(__builtin_popcount(table.index[v + word]));
    }
    // Equal totals could still hide one stray mark balanced by one missing mark, so every pair is
    // also looked up below.
    EXPECT_EQ(marked, table.pairCount);
    for (uint32_t i = 0; i < table.pairCount; ++i)
        EXPECT_EQ(CaseMapLookup(table, table.pairs[i].from), table.pairs[i].to);
}

} // namespace

TEST(CaseMap, LowerTableHasThePageCounts) {
    EXPECT_EQ(kCaseMapLowerTable.pairCount, 676u);
    // The counts add up to the 676 pairs checked above. Page 0x10 appears here but not in the
    // upper table, because its 38 mappings go one way: 0x10A0 lowers to 0x10D0, which has no way
    // back.
    std::map<int, int> expected = {{0x00, 56}, {0x01, 123}, {0x02, 12}, {0x03, 40}, {0x04, 112}, {0x05, 38},
                                   {0x10, 38}, {0x1E, 120}, {0x1F, 69}, {0x21, 16}, {0x24, 26},  {0xFF, 26}};
    EXPECT_EQ(CaseMapPageCounts(kCaseMapLowerTable), expected);
    CaseMapCheckShape(kCaseMapLowerTable);
}

TEST(CaseMap, UpperTableHasThePageCounts) {
    EXPECT_EQ(kCaseMapUpperTable.pairCount, 640u);
    std::map<int, int> expected = {{0x00, 57},  {0x01, 105}, {0x02, 30}, {0x03, 41}, {0x04, 112}, {0x05, 38},
                                   {0x1E, 120}, {0x1F, 69},  {0x21, 16}, {0x24, 26}, {0xFF, 26}};
    EXPECT_EQ(CaseMapPageCounts(kCaseMapUpperTable), expected);
    CaseMapCheckShape(kCaseMapUpperTable);
}

TEST(CaseMap, MapsTheEarlyUnicodeSet) {
    struct Case {
        uint16_t c, lower, upper;
    };
    // Each row gives a character, its lower form and its upper form; a character without a mapping
    // returns itself. Results may change page, as 0x00FF uppercases to 0x0178, so the tables must
    // store full 16-bit targets.
    const Case cases[] = {
        {'A', 'a', 'A'},          {'z', 'z', 'Z'},          {'1', '1', '1'},
        {0x0130, 'i', 0x0130},    {0x0178, 0x00FF, 0x0178}, {0x00FF, 0x00FF, 0x0178},
        {0x0131, 0x0131, 'I'},    {0x017F, 0x017F, 'S'},    {0x03C2, 0x03C2, 0x03A3},
        {0x00B5, 0x00B5, 0x00B5}, {0x1E9E, 0x1E9E, 0x1E9E}, {0x4E00, 0x4E00, 0x4E00},
        {0x10A0, 0x10D0, 0x10A0}, {0x10C5, 0x10F5, 0x10C5}, {0x10D0, 0x10D0, 0x10D0},
        {0x24B6, 0x24D0, 0x24B6}, {0x24E9, 0x24E9, 0x24CF}, {0x2160, 0x2170, 0x2160},
        {0x217F, 0x217F, 0x216F}, {0xFF21, 0xFF41, 0xFF21}, {0x0410, 0x0430, 0x0410},
        {0x0400, 0x0450, 0x0400}, {0x01C5, 0x01C5, 0x01C5}, {0x2126, 0x2126, 0x2126},
    };
    for (const Case& c : cases) {
        // Prints the failing character in hexadecimal, the form in which most rows are written.
        EXPECT_EQ(UnicodeToLower(c.c), c.lower) << std::hex << c.c;
        EXPECT_EQ(UnicodeToUpper(c.c), c.upper) << std::hex << c.c;
    }
    // Later additions are absent.
    for (uint16_t c = 0x0218; c <= 0x024F; ++c) {
        // Page 0x02 does have pairs below this range, so these characters rely on their own bits
        // being clear, not on the page being empty.
        EXPECT_EQ(UnicodeToLower(c), c) << std::hex << c;
        EXPECT_EQ(UnicodeToUpper(c), c) << std::hex << c;
    }
    // The same holds for page 0x03, which has 40 lower and 41 upper pairs, none of which may fall
    // among these eight characters.
    for (uint16_t c = 0x0370; c <= 0x0377; ++c) {
        EXPECT_EQ(UnicodeToLower(c), c) << std::hex << c;
        EXPECT_EQ(UnicodeToUpper(c), c) << std::hex << c;
    }
}
