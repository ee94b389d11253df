/*
 * Parses ZHA headers, decodes their frames to float samples and wraps the decoder as a codec
 * plug-in. Loading a frame checks its CRC and turns its scale factors into a resolution and a
 * multiplier per line. Eight blocks of 128 samples are then drawn from it one by one: bit reading,
 * high-frequency and stereo rebuilding, transform, and overlap with the block before. State lives
 * in the caller's work memory, and a stage counter tells which block is next. The library must be
 * initialised before a decoder is created, and a header accepted before frames are loaded.
 */
#include "movie/engine/codecs/VadZha.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstring>

#include "movie/engine/base/VadErr.h"

namespace Rediduduv {

namespace {

const char kZhaBanner[] = "\nZHA Decoder (Float) Ver.2.06.03 Build:Jun  1 2016 13:17:49\n";
const char kZhaPluginVersion[] = "ZHA Codec Plugin Ver.1.04.01";
// Initialisations not yet finalised; vadZhaDec_Create refuses to run while this is 0.
std::atomic<int32_t> zhaUses{0};
std::atomic<const char*> zhaBanner{nullptr};

// Space set aside in the work memory for one channel's transform state; the next two are the least
// space for the decoder and the space for the plug-in's handle in front of it.
constexpr uint32_t kTransformBytes = 1576;
constexpr uint32_t kDecoderBytes = 376;
constexpr uint32_t kPluginHandleBytes = 32;

// ---- Tables

// v[0]: one byte; v[k]: a byte followed by k zero bytes, so that eight bytes take eight
// independent look-ups.
struct CrcTable {
    // Remainders for polynomial 0x8005, high bit first; v[0][1] works out as 0x8005 itself.
    uint16_t v[8][256];
    constexpr CrcTable() : v() {
        for (uint32_t i = 0; i < 256; ++i) {
            // Bits above 15 pile up in r without effect: the test looks at bit 15 alone and the
            // final cast drops the rest.
            uint32_t r = i << 8;
            for (int b = 0; b < 8; ++b)
                r = (r & 0x8000) ? (r << 1) ^ 0x8005 : r << 1;
            v[0][i] = uint16_t(r);
        }
        // Adding a zero byte is one ordinary CRC step on the shorter entry, so each row is built
        // from the row before it.
        for (int k = 1; k < 8; ++k)
            for (uint32_t i = 0; i < 256; ++i)
                v[k][i] = uint16_t((v[k - 1][i] << 8) ^ v[0][v[k - 1][i] >> 8]);
    }
};
constexpr CrcTable kCrc;

// Code width by resolution. For 1 to 7 it is the number of bits to peek, of which kUsed tells how
// many are taken; from 8 up, a code is a magnitude followed by a sign bit.
constexpr uint8_t kBits[16] = {0, 2, 3, 3, 4, 4, 4, 4, 5, 6, 7, 8, 9, 10, 11, 12};

// Values and bits used by resolutions 1..7, indexed by the peeked code.
constexpr int8_t kValues[8][16] = {
    {},
    {0, 0, 1, -1},
    {0, 0, 1, 1, -1, -1, 2, -2},
    {0, 0, 1, -1, 2, -2, 3, -3},
    {0, 0, 1, 1, -1, -1, 2, 2, -2, -2, 3, 3, -3, -3, 4, -4},
    {0, 0, 1, 1, -1, -1, 2, 2, -2, -2, 3, -3, 4, -4, 5, -5},
    {0, 0, 1, 1, -1, -1, 2, -2, 3, -3, 4, -4, 5, -5, 6, -6},
    {0, 0, 1, -1, 2, -2, 3, -3, 4, -4, 5, -5, 6, -6, 7, -7},
};
// A code shorter than the peek fills each index it begins. At resolution 1, peeks 00 and 01 both
// mean 0 and take 1 bit, while 10 and 11 mean 1 and -1 and take 2.
constexpr uint8_t kUsed[8][16] = {
    {},
    {1, 1, 2, 2},
    {2, 2, 2, 2, 2, 2, 3, 3},
    {2, 2, 3, 3, 3, 3, 3, 3},
    {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4},
    {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4},
    {3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4},
    {3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4},
};

// Resolution by t = 0..56.
constexpr uint8_t ResolutionRule(int32_t t) {
    // A higher t gives a coarser resolution, down to 1. Resolution 0 does not come from here;
    // ReadFrameHeader sets it for lines without codes.
    return t < 0     ? 15
           : t <= 5  ? 14
           : t <= 11 ? 13
           : t <= 17 ? 12
           : t <= 23 ? 11
           : t <= 30 ? 10
           : t <= 36 ? 9
           : t <= 42 ? 8
           : t == 43 ? 7
           : t <= 45 ? 6
           : t == 46 ? 5
           : t <= 49 ? 4
           : t <= 52 ? 3
           : t <= 56 ? 2
                     : 1;
}

// The rule as a table over t = -1..57, the values beyond each end repeating the end's.
struct ResolutionTable {
    uint8_t v[59];
    constexpr ResolutionTable() : v() {
        for (int32_t t = -1; t <= 57; ++t)
            v[t + 1] = ResolutionRule(t);
    }
};
constexpr ResolutionTable kResolution;

// The clamp lets callers pass an unbounded t: -10 reads the first entry, 15, and 80 reads the
// last, 1.
inline uint8_t ResolutionOf(int32_t t) {
    return kResolution.v[std::clamp(t, -1, 57) + 1];
}

// The overlap window used by Synthesize. Entries i and 127 - i belong together, their squares
// adding up to 1: entry 42 is 1/3 and entry 85 is 0.9428, giving 1/9 + 8/9. Changing one without
// its partner would make the level ripple within a block.
constexpr float kWindow[128] = {
    0.00069053378f, 0.0019762348f, 0.0036738645f, 0.0057242401f, 0.0080967033f, 0.010773182f, 0.013742518f,
    0.016997857f,   0.020535264f,  0.024352903f,  0.028450519f,  0.032829095f,  0.037490621f, 0.042437896f,
    0.047674429f,   0.053204302f,  0.059032112f,  0.065162882f,  0.071602009f,  0.078355223f, 0.085428491f,
    0.09282802f,    0.10056015f,   0.10863135f,   0.11704812f,   0.12581699f,   0.13494435f,  0.14443651f,
    0.15429951f,    0.16453913f,   0.17516072f,   0.18616916f,   0.19756873f,   0.20936297f,  0.22155462f,
    0.23414542f,    0.247136f,     0.26052576f,   0.2743127f,    0.28849319f,   0.30306193f,  0.31801173f,
    0.33333334f,    0.3490153f,    0.36504382f,   0.3814027f,    0.39807311f,   0.41503352f,  0.4322598f,
    0.44972503f,    0.46739957f,   0.48525116f,   0.50324494f,   0.52134383f,   0.53950852f,  0.55769777f,
    0.5758689f,     0.59397805f,   0.61198056f,   0.62983143f,   0.64748603f,   0.66490024f,  0.68203115f,
    0.69883758f,    0.71528041f,   0.73132312f,   0.74693215f,   0.76207733f,   0.77673185f,  0.79087281f,
    0.80448127f,    0.81754202f,   0.83004409f,   0.84198016f,   0.85334671f,   0.86414379f,  0.87437481f,
    0.8840462f,     0.89316708f,   0.90174913f,   0.90980613f,   0.91735369f,   0.92440897f,  0.93099034f,
    0.93711704f,    0.94280905f,   0.9480868f,    0.95297086f,   0.95748192f,   0.96164054f,  0.96546692f,
    0.96898079f,    0.97220159f,   0.97514796f,   0.97783798f,   0.98028904f,   0.98251772f,  0.98453987f,
    0.98637056f,    0.98802412f,   0.98951405f,   0.99085319f,   0.99205345f,   0.99312627f,  0.99408209f,
    0.99493098f,    0.99568218f,   0.99634433f,   0.99692553f,   0.9974333f,    0.99787462f,  0.99825609f,
    0.99858367f,    0.99886292f,   0.99909914f,   0.99929696f,   0.999461f,     0.99959522f,  0.99970341f,
    0.99978912f,    0.99985552f,   0.99990559f,   0.99994195f,   0.99996722f,   0.99998361f,  0.99999326f,
    0.99999803f,    0.99999976f,
};

struct Tables {
    float scale[64];
    float range[16];
    float ratio[125]; // d = -62..62
    // The DCT-IV through a 64-point complex FFT: pre- and post-rotations, FFT twiddles, bit order.
    std::complex<float> pre[64], post[64], twiddle[32];
    // The twiddles of the stage of half-size h at h - 1 .. 2h - 2, real and imaginary parts apart.
    float stageRe[63], stageIm[63];
    uint8_t reversed[64];
    Tables() {
        // One scale step is 53/128 of an octave, about 2.5 dB; scale 63 gives 2^3.5, about 11.3.
        for (int s = 0; s < 64; ++s)
            scale[s] = float(std::pow(2.0, 3.5 + 53.0 * (s - 63) / 128.0));
        range[0] = 0;
        for (int r = 1; r < 16; ++r) {
            // m is the largest magnitude a resolution can code: 4 at resolution 4, and 15 at
            // resolution 8, whose five bits include a sign. Dividing by 2m + 1 spreads the levels
            // evenly, so resolution 8 has a step of 2/31.
            const int m = r < 8 ? r : (1 << (kBits[r] - 1)) - 1;
            range[r] = float(2.0 / (2 * m + 1));
        }
        // The same step as scale, so ratio[a - b + 62] stands for scale[a] / scale[b] without a
        // division.
        for (int d = -62; d <= 62; ++d)
            ratio[d + 62] = float(std::pow(2.0, 53.0 * d / 128.0));
        const double pi = 3.14159265358979323846;
        for (int n = 0; n < 64; ++n) {
            // The 1/8 scale is folded into the pre-rotation.
            pre[n] = std::complex<float>(std::polar(0.125, -pi * (n + 0.25) / 128.0));
            post[n] = std::complex<float>(std::polar(1.0, -pi * n / 128.0));
            // Reverses the six index bits: 1 becomes 32 and 3 becomes 48.
            int r = 0;
            for (int b = 0; b < 6; ++b)
                r |= ((n >> b) & 1) << (5 - b);
            reversed[n] = uint8_t(r);
        }
        for (int k = 0; k < 32; ++k)
            twiddle[k] = std::complex<float>(std::polar(1.0, -2 * pi * k / 64.0));
        for (int half = 1; half < 64; half *= 2)
            for (int k = 0; k < half; ++k) {
                // A smaller stage uses evenly spaced entries of the 64-point set: half-size 8
                // takes entries 0, 4 .. 28 and stores them at 7 to 14.
                stageRe[half - 1 + k] = twiddle[k * (32 / half)].real();
                stageIm[half - 1 + k] = twiddle[k * (32 / half)].imag();
            }
    }
};
// Built on the first call; a local static is initialised once even when several threads arrive
// together.
const Tables& T() {
    static const Tables tables;
    return tables;
}

inline uint16_t Be16(const uint8_t* p) {
    return uint16_t(p[0] << 8 | p[1]);
}
inline uint32_t Be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
// Four-character signatures compare with the top bit of every byte cleared.
inline bool Sig(const uint8_t* p, const char* s) {
    // The mask is applied to the data and not to s, so s must be plain ASCII.
    for (int i = 0; i < 4; ++i)
        if ((p[i] & 0x7F) != uint8_t(s[i]))
            return false;
    return true;
}

// ---- Bit reading over the frame buffer; bits past the frame read as 0 and the cursor stays at
// its end.
struct Bits {
    const uint8_t* data;
    // bytes and total give the same length in bytes and in bits; cursor counts bits.
    uint32_t bytes, total, cursor;
    // n must lie between 1 and 25. The 32-bit window starts at the cursor's byte, so up to 7 of
    // its bits may be used already, and n = 0 would shift by the full 32.
    uint32_t Peek(uint32_t n) const {
        const uint32_t at = cursor >> 3;
        uint32_t w;
        if (at + 4 <= bytes) {
            w = Be32(data + at);
        } else {
            w = 0;
            for (uint32_t i = 0; i < 4; ++i)
                w = w << 8 | (at + i < bytes ? data[at + i] : 0);
        }
        return (w << (cursor & 7)) >> (32 - n);
    }
    void Skip(uint32_t n) { cursor = std::min(total, cursor + n); }
    uint32_t Read(uint32_t n) {
        const uint32_t v = Peek(n);
        Skip(n);
        return v;
    }
};

// Rounds towards minus infinity (an arithmetic shift).
inline int32_t FloorDiv256(int32_t v) {
    return v >> 8;
}

// ---- Header

void ChannelTypes(ZhaDecoder* d) {
    for (uint32_t c = 0; c < d->channels; ++c)
        d->channel[c].type = 0;
    // vadZha_ParseHeader makes trackCount at least 1 and at most the channel count, so this
    // neither divides by zero nor yields 0.
    const uint32_t perTrack = d->channels / d->trackCount;
    if (d->stereoBands > 0 && perTrack > 1) {
        // One row per number of channels in a track. Type 1 leads an intensity pair, type 2 is the
        // channel after it that is rebuilt from it, and 0 stands alone. Each 1 is directly
        // followed by a 2, which ReadBlock relies on when it takes channel c + 1.
        static const uint8_t kTypes[9][8] = {
            {},
            {},
            {1, 2},
            {1, 2, 0},
            {1, 2, 1, 2},
            {1, 2, 0, 1, 2},
            {1, 2, 0, 0, 1, 2},
            {1, 2, 0, 0, 1, 2, 0},
            {1, 2, 0, 0, 1, 2, 1, 2},
        };
        uint8_t types[8] = {};
        if (perTrack <= 8) {
            std::memcpy(types, kTypes[perTrack], 8);
            // Some configurations have no second pair. Both of its entries are reset together, so
            // that no 1 is left without its 2.
            if (perTrack == 4 && d->channelConfig != 0)
                types[2] = types[3] = 0;
            if (perTrack == 5 && d->channelConfig > 2)
                types[3] = types[4] = 0;
        }
        for (uint32_t t = 0; t < d->trackCount; ++t)
            for (uint32_t i = 0; i < perTrack && i < 8; ++i)
                d->channel[t * perTrack + i].type = types[i];
    }
    // A type 2 channel has codes for the base bands alone; its stereo bands are derived from its
    // partner.
    for (uint32_t c = 0; c < d->channels; ++c)
        d->channel[c].coded = d->channel[c].type == 2 ? d->baseBands : d->baseBands + d->stereoBands;
}

// ---- Frame header: scale factors, intensities, high-frequency scales, resolutions and
// dequantisation. False when a value would index outside the tables.
bool ReadFrameHeader(ZhaDecoder* d, Bits& bits) {
    const Tables& t = T();
    // Passes over the sync word, which vadZhaDec_LoadFrame has checked.
    bits.Skip(16);
    d->noiseLevel = bits.Read(9);
    d->boundary = bits.Read(7);
    for (uint32_t c = 0; c < d->channels; ++c) {
        ZhaChannel& ch = d->channel[c];
        const uint32_t n = ch.coded;
        // Width of the scale differences. At 0 the channel has no scales and so no spectral codes
        // in this frame.
        const uint32_t w = bits.Read(3);
        if (w == 0) {
            std::memset(ch.scale, 0, sizeof ch.scale);
        } else {
            int32_t v = int32_t(bits.Read(6));
            ch.scale[0] = uint8_t(v);
            // The all-ones code announces an absolute 6-bit scale; the others are differences
            // around escape / 2. At width 3, code 5 adds 2, code 0 takes off 3 and code 7 is
            // followed by the full value.
            const int32_t escape = (1 << w) - 1;
            for (uint32_t i = 1; i < n; ++i) {
                if (w >= 6) {
                    v = int32_t(bits.Read(6));
                } else {
                    const int32_t delta = int32_t(bits.Read(w));
                    v = delta == escape ? int32_t(bits.Read(6)) : v + delta - escape / 2;
                    // The scale indexes a 64-entry table. A sum of differences can leave that
                    // range in a damaged frame, while values read as 6 bits cannot.
                    if (v < 0 || v > 63)
                        return false;
                }
                ch.scale[i] = uint8_t(v);
            }
            std::memset(ch.scale + n, 0, kZhaLines - n);
        }
        if (ch.type == 2) {
            // One balance value for each of the eight blocks. With a first value of 15 the cursor
            // stays where it is, and entries 1 to 7 keep what an earlier frame or vadZhaDec_Reset
            // left there.
            const uint32_t first = bits.Peek(4);
            ch.intensity[0] = uint8_t(first);
            if (first < 15) {
                bits.Skip(4);
                for (int b = 1; b < 8; ++b)
                    ch.intensity[b] = uint8_t(bits.Read(4));
            }
        } else {
            // The group scales are stored straight after those of the coded lines; the limits in
            // vadZha_ParseHeader keep n + groups within 128.
            for (uint32_t g = 0; g < d->groups; ++g)
                ch.scale[n + g] = uint8_t(bits.Read(6));
        }
        const int32_t level = int32_t(d->noiseLevel) * 256 - int32_t(d->boundary);
        for (uint32_t i = 0; i < kZhaLines; ++i) {
            uint8_t r = 0;
            if (i < n && ch.scale[i] != 0)
                r = ResolutionOf(FloorDiv256(level + int32_t(i)) - (5 * ch.scale[i]) / 2 + 1);
            ch.resolution[i] = r;
            // Resolution 0 has a range of 0, so lines without codes multiply to silence.
            ch.dequant[i] = i < n ? t.scale[ch.scale[i]] * t.range[r] : 0.0f;
        }
    }
    return true;
}

// A reader over bytes known to lie inside the frame: at least 57 next bits in a register,
// reloaded from the bit position every four codes (48 bits at most), so that no code waits on a
// refill test.
struct CachedBits {
    const uint8_t* data;
    uint32_t pos;
    uint64_t cache;
    // i must count codes from 0 without gaps, or a reload is left out. The cache is rebuilt from
    // pos, which remains the true position; the byte swap expects a little-endian machine.
    void Ensure(uint32_t i) {
        if ((i & 3) == 0) {
            uint64_t w;
            std::memcpy(&w, data + (pos >> 3), 8);
            cache = __builtin_bswap64(w) << (pos & 7);
        }
    }
    uint32_t Peek(uint32_t n) const { return uint32_t(cache >> (64 - n)); } // n from 1 to 32
    void Skip(uint32_t n) {
        cache <<= n;
        pos += n;
    }
    // A sign-and-magnitude code: a magnitude of 0 has no sign bit. Both shifts are ready before
    // the code is, so that the next code waits only on the choice.
    void SkipCode(uint32_t width, uint32_t code) {
        const uint64_t full = cache << width, shorter = cache << (width - 1);
        // A code below 2 has magnitude 0, so its last peeked bit already belongs to the next code:
        // at width 5, the peek 00001 takes 4 bits.
        const bool zero = code < 2;
        cache = zero ? shorter : full;
        pos += width - uint32_t(zero);
    }
};

// Offers the same calls as CachedBits so that ReadSpectrum works with either. Ensure has nothing
// to do, as Bits::Peek loads from the buffer each time.
struct CheckedBits {
    Bits& bits;
    void Ensure(uint32_t) {}
    uint32_t Peek(uint32_t n) const { return bits.Peek(n); }
    void Skip(uint32_t n) { bits.Skip(n); }
    void SkipCode(uint32_t width, uint32_t code) { bits.Skip(width - uint32_t(code < 2)); }
};

// One channel's spectral values of one block; codes are at most 12 bits.
template <typename Reader>
void ReadSpectrum(Reader& reader, const uint8_t* resolution, const float* dequant, float* spectrum, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        reader.Ensure(i);
        // A line of resolution 0 takes no bits, but it still counts towards the reader's reload
        // rhythm.
        const uint32_t r = resolution[i];
        float value = 0.0f;
        if (r >= 8) {
            const uint32_t width = kBits[r];
            const uint32_t code = reader.Peek(width);
            reader.SkipCode(width, code);
            // Without a branch: signs are as good as random.
            const int32_t magnitude = int32_t(code >> 1);
            // Code 10111 has magnitude 11 and its sign bit set: (11 ^ -1) + 1 = -11. A magnitude
            // of 0 stays 0 even when the low bit, then part of the next code, is 1.
            const int32_t negative = -int32_t(code & 1);
            value = float((magnitude ^ negative) - negative);
        } else if (r > 0) {
            const uint32_t code = reader.Peek(kBits[r]);
            reader.Skip(kUsed[r][code]);
            value = float(kValues[r][code]);
        }
        spectrum[i] = value * dequant[i];
    }
}

// One block: spectra of every channel, high frequencies, intensity stereo.
void ReadBlock(ZhaDecoder* d, Bits& bits, uint32_t block) {
    const Tables& t = T();
    for (uint32_t c = 0; c < d->channels; ++c) {
        ZhaChannel& ch = d->channel[c];
        const uint32_t n = ch.coded;
        // The cached reader loads up to 8 bytes from the byte of its position; near the frame's
        // end the checked one reads bits past it as 0.
        if ((bits.cursor >> 3) + (n * 12 + 80) / 8 <= bits.bytes) {
            CachedBits reader{bits.data, bits.cursor, 0};
            ReadSpectrum(reader, ch.resolution, ch.dequant, ch.spectrum, n);
            bits.cursor = reader.pos;
        } else {
            // A copy: with the project's aliasing rules every store to the spectrum would
            // otherwise reload the reader's state.
            Bits local = bits;
            CheckedBits reader{local};
            ReadSpectrum(reader, ch.resolution, ch.dequant, ch.spectrum, n);
            bits = local;
        }
        // Clears what the last block left above the coded lines; the steps below fill some of it
        // again.
        std::fill(ch.spectrum + n, ch.spectrum + kZhaLines, 0.0f);
    }
    const uint32_t coded = d->baseBands + d->stereoBands;
    if (d->bandsPerGroup > 0) {
        for (uint32_t c = 0; c < d->channels; ++c) {
            ZhaChannel& ch = d->channel[c];
            // The second channel of a pair receives these lines from its partner in the stereo
            // step, which therefore has to come after this loop.
            if (ch.type == 2)
                continue;
            // The header rules keep j at 0 or above and k below 128.
            uint32_t k = coded;
            int32_t j = int32_t(coded) - 1;
            for (uint32_t g = 0; g < d->groups && k < d->totalBands; ++g) {
                for (uint32_t i = 0; i < d->bandsPerGroup && k < d->totalBands; ++i, ++k, --j) {
                    // Replaces the source line's scale by its group's. A difference of 63 either
                    // way, from scales 0 and 63, lies outside the table and silences the line.
                    const int32_t diff = int32_t(ch.scale[coded + g]) - int32_t(ch.scale[j]);
                    const float ratio = diff >= -62 && diff <= 62 ? t.ratio[diff + 62] : 0.0f;
                    ch.spectrum[k] = ratio * ch.spectrum[j];
                }
            }
            ch.spectrum[kZhaLines - 1] = 0.0f;
        }
    }
    if (d->stereoBands > 0) {
        for (uint32_t c = 0; c + 1 < d->channels; ++c) {
            ZhaChannel& ch = d->channel[c];
            if (ch.type != 1)
                continue;
            ZhaChannel& next = d->channel[c + 1];
            const uint32_t v = next.intensity[block];
            // Balance of the pair: 0 gives q = 2, with everything in the first channel, 7 gives
            // both a gain of 1, and 14 or 15 leaves everything to the second.
            const float q = v <= 14 ? float(14 - int32_t(v)) / 7.0f : 0.0f;
            for (uint32_t k = d->baseBands; k < d->totalBands; ++k) {
                // The second channel must be written first, because the next statement overwrites
                // the shared line it is made from.
                next.spectrum[k] = ch.spectrum[k] * (2.0f - q);
                ch.spectrum[k] = ch.spectrum[k] * q;
            }
        }
    }
}

// Transform, window and overlap of one channel's block; out may be null (the state still moves).
void Synthesize(ZhaChannel& ch, float* out) {
    ZhaTransform& tr = *ch.transform;
    float* y = ch.spectrum;
    // Works in place: the spectrum is replaced by the block's time signal.
    vadZha_Dct4(y, tr.work);
    float* p = tr.previous;
    if (out) {
        // Adds the saved part of the block before, which the loop below then replaces; the two
        // loops cannot be swapped.
        for (int i = 0; i < 64; ++i) {
            out[i] = kWindow[i] * y[64 + i] + p[i];
            out[64 + i] = -kWindow[64 + i] * y[127 - i] - p[64 + i];
        }
    }
    // Windows the half of this block that was not output and keeps it for the next call. After a
    // reset the saved part is zero, so the first block is made from a single transform.
    for (int i = 0; i < 64; ++i) {
        p[i] = -kWindow[127 - i] * y[63 - i];
        p[64 + i] = kWindow[63 - i] * y[i];
    }
}

uint32_t DistanceTo(const uint8_t* a, uint32_t na, const uint8_t* b, uint32_t nb, uint32_t from,
                    bool header) {
    // Searches the two buffers as if joined and returns their full length when nothing matches.
    // Callers start at 1, past the byte that failed, so that a caller dropping the returned count
    // makes progress.
    for (uint32_t i = from; i < na + nb; ++i) {
        const uint8_t v = i < na ? a[i] : b[i - na];
        if (header ? (v & 0x7F) == 'Z' : v == 0xFF)
            return i;
    }
    return na + nb;
}

} // namespace

