// SoundRenderer: the player's sound renderer, kept by the audio state and implemented by the media
// side; the player asks it for its capabilities, makes samples from sound data and plays them on
// channels. SoundSample is the renderer's own form of one sound's data.
#pragma once

#include <cstdint>

#include "kernel/ref/RefCount.h"
#include "kernel/log/Stat.h"

namespace Rediduduv {
namespace RIr {

class PCMSource;
class SoundChannel;
class SoundDataBase;
class SoundRenderer;

// A sound prepared by one renderer. Counted across threads: the renderer may mix it on its own
// thread.
class SoundSample : public RefCountBase<SoundSample, kStatSound> {
public:
    ~SoundSample() override = default;
    // The renderer that made the sample (a cached sample serves only that renderer); null once
    // the renderer is finalised.
    virtual SoundRenderer* GetRenderer() const = 0;
    // True while the sample has its mixer sound.
    virtual bool IsValid() const { return GetRenderer() != nullptr; }
    // Seconds of sound (0 when unknown).
    virtual float GetDuration() const { return 0.0f; }
    // Milliseconds of sound at full precision (a sample count over its rate where it is known).
    virtual double GetLengthMs() const { return double(GetDuration()) * 1000.0; }
    virtual uint32_t GetBytesTotal() const { return 0; }
    virtual uint32_t GetBytesLoaded() const { return GetBytesTotal(); }
    // A new channel playing the sample (held back when paused), one reference for the caller;
    // null when it cannot start.
    virtual SoundChannel* Start(bool paused) {
        (void)paused;
        return nullptr;
    }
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

    // A sample of a sound file (a local path); streamed when streaming is set. Null when the file
    // cannot be opened. Any thread.
    virtual SoundSample* CreateSampleFromFile(const char* path, bool streaming) {
        (void)path;
        (void)streaming;
        return nullptr;
    }
    // A streaming sample fed by source: interleaved 16-bit or float PCM.
    virtual SoundSample* CreateStreamingSample(PCMSource* source, int32_t channels, int32_t sampleRate,
                                               bool isFloat) {
        (void)source;
        (void)channels;
        (void)sampleRate;
        (void)isFloat;
        return nullptr;
    }
    virtual float GetMasterVolume() { return 1.0f; }
    virtual void SetMasterVolume(float volume) { (void)volume; }
    virtual void Mute(bool mute) { (void)mute; }
    // Detaches every sample, channel and decoder of the renderer (they stay as inert objects).
    virtual void Finalize() {}
};

} // namespace RIr
} // namespace Rediduduv
