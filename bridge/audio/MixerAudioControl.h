// The application's hold on the mixer: master group pause, its channels' delays on the DSP
// clock (kept across a pause), and the master volume. Game thread.
#pragma once

#include "app/game/ScriptBridgeServices.h"

namespace Rediduduv {
namespace Platform {
class AudioMixer;
}

class MixerAudioControl : public AppAudioControl {
public:
    explicit MixerAudioControl(Platform::AudioMixer* mixer) : mixer_(mixer) {}
    bool hasMasterGroup() override { return mixer_ != nullptr; }
    void setMasterGroupPaused(bool paused) override;
    int32_t getMasterGroupChannelCount() override;
    bool getChannelDelay(int32_t channel, uint64_t* start, uint64_t* end) override;
    uint64_t getChannelDSPClock(int32_t channel) override;
    void setChannelDelay(int32_t channel, uint64_t start, uint64_t end, bool stopChannels) override;
    void setMasterVolume(float volume) override;

private:
    Platform::AudioMixer* mixer_;
};

} // namespace Rediduduv
