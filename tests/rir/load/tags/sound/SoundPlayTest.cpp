// Playing sound records against a fake renderer: StartSound sync rules, loops, envelopes and
// volume, button sounds, and keeping a stream channel in step with its timeline.
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

#include "rir/display/Sprite.h"
#include "rir/display/SpriteSounds.h"
#include "rir/load/tags/sprite/ButtonSoundDef.h"
#include "rir/load/tags/sound/SoundResource.h"
#include "rir/load/tags/sound/SoundStreamInfo.h"
#include "rir/load/tags/sound/SoundTagReader.h"
#include "rir/load/tags/sound/StartSoundTag.h"
#include "rir/movie/MovieImpl.h"
#include "support/fakes/FakeFrameTag.h"
#include "support/fakes/FakeInteractiveMovie.h"
#include "support/fakes/FakeSoundRenderer.h"

using namespace Rediduduv;
using namespace Rediduduv::RIr;
using namespace Rediduduv::Test;

namespace {

// The sprites take this object as their movie and the stream updates take it as the movie to catch
// up, so both fakes are joined in one object with one set of recorded results.
class SoundMovie : public FakeInteractiveMovie, public FakeSoundPlayMovie {};

// Wires one sprite to a movie whose audio state leads to the fake renderer. A tag or stream
// executed on the sprite ends as a channel in renderer.channels, in the order of the starts, and
// that list is what the tests inspect.
class SoundPlay : public ::testing::Test {
protected:
    SoundPlay() {
        // The Ptr around the reader is a temporary that ends with this statement, so the
        // AudioState has to keep a reference of its own. The renderer is passed by address and
        // must outlive it.
        audio = AdoptRef(new AudioState(&renderer, AdoptRef(new SoundTagReader).Get()));
        movie.audio = audio.Get();
        timeline = AdoptRef(new FakeTimeline(20));
        sprite = AdoptRef(new Sprite(timeline.Get(), nullptr, &movie, nullptr, 1));
    }
    // A resource over 8 kHz data.
    Ptr<SoundResource> MakeSound(uint32_t rate = 8000) {
        // Four 16-bit mono samples make the 8 bytes. The rate matters to the tests because in and
        // out points are divided by it.
        Ptr<SoundData> data = AdoptRef(new SoundData(kSoundData16Bit | kSoundDataPlain, rate, 4, 8));
        Ptr<SoundInfo> info = AdoptRef(new SoundInfo(data.Get()));
        return AdoptRef(new SoundResource(info.Get(), ResourceKey()));
    }
    // The tags were built with placement new, so freeing their buffers would not run their
    // destructors. This body runs before the members are destroyed, while the buffers still exist.
    ~SoundPlay() override {
        for (StartSoundTag* tag : tags)
            tag->~StartSoundTag();
    }
    // Frame tags live in tag memory: here in buffers the test owns.
    StartSoundTag* Tag(SoundResource* sound) {
        // The division rounds down and the extra unit makes up for it: with units of 16 bytes, a
        // tag of 40 bytes gets 40 / 16 + 1 = 3 units, or 48 bytes. Using max_align_t units also
        // gives the alignment that placement new needs.
        memory.push_back(
            std::make_unique<std::max_align_t[]>(sizeof(StartSoundTag) / sizeof(std::max_align_t) + 1));
        // When the outer vector grows it moves the unique_ptrs and not the buffers, so tags handed
        // out earlier keep their addresses.
        tags.push_back(new (memory.back().get()) StartSoundTag);
        tags.back()->record.handle = ResourceHandle(sound);
        return tags.back();
    }
    // Null when the sprite has no sound record yet, since dynamic_cast passes null through, and
    // also when the record is of another type.
    SpriteSounds* Sounds() { return dynamic_cast<SpriteSounds*>(sprite->GetSoundRecord()); }

    // Members are destroyed in reverse order. The renderer comes first because audio was given its
    // address, and movie stands before sprite for the same reason.
    FakeSoundRenderer renderer;
    Ptr<AudioState> audio;
    SoundMovie movie;
    Ptr<FakeTimeline> timeline;
    Ptr<Sprite> sprite;
    std::vector<std::unique_ptr<std::max_align_t[]>> memory;
    std::vector<StartSoundTag*> tags;
};

} // namespace

