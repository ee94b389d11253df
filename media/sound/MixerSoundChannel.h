// MixerSoundChannel: one playing instance of a stored sample on a mixer channel, and the base of
// the streaming channel. Starts are sample-exact: the decoder delay is skipped and the end is cut
// on the DSP clock. Envelopes are the channel's own level schedule, applied by the mixer on the
// exact frame, so the shared sound never carries per-channel state and no mixer callback ever
// reaches this object. Game thread.
#pragma once

#include <cstdint>

#include "kernel/ref/Ptr.h"
#include "media/sound/SoundObjectLink.h"
#include "platform/audio/AudioMixer.h"
#include "rir/sound/SoundChannel.h"

namespace Rediduduv {
namespace Media {

class MixerSoundRenderer;
class MixerSoundSample;

class MixerSoundChannel : public RIr::SoundChannel, public SoundObjectLink {
public:
    // Links itself into the renderer's list and holds a reference on the sample.
    MixerSoundChannel(MixerSoundRenderer* renderer, MixerSoundSample* sample,
                      Platform::AudioControlId channel);
    ~MixerSoundChannel() override;

    void Stop() override;
    void Pause(bool pause) override;
    bool IsPlaying() const override;
    void SetPosition(float seconds) override;
    float GetPosition() const override;
    void Loop(int32_t count, float inSeconds, float outSeconds) override;
    float GetVolume() const override;
    void SetVolume(float volume) override;
    float GetPan() const override;
    void SetPan(float pan) override;
    void SetEnvelope(const RIr::SoundEnvelopeLevel* points, uint32_t count) override;
    RIr::SoundRenderer* GetRenderer() const override;
    RIr::SoundSample* GetSample() const override;
    void Detach() override;

    Platform::AudioControlId GetMixerChannel() const { return channel_; }

protected:
    Platform::AudioMixer* Mixer() const;
    // Volume (l + r) / 2 and pan |l - r|, negative when the left is louder.
    static void LevelsToVolumePan(float left, float right, float* volume, float* pan);

    MixerSoundRenderer* renderer_;
    Ptr<MixerSoundSample> sample_;
    Platform::AudioControlId channel_;
};

} // namespace Media
} // namespace Rediduduv
