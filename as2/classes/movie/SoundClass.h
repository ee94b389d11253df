// The Sound class of script-2 movies: a Sound object targets a clip (level 0's root without one)
// and shares that clip's volume and pan with every other Sound object of the clip. It plays an
// exported sound or a loaded sound file through the movie's sound renderer on the clip's behalf.
// The sprite lists the object and lets go of it through RIr::SpriteSoundObject. Script thread
// only.
#pragma once

#include "as2/context/GlobalContext.h"
#include "as2/object/Object.h"
#include "kernel/ref/Ptr.h"
#include "rir/display/SpriteSounds.h"
#include "rir/sound/SoundRenderer.h"

namespace Rediduduv {
namespace RIr {
class DisplayObjectHandle;
class DisplayObjectMovie;
class Sprite;
} // namespace RIr
namespace AS2 {

class SoundObject : public Object, public RIr::SpriteSoundObject {
public:
    SoundObject(CycleCollector* collector, RIr::DisplayObjectMovie* movie);
    // Leaves the target's list: the sprite never refers to a dead object.
    ~SoundObject() override;

    ObjectType GetObjectType() const override { return ObjectType::kSound; }
    // The live target sprite (resolved by path when its object was replaced); null when none.
    RIr::Sprite* GetTargetSprite() const;
    // Leaves the previous target's list, then joins sprite's.
    void SetTarget(RIr::Sprite* sprite);

    // The sample to play and, for an exported sound, its resource (null for a loaded file).
    RIr::SoundSample* GetSample() const { return sample_.Get(); }
    RIr::SoundResource* GetAttachedSound() const { return attached_.Get(); }
    void SetSound(RIr::SoundSample* sample, RIr::SoundResource* attached);

    // "position" (the clip's channel of this object, in milliseconds; 0 without a clip) and
    // "duration" (the sample's length in milliseconds, 0 without one), names compared exactly.
    bool GetMember(Environment* env, const RIr::ASString& name, Value* out) override;

    // RIr::SpriteSoundObject.
    void Detach() override;
    void OnSoundComplete() override;
    RIr::SoundResource* GetSoundResource() const override { return attached_.Get(); }
    bool HasOwnTransform() const override { return false; }
    int32_t GetVolume() const override { return 100; }
    int32_t GetPan() const override { return 0; }

private:
    RIr::DisplayObjectMovie* movie_; // not counted: the movie outlives its script objects
    Ptr<RIr::DisplayObjectHandle> target_;
    Ptr<RIr::SoundSample> sample_;
    Ptr<RIr::SoundResource> attached_;
};

// Registers "Sound" (class id 8, built on first use).
bool RegisterSoundClass(GlobalContext* global);

} // namespace AS2
} // namespace Rediduduv