// Follows one StartSound from its record to the channel: the loop call in seconds, the envelope as
// fractions, and the bookkeeping on both the sprite and the resource.
TEST_F(SoundPlay, StartSoundPlaysWithVolumeLoopsAndEnvelope) {
    Ptr<SoundResource> sound = MakeSound(8000);
    StartSoundTag* tag = Tag(sound.Get());
    SoundPlayInfo& play = tag->record.playInfo;
    play.hasInPoint = true;
    // The point is divided by the sound's own rate: 4000 / 8000 gives the 0.5 seconds expected in
    // the loop call.
    play.inPoint = 4000;
    play.loopCount = 2;
    // Envelope positions count at 44100 per second whatever the sound's rate is, so 44100 is 1.0
    // second even for this 8000 Hz sound. Levels are fractions of 32768, so 16384 is 0.5.
    play.envelope.PushBack(SoundEnvelopePoint{44100, 32768, 16384});
    play.envelope.PushBack(SoundEnvelopePoint{88, 100, 0});
    tag->Execute(sprite.Get());
    ASSERT_EQ(renderer.channels.size(), 1u);
    RecordingSoundChannel* channel = renderer.channels[0].Get();
    EXPECT_FALSE(channel->paused);
    EXPECT_FLOAT_EQ(channel->volume, 1.0f);
    ASSERT_EQ(channel->loops.size(), 1u);
    // The three values are the loop count, the start and the end. The end is 0 because no out
    // point was set.
    EXPECT_EQ(channel->loops[0], (std::vector<float>{2.0f, 0.5f, 0.0f}));
    ASSERT_EQ(channel->envelope.size(), 2u);
    EXPECT_FLOAT_EQ(channel->envelope[0].time, 1.0f);
    EXPECT_FLOAT_EQ(channel->envelope[0].left, 1.0f);
    EXPECT_FLOAT_EQ(channel->envelope[0].right, 0.5f);
    EXPECT_FLOAT_EQ(channel->envelope[1].time, 88.0f / 44100.0f);
    EXPECT_FLOAT_EQ(channel->envelope[1].left, 0.0f); // 100/32768 keeps no hundredth
    ASSERT_NE(Sounds(), nullptr);
    EXPECT_EQ(Sounds()->GetActiveCount(), 1u);
    EXPECT_EQ(sound->GetPlayingCount(), 1);
    // The sample refers to the same data object as the resource, so the sound bytes are not
    // duplicated for playing.
    EXPECT_EQ(channel->sample->data.Get(), sound->GetSoundInfo()->GetData());
}

// A loop call is made when there is a loop count or a point. With a point and a count of 0 the
// count is raised to 1, and with neither there is no call at all.
TEST_F(SoundPlay, LoopCallsFollowLoopCountAndPoints) {
    struct Case {
        uint16_t loopCount;
        bool in, out;
        uint32_t rate;
        std::vector<std::vector<float>> loops;
    };
    // At 8000 Hz the in point of 2000 becomes 0.25 and the out point of 4000 becomes 0.5. With a
    // rate of 0 both points are expected as 0 while the call itself is still made.
    const Case cases[] = {
        {0, false, false, 8000, {}},
        {0, true, false, 8000, {{1, 0.25f, 0}}},
        {0, false, true, 8000, {{1, 0, 0.5f}}},
        {3, false, false, 8000, {{3, 0, 0}}},
        {0, true, true, 0, {{1, 0, 0}}}, // a rate of 0 never divides
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loopCount);
        // Dropping the channels of the row before makes index 0 the channel of this row.
        renderer.channels.clear();
        Ptr<SoundResource> sound = MakeSound(c.rate);
        StartSoundTag* tag = Tag(sound.Get());
        tag->record.playInfo.loopCount = c.loopCount;
        tag->record.playInfo.hasInPoint = c.in;
        // Both points are filled in for every row, so the rows with a cleared flag show that the
        // flag decides and not the value.
        tag->record.playInfo.inPoint = 2000;
        tag->record.playInfo.hasOutPoint = c.out;
        tag->record.playInfo.outPoint = 4000;
        tag->Execute(sprite.Get());
        ASSERT_EQ(renderer.channels.size(), 1u);
        EXPECT_EQ(renderer.channels[0]->loops, c.loops);
    }
}

