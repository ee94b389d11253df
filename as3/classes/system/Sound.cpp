// Sound, SoundChannel and their SoundLoadListener: loads through the asynchronous loader, plays
// on the root sprite's sound record, and the class records.
#include "as3/classes/system/Sound.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include "as3/classes/MovieRootServices.h"
#include "as3/classes/events/Event.h"
#include "as3/classes/events/EventClassTable.h"
#include "as3/classes/events/EventCreators.h"
#include "as3/classes/events/ProgressEvent.h"
#include "as3/classes/net/URLRequest.h"
#include "as3/classes/system/SoundTransform.h"
#include "as3/classes/toplevel/NativeArgs.h"
#include "as3/classes/toplevel/ToplevelClasses.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/script/NativeClass.h"
#include "kernel/log/Log.h"
#include "rir/display/DisplayObject.h"
#include "rir/display/Sprite.h"
#include "rir/load/LoadStates.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/load/http/LocationInfo.h"
#include "rir/movie/MovieImpl.h"
#include "rir/sound/AudioState.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// Script numbers to int32 by truncation toward zero; NaN and what does not fit become 0.
int32_t SoundTruncate(double v) {
    // The bounds allow for the fraction that truncation drops: 2147483647.9 gives 2147483647 and
    // -2147483648.5 gives -2147483648, while 2147483648.0 and -2147483649.0 give 0. Checking first
    // matters because converting a double that does not fit is undefined.
    if (!std::isfinite(v) || v >= 2147483648.0 || v <= -2147483649.0)
        return 0;
    return int32_t(v);
}

} // namespace

// The listener ----------------------------------------------------------------------------------

SoundLoadListener::SoundLoadListener(VM& vm, Sound* owner) : vm_(vm), owner_(owner) {
    // The movie is taken first, as the definition and the root sprite are both found through it.
    // The cast to MovieRootServices is made only for a script root of AVM version 2. Without a
    // movie the listener exists but has no sprite to play on.
    movie_ = vm.GetScriptMovie();
    if (RIr::MovieRoot* scriptRoot = movie_ ? movie_->GetScriptRoot() : nullptr)
        if (scriptRoot->GetAVMVersion() == 2)
            ownerDef_ = static_cast<MovieRootServices*>(scriptRoot)->GetRunningScriptMovieDef();
    if (auto* root = movie_ ? movie_->GetRootSprite() : nullptr) {
        // The handle is kept instead of the sprite, and GetRootSprite asks it afresh each time, so
        // a sprite that has gone shows up as null.
        rootSprite_ = root->GetHandle();
        if (RIr::SpriteSounds* sounds = root->GetSpriteSounds(true))
            sounds->AddSoundObject(this);
    }
}

// Requests are cancelled first, so the loader does not come back to an object being destroyed. The
// sound record is left while rootSprite_ is still set, because GetRootSprite needs it; only then
// are the references dropped, the sample under its mutex.
SoundLoadListener::~SoundLoadListener() {
    if (RIr::AsyncSoundLoader* loader = RIr::AsyncSoundLoader::GetInstance())
        loader->CancelRequests(this);
    if (RIr::Sprite* root = GetRootSprite())
        if (RIr::SpriteSounds* sounds = root->GetSpriteSounds(false))
            sounds->RemoveSoundObject(this);
    rootSprite_ = nullptr;
    library_ = nullptr;
    MutexLocker hold(&mutex_);
    sample_ = nullptr;
}

// Null when the handle was dropped by Detach, when its object is gone, or when the object is not a
// Sprite. Callers treat this as nothing to play on.
RIr::Sprite* SoundLoadListener::GetRootSprite() const {
    return rootSprite_ ? dynamic_cast<RIr::Sprite*>(rootSprite_->GetObject()) : nullptr;
}

// Null when the movie, its audio state or the renderer is missing; the callers here then return
// without touching the sample.
RIr::SoundRenderer* SoundLoadListener::GetRenderer() const {
    // The movie's set keeps the state (and its renderer); the look-up's reference is given back.
    Ptr<RIr::State> state = movie_ ? AdoptRef(movie_->GetState(RIr::kStateAudio)) : Ptr<RIr::State>();
    RIr::AudioState* audio = RIr::AudioState::FromState(state.Get());
    return audio ? audio->GetRenderer() : nullptr;
}

// After this GetRootSprite answers null and both ways of sending events return at once, so a late
// answer from the loader does no harm to an owner that is gone.
void SoundLoadListener::Detach() {
    rootSprite_ = nullptr;
    owner_ = nullptr;
}

