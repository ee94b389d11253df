// Sound playback of timeline records: resolving the sound, the sync rules, volume, envelope and
// loop settings, and the adapter that gives the player's movie the sound view.
#include "rir/sound/SoundPlayback.h"

#include <new>

#include "rir/sound/AudioState.h"
#include "rir/sound/SoundChannel.h"
#include "rir/sound/SoundRenderer.h"
#include "rir/display/DisplayObjContainer.h"
#include "rir/display/Sprite.h"
#include "rir/display/SpriteSounds.h"
#include "rir/load/bind/MovieBindData.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/load/tags/sound/SoundResource.h"
#include "rir/load/tags/sound/SoundTagRecord.h"
#include "rir/movie/MovieImpl.h"

namespace Rediduduv {
namespace RIr {

namespace {

// Stops resource on every sprite under object.
void SoundPlaybackStopUnder(DisplayObjectBase* object, Resource* resource) {
    // The callers pass level movies and children on unchecked, so null ends the walk here.
    if (!object)
        return;
    if (auto* interactive = dynamic_cast<InteractiveObject*>(object))
        interactive->StopActiveSoundsByResource(resource);
    // This test is what makes the static_cast below valid.
    if (!object->IsContainer())
        return;
    // A sprite has stopped its sprite descendants itself; the walk covers the rest.
    auto* container = static_cast<DisplayObjContainer*>(object);
    for (size_t i = 0; i < container->GetChildCount(); ++i) {
        DisplayObjectBase* child = container->GetChildAt(i);
        if (!(object->IsSprite() && child->IsSprite()))
            SoundPlaybackStopUnder(child, resource);
    }
}

// The player's movie seen as a sound movie.
class SoundPlaybackMovieAdapter final : public SoundPlayMovie {
public:
    // AdoptRef takes over the reference GetState returns, so the audio state handed out by
    // GetAudioState stays alive as long as the adapter does.
    explicit SoundPlaybackMovieAdapter(MovieImpl* movie)
        : movie_(movie), audio_(AdoptRef(movie->GetState(kStateAudio))) {}

