// The movie player: one engine handle fed from a caller's file reader, its audio played through
// up to three caller sound outputs, its clock kept from a caller timer or the main output, cue
// points fired, subtitles and due pictures handed out. Update runs once per frame on the
// caller's main thread, ExecuteDecode repeatedly on its decoder thread, the PCM callbacks on the
// sound outputs' threads. Every operation clears its trailing error (may be null) to 0 and sets
// it to -1 on failure.
#pragma once

#include <atomic>
#include <cstdint>

#include "movie/engine/VadMvPly.h"
#include "movie/engine/player/VadAllocator.h"
#include "movie/engine/player/VadMvFrameInfo.h"
#include "movie/engine/player/VadMvFrameTiming.h"
#include "movie/engine/player/VadMvPlayerInterfaces.h"

namespace Rediduduv {

struct VadCs;
class VadMvEasyFileReaderMem;

// Public statuses.
enum : int32_t {
    kVadMvEasyStop = 0,
    kVadMvEasyHeaderDecoding = 1,
    kVadMvEasyHeaderDecoded = 2,
    kVadMvEasyPreparing = 3,
    kVadMvEasyReady = 4,
    kVadMvEasyPlaying = 5,
    kVadMvEasyPlayEnd = 6,
    kVadMvEasyError = 7,
};

// The cue points of the movie's header; each entry's `reserved` counts the times it fired.
struct VadMvCuePointTable {
    uint32_t count;
    VadMvCuePoint* entries;
};

// The subtitle now shown: the engine's record and its span in seconds.
struct VadMvEasySubtitle {
    VadMvSubtitle record;
    int32_t valid;
    float start, end;
};

struct VadMvTimePair {
    uint64_t count, unit;
};

namespace vadmveasy {
inline void ClearError(int32_t* error) {
    if (error)
        *error = 0;
}
inline void FailError(int32_t* error) {
    if (error)
        *error = -1;
}
} // namespace vadmveasy

class VadMvEasyPlayer : public VadAllocator {
public:
    using CuePointCallback = void (*)(VadMvEasyPlayer* player, VadMvCuePoint* cue, void* user);
    using DataRequestCallback = void (*)(VadMvEasyPlayer* player, void* user);
    using RestartCallback = void (*)(VadMvEasyPlayer* player, void* user);
    // 1 when the frame is due at the playback time count / unit.
    using FrameTimingCallback = int32_t (*)(VadMvEasyPlayer* player, const VadMvFrameInfo* frame, uint64_t count,
                                            uint64_t unit, void* user);

    // Any interface may be null. Null (error -1) before the library is initialised.
    static VadMvEasyPlayer* Create(VadMemAllocator* allocator, VadMvFileReaderInterface* reader,
                                   VadMvTimerInterface* timer, VadMvSoundOutputInterface* mainOutput,
                                   int32_t* error);
    // Waits for a running ExecuteDecode (and reports the call). Sound outputs still created are the
    // caller's: stop the player first.
    void Destroy(int32_t* error);

    // --- movie data and playback ---
    void SetFile(const char* path, int32_t* error);
    // size -1: to the end of the file. A path over 255 characters is refused.
    void SetFileRange(const char* path, int64_t offset, int64_t size, int32_t* error);
    // A movie held in memory, read through the player's memory reader as a file. A block beginning
    // with a "VAID" chunk is read only up to the table's "filesize" when it gives a smaller one.
    void SetMemoryFile(const void* data, uint32_t size, int32_t* error);
    // A movie held in memory, handed to the engine whole (nothing is read or copied). The block must
    // stay until playback ends.
    void SetMemoryBlock(const void* data, uint32_t size, int32_t* error);
    // Called when the data runs out (and at a start without data): SetFile chains the next file.
    void SetDataRequestCallback(DataRequestCallback callback, void* user, int32_t* error);
    void SetRestartCallback(RestartCallback callback, void* user, int32_t* error);
    // Stops in HEADER_DECODED until Start.
    void DecodeHeader(int32_t* error);
    void Start(int32_t* error);
    void Stop(int32_t* error);
    void Pause(int32_t on, int32_t* error);
    int32_t GetStatus(int32_t* error) const;
    void Update(int32_t* error);
    // 1 while the player still needs decoding.
    int32_t ExecuteDecode(int32_t* error);
    // 0 before the header is known.
    int32_t GetMovieInfo(VadMvStreamingParameters* out, int32_t* error);
    void GetInputBufferInfo(VadMvInputReport* out, int32_t* error);

