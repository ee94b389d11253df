// The line-break tests: East Asian ranges, the Hangul rule and the no-break table.
#include "text/LineBreak.h"

#include <algorithm>
#include <iterator>

#include "text/WhiteSpace.h"

namespace Rediduduv {

namespace {

// Decides whether a line may break between two UTF-16 units. CanBreakBetween first looks for an
// opportunity, then lets IsNoBreakBefore and IsNoBreakAfter veto it. Both vetoes read one sorted
// table through NoBreakFlags, and the caller's flags choose whether that table and the Hangul
// exception apply.
struct NoBreakEntry {
    uint16_t code;
    uint8_t flags; // 0x1 no break before, 0x2 no break after
};

// Sorted by code point.
constexpr NoBreakEntry kNoBreak[] = {
    {0x00A0, 1}, {0x058A, 1}, {0x2010, 1}, {0x2012, 1}, {0x2013, 1}, {0x2014, 1}, {0x2018, 2}, {0x2019, 1},
    {0x201C, 2}, {0x201D, 1}, {0x2024, 1}, {0x2025, 1}, {0x2026, 1}, {0x2027, 1}, {0x2032, 1}, {0x2033, 1},
    {0x2035, 2}, {0x20A7, 2}, {0x2103, 1}, {0x2109, 1}, {0x2116, 2}, {0x2122, 1}, {0x2212, 2}, {0x2213, 2},
    {0x2574, 1}, {0x266F, 2}, {0x3001, 1}, {0x3002, 1}, {0x3005, 1}, {0x3008, 2}, {0x3009, 1}, {0x300A, 2},
    {0x300B, 1}, {0x300C, 2}, {0x300D, 1}, {0x300E, 2}, {0x300F, 1}, {0x3010, 2}, {0x3011, 1}, {0x3012, 2},
    {0x3014, 2}, {0x3015, 1}, {0x301C, 1}, {0x301D, 2}, {0x301E, 1}, {0x301F, 1}, {0x3041, 1}, {0x3043, 1},
    {0x3045, 1}, {0x3047, 1}, {0x3049, 1}, {0x3063, 1}, {0x3083, 1}, {0x3085, 1}, {0x3087, 1}, {0x308E, 1},
    {0x309B, 1}, {0x309C, 1}, {0x309D, 1}, {0x309E, 1}, {0x30A1, 1}, {0x30A3, 1}, {0x30A5, 1}, {0x30A7, 1},
    {0x30A9, 1}, {0x30C3, 1}, {0x30E3, 1}, {0x30E5, 1}, {0x30E7, 1}, {0x30EE, 1}, {0x30F5, 1}, {0x30F6, 1},
    {0x30FB, 1}, {0x30FC, 1}, {0x30FD, 1}, {0x30FE, 1}, {0xFDFC, 1}, {0xFE50, 1}, {0xFE51, 1}, {0xFE52, 1},
    {0xFE54, 1}, {0xFE55, 1}, {0xFE56, 1}, {0xFE57, 1}, {0xFE59, 2}, {0xFE5A, 1}, {0xFE5B, 2}, {0xFE5C, 1},
    {0xFE5D, 2}, {0xFE5E, 1}, {0xFE6A, 1}, {0xFF01, 1}, {0xFF04, 2}, {0xFF05, 1}, {0xFF08, 2}, {0xFF09, 1},
    {0xFF0C, 1}, {0xFF0E, 1}, {0xFF1A, 1}, {0xFF1B, 1}, {0xFF1F, 1}, {0xFF20, 2}, {0xFF3B, 2}, {0xFF3D, 1},
    {0xFF5B, 2}, {0xFF5D, 1}, {0xFF61, 1}, {0xFF64, 1}, {0xFFE0, 3}, {0xFFE1, 2}, {0xFFE5, 2}, {0xFFE6, 2},
};
// Pins the entry count only; the ascending order that the binary search needs is not checked here.
static_assert(std::size(kNoBreak) == 112);

uint8_t NoBreakFlags(char16_t c) {
    // Finds the first entry not below c, which may be a neighbour: 0x2011 lands on 0x2012, so the
    // code is compared again before its flags are used.
    auto it = std::lower_bound(std::begin(kNoBreak), std::end(kNoBreak), c,
                               [](const NoBreakEntry& e, char16_t v) { return e.code < v; });
    return it != std::end(kNoBreak) && it->code == c ? it->flags : 0;
}

bool IsHangul(char16_t c) {
    return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x3130 && c <= 0x318F) || (c >= 0xAC00 && c <= 0xD7A3);
}

} // namespace

bool IsEastAsianBreakChar(uint32_t flags, char16_t c) {
    // Must come before the range test, whose ranges include Hangul: 0xAC00 lies within 0x3000 to
    // 0xD7AF and would otherwise count as breakable.
    if ((flags & kLineBreakHangulWestern) && IsHangul(c))
        return false;
    return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x3000 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFF00 && c <= 0xFFDC);
}

bool IsNoBreakBefore(uint32_t flags, char16_t c) {
    // Holds whatever the flags are, so in a run of spaces the break can only come after the last
    // one.
    if (UnicodeIsSpace(c))
        return true;
    return (flags & kLineBreakEastAsian) && (NoBreakFlags(c) & 1);
}

bool IsNoBreakAfter(uint32_t flags, char16_t c) {
    return (flags & kLineBreakEastAsian) && (NoBreakFlags(c) & 2);
}

bool CanBreakBetween(uint32_t flags, char16_t previous, char16_t current) {
    if (previous == 0)
        return false;
    bool opportunity = UnicodeIsSpace(previous) || IsEastAsianBreakChar(flags, current) ||
                       IsEastAsianBreakChar(flags, previous) || previous == u'-';
    // A veto beats any opportunity: with all flags set, 0x3042 followed by 0x3002 offers a break
    // by range, but 0x3002 carries bit 1 and stays on the line.
    return opportunity && !IsNoBreakBefore(flags, current) && !IsNoBreakAfter(flags, previous);
}

} // namespace Rediduduv
