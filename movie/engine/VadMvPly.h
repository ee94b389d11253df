// The engine handle: one movie stream from its first input byte to its end. The caller writes the
// file into the handle's buffers (GetInputChunk / PutInputChunk); the header at the start is
// analysed, work buffers are made for the movie it describes, and the state machine then runs the
// demultiplexer, the video and alpha decoders and the audio manager until every stream has been
// decoded. Execute and ExecuteVideoDecode run on the decoder thread; Update, DecodeHeader, the
// input hand-over and the picture hand-over on the update thread; the audio pulls on the sound
// output's thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "movie/engine/VadMvLibrary.h"
#include "movie/engine/VadMvPlyAudio.h"
#include "movie/engine/base/VadSj.h"
#include "movie/engine/codecs/VadVdec.h"
#include "movie/engine/container/VadMvHeader.h"
#include "movie/engine/container/VadMvStreaming.h"

namespace Rediduduv {

struct VadZufDmx;

enum VadMvPlyState : int32_t {
    kVadMvPlyStop = 0,
    kVadMvPlyHeaderDecoding = 1,
    kVadMvPlyHeaderDecoded = 2,
    kVadMvPlyPreparing = 3,
    kVadMvPlyReady = 4,
    kVadMvPlyPlaying = 5,
    kVadMvPlyAllDecoded = 6,
    kVadMvPlyPlayEnd = 7,
    kVadMvPlyStopRequested = 8,
    kVadMvPlyStopped = 9,
};

// The last execution result, for diagnosis.
enum : uint8_t {
    kVadMvPlyWaitVideo = 1,
    kVadMvPlyWaitAlpha = 2,
    kVadMvPlyWaitInput = 3,
    kVadMvPlyWaitAudio = 4,
    kVadMvPlyReached = 5,
};

constexpr int32_t kVadMvPlyOutputs = 8;

// One movie of the stream: its header and what is still awaited of a following movie's.
struct VadMvMovieRecord {
    HeaderInfo info;
    int32_t collecting;
    int32_t awaitAudio, awaitVideo, awaitSubtitle, awaitAlpha;
    uint64_t startTime; // in samples of the main audio track
    int32_t warned;
};

struct VadMvInputReport {
    uint32_t bufferSize, dataHeld, reloadThreshold;
};

struct VadMvPlyPlane {
    uint8_t* data;
    uint32_t pitch, width, height, size;
};

// A picture handed out: the decoder's description, the movie it belongs to, and its planes (with
// the alpha plane fourth when one is given).
struct VadMvPlyPicture {
    VadMvDecodedFrame frame;
    uint32_t movieNumber;
    uint32_t dispWidth, dispHeight;
    uint32_t planeCount;
    VadMvPlyPlane planes[4];
    int32_t hasAlpha;
    VadMvAlphaFrame alpha; // the fourth plane's frame, released with the picture
};

struct VadMvSubtitle {
    const uint8_t* data;
    uint32_t size;
    int64_t time, duration, timeUnit;
    uint32_t channel;
    uint32_t movieCounter;
};

struct VadMvPly final : VadMvPlyAudioHandle {
    int32_t valid;
    std::atomic<int32_t> state;
    std::atomic<int32_t> stopRequested;
    std::atomic<int32_t> busy;
    std::atomic<int32_t> inputEnded;
    void* lockWork;
    VadCs* lock;

    VadMvMovieRecord records[2];
    uint16_t currentRecord;
    int32_t concatenations;
    std::atomic<uint32_t> lastMovieNumber;
    HeaderInfo analysed;
    VadMvHeaderState header; // header analysis over `analysed`

    float bufferingTime;
    int32_t audioOutputSamples;
    int32_t mainTrackSetting;
    VadMvDecodeThreadSettings* threads; // "VadMvPly: DlgParams"
    int32_t hasWorkBuffer;
    VadMvStreamingParameters params;

    VadZufDmx* dmx;
    int32_t outputCount;
    int32_t dmxRunning;
    int32_t endPassed;
    int32_t vaidSeen;
    VadSj* headInput;
    VadSj* headOutput;
    VadSj* readBuffer;
    VadSjChunk lent;
    VadSj* lentJoint;
    std::atomic<int32_t> chunkLent; // what the decoder thread reads of the lent chunk
    int32_t notVaidReported;
    VadSj* memoryJoint;
    VadSjChunk memoryChunk;
    int32_t playsFromMemory;

