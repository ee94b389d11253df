// The white-space test over a two-level bit table of UTF-16 code units; the table is shared by
// every white-space test of the text code (word selection, parsers).
#pragma once

#include <array>
#include <cstdint>

namespace Rediduduv {

// Entries 0-255: per high byte, 0 no white space in the block, 1 all of it, else the index of
// the block's 16 row words; row word r, bit k stands for block * 256 + r * 16 + k.
inline constexpr uint32_t kUnicodeSpaceBitsSize = 256 + 5 * 16;
extern const std::array<uint16_t, kUnicodeSpaceBitsSize> UnicodeSpaceBits;

// U+0009-U+000D, U+001C-U+0020, U+0085, U+1680, U+180E, U+2000-U+200A, U+2028, U+2029, U+205F and
// U+3000. The no-break spaces U+00A0 and U+202F are not white space here.
inline bool UnicodeIsSpace(uint16_t codeUnit) {
    uint16_t v = UnicodeSpaceBits[codeUnit >> 8];
    if (v == 0)
        return false;
    if (v == 1)
        return true;
    return ((UnicodeSpaceBits[v + ((codeUnit >> 4) & 15)] >> (codeUnit & 15)) & 1) != 0;
}

} // namespace Rediduduv
