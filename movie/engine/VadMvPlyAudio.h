// The engine's audio: the manager VadMvPlyAmng (one input joint for every audio chunk, three
// track slots: main, voice or sub-audio, extra) dispatches each chunk to the track decoder
// VadMvPlyAdec of its channel, which decodes into one PCM ring per speaker. Execute and the header
// callback run on the engine's thread; GetPcm16, GetPcmFloat and GetNumSamples run on the sound
// output's thread. The two meet only in the output rings, guarded by the rings' own locks.
#pragma once

#include <cstdint>

#include "movie/engine/base/VadSj.h"
#include "movie/engine/codecs/VadAdec.h"

namespace Rediduduv {

struct VadMemAllocator;
struct VadZufDmx;

constexpr int32_t kVadMvAudioSlots = 3;
constexpr int32_t kVadMvAudioStreams = 32;
constexpr uint32_t kVadMvRingExtraSamples = 2112;

// The handle values the audio reads; the engine handle implements this.
class VadMvPlyAudioHandle {
public:
    virtual ~VadMvPlyAudioHandle() = default;
    virtual int32_t State() const = 0; // pulls are served in 4 (READY) and 5 (PLAYING)
    virtual bool StopRequested() const = 0;
    virtual bool StartsAtSeekTarget() const = 0;
    virtual uint32_t SeekFrame() const = 0;
    virtual uint32_t FrameRate() const = 0; // frames per second x 1000
    virtual bool InputEnded() const = 0;    // the whole file has been supplied
    virtual bool FloatOutput() const = 0;
    // The header values of an audio channel, for a start that skips the stream's header.
    virtual bool AudioHeader(uint32_t channel, VadAdecParams* out) const = 0;
};

struct VadMvAudioTrackInfo {
    uint32_t samplingRate;
    uint32_t numChannels; // 0: the track is not enabled
    uint32_t totalSamples;
    uint32_t outputBufferSamples;
    uint32_t codec; // 4: ZHA, else ZDX
};

// The audio part of the streaming parameters.
struct VadMvAudioParameters {
    uint32_t numAudioStreams;
    VadMvAudioTrackInfo tracks[kVadMvAudioStreams];
};

struct VadMvPcmInfo {
    uint32_t channels;
    uint32_t samples;
    uint32_t samplingRate;
};

struct VadMvPlyAdec {
    uint32_t word0;
    uint32_t signature;
    uint32_t channel;
    VadAdec* adec;
    uint32_t channels;
    uint32_t samplingRate;
    uint32_t ringSamples;
    VadSj* input;
    VadSj* rings[kVadAdecMaxChannels];
    uint32_t ringBytes[kVadAdecMaxChannels];
    uint32_t inputEnded;
    uint32_t hasData;
    uint32_t sampleSize;
    uint32_t feeds; // chunks handed to the decoder in the current dispatch step
};

// Answer 1 when the header chunk was taken; anything else puts it back and ends the step.
using VadMvAudioHeaderCallback = int32_t (*)(void* user, const uint8_t* chunk, uint32_t size,
                                             uint32_t channel);

struct VadMvPlyAmng {
    VadMvPlyAdec* slots[kVadMvAudioSlots];
    uint32_t trackCount;
    VadSj* input;
    uint32_t dispatchLimit;
    VadMvAudioHeaderCallback headerCallback;
    void* headerUser;
    VadMemAllocator* allocator;
    uint32_t seekReached;
};

int32_t vadMvPlyAmng_CalcWorkSize(const VadMvAudioParameters* params);
int32_t vadMvPlyAdec_CalcWorkSize(const VadMvAudioTrackInfo* track, uint32_t sampleSize);

VadMvPlyAmng* vadMvPlyAmng_Create(const VadMvPlyAudioHandle* engine, VadMemAllocator* allocator,
                                  const VadMvAudioParameters* params);
void vadMvPlyAmng_Destroy(VadMvPlyAmng* manager);
// 1 when the track was created, 0 when it is not enabled or could not be built (reported).
int32_t vadMvPlyAmng_CreateTrack(VadMvPlyAmng* manager, const VadMvPlyAudioHandle* engine,
                                 VadMemAllocator* allocator, const VadMvAudioParameters* params,
                                 uint32_t channel, int32_t slot);
void vadMvPlyAmng_DestroyTrack(VadMvPlyAmng* manager, int32_t slot);
void vadMvPlyAmng_SetHeaderCallback(VadMvPlyAmng* manager, VadMvAudioHeaderCallback callback, void* user);
void vadMvPlyAmng_SetRawDataHook(VadMvPlyAmng* manager, int32_t slot, VadAdecRawHook hook, void* user);
// Attaches the input joint to the demultiplexer (output index given) when there is one.
void vadMvPlyAmng_Start(VadMvPlyAmng* manager, const VadMvPlyAudioHandle* engine, VadZufDmx* dmx,
                        int32_t dmxOutput);
void vadMvPlyAmng_Stop(VadMvPlyAmng* manager);
void vadMvPlyAmng_Reset(VadMvPlyAmng* manager);
void vadMvPlyAmng_SetInputEnd(VadMvPlyAmng* manager);
void vadMvPlyAmng_Execute(VadMvPlyAmng* manager, const VadMvPlyAudioHandle* engine);
int32_t vadMvPlyAmng_IsPrepared(VadMvPlyAmng* manager, const VadMvPlyAudioHandle* engine);
int32_t vadMvPlyAmng_IsFinished(VadMvPlyAmng* manager);
int32_t vadMvPlyAmng_IsTrackFinished(VadMvPlyAmng* manager, int32_t slot);
int32_t vadMvPlyAmng_HasData(VadMvPlyAmng* manager, int32_t slot);
VadSj* vadMvPlyAmng_GetInput(VadMvPlyAmng* manager);
uint32_t vadMvPlyAmng_GetNumSamples(VadMvPlyAmng* manager, int32_t slot, uint32_t channels);
uint32_t vadMvPlyAmng_GetPcm16(VadMvPlyAmng* manager, const VadMvPlyAudioHandle* engine, int32_t slot,
                               uint32_t channels, int16_t* const* buffers, uint32_t maxSamples,
                               VadMvPcmInfo* info);
uint32_t vadMvPlyAmng_GetPcmFloat(VadMvPlyAmng* manager, const VadMvPlyAudioHandle* engine, int32_t slot,
                                  uint32_t channels, float* const* buffers, uint32_t maxSamples,
                                  VadMvPcmInfo* info);

} // namespace Rediduduv
