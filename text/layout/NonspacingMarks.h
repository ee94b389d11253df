// The nonspacing marks of the Basic Multilingual Plane (general category Mn): characters the
// formatter lays out with no advance. The table is generated at build time from Unicode data.
#pragma once

#include <cstdint>

namespace Rediduduv {

// Entries 0-255: per high byte, 0 no mark in the block, 1 all of it, else the index of the
// block's 16 row words; row word r, bit k stands for block * 256 + r * 16 + k.
extern const uint16_t kNonspacingMarkBits[];
extern const uint32_t kNonspacingMarkBitsSize;

inline bool IsNonspacingMark(char16_t c) {
    uint16_t v = kNonspacingMarkBits[c >> 8];
    if (v == 0)
        return false;
    if (v == 1)
        return true;
    return ((kNonspacingMarkBits[v + ((c >> 4) & 15)] >> (c & 15)) & 1) != 0;
}

} // namespace Rediduduv
