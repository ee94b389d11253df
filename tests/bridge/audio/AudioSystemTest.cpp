// The audio system over the mixer: banks and strings banks, events and their delegates, VCAs,
// rendered offline with banks written by the test.
#include "bridge/audio/IAudioBank.h"
#include "bridge/audio/IAudioEvent.h"
#include "bridge/audio/IAudioFaderGroup.h"
#include "bridge/audio/MixerAudioControl.h"
#include "bridge/audio/MixerAudioSystem.h"
#include "platform/audio/AudioMixer.h"
#include "platform/audio/AudioStudio.h"
#include "support/writer/WavWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>

using namespace Rediduduv;

namespace {

// Plays banks, events, fader groups and the app's mixer control through one MixerAudioSystem and
// pulls the sound out itself, so audio time moves on by the frames a test renders. SetUp writes a
// tone and two bank files; tests that need an event load the game bank, then create and load the
// event, add delegates and start it. Delegates note what they hear in locals of the test, compared
// after render() returns. At 48000 Hz, 48 frames are one millisecond of the times in the bank. One
// test runs the output thread instead, so its callbacks come from another thread.
class AudioSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/audio-system-XXXXXX";
        dir_ = mkdtemp(pattern);
        // 4800 samples at 48000 Hz are 100 ms, the same as the lengthMs of "ui/click".
        std::vector<double> tone(4800);
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = 0.5 * std::sin(2 * 3.14159265358979 * 440.0 * double(i) / 48000.0);
        writeFile(dir_ + "/tone.wav", makeWav(tone, 1, 48000, 16, false));
        longName_ = std::string(293, 'x'); // "event:/" makes it 300 characters
        // The raw literal is split so that the long name can be spliced in as a key. That event's
        // marker sits at 0 ms, so the first frames rendered reach it.
        writeFile(dir_ + "/game.bank",
                  R"({"vcas": ["sfx"], "events": {
                      "ui/click": {"clips": [{"file": "tone.wav"}], "lengthMs": 100,
                                   "markers": [{"name": "m", "ms": 20}]},
                      "loop": {"clips": [{"file": "tone.wav", "loop": true}], "lengthMs": 1000, "loop": true,
                               "fadeOutMs": 200},
                      ")" +
                      longName_ + R"(": {"clips": [{"file": "tone.wav"}], "lengthMs": 50,
                                   "markers": [{"name": "m", "ms": 0}]}}})");
        writeFile(dir_ + "/other.strings.bank", R"({"events": {"fromStrings": {"lengthMs": 10}}})");
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs on a system
        // that did not start.
        ASSERT_EQ(system_.init(), 0);
    }
    // Banks, events and groups are locals of the test bodies and are gone by now; system_ is a
    // member and is destroyed after this.
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Mixes on the calling thread, two floats to a frame, and throws the samples away: the tests
    // look at callbacks and states.
    void render(uint32_t frames) {
        std::vector<float> out(size_t(frames) * 2);
        system_.getMixer()->render(frames, out.data());
    }
    // Loads a bank and reports its completions.
    std::vector<bool> loadBank(IAudioBank& bank) {
        // The callback refers to this local, so the helper relies on load() reporting before it
        // returns. A list rather than a flag also shows how often it reported.
        std::vector<bool> results;
        bank.load([&](bool ok) { results.push_back(ok); });
        return results;
    }

    std::string dir_;
    std::string longName_;
    MixerAudioSystem system_;
};

} // namespace

TEST_F(AudioSystemTest, InitPutsTheHeadFaderOnTheMasterGroup) {
    Platform::AudioMixer* mixer = system_.getMixer();
    // 5 dB is an amplitude factor of about 1.78, so the master group does not start at unity gain.
    EXPECT_EQ(mixer->faderGainDb(mixer->masterGroup()), 5.0f);
    EXPECT_NE(system_.getStudioSystem(), nullptr);
}

