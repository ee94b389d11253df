// ZHA audio: a transform codec of 1024-sample frames (eight blocks of 128 spectral lines per
// channel) behind a CRC-protected header. The floating-point decoder works entirely inside the
// work area given to Create (no allocation while decoding); the codec plug-in on top of it
// handles headers, loops and the wanted sample range. A decoder is used on one thread.
#pragma once

#include <cstdint>

namespace Rediduduv {

constexpr int32_t kZhaMaxChannels = 16;
constexpr int32_t kZhaLines = 128;
constexpr int32_t kZhaFrameSamples = 1024;

// CRC-16 with polynomial 0x8005, most significant bit first, initial value 0, no final inversion.
uint16_t vadZha_Crc16(const uint8_t* data, uint32_t size, uint16_t crc = 0);

struct ZhaHeaderInfo {
    uint32_t headerSize;
    uint32_t samplingRate;
    int32_t blockCount;
    uint16_t muteHeader, muteFooter;
    uint32_t blockSize;
    uint8_t channels, maxResolution, minResolution;
    uint8_t totalBands, baseBands, stereoBands, bandsPerGroup;
    uint8_t trackCount, channelConfig;
    uint8_t hasLoop;
    int32_t loopStart;
    uint16_t loopStartDelay;
    int32_t loopEnd;
    uint16_t loopEndPadding;
    uint16_t cipherType;
    float volume;
    const uint8_t* comment; // points into the parsed bytes; its length byte precedes it
};

enum : int32_t {
    kZhaOk = 0,
    kZhaBadArgument = 1,
    kZhaBadRange = 2, // channels, outputs, room, a substitution table; a header rule when parsing
    kZhaVersion = 3,  // parsing only
    kZhaNotInitialized = 5,
    kZhaNoHeader = 6,
    kZhaWorkTooSmall = 7,
    kZhaLayoutOverflow = 8,
    kZhaMoreData = 9,
    kZhaNoSync = 10,
    kZhaUnsupported = 11,
    kZhaCrc = 12, // also a frame whose fields would index outside the decoder's tables
};

// 0 and the information, 1 when the data is shorter than the header, 2 for a broken signature,
// structure, CRC or rule, 3 for a version outside 0x0102..0x0200.
int32_t vadZha_ParseHeader(const uint8_t* data, uint32_t size, ZhaHeaderInfo* info);

struct ZhaTransform {
    float previous[kZhaLines];
    float work[2 * kZhaLines];
};

struct ZhaChannel {
    float spectrum[kZhaLines];
    float dequant[kZhaLines];
    uint8_t scale[kZhaLines]; // coded bands, then the high-frequency scales
    uint8_t resolution[kZhaLines];
    uint8_t intensity[8];
    ZhaTransform* transform;
    uint32_t type;  // 0 discrete, 1 first of a stereo pair, 2 second (coded by intensity)
    uint32_t coded; // bands coded in the stream
};

struct ZhaDecoder {
    uint32_t capacity;
    uint32_t channels, samplingRate;
    int32_t blockCount;
    uint32_t muteHeader, muteFooter;
    int32_t loopStart;
    uint32_t loopStartDelay;
    int32_t loopEnd;
    uint32_t loopEndPadding;
    uint32_t headerSize; // above 0 once a header is accepted
    uint32_t blockSize, blockBits;
    uint32_t totalBands, baseBands, stereoBands, groups, bandsPerGroup;
    uint32_t trackCount, channelConfig;
    uint32_t hasLoop;
    float volume;
    ZhaChannel* channel;
    uint32_t noiseLevel, boundary;
    uint32_t stage; // 0 none, 1 frame loaded, 2..8 the next block + 1, 11 frame finished
    uint32_t cursor;
    uint8_t* frame;
    uint32_t frameSize;
    int64_t skip;
    int64_t remaining;
    const uint8_t* substitution;
    uint8_t substitutionTable[256];
};

int32_t vadZhaDec_InitializeLibrary();
int32_t vadZhaDec_FinalizeLibrary();
const char* vadZhaDec_GetBanner();
// The work a decoder of this many channels needs for frames of up to frameBytes.
uint32_t vadZhaDec_CalcWorkSize(uint32_t channels, uint32_t frameBytes);
int32_t vadZhaDec_Create(uint32_t channels, void* work, uint32_t size, ZhaDecoder** out);
int32_t vadZhaDec_Destroy(ZhaDecoder* decoder);
int32_t vadZhaDec_Reset(ZhaDecoder* decoder);
int32_t vadZhaDec_SetSubstitutionTable(ZhaDecoder* decoder, const uint8_t* table, uint32_t size);
int32_t vadZhaDec_DecodeHeader(ZhaDecoder* decoder, const uint8_t* data1, uint32_t size1,
                               const uint8_t* data2, uint32_t size2, uint32_t* used);
int32_t vadZhaDec_LoadFrame(ZhaDecoder* decoder, const uint8_t* data1, uint32_t size1, const uint8_t* data2,
                            uint32_t size2, uint32_t* used);
// outputs may hold nulls for channels nobody listens to; samples go to outputs[c][0...].
int32_t vadZhaDec_DecodeBlock(ZhaDecoder* decoder, float* const* outputs, uint32_t outputCount, uint32_t room,
                              uint32_t* samples);
int32_t vadZhaDec_SetSampleRange(ZhaDecoder* decoder, int64_t skip, int64_t count);
bool vadZhaDec_IsFrameFinished(const ZhaDecoder* decoder);
bool vadZhaDec_IsOutputFinished(const ZhaDecoder* decoder);

// The 128-point DCT-IV with scale 1/8 (its own inverse), in place; work holds 256 floats.
void vadZha_Dct4(float* values, float* work);
// The synthesis window w (w[i]^2 + w[127 - i]^2 = 1).
const float* vadZha_Window();
// The largest frame a decoder made by the codec plug-in holds, by channel count.
uint32_t vadZha_PluginFrameBytes(uint32_t channels);

// ---- The codec plug-in.

constexpr uint32_t kZhaFormat16 = 0x20001;
constexpr uint32_t kZhaFormatFloat = 0x20002;

struct ZhaPluginParameters {
    uint32_t format;
    uint32_t channels;
    uint32_t samplingRate;
    uint32_t totalSamples;
};

struct ZhaPluginHandle {
    ZhaDecoder* decoder;
    uint32_t blockSize;
    uint8_t capacity;
    uint8_t channels;
    uint8_t headerAccepted;
    uint8_t noLoop;
    uint32_t startSample;
    uint32_t loopStartDelay;
    uint64_t loopLength;
};

struct ZhaCodecPlugin {
    int32_t (*getVersion)(const char** text);
    int32_t (*parseHeader)(const uint8_t* data, uint32_t size, void* reserved1, void* reserved2,
                           uint32_t info[17], uint32_t* headerSize);
    int32_t (*calcWorkSize)(const ZhaPluginParameters* parameters, uint32_t* size);
    int32_t (*create)(const ZhaPluginParameters* parameters, void* work, uint32_t size,
                      ZhaPluginHandle** out);
    int32_t (*destroy)(ZhaPluginHandle* handle);
    // Consumed bytes and samples per channel produced; -2 (and a report) for a broken header.
    int32_t (*decode)(ZhaPluginHandle* handle, const uint8_t* data, uint32_t size, const uint8_t* data2,
                      uint32_t size2, float* const* outputs, uint32_t room, uint32_t* consumed,
                      uint32_t* samples);
    int32_t (*setStartSample)(ZhaPluginHandle* handle, uint32_t position);
    int32_t (*reset)(ZhaPluginHandle* handle);
    void* reserved;
    int32_t (*setNoLoop)(ZhaPluginHandle* handle);
};

const ZhaCodecPlugin* vadZha_GetPlugin();

} // namespace Rediduduv
