// SoundPlayback: what playing a timeline sound needs of the movie (its audio state, frame duration,
// catch-up counter, stopping a sound everywhere) and the play-time helpers of the sound records:
// playing a StartSound or button sound record for a display object, and a sprite's sound values.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/ref/Ptr.h"
#include "text/state/State.h"

namespace Rediduduv {
namespace RIr {

class AudioState;
class DisplayObjectBase;
class Resource;
class Sprite;
class SpriteSounds;
struct SoundTagRecord;

// The movie as the sound records see it. Game thread only.
class SoundPlayMovie {
public:
    virtual ~SoundPlayMovie() = default;
    // No reference added; null without audio support.
    virtual AudioState* GetAudioState() const = 0;
    // Seconds per frame.
    virtual float GetFrameDuration() const = 0;
    // Frames the next advance plays at once to catch up (0 when idle).
    virtual int32_t GetCatchUpCount() const = 0;
    virtual void SetCatchUpCount(int32_t count) = 0;
    // Stops every playing instance of resource in the movie.
    virtual void StopSoundInstances(Resource* resource) = 0;
};

// The sound view of the movie that plays object: the object's movie link when it implements
// SoundPlayMovie, else an adapter over the player's movie. Lives on the stack for one call.
class SoundPlayMovieRef {
public:
    explicit SoundPlayMovieRef(DisplayObjectBase* object);
    ~SoundPlayMovieRef();
    SoundPlayMovieRef(const SoundPlayMovieRef&) = delete;
    SoundPlayMovieRef& operator=(const SoundPlayMovieRef&) = delete;

    // Null when the object has no movie.
    SoundPlayMovie* Get() const { return movie_; }

    // Room for the adapter, so that a per-frame stream update allocates nothing.
    static constexpr size_t kAdapterSize = 4 * sizeof(void*);

private:
    SoundPlayMovie* movie_ = nullptr;
    SoundPlayMovie* owned_ = nullptr;
    alignas(void*) unsigned char adapter_[kAdapterSize];
};

namespace SoundPlayback {

// Plays record for object (a StartSound tag executed, a button state change); nothing happens
// without a renderer, a sound resource or a sprite owner.
void PlayRecord(const SoundTagRecord& record, DisplayObjectBase* object);
// Product of the volume fractions of sprite and its sprite ancestors.
float GetEffectiveVolume(const Sprite* sprite);
// The sprite's sound record; made when create is set and it has none.
SpriteSounds* GetSpriteSounds(Sprite* sprite, bool create);

} // namespace SoundPlayback

} // namespace RIr
} // namespace Rediduduv