    // --- settings ---
    void SetMasterTimerType(int32_t type, int32_t* error);
    void SetNumberOfFramePools(int32_t n, int32_t* error);
    void SetBufferingTime(float seconds, int32_t* error);
    void SetReloadThresholdTime(float seconds, int32_t* error);
    void SetLoop(int32_t on, int32_t* error);
    void SetSeekFrame(int32_t frame, int32_t* error);
    void SetSeekPosition(int32_t frame, int64_t byteOffset, int32_t* error);

    // --- audio and clock ---
    void SetAudioTrack(int32_t track, int32_t* error);
    void SetVoiceTrack(int32_t track, int32_t* error);
    void AttachSubAudioInterface(VadMvSoundOutputInterface* output, int32_t* error);
    void AttachExtraAudioInterface(VadMvSoundOutputInterface* output, int32_t* error);
    void DetachSubAudioInterface(int32_t* error);
    void DetachExtraAudioInterface(int32_t* error);
    void SetSubAudioTrack(int32_t track, int32_t* error);
    void SetExtraAudioTrack(int32_t track, int32_t* error);
    void UpdatePlaybackTime(int32_t* error);
    void GetTime(uint64_t* count, uint64_t* unit, int32_t* error) const;

    // --- cue points and subtitles ---
    const VadMvCuePointTable* GetCuePointInfo(int32_t* error);
    void SetCuePointCallback(CuePointCallback callback, void* user, int32_t* error);
    void SetSubtitleChannel(int32_t channel, int32_t* error);
    // The bytes copied (no terminator); 0 when none is due.
    uint32_t GetSubtitle(uint8_t* destination, uint32_t size, int32_t* error);

    // --- pictures ---
    int32_t IsNextFrameOnTime(int32_t* error);
    // 1 when a due frame was converted into buffer (rows at pitch bytes).
    int32_t GetFrameOnTimeARGB8888(uint8_t* buffer, int32_t pitch, uint32_t size, VadMvFrameInfo* info,
                                   int32_t* error);
    int32_t GetFrameOnTimeYUV(VadMvYuvBuffers* buffers, VadMvFrameInfo* info, int32_t* error);
    void SetFrameTimingCallback(FrameTimingCallback callback, void* user, int32_t* error);
    static int32_t DefaultFrameTiming(VadMvEasyPlayer* player, const VadMvFrameInfo* frame, uint64_t count,
                                      uint64_t unit, void* user);
    void GetFrameStatistics(VadMvFrameStatistics* out, int32_t* error) const;

    // Passes of the file started again by looping.
    int32_t LoopCount() const { return loopCount_; }
    VadMvPly* Engine() const { return engine_; }

    ~VadMvEasyPlayer() override = default;

private:
    VadMvEasyPlayer() = default;

    // Update steps.
    void UpdateBody(int32_t* error);
    bool StatusStep(int32_t state);
    void OpenStep();
    void ReadCompletionStep();
    void LoopStep();
    void ReadRequestStep();
    void EndOfDataStep();
    void CloseStep();
    bool CloseRequestStep();
    bool OutputWait();
    void EndOfPlayback(int32_t state);
    void SeekSetUp();
    bool StartSteps();
    void SettingsReset();
    void PerPlayReset();
    void RecordStatus();
    bool EndOfData() const;
    void FrameTick();

    // Sound.
    bool MakeOutputs();
    void ReleaseOutputs();
    void StartOutputsIfPending();
    void StopOutputs();
    int32_t MasterMode() const;
    void AudioClock(uint64_t t, uint64_t u);
    // While playing under the audio clock: the clock that has not moved for kAudioClockStallSeconds
    // of the timer (an output that never takes the sound, or a track the output cannot time)
    // ends the play with a report, as a stream that cannot advance does.
    void WatchAudioClock(uint64_t t, uint64_t u);
    static constexpr double kAudioClockStallSeconds = 3.0;
    VadMvSoundOutputInterface* OutputOf(int32_t slot) const { return outputs_[slot]; }
    int32_t AttachedOf(int32_t slot) const { return attached_[slot]; }
    void Attach(int32_t slot, VadMvSoundOutputInterface* output, int32_t* error);
    template <typename T> static uint32_t MainPcm(void* user, uint32_t n, T** buffers, uint32_t count);
    template <typename T, int32_t Slot> static uint32_t SlotPcm(void* user, uint32_t n, T** buffers, uint32_t count);