// ---- CRC, header, transform

uint16_t vadZha_Crc16(const uint8_t* data, uint32_t size, uint16_t crc) {
    // A result can be passed in as crc to go on over a second buffer, as vadZhaDec_LoadFrame does.
    // Data that ends in its own CRC gives 0.
    uint32_t i = 0;
    for (; i + 8 <= size; i += 8) {
        // The running CRC is folded into the first two bytes. The row is the number of bytes that
        // still follow within the step: 7 for the first of eight, 0 for the last.
        crc = uint16_t(kCrc.v[7][(crc >> 8) ^ data[i]] ^ kCrc.v[6][(crc & 0xFF) ^ data[i + 1]] ^
                       kCrc.v[5][data[i + 2]] ^ kCrc.v[4][data[i + 3]] ^ kCrc.v[3][data[i + 4]] ^
                       kCrc.v[2][data[i + 5]] ^ kCrc.v[1][data[i + 6]] ^ kCrc.v[0][data[i + 7]]);
    }
    for (; i + 4 <= size; i += 4) {
        crc = uint16_t(kCrc.v[3][(crc >> 8) ^ data[i]] ^ kCrc.v[2][(crc & 0xFF) ^ data[i + 1]] ^
                       kCrc.v[1][data[i + 2]] ^ kCrc.v[0][data[i + 3]]);
    }
    for (; i < size; ++i)
        crc = uint16_t(crc << 8) ^ kCrc.v[0][(crc >> 8) ^ data[i]];
    return crc;
}