// One path for the three kinds of event. An error text wins and makes type unused; otherwise
// progress, an array of loaded and total bytes in that order, makes a progress event; without
// either it is a plain event of the given type. Without an owner, or when the event can't be made,
// nothing is sent.
void SoundLoadListener::DispatchToOwner(const char* type, const char* ioErrorText, const uint32_t* progress) {
    if (!owner_)
        return;
    GCPtr<AS3Object> made;
    const RIr::ASString name = vm_.GetStringManager().CreateFromCString(type);
    const bool ok = ioErrorText ? CreateIOErrorEventObject(made, vm_, ioErrorText)
                    : progress  ? CreateProgressEventObject(made, vm_, name)
                                : CreateEventObject(made, vm_, name, false, false);
    Event* e = ok ? dynamic_cast<Event*>(made.Get()) : nullptr;
    if (!e)
        return;
    if (auto* p = progress ? dynamic_cast<ProgressEvent*>(e) : nullptr) {
        p->bytesLoaded = progress[0];
        p->bytesTotal = progress[1];
    }
    // A handler may drop the last script reference to the owner, so one is held until delivery
    // returns.
    GCPtr<> hold(owner_);
    e->SetTarget(owner_);
    EventDispatcher::DeliverToTarget(owner_, e);
}

// The event goes to the owner's last channel, the one the latest Sound::Play made, and not to the
// Sound. Nothing is sent when the owner is gone or has not played yet.
void SoundLoadListener::OnSoundComplete() {
    if (!owner_)
        return;
    EventDispatcher* channel = dynamic_cast<EventDispatcher*>(owner_->GetLastChannel());
    if (!channel)
        return;
    GCPtr<AS3Object> made;
    if (!CreateEventObject(made, vm_, vm_.GetStringManager().CreateFromCString("soundComplete"), false,
                           false))
        return;
    if (Event* e = dynamic_cast<Event*>(made.Get())) {
        GCPtr<> hold(channel);
        e->SetTarget(channel);
        EventDispatcher::DeliverToTarget(channel, e);
    }
}

// The sample is created before the lock is taken, so a slow file does not hold up readers of
// sample_. On failure the method just returns; OnLoadFinished later judges the outcome by
// HasSample.
void SoundLoadListener::LoadSound(const String& url, bool streaming) {
    RIr::SoundRenderer* renderer = GetRenderer();
    if (!renderer)
        return;
    Ptr<RIr::SoundSample> made = AdoptRef(renderer->CreateSampleFromFile(url.ToCStr(), streaming));
    if (!made)
        return;
    MutexLocker hold(&mutex_);
    sample_ = made;
}

// The loading flag goes down before any event, so a handler that calls load() again sets it anew
// and this method does not wipe it out. The library reference goes too: from here Stop finds the
// plays by listener, not by resource.
void SoundLoadListener::OnLoadFinished() {
    loading_ = false;
    library_ = nullptr;
    // Script hears the whole load at once: a listener added after load() still hears "open".
    // The owner may go with any handler: each dispatch checks it again.
    Ptr<SoundLoadListener> hold(this);
    DispatchToOwner("open", nullptr);
    if (!HasSample()) {
        DispatchToOwner("ioError", "soundIOError");
        return;
    }
    // Each getter locks and unlocks by itself, so the mutex is free while the handlers run script.
    const uint32_t counts[2] = {GetBytesLoaded(), GetBytesTotal()};
    DispatchToOwner("progress", nullptr, counts);
    DispatchToOwner("complete", nullptr);
}

// Answers one QueuePlay. The count goes down before any early return, because a request that can't
// be played is still settled; otherwise IsBusy would stay true and the Sound would keep itself
// alive.
void SoundLoadListener::PlayLoaded(int32_t startMs, int32_t loops) {
    if (queuedPlays_ > 0)
        --queuedPlays_;
    RIr::Sprite* root = GetRootSprite();
    RIr::SoundRenderer* renderer = GetRenderer();
    if (!root || !renderer)
        return;
    // Zero loops means one play. With start 1500 and loops 0 the channel gets Loop(1, 1.5, 0); a
    // negative count with start 0 skips the Loop call altogether.
    const int32_t count = loops == 0 ? 1 : loops;
    // Held to the end of the method, so sample_ can't be replaced between the test and its use.
    MutexLocker hold(&mutex_);
    if (!sample_)
        return;
    Ptr<RIr::SoundChannel> channel = AdoptRef(renderer->PlaySample(sample_.Get(), true));
    if (!channel)
        return;
    if (startMs > 0 || count > 0)
        channel->Loop(count, float(startMs) / 1000.0f, 0.0f);
    // Volume and pan are kept in percent: 50 becomes 0.5 here. Both are set before Pause(false),
    // so the first audible output already has them.
    channel->SetVolume(float(volume_) / 100.0f);
    // The pan given to play() stays; the root sprite's own pan is applied through its record.
    channel->SetPan(float(pan_) / 100.0f);
    channel->Pause(false);
    // The channel is recorded with this listener and the library resource, the two keys by which
    // Stop finds it again.
    root->AddActiveSound(channel.Get(), this, library_.Get());
}

