// A sprite's sound record: adding channels, dropping finished ones, the streaming sound, sound
// objects, transforms, pausing and stopping, and the resources' playing counts.
#include <gtest/gtest.h>

#include "rir/display/SpriteSounds.h"
#include "support/fakes/FakeSound.h"

using namespace Rediduduv;
using namespace Rediduduv::RIr;
using namespace Rediduduv::Test;

namespace {

// The returned pointer owns the object's first reference, so a count of 1 later means that nobody
// but the test still holds it.
template <class T> Ptr<T> SoundMake() {
    return AdoptRef(new T);
}

TEST(SpriteSounds, AddingTheSameChannelTwiceKeepsOneEntryAndUpdatesIt) {
    SpriteSounds sounds;
    Ptr<FakeSoundChannel> channel = SoundMake<FakeSoundChannel>();
    Ptr<FakeSoundResource> first = SoundMake<FakeSoundResource>(), second = SoundMake<FakeSoundResource>();
    FakeSoundObject object;
    EXPECT_TRUE(sounds.AddActiveSound(channel.Get(), nullptr, first.Get()));
    // A known channel updates its entry and the call answers false, as it also does for a null
    // channel; true means that a new entry was made.
    EXPECT_FALSE(sounds.AddActiveSound(channel.Get(), &object, second.Get()));
    ASSERT_EQ(sounds.GetActiveCount(), 1u);
    EXPECT_EQ(sounds.GetActive(0)->soundObject, &object);
    // Replacing the entry's resource gives back the first one's playing count, 1 to 0. Reaching
    // zero sends that resource its single notice that no instance is left.
    EXPECT_EQ(first->GetPlayingCount(), 0);
    EXPECT_EQ(first->noInstanceNotices, 1);
    EXPECT_EQ(second->GetPlayingCount(), 1);
    EXPECT_FALSE(sounds.AddActiveSound(nullptr, nullptr, nullptr));
}

TEST(SpriteSounds, AdvanceDropsFinishedChannelsAndTellsTheirObjects) {
    SpriteSounds sounds;
    Ptr<FakeSoundChannel> a = SoundMake<FakeSoundChannel>(), b = SoundMake<FakeSoundChannel>();
    Ptr<FakeSoundResource> resource = SoundMake<FakeSoundResource>();
    FakeSoundObject object;
    sounds.AddActiveSound(a.Get(), &object, resource.Get());
    sounds.AddActiveSound(b.Get(), nullptr, nullptr);
    // Both channels still play, so this pass must drop nothing.
    sounds.AdvanceSounds();
    EXPECT_EQ(sounds.GetActiveCount(), 2u);
    // The entry goes on the next advance. Its object hears of the completion once and its resource
    // gets its count back.
    a->playing = false;
    sounds.AdvanceSounds();
    ASSERT_EQ(sounds.GetActiveCount(), 1u);
    EXPECT_EQ(sounds.GetActive(0)->channel.Get(), b.Get());
    EXPECT_EQ(object.completes, 1);
    EXPECT_EQ(resource->GetPlayingCount(), 0);
    EXPECT_EQ(resource->noInstanceNotices, 1);
    EXPECT_TRUE(sounds.HasActiveSounds()); // keeps a stopped sprite advancing
    // b was added with neither object nor resource, so dropping it has to cope with both being
    // null.
    b->playing = false;
    sounds.AdvanceSounds();
    EXPECT_FALSE(sounds.HasActiveSounds());
}

TEST(SpriteSounds, StreamSoundIsReplacedAndStoppedWithoutTouchingEventSounds) {
    SpriteSounds sounds;
    Ptr<FakeSoundChannel> event = SoundMake<FakeSoundChannel>();
    Ptr<FakeSoundChannel> stream1 = SoundMake<FakeSoundChannel>(), stream2 = SoundMake<FakeSoundChannel>();
    sounds.AddActiveSound(event.Get(), nullptr, nullptr);
    // The streaming channel gets the given volume and also becomes an ordinary active entry, which
    // is why the count is 2.
    sounds.SetStreamSound(stream1.Get(), 0.5f);
    EXPECT_FLOAT_EQ(stream1->volume, 0.5f);
    EXPECT_EQ(sounds.GetActiveCount(), 2u);
    sounds.SetStreamSound(stream1.Get(), 0.5f); // the same channel again: not stopped
    EXPECT_EQ(stream1->stops, 0);
    // A different channel takes over the stream's place, so the old one is stopped exactly once.
    sounds.SetStreamSound(stream2.Get(), 1.0f);
    EXPECT_EQ(stream1->stops, 1);
    EXPECT_EQ(sounds.GetStreamSound(), stream2.Get());
    sounds.StopStreamSound(); // a jump or a stop
    EXPECT_EQ(stream2->stops, 1);
    EXPECT_EQ(sounds.GetStreamSound(), nullptr);
    // The event sound shares the active list with the stream, and neither the replacement nor the
    // stop may reach it.
    EXPECT_EQ(event->stops, 0);
    EXPECT_TRUE(event->playing);
}

TEST(SpriteSounds, SoundObjectsAndStopping) {
    SpriteSounds sounds;
    Ptr<FakeSoundResource> r1 = SoundMake<FakeSoundResource>(), r2 = SoundMake<FakeSoundResource>();
    // These are declared after sounds and so are destroyed before it. Both are taken off its list
    // of sound objects before the test ends.
    FakeSoundObject o1(r1.Get()), o2(r2.Get());
    sounds.AddSoundObject(&o1);
    sounds.AddSoundObject(&o2);
    Ptr<FakeSoundChannel> c1 = SoundMake<FakeSoundChannel>(), c2 = SoundMake<FakeSoundChannel>(),
                          c3 = SoundMake<FakeSoundChannel>();
    c1->position = 1.5f;
    // Active entries and listed sound objects are separate records: an entry goes when its sound
    // stops, while the object stays listed until it is removed.
    sounds.AddActiveSound(c1.Get(), &o1, r1.Get());
    sounds.AddActiveSound(c2.Get(), &o2, r2.Get());
    sounds.AddActiveSound(c3.Get(), nullptr, r2.Get());
    EXPECT_TRUE(sounds.IsSoundObjectPlaying(&o1));
    EXPECT_FLOAT_EQ(sounds.GetSoundPosition(&o1), 1.5f);
    // A null object matches the entry that was added without one. The answer 0 is also what an
    // unknown object gets, so the position alone does not tell the two apart.
    EXPECT_FLOAT_EQ(sounds.GetSoundPosition(nullptr), 0.0f); // c3's position
    FakeSoundObject stranger;
    EXPECT_FALSE(sounds.IsSoundObjectPlaying(&stranger));
    EXPECT_FLOAT_EQ(sounds.GetSoundPosition(&stranger), 0.0f);

    sounds.StopActiveSoundsOf(&o1);
    EXPECT_EQ(c1->stops, 1);
    EXPECT_EQ(sounds.GetActiveCount(), 2u);
    EXPECT_EQ(r1->GetPlayingCount(), 0);
    // Matching by resource ignores the sound objects, so c2, which has one, and c3, which has
    // none, both go.
    sounds.StopActiveSoundsByResource(r2.Get());
    EXPECT_EQ(sounds.GetActiveCount(), 0u);
    EXPECT_EQ(r2->GetPlayingCount(), 0);

    // No sound of r2 is active any more, yet o2 is still listed with it; this removes the listing
    // and detaches o2 once.
    sounds.RemoveSoundObjectsOfResource(r2.Get());
    EXPECT_EQ(o2.detaches, 1);
    EXPECT_EQ(sounds.GetSoundObjectCount(), 1u);
    Ptr<FakeSoundChannel> c4 = SoundMake<FakeSoundChannel>();
    sounds.AddActiveSound(c4.Get(), &o1, nullptr);
    sounds.RemoveSoundObject(&o1); // the sound goes on without its object
    EXPECT_EQ(sounds.GetSoundObjectCount(), 0u);
    EXPECT_EQ(sounds.GetActive(0)->soundObject, nullptr);
    EXPECT_EQ(c4->stops, 0);
    sounds.StopAllSounds();
    EXPECT_EQ(c4->stops, 1);
    EXPECT_FALSE(sounds.HasActiveSounds());
}

// An unloaded movie's sound objects stop and go; those of other movies, and the timeline's
// sounds, play on.
TEST(SpriteSounds, RemovingTheSoundObjectsOfAMovie) {
    // The sound objects outlive the sounds, which detach the ones still listed when they go.
    FakeSoundObject a, b, c;
    SpriteSounds sounds;
    // Only the addresses are compared: any two distinct objects stand for two definitions.
    const auto* unloaded = reinterpret_cast<const MovieDef*>(&sounds);
    const auto* other = reinterpret_cast<const MovieDef*>(&unloaded);
    a.ownerDef = unloaded;
    b.ownerDef = unloaded;
    c.ownerDef = other;
    Ptr<FakeSoundChannel> ca = SoundMake<FakeSoundChannel>(), cb = SoundMake<FakeSoundChannel>(),
                          cc = SoundMake<FakeSoundChannel>(), timeline = SoundMake<FakeSoundChannel>();
    for (FakeSoundObject* o : {&a, &b, &c})
        sounds.AddSoundObject(o);
    // c's entry stands between those of a and b. Removing entries during a walk must neither skip
    // the one that moves up nor take c along.
    sounds.AddActiveSound(ca.Get(), &a, nullptr);
    sounds.AddActiveSound(cc.Get(), &c, nullptr);
    sounds.AddActiveSound(cb.Get(), &b, nullptr);
    sounds.AddActiveSound(timeline.Get(), nullptr, nullptr);

    sounds.RemoveSoundObjectsOfMovie(nullptr); // no definition: nothing matches
    EXPECT_EQ(sounds.GetSoundObjectCount(), 3u);
    sounds.RemoveSoundObjectsOfMovie(unloaded);
    EXPECT_EQ(sounds.GetSoundObjectCount(), 1u);
    EXPECT_EQ(a.detaches, 1);
    EXPECT_EQ(b.detaches, 1);
    EXPECT_EQ(c.detaches, 0);
    EXPECT_EQ(ca->stops, 1);
    EXPECT_EQ(cb->stops, 1);
    EXPECT_EQ(cc->stops, 0);
    EXPECT_EQ(timeline->stops, 0);
    ASSERT_EQ(sounds.GetActiveCount(), 2u);
    // The survivors keep their order, c's entry first and the timeline's after it.
    EXPECT_EQ(sounds.GetActive(0)->soundObject, &c);
    EXPECT_EQ(sounds.GetActive(1)->soundObject, nullptr);
}

TEST(SpriteSounds, TransformsPauseAndDestruction) {
    Ptr<FakeSoundChannel> c1 = SoundMake<FakeSoundChannel>(), c2 = SoundMake<FakeSoundChannel>(),
                          c3 = SoundMake<FakeSoundChannel>(), stream = SoundMake<FakeSoundChannel>();
    Ptr<FakeSoundResource> resource = SoundMake<FakeSoundResource>();
    FakeSoundObject own, kept;
    // An object with its own transform overrides the sprite's values. Its volume and pan are in
    // hundredths: 30 becomes 0.3 and -50 becomes -0.5.
    own.ownTransform = true;
    own.volume = 30;
    own.pan = -50;
    {
        // Created with new so that the destructor runs at a chosen point, while the channels and
        // objects still exist to be examined.
        auto* sounds = new SpriteSounds;
        EXPECT_EQ(sounds->GetVolume(), 100);
        EXPECT_EQ(sounds->GetPan(), 0);
        sounds->AddSoundObject(&kept);
        sounds->AddActiveSound(c1.Get(), nullptr, resource.Get());
        sounds->AddActiveSound(c2.Get(), &own, nullptr);
        sounds->AddActiveSound(c3.Get(), nullptr, nullptr);
        sounds->SetStreamSound(stream.Get(), 1.0f);
        // Entries are taken in the order they were added: c1 gets 0.8, c2 switches to its object's
        // 0.3, and c3 after it keeps that 0.3.
        sounds->ApplyVolume(0.8f);
        EXPECT_FLOAT_EQ(c1->volume, 0.8f);
        EXPECT_FLOAT_EQ(c2->volume, 0.3f);
        EXPECT_FLOAT_EQ(c3->volume, 0.3f); // an own transform carries on to the following entries
        sounds->ApplyPan(0.25f);
        EXPECT_FLOAT_EQ(c1->pan, 0.25f);
        EXPECT_FLOAT_EQ(c2->pan, -0.5f);
        sounds->SetPause(true);
        EXPECT_TRUE(c1->paused && c2->paused && c3->paused && stream->paused);
        sounds->SetPause(false);
        EXPECT_FALSE(c1->paused);
        // Destruction detaches the listed object, stops the channels and returns the resource's
        // playing count.
        delete sounds;
    }
    EXPECT_EQ(kept.detaches, 1);
    // The stream is both an active entry and the stream sound, so the test asks for at least one
    // stop and not for an exact number.
    EXPECT_GE(stream->stops, 1);
    EXPECT_EQ(c1->stops, 1);
    EXPECT_EQ(c3->stops, 1);
    EXPECT_EQ(resource->GetPlayingCount(), 0);
    // The entry's reference has been released, leaving the test's own.
    EXPECT_EQ(c1->GetRefCount(), 1);
}

} // namespace
