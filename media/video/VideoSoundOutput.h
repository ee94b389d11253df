// VideoSoundOutput: the sound output a movie player is given, over a VideoSound. The engine
// installs its float callback here (the sound always takes floats) and drives the sound through
// the output's operations on its update thread.
#pragma once

#include <cstdint>

#include "kernel/log/Stat.h"
#include "kernel/ref/Ptr.h"
#include "kernel/ref/RefCount.h"
#include "media/video/VideoSound.h"
#include "movie/engine/player/VadMvPlayerInterfaces.h"

namespace Rediduduv {
namespace Media {

class VideoSoundOutput final : public RefCountBaseNTS<VideoSoundOutput, kStatVideo>,
                               public VadMvSoundOutputInterface {
public:
    // sound may be null: the output then fails to create and reports itself stopped.
    explicit VideoSoundOutput(VideoSound* sound) : sound_(sound) {}

    VideoSoundChannel* getChannel() { return sound_ ? sound_->getChannel() : nullptr; }
    VideoSound* sound() const { return sound_.Get(); }

    int32_t Create(VadMemAllocator* allocator, uint32_t channels, uint32_t samplingRate) override;
    void Destroy() override;
    int32_t Uses16BitPcm() override;
    void SetFloatPcmCallback(VadMvPcmFloatCallback callback, void* user, int32_t slot) override;
    void Set16BitPcmCallback(VadMvPcm16Callback callback, void* user, int32_t slot) override;
    void Start() override;
    void Stop() override;
    int32_t GetStatus() override;
    void Pause(int32_t paused) override;
    void GetTime(uint64_t* count, uint64_t* unit) override;

private:
    Ptr<VideoSound> sound_;
    VideoPcmCallbacks pcm_;
};

} // namespace Media
} // namespace Rediduduv