TEST_F(AudioSystemTest, BanksLoadWithOrWithoutTheirStringsBank) {
    // Banks are named without an extension; the ".bank" and ".strings.bank" files are looked for
    // beside each other.
    std::unique_ptr<IAudioBank> missing(system_.createBank(dir_ + "/other"));
    // The bank is missing, so its strings bank, which exists, is never read.
    EXPECT_EQ(loadBank(*missing), std::vector<bool>{false});
    EXPECT_FALSE(system_.getStudioSystem()->hasEvent("event:/fromStrings"));

    std::unique_ptr<IAudioBank> game(system_.createBank(dir_ + "/game"));
    EXPECT_EQ(loadBank(*game), std::vector<bool>{true}); // no game.strings.bank
    std::vector<bool> unloads;
    // Neither loaded nor on disk, and still its unload reports true, so that answer does not tell
    // whether a bank had been loaded.
    std::unique_ptr<IAudioBank> never(system_.createBank(dir_ + "/never"));
    never->unload([&](bool ok) { unloads.push_back(ok); });
    game->unload([&](bool ok) { unloads.push_back(ok); });
    EXPECT_EQ(unloads, (std::vector<bool>{true, true}));
    EXPECT_FALSE(system_.getStudioSystem()->hasEvent("event:/ui/click"));
}

TEST_F(AudioSystemTest, MissingEventOrVcaFailsItsLoad) {
    std::unique_ptr<IAudioBank> game(system_.createBank(dir_ + "/game"));
    loadBank(*game);
    std::vector<bool> results;
    // An unknown name still gives an object; the failure shows when load() reports false.
    std::unique_ptr<IAudioEvent> event(system_.createEvent("nothing"));
    event->load([&](bool ok) { results.push_back(ok); });
    std::unique_ptr<IAudioFaderGroup> vca(system_.createFaderGroup("nothing"));
    vca->load([&](bool ok) { results.push_back(ok); });
    std::unique_ptr<IAudioFaderGroup> sfx(system_.createFaderGroup("sfx"));
    sfx->load([&](bool ok) { results.push_back(ok); });
    EXPECT_EQ(results, (std::vector<bool>{false, false, true}));
    // A group whose load failed answers 0, not full volume, while "sfx", listed under "vcas",
    // gives back what was set.
    EXPECT_EQ(vca->getVolume(), 0.0f);
    sfx->setVolume(0.25f);
    EXPECT_EQ(sfx->getVolume(), 0.25f);
    // Without an instance the operations do nothing and answer neutral values.
    event->start();
    EXPECT_EQ(event->getPlaybackState(), IAudioEvent::Invalid);
    EXPECT_EQ(event->getVolume(), 0.0f);
    std::vector<bool> unloads;
    event->unload([&](bool ok) { unloads.push_back(ok); });
    EXPECT_EQ(unloads, std::vector<bool>{true});
}