// Gives the listener a sample at once, without the loader. A resource of another type is refused;
// one without sound info, or whose info yields no sample, leaves sample_ null while library_ is
// set.
void SoundLoadListener::AttachResource(RIr::SoundResource* resource) {
    RIr::SoundRenderer* renderer = GetRenderer();
    if (!renderer || !resource || (resource->GetResourceTypeCode() & 0xFF00) != RIr::kResourceTypeSound)
        return;
    library_ = resource;
    RIr::SoundInfo* info = resource->GetSoundInfo();
    RIr::SoundSample* made = info ? info->GetSample(renderer) : nullptr;
    MutexLocker hold(&mutex_);
    // Only the assignment is done under the lock; the resource was asked for its sample before.
    sample_ = made;
}

// Queues the load and returns; the outcome comes through OnLoadFinished. Without a root sprite
// nothing is queued and no event follows.
void SoundLoadListener::Load(const String& url, bool streaming) {
    if (!GetRootSprite())
        return;
    RIr::AsyncSoundLoader* loader = RIr::AsyncSoundLoader::GetInstance();
    if (!loader) {
        // Nothing would ever answer: the failure is told at the next frame.
        Log::LogError(GetDefaultLog(), "Sound: no sound loader for '%s'", url.ToCStr());
        // Sending the event from here would reach a Sound whose script had no chance yet to add a
        // listener. The flag also makes IsBusy true, so the Sound stays alive until UpdateSounds
        // delivers the failure.
        failPending_ = true;
        return;
    }
    String directory;
    movie_->GetMovieDirectory(&directory);
    // The url as given is the fallback when the movie makes no load states; otherwise BuildURL
    // replaces it, using the movie's directory.
    String finalUrl = url;
    if (Ptr<RIr::LoadStates> states = movie_->MakeLoadStates())
        states->BuildURL(&finalUrl, RIr::LocationInfo(RIr::LocationInfo::kUseLoad, url, directory));
    loader->QueueLoad(this, finalUrl, streaming);
    // Makes IsBusy true, which the KeepAliveWhileBusy call after each Load relies on.
    loading_ = true;
}

// The flag is cleared before the event goes out, so a handler that loads again and fails again
// sets it for the next frame. The hold keeps this listener through a handler that closes the
// Sound.
void SoundLoadListener::DeliverPendingFailure() {
    if (!failPending_)
        return;
    failPending_ = false;
    Ptr<SoundLoadListener> hold(this);
    DispatchToOwner("ioError", "soundIOError");
}

// The count covers the time between play() and PlayLoaded, when no channel exists yet. It goes up
// only when there is a loader to bring it down again.
void SoundLoadListener::QueuePlay(int32_t startMs, int32_t loops) {
    if (RIr::AsyncSoundLoader* loader = RIr::AsyncSoundLoader::GetInstance()) {
        loader->QueuePlay(this, startMs, loops);
        ++queuedPlays_;
    }
}

// The stored percent serves plays that start later, and ApplyVolume lets the root sprite bring it
// to those already running. SetPan works the same way.
void SoundLoadListener::SetVolume(int32_t volume) {
    volume_ = volume;
    if (RIr::Sprite* root = GetRootSprite())
        root->ApplyVolume();
}

void SoundLoadListener::SetPan(int32_t pan) {
    pan_ = pan;
    if (RIr::Sprite* root = GetRootSprite())
        root->ApplyPan();
}

// The record answers in seconds, script counts in milliseconds: 1.25 gives 1250. Without a root
// sprite or a sound record the position is 0.
float SoundLoadListener::GetPositionMs() const {
    RIr::Sprite* root = GetRootSprite();
    const RIr::SpriteSounds* sounds = root ? root->PeekSpriteSounds() : nullptr;
    return sounds ? sounds->GetSoundPosition(const_cast<SoundLoadListener*>(this)) * 1000.0f : 0.0f;
}

