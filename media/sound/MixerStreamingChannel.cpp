// MixerStreamingChannel: the played-time clock, the refill of one channel, pause, seek and stop.
#include "media/sound/MixerStreamingChannel.h"

#include <algorithm>
#include <cmath>

#include "media/sound/MixerSoundRenderer.h"
#include "media/sound/MixerStreamingSample.h"
#include "platform/audio/AudioMixer.h"

namespace Rediduduv {
namespace Media {

using Platform::AudioTimeUnit;

// Keeps the played time of one streaming channel and refills its sample's ring buffer in step with
// it. Played time is playedBefore_ plus the clock since startTime_, and is compared with the
// duration of the bytes the source has given. When it runs past them the channel is starved: the
// position freezes until Update gets data and restarts from the buffer's beginning. Begin makes
// the first fill, Update the later ones, and Pause and SetPosition rebase the clock so that it
// stays continuous. They share their state under lock_.
MixerStreamingChannel::MixerStreamingChannel(MixerSoundRenderer* renderer, MixerStreamingSample* sample,
                                             Platform::AudioControlId channel)
    : MixerSoundChannel(renderer, sample, channel) {
    startTime_ = Now();
    bool paused = false;
    if (Platform::AudioMixer* mixer = Mixer())
        mixer->getPaused(channel, &paused);
    paused_ = paused;
}

MixerStreamingChannel::~MixerStreamingChannel() = default;

MixerStreamingSample* MixerStreamingChannel::GetStreamingSample() const {
    return static_cast<MixerStreamingSample*>(sample_.Get());
}

// Without a renderer there is no clock, so time stands still at the last recorded pauseTime_.
int64_t MixerStreamingChannel::Now() const {
    return renderer_ ? renderer_->NowMicroseconds() : pauseTime_;
}

bool MixerStreamingChannel::IsStarved() const {
    ScopedLock hold(&lock_);
    return starved_;
}

void MixerStreamingChannel::Begin() {
    ScopedLock hold(&lock_);
    MixerStreamingSample* sample = GetStreamingSample();
    // A channel started paused gets no data here; its first fill comes from Update after it is
    // resumed.
    if (paused_) {
        pauseTime_ = startTime_;
        return;
    }
    sample->Fill();
    // Taken again after the fill, so the time spent reading the source does not count as played.
    startTime_ = Now();
    bufferedUntil_ = int64_t(sample->Duration(sample->GetTotalBytes()));
}

// Must be called again after the returned seconds. The time a stream has left sets the interval,
// while idle and paused channels answer fixed ones.
float MixerStreamingChannel::Update() {
    ScopedLock hold(&lock_);
    MixerStreamingSample* sample = GetStreamingSample();
    Platform::AudioMixer* mixer = Mixer();
    if (!IsPlaying() || !mixer)
        return 0.5f;
    if (paused_)
        return 0.1f;
    const int64_t buffered = int64_t(sample->Duration(sample->GetTotalBytes()));
    const int64_t now = Now();
    int64_t p = Played(now);
    // Past the source's data only zero padding or old sound is left, so the played time is cut
    // back to what was really given.
    if (!starved_ && p > buffered) {
        starved_ = true;
        pauseTime_ = now;
        playedBefore_ = buffered;
    }
    uint32_t ahead = 0;
    if (!starved_) {
        uint32_t pos = 0;
        // With no cursor there is no telling how much is left, so the next pass is asked for at
        // once.
        if (!mixer->getPosition(channel_, &pos, AudioTimeUnit::PcmBytes))
            return 0.0f;
        const uint32_t writePos = sample->GetWritePos();
        // The distance from play cursor to write position around the ring. In a buffer of 264,000
        // bytes, with the cursor at 250,000 and writing at 10,000, it is 264,000 - 250,000 +
        // 10,000 = 24,000.
        ahead = pos > writePos ? sample->GetBufferSize() - pos + writePos : writePos - pos;
    }
    // A starved channel leaves ahead at 0 and so tries to fill on every pass. At 44,100 Hz, 16-bit
    // stereo, the staging size is 52,920 and a refill starts below 17,640 bytes.
    if (ahead < sample->GetStagingSize() / 3) {
        if (starved_) {
            // Restarting at 0 puts the new data and the play cursor in the same known place,
            // wherever the cursor had drifted while starved.
            sample->SetWritePos(0);
            if (sample->Fill() == 0) {
                sample->FillSilence();
                return 0.02f;
            }
            mixer->setPosition(channel_, 0, AudioTimeUnit::PcmBytes);
            starved_ = false;
            startTime_ = now;
            p = playedBefore_;
        } else if (sample->Fill() == 0) {
            return 0.02f;
        }
        bufferedUntil_ = int64_t(sample->Duration(sample->GetTotalBytes()));
        // Comes back after two thirds of the buffered time, before it runs out: 0.3 s left gives
        // 0.2 s. Without a refill half is used, and 0.02 s is the floor in both cases.
        return std::max(0.02f, float(double(bufferedUntil_ - p) / 1000000.0 * 2.0 / 3.0));
    }
    return std::max(0.02f, float(double(bufferedUntil_ - p) / 1000000.0 * 0.5));
}

float MixerStreamingChannel::GetPosition() const {
    ScopedLock hold(&lock_);
    auto* self = const_cast<MixerStreamingChannel*>(this);
    int64_t micros = playedBefore_;
    if (!paused_ && !starved_) {
        const MixerStreamingSample* sample = GetStreamingSample();
        const int64_t buffered = int64_t(sample->Duration(sample->GetTotalBytes()));
        const int64_t now = Now();
        const int64_t p = Played(now);
        if (p > buffered) {
            // Recorded here as well, so the position does not creep past the data between two
            // passes; the next Update then sees the flag and restarts the stream.
            self->starved_ = true;
            self->pauseTime_ = now;
            self->playedBefore_ = buffered;
            micros = buffered;
        } else {
            micros = p;
        }
    }
    return float(double(micros) / 1000000.0) + positionOffset_;
}

void MixerStreamingChannel::Pause(bool pause) {
    bool resumed = false;
    {
        ScopedLock hold(&lock_);
        // A repeated call must not go on, or a second pause would add the same elapsed time to
        // playedBefore_ again.
        if (pause == paused_)
            return;
        if (Platform::AudioMixer* mixer = Mixer(); mixer && channel_)
            mixer->setPaused(channel_, pause);
        paused_ = pause;
        const int64_t now = Now();
        if (pause) {
            pauseTime_ = now;
            // Played time is banked here and counting starts afresh on resume: 2 s played, a pause
            // of any length, then 1 s more gives 3 s.
            playedBefore_ += now - startTime_;
        } else {
            startTime_ = now;
            resumed = true;
        }
    }
    // Sent after lock_ is released, because the woken thread's refill needs that lock. Without the
    // wake it could sleep out the interval given for a paused channel.
    if (resumed && renderer_)
        renderer_->WakeUpdateThread();
}

void MixerStreamingChannel::SetPosition(float seconds) {
    ScopedLock hold(&lock_);
    MixerStreamingSample* sample = GetStreamingSample();
    RIr::PCMSource* source = sample ? sample->GetSource() : nullptr;
    Platform::AudioMixer* mixer = Mixer();
    // The source's seek comes last in the test, so a refusal leaves the clock, the counters and
    // the buffer untouched.
    if (!source || !mixer || !std::isfinite(seconds) || !source->Seek(seconds))
        return;
    sample->ResetTotalBytes();
    // Played time restarts from 0 together with the byte count, and the target is kept apart as an
    // offset that GetPosition adds.
    positionOffset_ = seconds;
    playedBefore_ = 0;
    bufferedUntil_ = 0;
    startTime_ = Now();
    // Read before Fill moves it on: the cursor then jumps to where the new data begins and skips
    // the old sound still in the ring.
    const uint32_t writePos = sample->GetWritePos();
    sample->Fill();
    mixer->setPosition(channel_, writePos, AudioTimeUnit::PcmBytes);
    starved_ = false;
    bufferedUntil_ = int64_t(sample->Duration(sample->GetTotalBytes()));
}

void MixerStreamingChannel::Stop() {
    // Unregistering takes the streaming lock, which comes before this channel's lock.
    if (renderer_)
        renderer_->UnregisterStreamingChannel(this);
    if (Platform::AudioMixer* mixer = Mixer(); mixer && channel_)
        mixer->stop(channel_);
    ScopedLock hold(&lock_);
    pauseTime_ = Now();
}

} // namespace Media
} // namespace Rediduduv