// The two sync flags act differently: syncNoMultiple holds back a start while the sound is
// playing, and syncStop turns the tag into a stop request that makes no channel.
TEST_F(SoundPlay, SyncStopAndNoMultiple) {
    Ptr<SoundResource> sound = MakeSound();
    StartSoundTag* once = Tag(sound.Get());
    once->record.playInfo.syncNoMultiple = true;
    once->Execute(sprite.Get());
    once->Execute(sprite.Get()); // already playing: not again
    EXPECT_EQ(renderer.channels.size(), 1u);
    Tag(sound.Get())->Execute(sprite.Get()); // without the rule a second instance starts
    EXPECT_EQ(renderer.channels.size(), 2u);
    EXPECT_EQ(sound->GetPlayingCount(), 2);

    StartSoundTag* stop = Tag(sound.Get());
    stop->record.playInfo.syncStop = true;
    stop->Execute(sprite.Get());
    EXPECT_EQ(renderer.channels.size(), 2u);
    // The request reaches the movie with the resource as its argument, so it names the sound and
    // not the sprite that executed the tag.
    ASSERT_EQ(movie.stopped.size(), 1u);
    EXPECT_EQ(movie.stopped[0], sound.Get());
    EXPECT_EQ(renderer.samplesMade, 1); // the sample is cached
}

// Takes away one thing at a time that a start depends on: a sound resource, a target, a sprite to
// own the sound, a channel from the renderer, and the audio state.
TEST_F(SoundPlay, NothingPlaysWithoutRendererSoundOrSpriteOwner) {
    Ptr<SoundResource> sound = MakeSound();
    StartSoundTag* tag = Tag(sound.Get());
    // A resource of another kind.
    Ptr<FakeTimeline> notSound = AdoptRef(new FakeTimeline(1));
    // Tag(nullptr) leaves a handle without a resource, which is then replaced by one that holds a
    // resource but not a sound.
    Tag(nullptr)->record.handle = ResourceHandle(notSound.Get());
    tags.back()->Execute(sprite.Get());
    tag->Execute(nullptr);
    // A plain child whose parent is no sprite.
    Ptr<FakeListChild> orphan = AdoptRef(new FakeListChild(&movie, nullptr, 3));
    tag->Execute(orphan.Get());
    // The renderer now refuses channels, so the start gets as far as asking for one and has to
    // give up there.
    renderer.giveChannels = false;
    tag->Execute(sprite.Get());
    EXPECT_TRUE(renderer.channels.empty());
    movie.audio = nullptr;
    // Channels are allowed again so that the missing audio state is the one reason left for
    // silence.
    renderer.giveChannels = true;
    tag->Execute(sprite.Get());
    EXPECT_TRUE(renderer.channels.empty());
    // A start that fails must not leave the resource counted as playing, or a later syncNoMultiple
    // would be held back for a sound nobody hears.
    EXPECT_EQ(sound->GetPlayingCount(), 0);
}

// A button is no sprite, so its sound is owned by the parent sprite and starts at that sprite's
// volume.
TEST_F(SoundPlay, ButtonSoundsPlayForTheParentSpriteWithItsVolume) {
    Ptr<SoundResource> sound = MakeSound();
    ButtonSoundDef def;
    def.records[2].handle = ResourceHandle(sound.Get());
    Ptr<FakeListChild> button = AdoptRef(new FakeListChild(&movie, sprite.Get(), 4));
    // Set before any sound exists, so the value has to be stored and used at the start. The zeros
    // in the other two values do not lower the volume: 50 / 100 gives 0.5.
    sprite->SetSoundTransform(50, 0, 0);
    // The indexes -1 and 4 name no record and must be turned down before the records are read.
    def.Play(button.Get(), -1);
    def.Play(button.Get(), 1); // no sound in that slot
    def.Play(button.Get(), 4);
    EXPECT_TRUE(renderer.channels.empty());
    def.Play(button.Get(), 2);
    ASSERT_EQ(renderer.channels.size(), 1u);
    EXPECT_FLOAT_EQ(renderer.channels[0]->volume, 0.5f);
}