    VadMemAllocator* allocator;
    VadMemAllocator* headerAllocator;
    void* localHeapBuffer;
    VadMemAllocator* localHeap;
    VadMemAllocator* workAllocator;

    uint32_t readSize, readExtra;
    uint8_t* readBase;

    uint32_t videoSignature;
    int32_t videoChannel;
    VadVdec* video;
    uint32_t rateOverrideN, rateOverrideD;
    VadMvPlyAmng* audio;
    int32_t floatPcm;
    uint32_t bytesPerSample;
    VadMvAudioParameters audioParams;
    uint32_t alphaSignature;
    int32_t alphaChannel;
    VadSj* subtitles;
    int32_t subtitleCounter;
    int32_t subtitleChannel;
    VadVdec* alpha;

    int32_t fixedRequested;
    uint32_t fixedSize;
    VadSj* fixedRing;

    int32_t seekFrame; // 0: none
    int32_t videoKeyFrame, alphaKeyFrame;
    std::atomic<int32_t> videoReached, alphaReached;
    int32_t audioReached;
    int32_t headerSubState;
    VadSj* metaJoint;
    uint32_t metaSize;
    VadMvCuePoint* eventTable; // one entry per cue point
    uint32_t eventCount;

    VadMvInputReport report;
    float reloadTime;
    int32_t picturesBeforeReady;
    uint8_t lastResult;
    std::atomic<int32_t> errorFlag;
    int32_t equalFrameRates;
    // The stall watch: a mark of everything that moves, the rounds it stayed the same while no
    // input could come, and the execution steps (decoder thread) counted since it was taken.
    uint64_t progressMark;
    int32_t idleRounds;
    std::atomic<uint32_t> executeSteps;
    uint32_t stepsAtMark;
    uint64_t inputCommitted;           // bytes ever put as input
    std::atomic<int32_t> picturesHeld; // taken by the caller and not yet released
    uint8_t subtitleScratch[2048];     // a subtitle chunk cut at the ring's end, joined
    uint8_t headerScratch[2048];       // the same for a following movie's VAID table (decoder thread)