namespace {
// One radix-2 stage; a fixed half-size lets the butterflies of a group run as vectors.
template <int Half>
inline void FftStage(float* re, float* im, const Tables& t) {
    const float* twRe = t.stageRe + Half - 1;
    const float* twIm = t.stageIm + Half - 1;
    for (int start = 0; start < 64; start += 2 * Half) {
        for (int k = 0; k < Half; ++k) {
            const int i = start + k, j = i + Half;
            const float c = twRe[k], d = twIm[k];
            // Both products are taken before re[j] and im[j] change, and the differences are
            // written before re[i] and im[i] receive their sums.
            const float br = re[j] * c - im[j] * d, bi = re[j] * d + im[j] * c;
            re[j] = re[i] - br;
            im[j] = im[i] - bi;
            re[i] += br;
            im[i] += bi;
        }
    }
}
} // namespace

const float* vadZha_Window() {
    return kWindow;
}

// A 128-point DCT-IV in place. The 1/8 in the pre-rotation is the square root of 2/128, which
// makes the transform its own inverse: applied twice it gives back the input, apart from rounding.
void vadZha_Dct4(float* x, float* work) {
    // Plain real arithmetic: complex products through the library would check every one for
    // infinities.
    const Tables& t = T();
    float re[64], im[64];
    (void)work;
    for (int n = 0; n < 64; ++n) {
        // Pairs an even line counted from the bottom with an odd one from the top, so that 128
        // real values become 64 complex ones. Storing them in bit-reversed order lets the stages
        // below end in natural order.
        const float a = x[2 * n], b = x[127 - 2 * n];
        const float c = t.pre[n].real(), d = t.pre[n].imag();
        const int r = t.reversed[n];
        re[r] = a * c - b * d;
        im[r] = a * d + b * c;
    }
    // The first two stages' twiddles are 1 and -i: no products.
    for (int s = 0; s < 64; s += 4) {
        const float r0 = re[s] + re[s + 1], i0 = im[s] + im[s + 1];
        const float r1 = re[s] - re[s + 1], i1 = im[s] - im[s + 1];
        const float r2 = re[s + 2] + re[s + 3], i2 = im[s + 2] + im[s + 3];
        const float r3 = re[s + 2] - re[s + 3], i3 = im[s + 2] - im[s + 3];
        re[s] = r0 + r2;
        im[s] = i0 + i2;
        re[s + 2] = r0 - r2;
        im[s + 2] = i0 - i2;
        // Multiplying by -i turns (r3, i3) into (i3, -r3), hence the crossed terms and signs.
        re[s + 1] = r1 + i3;
        im[s + 1] = i1 - r3;
        re[s + 3] = r1 - i3;
        im[s + 3] = i1 + r3;
    }
    // The half-sizes must grow in this order, as each stage joins the groups finished by the one
    // before.
    FftStage<4>(re, im, t);
    FftStage<8>(re, im, t);
    FftStage<16>(re, im, t);
    FftStage<32>(re, im, t);
    for (int k = 0; k < 64; ++k) {
        const float c = t.post[k].real(), d = t.post[k].imag();
        x[2 * k] = re[k] * c - im[k] * d; // x is written only now: re and im are locals
        x[127 - 2 * k] = -(re[k] * d + im[k] * c);
    }
}

