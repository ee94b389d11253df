// VCA load and volume.
#include "bridge/audio/MixerAudioFaderGroup.h"

#include "platform/audio/AudioStudio.h"

namespace Rediduduv {

void MixerAudioFaderGroup::load(std::function<void(bool)> completion) {
    // Volume calls are ignored until a load finds the VCA. A true loaded_ also implies a non-null
    // studio_, so the other methods need no second test.
    loaded_ = studio_ && studio_->hasVCA(path_);
    completion(loaded_);
}

void MixerAudioFaderGroup::setVolume(float volume) {
    if (loaded_)
        studio_->setVCAVolume(path_, volume);
}

float MixerAudioFaderGroup::getVolume() {
    float volume = 0.0f;
    if (!loaded_ || !studio_->getVCAVolume(path_, &volume))
        return 0.0f;
    return volume;
}

} // namespace Rediduduv
