// VideoPlayer: one playable movie stream. It owns an engine player with its file reader, timer
// and sound outputs, and turns the engine's polled status into the small state machine the
// stream bridge reads once per movie frame: when to start, how seeks and audio-track changes
// restart the engine, how long the header may take, which stop reason a stream reports, and the
// cue points passed.
//
// Threads: every operation runs on the main thread. The decoder thread only decodes the engine;
// the render thread's frame upload (VideoTextureImage, under its lock) writes frameInfo and the
// delivered, clear-texture, pending-pause and paused flags, which are atomics for that reason.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "kernel/log/Stat.h"
#include "kernel/ref/Ptr.h"
#include "kernel/ref/RefCount.h"
#include "movie/engine/VadMvPly.h"
#include "movie/engine/container/VadMvStreaming.h"
#include "movie/engine/player/VadMvFrameInfo.h"

namespace Rediduduv {

class Heap;
class Log;
class VadMvEasyPlayer;
struct VadMvCuePoint;

namespace RIr {
class FileOpenerBase;
class SoundChannel;
} // namespace RIr

namespace Render {
class TextureManager;
class ImageBase;
} // namespace Render

namespace Media {

class VideoDecodeManager;
class VideoFileReaderBase;
class VideoSoundOutput;
class VideoState;
class VideoTextureImage;
class VideoTimerBase;
class VideoTimerInterface;
struct VideoAllocator;

struct VideoCueParameter {
    std::string key;
    std::string value;
};

struct VideoCuePoint {
    int32_t type = 0; // 1 navigation, 0 event
    std::string name;
    int32_t time = 0; // milliseconds
    std::vector<VideoCueParameter> parameters;
};

struct VideoAudioTrackInfo {
    uint32_t track, samplingRate, channels, totalSamples;
};

struct VideoInfo {
    int32_t width = 0, height = 0;
    uint32_t frameRate = 0; // frames per second x 1000
    uint32_t firstTrackSamplingRate = 0;
    uint32_t totalFrames = 0;
    std::vector<VideoCuePoint> cuePoints;
    int32_t subtitleChannels = 0;
    int32_t maxSubtitleSize = 0;
    std::vector<VideoAudioTrackInfo> audioTracks;
};

class VideoPlayer final : public RefCountBaseNTS<VideoPlayer, kStatVideo> {
public:
    enum State : int32_t {
        kOpening = 1,
        kHeaderKnown = 2,
        kStarted = 3,
        kPlaying = 4,
        kRestarting = 5,
        kStopping = 6,
        kEnded = 7,
        kStopped = 8,
        kHeaderFailed = 9,
        kFailed = 10,
    };

    // The clock of the header time-out, in microseconds (the kernel's by default).
    using MicrosecondClock = int64_t (*)(void* user);

    explicit VideoPlayer(Heap* heap);
    ~VideoPlayer() override;

    // state null: a player of its own with a synchronous decode manager and reader and no sound;
    // a synchronous state: the same decoding and reading with the state's sound.
    // False (state stays 0) when the engine player cannot be made; every operation then does
    // nothing and an open fails at the next update.
    bool create(VideoState* state, RIr::FileOpenerBase* opener, Log* log);

