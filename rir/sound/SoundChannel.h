// SoundChannel: a channel the sound renderer plays a sound on. The media side implements it; the
// player only holds channels and steers them.
#pragma once

#include <cstdint>

#include "kernel/ref/RefCount.h"
#include "kernel/log/Stat.h"

namespace Rediduduv {
namespace RIr {

class SoundRenderer;
class SoundSample;

// One point of a volume envelope: levels 0 to 1 from time on.
struct SoundEnvelopeLevel {
    float time = 0.0f; // seconds
    float left = 0.0f;
    float right = 0.0f;
};

// Counted across threads: the renderer may drive a channel from its own thread behind this interface.
class SoundChannel : public RefCountBase<SoundChannel, kStatSound> {
public:
    ~SoundChannel() override = default;

    virtual void Stop() = 0;
    virtual void Pause(bool pause) = 0;
    virtual bool IsPlaying() const = 0;
    // Seconds from the start of the sound.
    virtual void SetPosition(float seconds) { (void)seconds; }
    // Seconds played.
    virtual float GetPosition() const = 0;
    // Plays the part from inSeconds to outSeconds (0: the end) count times.
    virtual void Loop(int32_t count, float inSeconds, float outSeconds) {
        (void)count;
        (void)inSeconds;
        (void)outSeconds;
    }
    // Fractions: volume 0 to 1, pan -1 to 1.
    virtual void SetVolume(float volume) = 0;
    virtual void SetPan(float pan) = 0;
    virtual float GetVolume() const { return 1.0f; }
    virtual float GetPan() const { return 0.0f; }
    // The renderer and the sample the channel plays (null when unknown or finalised).
    virtual SoundRenderer* GetRenderer() const { return nullptr; }
    virtual SoundSample* GetSample() const { return nullptr; }
    virtual void SetEnvelope(const SoundEnvelopeLevel* points, uint32_t count) {
        (void)points;
        (void)count;
    }
};

} // namespace RIr
} // namespace Rediduduv
