// flash.media.Sound and SoundChannel over the player's sound renderer: a Sound owns a
// SoundLoadListener, which the root sprite holds as a script sound object (its channels, their
// volume and pan, their completion) and the asynchronous sound loader as a requester (file loads
// on its worker, plays at its per-frame update). Game thread only, except LoadSound.
#pragma once

#include <cstdint>

#include "as3/classes/events/EventDispatcher.h"
#include "kernel/ref/Ptr.h"
#include "kernel/ref/RefCount.h"
#include "kernel/string/String.h"
#include "kernel/thread/Mutex.h"
#include "rir/display/SpriteSounds.h"
#include "rir/sound/AsyncSoundLoader.h"
#include "rir/sound/SoundRenderer.h"

namespace Rediduduv {
namespace RIr {
class DisplayObjectHandle;
class MovieDef;
class MovieImpl;
class Sprite;
} // namespace RIr
namespace AS3 {

class Sound;

// The sample is guarded by the recursive mutex: the loader's worker replaces it while the game
// thread reads its counts or plays it.
class SoundLoadListener : public RefCountBase<SoundLoadListener, kStatSound>,
                          public RIr::SpriteSoundObject,
                          public RIr::SoundLoadListener {
public:
    // Registers with the root sprite of vm's movie (when it has one) and keeps owner (not
    // counted; the Sound clears it before it goes).
    SoundLoadListener(VM& vm, Sound* owner);
    ~SoundLoadListener() override;

    // RIr::SpriteSoundObject.
    void Detach() override;
    void OnSoundComplete() override;
    RIr::SoundResource* GetSoundResource() const override { return library_.Get(); }
    bool HasOwnTransform() const override { return true; }
    int32_t GetVolume() const override { return volume_; }
    int32_t GetPan() const override { return pan_; }
    const RIr::MovieDef* GetOwnerMovieDef() const override { return ownerDef_; }

    // RIr::SoundLoadListener: LoadSound runs on the loader's worker.
    void LoadSound(const String& url, bool streaming) override;
    void OnLoadFinished() override;
    void PlayLoaded(int32_t startMs, int32_t loops) override;

    // A library sound: the sample is made at once.
    void AttachResource(RIr::SoundResource* resource);
    // A load of url (against the movie's folder) on the loader's worker; at a later update the
    // owner hears "open", then "progress" and "complete", or "ioError".
    void Load(const String& url, bool streaming);
    void QueuePlay(int32_t startMs, int32_t loops);
    // Percent values, reapplied to the playing channels.
    void SetVolume(int32_t volume);
    void SetPan(int32_t pan);
    // Milliseconds into the listener's first playing channel (0 without one).
    float GetPositionMs() const;
    // Cancels the loader's requests and stops every channel of the listener (or of its library
    // sound).
    void Stop();
    void ReleaseOwner() { owner_ = nullptr; }

    // A load or a play waits for the loader (or a failure for the next frame), or a channel of
    // the listener still plays.
    bool IsBusy() const;
    // The "ioError" of a load that found no loader.
    void DeliverPendingFailure();

    uint32_t GetBytesLoaded() const;
    uint32_t GetBytesTotal() const;
    double GetLengthMs() const;
    bool HasSample() const;

private:
    RIr::Sprite* GetRootSprite() const;
    RIr::SoundRenderer* GetRenderer() const;
    // An Event, an IOErrorEvent with ioErrorText, or a ProgressEvent with progress's loaded and
    // total counts.
    void DispatchToOwner(const char* type, const char* ioErrorText, const uint32_t* progress = nullptr);

    VM& vm_;
    Sound* owner_;
    int32_t volume_ = 100;
    int32_t pan_ = 0;
    bool loading_ = false;
    bool failPending_ = false;
    int32_t queuedPlays_ = 0;
    Ptr<RIr::SoundSample> sample_;
    mutable Mutex mutex_{true};
    Ptr<RIr::SoundResource> library_;
    Ptr<RIr::DisplayObjectHandle> rootSprite_;
    RIr::MovieImpl* movie_ = nullptr;
    // The movie whose script made the Sound: unloading it stops the sound (only compared).
    const RIr::MovieDef* ownerDef_ = nullptr;
};

class Sound : public EventDispatcher {
public:
    explicit Sound(InstanceTraits* traits);
    ~Sound() override;
    void VisitChildren(GCCollector* collector, GCVisitor visitor) override;

    // The constructor's steps: a new listener, the library sound attached, a request loaded.
    void Construct(uint32_t argc, AS3Value* argv);
    void Load(const AS3Value& request, const AS3Value& context);
    bool Play(double startTime, int32_t loops, const AS3Value& transform, AS3Value& result);
    void Close();

    SoundLoadListener* GetListener() const { return listener_.Get(); }
    AS3Object* GetLastChannel() const { return lastChannel_.Get(); }
    const String& GetUrl() const { return url_; }
    RIr::SoundResource* GetLibrarySound() const { return library_.Get(); }

    static Sound* FromValue(const AS3Value& value);

    // A loading or playing Sound lives on while script holds it no more (its listeners still
    // hear "complete" and its channel "soundComplete"): the hold is a count the collector cannot
    // see. Dropped at a frame once the Sound is idle.
    void KeepAliveWhileBusy();
    void ReleaseKeepAlive();

private:
    // The exported library sound of this instance's script class, when it has one.
    void BindLibrarySound();

    Ptr<SoundLoadListener> listener_;
    Ptr<RIr::SoundResource> library_;
    String url_;
    bool streaming_ = false;
    GCPtr<AS3Object> lastChannel_;
    GCPtr<AS3Object> keepAlive_;
};

class SoundChannelObject : public EventDispatcher {
public:
    explicit SoundChannelObject(InstanceTraits* traits) : EventDispatcher(traits) {}
    ~SoundChannelObject() override = default;

    SoundLoadListener* GetListener() const { return listener_.Get(); }
    void SetListener(SoundLoadListener* listener) { listener_ = listener; }

    static SoundChannelObject* FromValue(const AS3Value& value);

private:
    Ptr<SoundLoadListener> listener_;
};

// At a frame: a load that could not start (no sound loader) reports its "ioError", then the
// Sounds of vm that hold themselves and are idle let go.
void UpdateSounds(VM& vm);
// Drops the holds of vm's Sounds; the movie root's teardown runs it before the machine goes.
void ReleaseSoundKeepAlives(VM& vm);

extern const NativeClassDesc kSoundClassDesc;
extern const NativeClassDesc kSoundChannelClassDesc;

} // namespace AS3
} // namespace Rediduduv
