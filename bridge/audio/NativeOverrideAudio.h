// The audio bridges "AudioSystem", "AudioBank", "AudioEvent" and "AudioFaderGroup": each makes its
// audio object on "ctorNative", forwards the other natives to it, and reports completions and
// event notifications to script through the game-thread queue. Game thread, except the event
// delegates, which only copy and post.
#pragma once

#include <functional>
#include <memory>

#include "bridge/AbstractNativeOverride.h"
#include "bridge/audio/IAudioBank.h"
#include "bridge/audio/IAudioEvent.h"
#include "bridge/audio/IAudioFaderGroup.h"

namespace Rediduduv {

class IAudioSystem;

class NativeOverrideAudioSystem : public AbstractNativeOverride {
public:
    NativeOverrideAudioSystem(NativeOverrideManager* manager, RaReroriAppBase* app, RIr::MovieImpl* movie,
                              const RIr::Value& scriptObject);

private:
    // Borrowed from the manager and not deleted here; null when there is no manager.
    IAudioSystem* system_;
};

// Shared by the bank and the fader group: load and unload with their completion callbacks.
class NativeOverrideAudioLoadable : public AbstractNativeOverride {
public:
    // The event bridge derives from this class too. className is passed on to the base together
    // with the script object.
    NativeOverrideAudioLoadable(NativeOverrideManager* manager, RaReroriAppBase* app, RIr::MovieImpl* movie,
                                const RIr::Value& scriptObject, const char* className);

protected:
    // Posts callback (success) for the next drain.
    void postResult(const char* callback, bool success);
    // Wraps postResult for one load or unload. The function holds this, so the audio object that
    // receives it must not call it after the bridge is gone; dispose deletes that object first.
    std::function<void(bool)> completion(const char* callback) {
        return [this, callback](bool success) { postResult(callback, success); };
    }

    // Borrowed from the manager; the subclasses test it for null in ctorNative.
    IAudioSystem* system_;
};

// Holds at most one bank, from ctorNative until disposeNative or destruction. After disposeNative,
// load and unload do nothing.
class NativeOverrideAudioBank : public NativeOverrideAudioLoadable {
public:
    NativeOverrideAudioBank(NativeOverrideManager* manager, RaReroriAppBase* app, RIr::MovieImpl* movie,
                            const RIr::Value& scriptObject);
    ~NativeOverrideAudioBank() override;

    void ctorNative(const RIr::HostCallParams& params);
    void disposeNative(const RIr::HostCallParams& params);
    void loadNative(const RIr::HostCallParams& params);
    void unloadNative(const RIr::HostCallParams& params);

private:
    // Called by both disposeNative and the destructor, so it has to bear running twice.
    void dispose();
    // Owned here, because createBank hands the bank over to its caller.
    std::unique_ptr<IAudioBank> bank_;
};

// Follows the bank's life cycle and adds the volume natives, which take effect only after a load
// that found the VCA.
class NativeOverrideAudioFaderGroup : public NativeOverrideAudioLoadable {
public:
    NativeOverrideAudioFaderGroup(NativeOverrideManager* manager, RaReroriAppBase* app, RIr::MovieImpl* movie,
                                  const RIr::Value& scriptObject);
    ~NativeOverrideAudioFaderGroup() override;

    void ctorNative(const RIr::HostCallParams& params);
    void disposeNative(const RIr::HostCallParams& params);
    void loadNative(const RIr::HostCallParams& params);
    void unloadNative(const RIr::HostCallParams& params);
    void setVolumeNative(const RIr::HostCallParams& params);
    void getVolumeNative(const RIr::HostCallParams& params);

private:
    void dispose();
    std::unique_ptr<IAudioFaderGroup> group_;
};

// Besides load and unload, this bridge listens to its event. Each of the three notifications has a
// delegate and a remover, which are set together in ctorNative and cleared together in
// detachDelegates.
class NativeOverrideAudioEvent : public NativeOverrideAudioLoadable {
public:
    NativeOverrideAudioEvent(NativeOverrideManager* manager, RaReroriAppBase* app, RIr::MovieImpl* movie,
                             const RIr::Value& scriptObject);
    ~NativeOverrideAudioEvent() override;

    void ctorNative(const RIr::HostCallParams& params);
    void disposeNative(const RIr::HostCallParams& params);
    void loadNative(const RIr::HostCallParams& params);
    void unloadNative(const RIr::HostCallParams& params);
    void playNative(const RIr::HostCallParams& params);
    void stopNative(const RIr::HostCallParams& params);
    void setPausedNative(const RIr::HostCallParams& params);
    void getPausedNative(const RIr::HostCallParams& params);
    void setVolumeNative(const RIr::HostCallParams& params);
    void getVolumeNative(const RIr::HostCallParams& params);
    void setPositionNative(const RIr::HostCallParams& params);
    void getPositionNative(const RIr::HostCallParams& params);
    void setParameterValueNative(const RIr::HostCallParams& params);
    void getParameterValueNative(const RIr::HostCallParams& params);
    void getPlaybackStateNative(const RIr::HostCallParams& params);

    // Takes a plain int, so numbers outside the known states are accepted and get a text too.
    static const char* playbackStateText(int state);

private:
    // Run before event_ is replaced or deleted; afterwards no notification reaches this bridge.
    void detachDelegates();
    void dispose();

    // Keeps bare pointers to the delegates below, which therefore have to be unregistered before
    // they are deleted.
    std::unique_ptr<IAudioEvent> event_;
    std::unique_ptr<IAudioEvent::PlaybackDoneLambdaDelegate> playbackDone_;
    // Returned by the event at registration. Empty means that nothing is registered, which
    // detachDelegates tests before it calls.
    std::function<void()> removePlaybackDone_;
    std::unique_ptr<IAudioEvent::TimelineMarkerLambdaDelegate> timelineMarker_;
    std::function<void()> removeTimelineMarker_;
    std::unique_ptr<IAudioEvent::BeatLambdaDelegate> beat_;
    std::function<void()> removeBeat_;
};

} // namespace Rediduduv
