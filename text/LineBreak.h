// The line-break character tests of the word-wrapping formatter: may a line break between two
// characters, with optional East Asian rules.
#pragma once

#include <cstdint>

namespace Rediduduv {

enum LineBreakFlags : uint32_t {
    kLineBreakEastAsian = 0x2,     // use the East Asian no-break lists
    kLineBreakHangulWestern = 0x4, // Hangul breaks only at spaces
    kLineBreakAll = 0x7            // what the formatter passes
};

bool IsEastAsianBreakChar(uint32_t flags, char16_t c);
bool IsNoBreakBefore(uint32_t flags, char16_t c);
bool IsNoBreakAfter(uint32_t flags, char16_t c);
// previous is the character before the possible break (0 at the start), current the one after.
bool CanBreakBetween(uint32_t flags, char16_t previous, char16_t current);

} // namespace Rediduduv
