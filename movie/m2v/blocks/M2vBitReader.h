// The block decoders' bit reader: the current word with its unread bits at the top (its low
// `bitsUsed` bits zero), the next 32 bits of the data, and the byte after them. Refills load four
// bytes; bytes at or past the end of the picture's data read as zero, so a damaged block runs into
// zeros (which end it at an invalid code or past position 63) and nothing after the data is read.
#pragma once

#include <cstdint>

#include "movie/m2v/M2vContext.h"

namespace Rediduduv {

struct M2vBitReader {
    int32_t bitsUsed;
    uint32_t bitWord;
    uint32_t bitNextWord;
    const uint8_t* bitReadPtr;
    const uint8_t* bitEndPtr;

    static M2vBitReader From(const M2vDecodeState& d) {
        return {d.bitsUsed, d.bitWord, d.bitNextWord, d.bitReadPtr, d.bitEndPtr};
    }
    void StoreTo(M2vDecodeState& d) const {
        d.bitsUsed = bitsUsed;
        d.bitWord = bitWord;
        d.bitNextWord = bitNextWord;
        d.bitReadPtr = bitReadPtr;
    }

    // Sets the reader at the first bit of data (the next word is the data's second word).
    void Start(const uint8_t* data, const uint8_t* end) {
        bitEndPtr = end;
        bitReadPtr = data;
        bitsUsed = 0;
        Refill();
        bitWord = bitNextWord;
        Refill();
    }

    void Refill() {
        const uint8_t* p = bitReadPtr;
        if (p + 4 <= bitEndPtr) {
            bitNextWord = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
        } else {
            uint32_t v = 0;
            for (int i = 0; i < 4; ++i)
                v = (v << 8) | (p + i < bitEndPtr ? p[i] : 0u);
            bitNextWord = v;
        }
        bitReadPtr = p + 4;
    }

    // The next k bits (1 to 32).
    uint32_t Peek(int32_t k) const {
        uint32_t v = bitWord >> (32 - k);
        if (bitsUsed > 32 - k)
            v |= bitNextWord >> (64 - k - bitsUsed);
        return v;
    }

    // Consumes n bits (1 to 32).
    void Skip(int32_t n) {
        bitsUsed += n;
        if (bitsUsed < 32) {
            bitWord <<= n;
            return;
        }
        bitsUsed -= 32;
        bitWord = bitsUsed ? bitNextWord << bitsUsed : bitNextWord;
        Refill();
    }

    // The next n bits (1 to 32), consumed.
    uint32_t Read(int32_t n) {
        if (bitsUsed < 32 - n) {
            const uint32_t v = bitWord >> (32 - n);
            bitsUsed += n;
            bitWord <<= n;
            return v;
        }
        const int32_t r = bitsUsed + n - 32;
        uint32_t v;
        if (r > 0) {
            const uint32_t t = bitWord | (bitNextWord >> (32 - bitsUsed));
            v = t >> (32 - n);
            bitWord = bitNextWord << r;
        } else {
            v = bitWord >> (32 - n);
            bitWord = bitNextWord;
        }
        bitsUsed = r;
        Refill();
        return v;
    }
};

} // namespace Rediduduv