// ---- a sprite tree ----

class SpriteTreeSounds : public SoundPlay {
protected:
    // Builds root, child and grandchild in a line, with silent beside the grandchild. The base
    // constructor has already made the root sprite. One shared sound is started on the first
    // three, so its playing count begins at 3.
    SpriteTreeSounds() {
        sound = MakeSound();
        sprite->SetDepth(0);
        child = AddSprite(sprite.Get(), 2);
        grandchild = AddSprite(child.Get(), 3);
        silent = AddSprite(child.Get(), 4);
        // The order of this list fixes the channel numbers 0, 1 and 2 that the tests use.
        for (Sprite* s : {sprite.Get(), child.Get(), grandchild.Get()})
            Tag(sound.Get())->Execute(s);
    }
    Ptr<Sprite> AddSprite(Sprite* parent, int32_t id) {
        Ptr<Sprite> s = AdoptRef(new Sprite(timeline.Get(), nullptr, &movie, parent, id));
        // Read before the insertion, so the first child gets depth 1 and the second depth 2.
        // Inserting at the end then keeps the display list sorted by depth.
        s->SetDepth(int32_t(parent->GetChildCount()) + 1);
        parent->GetDisplayList().InsertAt(parent, parent->GetChildCount(), s.Get());
        return s;
    }
    // The channel the n-th StartSound made: 0 root, 1 child, 2 grandchild.
    RecordingSoundChannel* Channel(size_t n) { return renderer.channels[n].Get(); }

    Ptr<SoundResource> sound;
    Ptr<Sprite> child, grandchild, silent; // silent plays nothing and has no sound record
};

// An effective value is the product of the sprite's own value and those of its ancestors. A change
// has to reach the channels already playing below the sprite, and must leave those above it alone.
TEST_F(SpriteTreeSounds, TransformsAreStoredAppliedAndInheritedDownTheTree) {
    ASSERT_EQ(renderer.channels.size(), 3u);
    // Without a sound record the getters answer with the defaults, volume 100 and pan 0.
    EXPECT_EQ(silent->GetSoundVolume(), 100);
    EXPECT_EQ(silent->GetSoundPan(), 0);

    sprite->SetSoundTransform(50, 80, 60);
    EXPECT_EQ(sprite->GetSoundVolume(), 50);
    // Child and grandchild still have their own 100, so the root's 50 gives 0.5 for each of the
    // three.
    EXPECT_FLOAT_EQ(Channel(0)->volume, 0.5f);
    EXPECT_FLOAT_EQ(Channel(1)->volume, 0.5f);
    EXPECT_FLOAT_EQ(Channel(2)->volume, 0.5f);
    child->SetSoundTransform(40, 100, 100);
    EXPECT_FLOAT_EQ(Channel(0)->volume, 0.5f);
    // 0.5 from the root times 0.4 from the child gives 0.2. The grandchild adds a factor of 1.
    EXPECT_FLOAT_EQ(Channel(1)->volume, 0.2f);
    EXPECT_FLOAT_EQ(Channel(2)->volume, 0.2f);
    EXPECT_FLOAT_EQ(grandchild->GetEffectiveVolume(), 0.2f);
    // A sprite without a record counts 100 for the second and third values.
    EXPECT_FLOAT_EQ(silent->GetEffectiveSecondValue(), 0.8f);
    EXPECT_FLOAT_EQ(silent->GetEffectiveThirdValue(), 0.6f);

    // Pan: a sprite on the chain without a pan of its own makes the product 0.
    sprite->SetSoundPan(50);
    EXPECT_EQ(sprite->GetSoundPan(), 50);
    EXPECT_FLOAT_EQ(Channel(0)->pan, 0.5f);
    EXPECT_FLOAT_EQ(Channel(1)->pan, 0.0f);
    child->SetSoundPan(-50);
    // Both pans are now set: 0.5 times -0.5 gives -0.25. The grandchild stays at 0 because its own
    // pan of 0 is a factor too.
    EXPECT_FLOAT_EQ(Channel(1)->pan, -0.25f);
    EXPECT_FLOAT_EQ(Channel(2)->pan, 0.0f);
    EXPECT_FLOAT_EQ(child->GetEffectivePan(), -0.25f);
    EXPECT_FLOAT_EQ(silent->GetEffectivePan(), 0.0f);

    // A new sound starts at the effective volume.
    Tag(sound.Get())->Execute(grandchild.Get());
    ASSERT_EQ(renderer.channels.size(), 4u);
    EXPECT_FLOAT_EQ(Channel(3)->volume, 0.2f);
}