// Ends the pending work as well as the audible sound. Cancelled requests never reach
// OnLoadFinished or PlayLoaded, so the flags and the count have to be reset here, or IsBusy would
// stay true.
void SoundLoadListener::Stop() {
    if (RIr::AsyncSoundLoader* loader = RIr::AsyncSoundLoader::GetInstance())
        loader->CancelRequests(this);
    loading_ = false;
    failPending_ = false;
    queuedPlays_ = 0;
    RIr::Sprite* root = GetRootSprite();
    if (!root)
        return;
    // Plays of a library sound were recorded with its resource and are stopped by it; plays of a
    // loaded one are found by this listener.
    if (library_) {
        root->StopActiveSoundsByResource(library_.Get());
    } else if (RIr::SpriteSounds* sounds = root->GetSpriteSounds(false)) {
        sounds->StopActiveSoundsOf(this);
    }
}

// Decides how long a Sound holds itself. The flags and the count are asked first because a load,
// an untold failure or a queued play has no active channel the record could report.
bool SoundLoadListener::IsBusy() const {
    if (loading_ || failPending_ || queuedPlays_ > 0)
        return true;
    RIr::Sprite* root = GetRootSprite();
    const RIr::SpriteSounds* sounds = root ? root->PeekSpriteSounds() : nullptr;
    return sounds && sounds->IsSoundObjectPlaying(const_cast<SoundLoadListener*>(this));
}

// Locked like the other three readers below, since LoadSound and AttachResource can replace the
// sample. No sample yet reads as 0.
uint32_t SoundLoadListener::GetBytesLoaded() const {
    MutexLocker hold(&mutex_);
    return sample_ ? sample_->GetBytesLoaded() : 0;
}

uint32_t SoundLoadListener::GetBytesTotal() const {
    MutexLocker hold(&mutex_);
    return sample_ ? sample_->GetBytesTotal() : 0;
}

double SoundLoadListener::GetLengthMs() const {
    MutexLocker hold(&mutex_);
    return sample_ ? sample_->GetLengthMs() : 0.0;
}

// Tells that a sample is there, not that all its bytes have arrived.
bool SoundLoadListener::HasSample() const {
    MutexLocker hold(&mutex_);
    return sample_ != nullptr;
}

// Sound -----------------------------------------------------------------------------------------

Sound::Sound(InstanceTraits* traits) : EventDispatcher(traits) {}

namespace {
// The Sounds that hold themselves, with their machines; game thread only.
std::vector<std::pair<VM*, Sound*>> gKeptSounds;

// Does nothing for a Sound that is not in the list, so the destructor can call it after
// ReleaseKeepAlive already has.
void SoundForget(Sound* s) {
    gKeptSounds.erase(std::remove_if(gKeptSounds.begin(), gKeptSounds.end(),
                                     [s](const std::pair<VM*, Sound*>& e) { return e.second == s; }),
                      gKeptSounds.end());
}
} // namespace

// The listener is counted and may outlast the Sound, for instance while one of its own methods
// holds it, so it has to let go of its owner pointer here. The list entry is a bare pointer and
// must go as well.
Sound::~Sound() {
    SoundForget(this);
    if (listener_)
        listener_->ReleaseOwner();
}

// A Sound that script no longer refers to would be destroyed in the middle of its load or play, so
// it takes a reference to itself. The first test keeps that to one reference and one list entry; a
// call with nothing under way does nothing.
void Sound::KeepAliveWhileBusy() {
    if (keepAlive_ || !listener_ || !listener_->IsBusy())
        return;
    keepAlive_ = this;
    gKeptSounds.emplace_back(&GetVM(), this);
}

// The list entry goes first, while the object certainly still exists.
void Sound::ReleaseKeepAlive() {
    if (!keepAlive_)
        return;
    SoundForget(this);
    // May destroy this object: the last statement.
    keepAlive_ = nullptr;
}

// The per-frame step for one machine. Failures are delivered before the idle Sounds are looked
// for, because a pending failure counts as busy: a Sound whose only business was the failure is
// told and let go in the same call.
void UpdateSounds(VM& vm) {
    // Works on a copy, because a handler may play another Sound and so add to gKeptSounds during
    // the walk.
    std::vector<Sound*> mine;
    for (const std::pair<VM*, Sound*>& e : gKeptSounds)
        if (e.first == &vm)
            mine.push_back(e.second);
    // Each stays while it holds itself: a handler may close it, not destroy it.
    for (Sound* s : mine)
        if (Ptr<SoundLoadListener> l = s->GetListener())
            l->DeliverPendingFailure();
    // Collected first and released afterwards, since ReleaseKeepAlive erases from the list being
    // walked here. A closed Sound has no listener and counts as idle.
    std::vector<Sound*> idle;
    for (const std::pair<VM*, Sound*>& e : gKeptSounds)
        if (e.first == &vm && (!e.second->GetListener() || !e.second->GetListener()->IsBusy()))
            idle.push_back(e.second);
    for (Sound* s : idle)
        s->ReleaseKeepAlive();
}

