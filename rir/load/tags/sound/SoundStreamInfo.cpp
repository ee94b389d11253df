// Streaming sound: the locked frame range and the per-frame channel sync.
#include "rir/load/tags/sound/SoundStreamInfo.h"

#include "rir/sound/AudioState.h"
#include "rir/sound/SoundChannel.h"
#include "rir/sound/SoundPlayback.h"
#include "rir/sound/SoundRenderer.h"
#include "rir/display/Sprite.h"
#include "rir/display/SpriteSounds.h"

namespace Rediduduv {
namespace RIr {

// Keeps a sprite's stream channel in step with its timeline. The loader moves the frame range and
// sets the sound info through the locked setters, and Update works on one consistent copy from
// GetState, so the lock is not held while it talks to the renderer. For the frame shown, Update
// stops the channel outside the range, corrects a playing channel that has drifted, or starts a
// new one when none is playing.
void SoundStreamInfo::SetFrames(uint32_t startFrame, uint32_t endFrame) {
    ScopedLock hold(&lock_);
    startFrame_ = startFrame;
    endFrame_ = endFrame;
}

void SoundStreamInfo::SetEndFrame(uint32_t endFrame) {
    ScopedLock hold(&lock_);
    endFrame_ = endFrame;
}

void SoundStreamInfo::SetSoundInfo(SoundInfo* info) {
    ScopedLock hold(&lock_);
    info_ = info;
}

void SoundStreamInfo::GetState(uint32_t* startFrame, uint32_t* endFrame, Ptr<SoundInfo>* info) const {
    ScopedLock hold(&lock_);
    *startFrame = startFrame_;
    *endFrame = endFrame_;
    *info = info_;
}

bool SoundStreamInfo::Update(SoundPlayMovie* movie, uint32_t frame, Sprite* sprite) {
    uint32_t start = 0, end = 0;
    Ptr<SoundInfo> info;
    GetState(&start, &end, &info);
    AudioState* audio = movie ? movie->GetAudioState() : nullptr;
    SoundRenderer* renderer = audio ? audio->GetRenderer() : nullptr;
    if (!info || !renderer || !sprite)
        return true;
    SpriteSounds* sounds = SoundPlayback::GetSpriteSounds(sprite, false);
    Ptr<SoundChannel> channel(sounds ? sounds->GetStreamSound() : nullptr);
    // The range is half open: 3 to 10 plays in frames 3 to 9. With start equal to end, as after
    // the first block, nothing plays yet.
    if (frame < start || frame >= end) {
        if (channel)
            sprite->SetStreamSound(nullptr);
        return true;
    }
    const float frameDuration = movie->GetFrameDuration();
    // Where the sound should be by now: frame 12 of a sound that starts in frame 4, at 0.125 per
    // frame, gives 1.0.
    const float expected = float(frame - start) * frameDuration;
    if (channel && channel->IsPlaying()) {
        // An interval of 0 would divide by zero: every frame is checked then.
        const uint32_t interval = audio->checkInterval > 0 ? uint32_t(audio->checkInterval) : 1;
        // Mode 0 lets the sound run free; otherwise an interval of 5 checks just the frames
        // divisible by 5.
        if (audio->syncMode == 0 || frame % interval != 0)
            return true;
        const float position = channel->GetPosition();
        const float tolerance = audio->syncTolerance;
        if (position - expected > tolerance) {
            if (audio->syncMode == 1) {
                channel->SetPosition(expected);
            } else if (frameDuration > 0.0f) {
                // The sound is ahead, so the movie is made to hurry: 0.5 ahead at 0.125 per frame
                // gives skip 4 and a count of 5. A catch-up still under way is left alone.
                const int32_t skip = int32_t((position - expected) / frameDuration);
                if (movie->GetCatchUpCount() == 0 && skip != 0)
                    movie->SetCatchUpCount(skip + 1);
            }
        } else if (expected - position > tolerance) {
            // A sound that lags is moved forward in both kinds of sync mode.
            channel->SetPosition(expected);
        }
        return true;
    }
    SoundSample* sample = info->GetSample(renderer);
    Ptr<SoundChannel> started = sample ? AdoptRef(renderer->PlaySample(sample, true)) : Ptr<SoundChannel>();
    channel.Clear();
    if (!started)
        return false;
    // The position is set and the sprite takes the channel before Pause(false), so that the sound
    // is heard from the expected place.
    started->SetPosition(expected);
    sprite->SetStreamSound(started.Get());
    started->Pause(false);
    return true;
}

} // namespace RIr
} // namespace Rediduduv
