// The codec-neutral audio decoder: one input stream joint of ZUZ audio chunks, one output ring
// per channel, and a codec plug-in behind a 10-slot operation table (ZDX: VadAzdx, ZHA:
// VadAplugin). Execute runs on the engine's thread; the rings' own locks guard what the sound
// outputs pull from them.
#pragma once

#include <cstdint>

#include "movie/engine/base/VadSj.h"

namespace Rediduduv {

struct VadMemAllocator;

constexpr int32_t kVadAdecMaxChannels = 8;
constexpr uint32_t kVadAdecCodecZdx = 0;
constexpr uint32_t kVadAdecCodecZha = 1;

enum : int32_t {
    kVadAdecStopped = 0,
    kVadAdecWaitingHeader = 1,
    kVadAdecDecoding = 2,
    kVadAdecDrained = 3,
    kVadAdecError = 4,
};

using VadAdecRawHook = void (*)(void* user, const uint8_t* payload, uint32_t size);

// What a plug-in sees of its decoder.
struct VadAdecStream {
    VadMemAllocator* allocator;
    VadSj* input;
    VadSj** outputs; // one ring per channel
    uint32_t inputEnded;
    VadAdecRawHook rawHook;
    void* rawHookUser;
};

struct VadAdecConfig {
    uint32_t codec; // kVadAdecCodecZha or kVadAdecCodecZdx
    uint32_t samplingRate;
    uint32_t channels;
    uint32_t floatOutput;
    VadAdecStream* stream; // set by vadAdec_Create
};

// Header values for a stream started without reading its header (playback from a seek target).
struct VadAdecParams {
    uint32_t samplingRate;
    uint32_t channels;
    uint32_t totalSamples;
    const uint8_t* zhaHeader;
    uint32_t zhaHeaderSize;
};

struct VadAdecPlugin {
    void* librarySetUp[2];
    int32_t (*calcWorkSize)(const VadAdecConfig* config);
    void* (*create)(VadMemAllocator* allocator, const VadAdecConfig* config);
    void (*destroy)(void* handle);
    int32_t (*getStatus)(void* handle);
    void (*execute)(void* handle);
    void (*start)(void* handle);
    void (*stop)(void* handle);
    void (*setParams)(void* handle, const VadAdecParams* params);
};

const VadAdecPlugin* VadAzdx_GetInterface();
const VadAdecPlugin* VadAplugin_GetInterface();

struct VadAdec {
    void* plugin;
    const VadAdecPlugin* iface;
    VadAdecStream stream;
};

int32_t vadAdec_InitializeLibrary();
void vadAdec_FinalizeLibrary();
int32_t vadAdec_GetLibraryUses();
const char* vadAdec_GetBanner();
int32_t vadAdec_CalcWorkSize(const VadAdecConfig* config);
// Null (everything freed) when the plug-in or an allocation fails.
VadAdec* vadAdec_Create(VadMemAllocator* allocator, VadAdecConfig* config);
void vadAdec_Destroy(VadAdec* adec);
void vadAdec_SetInput(VadAdec* adec, VadSj* input);
void vadAdec_SetOutput(VadAdec* adec, int32_t channel, VadSj* ring);
void vadAdec_SetRawDataHook(VadAdec* adec, VadAdecRawHook hook, void* user);
void vadAdec_Start(VadAdec* adec);
void vadAdec_Stop(VadAdec* adec);
void vadAdec_SetInputEnd(VadAdec* adec);
int32_t vadAdec_GetStatus(VadAdec* adec);
void vadAdec_Execute(VadAdec* adec);
void vadAdec_SetParams(VadAdec* adec, const VadAdecParams* params);

// A ZUZ chunk on a joint's line 1, in one piece or two (it straddled the read buffer's end).
struct VadAdecChunk {
    VadSjChunk first, second;
    uint8_t dataType;
    uint8_t channel;
    uint32_t chunkTime, timeUnit;
    const uint8_t* payload1; // the payload as it lies in the pieces
    uint32_t size1;
    const uint8_t* payload2;
    uint32_t size2;
};

enum : int32_t {
    kVadAdecChunkNone = 0, // nothing (complete) waiting
    kVadAdecChunkTaken = 1,
    kVadAdecChunkBroken = 2, // a piece without a readable header: taken, to be released
};
int32_t vadAdec_TakeChunk(VadSj* joint, VadAdecChunk* chunk);
// Back to the head of line 1, or released to line 0.
void vadAdec_UngetChunk(VadSj* joint, VadAdecChunk* chunk);
void vadAdec_ReleaseChunk(VadSj* joint, VadAdecChunk* chunk);

} // namespace Rediduduv