TEST_F(AudioSystemTest, DelegatesHearMarkersAndPlaybackDone) {
    std::unique_ptr<IAudioBank> game(system_.createBank(dir_ + "/game"));
    loadBank(*game);
    std::unique_ptr<IAudioEvent> click(system_.createEvent("ui/click"));
    // The outcome can be ignored: with a failed load no calls would be recorded and the comparison
    // below would fail.
    click->load([](bool) {});
    std::vector<std::string> calls;
    IAudioEvent::TimelineMarkerLambdaDelegate first(
        [&](std::string path, IAudioEvent::TimelineMarkerData* d) {
            calls.push_back("first " + path + " " + d->name + "@" + std::to_string(d->position));
        });
    IAudioEvent::TimelineMarkerLambdaDelegate second(
        [&](std::string, IAudioEvent::TimelineMarkerData*) { calls.push_back("second"); });
    IAudioEvent::PlaybackDoneLambdaDelegate done(
        [&](bool stopRequested) { calls.push_back(stopRequested ? "done true" : "done false"); });
    click->addTimelineMarkerDelegate(&first);
    // Delegates are called in the order they were added, and adding the same one twice is not
    // merged: "second" is heard twice for one marker.
    auto removeSecond = click->addTimelineMarkerDelegate(&second);
    click->addTimelineMarkerDelegate(&second);
    auto removeDone = click->addPlaybackDoneDelegate(&done);
    click->start();
    EXPECT_EQ(click->getPlaybackState(), IAudioEvent::Starting);
    // 9600 frames are 200 ms, twice the event's length, so both the marker and the natural end
    // fall inside. An end nobody asked for is reported as false.
    render(4800 * 2);
    EXPECT_EQ(calls,
              (std::vector<std::string>{"first event:/ui/click m@20", "second", "second", "done false"}));

    calls.clear();
    // This remover came from the first of the two registrations, yet it clears the later one as
    // well.
    removeSecond(); // both occurrences go
    click->start();
    // 1440 frames are 30 ms, well short of the end at 100 ms, so the finish heard next can come
    // from stop() alone.
    render(1440);  // past the marker at 20 ms
    click->stop(); // no fade-out time: stopped at once
    render(480);
    EXPECT_EQ(calls, (std::vector<std::string>{"first event:/ui/click m@20", "done true"}));
    removeDone();
}

TEST_F(AudioSystemTest, FadeOutStopReportsStopRequested) {
    std::unique_ptr<IAudioBank> game(system_.createBank(dir_ + "/game"));
    loadBank(*game);
    std::unique_ptr<IAudioEvent> loop(system_.createEvent("loop"));
    loop->load([](bool) {});
    std::vector<bool> done;
    IAudioEvent::PlaybackDoneLambdaDelegate delegate(
        [&](bool stopRequested) { done.push_back(stopRequested); });
    loop->addPlaybackDoneDelegate(&delegate);
    loop->start();
    render(4800);
    loop->stop();
    EXPECT_EQ(loop->getPlaybackState(), IAudioEvent::Stopping);
    // The fade-out of 200 ms takes 9600 frames. Half of it has passed here, so the event must
    // still be stopping and silent towards its delegate.
    render(4800);
    EXPECT_TRUE(done.empty());
    // The other half of the fade, and 512 frames more as room for the end to be noticed.
    render(4800 + 512);
    EXPECT_EQ(done, std::vector<bool>{true});
    EXPECT_EQ(loop->getPlaybackState(), IAudioEvent::Stopped);
    loop->setVolume(0.5f);
    EXPECT_EQ(loop->getVolume(), 0.5f);
}

TEST_F(AudioSystemTest, LongPathsReachDelegatesCutTo255) {
    std::unique_ptr<IAudioBank> game(system_.createBank(dir_ + "/game"));
    loadBank(*game);
    std::unique_ptr<IAudioEvent> event(system_.createEvent(longName_));
    bool loaded = false;
    event->load([&](bool ok) { loaded = ok; });
    // The lookup worked with all 300 characters, so the cut applies to the path handed to
    // delegates and not to the event's name.
    ASSERT_TRUE(loaded);
    std::string seen;
    IAudioEvent::TimelineMarkerLambdaDelegate delegate(
        [&](std::string path, IAudioEvent::TimelineMarkerData*) { seen = path; });
    event->addTimelineMarkerDelegate(&delegate);
    event->start();
    render(480);
    // Of the 300 characters 45 are dropped, leaving "event:/" and 248 of the x's.
    EXPECT_EQ(seen, ("event:/" + longName_).substr(0, 255));
}

