// SpriteSounds: adding, advancing, steering and stopping a sprite's sound channels.
#include "rir/display/SpriteSounds.h"

namespace Rediduduv {
namespace RIr {

SpriteActiveSound::~SpriteActiveSound() {
    if (channel)
        channel->Stop();
    SetResource(nullptr);
}

void SpriteActiveSound::SetResource(SoundResource* newResource) {
    if (newResource == resource.Get())
        return;
    if (newResource)
        newResource->AddPlayingInstance();
    Ptr<SoundResource> old = resource;
    resource = newResource;
    if (old)
        old->RemovePlayingInstance();
}

SpriteSounds::~SpriteSounds() {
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
    entry->soundObject = soundObject;
    if (resource)
        entry->SetResource(resource);
    return added;
}

void SpriteSounds::SetStreamSound(SoundChannel* channel, float volume) {
    if (stream_ && stream_.Get() != channel)
        stream_->Stop();
    stream_ = channel;
    if (channel) {
        channel->SetVolume(volume);
        AddActiveSound(channel, nullptr, nullptr);
    }
}

void SpriteSounds::AdvanceSounds() {
    if (active_.IsEmpty())
        return;
    // A sound-complete handler may start or stop sounds: walk a copy.
    Array<Ptr<SpriteActiveSound>> working(active_);
    Array<Ptr<SpriteActiveSound>> finished;
    for (size_t i = 0; i < working.GetSize(); ++i) {
        SpriteActiveSound* entry = working[i].Get();
        if (entry->channel && entry->channel->IsPlaying())
            continue;
        if (entry->soundObject)
            entry->soundObject->OnSoundComplete();
        finished.PushBack(working[i]);
    }
    for (size_t f = 0; f < finished.GetSize(); ++f) {
        for (size_t i = 0; i < active_.GetSize(); ++i) {
            if (active_[i].Get() == finished[f].Get()) {
                active_.RemoveAt(i);
                break;
            }
        }
    }
}

void SpriteSounds::AddSoundObject(SpriteSoundObject* object) {
    if (object)
        soundObjects_.PushBack(object);
}

void SpriteSounds::RemoveSoundObject(SpriteSoundObject* object) {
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
            soundObjects_.RemoveAt(i);
            object->Detach();
        } else {
            ++i;
        }
    }
}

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

} // namespace RIr
} // namespace Rediduduv
