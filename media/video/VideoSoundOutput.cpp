/*
 * Passes the engine's sound output calls on to a VideoSound that may be null, in which case the
 * output reports itself stopped at time 0. The callbacks are kept in pcm_, and Start hands over
 * the address of that member, not a copy, so the struct must outlive its use by the sound.
 */
#include "media/video/VideoSoundOutput.h"

namespace Rediduduv {
namespace Media {

int32_t VideoSoundOutput::Create(VadMemAllocator* allocator, uint32_t channels, uint32_t samplingRate) {
    (void)allocator; // buffers come from the video heap
    return sound_ && sound_->create(channels, samplingRate) ? 1 : 0;
}

void VideoSoundOutput::Destroy() {
    if (sound_)
        sound_->destroy();
}

// The sound's format is always 1, so the answer is 0 with or without a sound.
int32_t VideoSoundOutput::Uses16BitPcm() { return sound_ && sound_->sampleFormat() != 1 ? 1 : 0; }

void VideoSoundOutput::SetFloatPcmCallback(VadMvPcmFloatCallback callback, void* user, int32_t slot) {
    (void)slot;
    pcm_.floatCallback = callback;
    pcm_.floatUser = user;
}

void VideoSoundOutput::Set16BitPcmCallback(VadMvPcm16Callback callback, void* user, int32_t slot) {
    (void)slot;
    pcm_.pcm16Callback = callback;
    pcm_.pcm16User = user;
}

void VideoSoundOutput::Start() {
    if (sound_)
        sound_->start(&pcm_);
}

void VideoSoundOutput::Stop() {
    if (sound_)
        sound_->stop();
}

int32_t VideoSoundOutput::GetStatus() {
    if (!sound_)
        return kVadMvSoundStopped;
    switch (sound_->getState()) {
    case VideoSound::kPlaying:
        return kVadMvSoundPlaying;
    // A paused sound is reported as stopped, since only kPlaying maps to playing.
    case VideoSound::kStopped:
    case VideoSound::kPaused:
        return kVadMvSoundStopped;
    default:
        return kVadMvSoundError;
    }
}

void VideoSoundOutput::Pause(int32_t paused) {
    // Only the value 1 pauses; 0 or 2 reach the sound as false.
    if (sound_)
        sound_->pause(paused == 1);
}

void VideoSoundOutput::GetTime(uint64_t* count, uint64_t* unit) {
    if (sound_) {
        sound_->getTime(count, unit);
    } else {
        *count = 0;
        *unit = 1000;
    }
}

} // namespace Media
} // namespace Rediduduv
