// Reading a ZUZ file's header section (which streams it holds and how to decode them) and its
// metadata section (seek indexes, cue points, ZHA codec headers) from the chunks the
// demultiplexer delivered to the header joint. Chunks that have been read move to the joint's
// line 2, where they stay: the stored tables point into them.
#pragma once

#include <cstdint>

#include "movie/engine/base/VadSj.h"

namespace Rediduduv {

struct VadMemAllocator;

struct HeaderInfoVideo {
    int32_t width, height, dispWidth, dispHeight;
    int32_t rateN, rateD, totalFrames;
    int32_t matWidth, matHeight, screenWidth;
    int32_t codec, dcPrecision, metadataCount, metadataSize;
    int32_t prePadding, colorSpace, maxPictureSize, bitRate;
};

struct HeaderInfoAudio {
    int32_t samplingRate, channelCount, totalSamples, codec, metadataCount, metadataSize, indexSize;
};

struct HeaderInfoAlpha {
    int32_t width, height, dispWidth, dispHeight;
    int32_t rateN, rateD, totalFrames, alphaType;
    int32_t codec, metadataCount, metadataSize;
    int32_t prePadding, colorSpace, maxPictureSize, bitRate;
};

struct HeaderInfoSubtitle {
    int32_t present, channelCount, timeUnit, maxSize;
};

struct HeaderInfoCue {
    int32_t present, metadataCount, metadataSize, totalPoints, timeUnit;
};

constexpr int32_t kVadMvAudioTracks = 32;
constexpr int32_t kVadMvZhaCodec = 4;

struct HeaderInfo {
    int32_t identified; // 1 once the VAID chunk was read
    int32_t largestIndexSize, minbuf, avbps, fmtver;
    int32_t videoCount, audioCount, alphaCount, cueCount, subtitleCount;
    HeaderInfoVideo video;
    HeaderInfoAudio audio[kVadMvAudioTracks];
    HeaderInfoAlpha alpha;
    HeaderInfoSubtitle subtitle;
    HeaderInfoCue cue;
};

struct VadMvTable {
    const uint8_t* payload;
    uint32_t size;
    uint32_t rows;
};

struct VadMvCuePoint {
    const uint8_t* name; // null when empty
    uint32_t nameSize;
    uint64_t time;
    uint64_t timeUnit;
    int32_t cueType;
    const uint8_t* parameter; // null when empty
    uint32_t parameterSize;
    uint32_t reserved;
};

using VadMvTextCallback = void (*)(void* user, const char* text);
using VadMvAlphaTypeCallback = void (*)(void* user, int32_t alphaType);

// The largest picture side a header may state: the frame pool's sizes are worked from it.
constexpr int32_t kVadMvMaxPictureSide = 4096;

// The fields of the engine handle that header analysis uses; the handle embeds this record.
struct VadMvHeaderState {
    VadMemAllocator* allocator; // tables are opened through it, from the head
    VadSj* headerJoint;         // line 1: chunks to read; line 2: chunks read
    HeaderInfo* info;
    int32_t headerChunks;
    int32_t metadataChunks;
    int32_t largestIndexSize;
    int32_t fileBitRate;
    VadMvTextCallback toolInformation;
    void* toolInformationUser;
    VadMvTextCallback encodeTime;
    void* encodeTimeUser;
    VadMvAlphaTypeCallback alphaType;
    void* alphaTypeUser;
    int32_t playsFromMemory;
    const uint8_t* readBuffer; // memory playback: the header size is counted from here
    uint32_t headerSize;
    uint32_t headerBytes; // of the header section read so far
    uint32_t alphaSignature;
    int32_t alphaChannel;
    VadMvTable videoSeek;
    VadMvTable alphaSeek;
    VadMvTable cueTable;
    VadMvCuePoint* cuePoints; // sized by the engine from the cue header's total points
    uint32_t cuePointCapacity;
    uint32_t cuePointCount;
    const uint8_t* zhaHeader[kVadMvAudioTracks];
    uint16_t zhaHeaderSize[kVadMvAudioTracks];
    // Set (after its report) when the input can never become a playable header: the engine
    // then ends with an error instead of waiting for more.
    int32_t unplayable;
};

// One step of the header section: 1 once its end chunk was read.
int32_t vadMvPly_AnalyzeZuzHeader(VadMvHeaderState* e);
void vadMvPly_ReadVaidTable(VadMvHeaderState* e, HeaderInfo* info, const uint8_t* payload, uint32_t size);
void vadMvPly_ReadVideoTable(VadMvHeaderState* e, HeaderInfo* info, const uint8_t* payload, uint32_t size);
void vadMvPly_ReadAudioTable(VadMvHeaderState* e, HeaderInfo* info, int32_t channel, const uint8_t* payload,
                             uint32_t size);
void vadMvPly_ReadSubtitleTable(VadMvHeaderState* e, HeaderInfo* info, const uint8_t* payload, uint32_t size);
void vadMvPly_ReadCueTable(VadMvHeaderState* e, HeaderInfo* info, const uint8_t* payload, uint32_t size);
void vadMvPly_ReadAlphaTable(VadMvHeaderState* e, HeaderInfo* info, const uint8_t* payload, uint32_t size);
// One step of the metadata section: 1 once it has been read (or stream data came first).
int32_t vadMvPly_ReadMetadataChunk(VadMvHeaderState* e);
void vadMvPly_SkipMetadataChunks(VadMvHeaderState* e);
// Seek index look-ups (rows "ofs_byte", "ofs_frmid"); 0 when the index cannot be read.
int32_t vadMvPly_FindSeekFrame(VadMvHeaderState* e, const uint8_t* payload, uint32_t size, uint32_t frame,
                               uint64_t* byteOffset, uint32_t* frameId);
int32_t vadMvPly_ReadSeekTable(VadMvHeaderState* e, const uint8_t* payload, uint32_t size,
                               uint64_t bytePosition, uint64_t* byteOffset, uint32_t* frameId);

} // namespace Rediduduv
