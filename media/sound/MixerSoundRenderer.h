// MixerSoundRenderer: the player's sound renderer over the shared mixer. Every movie sound
// becomes a sample of it and every playing instance a channel. It keeps the list of its objects
// (for finalisation), the registry of streaming channels with their refill pass, and an optional
// update thread that refills the streams instead of Update.
// Threads: the game thread (everything), the sound loader's worker (CreateSampleFromFile), the
// update thread when enabled. objectsLock_ guards creation, the object list and Finalize;
// streamingLock_ guards the streaming registry and the refill pass. Order: objects, streaming,
// a channel's own lock, then a source's locks.
#pragma once

#include <cstdint>
#include <vector>

#include "kernel/thread/Lock.h"
#include "kernel/ref/Ptr.h"
#include "kernel/thread/SyncEvent.h"
#include "kernel/thread/Thread.h"
#include "media/sound/SoundObjectLink.h"
#include "rir/sound/SoundRenderer.h"

namespace Rediduduv {
namespace Platform {
class AudioMixer;
}
namespace RIr {
class PCMSource;
}
namespace Media {

class MixerStreamingChannel;

class MixerSoundRenderer final : public RIr::SoundRenderer {
public:
    // A renderer without a mixer (one reference for the caller); null when memory runs out.
    static MixerSoundRenderer* Create();
    ~MixerSoundRenderer() override;

    // Stores the mixer and the two switches; reads the mixer's output rate. False without a mixer.
    bool Initialize(Platform::AudioMixer* mixer, bool callSystemUpdate, bool useUpdateThread);

    bool GetCaps(uint32_t* caps) override;
    RIr::SoundSample* CreateSampleFromFile(const char* path, bool streaming) override;
    RIr::SoundSample* CreateSample(RIr::SoundDataBase* data) override;
    RIr::SoundSample* CreateStreamingSample(RIr::PCMSource* source, int32_t channels, int32_t sampleRate,
                                            bool isFloat) override;
    RIr::SoundChannel* PlaySample(RIr::SoundSample* sample, bool paused) override;
    float GetMasterVolume() override;
    void SetMasterVolume(float volume) override;
    float Update() override;
    void Mute(bool mute) override;
    void Finalize() override;

    Platform::AudioMixer* GetMixer() const { return mixer_; }
    float GetOutputRate() const { return outputRate_; }
    // The playback clock the streaming channels count in, microseconds: the mixer's DSP clock.
    int64_t NowMicroseconds() const;

    // Streaming channels (the registry holds one reference to each).
    void RegisterStreamingChannel(MixerStreamingChannel* channel);
    void UnregisterStreamingChannel(MixerStreamingChannel* channel);
    // The refill pass: the smallest interval any registered channel asks for, 0.5 with none.
    float UpdateStreams();
    void WakeUpdateThread() { wakeEvent_.Pulse(); }

    // The object list, under objectsLock_ (samples link themselves at creation).
    void LinkObject(SoundObjectLink* link);
    void UnlinkObject(SoundObjectLink* link);
    Lock* GetObjectsLock() { return &objectsLock_; }
    uint32_t GetObjectCount();

    // The running update thread (null when none); for tests.
    Thread* GetUpdateThread();
    bool UsesUpdateThread() const { return useUpdateThread_; }

private:
    MixerSoundRenderer();
    static int32_t UpdateThreadMain(Thread* thread, void* renderer);
    void StartUpdateThread();
    void StopUpdateThreadLocked();
    struct StreamEntry {
        RIr::PCMSource* source;
        std::vector<MixerStreamingChannel*> channels;
    };

    Platform::AudioMixer* mixer_ = nullptr;
    Ptr<Thread> updateThread_;
    // Threads asked to stop but perhaps still running: Finalize waits for them.
    std::vector<Ptr<Thread>> stoppingThreads_;
    SyncEvent wakeEvent_;
    Lock streamingLock_;
    std::vector<StreamEntry> streaming_;
    SoundObjectLink objectList_; // the list head
    Lock objectsLock_;
    bool callSystemUpdate_ = false;
    bool useUpdateThread_ = false;
    float outputRate_ = 0.0f;
};

} // namespace Media
} // namespace Rediduduv