    AudioState* GetAudioState() const override { return AudioState::FromState(audio_.Get()); }
    float GetFrameDuration() const override { return movie_->GetFrameTime(); }
    int32_t GetCatchUpCount() const override { return movie_->GetSoundCatchUpCount(); }
    void SetCatchUpCount(int32_t count) override { movie_->SetSoundCatchUpCount(count); }
    void StopSoundInstances(Resource* resource) override {
        // The index runs over the existing levels and is turned into a level number first, because
        // GetLevelMovie looks up by number.
        for (size_t i = 0; i < movie_->GetLevelCount(); ++i)
            SoundPlaybackStopUnder(movie_->GetLevelMovie(movie_->GetLevelNumberAt(i)), resource);
    }

private:
    MovieImpl* movie_;
    Ptr<State> audio_;
};

// Envelope level: 32768 is full volume, kept to two decimals.
float SoundPlaybackLevel(uint16_t level) {
    // Integer division cuts to whole hundredths before the float step: 16384 gives 50 and so 0.5,
    // and 20000 gives 61 (from 61.03) and so 0.61.
    return float(int32_t(uint32_t(level) * 100u / 32768u)) / 100.0f;
}

} // namespace

SoundPlayMovieRef::SoundPlayMovieRef(DisplayObjectBase* object) {
    DisplayObjectMovie* link = object ? object->GetMovie() : nullptr;
    if (!link)
        return;
    // A link that is itself a sound movie is used directly and owned_ stays null, so the
    // destructor leaves it alone.
    movie_ = dynamic_cast<SoundPlayMovie*>(link);
    if (movie_)
        return;
    // The adapter is built inside this object, so a field added to it that outgrows the room stops
    // the build instead of overwriting memory.
    static_assert(sizeof(SoundPlaybackMovieAdapter) <= kAdapterSize, "adapter room too small");
    if (MovieImpl* movie = MovieImpl::FromObjectMovie(link))
        movie_ = owned_ = new (adapter_) SoundPlaybackMovieAdapter(movie);
}

SoundPlayMovieRef::~SoundPlayMovieRef() {
    // The adapter was made by placement new, so it is destroyed in place and never deleted. The
    // virtual destructor reaches the adapter and lets its audio state reference go.
    if (owned_)
        owned_->~SoundPlayMovie();
}

namespace SoundPlayback {

// Without a sprite the volume is full, 1.0.
float GetEffectiveVolume(const Sprite* sprite) {
    return sprite ? sprite->GetEffectiveVolume() : 1.0f;
}

SpriteSounds* GetSpriteSounds(Sprite* sprite, bool create) {
    return sprite ? sprite->GetSpriteSounds(create) : nullptr;
}

// Each lookup depends on the one before it, and the first that fails ends the call silently.
void PlayRecord(const SoundTagRecord& record, DisplayObjectBase* object) {
    if (!object)
        return;
    // ref must outlive each use of movie and audio: when it holds the adapter, both pointers
    // depend on it.
    SoundPlayMovieRef ref(object);
    SoundPlayMovie* movie = ref.Get();
    AudioState* audio = movie ? movie->GetAudioState() : nullptr;
    SoundRenderer* renderer = audio ? audio->GetRenderer() : nullptr;
    if (!renderer)
        return;
    MovieDefImpl* def = object->GetResourceMovieDef();
    const ResourceBinding* binding = def && def->GetBindData() ? &def->GetBindData()->GetBinding() : nullptr;
    Resource* resource = record.handle.GetResource(binding);
    // The kind check has to come before the static_cast to SoundResource further down.
    if (!resource || (resource->GetResourceTypeCode() & kResourceTypeKindMask) != kResourceTypeSound)
        return;
    Sprite* owner = dynamic_cast<Sprite*>(object);
    // An object that is not a sprite, such as a button, plays its sound on behalf of its parent,
    // if that is a sprite.
    if (!owner)
        owner = dynamic_cast<Sprite*>(object->GetParent());
    if (!owner)
        return;
    Ptr<SoundResource> sound(static_cast<SoundResource*>(resource));
    SoundInfo* info = sound->GetSoundInfo();
    if (!info)
        return;
    Ptr<SoundSample> sample(info->GetSample(renderer));
    const SoundPlayInfo& play = record.playInfo;
    // Stop wins over the other settings: such a record halts the playing instances and starts
    // nothing.
    if (play.syncStop) {
        movie->StopSoundInstances(resource);
        return;
    }
    // One playing instance is enough to drop the new request; the running one goes on untouched.
    if (play.syncNoMultiple && sound->GetPlayingCount() > 0)
        return;
    Ptr<SoundChannel> channel = AdoptRef(renderer->PlaySample(sample.Get(), true));
    if (!channel)
        return;
    channel->SetVolume(GetEffectiveVolume(owner));
    const uint32_t points = uint32_t(play.envelope.GetSize());
    if (points > 0) {
        SoundEnvelopeLevel levels[256];
        // The stack array bounds the envelope: of 300 points the first 256 are passed on and the
        // rest dropped.
        const uint32_t n = points < 256 ? points : 256;
        for (uint32_t i = 0; i < n; ++i) {
            // For example, position 22050 with both levels at 32768 becomes 0.5 s at 1.0 left and
            // right.
            const SoundEnvelopePoint& p = play.envelope[i];
            // Positions count 44.1 kHz samples.
            levels[i].time = float(double(p.position) / 44100.0);
            levels[i].left = SoundPlaybackLevel(p.leftLevel);
            levels[i].right = SoundPlaybackLevel(p.rightLevel);
        }
        channel->SetEnvelope(levels, n);
    }
    // A sound without a rate has no time base for its points: they fall back to the ends.
    const uint32_t rate = info->GetRate();
    // In and out points count samples at the sound's own rate, unlike envelope positions: inPoint
    // 44100 at rate 22050 is 2.0 s. Testing rate also keeps the division from a zero divisor. An
    // out of 0 means the end to Loop.
    const float in = play.hasInPoint && rate ? float(play.inPoint) / float(rate) : 0.0f;
    const float out = play.hasOutPoint && rate ? float(play.outPoint) / float(rate) : 0.0f;
    // With no loop count but an in or out point, Loop still runs with count 1, since it is what
    // carries the range to the channel. With neither, it isn't called.
    if (play.loopCount != 0)
        channel->Loop(play.loopCount, in, out);
    else if (play.hasInPoint || play.hasOutPoint)
        channel->Loop(1, in, out);
    // Comes after the volume, envelope and loop calls, so the channel has its settings before it
    // is told to run.
    channel->Pause(false);
    owner->AddActiveSound(channel.Get(), nullptr, sound.Get());
}

} // namespace SoundPlayback

} // namespace RIr
} // namespace Rediduduv
