// SpriteSounds: a sprite's sound record: the channels it plays (timeline sound tags, its streaming
// sound, script sound objects), its sound transform and the script sound objects attached to it.
// The sprite advances, pauses and stops them through it. Game thread only.
#pragma once

#include <cstdint>

#include "kernel/container/Array.h"
#include "kernel/ref/Ptr.h"
#include "kernel/ref/RefCount.h"
#include "rir/sound/SoundChannel.h"
#include "rir/display/SpriteMovie.h"
#include "rir/load/tags/sound/SoundResource.h"

namespace Rediduduv {
namespace RIr {

class MovieDef;

// What the record needs of a script sound object (the script side implements it).
class SpriteSoundObject {
public:
    virtual ~SpriteSoundObject() = default;
    // The sprite lets go of the object.
    virtual void Detach() = 0;
    virtual void OnSoundComplete() = 0;
    virtual SoundResource* GetSoundResource() const = 0;
    // Whether the object sets volume and pan of its own (percent values below).
    virtual bool HasOwnTransform() const = 0;
    virtual int32_t GetVolume() const = 0;
    virtual int32_t GetPan() const = 0;
    // The definition of the movie whose script made the object (only compared), or null.
    virtual const MovieDef* GetOwnerMovieDef() const { return nullptr; }
};

// One playing channel: destroying it stops the channel and lowers the resource's playing count.
class SpriteActiveSound : public RefCountBase<SpriteActiveSound, kStatSound> {
public:
    explicit SpriteActiveSound(SoundChannel* c) : channel(c) {}
    ~SpriteActiveSound() override;
    // Holds resource as playing (a reference and one playing instance), dropping the previous one.
    void SetResource(SoundResource* newResource);

    Ptr<SoundChannel> channel;
    SpriteSoundObject* soundObject = nullptr; // not counted
    Ptr<SoundResource> resource;
};

class SpriteSounds : public SpriteSoundRecord {
public:
    RD_HEAP_NEW_DELETE(kStatSound)

    SpriteSounds() = default;
    // Stops the stream, detaches the sound objects and releases the entries last first.
    ~SpriteSounds() override;
    SpriteSounds(const SpriteSounds&) = delete;
    SpriteSounds& operator=(const SpriteSounds&) = delete;

    // Answers true when a new entry was made (the sprite then applies its play-list rule).
    bool AddActiveSound(SoundChannel* channel, SpriteSoundObject* soundObject, SoundResource* resource);
    // Replaces the streaming channel (the old one stops); a new one starts at volume and becomes
    // active. Answers true when that made a new entry.
    bool SetStreamSound(SoundChannel* channel, float volume);
    SoundChannel* GetStreamSound() const { return stream_.Get(); }

    void AddSoundObject(SpriteSoundObject* object);
    void RemoveSoundObject(SpriteSoundObject* object);
    void RemoveSoundObjectsOfResource(SoundResource* resource);
    // Stops, removes and detaches every sound object that def's script made.
    void RemoveSoundObjectsOfMovie(const MovieDef* def);
    bool IsSoundObjectPlaying(SpriteSoundObject* object) const;
    float GetSoundPosition(SpriteSoundObject* object) const;
    // Stops and removes every entry started by object (null: the timeline's sounds).
    void StopActiveSoundsOf(SpriteSoundObject* object);

    // Percent values; a new record has volume 100, the others 0. Only stored: the sprite's
    // SetSoundTransform and SetSoundPan store and apply them to the channels of its tree.
    void StoreSoundTransform(int32_t volume, int32_t second, int32_t third) {
        volume_ = volume;
        second_ = second;
        third_ = third;
    }
    void StorePan(int32_t pan) { pan_ = pan; }
    int32_t GetVolume() const { return volume_; }
    int32_t GetSecondValue() const { return second_; }
    int32_t GetThirdValue() const { return third_; }
    int32_t GetPan() const { return pan_; }
    // Pushes the effective fraction to the channels; an entry whose sound object has its own
    // transform uses that object's value, which carries on to the following entries.
    void ApplyVolume(float effective);
    void ApplyPan(float effective);

    size_t GetActiveCount() const { return active_.GetSize(); }
    SpriteActiveSound* GetActive(size_t i) const { return active_[i].Get(); }
    size_t GetSoundObjectCount() const { return soundObjects_.GetSize(); }

    // SpriteSoundRecord.
    bool HasActiveSounds() const override { return active_.GetSize() != 0; }
    // Drops the entries whose channels stopped, telling their sound objects.
    bool AdvanceSounds() override;
    void StopStreamSound() override { SetStreamSound(nullptr, 0.0f); }
    void StopActiveSounds() override { StopActiveSoundsOf(nullptr); }
    void StopActiveSoundsByResource(Resource* resource) override;
    void StopAllSounds() override;
    void SetPause(bool pause) override;

private:
    SpriteActiveSound* FindFirstOf(SpriteSoundObject* object) const;
    template <class Match> void StopMatching(Match match);

    int32_t volume_ = 100;
    int32_t second_ = 0;
    int32_t third_ = 0;
    int32_t pan_ = 0;
    Array<Ptr<SpriteActiveSound>> active_;
    Array<SpriteSoundObject*> soundObjects_;
    Ptr<SoundChannel> stream_;
};

} // namespace RIr
} // namespace Rediduduv
