// Sound tag builders and the test ADPCM encoder. The encoder picks each code by trying every code
// against the reconstruction, so it shares nothing with the player's decoder but the format.
#include "support/writer/MovieWriterSounds.h"

#include <cstdlib>

namespace Rediduduv {
namespace Test {

namespace {

// Encodes 16-bit samples as ADPCM and builds the tags that carry sound. EncodeAdpcm keeps a
// reconstructed sample and a step index per channel, and TestAdpcmApply advances them as a decoder
// would, using this table for the step and TestAdpcmIndexStep for the next index. The tag
// functions take their data as given, so EncodeAdpcm has to run first when a tag is to carry its
// output.
const int kTestAdpcmSteps[89] = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

// The sign bit must be removed first: magnitude has to be below 1 << (codeBits - 1). Small
// magnitudes lower the index and large ones raise it, so the step follows the signal.
int TestAdpcmIndexStep(uint32_t codeBits, uint32_t magnitude) {
    static const int k2[] = {-1, 2};
    static const int k3[] = {-1, -1, 2, 4};
    static const int k4[] = {-1, -1, -1, -1, 2, 4, 6, 8};
    static const int k5[] = {-1, -1, -1, -1, -1, -1, -1, -1, 1, 2, 4, 6, 8, 10, 13, 16};
    switch (codeBits) {
    case 2:
        return k2[magnitude];
    case 3:
        return k3[magnitude];
    case 4:
        return k4[magnitude];
    default:
        return k5[magnitude];
    }
}

// What a decoder makes of code from (sample, index).
void TestAdpcmApply(uint32_t codeBits, uint32_t code, int* sample, int* index) {
    const uint32_t sign = 1u << (codeBits - 1);
    const uint32_t m = code & (sign - 1);
    // The added half step means that magnitude 0 still moves the sample. With 4 bits, index 20
    // (step 50) and code 13, the sign is set and m is 5, so the sample drops by 50 * 11 >> 3 = 68
    // and the index rises by 4 to 24.
    const int diff = (kTestAdpcmSteps[*index] * int(2 * m + 1)) >> (codeBits - 1);
    long s = (code & sign) ? long(*sample) - diff : long(*sample) + diff;
    *sample = int(s < -32768 ? -32768 : s > 32767 ? 32767 : s);
    // Moved only after the step has been used; the clamp keeps the next table lookup within 0 to
    // 88.
    int i = *index + TestAdpcmIndexStep(codeBits, m);
    *index = i < 0 ? 0 : i > 88 ? 88 : i;
}

} // namespace

std::vector<uint8_t> EncodeAdpcm(const std::vector<int16_t>& samples, bool stereo, uint32_t codeBits,
                                 std::vector<int16_t>* decoded) {
    MovieWriter w;
    // Two bits hold the code size less 2, which covers 2 to 5.
    w.UBits(codeBits - 2, 2);
    const size_t channels = stereo ? 2 : 1;
    // An incomplete last frame is dropped: five stereo samples give two frames.
    const size_t frames = samples.size() / channels;
    int sample[2] = {0, 0}, index[2] = {0, 0};
    for (size_t f = 0; f < frames; ++f) {
        for (size_t c = 0; c < channels; ++c) {
            const int target = samples[f * channels + c];
            // Every 4096 frames a block starts with the raw sample and step index of each channel,
            // so those frames are reproduced exactly and earlier error is discarded.
            if (f % 4096 == 0) {
                sample[c] = target;
                index[c] = 20; // any start index works; a mid one adapts quickly
                w.SBits(target, 16).UBits(uint32_t(index[c]), 6);
            } else {
                uint32_t best = 0;
                long bestError = -1;
                for (uint32_t code = 0; code < (1u << codeBits); ++code) {
                    // Trials run on copies, so that the channel state moves only for the chosen
                    // code.
                    int s = sample[c], i = index[c];
                    TestAdpcmApply(codeBits, code, &s, &i);
                    const long error = std::labs(long(s) - target);
                    // A negative bestError means nothing has been tried yet. On a tie the lowest
                    // code stays.
                    if (bestError < 0 || error < bestError) {
                        bestError = error;
                        best = code;
                    }
                }
                // The state follows the reconstruction, not the target, because a decoder knows
                // only that; the next code can then correct the remaining error.
                TestAdpcmApply(codeBits, best, &sample[c], &index[c]);
                w.UBits(best, int(codeBits));
            }
            if (decoded)
                decoded->push_back(int16_t(sample[c]));
        }
    }
    w.Align();
    return w.GetBytes();
}

MovieWriter& DefineSound(MovieWriter& w, uint16_t id, const SoundFormatSpec& f, uint32_t sampleCount,
                         const std::vector<uint8_t>& data, uint16_t seekSamples) {
    MovieWriter body;
    body.U16(id);
    // One byte in all: the default spec (format 3, rate 3, 16-bit, mono) gives 0x3E.
    body.UBits(f.format, 4).UBits(f.rateCode, 2).Bit(f.sixteenBit).Bit(f.stereo);
    body.U32(sampleCount);
    // Only MP3 data has this field ahead of it; for other formats seekSamples is ignored.
    if (f.format == 2)
        body.U16(seekSamples);
    body.Bytes(data);
    return w.Tag(14, body, true);
}

MovieWriter& StartSound(MovieWriter& w, uint16_t id, const SoundInfoSpec& info) {
    MovieWriter body;
    body.U16(id);
    WriteSoundInfo(body, info);
    return w.Tag(15, body);
}

MovieWriter& SoundStreamHead(MovieWriter& w, const SoundFormatSpec& s, uint16_t samplesPerBlock,
                             uint16_t latencySeek, uint16_t code) {
    MovieWriter body;
    // Four reserved bits stand where the stream byte below has its format.
    body.UBits(0, 4).UBits(s.rateCode, 2).Bit(s.sixteenBit).Bit(s.stereo);
    body.UBits(s.format, 4).UBits(s.rateCode, 2).Bit(s.sixteenBit).Bit(s.stereo);
    body.U16(samplesPerBlock);
    // As in DefineSound, the seek field exists for MP3 only.
    if (s.format == 2)
        body.U16(latencySeek);
    return w.Tag(code, body);
}

MovieWriter& SoundStreamBlock(MovieWriter& w, const std::vector<uint8_t>& body) {
    return w.Tag(19, body, true);
}

} // namespace Test
} // namespace Rediduduv
