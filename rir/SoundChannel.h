// SoundChannel: a channel the sound renderer plays a sound on. The media side implements it; the
// player only holds channels and steers them.
#pragma once

#include "kernel/RefCount.h"
#include "kernel/Stat.h"

namespace Rediduduv {
namespace RIr {

// Counted across threads: the renderer may drive a channel from its own thread behind this interface.
class SoundChannel : public RefCountBase<SoundChannel, kStatSound> {
public:
    ~SoundChannel() override = default;

    virtual void Stop() = 0;
    virtual void Pause(bool pause) = 0;
    virtual bool IsPlaying() const = 0;
    // Seconds played.
    virtual float GetPosition() const = 0;
    // Fractions: volume 0 to 1, pan -1 to 1.
    virtual void SetVolume(float volume) = 0;
    virtual void SetPan(float pan) = 0;
};

} // namespace RIr
} // namespace Rediduduv