    // Cue points and pictures.
    void CueStep();
    void FireCue(VadMvCuePoint* cue);
    uint32_t CopySubtitleOut(uint8_t* destination, uint32_t size);
    bool CheckNextFrame(bool statistics);
    bool IsFrameOnTime(const VadMvFrameInfo* frame);

    void Report(const char* text, intptr_t parameter = 0);

    VadMvPly* engine_ = nullptr;
    VadMemAllocator* allocator_ = nullptr;
    int32_t workReady_ = 0;
    VadMvFrameInfo frame_{}; // the last picture found due
    VadMvStreamingParameters params_{};

    VadMvFileReaderInterface* reader_ = nullptr; // the reader in use
    VadMvSoundOutputInterface* outputs_[3] = {}; // main, slot 1, slot 2
    VadMvTimerInterface* timer_ = nullptr;

    int32_t timerType_ = kVadMvClockTimer;
    std::atomic<int32_t> lastStatus_{kVadMvEasyStop};
    int32_t holdAfterHeader_ = 0, holdAfterReady_ = 0;
    int32_t pause_ = 0;
    int32_t framePools_ = 1;
    int32_t loop_ = 0;

    VadMvTimePair playbackTime_{0, 1};
    int64_t readPosition_ = 0, rangeSize_ = -1;
    VadSjChunk lent_{};
    int32_t open_ = 0, closeRequested_ = 0, readBusy_ = 0;
    VadMvTimePair lastTimer_{0, 1}, stallBase_{0, 1}, lastSound_{0, 1};
    // The audio clock's watch: the clock's last value (seconds, negative before it has one) and
    // the timer's time when it last moved.
    double watchedClock_ = -1.0, clockMovedAt_ = 0.0;

    float bufferingTime_ = 0.0f;

    int32_t mainChannels_ = 0, outputChannels_ = 0;
    int32_t voiceTrack_ = -1, attachedVoice_ = -1;
    int32_t mainTrack_ = kVadMvAutomaticTrack;
    int32_t slotTrack_[3] = {-1, -1, -1}; // [0] unused
    std::atomic<int32_t> attached_[3] = {-1, -1, -1};
    int32_t subtitleChannel_ = -1;

    VadMvEasySubtitle subtitle_{};
    uint8_t* subtitleBuffer_ = nullptr;
    uint32_t subtitleBufferSize_ = 0;

    int32_t dataSource_ = 0; // 1 the caller's reader, 2 the memory reader
    VadMvFileReaderInterface* callerReader_ = nullptr;
    VadMvEasyFileReaderMem* memoryReader_ = nullptr;
    int32_t inputKind_ = 0; // 1 file, 2 memory block
    const uint8_t* memoryBlock_ = nullptr;
    uint32_t memoryBlockSize_ = 0;
    int32_t fileStep_ = 0;
    int32_t filePhase_ = 0;
    char path_[256] = {};
    int64_t startOffset_ = 0, requestedSize_ = -1;
    int32_t endSignalled_ = 0;
    int32_t outputsStopped_ = 0;
    int32_t loopCount_ = 0;
    int32_t dataSet_ = 0; // 0 none, 1 set, 2 will come
    DataRequestCallback dataRequest_ = nullptr;
    void* dataRequestUser_ = nullptr;

    int32_t seekFrame_ = 0;
    int64_t seekOffset_ = 0;
    CuePointCallback cueCallback_ = nullptr;
    void* cueUser_ = nullptr;
    VadMvCuePointTable cues_{};

    std::atomic<int32_t> decodeBusy_{0}, updateBusy_{0};
    RestartCallback restart_ = nullptr;
    void* restartUser_ = nullptr;
    int32_t lastResult_ = 0;
    VadCs* lock_ = nullptr;
    void* lockWork_ = nullptr;
    std::atomic<int32_t> playerError_{0};
    int32_t startPending_ = 0;

    FrameTimingCallback frameTiming_ = nullptr;
    void* frameTimingUser_ = nullptr;
    VadMvFrameTiming timing_{};
    VadMvFrameStatistics stats_{};
};

} // namespace Rediduduv
