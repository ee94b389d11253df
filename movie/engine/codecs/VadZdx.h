// ZDX audio: a 4-bit adaptive differential format. Every channel is coded in 18-byte blocks of 32
// samples (a scale word and 32 nibbles correcting a second-order prediction); a block group holds
// one block per channel. The header reader, and the decoder core with its 16-bit and float forms.
// Plain functions over caller-owned records; one core per stream, used on one thread.
#pragma once

#include <cstdint>

namespace Rediduduv {

constexpr int32_t kZdxMaxChannels = 8;
constexpr int32_t kZdxBlockBytes = 18;
constexpr int32_t kZdxBlockSamples = 32;

struct ZdxInfo {
    uint8_t version, flags, encodingType, bitsPerSample, blockSize, channels;
    uint32_t samplingRate;
    uint32_t totalSamples;
    uint32_t samplesPerBlock;
    uint16_t cutoff;
    uint16_t history[kZdxMaxChannels][2]; // first (most recent), second
    uint32_t loopAlignment;
    uint16_t loopFlag, loopType;
    uint32_t loopStartSample, loopStartByte, loopEndSample, loopEndByte;
    uint8_t infoId[16];
    uint16_t infoValues[3];
};

struct ZdxCore {
    float fc1, fc2;
    float fhistory[kZdxMaxChannels][2];
    uint8_t channels;
    uint16_t maskState, maskMultiplier, maskIncrement;
    int16_t c1, c2;
    int16_t history[kZdxMaxChannels][2];
};

// The header size (data offset + 4), or 0 for data shorter than 20 bytes, a foreign signature,
// a data offset of 15 or less, a header longer than the data, or a channel count of 0 or above 8.
int32_t vadZdx_DecodeHeader(const uint8_t* data, uint32_t size, ZdxInfo* info);
const char* vadZdx_GetBanner();
// The information of a stream started without its header (playback from a seek target):
// version 4, 4-bit 18-byte blocks, cut-off 500, zero histories, loop flag 1.
void vadZdx_HeaderlessInfo(ZdxInfo* info, uint32_t channels, uint32_t samplingRate, uint32_t totalSamples);

void vadZdx_Clear(ZdxCore* core);
void vadZdx_SetChannels(ZdxCore* core, int32_t channels); // clamped to 0..8
void vadZdx_SetScaleMask(ZdxCore* core, uint16_t state, uint16_t multiplier, uint16_t increment);
void vadZdx_SetCoefficients(ZdxCore* core, uint32_t cutoff, uint32_t samplingRate);
void vadZdx_SetHistory(ZdxCore* core, int32_t channel, int16_t first, int16_t second);
// Clear, channels, a zero scale mask, coefficients and the histories the information holds.
void vadZdx_SetUp(ZdxCore* core, const ZdxInfo* info);

// Decode whole block groups into outputs[c][group x 32 ...]; the samples per channel produced.
// A block whose first byte has its top bit set (the end mark 80 01) stops decoding there.
int32_t vadZdx_Decode16(ZdxCore* core, int32_t wanted, const uint8_t* data, uint32_t size, uint32_t* used,
                        int32_t channels, int16_t* const* outputs, int32_t space);
// As above in floats; a channel count other than the core's is reported and decodes nothing.
int32_t vadZdx_DecodeFloat(ZdxCore* core, int32_t wanted, const uint8_t* data, uint32_t size, uint32_t* used,
                           int32_t channels, float* const* outputs, int32_t space);

} // namespace Rediduduv