// Lets go of the machine's Sounds even when they are busy, so no self-reference from this list
// remains for it. Again a copy, as each release changes the list.
void ReleaseSoundKeepAlives(VM& vm) {
    std::vector<Sound*> mine;
    for (const std::pair<VM*, Sound*>& e : gKeptSounds)
        if (e.first == &vm)
            mine.push_back(e.second);
    for (Sound* s : mine)
        s->ReleaseKeepAlive();
}

// The last channel is reported along with the base class's children, so the collector knows of
// that reference too.
void Sound::VisitChildren(GCCollector* collector, GCVisitor visitor) {
    EventDispatcher::VisitChildren(collector, visitor);
    lastChannel_.Visit(collector, visitor);
}

// Finds the exported sound that belongs to a script subclass. With Boom extending BaseSound
// extending Sound, it looks for a symbol named Boom, then BaseSound, and stops at Sound, which has
// a native class record. Without a movie definition or a match library_ stays null.
void Sound::BindLibrarySound() {
    VM& vm = GetVM();
    RIr::MovieImpl* movie = vm.GetScriptMovie();
    RIr::MovieDef* def = movie ? movie->GetMovieDef() : nullptr;
    if (!def)
        return;
    // Own and script base classes, nearest first; the native class has no symbol.
    for (Traits* t = GetTraits(); t && !static_cast<InstanceTraits*>(t)->GetClassDesc(); t = t->GetParent()) {
        Ptr<RIr::Resource> found;
        const RIr::ASString name = t->GetQualifiedName(true);
        if (movie->FindExportedResource(def, name.ToCStr(), &found) && found &&
            (found->GetResourceTypeCode() & RIr::kResourceTypeSound)) {
            library_ = static_cast<RIr::SoundResource*>(found.Get());
            return;
        }
    }
}

// The listener comes first because both the library sound and a load go through it. The library
// sound is attached even when a request is given; the sample the request brings then takes its
// place.
void Sound::Construct(uint32_t argc, AS3Value* argv) {
    listener_ = AdoptRef(new SoundLoadListener(GetVM(), this));
    if (!library_)
        BindLibrarySound();
    if (library_ && listener_)
        listener_->AttachResource(library_.Get());
    URLRequest* request = argc > 0 ? URLRequest::FromValue(argv[0]) : nullptr;
    if (!request || !listener_)
        return;
    url_ = String(request->GetUrl().ToCStr());
    // A positive buffer time asks for streaming. Without a context streaming_ keeps its value.
    if (SoundLoaderContext* context = argc > 1 ? SoundLoaderContext::FromValue(argv[1]) : nullptr)
        streaming_ = context->GetBufferTime() > 0.0;
    listener_->Load(url_, streaming_);
    KeepAliveWhileBusy();
}

// An argument that is no URLRequest leaves the previous url in place, and that one is loaded
// again. After Close there is no listener and the call does nothing.
void Sound::Load(const AS3Value& requestValue, const AS3Value& contextValue) {
    if (!listener_)
        return;
    if (URLRequest* request = URLRequest::FromValue(requestValue))
        url_ = String(request->GetUrl().ToCStr());
    if (SoundLoaderContext* context = SoundLoaderContext::FromValue(contextValue))
        streaming_ = context->GetBufferTime() > 0.0;
    listener_->Load(url_, streaming_);
    KeepAliveWhileBusy();
}

