// The audio bridges: natives over the audio objects and the callbacks posted for script.
#include "bridge/audio/NativeOverrideAudio.h"

#include "bridge/NativeOverrideManager.h"
#include "bridge/ValueJson.h"
#include "bridge/audio/IAudioSystem.h"
#include "rir/load/data/MovieDef.h"
#include "rir/movie/MovieImpl.h"

namespace Rediduduv {

namespace {

// A null manager gives a null system, which each ctorNative tests before it creates an object.
IAudioSystem* AudioSystemOf(NativeOverrideManager* manager) {
    return manager ? manager->getAudioSystem() : nullptr;
}

} // namespace

// Installs no natives and makes no audio object. The bank, fader group and event bridges each
// fetch the system from the manager themselves.
NativeOverrideAudioSystem::NativeOverrideAudioSystem(NativeOverrideManager* manager, RaReroriAppBase* app,
                                                     RIr::MovieImpl* movie, const RIr::Value& scriptObject)
    : AbstractNativeOverride(manager, app, movie, scriptObject, "AudioSystem"),
      system_(AudioSystemOf(manager)) {
    (void)system_;
}

NativeOverrideAudioLoadable::NativeOverrideAudioLoadable(NativeOverrideManager* manager, RaReroriAppBase* app,
                                                         RIr::MovieImpl* movie,
                                                         const RIr::Value& scriptObject,
                                                         const char* className)
    : AbstractNativeOverride(manager, app, movie, scriptObject, className), system_(AudioSystemOf(manager)) {
    // The dispose of each subclass overwrites this with a default Value, which lets go of the
    // script object.
    storeScriptObject(scriptObject);
}

// The mixer's objects call their completion from inside load or unload; posting it lets the native
// return to script before the callback runs. The closure holds this, so dispose has to remove
// posted work before the bridge goes. It also keeps the bare callback pointer, not a copy of the
// text: pass string literals, as the callers here do.
void NativeOverrideAudioLoadable::postResult(const char* callback, bool success) {
    postToGameThread([this, callback, success]() {
        RIr::Value arg = RIr::Value::Boolean(success);
        invokeCallback(callback, &arg, 1);
    });
}

// ---- Bank ----------------------------------------------------------------------------------------

NativeOverrideAudioBank::NativeOverrideAudioBank(NativeOverrideManager* manager, RaReroriAppBase* app,
                                                 RIr::MovieImpl* movie, const RIr::Value& scriptObject)
    : NativeOverrideAudioLoadable(manager, app, movie, scriptObject, "AudioBank") {
    // The strings are the names script calls. loadNative and unloadNative do nothing until
    // ctorNative has made a bank.
    installMethod("ctorNative", &NativeOverrideAudioBank::ctorNative);
    installMethod("disposeNative", &NativeOverrideAudioBank::disposeNative);
    installMethod("loadNative", &NativeOverrideAudioBank::loadNative);
    installMethod("unloadNative", &NativeOverrideAudioBank::unloadNative);
}

// Script may have called disposeNative already; a second dispose finds an empty bank_ and repeats
// the rest without effect.
NativeOverrideAudioBank::~NativeOverrideAudioBank() {
    dispose();
}

// The bank goes first, so that anything it posts up to its end is still caught by removePosted.
// The script object is dropped last, once no posted callback is left to need it.
void NativeOverrideAudioBank::dispose() {
    bank_.reset();
    removePosted();
    storeScriptObject(RIr::Value());
}

// Bank names are relative to the directory of the movie's file. With a directory of "ui/hud" and a
// name of "sfx" the bank gets "ui/hud/sfx", from which MixerAudioBank makes "ui/hud/sfx.bank" and
// "ui/hud/sfx.strings.bank". Without a name or a system no bank is made.
void NativeOverrideAudioBank::ctorNative(const RIr::HostCallParams& params) {
    std::string name;
    if (!argString(params, 0, "ctorNative", name) || !system_)
        return;
    RIr::MovieDef* def = movie_ ? movie_->GetMovieDef() : nullptr;
    const char* url = def ? def->GetFileURL() : nullptr;
    // The new bank is created before reset deletes an earlier one, so a second ctorNative replaces
    // the bank.
    bank_.reset(system_->createBank(pathDirectory(url ? url : "") + "/" + name));
}

void NativeOverrideAudioBank::disposeNative(const RIr::HostCallParams& params) {
    (void)params;
    dispose();
}

// The result reaches script later as onLoadComplete with a boolean. With no bank nothing is posted
// either, so script gets no callback at all.
void NativeOverrideAudioBank::loadNative(const RIr::HostCallParams& params) {
    (void)params;
    if (bank_)
        bank_->load(completion("onLoadComplete"));
}

void NativeOverrideAudioBank::unloadNative(const RIr::HostCallParams& params) {
    (void)params;
    if (bank_)
        bank_->unload(completion("onUnloadComplete"));
}

// ---- Fader group ---------------------------------------------------------------------------------

NativeOverrideAudioFaderGroup::NativeOverrideAudioFaderGroup(NativeOverrideManager* manager,
                                                             RaReroriAppBase* app, RIr::MovieImpl* movie,
                                                             const RIr::Value& scriptObject)
    : NativeOverrideAudioLoadable(manager, app, movie, scriptObject, "AudioFaderGroup") {
    installMethod("ctorNative", &NativeOverrideAudioFaderGroup::ctorNative);
    installMethod("disposeNative", &NativeOverrideAudioFaderGroup::disposeNative);
    installMethod("loadNative", &NativeOverrideAudioFaderGroup::loadNative);
    installMethod("unloadNative", &NativeOverrideAudioFaderGroup::unloadNative);
    installMethod("setVolumeNative", &NativeOverrideAudioFaderGroup::setVolumeNative);
    installMethod("getVolumeNative", &NativeOverrideAudioFaderGroup::getVolumeNative);
}

NativeOverrideAudioFaderGroup::~NativeOverrideAudioFaderGroup() {
    dispose();
}

// Same order as for the bank. The mixer's fader group does nothing on destruction, so a volume
// already set on the VCA is not put back.
void NativeOverrideAudioFaderGroup::dispose() {
    group_.reset();
    removePosted();
    storeScriptObject(RIr::Value());
}

// Unlike a bank name, this one gets no movie directory: a VCA is addressed inside the event layer,
// not by file.
void NativeOverrideAudioFaderGroup::ctorNative(const RIr::HostCallParams& params) {
    std::string name;
    if (!argString(params, 0, "ctorNative", name) || !system_)
        return;
    group_.reset(system_->createFaderGroup(name));
}

void NativeOverrideAudioFaderGroup::disposeNative(const RIr::HostCallParams& params) {
    (void)params;
    dispose();
}

// onLoadComplete carries false when the event layer has no VCA of that name; the volume natives
// then have no effect.
void NativeOverrideAudioFaderGroup::loadNative(const RIr::HostCallParams& params) {
    (void)params;
    if (group_)
        group_->load(completion("onLoadComplete"));
}

void NativeOverrideAudioFaderGroup::unloadNative(const RIr::HostCallParams& params) {
    (void)params;
    if (group_)
        group_->unload(completion("onUnloadComplete"));
}

// An argument that cannot be read leaves the volume as it was. The number is narrowed to float and
// not clamped here.
void NativeOverrideAudioFaderGroup::setVolumeNative(const RIr::HostCallParams& params) {
    double volume = 0;
    if (group_ && argNumber(params, 0, "setVolumeNative", volume))
        group_->setVolume(float(volume));
}

// Without a group the result is not written at all; with a group that is not loaded script reads
// 0.
void NativeOverrideAudioFaderGroup::getVolumeNative(const RIr::HostCallParams& params) {
    if (group_)
        *params.result = RIr::Value::Number(double(group_->getVolume()));
}

// ---- Event ---------------------------------------------------------------------------------------

NativeOverrideAudioEvent::NativeOverrideAudioEvent(NativeOverrideManager* manager, RaReroriAppBase* app,
                                                   RIr::MovieImpl* movie, const RIr::Value& scriptObject)
    : NativeOverrideAudioLoadable(manager, app, movie, scriptObject, "AudioEvent") {
    // Apart from disposeNative, each of the other natives tests event_ first, so ctorNative has to
    // come before they do anything.
    installMethod("ctorNative", &NativeOverrideAudioEvent::ctorNative);
    installMethod("disposeNative", &NativeOverrideAudioEvent::disposeNative);
    installMethod("loadNative", &NativeOverrideAudioEvent::loadNative);
    installMethod("unloadNative", &NativeOverrideAudioEvent::unloadNative);
    installMethod("playNative", &NativeOverrideAudioEvent::playNative);
    installMethod("stopNative", &NativeOverrideAudioEvent::stopNative);
    installMethod("setPausedNative", &NativeOverrideAudioEvent::setPausedNative);
    installMethod("getPausedNative", &NativeOverrideAudioEvent::getPausedNative);
    installMethod("setVolumeNative", &NativeOverrideAudioEvent::setVolumeNative);
    installMethod("getVolumeNative", &NativeOverrideAudioEvent::getVolumeNative);
    installMethod("setPositionNative", &NativeOverrideAudioEvent::setPositionNative);
    installMethod("getPositionNative", &NativeOverrideAudioEvent::getPositionNative);
    installMethod("setParameterValueNative", &NativeOverrideAudioEvent::setParameterValueNative);
    installMethod("getParameterValueNative", &NativeOverrideAudioEvent::getParameterValueNative);
    installMethod("getPlaybackStateNative", &NativeOverrideAudioEvent::getPlaybackStateNative);
}

// The delegates and the posted closures hold this, so they must be gone before the members are
// destroyed.
NativeOverrideAudioEvent::~NativeOverrideAudioEvent() {
    dispose();
}

// The event keeps bare pointers to the delegates, so each is unregistered before it is deleted.
// This must also run while event_ still exists, since the removers came from it. Emptying each
// remover makes a repeated call do nothing.
void NativeOverrideAudioEvent::detachDelegates() {
    // The removers wait for a notification in progress, so no delegate runs once they return.
    if (removePlaybackDone_) {
        removePlaybackDone_();
        removePlaybackDone_ = nullptr;
    }
    playbackDone_.reset();
    if (removeTimelineMarker_) {
        removeTimelineMarker_();
        removeTimelineMarker_ = nullptr;
    }
    timelineMarker_.reset();
    if (removeBeat_) {
        removeBeat_();
        removeBeat_ = nullptr;
    }
    beat_.reset();
}

// Detaching comes first because the delegates post from the mixing thread. Only when they are
// silent does removePosted leave a queue that no new closure holding this can enter; the other way
// round, a beat arriving in between would stay queued for a deleted bridge.
void NativeOverrideAudioEvent::dispose() {
    detachDelegates();
    event_.reset();
    removePosted();
    storeScriptObject(RIr::Value());
}

// Creates the event and hooks up its three notifications. Nothing plays yet: loadNative has to
// make the instance first. When the arguments, the system or the creation fail, an earlier event
// stays as it was, with its delegates.
void NativeOverrideAudioEvent::ctorNative(const RIr::HostCallParams& params) {
    std::string name;
    if (!argString(params, 0, "ctorNative", name) || !system_)
        return;
    IAudioEvent* event = system_->createEvent(name);
    if (!event)
        return;
    // A second construction replaces the first event and its delegates.
    detachDelegates();
    event_.reset(event);
    // The boolean here is not a success flag: onPlaybackDone gets true when the end follows
    // stopNative and false when the event ran out by itself. The delegate runs on the mixing
    // thread and does no more than post.
    playbackDone_ = std::make_unique<IAudioEvent::PlaybackDoneLambdaDelegate>(
        [this](bool stopRequested) { postResult("onPlaybackDone", stopRequested); });
    removePlaybackDone_ = event_->addPlaybackDoneDelegate(playbackDone_.get());
    timelineMarker_ = std::make_unique<IAudioEvent::TimelineMarkerLambdaDelegate>(
        [this](std::string path, IAudioEvent::TimelineMarkerData* data) {
            (void)path;
            if (!data)
                return;
            // The record is copied into the closure, since the pointer is good only during the
            // notification. Script values are built inside the closure because the movie belongs
            // to the game thread.
            postToGameThread([this, marker = *data]() {
                RIr::Value object, text;
                movie_->CreateObject(&object);
                // If the movie gives no object, the marker is dropped and script is not called.
                if (!isObjectKind(object) || !object.GetObjectInterface())
                    return;
                movie_->CreateString(&text, marker.name.c_str());
                object.GetObjectInterface()->SetMember(object.GetPayload(), "name", text);
                object.GetObjectInterface()->SetMember(object.GetPayload(), "position",
                                                       RIr::Value::Int(marker.position));
                invokeCallback("onTimelineMarker", &object, 1);
            });
        });
    removeTimelineMarker_ = event_->addTimelineMarkerDelegate(timelineMarker_.get());
    beat_ = std::make_unique<IAudioEvent::BeatLambdaDelegate>(
        [this](std::string path, IAudioEvent::BeatData* data) {
            (void)path;
            if (!data)
                return;
            // Copied and posted in the same way as a marker. Bar 3, beat 2 at 4500 ms with tempo
            // 120 in 4/4 arrives as {bar: 3, beat: 2, position: 4500, tempo: 120,
            // timesignatureupper: 4, timesignaturelower: 4}.
            postToGameThread([this, beat = *data]() {
                RIr::Value object;
                movie_->CreateObject(&object);
                RIr::Value::ObjectInterface* objects = object.GetObjectInterface();
                if (!isObjectKind(object) || !objects)
                    return;
                const uint64_t o = object.GetPayload();
                objects->SetMember(o, "bar", RIr::Value::Int(beat.bar));
                objects->SetMember(o, "beat", RIr::Value::Int(beat.beat));
                objects->SetMember(o, "position", RIr::Value::Int(beat.position));
                // Tempo is the one fractional field, so it goes as a Number while the others go as
                // Int.
                objects->SetMember(o, "tempo", RIr::Value::Number(double(beat.tempo)));
                objects->SetMember(o, "timesignatureupper", RIr::Value::Int(beat.timesignatureupper));
                objects->SetMember(o, "timesignaturelower", RIr::Value::Int(beat.timesignaturelower));
                invokeCallback("onBeat", &object, 1);
            });
        });
    // Each remover is kept beside its delegate, for detachDelegates to call.
    removeBeat_ = event_->addBeatDelegate(beat_.get());
}

void NativeOverrideAudioEvent::disposeNative(const RIr::HostCallParams& params) {
    (void)params;
    dispose();
}

// A repeated load swaps in a new instance but keeps the delegates, which are registered on the
// event object and not on the instance.
void NativeOverrideAudioEvent::loadNative(const RIr::HostCallParams& params) {
    (void)params;
    if (event_)
        event_->load(completion("onLoadComplete"));
}

// Only the instance goes. The event and its delegates stay, so loadNative can be called again
// without another ctorNative.
void NativeOverrideAudioEvent::unloadNative(const RIr::HostCallParams& params) {
    (void)params;
    if (event_)
        event_->unload(completion("onUnloadComplete"));
}

// Has no effect and gives no callback before a successful load. It also clears an earlier stop
// request, so the next onPlaybackDone tells how this run ended.
void NativeOverrideAudioEvent::playNative(const RIr::HostCallParams& params) {
    (void)params;
    if (event_)
        event_->start();
}

// Makes the onPlaybackDone that follows carry true.
void NativeOverrideAudioEvent::stopNative(const RIr::HostCallParams& params) {
    (void)params;
    if (event_)
        event_->stop();
}

void NativeOverrideAudioEvent::setPausedNative(const RIr::HostCallParams& params) {
    bool paused = false;
    if (event_ && argBool(params, 0, "setPausedNative", paused))
        event_->setPaused(paused);
}

// False also covers an event that is not loaded.
void NativeOverrideAudioEvent::getPausedNative(const RIr::HostCallParams& params) {
    if (event_)
        *params.result = RIr::Value::Boolean(event_->getPaused());
}

void NativeOverrideAudioEvent::setVolumeNative(const RIr::HostCallParams& params) {
    double volume = 0;
    if (event_ && argNumber(params, 0, "setVolumeNative", volume))
        event_->setVolume(float(volume));
}

void NativeOverrideAudioEvent::getVolumeNative(const RIr::HostCallParams& params) {
    if (event_)
        *params.result = RIr::Value::Number(double(event_->getVolume()));
}

// Milliseconds on the timeline, with the fraction cut off: 1500.9 becomes 1500.
void NativeOverrideAudioEvent::setPositionNative(const RIr::HostCallParams& params) {
    double position = 0;
    if (event_ && argNumber(params, 0, "setPositionNative", position))
        event_->setTimelinePosition(int32_t(position));
}

// 0 means the start of the timeline as well as an event that is not loaded.
void NativeOverrideAudioEvent::getPositionNative(const RIr::HostCallParams& params) {
    if (event_)
        *params.result = RIr::Value::Int(event_->getTimelinePosition());
}

// Both arguments must be readable before the event is touched; a bad name skips the number as
// well.
void NativeOverrideAudioEvent::setParameterValueNative(const RIr::HostCallParams& params) {
    std::string name;
    double value = 0;
    if (event_ && argString(params, 0, "setParameterValueNative", name) &&
        argNumber(params, 1, "setParameterValueNative", value))
        event_->setParameterValue(name, float(value));
}

// An unknown parameter and one set to 0 can both read as 0, since a failed query gives 0.
void NativeOverrideAudioEvent::getParameterValueNative(const RIr::HostCallParams& params) {
    std::string name;
    if (event_ && argString(params, 0, "getParameterValueNative", name))
        *params.result = RIr::Value::Number(double(event_->getParameterValue(name)));
}

// The number is the index, so the texts must keep the order of PlaybackState: 0 gives "playing", 2
// gives "stopped", while -1 or 5 gives "invalid". A new state needs its text here and a higher
// bound.
const char* NativeOverrideAudioEvent::playbackStateText(int state) {
    static const char* const kTexts[] = {"playing", "sustaining", "stopped", "starting", "stopping"};
    return state >= 0 && state < 5 ? kTexts[state] : "invalid";
}

// The string is created by the movie straight into the result; without an event the result is left
// unwritten.
void NativeOverrideAudioEvent::getPlaybackStateNative(const RIr::HostCallParams& params) {
    if (event_)
        movie_->CreateString(params.result, playbackStateText(int(event_->getPlaybackState())));
}

} // namespace Rediduduv
