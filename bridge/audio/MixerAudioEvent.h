// An event ("event:/<name>") over the event layer. Game thread for the operations; the event
// layer's callback arrives on the mixing thread and reaches the delegates through the guarded
// lists. The destructor returns only when no callback of this event runs or can start.
#pragma once

#include "bridge/audio/IAudioEvent.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace Rediduduv {
namespace Platform {
class AudioStudio;
struct AudioEventCallbackData;
} // namespace Platform

class MixerAudioEvent : public IAudioEvent {
public:
    MixerAudioEvent(std::string name, Platform::AudioStudio* studio);
    ~MixerAudioEvent() override;
    void load(std::function<void(bool)> completion) override;
    void unload(std::function<void(bool)> completion) override;
    void start() override;
    void stop() override;
    void setPaused(bool paused) override;
    bool getPaused() override;
    void setVolume(float volume) override;
    float getVolume() override;
    void setTimelinePosition(int32_t ms) override;
    int32_t getTimelinePosition() override;
    void setParameterValue(std::string name, float value) override;
    float getParameterValue(std::string name) override;
    PlaybackState getPlaybackState() override;

private:
    void onCallback(uint32_t type, const Platform::AudioEventCallbackData& data);

    std::string path_;
    Platform::AudioStudio* studio_;
    uint32_t instance_ = 0;
    bool described_ = false;
    std::atomic<bool> stopRequested_{false};
};

} // namespace Rediduduv
