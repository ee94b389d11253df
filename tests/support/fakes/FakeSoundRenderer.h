// A sound renderer for tests: it makes samples that name their data, plays them on recording
// channels and can be told its capabilities or to give no channel. Also a sound-play movie that
// records catch-up requests and stop-all calls.
#pragma once

#include <string>
#include <vector>

#include "kernel/ref/Ptr.h"
#include "rir/sound/AudioState.h"
#include "rir/sound/SoundPlayback.h"
#include "rir/sound/SoundRenderer.h"
#include "rir/load/tags/sound/SoundData.h"
#include "support/fakes/FakeSound.h"

namespace Rediduduv {
namespace Test {

class FakeSoundSample : public RIr::SoundSample {
public:
    FakeSoundSample(RIr::SoundRenderer* r, RIr::SoundDataBase* d) : renderer(r), data(d) {}
    RIr::SoundRenderer* GetRenderer() const override { return renderer; }

    RIr::SoundRenderer* renderer;
    Ptr<RIr::SoundDataBase> data;
};

// Records position, loop and envelope calls besides what the plain fake channel records.
class RecordingSoundChannel : public FakeSoundChannel {
public:
    void SetPosition(float seconds) override {
        position = seconds;
        positionsSet.push_back(seconds);
    }
    void Loop(int32_t count, float in, float out) override { loops.push_back({float(count), in, out}); }
    void SetEnvelope(const RIr::SoundEnvelopeLevel* points, uint32_t count) override {
        envelope.assign(points, points + count);
    }

    FakeSoundSample* sample = nullptr;
    std::vector<float> positionsSet;
    std::vector<std::vector<float>> loops;
    std::vector<RIr::SoundEnvelopeLevel> envelope;
};

class FakeSoundRenderer : public RIr::SoundRenderer {
public:
    bool GetCaps(uint32_t* out) override {
        *out = caps;
        return true;
    }
    RIr::SoundSample* CreateSample(RIr::SoundDataBase* data) override {
        ++samplesMade;
        return new FakeSoundSample(this, data);
    }
    RIr::SoundChannel* PlaySample(RIr::SoundSample* sample, bool paused) override {
        if (!giveChannels || !sample)
            return nullptr;
        auto* channel = new RecordingSoundChannel;
        channel->paused = paused;
        channel->sample = static_cast<FakeSoundSample*>(sample);
        channels.push_back(Ptr<RecordingSoundChannel>(channel));
        return channel;
    }
    float Update() override { return 0.0f; }

    uint32_t caps = 0;
    bool giveChannels = true;
    int samplesMade = 0;
    std::vector<Ptr<RecordingSoundChannel>> channels;
};

class FakeSoundPlayMovie : public RIr::SoundPlayMovie {
public:
    RIr::AudioState* GetAudioState() const override { return audio; }
    float GetFrameDuration() const override { return frameDuration; }
    int32_t GetCatchUpCount() const override { return catchUp; }
    void SetCatchUpCount(int32_t count) override { catchUp = count; }
    void StopSoundInstances(RIr::Resource* resource) override { stopped.push_back(resource); }

    RIr::AudioState* audio = nullptr;
    float frameDuration = 0.1f;
    int32_t catchUp = 0;
    std::vector<RIr::Resource*> stopped;
};

} // namespace Test
} // namespace Rediduduv