// Returns 0 when accepted, 1 when more bytes are needed, 2 for a malformed header and 3 for a
// version outside 0x0102 to 0x0200. Fields may already be filled when 2 is returned, so info
// counts only after 0.
int32_t vadZha_ParseHeader(const uint8_t* data, uint32_t size, ZhaHeaderInfo* info) {
    std::memset(info, 0, sizeof *info);
    if (!data || size < 8)
        return 1;
    if (!Sig(data, "ZHA\0"))
        return 2;
    const uint16_t version = Be16(data + 4);
    if (version < 0x0102 || version > 0x0200)
        return 3;
    // Compared with size before the CRC reads hs bytes. A short buffer returns 1 rather than 2,
    // which tells the caller to come back with more.
    const uint32_t hs = Be16(data + 6);
    if (size < hs)
        return 1;
    // The fixed part, one format chunk and the CRC.
    if (hs < 24 + 12 + 2 || !Sig(data + 8, "fmt\0") || vadZha_Crc16(data, hs) != 0)
        return 2;
    // The last two bytes are the CRC, so chunks have to end before them.
    const uint32_t end = hs - 2;
    info->headerSize = hs;
    info->channels = data[12];
    info->samplingRate = uint32_t(data[13]) << 16 | uint32_t(data[14]) << 8 | data[15];
    info->blockCount = int32_t(Be32(data + 16));
    info->muteHeader = Be16(data + 20);
    info->muteFooter = Be16(data + 22);
    // Chunks are looked for in one fixed order, and the position moves on only past those found. A
    // chunk out of order is not recognised and leaves its fields at their defaults.
    uint32_t at = 24;
    if (at + 16 <= end && Sig(data + at, "comp")) {
        info->blockSize = Be16(data + at + 4);
        info->minResolution = data[at + 6];
        info->maxResolution = data[at + 7];
        info->trackCount = data[at + 8];
        info->channelConfig = data[at + 9];
        info->totalBands = data[at + 10];
        info->baseBands = data[at + 11];
        info->stereoBands = data[at + 12];
        info->bandsPerGroup = data[at + 13];
        at += 16;
    } else if (at + 12 <= end && Sig(data + at, "dec\0")) {
        info->blockSize = Be16(data + at + 4);
        info->minResolution = data[at + 6];
        info->maxResolution = data[at + 7];
        // Stored as one less than the count: 127 means 128 bands. The sums are tested before they
        // are narrowed to a byte, where 256 would become 0.
        const uint32_t total = data[at + 8] + 1u, base = data[at + 9] + 1u;
        if (total > 255 || base > 255)
            return 2;
        info->totalBands = uint8_t(total);
        info->baseBands = uint8_t(base);
        info->trackCount = data[at + 10] >> 4;
        info->channelConfig = data[at + 10] & 15;
        // Zero here means no intensity stereo, so the base bands cover the whole range and the
        // stored base count is dropped.
        if (data[at + 11] == 0) {
            info->baseBands = info->totalBands;
            info->stereoBands = 0;
        } else {
            if (base > total)
                return 2;
            info->stereoBands = uint8_t(total - base);
        }
        info->bandsPerGroup = 0;
        at += 12;
    } else {
        return 2;
    }
    // These hold unless a loop or volume chunk below replaces them.
    info->loopEndPadding = 1024;
    info->volume = 1.0f;
    if (at + 6 <= end && Sig(data + at, "ath\0"))
        at += 6;
    if (at + 16 <= end && Sig(data + at, "loop")) {
        info->hasLoop = 1;
        info->loopStart = int32_t(Be32(data + at + 4));
        info->loopEnd = int32_t(Be32(data + at + 8));
        info->loopStartDelay = Be16(data + at + 12);
        info->loopEndPadding = Be16(data + at + 14);
        // loopEnd is the last frame inside the loop, so it must be below blockCount. A blockCount
        // of 0 leaves the end unchecked.
        if (info->loopStart < 0 || info->loopEnd < 0 || info->loopStart > info->loopEnd ||
            (info->blockCount > 0 && info->loopEnd >= info->blockCount))
            return 2;
        at += 16;
    }
    if (at + 6 <= end && Sig(data + at, "ciph")) {
        info->cipherType = Be16(data + at + 4);
        if (info->cipherType != 0 && info->cipherType != 1 && info->cipherType != 56)
            return 2;
        at += 6;
    }
    if (at + 8 <= end && Sig(data + at, "rva\0")) {
        // The volume is the bit pattern of a float; copying the bytes avoids reading an integer
        // through a float pointer.
        const uint32_t bits = Be32(data + at + 4);
        std::memcpy(&info->volume, &bits, 4);
        at += 8;
    }
    if (at + 5 <= end && Sig(data + at, "comm")) {
        if (at + 5 + data[at + 4] > end)
            return 2;
        // Points into the caller's data and is valid only as long as that buffer is.
        info->comment = data + at + 5;
    }
    // Set before the comparison with the channel count, and before ChannelTypes divides by it.
    if (info->trackCount == 0)
        info->trackCount = 1;
    if (info->channels < 1 || info->channels > kZhaMaxChannels || info->channels < info->trackCount)
        return 2;
    if (info->samplingRate < 1 || info->samplingRate > 0x7FFFFF || info->blockCount < 0)
        return 2;
    if (info->blockSize < 8 || info->minResolution > info->maxResolution || info->maxResolution > 31)
        return 2;
    // The decoder's arrays hold 128 lines: the coded bands and, after them, one scale per group
    // must fit, and the high-frequency mirror must not run below line 0.
    const uint32_t coded = uint32_t(info->baseBands) + info->stereoBands;
    if (info->totalBands > kZhaLines || coded > info->totalBands)
        return 2;
    if (info->bandsPerGroup > 0 && info->totalBands > 2 * coded)
        return 2;
    return 0;
}

