// Bit helpers that size tables to powers of two.
#pragma once

#include <cstdint>

namespace Rediduduv {

namespace BitsDetail {
// Index of the highest set bit of a byte; 0 for 0 and 1.
struct HighBitTable {
    uint8_t bit[256];
    constexpr HighBitTable() : bit() {
        for (int v = 2; v < 256; ++v)
            bit[v] = uint8_t(bit[v >> 1] + 1);
    }
};
// Exponent of the smallest power of two not below v (0 for 0 and 1).
struct PowerUpTable {
    uint8_t exponent[256];
    constexpr PowerUpTable() : exponent() {
        for (int v = 2; v < 256; ++v) {
            uint8_t e = 0;
            while ((1 << e) < v)
                ++e;
            exponent[v] = e;
        }
    }
};
inline constexpr HighBitTable kHighBit{};
inline constexpr PowerUpTable kPowerUp{};
} // namespace BitsDetail

// Index 0..63 of the highest set bit; 0 for 0 and 1.
constexpr unsigned HighestSetBit(uint64_t v) {
    for (int shift = 56; shift > 0; shift -= 8) {
        if (v >> shift)
            return unsigned(shift) + BitsDetail::kHighBit.bit[(v >> shift) & 0xFF];
    }
    return BitsDetail::kHighBit.bit[v & 0xFF];
}

// Smallest power of two not below the low 8 bits of v (1 for 0; 256 counts as 0).
constexpr uint32_t RoundUpPowerOfTwo8(uint64_t v) {
    return 1u << BitsDetail::kPowerUp.exponent[v & 0xFF];
}

} // namespace Rediduduv