// Checks how far each stop call reaches: the called sprite and everything below it, but nothing
// above it.
TEST_F(SpriteTreeSounds, StoppingAndPausingReachEveryDescendant) {
    sprite->SetPause(true);
    EXPECT_TRUE(Channel(0)->paused && Channel(1)->paused && Channel(2)->paused);
    sprite->SetPause(false);
    // Called on the child, so the root's channel must not be stopped.
    child->StopActiveSounds(); // the timeline's sounds of child and grandchild
    EXPECT_EQ(Channel(0)->stops, 0);
    EXPECT_EQ(Channel(1)->stops, 1);
    EXPECT_EQ(Channel(2)->stops, 1);
    // This start becomes Channel(3). The grandchild's first channel was stopped above and must not
    // be counted in its place.
    Tag(sound.Get())->Execute(grandchild.Get());
    sprite->StopActiveSoundsByResource(sound.Get());
    EXPECT_EQ(Channel(0)->stops, 1);
    EXPECT_EQ(Channel(3)->stops, 1);
    // Four starts have been matched by four stops, two from each of the stop calls.
    EXPECT_EQ(sound->GetPlayingCount(), 0);
    Tag(sound.Get())->Execute(sprite.Get());
    Tag(sound.Get())->Execute(grandchild.Get());
    sprite->StopAllSounds();
    EXPECT_EQ(Channel(4)->stops, 1);
    EXPECT_EQ(Channel(5)->stops, 1);
    // The records outlive their sounds: stopping empties them but does not take them off the
    // sprites.
    for (Sprite* s : {sprite.Get(), child.Get(), grandchild.Get()}) {
        ASSERT_NE(s->PeekSpriteSounds(), nullptr);
        EXPECT_EQ(s->PeekSpriteSounds()->GetActiveCount(), 0u);
    }
}

// A stopped sprite would normally need no advancing, but advancing is how an ended sound is
// noticed. It therefore stays in the list until its last sound is gone.
TEST_F(SpriteTreeSounds, StoppedSpriteLeavesThePlayListWhenItsLastSoundEnds) {
    sprite->AddToPlayList();
    sprite->SetPlayState(Sprite::kStopped); // its sound keeps it advancing
    EXPECT_TRUE(sprite->HasInteractiveFlag(InteractiveObject::kInOptimizedList));
    EXPECT_FALSE(sprite->HasInteractiveFlag(InteractiveObject::kLeaveOptimizedList));
    Tag(sound.Get())->Execute(sprite.Get()); // a second sound on the same sprite
    sprite->AdvanceFrame(true, 0.0f);
    EXPECT_FALSE(sprite->HasInteractiveFlag(InteractiveObject::kLeaveOptimizedList));

    // The fake channel now reports that it ended by itself. The sprite learns of this in the next
    // AdvanceFrame, and the second sound still keeps it in the list.
    Channel(0)->playing = false;
    sprite->AdvanceFrame(true, 0.0f);
    EXPECT_FALSE(sprite->HasInteractiveFlag(InteractiveObject::kLeaveOptimizedList));
    renderer.channels.back()->playing = false;
    sprite->AdvanceFrame(true, 0.0f);
    // No sound is left, so the stopped sprite asks to be taken out. The flag marks it for removal.
    EXPECT_EQ(sprite->CheckAdvanceStatus(true), -1);
    EXPECT_TRUE(sprite->HasInteractiveFlag(InteractiveObject::kLeaveOptimizedList));

    // A new sound brings it back; stopping every sound lets it go again.
    Tag(sound.Get())->Execute(sprite.Get());
    EXPECT_FALSE(sprite->HasInteractiveFlag(InteractiveObject::kLeaveOptimizedList));
    sprite->StopAllSounds();
    // Here the flag is set without an AdvanceFrame in between, because StopAllSounds empties the
    // record itself.
    EXPECT_TRUE(sprite->HasInteractiveFlag(InteractiveObject::kLeaveOptimizedList));
    // Undoes AddToPlayList before the sprite and its movie are torn down.
    sprite->RemoveFromPlayLists();
}