// ---- Decoder

int32_t vadZhaDec_InitializeLibrary() {
    zhaBanner.store(kZhaBanner);
    zhaUses.fetch_add(1);
    return 0;
}

int32_t vadZhaDec_FinalizeLibrary() {
    // Counts down but not below 0, so a surplus call has no effect. When the exchange fails, uses
    // is reloaded and tested again.
    int32_t uses = zhaUses.load();
    while (uses > 0 && !zhaUses.compare_exchange_weak(uses, uses - 1)) {
    }
    return 0;
}

const char* vadZhaDec_GetBanner() {
    return zhaBanner.load();
}

namespace {
constexpr uint32_t Align8(uint32_t v) {
    return (v + 7) & ~7u;
}
constexpr uint32_t kDecoderSpace = Align8(std::max<uint32_t>(sizeof(ZhaDecoder), kDecoderBytes));
} // namespace

uint32_t vadZhaDec_CalcWorkSize(uint32_t channels, uint32_t frameBytes) {
    // The leading 8 bytes allow for an unaligned work pointer. vadZhaDec_Create asks for at least
    // channels * 512 + 96 frame bytes, so a smaller frameBytes may be refused there.
    return 8 + kDecoderSpace + channels * (Align8(sizeof(ZhaChannel)) + kTransformBytes) + frameBytes;
}