// Makes the channel at once and leaves the sound itself to the queue, so play() can be called
// before the load has finished. False means no channel could be made; a null result with true
// means there was nothing to play.
bool Sound::Play(double startTime, int32_t loops, const AS3Value& transform, AS3Value& result) {
    VM& vm = GetVM();
    // A start past the end of a sound already there plays nothing.
    if (listener_ && listener_->HasSample() && startTime > listener_->GetLengthMs()) {
        result.SetNull();
        return true;
    }
    GCPtr<AS3Object> made;
    if (!vm.ConstructByClassName(made, "flash.media.SoundChannel", 0, nullptr) || !made)
        return false;
    SoundChannelObject* channel = dynamic_cast<SoundChannelObject*>(made.Get());
    if (!channel)
        return false;
    // All channels of a Sound share its one listener, so volume, pan, position and stop on a
    // channel act on the Sound's plays together.
    channel->SetListener(listener_.Get());
    // Set before the play is queued, so that OnSoundComplete finds the channel for its event.
    lastChannel_ = made;
    if (listener_) {
        // The order matters: the queued play is what makes IsBusy true for KeepAliveWhileBusy.
        listener_->QueuePlay(SoundTruncate(startTime), loops);
        KeepAliveWhileBusy();
    }
    // Script's fractions become whole percent by truncation: 0.555 gives 55. Without a transform
    // the volume and pan of the listener stay as an earlier play left them.
    if (SoundTransform* t = SoundTransform::FromValue(transform); t && channel->GetListener()) {
        channel->GetListener()->SetVolume(SoundTruncate(t->Volume() * 100.0));
        channel->GetListener()->SetPan(SoundTruncate(t->Pan() * 100.0));
    }
    result.SetObject(made);
    return true;
}

// Stop needs the listener's root sprite, so it comes before the owner is released. Afterwards the
// byte counts and the length read as 0, and url keeps its last value.
void Sound::Close() {
    if (!listener_)
        return;
    listener_->Stop();
    listener_->ReleaseOwner();
    listener_ = nullptr;
}

// The dynamic_cast also accepts script subclasses of Sound, since MakeSubclassInstance builds them
// on this same class.
Sound* Sound::FromValue(const AS3Value& value) {
    if (!value.IsObject() || !value.AsObject())
        return nullptr;
    return dynamic_cast<Sound*>(static_cast<AS3Object*>(value.AsObject()));
}

SoundChannelObject* SoundChannelObject::FromValue(const AS3Value& value) {
    if (!value.IsObject() || !value.AsObject())
        return nullptr;
    return dynamic_cast<SoundChannelObject*>(static_cast<AS3Object*>(value.AsObject()));
}

// Thunks ----------------------------------------------------------------------------------------

