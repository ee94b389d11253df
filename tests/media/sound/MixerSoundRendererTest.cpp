// The renderer over an offline mixer: capabilities, update, master volume and mute, finalisation
// of every object it made, and the optional update thread's life.
#include "media/sound/MixerSoundRenderer.h"

#include <gtest/gtest.h>

#include "media/sound/MixerSoundChannel.h"
#include "media/sound/MixerSoundSample.h"
#include "media/sound/SoundTestSupport.h"
#include "rir/sound/SoundChannel.h"

using namespace Rediduduv;
using namespace Rediduduv::Test;

TEST(MixerSoundRenderer, CapsUpdateAndNullPlay) {
    SoundRig rig;
    // Preset to all ones, so the 0 expected below proves that GetCaps wrote the value.
    uint32_t caps = 0xFFFFFFFFu;
    EXPECT_TRUE(rig.renderer->GetCaps(&caps));
    EXPECT_EQ(caps, 0u);
    // A null out pointer is refused with false instead of being written through.
    EXPECT_FALSE(rig.renderer->GetCaps(nullptr));
    EXPECT_EQ(rig.renderer->PlaySample(nullptr, false), nullptr);
    EXPECT_FLOAT_EQ(rig.renderer->Update(), 0.5f);
    EXPECT_FLOAT_EQ(rig.renderer->GetOutputRate(), 48000.0f);

    // Without a mixer nothing is made and initialisation fails.
    Media::MixerSoundRenderer* bare = Media::MixerSoundRenderer::Create();
    // The failed Initialize leaves an object that can still be queried: its master volume reads 1.
    // The record made below is a valid one, so the null sample can only come from the renderer
    // having no mixer.
    EXPECT_FALSE(bare->Initialize(nullptr, true, false));
    EXPECT_FLOAT_EQ(bare->GetMasterVolume(), 1.0f);
    Ptr<RIr::SoundData> record = MakePcm16Record(Sine16(100, 44100, 440, 0.5), 44100);
    EXPECT_EQ(bare->CreateSample(record.Get()), nullptr);
    // This renderer is held by a raw pointer outside the rig, so its reference is given back by
    // hand.
    bare->Release();
}

TEST(MixerSoundRenderer, MasterVolumeAndMuteActOnEverySound) {
    SoundRig rig;
    Ptr<RIr::SoundData> record = MakePcm16Record(Sine16(48000, 48000, 1000, 0.5), 48000);
    Ptr<RIr::SoundSample> sample = AdoptRef(rig.renderer->CreateSample(record.Get()));
    ASSERT_TRUE(sample);
    Ptr<RIr::SoundChannel> channel = AdoptRef(rig.renderer->PlaySample(sample.Get(), false));
    ASSERT_TRUE(channel);
    // 4,800 frames are 0.1 s at 48 kHz and hold 100 whole periods of the 1 kHz sine, so the RMS
    // doesn't depend on phase. The expected value is 0.354 * 0.707 = 0.25.
    const double full = Rms(rig.Render(4800), 0, 4800);
    // A centred mono sine of amplitude 0.5 through the constant-power pan.
    EXPECT_NEAR(full, 0.5 / std::sqrt(2.0) * std::sqrt(0.5), 0.01);
    // The channel is already playing, so the master volume must reach running sounds too: 0.25
    // drops to 0.125.
    rig.renderer->SetMasterVolume(0.5f);
    EXPECT_FLOAT_EQ(rig.renderer->GetMasterVolume(), 0.5f);
    EXPECT_NEAR(Rms(rig.Render(4800), 0, 4800), full * 0.5, 0.01);
    rig.renderer->Mute(true);
    EXPECT_EQ(Rms(rig.Render(4800), 0, 4800), 0.0);
    rig.renderer->Mute(false);
    // The level expected here is 0.125 again, since the master volume is still 0.5. The four
    // renders use 19,200 of the record's 48,000 frames, so the sound can't have run out by itself.
    EXPECT_GT(Rms(rig.Render(4800), 0, 4800), 0.1);
}

