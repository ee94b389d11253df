/*
 * Reads ZDX stream headers into a ZdxInfo and turns the 18-byte blocks that follow into 16-bit or
 * float samples. A stream starts by passing the parsed header, or the fixed values for a
 * headerless start, to vadZdx_SetUp, which fills the ZdxCore the decoders work from. The core then
 * carries two past samples per channel from block to block, so blocks must arrive in stream order.
 * The integer and float decoders advance separate histories, so a core should stay with one of
 * them for the length of a stream.
 */
#include "movie/engine/codecs/VadZdx.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "movie/engine/base/VadErr.h"

namespace Rediduduv {

namespace {

const char kZdxBanner[] = "\nVAD ZDX Decoder/PCx64 Ver.1.00.08 Build:Jun  1 2016 13:17:50\n";
// Null until the first vadZdx_DecodeHeader call, which stores the text even when it goes on to
// reject the data.
std::atomic<const char*> zdxBanner{nullptr};

inline uint16_t ZdxBe16(const uint8_t* p) {
    return uint16_t(p[0] << 8 | p[1]);
}
// The casts come before the shifts: p[0] would otherwise promote to a signed int, and a value of
// 0x80 or more shifted by 24 would reach the sign bit.
inline uint32_t ZdxBe32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The scale word after the optional mask: with all three values 0 (as every stream here is set
// up) the word stays as stored.
inline uint16_t ZdxMaskScale(ZdxCore* core, uint16_t word) {
    if ((core->maskState | core->maskMultiplier | core->maskIncrement) == 0)
        return word;
    // The state advances once per block, after use. Channels are interleaved, so one sequence runs
    // across their blocks, and leaving a block out would unmask the later ones with the wrong
    // state.
    const uint16_t masked = uint16_t(word ^ core->maskState);
    core->maskState = uint16_t(core->maskState * core->maskMultiplier + core->maskIncrement);
    return masked;
}

// Whole block groups a call may decode: the smallest of what the input holds, what the outputs
// have room for and what was asked. The request is rounded up and the others down: wanted 33
// allows 2 groups, space 33 allows 1.
inline int32_t ZdxGroups(const ZdxCore* core, int32_t wanted, uint32_t size, int32_t channels,
                         int32_t space) {
    if (channels <= 0 || wanted <= 0 || space <= 0)
        return 0;
    const uint32_t bySize = size / uint32_t(channels * kZdxBlockBytes);
    (void)core;
    // The sum is taken in 64 bits so that a request near INT32_MAX does not overflow.
    return int32_t(std::min<uint32_t>(
        {bySize, uint32_t(space / kZdxBlockSamples), uint32_t((int64_t(wanted) + 31) / kZdxBlockSamples)}));
}

} // namespace

const char* vadZdx_GetBanner() {
    return zdxBanner.load();
}

int32_t vadZdx_DecodeHeader(const uint8_t* data, uint32_t size, ZdxInfo* info) {
    zdxBanner.store(kZdxBanner);
    // info is written before the data is looked at, so it must not be null, and a rejected header
    // leaves it zeroed.
    std::memset(info, 0, sizeof *info);
    if (!data || size < 20 || ZdxBe16(data) != 0x8000)
        return 0;
    const uint32_t d = ZdxBe16(data + 2);
    // The stored offset leaves out the first four bytes. The smallest accepted, 16, gives 20
    // bytes, just enough for the fixed fields up to data[19].
    const uint32_t headerSize = d + 4;
    if (d <= 15 || headerSize > size)
        return 0;
    const uint8_t channels = data[7];
    // The core and the plug-in hold eight channels, and the payload is divided by the count.
    if (channels == 0 || channels > kZdxMaxChannels)
        return 0;
    info->encodingType = data[4];
    info->blockSize = data[5];
    info->bitsPerSample = data[6];
    info->channels = channels;
    info->samplingRate = ZdxBe32(data + 8);
    info->totalSamples = ZdxBe32(data + 12);
    // For 18-byte blocks of 4-bit codes this is (18 * 8 - 16) / 4 = 32; the 16 bits taken off are
    // the scale word.
    info->samplesPerBlock =
        info->bitsPerSample ? uint32_t(info->blockSize * 8 - 16) / info->bitsPerSample : 0;
    info->cutoff = ZdxBe16(data + 16);
    info->version = data[18];
    info->flags = data[19];
    // An offset of 28 means 32 header bytes, which end right after the histories of channels 0 and
    // 1. Later channels are checked one at a time below.
    if (info->version >= 4 && d >= 28) {
        for (int32_t c = 0; c < channels; ++c) {
            const uint32_t at = c < 2 ? 24 + 4 * uint32_t(c) : 32 + 4 * uint32_t(c - 2);
            // A history beyond the header (more channels than its data offset allows) starts at 0.
            if (at + 4 > headerSize)
                break;
            info->history[c][0] = ZdxBe16(data + at);
            info->history[c][1] = ZdxBe16(data + at + 2);
        }
    }
    // Loop data starts at byte 20, or in version 4 after the histories, where mono also reserves
    // two slots. Six channels put it at 6 * 4 + 24 = 48 with 76 bytes needed, so the 24 bytes read
    // below lie inside the header.
    uint32_t loopAt = 20, loopNeeds = 48;
    if (info->version == 4) {
        loopAt = channels > 2 ? uint32_t(channels) * 4 + 24 : 32;
        loopNeeds = channels > 2 ? uint32_t(channels) * 4 + 52 : 60;
    }
    if (headerSize >= loopNeeds) {
        const uint8_t* loop = data + loopAt;
        info->loopAlignment = ZdxBe16(loop);
        const uint16_t loopField = ZdxBe16(loop + 2);
        info->loopFlag = loopField;
        if (loopField == 1) {
            info->loopType = ZdxBe16(loop + 6);
            info->loopStartSample = ZdxBe32(loop + 8);
            info->loopStartByte = ZdxBe32(loop + 12);
            info->loopEndSample = ZdxBe32(loop + 16);
            info->loopEndByte = ZdxBe32(loop + 20);
        }
        // A zero loop field shortens the loop part to 4 bytes. The 32-byte test reaches the end of
        // the last value read, at offset 30.
        const uint32_t infoAt = loopAt + (loopField != 0 ? 24 : 4);
        if (infoAt + 32 <= headerSize && std::memcmp(data + infoAt, "AINF", 4) == 0) {
            std::memcpy(info->infoId, data + infoAt + 8, 16);
            info->infoValues[0] = ZdxBe16(data + infoAt + 24);
            info->infoValues[1] = ZdxBe16(data + infoAt + 28);
            info->infoValues[2] = ZdxBe16(data + infoAt + 30);
        }
    }
    return int32_t(headerSize);
}

void vadZdx_HeaderlessInfo(ZdxInfo* info, uint32_t channels, uint32_t samplingRate, uint32_t totalSamples) {
    std::memset(info, 0, sizeof *info);
    info->version = 4;
    info->encodingType = 3;
    info->bitsPerSample = 4;
    info->blockSize = kZdxBlockBytes;
    info->channels = uint8_t(std::min<uint32_t>(channels, kZdxMaxChannels));
    info->samplingRate = samplingRate;
    info->totalSamples = totalSamples;
    info->samplesPerBlock = kZdxBlockSamples;
    info->cutoff = 500;
    info->loopFlag = 1;
}

void vadZdx_Clear(ZdxCore* core) {
    std::memset(core, 0, sizeof *core);
}

void vadZdx_SetChannels(ZdxCore* core, int32_t channels) {
    core->channels = uint8_t(std::clamp(channels, 0, kZdxMaxChannels));
}

void vadZdx_SetScaleMask(ZdxCore* core, uint16_t state, uint16_t multiplier, uint16_t increment) {
    core->maskState = state;
    core->maskMultiplier = multiplier;
    core->maskIncrement = increment;
}

// Derives the two prediction weights, in units of 1/4096, from the cut-off. A cut-off of 500 at
// 48000 gives z of about 0.9034, so c1 = 7400 and c2 = -3342; a cut-off of 0 gives z = 1, so 8192
// and -4096.
void vadZdx_SetCoefficients(ZdxCore* core, uint32_t cutoff, uint32_t samplingRate) {
    if (samplingRate == 0) {
        // No rate, no filter: a plain differential decoder rather than NaN coefficients.
        core->c1 = core->c2 = 0;
        core->fc1 = core->fc2 = 0.0f;
        return;
    }
    const float root2 = std::sqrt(2.0f);
    const float x = root2 - std::cos(6.2831855f * float(cutoff) / float(samplingRate));
    const float y = root2 - 1.0f;
    const float z = (x - std::sqrt((x - y) * (x + y))) / y;
    core->c1 = int16_t(z * 2.0f * 4096.0f);
    core->c2 = int16_t(z * z * -4096.0f);
    // Taken from the truncated integers rather than from z, so that both decoders predict with the
    // same weights.
    core->fc1 = float(core->c1) / 4096.0f;
    core->fc2 = float(core->c2) / 4096.0f;
}

void vadZdx_SetHistory(ZdxCore* core, int32_t channel, int16_t first, int16_t second) {
    if (channel < 0 || channel >= kZdxMaxChannels)
        return;
    // Both forms are written, so either decoder can start from this history.
    core->history[channel][0] = first;
    core->history[channel][1] = second;
    core->fhistory[channel][0] = float(first / 32767.0);
    core->fhistory[channel][1] = float(second / 32767.0);
}

void vadZdx_SetUp(ZdxCore* core, const ZdxInfo* info) {
    // Clearing must come first, since it wipes what the other calls set. The history loop runs on
    // core->channels, which is already clamped to the array size.
    vadZdx_Clear(core);
    vadZdx_SetChannels(core, info->channels);
    vadZdx_SetScaleMask(core, 0, 0, 0);
    vadZdx_SetCoefficients(core, info->cutoff, info->samplingRate);
    for (int32_t c = 0; c < core->channels; ++c)
        vadZdx_SetHistory(core, c, int16_t(info->history[c][0]), int16_t(info->history[c][1]));
}

int32_t vadZdx_Decode16(ZdxCore* core, int32_t wanted, const uint8_t* data, uint32_t size, uint32_t* used,
                        int32_t channels, int16_t* const* outputs, int32_t space) {
    *used = 0;
    channels = std::min<int32_t>(channels, kZdxMaxChannels);
    const int32_t groups = ZdxGroups(core, wanted, size, channels, space);
    const int32_t c1 = core->c1, c2 = core->c2;
    const uint8_t* p = data;
    for (int32_t g = 0; g < groups; ++g) {
        for (int32_t c = 0; c < channels; ++c, p += kZdxBlockBytes) {
            if (p[0] & 0x80) {
                *used = uint32_t(g) * uint32_t(channels) * kZdxBlockBytes;
                // The group holding the mark is not counted, whichever channel carries it, so the
                // result and used cover complete groups.
                return g * kZdxBlockSamples;
            }
            // The low 13 bits plus 1 give a step from 1 to 8192.
            const int32_t scale = (ZdxMaskScale(core, ZdxBe16(p)) & 0x1FFF) + 1;
            int32_t h1 = core->history[c][0], h2 = core->history[c][1];
            int16_t* out = outputs[c] + g * kZdxBlockSamples;
            for (int32_t b = 0; b < 16; ++b) {
                const int32_t byte = p[2 + b];
                // High nibble first, sign extended: byte 0x8F gives -8, then -1.
                const int32_t nibbles[2] = {int32_t(int8_t(byte & 0xF0)) >> 4,
                                            int32_t(int8_t(byte << 4)) >> 4};
                for (int32_t k = 0; k < 2; ++k) {
                    // The weights carry 12 fractional bits, hence the shift. The clamped value
                    // becomes the history, so later predictions follow what was output.
                    const int32_t s =
                        std::clamp(((h1 * c1 + h2 * c2) >> 12) + scale * nibbles[k], -32768, 32767);
                    h2 = h1;
                    h1 = s;
                    *out++ = int16_t(s);
                }
            }
            core->history[c][0] = int16_t(h1);
            core->history[c][1] = int16_t(h2);
        }
    }
    *used = uint32_t(groups) * uint32_t(channels) * kZdxBlockBytes;
    return groups * kZdxBlockSamples;
}

int32_t vadZdx_DecodeFloat(ZdxCore* core, int32_t wanted, const uint8_t* data, uint32_t size, uint32_t* used,
                           int32_t channels, float* const* outputs, int32_t space) {
    *used = 0;
    if (channels != core->channels) {
        vadErr_Notify(kVadErrLevelError, "E05122201A", channels, core->channels);
        return 0;
    }
    const int32_t groups = ZdxGroups(core, wanted, size, channels, space);
    // Worked in double within a block: the recurrence's gain would otherwise magnify single
    // precision rounding past a few ulps of the output.
    const double c1 = core->fc1, c2 = core->fc2;
    constexpr double kStep = 1.0 / 32768.0;
    // Added to both histories as a block ends, so it reaches the next block's predictions but not
    // the samples already written.
    constexpr double kNudge = 1.9074068e-6;
    const uint8_t* p = data;
    for (int32_t g = 0; g < groups; ++g) {
        for (int32_t c = 0; c < channels; ++c, p += kZdxBlockBytes) {
            if (p[0] & 0x80) {
                *used = uint32_t(g) * uint32_t(channels) * kZdxBlockBytes;
                return g * kZdxBlockSamples;
            }
            // Scaled so that 1.0 stands for 32768: a step of 4096 with nibble 7 adds 0.875.
            const double scale = double((ZdxMaskScale(core, ZdxBe16(p)) & 0x1FFF) + 1) * kStep;
            double h1 = core->fhistory[c][0], h2 = core->fhistory[c][1];
            float* out = outputs[c] + g * kZdxBlockSamples;
            for (int32_t b = 0; b < 16; ++b) {
                const int32_t byte = p[2 + b];
                const int32_t nibbles[2] = {int32_t(int8_t(byte & 0xF0)) >> 4,
                                            int32_t(int8_t(byte << 4)) >> 4};
                for (int32_t k = 0; k < 2; ++k) {
                    // Unlike the 16-bit form there is no clamp, so output and history may go
                    // beyond -1..1.
                    const double s = c1 * h1 + c2 * h2 + scale * double(nibbles[k]);
                    h2 = h1;
                    h1 = s;
                    *out++ = float(s);
                }
            }
            core->fhistory[c][0] = float(h1 + kNudge);
            core->fhistory[c][1] = float(h2 + kNudge);
        }
    }
    *used = uint32_t(groups) * uint32_t(channels) * kZdxBlockBytes;
    return groups * kZdxBlockSamples;
}

} // namespace Rediduduv