int32_t vadZhaDec_Create(uint32_t channels, void* work, uint32_t size, ZhaDecoder** out) {
    if (!out || !work)
        return kZhaBadArgument;
    *out = nullptr;
    if (channels < 1 || channels > kZhaMaxChannels)
        return kZhaBadRange;
    if (zhaUses.load() <= 0)
        return kZhaNotInitialized;
    const uintptr_t base = reinterpret_cast<uintptr_t>(work);
    // An address ending in 3 skips 5 bytes; an aligned one skips none.
    const uint32_t skip = uint32_t((8 - base % 8) % 8);
    const uint64_t fixed =
        uint64_t(skip) + kDecoderSpace + channels * uint64_t(Align8(sizeof(ZhaChannel)) + kTransformBytes);
    // Tested before the memory is touched. Two channels need 1120 bytes for the frame on top of
    // the fixed part.
    if (fixed + channels * 512ull + 96 > size)
        return kZhaWorkTooSmall;
    uint8_t* p = static_cast<uint8_t*>(work) + skip;
    auto* d = reinterpret_cast<ZhaDecoder*>(p);
    // No constructors run on this memory; the zeros are the starting state. The decoder comes
    // first, then the channels, their transforms and the frame buffer.
    std::memset(p, 0, size - skip);
    p += kDecoderSpace;
    d->capacity = channels;
    d->channel = reinterpret_cast<ZhaChannel*>(p);
    p += channels * Align8(sizeof(ZhaChannel));
    for (uint32_t c = 0; c < channels; ++c) {
        d->channel[c].transform = reinterpret_cast<ZhaTransform*>(p);
        p += kTransformBytes;
    }
    d->frame = p;
    // The frame buffer takes what is left, so the size of the work memory sets the longest header
    // and frame that can be accepted.
    d->frameSize = uint32_t(size - fixed);
    // Walks the channels and their transforms, so it has to follow the pointer set-up above.
    vadZhaDec_Reset(d);
    *out = d;
    return kZhaOk;
}

int32_t vadZhaDec_Destroy(ZhaDecoder* decoder) {
    // The memory belongs to the caller, so there is nothing to free.
    return decoder ? kZhaOk : kZhaBadArgument;
}

int32_t vadZhaDec_Reset(ZhaDecoder* d) {
    if (!d)
        return kZhaBadArgument;
    // Runs over the capacity, not the current channel count, because the next header may use more
    // channels. The substitution table is left in place.
    for (uint32_t c = 0; c < d->capacity; ++c) {
        std::memset(d->channel[c].transform, 0, sizeof(ZhaTransform));
        std::memset(d->channel[c].intensity, 0, sizeof d->channel[c].intensity);
    }
    // With no header size, vadZhaDec_LoadFrame and vadZhaDec_DecodeBlock return kZhaNoHeader until
    // a new header is decoded.
    d->headerSize = 0;
    d->stage = 0;
    d->skip = 0;
    d->remaining = INT64_MAX;
    return kZhaOk;
}

int32_t vadZhaDec_SetSubstitutionTable(ZhaDecoder* d, const uint8_t* table, uint32_t size) {
    if (!d)
        return kZhaBadArgument;
    if (!table) {
        d->substitution = nullptr;
        return kZhaOk;
    }
    // 0 and 255 must map to themselves; the sync bytes 0xFF are tested both before and after
    // substitution.
    if (size != 256 || table[0] != 0 || table[255] != 255)
        return kZhaBadRange;
    // A copy, so the caller's table need not outlive the call.
    std::memcpy(d->substitutionTable, table, 256);
    d->substitution = d->substitutionTable;
    return kZhaOk;
}

int32_t vadZhaDec_DecodeHeader(ZhaDecoder* d, const uint8_t* data1, uint32_t size1, const uint8_t* data2,
                               uint32_t size2, uint32_t* used) {
    if (!d || !used || (!data1 && size1))
        return kZhaBadArgument;
    *used = 0;
    if (!data2)
        size2 = 0;
    if (size1 + size2 == 0)
        return kZhaMoreData;
    const uint8_t first = size1 ? data1[0] : data2[0];
    if ((first & 0x7F) != 'Z') {
        *used = DistanceTo(data1, size1, data2, size2, 1, true);
        return kZhaNoSync;
    }
    ZhaHeaderInfo info;
    // Parsed straight from the first buffer when it holds the whole header; the parts are joined
    // only when it is cut short.
    int32_t r = vadZha_ParseHeader(data1, std::min(size1, d->frameSize), &info);
    if (r == 1 && size2 > 0) {
        const uint32_t joined = std::min(size1 + size2, d->frameSize);
        const uint32_t fromFirst = std::min(size1, joined);
        if (fromFirst)
            std::memmove(d->frame, data1, fromFirst);
        std::memcpy(d->frame + fromFirst, data2, joined - fromFirst);
        r = vadZha_ParseHeader(d->frame, joined, &info);
        // The buffer is full and the header still incomplete, so waiting could not help. Asking
        // for more data here would leave the caller waiting for good.
        if (r == 1 && joined == d->frameSize)
            r = kZhaUnsupported;
    } else if (r == 1 && size1 >= d->frameSize) {
        r = kZhaUnsupported;
    }
    if (r == 1)
        return kZhaMoreData;
    if (r != 0) {
        *used = DistanceTo(data1, size1, data2, size2, 1, true);
        return r;
    }
    // The code and value tables cover resolutions 1 to 15, so a stream with another range is
    // turned down.
    if (info.channels > d->capacity || info.blockSize > d->frameSize || info.minResolution != 1 ||
        info.maxResolution != 15) {
        *used = DistanceTo(data1, size1, data2, size2, 1, true);
        return kZhaUnsupported;
    }
    d->channels = info.channels;
    d->samplingRate = info.samplingRate;
    d->blockCount = info.blockCount;
    d->muteHeader = info.muteHeader;
    d->muteFooter = info.muteFooter;
    d->loopStart = info.loopStart;
    d->loopStartDelay = info.loopStartDelay;
    d->loopEnd = info.loopEnd;
    d->loopEndPadding = info.loopEndPadding;
    d->hasLoop = info.hasLoop;
    d->blockSize = info.blockSize;
    d->blockBits = info.blockSize * 8;
    d->totalBands = info.totalBands;
    d->baseBands = info.baseBands;
    d->stereoBands = info.stereoBands;
    d->bandsPerGroup = info.bandsPerGroup;
    const uint32_t rest = d->totalBands - d->baseBands - d->stereoBands;
    // Rounded up so that a last, partly filled group counts: 20 remaining bands in groups of 8
    // make 3 groups.
    d->groups = d->bandsPerGroup ? (rest + d->bandsPerGroup - 1) / d->bandsPerGroup : 0;
    d->trackCount = info.trackCount;
    d->channelConfig = info.channelConfig;
    d->volume = info.volume;
    // Reads the channel, track and band counts, so they must be stored first.
    ChannelTypes(d);
    d->headerSize = info.headerSize;
    d->stage = 0;
    *used = info.headerSize;
    return kZhaOk;
}

int32_t vadZhaDec_LoadFrame(ZhaDecoder* d, const uint8_t* data1, uint32_t size1, const uint8_t* data2,
                            uint32_t size2, uint32_t* used) {
    if (!d || !used || (!data1 && size1))
        return kZhaBadArgument;
    *used = 0;
    if (!data2)
        size2 = 0;
    if (d->headerSize == 0)
        return kZhaNoHeader;
    const uint32_t block = d->blockSize;
    // Frames are taken whole. A shorter input consumes nothing, and the caller must offer the same
    // bytes again with more behind them.
    if (uint64_t(size1) + size2 < block)
        return kZhaMoreData;
    const uint8_t first = size1 ? data1[0] : data2[0];
    if (first != 0xFF) {
        *used = DistanceTo(data1, size1, data2, size2, 1, false);
        return kZhaNoSync;
    }
    const uint32_t fromFirst = std::min(size1, block);
    // Covers the bytes as stored, so it has to be taken before substitution. When the first buffer
    // holds the whole frame, the second part has length 0.
    const uint16_t crc = vadZha_Crc16(data2, block - fromFirst, vadZha_Crc16(data1, fromFirst));
    int32_t r = kZhaOk;
    if (crc != 0) {
        r = kZhaCrc;
    } else {
        if (fromFirst)
            std::memcpy(d->frame, data1, fromFirst);
        if (block > fromFirst)
            std::memcpy(d->frame + fromFirst, data2, block - fromFirst);
        if (d->substitution)
            for (uint32_t i = 0; i < block; ++i)
                d->frame[i] = d->substitution[d->frame[i]];
        // The second sync byte is tested here for the first time.
        if (d->frame[0] != 0xFF || d->frame[1] != 0xFF) {
            r = kZhaNoSync;
        } else {
            Bits bits{d->frame, block, d->blockBits, 0};
            if (!ReadFrameHeader(d, bits))
                r = kZhaCrc;
            // Each block starts where the one before stopped, so the position is kept between
            // calls.
            d->cursor = bits.cursor;
        }
    }
    if (r != kZhaOk) {
        // Marks the frame as finished, so that vadZhaDec_DecodeBlock draws nothing from it. The
        // count in used leads to the next 0xFF, where loading can be tried again.
        d->stage = 11;
        *used = DistanceTo(data1, size1, data2, size2, 1, false);
        return r;
    }
    d->stage = 1;
    *used = block;
    return kZhaOk;
}