    // VadMvPlyAudioHandle
    int32_t State() const override { return state.load(std::memory_order_acquire); }
    bool StopRequested() const override { return stopRequested.load(std::memory_order_acquire) != 0; }
    bool StartsAtSeekTarget() const override { return seekFrame > 0; }
    uint32_t SeekFrame() const override { return uint32_t(seekFrame); }
    uint32_t FrameRate() const override { return uint32_t(params.video.framerate); }
    bool InputEnded() const override { return inputEnded.load(std::memory_order_acquire) != 0; }
    bool FloatOutput() const override { return floatPcm != 0; }
    bool AudioHeader(uint32_t channel, VadAdecParams* out) const override;
};

// --- handle and work buffers ---
VadMvPly* vadMvPly_Create(VadMemAllocator* allocator, const uint32_t* fixedReadBufferSize);
void vadMvPly_Destroy(VadMvPly* h);
int32_t vadMvPly_AllocateWorkBuffer(VadMvPly* h, VadMemAllocator* allocator,
                                    const VadMvStreamingParameters* p);
void vadMvPly_FreeWorkBuffer(VadMvPly* h);
void vadMvPly_GetMovieInfo(VadMvPly* h, VadMvStreamingParameters* out);
void vadMvPly_Report(VadMvPly* h, const char* text, intptr_t parameter);
void vadMvPly_Warn(VadMvPly* h, const char* text, intptr_t parameter);
// Sets the error flag only: the text reaches no callback.
void vadMvPly_Flag(VadMvPly* h, const char* text);

void vadMvPly_SetBufferingTime(VadMvPly* h, float seconds);
void vadMvPly_SetAudioOutputBufferSamples(VadMvPly* h, int32_t samples);
void vadMvPly_SetMainAudioTrack(VadMvPly* h, int32_t track);
void vadMvPly_SetPicturesBeforeReady(VadMvPly* h, int32_t n);
void vadMvPly_SetSubtitleChannel(VadMvPly* h, int32_t channel);
void vadMvPly_SetPcmFloat(VadMvPly* h, int32_t isFloat);
void vadMvPly_SetReloadThresholdTime(VadMvPly* h, float seconds);
void vadMvPly_SetEqualFrameRates(VadMvPly* h, int32_t flag);
// Before PREPARING: decoding starts at the key frames and hands out pictures from the seek frame.
void vadMvPly_SetSeekFrame(VadMvPly* h, int32_t seekFrame, int32_t videoKeyFrame, int32_t alphaKeyFrame);

// --- state machine ---
int32_t vadMvPly_Start(VadMvPly* h);
int32_t vadMvPly_StartWithMemory(VadMvPly* h, const uint8_t* data, uint32_t size);
// Memory playback: one more block (the same movie again, or the next one), played as a following
// movie once the blocks before it are taken. The block must stay until playback ends.
void vadMvPly_PutMemoryBlock(VadMvPly* h, const uint8_t* data, uint32_t size);
// Memory playback: the bytes of registered blocks the demultiplexer has not taken yet.
uint32_t vadMvPly_GetMemoryDataSize(VadMvPly* h);
void vadMvPly_Stop(VadMvPly* h);
int32_t vadMvPly_GetStatus(const VadMvPly* h);
void vadMvPly_AdvanceStatus(VadMvPly* h);
void vadMvPly_DecodeHeader(VadMvPly* h);
void vadMvPly_Execute(VadMvPly* h);
int32_t vadMvPly_ExecuteVideoDecode(VadMvPly* h);
void vadMvPly_Update(VadMvPly* h);
void vadMvPly_GetInputChunk(VadMvPly* h, VadSjChunk* out);
void vadMvPly_PutInputChunk(VadMvPly* h, const VadSjChunk* chunk, uint32_t n);
// The whole file has been supplied.
void vadMvPly_SetInputEnd(VadMvPly* h);
VadMvInputReport vadMvPly_GetInputReport(const VadMvPly* h);
bool vadMvPly_HasError(const VadMvPly* h);
void vadMvPly_SkipFrame(VadMvPly* h);

// --- pictures, audio, subtitles ---
bool vadMvPly_PeekPicture(VadMvPly* h, VadMvPlyPicture* out);
// With `withAlpha`, the alpha picture of the same frame number is taken too (when the movie has
// one) and released with the picture; the picture waits for it while the alpha decoder may still
// produce it.
bool vadMvPly_GetPicture(VadMvPly* h, VadMvPlyPicture* out, bool withAlpha);
bool vadMvPly_DropPicture(VadMvPly* h);
void vadMvPly_ReleasePicture(VadMvPly* h, const VadMvPlyPicture* picture);
bool vadMvPly_GetAlphaFrame(VadMvPly* h, VadMvAlphaFrame* out);
void vadMvPly_ReleaseAlphaFrame(VadMvPly* h, const VadMvAlphaFrame* frame);
int32_t vadMvPly_CopyAlphaFrame(VadMvPly* h, VadMvPlaneBuffer* out, const VadMvAlphaFrame* frame);
int32_t vadMvPly_GetNumQueuedPictures(VadMvPly* h);
// The start of a movie of the stream, as the video decoder counts it (time / unit seconds).
void vadMvPly_GetMovieStartTime(VadMvPly* h, uint32_t movieNumber, uint64_t* time, uint64_t* unit);

int32_t vadMvPly_AttachAudioTrack(VadMvPly* h, VadMemAllocator* allocator, int32_t track, int32_t slot);
void vadMvPly_DetachAudioTrack(VadMvPly* h, int32_t slot);
uint32_t vadMvPly_GetNumSamples(VadMvPly* h, int32_t slot, uint32_t channels);
uint32_t vadMvPly_GetPcm16(VadMvPly* h, int32_t slot, uint32_t channels, int16_t* const* buffers,
                           uint32_t maxSamples);
uint32_t vadMvPly_GetPcmFloat(VadMvPly* h, int32_t slot, uint32_t channels, float* const* buffers,
                              uint32_t maxSamples);
int32_t vadMvPly_IsAudioTrackEnded(VadMvPly* h, int32_t slot);

// The next subtitle of the selected channel, left queued; its text stays valid until the next
// subtitle call.
bool vadMvPly_GetNextSubtitle(VadMvPly* h, VadMvSubtitle* out);
// Copies at most min(text size, payload after its header, destination size) bytes into a cleared
// destination and consumes the subtitle; the bytes copied.
uint32_t vadMvPly_CopySubtitle(VadMvPly* h, uint8_t* destination, uint32_t size);

} // namespace Rediduduv
