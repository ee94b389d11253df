// VideoSoundSystem: makes the VideoSounds of movie players over the video heap and the player's
// sound renderer; the video state has one when the renderer does not play video sound itself.
#pragma once

#include "kernel/log/Stat.h"
#include "kernel/ref/Ptr.h"
#include "kernel/ref/RefCount.h"
#include "media/video/VideoSound.h"
#include "rir/sound/SoundRenderer.h"

namespace Rediduduv {
namespace Media {

class VideoSoundSystem final : public RefCountBaseNTS<VideoSoundSystem, kStatVideo> {
public:
    VideoSoundSystem(Heap* heap, RIr::SoundRenderer* renderer) : heap_(heap), renderer_(renderer) {}

    // A new sound (one reference for the caller) in the video heap, or null.
    VideoSound* createSound() {
        return heap_ ? new (heap_) VideoSound(heap_, renderer_.Get()) : new VideoSound(nullptr, renderer_.Get());
    }
    RIr::SoundRenderer* renderer() const { return renderer_.Get(); }

private:
    Heap* heap_;
    Ptr<RIr::SoundRenderer> renderer_;
};

} // namespace Media
} // namespace Rediduduv