int32_t vadZhaDec_SetSampleRange(ZhaDecoder* d, int64_t skip, int64_t count) {
    if (!d)
        return kZhaBadArgument;
    // skip samples are dropped from the front of what is decoded next, and then up to count are
    // delivered.
    d->skip = skip;
    d->remaining = count;
    return kZhaOk;
}

bool vadZhaDec_IsFrameFinished(const ZhaDecoder* d) {
    // Stage 0 means no frame is loaded, 1 to 8 is the number of the next block, and 11 marks a
    // frame that is done.
    return !d || d->stage == 0 || d->stage >= 9;
}
bool vadZhaDec_IsOutputFinished(const ZhaDecoder* d) {
    return !d || d->remaining <= 0;
}

int32_t vadZhaDec_DecodeBlock(ZhaDecoder* d, float* const* outputs, uint32_t outputCount, uint32_t room,
                              uint32_t* samples) {
    if (!d || !samples)
        return kZhaBadArgument;
    *samples = 0;
    if (d->headerSize == 0)
        return kZhaNoHeader;
    // A whole block of room is required even when fewer samples will be delivered, because
    // Synthesize writes all 128 before they are trimmed.
    if (!outputs || outputCount < d->channels || room < kZhaLines)
        return kZhaBadRange;
    if (vadZhaDec_IsFrameFinished(d))
        return kZhaOk;
    const uint32_t block = d->stage - 1;
    enum { kWithOutputs, kWithoutOutputs, kSkipped } mode = kWithOutputs;
    uint32_t produced = 0;
    int64_t shift = 0;
    if (d->skip <= 0 && d->remaining >= kZhaLines) {
        produced = kZhaLines;
    } else if (d->remaining <= 0) {
        d->stage = 11;
        return kZhaOk;
    } else if (d->skip < kZhaLines) {
        // Keeps part of the block: skip 100 with plenty remaining delivers 28 samples, and skip
        // 100 with 10 remaining delivers 10.
        shift = std::max<int64_t>(d->skip, 0);
        produced = uint32_t(std::min<int64_t>(kZhaLines, d->remaining + shift) - shift);
    } else if (d->skip <= 256) {
        // Nothing is delivered, yet the block is still written to the outputs, so their contents
        // change although samples is 0.
        produced = 0;
    } else if (d->skip <= 1152) {
        // The block is decoded for its overlap alone, so that later blocks join a correct
        // predecessor.
        mode = kWithoutOutputs;
    } else {
        mode = kSkipped;
    }
    if (mode != kSkipped) {
        Bits bits{d->frame, d->blockSize, d->blockBits, d->cursor};
        ReadBlock(d, bits, block);
        d->cursor = bits.cursor;
        for (uint32_t c = 0; c < d->channels; ++c) {
            float* out = mode == kWithOutputs ? outputs[c] : nullptr;
            Synthesize(d->channel[c], out);
            // Moves the kept samples to the front; source and target overlap, hence memmove.
            if (out && shift > 0)
                std::memmove(out, out + shift, size_t(produced) * sizeof(float));
        }
    }
    if (d->skip >= kZhaLines)
        d->skip -= kZhaLines;
    else
        d->skip = 0;
    d->remaining -= produced;
    // The frame also ends early once the range is used up, which leaves its other blocks
    // undecoded.
    d->stage = block + 1 >= 8 || d->remaining <= 0 ? 11 : d->stage + 1;
    *samples = produced;
    return kZhaOk;
}

// ---- The codec plug-in

uint32_t vadZha_PluginFrameBytes(uint32_t channels) {
    // Follows the layout of vadZhaDec_Create inside the plug-in's work memory, with 8 bytes
    // counted for alignment. Returns 0 when the fixed part alone fills it.
    const uint32_t work = channels * 3584 + 1024;
    const uint32_t fixed = 8 + kDecoderSpace + channels * (Align8(sizeof(ZhaChannel)) + kTransformBytes);
    return work > fixed ? work - fixed : 0;
}

