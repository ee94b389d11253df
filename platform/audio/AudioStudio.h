// The event layer over the mixer: banks loaded from manifests, event instances whose timeline
// runs on the DSP clock (clips, markers, beats, sustain, fade-out stop, parameters) and VCAs.
// The game thread calls everything; the mixer's block listener advances timelines on the mixing
// thread. `lock_` guards banks, instances and VCAs; event callbacks run on the mixing thread
// without it, and releasing an instance waits until no callback of it runs.
#pragma once

#include "platform/audio/AudioBankManifest.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Rediduduv::Platform {

class AudioMixer;

using AudioBankId = uint32_t;
using AudioEventId = uint32_t; // an event instance; 0 is none

enum class AudioPlaybackState { Playing = 0, Sustaining = 1, Stopped = 2, Starting = 3, Stopping = 4 };

// Callback types, as mask bits.
constexpr uint32_t kAudioEventStopped = 0x20;
constexpr uint32_t kAudioEventMarker = 0x800;
constexpr uint32_t kAudioEventBeat = 0x1000;

struct AudioEventCallbackData {
    std::string markerName;
    int32_t position = 0; // ms
    int32_t bar = 0, beat = 0, upper = 0, lower = 0;
    float tempo = 0;
};

using AudioEventCallback =
    std::function<void(AudioEventId, uint32_t type, const AudioEventCallbackData&, void* userData)>;

class AudioStudio {
public:
    explicit AudioStudio(AudioMixer& mixer);
    ~AudioStudio();
    AudioStudio(const AudioStudio&) = delete;
    AudioStudio& operator=(const AudioStudio&) = delete;

    AudioMixer& mixer() { return mixer_; }

    bool loadBankFile(const std::string& path, AudioBankId* bank);
    bool unloadBank(AudioBankId bank);
    bool hasEvent(const std::string& path);
    bool hasVCA(const std::string& path);

    AudioEventId createInstance(const std::string& path);
    // Stops at once, then waits until no callback of the instance runs (unless called from one).
    bool release(AudioEventId id);
    bool getPath(AudioEventId id, std::string* path);

    bool start(AudioEventId id);
    // With fadeOut the instance passes through Stopping for the event's fade-out time.
    bool stop(AudioEventId id, bool fadeOut);
    bool setPaused(AudioEventId id, bool paused);
    bool getPaused(AudioEventId id, bool* paused);
    bool setVolume(AudioEventId id, float volume);
    bool getVolume(AudioEventId id, float* volume);
    bool setTimelinePosition(AudioEventId id, int32_t ms);
    bool getTimelinePosition(AudioEventId id, int32_t* ms);
    bool setParameterValue(AudioEventId id, const std::string& name, float value);
    // The final value: the value set, clamped to the parameter's range.
    bool getParameterValue(AudioEventId id, const std::string& name, float* value);
    bool getPlaybackState(AudioEventId id, AudioPlaybackState* state);
    bool setCallback(AudioEventId id, AudioEventCallback callback, uint32_t mask, void* userData);

    bool setVCAVolume(const std::string& path, float volume);
    bool getVCAVolume(const std::string& path, float* volume);

    // Game thread, once a frame: frees the slots of released instances' channels.
    void update();

private:
    struct Instance;
    struct Pending {
        std::shared_ptr<Instance> instance;
        uint32_t type;
        AudioEventCallbackData data;
    };

    std::shared_ptr<Instance> find(AudioEventId id);
    void onBlock(uint64_t clock);
    void advance(Instance& e, uint64_t clock, std::vector<Pending>* pending);
    void launchClips(Instance& e, int32_t fromMs, uint64_t clock);
    void stopClips(Instance& e);
    void applyGain(Instance& e);
    void finish(Instance& e, std::vector<Pending>* pending);

    AudioMixer& mixer_;
    std::mutex lock_;
    std::condition_variable idle_;
    std::map<AudioBankId, AudioBankManifest> banks_;
    AudioBankId nextBank_ = 1;
    std::map<std::string, std::shared_ptr<const AudioEventDescription>> events_;
    std::map<std::string, float> vcas_; // path -> volume
    std::map<AudioEventId, std::shared_ptr<Instance>> instances_;
    AudioEventId nextInstance_ = 1;
    std::thread::id mixingThread_;
    std::vector<Pending> pending_;
};

} // namespace Rediduduv::Platform
