// The block decoders' bit reader: the current word with its unread bits at the top (its low
// `bitsUsed` bits zero), the next 32 bits of the data, and the byte after them. Refills load four
// bytes; bytes at or past the end of the picture's data read as zero, so a damaged block runs into
// zeros (which end it at an invalid code or past position 63) and nothing after the data is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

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
        // The current word's unread bits with the next word's right below them, without a branch.
        const uint64_t w = (uint64_t(bitWord) << 32) | (uint64_t(bitNextWord) << bitsUsed);
        return uint32_t(w >> (64 - k));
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

// The reader as one 64-bit cache while a macroblock is read: the unread bits at the top,
// `valid` of them counted (56 to 63 after every step) and the data's own bits below them, so a
// code is a constant shift away and the cache tops up without a branch on the bits left. Bytes
// at or past the end of the data read as zero, as the handle's reader reads them; converting back
// gives the handle's reader the state its own steps would have reached.
struct M2vBitCache {
    uint64_t bits;
    int32_t valid;
    const uint8_t* next;     // the first byte not yet counted in `valid`
    const uint8_t* wordBase; // where the handle's current word began at the start
    int32_t startBit;        // the handle's position in that word at the start
    M2vBitReader reader;     // its end serves the loads and the conversion

    explicit M2vBitCache(const M2vBitReader& r)
        : wordBase(r.bitReadPtr - 8), startBit(r.bitsUsed), reader(r) {
        next = wordBase + (startBit >> 3);
        bits = Load(next) << (startBit & 7);
        next += 7;
        valid = 56 - (startBit & 7);
    }
    uint64_t Load(const uint8_t* p) const {
        if (p + 8 <= reader.bitEndPtr) {
            uint64_t v;
            std::memcpy(&v, p, 8);
            return __builtin_bswap64(v);
        }
        uint64_t v = 0;
        for (int32_t i = 0; i < 8; ++i)
            v = (v << 8) | (p + i < reader.bitEndPtr ? p[i] : 0u);
        return v;
    }
    uint32_t Peek(int32_t k) const { return uint32_t(bits >> (64 - k)); }
    // Consumes n bits (0 to 32) and answers the next nine, taken before the top-up (which leaves
    // the top 47 bits as they are) so the next look-up need not wait for it.
    uint32_t SkipPeek9(int32_t n) {
        const uint64_t shifted = bits << n;
        Skip(n);
        return uint32_t(shifted >> 55);
    }
    // Consumes n bits (0 to 32).
    void Skip(int32_t n) {
        bits <<= n;
        valid -= n;
        bits |= Load(next) >> valid;
        next += (63 - valid) >> 3;
        valid |= 56;
    }
    uint32_t Read(int32_t n) {
        const uint32_t v = Peek(n);
        Skip(n);
        return v;
    }
    void StoreTo(M2vDecodeState& d) {
        const int64_t position = int64_t(next - wordBase) * 8 - valid;
        const int32_t word = int32_t(position >> 5), used = int32_t(position & 31);
        reader.bitsUsed = used;
        reader.bitWord = uint32_t(bits >> 32) & ~((uint32_t(1) << used) - 1u);
        reader.bitReadPtr = wordBase + 4 * ptrdiff_t(word) + 4;
        reader.Refill();
        reader.StoreTo(d);
    }
};

} // namespace Rediduduv