namespace {

int32_t PlGetVersion(const char** text) {
    if (text)
        *text = kZhaPluginVersion;
    return 0;
}

int32_t PlParseHeader(const uint8_t* data, uint32_t size, void*, void*, uint32_t info[17],
                      uint32_t* headerSize) {
    ZhaHeaderInfo h;
    if (!data || size < 64 || vadZha_ParseHeader(data, size, &h) != 0)
        return -2;
    // A frame yields 8 blocks of 128, or 1024 samples; the muted samples at both ends are not part
    // of the length. The bit rate below comes from the same figure: 48000 Hz with 512-byte frames
    // gives 48000 * 512 / 128 = 192000.
    const uint32_t total = uint32_t(int64_t(h.blockCount) * 1024 - h.muteHeader - h.muteFooter);
    const uint32_t values[17] = {
        3,
        h.channels,
        h.samplingRate,
        total,
        h.headerSize,
        uint32_t(uint64_t(h.samplingRate) * h.blockSize / 128),
        h.hasLoop ? 0xFFFFFFFFu : 0u,
        h.headerSize + h.blockSize * uint32_t(h.loopStart),
        h.headerSize + h.blockSize * uint32_t(h.loopEnd + 1),
        uint32_t(h.loopStart * 1024 + h.loopStartDelay - h.muteHeader),
        uint32_t((h.loopEnd + 1) * 1024 - h.loopEndPadding - h.muteHeader),
        1,
        0,
        h.headerSize,
        h.blockSize,
        1024,
        1,
    };
    std::memcpy(info, values, sizeof values);
    // Entry 12 was filled with 0 as a placeholder and now takes the bits of the float volume.
    std::memcpy(&info[12], &h.volume, 4);
    if (headerSize)
        *headerSize = h.headerSize;
    return 0;
}

int32_t PlCalcWorkSize(const ZhaPluginParameters* p, uint32_t* size) {
    // The size reported is 8 bytes more than PlCreate asks for: 8232 against 8224 for two
    // channels.
    if (!p || !size || p->channels < 1 || p->channels > kZhaMaxChannels)
        return -1;
    *size = p->channels * 3584 + 1064;
    return 0;
}

void PlClear(ZhaPluginHandle* h) {
    // The decoder and capacity stay, but the start position and the no-loop choice are dropped, so
    // both must be set again after a reset.
    h->channels = 0;
    h->blockSize = 0;
    h->headerAccepted = 0;
    h->noLoop = 0;
    h->startSample = 0;
    h->loopStartDelay = 0;
    h->loopLength = 0;
}

int32_t PlCreate(const ZhaPluginParameters* p, void* work, uint32_t size, ZhaPluginHandle** out) {
    if (!p || !work || !out || p->channels < 1 || p->channels > kZhaMaxChannels)
        return -5;
    *out = nullptr;
    const uint32_t need = p->channels * 3584 + 1024 + kPluginHandleBytes;
    if (size < need)
        return -5;
    // Comes before vadZhaDec_Create, which needs a use count above 0, and is undone if the
    // creation fails.
    vadZhaDec_InitializeLibrary();
    auto* h = static_cast<ZhaPluginHandle*>(work);
    std::memset(h, 0, sizeof *h);
    ZhaDecoder* d = nullptr;
    // Passes the needed size rather than size, so the frame buffer does not grow with surplus work
    // memory.
    if (vadZhaDec_Create(p->channels, static_cast<uint8_t*>(work) + kPluginHandleBytes,
                         need - kPluginHandleBytes, &d) != kZhaOk) {
        vadZhaDec_FinalizeLibrary();
        return -5;
    }
    h->decoder = d;
    h->capacity = uint8_t(p->channels);
    *out = h;
    return 0;
}

int32_t PlDestroy(ZhaPluginHandle* h) {
    if (!h)
        return -1;
    vadZhaDec_Destroy(h->decoder);
    h->decoder = nullptr;
    // Balances the initialisation made in PlCreate.
    vadZhaDec_FinalizeLibrary();
    return 0;
}

int32_t PlSetStartSample(ZhaPluginHandle* h, uint32_t position) {
    if (!h)
        return -1;
    // Takes effect when the next header is accepted; PlStartRange uses it once and sets it back to
    // 0.
    h->startSample = position;
    return 0;
}

int32_t PlReset(ZhaPluginHandle* h) {
    if (!h)
        return -1;
    vadZhaDec_Reset(h->decoder);
    PlClear(h);
    return 0;
}

int32_t PlSetNoLoop(ZhaPluginHandle* h) {
    if (!h)
        return -1;
    // Read when a header is accepted, so setting it in the middle of a stream does not stop a loop
    // already under way.
    h->noLoop = 1;
    return 0;
}

// The sample range of a freshly accepted header, from the start position and the loop.
void PlStartRange(ZhaPluginHandle* h) {
    ZhaDecoder* d = h->decoder;
    const bool loops = d->hasLoop && !h->noLoop;
    const int64_t length =
        loops ? int64_t(d->loopEnd - d->loopStart + 1) * 1024 - d->loopEndPadding - d->loopStartDelay : 0;
    h->loopLength = uint64_t(std::max<int64_t>(length, 0));
    h->loopStartDelay = d->loopStartDelay;
    // a is where the loop begins, counted like the start position in samples after the muted ones.
    // A start beyond the loop's end is folded back into it: with loop frames 2 to 5, no delay or
    // padding and 128 muted samples, length is 4096 and a is 1920, so 7000 becomes 5080 % 4096 +
    // 1920 = 2904.
    const int64_t a = int64_t(d->loopStart) * 1024 - d->muteHeader + d->loopStartDelay;
    int64_t p = h->startSample;
    if (length > 0 && p >= a + length)
        p = (p - a) % length + a;
    const int64_t skip = d->muteHeader + p % 1024;
    const int64_t end = loops ? int64_t(d->loopEnd + 1) * 1024 - d->loopEndPadding
                              : int64_t(d->blockCount) * 1024 - d->muteFooter;
    // The input is taken to start at the frame p / 1024, so the samples before that frame leave
    // the count. In the example above, skip is 128 + 856 = 984 and the count is 6144 - 984 - 2048
    // = 3112, which reaches from 2904 to the loop's end at 6016.
    vadZhaDec_SetSampleRange(d, skip, end - skip - (p - p % 1024));
    h->startSample = 0;
}

int32_t PlDecode(ZhaPluginHandle* h, const uint8_t* data, uint32_t size, const uint8_t* data2, uint32_t size2,
                 float* const* outputs, uint32_t room, uint32_t* consumed, uint32_t* samples) {
    if (!h || !consumed || !samples)
        return -1;
    *consumed = 0;
    *samples = 0;
    if (room < kZhaLines)
        return 0;
    ZhaDecoder* d = h->decoder;
    if (!h->headerAccepted) {
        // The plug-in uses frame bytes as they are stored, so a table left from earlier use is
        // removed.
        vadZhaDec_SetSubstitutionTable(d, nullptr, 0);
        uint32_t used = 0;
        const int32_t r = vadZhaDec_DecodeHeader(d, data, size, data2, size2, &used);
        if (r == kZhaMoreData)
            return 0;
        if (r != kZhaOk) {
            vadErr_NotifyMessage(kVadErrLevelError, "E2009100101:Failed to decode ZHA header.");
            *consumed = used;
            return -2;
        }
        h->channels = uint8_t(d->channels);
        h->blockSize = d->blockSize;
        h->headerAccepted = 1;
        // Needs the loop and mute values the decoder has just stored. This call delivers no
        // samples; frames follow from the next one.
        PlStartRange(h);
        *consumed = used;
        return 0;
    }
    if (vadZhaDec_IsOutputFinished(d)) {
        const uint8_t first = size ? data[0] : (size2 && data2 ? data2[0] : 0);
        if ((size || size2) && (first & 0x7F) == 'Z') {
            // Another header follows the finished stream. Nothing is consumed here, so the next
            // call sees the same bytes and parses them.
            vadZhaDec_Reset(d);
            PlClear(h);
            return 0;
        }
        // Starts another pass through the loop. The skip counts from the next frame loaded, so the
        // caller has to continue its input at the loop's first frame. Without a loop, frames
        // offered after the end are still consumed but give no samples.
        if (h->loopLength > 0)
            vadZhaDec_SetSampleRange(d, h->loopStartDelay, int64_t(h->loopLength));
    }
    if (vadZhaDec_IsFrameFinished(d)) {
        uint32_t used = 0;
        // The whole frame is consumed at once, though its blocks may be spread over several calls:
        // with room for 512 samples, a second call delivers the rest and consumes nothing. A
        // rejected frame gives no samples and no error, just the count to move on by.
        const int32_t r = vadZhaDec_LoadFrame(d, data, size, data2, size2, &used);
        *consumed = used;
        if (r != kZhaOk)
            return 0;
    }
    // Local copies of the output pointers, advanced block by block while the caller's array stays
    // unchanged.
    float* moved[kZhaMaxChannels];
    const uint32_t n = std::min<uint32_t>(h->channels, kZhaMaxChannels);
    for (uint32_t c = 0; c < n; ++c)
        moved[c] = outputs[c];
    uint32_t total = 0;
    // Stops when less than one full block of room is left, since vadZhaDec_DecodeBlock would
    // refuse it.
    while (!vadZhaDec_IsFrameFinished(d) && room - total >= kZhaLines) {
        uint32_t produced = 0;
        if (vadZhaDec_DecodeBlock(d, moved, n, room - total, &produced) != kZhaOk)
            break;
        // A null output stays null, and that channel is still decoded so that its overlap is kept
        // up.
        for (uint32_t c = 0; c < n; ++c)
            if (moved[c])
                moved[c] += produced;
        total += produced;
    }
    *samples = total;
    return 0;
}

// Filled by position, so the entries must follow the member order of ZhaCodecPlugin; the ninth has
// no function and is null.
const ZhaCodecPlugin kPlugin = {PlGetVersion, PlParseHeader,    PlCalcWorkSize, PlCreate, PlDestroy,
                                PlDecode,     PlSetStartSample, PlReset,        nullptr,  PlSetNoLoop};

} // namespace

const ZhaCodecPlugin* vadZha_GetPlugin() {
    return &kPlugin;
}

} // namespace Rediduduv
