// The audio system over our own mixer and event layer: init sets up the output format, the
// master group and its +5 dB head fader; update runs once a frame on the game thread.
#pragma once

#include "bridge/audio/IAudioSystem.h"

#include <memory>

namespace Rediduduv {
namespace Platform {
class AudioMixer;
}

class MixerAudioSystem : public IAudioSystem {
public:
    MixerAudioSystem();
    ~MixerAudioSystem() override;
    int init() override;
    void update() override;
    Platform::AudioStudio* getStudioSystem() override { return studio_.get(); }
    Platform::AudioMixer* getMixer() { return mixer_.get(); }
    IAudioBank* createBank(std::string name) override;
    IAudioEvent* createEvent(std::string name) override;
    IAudioFaderGroup* createFaderGroup(std::string name) override;

private:
    std::unique_ptr<Platform::AudioMixer> mixer_;
    std::unique_ptr<Platform::AudioStudio> studio_;
};

} // namespace Rediduduv