TEST_F(AudioSystemTest, DestroyingAnEventWaitsForItsCallbackOnTheOutputThread) {
    // The dummy driver lets SDL run an output without a sound device; the 0 keeps a driver already
    // chosen in the environment.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    std::unique_ptr<IAudioBank> game(system_.createBank(dir_ + "/game"));
    loadBank(*game);
    ASSERT_TRUE(system_.getMixer()->startOutput());
    // Events come and go while the output thread delivers their markers; a delegate reached after
    // its event is gone would be a use after free (the address sanitizer build catches it).
    for (int i = 0; i < 20; ++i) {
        auto event = std::make_unique<std::unique_ptr<IAudioEvent>>(system_.createEvent("ui/click"));
        (*event)->load([](bool) {});
        auto counter = std::make_unique<int>(0);
        IAudioEvent::TimelineMarkerLambdaDelegate delegate(
            [p = counter.get()](std::string, IAudioEvent::TimelineMarkerData*) { ++*p; });
        (*event)->addTimelineMarkerDelegate(&delegate);
        (*event)->start();
        // Ends the event while delegate and counter are still alive; both go at the end of this
        // pass. If the destructor returned with a callback still running, the increment would hit
        // freed memory.
        event.reset();
    }
    system_.getMixer()->stopOutput();
}

TEST_F(AudioSystemTest, AppControlReachesTheMasterGroupAndItsChannels) {
    Platform::AudioMixer* mixer = system_.getMixer();
    MixerAudioControl control(mixer);
    ASSERT_TRUE(control.hasMasterGroup());
    auto sound = mixer->createSound(dir_ + "/tone.wav");
    Platform::AudioControlId ch = mixer->playSound(sound, 0, false);
    // Delays are counted in frames of the mixer's clock: start at 10, end at 2000, and stop the
    // channel there.
    mixer->setDelay(ch, 10, 2000, true);
    EXPECT_EQ(control.getMasterGroupChannelCount(), 1);
    uint64_t start = 0, end = 0;
    ASSERT_TRUE(control.getChannelDelay(0, &start, &end));
    EXPECT_EQ(start, 10u);
    EXPECT_EQ(end, 2000u);
    EXPECT_FALSE(control.getChannelDelay(1, &start, &end));
    render(100);
    EXPECT_EQ(control.getChannelDSPClock(0), 100u);
    // The clock stands at 100, so the new end at 150 falls in the middle of the next 100 frames.
    control.setChannelDelay(0, 0, 150, true);
    render(100);
    EXPECT_EQ(control.getMasterGroupChannelCount(), 0); // stopped at frame 150
    control.setMasterVolume(0.5f);
    float volume = 0;
    // Read back through the mixer, to show that the control acts on the mixer's own master group
    // and keeps no copy.
    mixer->getVolume(mixer->masterGroup(), &volume);
    EXPECT_EQ(volume, 0.5f);
    control.setMasterGroupPaused(true);
    bool paused = false;
    mixer->getPaused(mixer->masterGroup(), &paused);
    EXPECT_TRUE(paused);
}

TEST_F(AudioSystemTest, DelegateRemovedByAnEarlierOneIsNotCalled) {
    std::unique_ptr<IAudioBank> game(system_.createBank(dir_ + "/game"));
    loadBank(*game);
    std::unique_ptr<IAudioEvent> click(system_.createEvent("ui/click"));
    click->load([](bool) {});
    std::vector<std::string> calls;
    // Filled in after both delegates exist, since the first one needs it by reference. It must be
    // set before playback ends, as calling an empty std::function throws.
    std::function<void()> removeSecond;
    IAudioEvent::PlaybackDoneLambdaDelegate first([&](bool) {
        calls.push_back("first");
        removeSecond(); // from inside a notification: must not wait for itself
    });
    IAudioEvent::PlaybackDoneLambdaDelegate second([&](bool) { calls.push_back("second"); });
    click->addPlaybackDoneDelegate(&first);
    removeSecond = click->addPlaybackDoneDelegate(&second);
    click->start();
    render(4800 * 2);
    EXPECT_EQ(calls, std::vector<std::string>{"first"});
}
