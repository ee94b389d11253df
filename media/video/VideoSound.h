// VideoSound: one of a movie player's sound outputs played as a streaming sample of the player's
// sound renderer. The renderer's refill asks a VideoPcmSource for bytes; the source pulls float
// frames from the engine's PCM callback and interleaves them. The renderer channel is reached
// through a VideoSoundChannel proxy so that volume and pan can be set before it exists.
#pragma once

#include <atomic>
#include <cstdint>

#include "kernel/heap/Memory.h"
#include "kernel/log/Stat.h"
#include "kernel/ref/Ptr.h"
#include "kernel/ref/RefCount.h"
#include "movie/engine/player/VadMvPlayerInterfaces.h"
#include "rir/sound/PCMSource.h"
#include "rir/sound/SoundChannel.h"

namespace Rediduduv {

class Heap;

namespace RIr {
class SoundRenderer;
}

namespace Media {

class VideoSound;

// The engine's PCM callbacks as an output stores them; each call answers 0 without a callback.
struct VideoPcmCallbacks {
    VadMvPcmFloatCallback floatCallback = nullptr;
    void* floatUser = nullptr;
    VadMvPcm16Callback pcm16Callback = nullptr;
    void* pcm16User = nullptr;

    uint32_t call16(uint32_t channels, int16_t** buffers, uint32_t frames) const {
        return pcm16Callback ? pcm16Callback(pcm16User, channels, buffers, frames) : 0;
    }
    uint32_t callFloat(uint32_t channels, float** buffers, uint32_t frames) const {
        return floatCallback ? floatCallback(floatUser, channels, buffers, frames) : 0;
    }
};

// Forwards to the current renderer channel; without one it keeps volume, pan and a playing flag.
class VideoSoundChannel final : public RIr::SoundChannel {
public:
    VideoSoundChannel() = default;
    ~VideoSoundChannel() override;

    void Stop() override;
    void Pause(bool pause) override;
    bool IsPlaying() const override;
    void SetPosition(float seconds) override;
    float GetPosition() const override;
    void Loop(int32_t count, float inSeconds, float outSeconds) override;
    void SetVolume(float volume) override;
    void SetPan(float pan) override;
    float GetVolume() const override;
    float GetPan() const override;
    RIr::SoundRenderer* GetRenderer() const override;
    RIr::SoundSample* GetSample() const override;
    void SetEnvelope(const RIr::SoundEnvelopeLevel* points, uint32_t count) override;

    // Stops the old channel, holds the new one (may be null) at the stored volume.
    void attach(RIr::SoundChannel* channel);
    // Stops and drops the channel.
    void detach();
    RIr::SoundChannel* current() const { return channel_.Get(); }

private:
    Ptr<RIr::SoundChannel> channel_;
    float volume_ = 1.0f;
    float pan_ = 0.0f;
    bool playing_ = true;
};

class VideoPcmSource final : public RIr::PCMSource {
public:
    explicit VideoPcmSource(VideoSound* sound) : sound_(sound) {}
    uint32_t Read(uint8_t* buffer, uint32_t byteCount) override;
    // The sound going away: later reads deliver nothing.
    void detach() { sound_.store(nullptr, std::memory_order_release); }

private:
    std::atomic<VideoSound*> sound_;
};

class VideoSound final : public RefCountBaseNTS<VideoSound, kStatVideo> {
public:
    static constexpr uint32_t kMaxChannels = 8;
    static constexpr uint32_t kBufferFrames = 4096;

    enum State : int32_t { kStopped = 0, kPlaying = 1, kPaused = 2 };

    // Buffers and the proxy come from heap (the global heap when null).
    VideoSound(Heap* heap, RIr::SoundRenderer* renderer);
    ~VideoSound() override;

    // False for 0 channels, more than the buffer table holds, or a buffer that cannot be made.
    bool create(uint32_t channels, uint32_t rate);
    void destroy();
    // Always 32-bit float.
    int32_t sampleFormat() const { return 1; }
    void start(const VideoPcmCallbacks* pcm);
    void stop();
    void pause(bool paused);
    int32_t getState() const { return state_; }
    // Milliseconds heard; count 0 until the first pull.
    void getTime(uint64_t* count, uint64_t* unit) const;
    // Made at volume 1 and pan 0 when missing; null when memory runs out.
    VideoSoundChannel* getChannel();

    // The source's pull, on the renderer's refill thread: bytes written.
    uint32_t pull(uint8_t* destination, uint32_t bytes);

    uint64_t framesDelivered() const { return framesDelivered_.load(std::memory_order_acquire); }

private:
    void freeBuffers();

    Heap* heap_;
    Ptr<VideoPcmSource> source_;
    Ptr<RIr::SoundRenderer> renderer_;
    Ptr<VideoSoundChannel> channel_;
    std::atomic<const VideoPcmCallbacks*> pcm_{nullptr};
    uint32_t channelCount_ = 0;
    uint32_t sampleRate_ = 0;
    int32_t state_ = kStopped;
    std::atomic<uint64_t> framesDelivered_{0};
    float* buffers_[kMaxChannels] = {};
};

} // namespace Media
} // namespace Rediduduv
