// Sound fakes: a channel that records what is asked of it and plays until told otherwise, a sound
// resource that counts "nothing plays" notices, and a script sound object that records its calls.
#pragma once

#include <string>
#include <vector>

#include "rir/sound/SoundChannel.h"
#include "rir/display/SpriteSounds.h"
#include "rir/load/tags/sound/SoundResource.h"

namespace Rediduduv {
namespace Test {

class FakeSoundChannel : public RIr::SoundChannel {
public:
    void Stop() override {
        ++stops;
        playing = false;
    }
    void Pause(bool pause) override { paused = pause; }
    bool IsPlaying() const override { return playing; }
    float GetPosition() const override { return position; }
    void SetVolume(float v) override { volume = v; }
    void SetPan(float p) override { pan = p; }

    bool playing = true;
    bool paused = false;
    int stops = 0;
    float position = 0.0f;
    float volume = -1.0f;
    float pan = -2.0f;
};

class FakeSoundResource : public RIr::SoundResource {
public:
    int noInstanceNotices = 0;

protected:
    void OnNoInstancePlaying() override { ++noInstanceNotices; }
};

class FakeSoundObject : public RIr::SpriteSoundObject {
public:
    explicit FakeSoundObject(RIr::SoundResource* r = nullptr) : resource(r) {}
    void Detach() override { ++detaches; }
    void OnSoundComplete() override { ++completes; }
    RIr::SoundResource* GetSoundResource() const override { return resource; }
    bool HasOwnTransform() const override { return ownTransform; }
    int32_t GetVolume() const override { return volume; }
    int32_t GetPan() const override { return pan; }
    const RIr::MovieDef* GetOwnerMovieDef() const override { return ownerDef; }

    RIr::SoundResource* resource;
    const RIr::MovieDef* ownerDef = nullptr;
    bool ownTransform = false;
    int32_t volume = 100, pan = 0;
    int detaches = 0, completes = 0;
};

} // namespace Test
} // namespace Rediduduv