// ---- streams ----

class SoundStreamSync : public SoundPlay {
protected:
    // The stream covers frames 3 to 10 and has data without samples. That is enough, since the
    // fake channel's position is set by hand.
    SoundStreamSync() {
        stream = AdoptRef(new SoundStreamInfo);
        Ptr<SoundDataStreamed> data =
            AdoptRef(new SoundDataStreamed(kSoundData16Bit | kSoundDataPlain, 22050));
        stream->SetSoundInfo(AdoptRef(new SoundInfo(data.Get())).Get());
        stream->SetFrames(3, 10);
    }
    // Null both when the sprite has no record and when its record holds no stream sound.
    SoundChannel* Current() { return Sounds() ? Sounds()->GetStreamSound() : nullptr; }

    Ptr<SoundStreamInfo> stream;
};

// Walks the stream through its life. Update returns true also when there is nothing to do, as
// before the start frame, and false when a needed channel cannot be had.
TEST_F(SoundStreamSync, StartsInsideItsFramesAndStopsAtTheEndFrame) {
    EXPECT_TRUE(stream->Update(&movie, 2, sprite.Get()));
    EXPECT_TRUE(renderer.channels.empty());
    EXPECT_TRUE(stream->Update(&movie, 5, sprite.Get()));
    ASSERT_EQ(renderer.channels.size(), 1u);
    RecordingSoundChannel* channel = renderer.channels[0].Get();
    EXPECT_EQ(Current(), channel);
    EXPECT_FALSE(channel->paused);
    ASSERT_EQ(channel->positionsSet.size(), 1u);
    // Frame 5 is two frames after the start frame 3, and at 0.1 seconds a frame that is 0.2
    // seconds into the stream.
    EXPECT_NEAR(channel->positionsSet[0], 0.2f, 1e-6);
    EXPECT_TRUE(stream->Update(&movie, 6, sprite.Get())); // playing: not checked on this frame
    EXPECT_EQ(renderer.channels.size(), 1u);
    // The end frame itself is already outside the playing range, so the stream is stopped on it.
    EXPECT_TRUE(stream->Update(&movie, 10, sprite.Get()));
    EXPECT_EQ(Current(), nullptr);
    EXPECT_EQ(channel->stops, 1);
    // A stream that ended by itself starts again at the frame's time.
    EXPECT_TRUE(stream->Update(&movie, 4, sprite.Get()));
    ASSERT_EQ(renderer.channels.size(), 2u);
    // The channel has ended while the timeline is still inside the range, so Update wants a new
    // one. With channels refused, that is the failure it reports.
    renderer.channels[1]->playing = false;
    renderer.giveChannels = false;
    EXPECT_FALSE(stream->Update(&movie, 5, sprite.Get()));
}

