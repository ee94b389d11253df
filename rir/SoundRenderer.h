// SoundRenderer: the player's sound renderer, kept by the audio state and implemented by the media
// side; the player asks it for its capabilities, makes samples from sound data and plays them on
// channels. SoundSample is the renderer's own form of one sound's data.
#pragma once

#include <cstdint>

#include "kernel/RefCount.h"
#include "kernel/Stat.h"

namespace Rediduduv {
namespace RIr {

class SoundChannel;
class SoundDataBase;
class SoundRenderer;

// A sound prepared by one renderer. Counted across threads: the renderer may mix it on its own
// thread.
class SoundSample : public RefCountBase<SoundSample, kStatSound> {
public:
    ~SoundSample() override = default;
    // The renderer that made the sample (a cached sample serves only that renderer).
    virtual SoundRenderer* GetRenderer() const = 0;
};

class SoundRenderer : public RefCountBase<SoundRenderer, kStatSound> {
public:
    // Capability bits: what the renderer cannot play.
    enum Caps : uint32_t { kCapsNoMP3 = 0x01, kCapsNoStreaming = 0x04 };

    ~SoundRenderer() override = default;

    // The capability word; false when it cannot be told (callers then take 0).
    virtual bool GetCaps(uint32_t* caps) {
        *caps = 0;
        return true;
    }
    // A new sample for data with one reference for the caller; null when it cannot be made.
    virtual SoundSample* CreateSample(SoundDataBase* data) {
        (void)data;
        return nullptr;
    }
    // Starts sample on a new channel (held back when paused); one reference for the caller, or
    // null.
    virtual SoundChannel* PlaySample(SoundSample* sample, bool paused) {
        (void)sample;
        (void)paused;
        return nullptr;
    }
    // Game thread, once per movie advance; answers the seconds until it wants the next one.
    virtual float Update() = 0;
};

} // namespace RIr
} // namespace Rediduduv
