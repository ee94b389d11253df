// The engine's video decoders: codec-neutral front ends (vadVdec for pictures, VadAlphaDec for
// the alpha channel) that forward every request through a codec's operation table, and the MPEG
// adapter vadVmpv behind both. The adapter owns the decoded-picture pool: it takes the video
// chunks the demultiplexer writes into its input joint, decodes one picture at a time into a pool
// frame, puts I, P and B pictures into display order, stamps frames with number and time, and
// lends them to the engine until they are released.
#pragma once

#include <cstdint>

#include "movie/engine/base/VadSj.h"

namespace Rediduduv {

struct VadMemAllocator;

struct VadVdecCreateParams {
    uint32_t maxWidth, maxHeight;
    uint32_t framePoolCount; // requested; the adapter adds 2 (3 when none)
    uint8_t* readBufferBase; // null when the engine reads from memory
    uint32_t readBufferSize, readBufferExtraSize;
    uint32_t skipBMode;
    // Read by other codecs only.
    void* externalPoolWork;
    uint32_t externalPoolSize;
    uint32_t frameRateNumerator, frameRateDenominator;
    uint32_t engineValue1, engineValue2;
};

struct VadMvPlane {
    uint8_t* data;
    uint32_t width, height, pitch;
};

// Shared with the engine and the frame timing: 192 bytes.
struct VadMvDecodedFrame {
    uint8_t* buffer;
    uint32_t frameNumber;
    uint32_t width, height;
    uint32_t frameRate1000;
    uint32_t rateNumerator, rateDenominator;
    uint64_t time, timeUnit; // time / unit is seconds
    uint32_t frameInSection;
    uint32_t planeCount;
    VadMvPlane y, cb, cr;
    uint32_t cleared;
    uint32_t skippedBefore;
    uint32_t sectionIndex;
    uint32_t userDataFlag; // "<SUDPS_>" with 'C' in its 24th byte
    uint8_t reserved[48];
};
static_assert(sizeof(VadMvDecodedFrame) == 192, "the decoded-frame record is 192 bytes");

struct VadMvAlphaFrame {
    uint8_t* buffer;
    uint32_t frameNumber;
    uint32_t width, height;
    uint32_t pitch;
    uint32_t frameRate1000, rateNumerator, rateDenominator;
    uint32_t pad;
    uint64_t time;
    uint32_t zero[11];
    uint32_t format; // 1
};
static_assert(sizeof(VadMvAlphaFrame) == 96, "the alpha frame record is 96 bytes");

// CopyFrameToBuffers' destination.
struct VadMvPlaneBuffers {
    uint8_t* y;
    uint32_t width, height, yPitch;
    uint8_t* cb;
    uint32_t cbPitch;
    uint8_t* cr;
    uint32_t crPitch;
};

struct VadMvPlaneBuffer {
    uint8_t* data;
    uint32_t width, height, pitch;
};

// answer 1 accepts a header chunk; anything else makes it wait.
using VadVdecHeaderCallback = int32_t (*)(void* user, const VadSjChunk* chunk, int32_t flags);
using VadVdecPictureHook = void (*)(void* user, const VadSjChunk* first, const VadSjChunk* second);

using VadCodecHandle = void*;

// 33 slots; an empty one means "not supported".
struct VadVdecInterface {
    int32_t (*initializeLibrary)();
    void (*finalizeLibrary)();
    void (*calcWorkSize)(const VadVdecCreateParams* params, int32_t* workSize, int32_t* framePoolSize);
    VadCodecHandle (*create)(VadMemAllocator* allocator, const VadVdecCreateParams* params);
    void (*destroy)(VadCodecHandle h);
    VadSj* (*getInputSj)(VadCodecHandle h);
    int32_t (*getStatus)(VadCodecHandle h);
    void (*processInput)(VadCodecHandle h);
    int32_t (*executeDecode)(VadCodecHandle h);
    void (*skipFrame)(VadCodecHandle h);
    void (*start)(VadCodecHandle h);
    void (*stop)(VadCodecHandle h);
    void (*setInputEnd)(VadCodecHandle h);
    int32_t (*getNumQueuedPictures)(VadCodecHandle h);
    int32_t (*getNumReadyFrames)(VadCodecHandle h);
    uint8_t* (*peekFrame)(VadCodecHandle h, VadMvDecodedFrame* out);
    void* slot16;
    int32_t (*copyFrameToBuffers)(VadCodecHandle h, VadMvPlaneBuffers* out, const VadMvDecodedFrame* frame);
    uint8_t* (*getFrame)(VadCodecHandle h, VadMvDecodedFrame* out);
    void (*releaseFrame)(VadCodecHandle h, const VadMvDecodedFrame* frame);
    void (*getExtraInfo)(VadCodecHandle h, uint32_t out[2]);
    void (*getSectionStartTime)(VadCodecHandle h, int32_t section, uint64_t* time, uint64_t* unit);
    void (*getPoolCounts)(VadCodecHandle h, int32_t out[5]);
    void (*setFrameRate)(VadCodecHandle h, uint32_t numerator, uint32_t denominator);
    void (*setStartFrame)(VadCodecHandle h, int32_t first, int32_t framesToTarget);
    void (*setHeaderCallback)(VadCodecHandle h, VadVdecHeaderCallback callback, void* user);
    void (*setCpuMask)(VadCodecHandle h, int32_t mask);
    void (*setThreadParams)(VadCodecHandle h, int32_t count, const uint64_t* affinities, const int32_t* priorities);
    void (*setPictureHook)(VadCodecHandle h, VadVdecPictureHook hook, void* user);
    void* slot29; // capability query: empty reads as "supported"
    void* slot30;
    void* slot31;
    void* slot32;
};
static_assert(sizeof(VadVdecInterface) == 33 * sizeof(void*), "33 slots");

// 30 slots: 0-14 as the video table's.
struct VadAlphaInterface {
    int32_t (*initializeLibrary)();
    void (*finalizeLibrary)();
    void (*calcWorkSize)(const VadVdecCreateParams* params, int32_t* workSize, int32_t* framePoolSize);
    VadCodecHandle (*create)(VadMemAllocator* allocator, const VadVdecCreateParams* params);
    void (*destroy)(VadCodecHandle h);
    VadSj* (*getInputSj)(VadCodecHandle h);
    int32_t (*getStatus)(VadCodecHandle h);
    void (*processInput)(VadCodecHandle h);
    int32_t (*executeDecode)(VadCodecHandle h);
    void (*skipFrame)(VadCodecHandle h);
    void (*start)(VadCodecHandle h);
    void (*stop)(VadCodecHandle h);
    void (*setInputEnd)(VadCodecHandle h);
    int32_t (*getNumQueuedPictures)(VadCodecHandle h);
    int32_t (*getNumReadyFrames)(VadCodecHandle h);
    uint8_t* (*peekAlphaFrame)(VadCodecHandle h, VadMvAlphaFrame* out);
    int32_t (*copyAlphaPlane)(VadCodecHandle h, VadMvPlaneBuffer* out, const VadMvAlphaFrame* source);
    void* slot17;
    uint8_t* (*getAlphaFrame)(VadCodecHandle h, VadMvAlphaFrame* out);
    void (*releaseAlphaFrame)(VadCodecHandle h, const VadMvAlphaFrame* frame);
    void (*setFrameRate)(VadCodecHandle h, uint32_t numerator, uint32_t denominator);
    void (*setStartFrame)(VadCodecHandle h, int32_t first, int32_t framesToTarget);
    void (*setHeaderCallback)(VadCodecHandle h, VadVdecHeaderCallback callback, void* user);
    void (*setCpuMask)(VadCodecHandle h, int32_t mask);
    void (*setThreadParams)(VadCodecHandle h, int32_t count, const uint64_t* affinities, const int32_t* priorities);
    void (*setPictureHook)(VadCodecHandle h, VadVdecPictureHook hook, void* user);
    void* slot26;
    void* slot27;
    void* slot28;
    void* slot29;
};
static_assert(sizeof(VadAlphaInterface) == 30 * sizeof(void*), "30 slots");

// The front ends' handle: 24 bytes.
struct VadVdec {
    VadCodecHandle codec;
    const void* interface;
    VadMemAllocator* allocator;
};

// vadVdec: null-safe; a null handle or an empty slot answers 0 or null.
int32_t vadVdec_InitializeLibrary(const VadVdecInterface* interface);
void vadVdec_FinalizeLibrary(const VadVdecInterface* interface);
void vadVdec_CalcWorkSize(const VadVdecInterface* interface, const VadVdecCreateParams* params, int32_t* workSize,
                          int32_t* framePoolSize);
VadVdec* vadVdec_Create(const VadVdecInterface* interface, VadMemAllocator* allocator,
                        const VadVdecCreateParams* params);
void vadVdec_Destroy(VadVdec* h);
VadSj* vadVdec_GetInputSj(VadVdec* h);
int32_t vadVdec_GetStatus(VadVdec* h);
void vadVdec_ProcessInput(VadVdec* h);
int32_t vadVdec_ExecuteDecode(VadVdec* h);
void vadVdec_SkipFrame(VadVdec* h);
void vadVdec_Start(VadVdec* h);
void vadVdec_Stop(VadVdec* h);
void vadVdec_SetInputEnd(VadVdec* h);
int32_t vadVdec_GetNumQueuedPictures(VadVdec* h);
int32_t vadVdec_GetNumReadyFrames(VadVdec* h);
uint8_t* vadVdec_PeekFrame(VadVdec* h, VadMvDecodedFrame* out);
int32_t vadVdec_CopyFrameToBuffers(VadVdec* h, VadMvPlaneBuffers* out, const VadMvDecodedFrame* frame);
uint8_t* vadVdec_GetFrame(VadVdec* h, VadMvDecodedFrame* out);
void vadVdec_ReleaseFramePointer(VadVdec* h, const VadMvDecodedFrame* frame);
void vadVdec_GetExtraInfo(VadVdec* h, uint32_t out[2]);
void vadVdec_GetSectionStartTime(VadVdec* h, int32_t section, uint64_t* time, uint64_t* unit);
void vadVdec_GetPoolCounts(VadVdec* h, int32_t out[5]);
void vadVdec_SetFrameRate(VadVdec* h, uint32_t numerator, uint32_t denominator);
void vadVdec_SetStartFrame(VadVdec* h, int32_t first, int32_t framesToTarget);
void vadVdec_SetHeaderCallback(VadVdec* h, VadVdecHeaderCallback callback, void* user);
void vadVdec_SetCpuMask(VadVdec* h, int32_t mask);
void vadVdec_SetThreadParams(VadVdec* h, int32_t count, const uint64_t* affinities, const int32_t* priorities);
void vadVdec_SetPictureHook(VadVdec* h, VadVdecPictureHook hook, void* user);
const char* vadVdec_GetBanner();

// VadAlphaDec: the same shape over the alpha table.
int32_t VadAlphaDec_InitializeLibrary(const VadAlphaInterface* interface);
void VadAlphaDec_FinalizeLibrary(const VadAlphaInterface* interface);
void VadAlphaDec_CalcWorkSize(const VadAlphaInterface* interface, const VadVdecCreateParams* params,
                              int32_t* workSize, int32_t* framePoolSize);
VadVdec* VadAlphaDec_Create(const VadAlphaInterface* interface, VadMemAllocator* allocator,
                            const VadVdecCreateParams* params);
void VadAlphaDec_Destroy(VadVdec* h);
VadSj* VadAlphaDec_GetInputSj(VadVdec* h);
int32_t VadAlphaDec_GetStatus(VadVdec* h);
void VadAlphaDec_ProcessInput(VadVdec* h);
int32_t VadAlphaDec_ExecuteDecode(VadVdec* h);
void VadAlphaDec_SkipFrame(VadVdec* h);
void VadAlphaDec_Start(VadVdec* h);
void VadAlphaDec_Stop(VadVdec* h);
void VadAlphaDec_SetInputEnd(VadVdec* h);
int32_t VadAlphaDec_GetNumQueuedPictures(VadVdec* h);
int32_t VadAlphaDec_GetNumReadyFrames(VadVdec* h);
uint8_t* VadAlphaDec_PeekAlphaFrame(VadVdec* h, VadMvAlphaFrame* out);
int32_t VadAlphaDec_CopyAlphaPlane(VadVdec* h, VadMvPlaneBuffer* out, const VadMvAlphaFrame* source);
uint8_t* VadAlphaDec_GetAlphaFrame(VadVdec* h, VadMvAlphaFrame* out);
void VadAlphaDec_ReleaseAlphaFrame(VadVdec* h, const VadMvAlphaFrame* frame);
void VadAlphaDec_SetFrameRate(VadVdec* h, uint32_t numerator, uint32_t denominator);
void VadAlphaDec_SetStartFrame(VadVdec* h, int32_t first, int32_t framesToTarget);
void VadAlphaDec_SetHeaderCallback(VadVdec* h, VadVdecHeaderCallback callback, void* user);
void VadAlphaDec_SetCpuMask(VadVdec* h, int32_t mask);
void VadAlphaDec_SetThreadParams(VadVdec* h, int32_t count, const uint64_t* affinities, const int32_t* priorities);
void VadAlphaDec_SetPictureHook(VadVdec* h, VadVdecPictureHook hook, void* user);

// The MPEG adapter (codec id 1). Fetching the video table records the adapter's and the core's
// banners.
const VadVdecInterface* vadVmpv_GetInterface();
const VadAlphaInterface* vadVmpv_GetAlphaInterface();
const char* vadVmpv_GetBanner();
// The decoder library's work area for n movie handles: (n << 16) + 8324 bytes.
int32_t vadVmpv_CalcHandleWorkSize(int32_t n);
// False (reported) once the library is initialised or when the area is short; null clears.
bool vadVmpv_SetupHandleWork(int32_t n, void* work, int32_t size);
// 16 when no area was set.
int32_t vadVmpv_GetMaxHandles();
bool vadVmpv_IsHandleWorkSet();
int32_t vadVmpv_GetLibraryUses();

} // namespace Rediduduv