// Compares the channel's position with the time of the timeline. Mode 0 leaves a difference alone,
// mode 1 moves the sound, and mode 2 lets the movie catch up when the sound is ahead but moves the
// sound when it is behind.
TEST_F(SoundStreamSync, ResynchronisesOnCheckFrames) {
    struct Case {
        int32_t mode;
        float offset; // channel position minus expected
        int32_t catchUpBefore;
        int32_t catchUpAfter;
        bool repositioned;
    };
    // With 0.1 seconds a frame, being 0.35 seconds ahead is 3.5 frames, for which the movie is
    // asked to catch up 4.
    const Case cases[] = {
        {2, 0.35f, 0, 4, false}, // ahead: the movie catches up
        {2, 0.35f, 2, 2, false}, // a catch-up already pending stays
        {1, 0.35f, 0, 0, true},  // ahead, reposition mode
        {2, -0.35f, 0, 0, true}, // behind: moved to the expected time
        {2, 0.05f, 0, 0, false}, // within tolerance
        {0, 0.35f, 0, 0, false}, // no sync
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.mode << " " << c.offset);
        renderer.channels.clear();
        // Drops the stream sound of the row before. Otherwise the Update below would find it
        // playing and start no new channel.
        sprite->SetSoundRecord(nullptr);
        audio->syncMode = c.mode;
        movie.catchUp = c.catchUpBefore;
        ASSERT_TRUE(stream->Update(&movie, 4, sprite.Get()));
        ASSERT_EQ(renderer.channels.size(), 1u);
        RecordingSoundChannel* channel = renderer.channels[0].Get();
        // The start has recorded a position of its own, so the list is emptied to show just what
        // the check does.
        channel->positionsSet.clear();
        const float expected = (15 - 3) * 0.1f; // frame 15 is a check frame
        // Frame 15 lies beyond the end frame 10, where the stream would be stopped and not
        // checked. The expected time is 12 frames of 0.1 seconds, or 1.2.
        stream->SetFrames(3, 40);
        channel->position = expected + c.offset;
        EXPECT_TRUE(stream->Update(&movie, 15, sprite.Get()));
        EXPECT_EQ(movie.catchUp, c.catchUpAfter);
        EXPECT_EQ(!channel->positionsSet.empty(), c.repositioned);
        if (c.repositioned) {
            EXPECT_NEAR(channel->positionsSet[0], expected, 1e-5);
        }
        stream->SetFrames(3, 10);
    }
}

// The interval is used to pick the check frames and the frame duration to turn seconds into
// frames, so a zero in either could end in a division by zero.
TEST_F(SoundStreamSync, ZeroIntervalAndFrameDurationNeverDivide) {
    audio->checkInterval = 0;
    movie.frameDuration = 0.0f;
    ASSERT_TRUE(stream->Update(&movie, 4, sprite.Get()));
    // Far ahead of the expected time, so a check that did run would have a difference to turn into
    // frames.
    renderer.channels[0]->position = 5.0f;
    EXPECT_TRUE(stream->Update(&movie, 5, sprite.Get()));
    EXPECT_EQ(movie.catchUp, 0);
}

// Two threads share the stream's end frame and its data. The final counts show that no append was
// lost.
TEST_F(SoundStreamSync, BlocksAppendWhileTheGameThreadReads) {
    // The loading thread moves the end frame and appends while the game thread updates.
    auto* data = static_cast<SoundDataStreamed*>(stream->PeekSoundInfo()->GetData());
    std::thread loader([&] {
        for (uint32_t i = 0; i < 2000; ++i) {
            // The returned place must be written before unlock(), which ends the access that
            // appendBlock began. Leaving out unlock() would block the other side.
            uint8_t* place = data->appendBlock(1, 2);
            ASSERT_NE(place, nullptr);
            place[0] = place[1] = 0;
            data->unlock();
            stream->SetEndFrame(10 + i);
        }
    });
    // The result is not checked because it depends on timing: the frame may overtake the end
    // frame, which the loader moves from 10 up to 2009, and the stream then stops and starts
    // again.
    for (uint32_t frame = 3; frame < 400; ++frame)
        stream->Update(&movie, frame, sprite.Get());
    // The counts below are read after the join, when nothing is appended any more: 2000 blocks of
    // one sample and two bytes each.
    loader.join();
    EXPECT_EQ(data->GetSampleCount(), 2000u);
    EXPECT_EQ(data->GetDataSize(), 4000u);
}

// Uses a real MovieImpl in place of the fake, to show that a sprite finds the audio state through
// the state bag of the player it belongs to.
TEST_F(SoundPlay, PlaysThroughThePlayersMovieAndItsAudioState) {
    Ptr<MovieImpl> player = AdoptRef(MovieImpl::Create(nullptr));
    player->SetState(kStateAudio, audio.Get());
    // Declared after player, so it is destroyed first and does not outlive the movie it points to.
    Ptr<Sprite> onStage = AdoptRef(new Sprite(timeline.Get(), nullptr, player->GetObjectMovie(), nullptr, 2));
    Ptr<SoundResource> sound = MakeSound();
    Tag(sound.Get())->Execute(onStage.Get());
    ASSERT_EQ(renderer.channels.size(), 1u);
    EXPECT_FALSE(renderer.channels[0]->paused);
    EXPECT_EQ(sound->GetPlayingCount(), 1);
}
