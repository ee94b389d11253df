// The MPEG-1 video decoder's library: set-up over a caller's work area, a pool of handles with
// sixteen conditions each, the error path every failure passes through, start codes and the
// header readers. Plain functions over handles; results are int32 status codes (0 success,
// 0xff03xxxx decoder errors, -1/-2/-3 as documented per function). The decoder allocates
// nothing: the caller owns the work area, the coded data and the buffers it hands in.
#pragma once

#include <atomic>
#include <cstdint>

#include "movie/dct/DctLibrary.h"
#include "movie/engine/base/SjLib.h"
#include "movie/mpv/MpvTables.h"

namespace Rediduduv {

// Status codes.
enum : uint32_t {
    kMpvErrDestroyBadHandle = 0xff030201,
    kMpvErrSetCondBadHandle = 0xff030202,
    kMpvErrSetCallbackBadHandle = 0xff030203,
    kMpvErrGetErrorInfoBadHandle = 0xff030204,
    kMpvErrFindPictureBadHandle = 0xff03020a,
    kMpvErrHeadersBadHandle = 0xff03020c,
    kMpvErrBitRateBadHandle = 0xff03020d,
    kMpvErrGopFlagsBadHandle = 0xff03020e,
    kMpvErrVbvBadHandle = 0xff03020f,
    kMpvErrGetCondBadHandle = 0xff030210,
    kMpvErrFrameBadHandle = 0xff030209,
    kMpvErrStopBadHandle = 0xff030211,
    kMpvErrFrameRecord = 0xff030306,
    kMpvErrNoSliceContext = 0xff030601,
    kMpvErrWorkerThread = 0xff030602,
    kMpvErrNoPictureStart = 0xff030305,
    // Ours: a condition index outside 0..15 (nothing is written or read).
    kMpvErrConditionIndex = 0xff030212,
    // Ours: MPV_Init without a work area or with no handle count.
    kMpvErrInitArguments = 0xff030213,
    // Ours: a picture whose coding type has no macroblock loop (0, 5-7).
    kMpvErrPictureType = 0xff030214,
    kMpvErrTableLayout = 0xff03ff03,
    kMpvErrSentinel = 0xff03ff02,
    kMpvErrVersion = 0xff03ff07,
    kMpvErrStartCodeTable = 0xff03ff09,
};

// Start-code classes.
enum : int32_t {
    kMpvClassSlice = 1,
    kMpvClassFirstSliceRow = 2,
    kMpvClassPicture = 4,
    kMpvClassGop = 8,
    kMpvClassExtension = 16,
    kMpvClassUserData = 32,
    kMpvClassSequence = 64,
    kMpvClassSequenceEnd = 128,
};

struct MpvHandle;
struct M2vContext; // a registered MPEG-2 plug-in's handle
using MpvErrorCallback = void (*)(void* argument, uint32_t code);
using MpvMacroblockCallback = void (*)(void* argument);
using MpvRoutine = void (*)(MpvHandle* handle);
using MpvSkippedRoutine = int32_t (*)(MpvHandle* handle, int32_t increment);
using MpvLoopRoutine = int32_t (*)(MpvHandle* handle, SjObject* sj);
using MpvTransformRoutine = void (*)(DctMacroblockRecord* record);
using MpvUserDataCallback = void (*)(void* argument, int32_t level);

struct MpvChunk {
    const uint8_t* data;
    int32_t size;
};

struct MpvErrorRecord {
    MpvErrorCallback callback;
    void* argument;
    int32_t lastCode;
    int32_t errorCount;
    int32_t resumedCount;
};

struct MpvMotionVectorRecord {
    int32_t fullPel, rSize, wrapShift, f, predH, predV, vectorH, vectorV;
};

// The picture attribute record: forty fields, 128 bytes when handed out.
struct MpvPicAtr {
    int32_t horizontalSize, verticalSize, widthInMacroblocks, heightInMacroblocks, frameRateCode;
    int32_t temporalReference, pictureCodingType;
    int32_t dropFrameFlag, timeCodeHours, timeCodeMinutes, timeCodeSeconds, timeCodePictures;
    int32_t gopCount, sequenceCount;
    int32_t plugin15, plugin16, plugin17, plugin18;
    int32_t bitRate, vbvBufferSize;
    int16_t plugin21, plugin22;
    uint8_t plugin23, plugin24[3], plugin27;
    uint8_t aspectRatio, constrainedParameters;
    uint8_t plugin30[2], plugin32[4], plugin36, plugin37[3];
    int32_t displayOrderKey;
};
static_assert(sizeof(MpvPicAtr) <= 128, "the attribute record is handed out in 128 bytes");

// A picture's three planes (4:2:0): chroma planes have half the lines and half the width.
struct MpvPlanes {
    uint8_t* cb;
    uint8_t* cr;
    uint8_t* y;
    int16_t chromaPitch;
    int16_t lumaPitch;
};

// What the caller gives MPV_DecodeFrm, and the counts it gets back.
struct MpvFrame {
    MpvPlanes forward;     // P and B pictures
    MpvPlanes backward;    // B pictures
    MpvPlanes destination;
    uint8_t* attributes;   // 128 bytes, or null
    int32_t errorIncrease;
    int32_t resumedIncrease;
    uint16_t slicesDecoded;
};

struct MpvUserDataSink {
    SjObject* joint;
    MpvUserDataCallback callback;
    void* argument;
};

struct MpvHandle {
    int32_t state; // 0 before set-up, 1 free, 2 in use
    int32_t conditions[16];
    int32_t macroblockInterval;
    MpvMacroblockCallback macroblockCallback;
    void* macroblockArgument;
    MpvPicAtr picAtr;
    MpvErrorRecord error;
    int32_t aspectRatio, bitRate, vbvBufferSize, constrainedParameters, closedGop, brokenLink, vbvDelay;
    uint8_t intraMatrix[64], nonIntraMatrix[64];
    const uint8_t* scanOrder;
    MpvLoopRoutine macroblockLoop;
    MpvSkippedRoutine skippedRoutine;
    MpvRoutine intraRoutine, forwardRoutine, backwardRoutine, bidirectionalRoutine, lastPredictionRoutine;
    MpvMotionVectorRecord forwardVector, backwardVector;
    int32_t macroblockAddress, lastMacroblockAddress;
    int32_t streamKind; // 0 unknown, 1 MPEG-1, 2 MPEG-2 (for the plug-in)
    int32_t stcCode[3];
    int32_t dcPrecision; // 0 or 3
    int32_t damagedFlag, damagedCount;
    MpvChunk currentChunk;
    int32_t headerLevel;
    uint8_t* userDataBuffer;
    int32_t userDataSize, userDataStored;
    MpvUserDataSink sinks[4];
    int32_t anchorCount, bCount;
    int32_t stopFlag;
    void* sliceContext;
    M2vContext* pluginObject;
    DctMacroblockRecord transform;
    // Slice and macroblock state.
    DctBitReader reader;
    int32_t firstBitOffset;
    int32_t macroblockRow, macroblockColumn;
    int32_t quantiserScale;
    int32_t macroblockFlags;
    int32_t codedPatternWord;
    int32_t dcPredictors[3]; // luminance, Cb, Cr
    int32_t countdown;
    MpvRoutine concealRoutine;
    int32_t firstReached, highestReached;
    int32_t pictureCount;
    int32_t clampedCount;
    MpvFrame frame;   // the caller's record for the picture being decoded
    MpvPlanes output; // the destination the reconstruction writes
    alignas(16) float coefficientBlocks[6][64];
    alignas(16) int16_t integerBlocks[6][64];
    alignas(16) int16_t sampleBlocks[6][64];
    alignas(16) float transformScratch[64];
    int16_t* samplePointers[6];
    DctBlockContext blockContext;
    MpvRoutine intraBlockDecoder, nonIntraBlockDecoder;
    MpvTransformRoutine blockTransform, codedBlockTransform;
    const float* scaleTable;
    // Chosen per picture (MPV_SelectPictureTables).
    DctBlockRoutine intraBlockRoutine, nonIntraBlockRoutine;
    const uint8_t* dcSizeLuma;
    const uint8_t* dcSizeChroma;
    const MpvVlcTables* tables;
    const uint8_t* clip; // entry 384 of the clip table
};

// The stop flag is written by whichever thread asks for a stop and read by the decoding loops.
inline int32_t MpvStopRequested(MpvHandle* handle);
inline void MpvSetStop(MpvHandle* handle, int32_t value);

// A handle the entry points accept: not null and in use.
inline bool MpvIsInUse(const MpvHandle* handle) {
    return handle && handle->state == 2;
}

inline int32_t MpvStopRequested(MpvHandle* handle) {
    return std::atomic_ref<int32_t>(handle->stopFlag).load(std::memory_order_relaxed);
}
inline void MpvSetStop(MpvHandle* handle, int32_t value) {
    std::atomic_ref<int32_t>(handle->stopFlag).store(value, std::memory_order_relaxed);
}

const char* MPV_GetVersionString();
// Work: at least (count + 1) * 8192 bytes from work rounded up to 128; count / 8 handles.
int32_t MPV_Init(int32_t count, void* work);
void MPV_Finish();
MpvHandle* MPV_Create();
int32_t MPV_Destroy(MpvHandle* handle);
int32_t MPV_SetCond(MpvHandle* handle, int32_t index, int32_t value);
int32_t MPV_GetCond(MpvHandle* handle, int32_t index, int32_t* value);
int32_t MPV_SetErrorCallback(MpvHandle* handle, MpvErrorCallback callback, void* argument);
int32_t MPV_GetErrorInfo(MpvHandle* handle, MpvErrorRecord* out);
int32_t MPV_ReportError(MpvHandle* handle, int32_t code);
void MPV_SetMacroblockCallback(MpvHandle* handle, int32_t interval, MpvMacroblockCallback callback, void* argument);
int32_t MPV_CanDecodeSequence(const uint8_t* data, int32_t size);
int32_t MPV_GetBlockStateValues(MpvHandle* handle, int32_t* a, int32_t* b);
// The library's counter of calls to routines this build lacks.
int32_t MPV_GetUnsupportedCount();
void MPV_CountUnsupported();

// Start codes over buffers.
extern const uint8_t kMpvStartCodeClasses[256];
void MPV_BuildStartCodeTable(uint8_t out[256]);
int32_t MPV_CheckStartCodeTable();
void MPV_SplitChunk(const MpvChunk* in, int32_t n, MpvChunk* head, MpvChunk* tail);
int32_t MPV_GetStartCodeClass(const uint8_t* p);
const uint8_t* MPV_SearchDelim(const uint8_t* buffer, int32_t size, int32_t mask);
const uint8_t* MPV_SearchDelimBackward(const uint8_t* end, int32_t size, int32_t mask);
const uint8_t* MPV_CopyToDelim(uint8_t* dst, const uint8_t* src, int32_t size, int32_t mask);
int32_t MPV_NextStartCodeInBuffer(const uint8_t** p, int32_t* size, int32_t* position);

// Start codes over stream joints (line 1 the data, line 0 what was consumed).
int32_t MPV_SeekStartCode(SjObject* sj);
int32_t MPV_SeekStartCodeValue(SjObject* sj, int32_t* value);
int32_t MPV_PeekStartCodeClass(SjObject* sj);
int32_t MPV_ConsumeBytes(SjObject* sj, int32_t line, int32_t n);
int32_t MPV_ConsumeBytesFully(SjObject* sj, int32_t line, int32_t n);
int32_t MPV_SkipToStartCode(MpvHandle* handle, int32_t mask, SjObject* sj);
int32_t MPV_FindPictureStart(MpvHandle* handle, const MpvChunk* data, int32_t* offset);
int32_t MPV_SkipToPictureStart(MpvHandle* handle, SjObject* sj);

// Headers.
int32_t MPV_DecodePicAtr(MpvHandle* handle, const MpvChunk* data, int32_t* consumed);
int32_t MPV_DecodeHeaders(MpvHandle* handle, SjObject* sj);
int32_t MPV_GetPicAtr(MpvHandle* handle, uint8_t out[128]);
int32_t MPV_GetBitRate(MpvHandle* handle, int32_t* value);
int32_t MPV_GetVbvInfo(MpvHandle* handle, int32_t* bytes, int32_t* delay, int32_t* occupancy);
int32_t MPV_GetGopFlags(MpvHandle* handle, int32_t* closed, int32_t* broken);
const uint8_t* MPV_GetIntraMatrix(MpvHandle* handle);
const uint8_t* MPV_GetNonIntraMatrix(MpvHandle* handle);
void MPV_SetUserDataBuffer(MpvHandle* handle, uint8_t* buffer, int32_t size);
int32_t MPV_GetUserData(MpvHandle* handle, const uint8_t** data, int32_t* size);

// Per picture: the block routines of the routine set of condition 11 (0 meaning 1) by the DC
// precision flag (kept as they were after an "STCCODE" first value of 8), and the dct_dc_size
// tables of that precision.
void MPV_SelectPictureTables(MpvHandle* handle);

// Pictures. The decoder writes (width in macroblocks x 16) x (height in macroblocks x 16) luma
// samples and half of each in chroma at the destination's pitches: the caller's planes must
// hold that much (the frame record carries no sizes). Planes 128-aligned, pitches 1..16384 and
// multiples of 128, three different destination planes; else 0xff030306.
int32_t MPV_DecodeFrm(MpvHandle* handle, SjObject* sj, MpvFrame* frame);
int32_t MPV_DecodeFrmMem(MpvHandle* handle, const MpvChunk* data, int32_t* consumed, MpvFrame* frame);
int32_t MPV_RequestStop(MpvHandle* handle);
int32_t MPV_DecodeMotionVector(MpvHandle* handle, MpvMotionVectorRecord* record, int32_t* vector, int32_t* predictor);
void MPV_ResetMotionVector(MpvMotionVectorRecord* record);
void MPV_ResetDcPredictors(MpvHandle* handle);

// The prediction kernels: index = average * 8 + wide * 4 + horizontal half * 2 + vertical half.
using MpvPredictionKernel = void (*)(const uint8_t* src, uint8_t* dst, int32_t srcStride, int32_t dstStride,
                                     int32_t rows);
extern const MpvPredictionKernel kMpvPredictionKernels[16];
struct MpvBlockListEntry {
    const int16_t* block;
    uint8_t* dst;
    int32_t stride;
};
// Store (0): clamped to 0..255; add (1): added to the samples there, clamped.
void MPV_StoreBlocks(const MpvBlockListEntry* list, int32_t mode);
void MPV_AddBlocks(const MpvBlockListEntry* list, int32_t mode);

// The integer path's transforms: the full 8x8 transform (a flag of 0 takes the DC-only value
// for all 64 samples; input and output may be one block) and the DC-only value alone.
void MPV_IdctBlockSse2(const int16_t* coefficients, int16_t* samples, int32_t flag);
// The same transform computed lane by lane without vectors (the check of the SSE2 form).
void MPV_IdctBlockScalar(const int16_t* coefficients, int16_t* samples, int32_t flag);
int32_t MPV_IdctDcValue(const int16_t* coefficients, int16_t* samples, int32_t flag);
void MPV_PrepareSse2Idct();

// Library set-up steps (also run by MPV_Init).
void MPV_InitRoutineTables();
// The per-picture routine tables: 1 intra, 2 forward, 3 backward, 4 bidirectional; a routine this
// build lacks (the reduced set) is the counting stub.
MpvRoutine MPV_GetRoutine(int32_t table, int32_t reduced, int32_t block, int32_t row, int32_t type);
MpvSkippedRoutine MPV_GetSkippedRoutine(int32_t reduced, int32_t row, int32_t type);
MpvLoopRoutine MPV_GetMacroblockLoop(int32_t type);
// Handle set-up of the slice and block state (pointers into the handle's own buffers).
void MPV_PrepareHandleBuffers(MpvHandle* handle);
const float* MPV_GetLibraryScaleTable();
// The pool slot index places after a handle (its worker copies), or null past the pool.
MpvHandle* MPV_GetHandleSlot(MpvHandle* handle, int32_t index);

} // namespace Rediduduv
