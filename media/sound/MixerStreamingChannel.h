// MixerStreamingChannel: a playing streaming sample. It keeps its own clock of what has been
// played (paused, starved when the source ran dry, restarted when data returns) so that positions
// stay right however the refills go. The clock is the mixer's DSP clock in microseconds.
// Its lock guards every operation; the registry's refill pass takes streaming, then this lock.
#pragma once

#include <cstdint>

#include "kernel/thread/Lock.h"
#include "media/sound/MixerSoundChannel.h"

namespace Rediduduv {
namespace Media {

class MixerStreamingSample;

class MixerStreamingChannel final : public MixerSoundChannel {
public:
    MixerStreamingChannel(MixerSoundRenderer* renderer, MixerStreamingSample* sample,
                          Platform::AudioControlId channel);
    ~MixerStreamingChannel() override;

    // Fills once when not paused (start's first fill).
    void Begin();
    void Stop() override;
    void Pause(bool pause) override;
    void SetPosition(float seconds) override;
    float GetPosition() const override;
    // The refill of one channel: seconds until it wants the next.
    float Update();

    MixerStreamingSample* GetStreamingSample() const;
    bool IsStarved() const;

private:
    int64_t Played(int64_t now) const { return playedBefore_ + now - startTime_; }
    int64_t Now() const;

    int64_t startTime_ = 0;
    int64_t pauseTime_ = 0;
    int64_t playedBefore_ = 0;
    int64_t bufferedUntil_ = 0;
    bool paused_ = false;
    bool starved_ = false;
    mutable Lock lock_;
    float positionOffset_ = 0.0f;
};

} // namespace Media
} // namespace Rediduduv
