// ADPCM decoding and sample copy. The bit reader is local: decoding touches every code, so it
// reads from a byte buffer through an accumulator instead of the stream's per-call checks.
#include "rir/load/tags/sound/SoundDecode.h"

#include <cstring>

namespace Rediduduv {
namespace RIr {

namespace {

// Turns the bodies of sound tags into samples at load time. For ADPCM, SoundAdpcmFramesInBits
// first bounds the frame count by the bits at hand so that the caller can size its output, and
// SoundAdpcmDecode then writes that many frames, pulling codes through SoundAdpcmBits and walking
// the step tables. Both functions rely on one block layout, a header per channel followed by one
// code per channel for each further frame, so a change to the layout must be made in both.
// SoundCopySamples serves bodies that are not ADPCM and can convert in place.
constexpr int32_t kSoundAdpcmSteps[89] = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

// Change of the step index by code magnitude, the sign bit left out, with one table per code size.
// An n-bit code has 2^(n-1) magnitudes, hence 2, 4, 8 and 16 entries. Small magnitudes lower the
// step, large ones raise it.
constexpr int32_t kSoundAdpcmIndex2[] = {-1, 2};
constexpr int32_t kSoundAdpcmIndex3[] = {-1, -1, 2, 4};
constexpr int32_t kSoundAdpcmIndex4[] = {-1, -1, -1, -1, 2, 4, 6, 8};
constexpr int32_t kSoundAdpcmIndex5[] = {-1, -1, -1, -1, -1, -1, -1, -1, 1, 2, 4, 6, 8, 10, 13, 16};

// Per channel: 16 bits of sample and 6 bits of step index, as the decoder reads them.
constexpr uint32_t kSoundAdpcmHeaderBits = 22;

// MSB-first reader over a byte buffer with a 64-bit accumulator; bits past the end read as zero.
struct SoundAdpcmBits {
    const uint8_t* data;
    size_t size;
    size_t next; // next byte to load
    uint64_t acc = 0;
    uint32_t accBits = 0;

    SoundAdpcmBits(const uint8_t* d, size_t n, uint64_t bitOffset)
        : data(d), size(n), next(size_t(bitOffset >> 3)) {
        // Offset 2 starts at byte 0 and throws away 2 bits, which leaves 6 of that byte pending.
        const uint32_t skip = uint32_t(bitOffset & 7);
        if (skip)
            Read(skip);
    }
    // n is at most 16.
    uint32_t Read(uint32_t n) {
        // At most 15 bits are pending when a byte is loaded, so 23 are the most in use. Spent bits
        // shift upwards in acc and the mask below strips them.
        while (accBits < n) {
            const uint64_t byte = next < size ? data[next] : 0;
            ++next;
            acc = (acc << 8) | byte;
            accBits += 8;
        }
        accBits -= n;
        return uint32_t((acc >> accBits) & ((uint64_t(1) << n) - 1));
    }
};

} // namespace

uint32_t SoundAdpcmFramesInBits(uint64_t bits, uint32_t codeBits, bool stereo, uint32_t requested) {
    if (codeBits < 2 || codeBits > 5)
        return 0;
    const uint64_t channels = stereo ? 2 : 1;
    const uint64_t header = kSoundAdpcmHeaderBits * channels;
    const uint64_t perFrame = codeBits * channels;
    // Mono with 4-bit codes: 22 + 4095 * 4 = 16402 bits for 4096 frames. The first frame costs no
    // code because the header carries it.
    const uint64_t fullBlock = header + (kSoundAdpcmBlockFrames - 1) * perFrame;
    uint64_t frames = (bits / fullBlock) * kSoundAdpcmBlockFrames;
    const uint64_t rest = bits % fullBlock;
    // A partial block counts once its headers fit: 100 mono bits at 4 bits per code give 1 + (100
    // - 22) / 4 = 20 frames.
    if (rest >= header)
        frames += 1 + (rest - header) / perFrame;
    return frames < requested ? uint32_t(frames) : requested;
}

void SoundAdpcmDecode(const uint8_t* data, size_t size, uint64_t bitOffset, uint32_t codeBits, bool stereo,
                      uint32_t frames, int16_t* out) {
    const int32_t* indexTable = codeBits == 2   ? kSoundAdpcmIndex2
                                : codeBits == 3 ? kSoundAdpcmIndex3
                                : codeBits == 4 ? kSoundAdpcmIndex4
                                : codeBits == 5 ? kSoundAdpcmIndex5
                                                : nullptr;
    if (!indexTable || !out)
        return;
    const uint32_t channels = stereo ? 2 : 1;
    const uint32_t signBit = 1u << (codeBits - 1);
    SoundAdpcmBits in(data, size, bitOffset);
    int32_t sample[2] = {0, 0};
    int32_t index[2] = {0, 0};
    uint32_t left = frames;
    while (left > 0) {
        const uint32_t block = left < kSoundAdpcmBlockFrames ? left : kSoundAdpcmBlockFrames;
        for (uint32_t c = 0; c < channels; ++c) {
            // The header sample is the block's first frame, so it is written out here and the code
            // loop starts at 1. The cast through int16_t restores the sign.
            sample[c] = int32_t(int16_t(uint16_t(in.Read(16))));
            index[c] = int32_t(in.Read(6));
            if (index[c] > 88)
                index[c] = 88;
            *out++ = int16_t(sample[c]);
        }
        for (uint32_t f = 1; f < block; ++f) {
            for (uint32_t c = 0; c < channels; ++c) {
                const uint32_t code = in.Read(codeBits);
                const uint32_t magnitude = code & (signBit - 1);
                // Scales the step by (2 * magnitude + 1) / 2^(codeBits - 1). With 4-bit codes,
                // index 8 (step 16) and code 5, the change is 16 * 11 >> 3 = 22 and the index then
                // rises by 4 to 12; code 13 has the same magnitude with the sign bit set and
                // subtracts 22.
                const int32_t diff =
                    (kSoundAdpcmSteps[index[c]] * int32_t(2 * magnitude + 1)) >> (codeBits - 1);
                int32_t s = (code & signBit) ? sample[c] - diff : sample[c] + diff;
                s = s < -32768 ? -32768 : s > 32767 ? 32767 : s;
                sample[c] = s;
                int32_t i = index[c] + indexTable[magnitude];
                index[c] = i < 0 ? 0 : i > 88 ? 88 : i;
                *out++ = int16_t(s);
            }
        }
        left -= block;
    }
}

void SoundCopySamples(const uint8_t* in, uint32_t n, bool sixteenBit, uint32_t format, uint8_t* out) {
    if (sixteenBit) {
        const uint32_t pairs = n / 2;
        for (uint32_t i = 0; i < pairs; ++i) {
            // Builds the value from its two bytes, so the result is in the host's order whatever
            // that is. Both bytes are read before the pair is written, which is what makes
            // in-place use work.
            const int16_t v = int16_t(uint16_t(in[2 * i] | (uint16_t(in[2 * i + 1]) << 8)));
            memcpy(out + 2 * i, &v, 2);
        }
        if ((n & 1) && out != in)
            out[n - 1] = in[n - 1];
        return;
    }
    // Moves the midpoint of unsigned samples from 128 to 0: byte 0 becomes -128, 128 becomes 0 and
    // 255 becomes 127.
    if (format == 0 || format == 3) {
        for (uint32_t i = 0; i < n; ++i)
            out[i] = uint8_t(int32_t(in[i]) - 128);
        return;
    }
    // In place the bytes are already right, and memcpy may not be given overlapping buffers.
    if (out != in)
        memcpy(out, in, n);
}

} // namespace RIr
} // namespace Rediduduv
