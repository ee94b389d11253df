// The audio system over the mixer.
#include "bridge/audio/MixerAudioSystem.h"

#include "bridge/audio/MixerAudioBank.h"
#include "bridge/audio/MixerAudioEvent.h"
#include "bridge/audio/MixerAudioFaderGroup.h"
#include "platform/audio/AudioMixer.h"
#include "platform/audio/AudioStudio.h"

namespace Rediduduv {

MixerAudioSystem::MixerAudioSystem() = default;

MixerAudioSystem::~MixerAudioSystem() {
    // The output thread calls into the event layer: stop it before either goes.
    if (mixer_)
        mixer_->stopOutput();
    studio_.reset();
    mixer_.reset();
}

int MixerAudioSystem::init() {
    if (studio_)
        return 0;
    mixer_ = std::make_unique<Platform::AudioMixer>();
    mixer_->setSoftwareFormat(0, Platform::AudioMixer::kSpeakerMode51, 0);
    studio_ = std::make_unique<Platform::AudioStudio>(*mixer_);
    // Every sound of the process passes a +5 dB fader at the head of the master group.
    return mixer_->setFaderGainDb(mixer_->masterGroup(), 5.0f) ? 0 : 1;
}

void MixerAudioSystem::update() {
    if (studio_)
        studio_->update();
}

IAudioBank* MixerAudioSystem::createBank(std::string name) {
    return new MixerAudioBank(std::move(name), studio_.get());
}

IAudioEvent* MixerAudioSystem::createEvent(std::string name) {
    return new MixerAudioEvent(std::move(name), studio_.get());
}

IAudioFaderGroup* MixerAudioSystem::createFaderGroup(std::string name) {
    return new MixerAudioFaderGroup(std::move(name), studio_.get());
}

} // namespace Rediduduv
