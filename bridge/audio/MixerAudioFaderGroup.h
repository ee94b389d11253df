// A VCA ("vca:/<name>") over the event layer. Game thread.
#pragma once

#include "bridge/audio/IAudioFaderGroup.h"

#include <string>

namespace Rediduduv {
namespace Platform {
class AudioStudio;
}

class MixerAudioFaderGroup : public IAudioFaderGroup {
public:
    // A name of "music" gives "vca:/music". studio is not owned and may be null, in which case
    // load reports false.
    MixerAudioFaderGroup(std::string name, Platform::AudioStudio* studio)
        : path_("vca:/" + name), studio_(studio) {}
    void load(std::function<void(bool)> completion) override;
    // No resource is held for a VCA, so this completes at once and leaves loaded_ as it was.
    void unload(std::function<void(bool)> completion) override { completion(true); }
    void setVolume(float volume) override;
    float getVolume() override;

private:
    std::string path_;
    Platform::AudioStudio* studio_;
    bool loaded_ = false;
};

} // namespace Rediduduv