namespace {

// On a receiver that is no Sound this raises a TypeError and returns null; the thunks then return
// without setting a result.
Sound* SoundSelf(VM& vm, const AS3Value& self) {
    Sound* s = Sound::FromValue(self);
    if (!s)
        vm.ThrowError(ErrorClass::kTypeError, 1034);
    return s;
}

SoundChannelObject* ChannelSelf(VM& vm, const AS3Value& self) {
    SoundChannelObject* c = SoundChannelObject::FromValue(self);
    if (!c)
        vm.ThrowError(ErrorClass::kTypeError, 1034);
    return c;
}

void SoundWarn(const char* text) {
    Log::LogMessageById(&kLogTypeScriptWarning, "%s", text);
}

void SoundThunkBytesLoaded(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (Sound* s = SoundSelf(vm, self))
        result.SetUInt(s->GetListener() ? s->GetListener()->GetBytesLoaded() : 0);
}
// The total is handed to script as an int, unlike bytesLoaded, which is a uint.
void SoundThunkBytesTotal(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (Sound* s = SoundSelf(vm, self))
        result.SetInt(s->GetListener() ? int32_t(s->GetListener()->GetBytesTotal()) : 0);
}
void SoundThunkLength(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (Sound* s = SoundSelf(vm, self))
        result.SetNumber(s->GetListener() ? s->GetListener()->GetLengthMs() : 0.0);
}
void SoundThunkUrl(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    Sound* s = SoundSelf(vm, self);
    if (!s)
        return;
    // A Sound never given a request (a library sound) has no url.
    if (s->GetUrl().IsEmpty())
        result.SetNull();
    else
        NativeArgs::SetString(vm, result, s->GetUrl().ToCStr());
}
void SoundThunkIsURLInaccessible(VM&, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    // Every url this host loads is a local file the movie may read.
    result.SetBool(false);
}
// The getters without a result of their own warn and return a fixed value; they don't look at the
// receiver, so they raise no error for it.
void SoundThunkId3(VM&, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    SoundWarn("The method Sound::id3Get() is not implemented\n");
    result.SetNull();
}
void SoundThunkIsBuffering(VM&, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    SoundWarn("The method Sound::isBufferingGet() is not implemented\n");
    result.SetBool(false);
}
void SoundThunkClose(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value*) {
    if (Sound* s = SoundSelf(vm, self))
        s->Close();
}
void SoundThunkLoad(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    if (Sound* s = SoundSelf(vm, self))
        s->Load(NativeArgs::Get(argc, argv, 0), NativeArgs::Get(argc, argv, 1));
}
void SoundThunkPlay(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    Sound* s = SoundSelf(vm, self);
    double start = 0.0;
    int32_t loops = 0;
    // The arguments are converted left to right, and the first failure ends the call before
    // anything is queued. Missing arguments keep start 0 and loops 0, which PlayLoaded turns into
    // one play from the beginning.
    if (!s || (argc > 0 && !argv[0].ToNumber(start)) || (argc > 1 && !argv[1].ToInt32(loops)))
        return;
    s->Play(start, loops, NativeArgs::Get(argc, argv, 2), result);
}

void ChannelThunkLeftPeak(VM&, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    SoundWarn("The method SoundChannel::leftPeakGet() is not implemented\n");
    result.SetNumber(NAN);
}
void ChannelThunkRightPeak(VM&, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    SoundWarn("The method SoundChannel::rightPeakGet() is not implemented\n");
    result.SetNumber(NAN);
}
// A channel without a listener reads as position 0.
void ChannelThunkPosition(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (SoundChannelObject* c = ChannelSelf(vm, self))
        result.SetNumber(c->GetListener() ? double(c->GetListener()->GetPositionMs()) : 0.0);
}
void ChannelThunkGetTransform(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    SoundChannelObject* c = ChannelSelf(vm, self);
    if (!c)
        return;
    SoundLoadListener* l = c->GetListener();
    // The reverse of the conversion in the setter: 55 percent is read back as 0.55. Without a
    // listener script gets full volume and a centred pan.
    MakeSoundTransform(vm, l ? double(l->GetVolume()) / 100.0 : 1.0, l ? double(l->GetPan()) / 100.0 : 0.0,
                       result);
}
// A value that is no SoundTransform is ignored without an error. The numbers are copied, so
// changing the transform object later has no effect until it is assigned again.
void ChannelThunkSetTransform(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    SoundChannelObject* c = ChannelSelf(vm, self);
    SoundTransform* t = SoundTransform::FromValue(NativeArgs::Get(argc, argv, 0));
    if (!c || !t || !c->GetListener())
        return;
    c->GetListener()->SetVolume(SoundTruncate(t->Volume() * 100.0));
    c->GetListener()->SetPan(SoundTruncate(t->Pan() * 100.0));
}
// Through the shared listener this ends the other plays of the same Sound too, along with a load
// still under way.
void ChannelThunkStop(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value*) {
    if (SoundChannelObject* c = ChannelSelf(vm, self))
        if (c->GetListener())
            c->GetListener()->Stop();
}

// Creation and construction are separate steps: MakeInstance builds the native object, and
// RunConstructor later creates its listener through Sound::Construct.
class SoundTraits : public InstanceTraits {
public:
    SoundTraits(VM& vm, const NativeClassDesc& desc) : InstanceTraits(vm, desc) {}
    bool MakeInstance(AS3Value& out) override {
        void* block = AllocInstance();
        if (!block)
            return false;
        // The new object already carries the reference it was created with, and out takes that one
        // over; adding another would leave the object with one too many.
        out.SetObjectNoAddRef(::new (block) Sound(this));
        return true;
    }
    // For script classes extending Sound: layout is the subclass's own traits, which
    // BindLibrarySound later starts its walk from.
    bool MakeSubclassInstance(InstanceTraits* layout, AS3Value& out) override {
        return MakeNativeSubclassInstance<Sound>(layout, out);
    }
    void RunConstructor(AS3Object* object, uint32_t argc, AS3Value* argv) override {
        if (Sound* s = dynamic_cast<Sound*>(object))
            s->Construct(argc, argv);
    }
};

class SoundChannelTraits : public InstanceTraits {
public:
    SoundChannelTraits(VM& vm, const NativeClassDesc& desc) : InstanceTraits(vm, desc) {}
    bool MakeInstance(AS3Value& out) override {
        void* block = AllocInstance();
        if (!block)
            return false;
        out.SetObjectNoAddRef(::new (block) SoundChannelObject(this));
        return true;
    }
    bool MakeSubclassInstance(InstanceTraits* layout, AS3Value& out) override {
        return MakeNativeSubclassInstance<SoundChannelObject>(layout, out);
    }
    // Nothing to construct: Sound::Play attaches the listener after creation, and a channel made
    // by script itself has none and answers with the defaults.
    void RunConstructor(AS3Object*, uint32_t, AS3Value*) override {}
};

// The parent class has to be there before this one is built; without it there is no Sound class
// and the result is null. MakeSoundChannelClass follows the same rule.
ClassTraits* MakeSoundClass(VM& vm, const NativeClassDesc& desc) {
    if (!FindEventClass(vm, "EventDispatcher"))
        return nullptr;
    return MakeNativeClassOf<NativeClass, SoundTraits>(vm, desc);
}

ClassTraits* MakeSoundChannelClass(VM& vm, const NativeClassDesc& desc) {
    if (!FindEventClass(vm, "EventDispatcher"))
        return nullptr;
    return MakeNativeClassOf<NativeClass, SoundChannelTraits>(vm, desc);
}

// The two numbers are the fewest and the most arguments: a getter takes none and a setter exactly
// one.
constexpr uint32_t kSoundGet = PackMethod(NativeMethodDesc::kGetter, 0, 0);
constexpr uint32_t kSoundPut = PackMethod(NativeMethodDesc::kSetter, 1, 1);
#define RD_SND(thunk, name, packed)                                                                          \
    { thunk, nullptr, name, nullptr, packed, nullptr }

// By these limits load() needs its request and may take a context, while play() can do without all
// three of its arguments.
const NativeMethodDesc kSoundMethods[] = {
    RD_SND(SoundThunkBytesLoaded, "bytesLoaded", kSoundGet),
    RD_SND(SoundThunkBytesTotal, "bytesTotal", kSoundGet),
    RD_SND(SoundThunkId3, "id3", kSoundGet),
    RD_SND(SoundThunkIsBuffering, "isBuffering", kSoundGet),
    RD_SND(SoundThunkIsURLInaccessible, "isURLInaccessible", kSoundGet),
    RD_SND(SoundThunkLength, "length", kSoundGet),
    RD_SND(SoundThunkUrl, "url", kSoundGet),
    RD_SND(SoundThunkClose, "close", PackMethod(NativeMethodDesc::kMethod, 0, 0)),
    RD_SND(SoundThunkLoad, "load", PackMethod(NativeMethodDesc::kMethod, 1, 2)),
    RD_SND(SoundThunkPlay, "play", PackMethod(NativeMethodDesc::kMethod, 0, 3)),
};
// The name soundTransform is listed twice, once as getter and once as setter; the kind in the
// packed word tells them apart.
const NativeMethodDesc kSoundChannelMethods[] = {
    RD_SND(ChannelThunkLeftPeak, "leftPeak", kSoundGet),
    RD_SND(ChannelThunkRightPeak, "rightPeak", kSoundGet),
    RD_SND(ChannelThunkPosition, "position", kSoundGet),
    RD_SND(ChannelThunkGetTransform, "soundTransform", kSoundGet),
    RD_SND(ChannelThunkSetTransform, "soundTransform", kSoundPut),
    RD_SND(ChannelThunkStop, "stop", PackMethod(NativeMethodDesc::kMethod, 0, 0)),
};
#undef RD_SND

const NativeTypeDesc kSoundParentName = {
    NativeTypeDesc::kFlagPresent, 0, 0, 0, 0, 0, 0, "EventDispatcher", "flash.events", nullptr,
    kToplevelNoInterfaces};

// The size and the method count are 16-bit fields, so both must stay below 65536. The count is
// derived from the table, so a method added there needs no change here.
const NativeTypeDesc kSoundType = {NativeTypeDesc::kFlagPresent,
                                   uint16_t(sizeof(Sound)),
                                   0,
                                   0,
                                   uint16_t(sizeof kSoundMethods / sizeof kSoundMethods[0]),
                                   0,
                                   0,
                                   "Sound",
                                   "flash.media",
                                   &kSoundParentName,
                                   kToplevelNoInterfaces};
// Final, unlike Sound, whose script subclasses carry the library sounds.
const NativeTypeDesc kSoundChannelType = {
    NativeTypeDesc::kFlagPresent | NativeTypeDesc::kFlagFinal,
    uint16_t(sizeof(SoundChannelObject)),
    0,
    0,
    uint16_t(sizeof kSoundChannelMethods / sizeof kSoundChannelMethods[0]),
    0,
    0,
    "SoundChannel",
    "flash.media",
    &kSoundParentName,
    kToplevelNoInterfaces};

} // namespace

const NativeClassDesc kSoundClassDesc = {&kSoundType, MakeSoundClass, nullptr,
                                         nullptr,     kSoundMethods,  nullptr};
const NativeClassDesc kSoundChannelClassDesc = {
    &kSoundChannelType, MakeSoundChannelClass, nullptr, nullptr, kSoundChannelMethods, nullptr};

} // namespace AS3
} // namespace Rediduduv
