// SpriteSounds: adding, advancing, steering and stopping a sprite's sound channels; the sprite's
// sound operations over its record (transforms inherited down the sprite tree).
#include "rir/display/SpriteSounds.h"

#include "rir/display/Sprite.h"

namespace Rediduduv {
namespace RIr {

// Keeps the sound channels of a sprite and works out the volume and pan they inherit. Each playing
// channel has a counted entry, which may name a sound object and a resource, and destroying the
// entry stops the channel. The sprite's own operations create the record on demand, store values
// in it and then push the results to its channels and down through child sprites. AdvanceSounds
// removes entries whose channel has ended, while the stop calls remove matching entries at once.
SpriteActiveSound::~SpriteActiveSound() {
    if (channel)
        channel->Stop();
    SetResource(nullptr);
}

// Keeps the resource's count of playing instances in step with this entry. Setting the same
// resource again returns early and changes no count.
void SpriteActiveSound::SetResource(SoundResource* newResource) {
    if (newResource == resource.Get())
        return;
    if (newResource)
        newResource->AddPlayingInstance();
    // This second reference keeps the old resource alive until RemovePlayingInstance has run,
    // since the assignment below gives up the entry's own.
    Ptr<SoundResource> old = resource;
    resource = newResource;
    if (old)
        old->RemovePlayingInstance();
}

SpriteSounds::~SpriteSounds() {
    // The stream is stopped and the sound objects detached before the entries go; popping the
    // entries then stops the remaining channels.
    if (stream_) {
        stream_->Stop();
        stream_ = nullptr;
    }
    for (size_t i = 0; i < soundObjects_.GetSize(); ++i)
        soundObjects_[i]->Detach();
    soundObjects_.Clear();
    while (active_.GetSize())
        active_.PopBack();
}

// A channel has at most one entry. Adding it again updates that entry and answers false, so true
// tells the caller that a new sound began to be tracked.
bool SpriteSounds::AddActiveSound(SoundChannel* channel, SpriteSoundObject* soundObject,
                                  SoundResource* resource) {
    if (!channel)
        return false;
    SpriteActiveSound* entry = nullptr;
    for (size_t i = 0; i < active_.GetSize() && !entry; ++i)
        if (active_[i]->channel.Get() == channel)
            entry = active_[i].Get();
    bool added = false;
    if (!entry) {
        Ptr<SpriteActiveSound> made = AdoptRef(new SpriteActiveSound(channel));
        if (!made || !active_.PushBack(made))
            return false;
        entry = made.Get();
        added = true;
    }
    // For a known channel the sound object is replaced even by null, whereas a null resource
    // leaves the earlier one in place.
    entry->soundObject = soundObject;
    if (resource)
        entry->SetResource(resource);
    return added;
}

bool SpriteSounds::SetStreamSound(SoundChannel* channel, float volume) {
    // A replaced stream is stopped here, but its entry stays in active_ until AdvanceSounds sees
    // that it no longer plays. Passing the current channel again does not interrupt it.
    if (stream_ && stream_.Get() != channel)
        stream_->Stop();
    stream_ = channel;
    if (!channel)
        return false;
    channel->SetVolume(volume);
    return AddActiveSound(channel, nullptr, nullptr);
}

bool SpriteSounds::AdvanceSounds() {
    if (active_.IsEmpty())
        return false;
    // A sound-complete handler may start or stop sounds: walk a copy.
    Array<Ptr<SpriteActiveSound>> working(active_);
    Array<Ptr<SpriteActiveSound>> finished;
    for (size_t i = 0; i < working.GetSize(); ++i) {
        SpriteActiveSound* entry = working[i].Get();
        // An entry with no channel counts as finished too.
        if (entry->channel && entry->channel->IsPlaying())
            continue;
        if (entry->soundObject)
            entry->soundObject->OnSoundComplete();
        finished.PushBack(working[i]);
    }
    for (size_t f = 0; f < finished.GetSize(); ++f) {
        // Entries are looked up again by pointer because a handler may have removed or shifted
        // them, so indexes from the walk no longer hold. One that is already gone is simply not
        // found, yet still counts in the answer.
        for (size_t i = 0; i < active_.GetSize(); ++i) {
            if (active_[i].Get() == finished[f].Get()) {
                active_.RemoveAt(i);
                break;
            }
        }
    }
    return !finished.IsEmpty();
}

void SpriteSounds::AddSoundObject(SpriteSoundObject* object) {
    if (object)
        soundObjects_.PushBack(object);
}

void SpriteSounds::RemoveSoundObject(SpriteSoundObject* object) {
    // Entries hold plain pointers to sound objects, so they are cleared before the object leaves.
    // The sounds themselves play on without it.
    for (size_t i = 0; i < active_.GetSize(); ++i)
        if (active_[i]->soundObject == object)
            active_[i]->soundObject = nullptr;
    for (size_t i = 0; i < soundObjects_.GetSize(); ++i) {
        if (soundObjects_[i] == object) {
            soundObjects_.RemoveAt(i);
            break;
        }
    }
}

void SpriteSounds::RemoveSoundObjectsOfResource(SoundResource* resource) {
    for (size_t i = 0; i < soundObjects_.GetSize();) {
        SpriteSoundObject* object = soundObjects_[i];
        if (object->GetSoundResource() == resource) {
            // The object leaves the list before Detach runs, and i stays put because the next one
            // slides into its place: after removing index 1, the former index 2 is examined at 1.
            soundObjects_.RemoveAt(i);
            object->Detach();
        } else {
            ++i;
        }
    }
}

void SpriteSounds::RemoveSoundObjectsOfMovie(const MovieDef* def) {
    if (!def)
        return;
    for (size_t i = 0; i < soundObjects_.GetSize();) {
        SpriteSoundObject* object = soundObjects_[i];
        if (object->GetOwnerMovieDef() == def) {
            // Stopping comes first, while the entries can still be matched by their pointer to
            // this object. The removal by resource above stops no channels itself.
            StopActiveSoundsOf(object);
            soundObjects_.RemoveAt(i);
            object->Detach();
        } else {
            ++i;
        }
    }
}

// Several entries may share a sound object; the first in the list answers for it in the playing
// and position queries. Null finds the first entry that has no sound object.
SpriteActiveSound* SpriteSounds::FindFirstOf(SpriteSoundObject* object) const {
    for (size_t i = 0; i < active_.GetSize(); ++i)
        if (active_[i]->soundObject == object)
            return active_[i].Get();
    return nullptr;
}

bool SpriteSounds::IsSoundObjectPlaying(SpriteSoundObject* object) const {
    SpriteActiveSound* entry = FindFirstOf(object);
    return entry && entry->channel && entry->channel->IsPlaying();
}

float SpriteSounds::GetSoundPosition(SpriteSoundObject* object) const {
    SpriteActiveSound* entry = FindFirstOf(object);
    return entry && entry->channel ? entry->channel->GetPosition() : 0.0f;
}

// The index advances only when nothing was removed. While AdvanceSounds is walking its copy, that
// copy also holds the entries, so a channel removed here from a handler is stopped once the copy
// is gone.
template <class Match> void SpriteSounds::StopMatching(Match match) {
    for (size_t i = 0; i < active_.GetSize();) {
        if (match(active_[i].Get())) {
            // The entry's destruction stops its channel.
            active_.RemoveAt(i);
        } else {
            ++i;
        }
    }
}

void SpriteSounds::StopActiveSoundsOf(SpriteSoundObject* object) {
    StopMatching([object](SpriteActiveSound* e) { return e->soundObject == object; });
}

void SpriteSounds::StopActiveSoundsByResource(Resource* resource) {
    // The test for null keeps a null resource from matching the entries that have none.
    StopMatching([resource](SpriteActiveSound* e) { return resource && e->resource.Get() == resource; });
}

void SpriteSounds::StopAllSounds() {
    StopMatching([](SpriteActiveSound*) { return true; });
}

void SpriteSounds::SetPause(bool pause) {
    for (size_t i = 0; i < active_.GetSize(); ++i)
        if (active_[i]->channel)
            active_[i]->channel->Pause(pause);
}

void SpriteSounds::ApplyVolume(float effective) {
    float value = effective;
    for (size_t i = 0; i < active_.GetSize(); ++i) {
        SpriteActiveSound* entry = active_[i].Get();
        if (entry->soundObject && entry->soundObject->HasOwnTransform())
            value = float(entry->soundObject->GetVolume()) / 100.0f;
        if (entry->channel)
            entry->channel->SetVolume(value);
    }
}

void SpriteSounds::ApplyPan(float effective) {
    float value = effective;
    for (size_t i = 0; i < active_.GetSize(); ++i) {
        SpriteActiveSound* entry = active_[i].Get();
        if (entry->soundObject && entry->soundObject->HasOwnTransform())
            value = float(entry->soundObject->GetPan()) / 100.0f;
        if (entry->channel)
            entry->channel->SetPan(value);
    }
}

// ---- The sprite's sound operations ----

namespace {

// value(record) in percent; absent counts for a sprite without a record.
template <class Value> float SpriteSoundsEffective(const Sprite* sprite, Value value, float absent) {
    // Multiplies the percentages from the sprite up to the root, as factors: a volume of 50 inside
    // a parent of 80 gives 0.5 * 0.8 = 0.4. Ancestors that are not sprites are passed over without
    // changing the product.
    float result = 1.0f;
    for (const DisplayObjectBase* o = sprite; o; o = o->GetParent()) {
        if (!o->IsSprite())
            continue;
        const SpriteSounds* record = static_cast<const Sprite*>(o)->PeekSpriteSounds();
        result *= record ? float(value(record)) / 100.0f : absent;
    }
    return result;
}

// Reaches direct children only; depth comes from the callback, which calls the child's own apply
// method. Sprites below a child that is not a sprite are not reached.
template <class Apply> void SpriteSoundsApplyToChildren(Sprite* sprite, Apply apply) {
    const DisplayList& list = sprite->GetDisplayList();
    for (size_t i = 0; i < list.GetCount(); ++i) {
        DisplayObjectBase* child = list.GetAt(i);
        if (child->IsSprite())
            apply(static_cast<Sprite*>(child));
    }
}

} // namespace

SpriteSounds* Sprite::GetSpriteSounds(bool create) {
    // A record of another class gives null even when create is true, and it is not replaced, so
    // callers must check the result.
    if (soundRecord_)
        return dynamic_cast<SpriteSounds*>(soundRecord_);
    if (!create)
        return nullptr;
    SpriteSounds* sounds = new SpriteSounds;
    // The sprite takes the record over here and deletes it later.
    if (sounds)
        SetSoundRecord(sounds);
    return sounds;
}

const SpriteSounds* Sprite::PeekSpriteSounds() const {
    return soundRecord_ ? dynamic_cast<const SpriteSounds*>(soundRecord_) : nullptr;
}

void Sprite::AddActiveSound(SoundChannel* channel, SpriteSoundObject* soundObject, SoundResource* resource) {
    // A null channel creates no record, so a sprite that never had a sound stays without one.
    SpriteSounds* sounds = channel ? GetSpriteSounds(true) : nullptr;
    if (sounds && sounds->AddActiveSound(channel, soundObject, resource))
        UpdateOptimizedPlayList(); // a stopped sprite with sounds keeps advancing
}

void Sprite::SetStreamSound(SoundChannel* channel) {
    // Clearing the stream uses an existing record but does not make one. A new stream starts at
    // the inherited volume, and the play list is updated only if the channel was not yet tracked.
    SpriteSounds* sounds = GetSpriteSounds(channel != nullptr);
    if (sounds && sounds->SetStreamSound(channel, GetEffectiveVolume()))
        UpdateOptimizedPlayList();
}

void Sprite::SetSoundTransform(int32_t volume, int32_t second, int32_t third) {
    SpriteSounds* sounds = GetSpriteSounds(true);
    if (!sounds)
        return;
    // The values must be stored first, because ApplyVolume reads them back from the records along
    // the parent chain.
    sounds->StoreSoundTransform(volume, second, third);
    ApplyVolume();
}

void Sprite::SetSoundPan(int32_t pan) {
    SpriteSounds* sounds = GetSpriteSounds(true);
    if (!sounds)
        return;
    sounds->StorePan(pan);
    ApplyPan();
}

int32_t Sprite::GetSoundVolume() const {
    const SpriteSounds* sounds = PeekSpriteSounds();
    // Without a record the volume reads as 100, which agrees with the factor of 1 such a sprite
    // has in the effective volume.
    return sounds ? sounds->GetVolume() : 100;
}

int32_t Sprite::GetSoundPan() const {
    const SpriteSounds* sounds = PeekSpriteSounds();
    return sounds ? sounds->GetPan() : 0;
}

float Sprite::GetEffectiveVolume() const {
    return SpriteSoundsEffective(
        this, [](const SpriteSounds* r) { return r->GetVolume(); }, 1.0f);
}

float Sprite::GetEffectiveSecondValue() const {
    return SpriteSoundsEffective(
        this, [](const SpriteSounds* r) { return r->GetSecondValue(); }, 1.0f);
}

float Sprite::GetEffectiveThirdValue() const {
    return SpriteSoundsEffective(
        this, [](const SpriteSounds* r) { return r->GetThirdValue(); }, 1.0f);
}

float Sprite::GetEffectivePan() const {
    return SpriteSoundsEffective(
        this, [](const SpriteSounds* r) { return r->GetPan(); }, 0.0f);
}

// Each sprite recomputes its product from its own parents, so nothing is handed down. The walk
// continues through sprites without a record, since a deeper one may have channels: with 50 here,
// no record in the child and 40 in the grandchild, the grandchild gets 0.2 if the ancestors above
// are at 100.
void Sprite::ApplyVolume() {
    if (SpriteSounds* sounds = GetSpriteSounds(false))
        sounds->ApplyVolume(GetEffectiveVolume());
    SpriteSoundsApplyToChildren(this, [](Sprite* child) { child->ApplyVolume(); });
}

void Sprite::ApplyPan() {
    if (SpriteSounds* sounds = GetSpriteSounds(false))
        sounds->ApplyPan(GetEffectivePan());
    SpriteSoundsApplyToChildren(this, [](Sprite* child) { child->ApplyPan(); });
}

} // namespace RIr
} // namespace Rediduduv
