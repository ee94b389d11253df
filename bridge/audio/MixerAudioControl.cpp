// The application's master-group controls over the mixer.
#include "bridge/audio/MixerAudioControl.h"

#include "platform/audio/AudioMixer.h"

namespace Rediduduv {

// The mixer pointer comes from the constructor and is not owned, so the mixer has to outlive this
// object. With a null mixer the call does nothing.
void MixerAudioControl::setMasterGroupPaused(bool paused) {
    if (mixer_)
        mixer_->setPaused(mixer_->masterGroup(), paused);
}

// Without a mixer the count is 0, so a loop over channel indexes runs no pass.
int32_t MixerAudioControl::getMasterGroupChannelCount() {
    return mixer_ ? mixer_->getChannelCount(mixer_->masterGroup()) : 0;
}

// On false for a missing mixer, start and end are left unwritten.
bool MixerAudioControl::getChannelDelay(int32_t channel, uint64_t* start, uint64_t* end) {
    if (!mixer_)
        return false;
    return mixer_->getDelay(mixer_->getChannel(mixer_->masterGroup(), channel), start, end, nullptr);
}

uint64_t MixerAudioControl::getChannelDSPClock(int32_t channel) {
    uint64_t clock = 0;
    if (mixer_)
        mixer_->getDSPClock(mixer_->getChannel(mixer_->masterGroup(), channel), &clock, nullptr);
    return clock;
}

void MixerAudioControl::setChannelDelay(int32_t channel, uint64_t start, uint64_t end, bool stopChannels) {
    if (mixer_)
        mixer_->setDelay(mixer_->getChannel(mixer_->masterGroup(), channel), start, end, stopChannels);
}

// Sets the group's volume, a separate setting from the fader gain that MixerAudioSystem::init
// applies.
void MixerAudioControl::setMasterVolume(float volume) {
    if (mixer_)
        mixer_->setVolume(mixer_->masterGroup(), volume);
}

} // namespace Rediduduv