TEST(MixerSoundRenderer, FinalizeLeavesEveryObjectInert) {
    SoundRig rig;
    std::vector<Ptr<RIr::SoundData>> records;
    std::vector<Ptr<RIr::SoundSample>> samples;
    for (int i = 0; i < 3; ++i) {
        records.push_back(MakePcm16Record(Sine16(48000, 48000, 500.0 * (i + 1), 0.3), 48000));
        samples.push_back(AdoptRef(rig.renderer->CreateSample(records.back().Get())));
        ASSERT_TRUE(samples.back());
    }
    // Only the first and third samples are started, so finalisation also meets a sample that has
    // no channel.
    Ptr<RIr::SoundChannel> a = AdoptRef(samples[0]->Start(false));
    Ptr<RIr::SoundChannel> b = AdoptRef(samples[2]->Start(false));
    ASSERT_TRUE(a && b);
    // Three samples and two channels.
    EXPECT_EQ(rig.renderer->GetObjectCount(), 5u);
    EXPECT_GT(Rms(rig.Render(960), 0, 960), 0.05);

    // The test still holds references to all five objects here, so they outlive their link to the
    // renderer and have to answer calls without it.
    rig.renderer->Finalize();
    EXPECT_EQ(rig.renderer->GetObjectCount(), 0u);
    for (const Ptr<RIr::SoundSample>& s : samples) {
        EXPECT_FALSE(s->IsValid());
        EXPECT_EQ(s->GetRenderer(), nullptr);
        EXPECT_EQ(s->Start(false), nullptr);
        EXPECT_EQ(s->GetDuration(), 0.0f);
    }
    // The getters fall back to defaults, volume 1 and position 0. The setters that follow have no
    // result to check; they must simply do no harm on a detached channel.
    for (RIr::SoundChannel* c : {a.Get(), b.Get()}) {
        EXPECT_FALSE(c->IsPlaying());
        EXPECT_EQ(c->GetRenderer(), nullptr);
        EXPECT_FLOAT_EQ(c->GetVolume(), 1.0f);
        EXPECT_FLOAT_EQ(c->GetPosition(), 0.0f);
        c->SetVolume(0.2f);
        c->Pause(false);
        c->Stop();
    }
    // Nothing plays any more, and nothing reads the records' memory.
    records.clear();
    EXPECT_EQ(Rms(rig.Render(960), 0, 960), 0.0);
    // A second Finalize finds nothing left to do.
    rig.renderer->Finalize();
    EXPECT_EQ(rig.renderer->GetObjectCount(), 0u);
    // The renderer itself still answers.
    EXPECT_FLOAT_EQ(rig.renderer->Update(), 0.5f);
}

TEST(MixerSoundRenderer, ReleasingASampleStopsItsChannelsBeforeTheRecordGoes) {
    SoundRig rig;
    Ptr<RIr::SoundData> record = MakePcm16Record(Sine16(48000, 48000, 1000, 0.5), 48000);
    Ptr<RIr::SoundSample> sample = AdoptRef(rig.renderer->CreateSample(record.Get()));
    ASSERT_TRUE(sample);
    // A raw pointer, so that the channel's reference can be dropped by hand at a chosen point,
    // after the sample's and before the record's.
    RIr::SoundChannel* channel = sample->Start(false);
    ASSERT_TRUE(channel);
    EXPECT_GT(Rms(rig.Render(480), 0, 480), 0.1);
    // The channel holds the sample; once both go, the mixer no longer plays the record's memory.
    sample = nullptr;
    channel->Release();
    record = nullptr;
    EXPECT_EQ(Rms(rig.Render(480), 0, 480), 0.0);
    EXPECT_EQ(rig.renderer->GetObjectCount(), 0u);
}

TEST(MixerSoundRenderer, UpdateThreadLivesWhileStreamsAreRegistered) {
    SoundRig rig(true);
    Ptr<BytesSource> source = FloatSineSource(48000, 2.0);
    Ptr<RIr::SoundSample> sample =
        AdoptRef(rig.renderer->CreateStreamingSample(source.Get(), 2, 48000, true));
    ASSERT_TRUE(sample && sample->IsValid());
    // Creating a streaming sample starts no thread; the first channel to start does.
    EXPECT_EQ(rig.renderer->GetUpdateThread(), nullptr);

    Ptr<RIr::SoundChannel> first = AdoptRef(sample->Start(true));
    ASSERT_TRUE(first);
    Ptr<Thread> thread = rig.renderer->GetUpdateThread();
    ASSERT_TRUE(thread);
    Ptr<RIr::SoundChannel> second = AdoptRef(sample->Start(true));
    EXPECT_EQ(rig.renderer->GetUpdateThread(), thread.Get());
    // With a thread, update refills nothing itself.
    EXPECT_FLOAT_EQ(rig.renderer->Update(), 0.5f);

    // One stream is still registered, so the thread must stay. Stopping the second clears the
    // renderer's pointer at once, while the thread itself may still be running; the reference held
    // here lets the test wait for it.
    first->Stop();
    EXPECT_EQ(rig.renderer->GetUpdateThread(), thread.Get());
    second->Stop();
    EXPECT_EQ(rig.renderer->GetUpdateThread(), nullptr);
    EXPECT_TRUE(thread->Wait()); // it ends at its next wake

    Ptr<RIr::SoundChannel> third = AdoptRef(sample->Start(true));
    Ptr<Thread> next = rig.renderer->GetUpdateThread();
    ASSERT_TRUE(next);
    // A fresh thread is made, not the old one revived. Holding the old reference also keeps its
    // address from being reused, which would spoil this comparison.
    EXPECT_NE(next.Get(), thread.Get());
    rig.renderer->Finalize();
    EXPECT_EQ(rig.renderer->GetUpdateThread(), nullptr);
    // No wait is needed here: unlike the last Stop, Finalize returns only once the thread has
    // ended, even with a channel still started.
    EXPECT_TRUE(next->IsFinished());
}