    void open(const char* path);
    int32_t getState() const { return state_; }
    // States 2-5 only; false otherwise.
    bool getInfo(VideoInfo* info);
    void start();
    void seek(uint32_t frame);
    void setSubtitleChannel(int32_t channel);
    int32_t getSubtitleChannel() const { return subtitleChannel_; }
    uint32_t getCurrentFrame() const;
    // A texture image of the picture (one reference), in states 2-5 only; null otherwise.
    VideoTextureImage* createTextureImage(Render::TextureManager* manager);
    void requestFrame(Render::ImageBase* image, uint8_t* subtitle, uint32_t size);
    bool isFrameReady() const { return frameRequested_.load() && frameDelivered_.load(); }
    void update();
    void stop();
    void pause(bool paused);
    // Restarts with timer (a new stopwatch when null).
    void play(VideoTimerBase* timer);
    void takeCuePoints(std::vector<VideoCuePoint>* out);
    void setAudioTrack(int32_t track);
    void setSubAudioTrack(int32_t track);
    void setExtraAudioTrack(int32_t track);
    void setVoiceTrack(int32_t track);
    void setLoop(bool loop);
    void setBufferTime(float seconds);
    void setNumberOfFramePools(int32_t count);
    void setReloadThresholdTime(float seconds);
    void getBufferInfo(uint32_t out[3]);
    void setOpenTimeout(float seconds);
    // Kind 0, 1, 2: main, sub, extra; null for other kinds or a missing output.
    RIr::SoundChannel* getSoundChannel(int32_t kind);
    void setChannelOption(int32_t value);

    void setMicrosecondClock(MicrosecondClock clock, void* user);

    // The engine's cue entry as the script sees it.
    static void convertCuePoint(const VadMvCuePoint& entry, VideoCuePoint* out);

    // For the decode managers and the frame upload.
    VadMvEasyPlayer* engine() const { return engine_; }
    bool isPaused() const { return paused_.load() != 0; }
    bool hasAlpha() const { return hasAlpha_; }
    int32_t videoWidth() const { return videoWidth_; }
    int32_t videoHeight() const { return videoHeight_; }
    uint64_t openTimeout() const { return openTimeout_; }
    VideoDecodeManager* decodeManager() const { return decodeManager_.Get(); }
    // Hands the decoding to another manager; only before the first open.
    void setDecodeManager(VideoDecodeManager* manager);
    VideoTimerInterface* timerHolder() const { return timerHolder_.Get(); }

    // The upload's side of the hand-shake, called under the texture image's lock on the render
    // thread: whether to clear instead of copying, and the record a copy fills.
    bool takeClearTexture() { return clearTexture_.exchange(false); }
    VadMvFrameInfo* uploadFrameInfo() { return &frameInfo_; }
    // After a copy attempt: publishes the frame number and applies a pending pause.
    void frameCopied();

private:
    void stopAndWait();
    void resetForOpen();
    void decodeHeader();
    void fail(int32_t reason);
    uint64_t now() const;
    static void CueCallback(VadMvEasyPlayer* engine, VadMvCuePoint* cue, void* user);

    VadMvEasyPlayer* engine_ = nullptr;
    int32_t state_ = 0;
    Ptr<VideoTimerInterface> timerHolder_;
    Ptr<VideoFileReaderBase> reader_;
    Ptr<VideoSoundOutput> mainSound_, subSound_, extraSound_;
    VadMvStreamingParameters movieInfo_{};
    VadMvFrameInfo frameInfo_{}; // the upload's, under the texture image's lock
    std::vector<VideoCuePoint> pendingCuePoints_;
    int32_t videoWidth_ = -1, videoHeight_ = -1;
    bool hasAlpha_ = false;
    uint32_t currentFrame_ = 0;
    uint32_t startFrame_ = 0;
    int32_t stopReason_ = kEnded;
    std::atomic<int32_t> paused_{0};
    bool loop_ = false;
    std::atomic<bool> frameRequested_{false}, frameDelivered_{false}, clearTexture_{true},
        pendingPause_{false};
    std::atomic<int32_t> shownFrame_{-1}; // frameInfo's frame number, published with frameDelivered
    int32_t subtitleChannel_ = -1;
    uint64_t openTime_ = 0;
    uint64_t openTimeout_ = 0;
    Ptr<VideoDecodeManager> decodeManager_;
    Heap* heap_;
    VideoAllocator* allocator_ = nullptr;
    Ptr<Log> log_;
    MicrosecondClock clock_ = nullptr;
    void* clockUser_ = nullptr;
};

} // namespace Media
} // namespace Rediduduv
