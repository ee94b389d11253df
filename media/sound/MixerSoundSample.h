// MixerSoundSample: a sound the mixer holds whole or reads in place (a movie's event sound, an MP3
// record decoded once, a sound file), and the base of the streaming sample. It keeps the sound
// data record alive because PCM records are played from the record's own memory.
// Game thread, and the sound loader's worker while a file sample is made.
#pragma once

#include <atomic>
#include <cstdint>

#include "kernel/ref/Ptr.h"
#include "media/sound/SoundObjectLink.h"
#include "platform/audio/AudioSound.h"
#include "rir/sound/SoundRenderer.h"
#include "rir/load/tags/sound/SoundData.h"

namespace Rediduduv {
namespace Media {

class MixerSoundRenderer;

class MixerSoundSample : public RIr::SoundSample, public SoundObjectLink {
public:
    // Links itself into the renderer's list; holds a reference on data (may be null).
    MixerSoundSample(MixerSoundRenderer* renderer, RIr::SoundDataBase* data);
    ~MixerSoundSample() override;

    RIr::SoundRenderer* GetRenderer() const override;
    bool IsValid() const override { return sound_ != nullptr; }
    float GetDuration() const override;
    double GetLengthMs() const override;
    uint32_t GetBytesTotal() const override;
    RIr::SoundChannel* Start(bool paused) override;
    void Detach() override;

    // Opens the sound of a record (PCM in place, MP3 decoded, an external file); false on failure.
    bool OpenRecord();
    // Opens a sound file (a local path); false on failure.
    bool OpenFile(const char* path);

    MixerSoundRenderer* GetMixerRenderer() const { return renderer_.load(); }
    const Platform::AudioSoundPtr& GetSound() const { return sound_; }
    RIr::SoundDataBase* GetData() const { return data_.Get(); }
    // Milliseconds of decoder delay at the start: the record's seek samples at its rate.
    uint32_t GetLatencyMs() const;

protected:
    // A reference unless the count has already reached 0 (the object is going).
    bool TryAddRef();
    // Releases the mixer sound (the mixer stops every channel playing it).
    void ReleaseSound();

    std::atomic<MixerSoundRenderer*> renderer_;
    Platform::AudioSoundPtr sound_;
    Ptr<RIr::SoundDataBase> data_;
};

} // namespace Media
} // namespace Rediduduv
