// VideoTimer: a pausable stopwatch over the performance counter, the clock a movie player keeps
// when it has no sound to follow. VideoTimerInterface is the engine's timer; it forwards to the
// current VideoTimer, which a player may swap at any time (a stepped one in tests).
#pragma once

#include <cstdint>

#include "kernel/log/Stat.h"
#include "kernel/ref/Ptr.h"
#include "kernel/ref/RefCount.h"
#include "movie/engine/player/VadMvPlayerInterfaces.h"

namespace Rediduduv {
namespace Media {

// What a player's timer holder and VideoPlayer::play accept.
class VideoTimerBase : public RefCountBaseNTS<VideoTimerBase, kStatVideo> {
public:
    // Told the start frame when the first frame of a playback shows.
    virtual void firstFrameShown(int32_t frame) { (void)frame; }
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual void pause(bool paused) = 0;
    virtual void getTime(uint64_t* count, uint64_t* unit) = 0;
};

class VideoTimer final : public VideoTimerBase {
public:
    // The counter and its frequency; the kernel's performance counter by default.
    using CounterFunction = int64_t (*)(void* user);
    VideoTimer();
    VideoTimer(CounterFunction now, CounterFunction frequency, void* user);

    void start() override;
    void stop() override;
    void pause(bool paused) override;
    void getTime(uint64_t* count, uint64_t* unit) override;

private:
    uint64_t now() const { return uint64_t(now_(user_)); }
    uint64_t frequency() const { return uint64_t(frequency_(user_)); }

    CounterFunction now_;
    CounterFunction frequency_;
    void* user_;
    uint64_t runStart_ = 0;
    uint64_t pauseInstant_ = 0;
    bool running_ = true;
    bool paused_ = false;
    uint64_t lastElapsed_ = 0;
    uint64_t unit_ = 1000000;
    uint64_t accumulated_ = 0;
};

class VideoTimerInterface final : public RefCountBaseNTS<VideoTimerInterface, kStatVideo>,
                                  public VadMvTimerInterface {
public:
    explicit VideoTimerInterface(VideoTimerBase* timer = nullptr) : timer_(timer) {}

    void setTimer(VideoTimerBase* timer) { timer_ = timer; }
    VideoTimerBase* timer() const { return timer_.Get(); }

    void Start() override;
    void Stop() override;
    void Pause(int32_t paused) override;
    // Count 0 in milliseconds without a timer.
    void GetTime(uint64_t* count, uint64_t* unit) override;

private:
    Ptr<VideoTimerBase> timer_;
};

} // namespace Media
} // namespace Rediduduv
