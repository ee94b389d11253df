// The audio bridges on a fake audio system: the bank path from the movie's folder, completions and
// event notifications reaching script only at a later drain, dispose dropping what is pending,
// and the natives' results.
#include <gtest/gtest.h>

#include <thread>

#include "app/services/GameThreadProcessManager.h"
#include "bridge/NativeOverrideManager.h"
#include "bridge/ValueJson.h"
#include "bridge/audio/IAudioSystem.h"
#include "bridge/audio/NativeOverrideAudio.h"
#include "support/script/BridgeMovieFixture.h"

using namespace Rediduduv;
using namespace Rediduduv::Test;
using RIr::Value;

namespace {

// Lets script call the audio natives against fake banks, events and fader groups, so the bridges
// can be checked without a sound engine. A native called through CallMember goes to the bridge,
// which calls the object FakeAudioSystem made for it; what that object reports comes back through
// the game-thread queue and reaches the recorder when Drain runs it. The tests read the effects
// from the shared AudioLog, from the last fake created or from the recorder. An object has to be
// bound with createOverride and then given ctorNative before its other natives have anything to
// act on.
struct AudioLog {
    std::vector<std::string> ops;
};

// Both completions run inside the call itself, load with true and unload with false. Any delay the
// test sees therefore comes from the bridge, and the differing flags show which completion was
// delivered.
class FakeBank : public IAudioBank {
public:
    // The log is borrowed from FakeAudioSystem, which has to outlive the banks it creates.
    explicit FakeBank(AudioLog* log) : log_(log) {}
    void load(std::function<void(bool)> done) override {
        log_->ops.push_back("bank load");
        done(true);
    }
    void unload(std::function<void(bool)> done) override {
        log_->ops.push_back("bank unload");
        done(false);
    }

private:
    AudioLog* log_;
};

// Reports the reverse of FakeBank, a failed load and a successful unload, so a false result is
// also carried through to script.
class FakeGroup : public IAudioFaderGroup {
public:
    void load(std::function<void(bool)> done) override { done(false); }
    void unload(std::function<void(bool)> done) override { done(true); }
    void setVolume(float v) override { volume = v; }
    float getVolume() override { return volume; }
    float volume = 0.25f;
};

class FakeEvent : public IAudioEvent {
public:
    // Clears the delegates while the derived part still exists, before the base destructor runs.
    ~FakeEvent() override { clearDelegates(); }
    void load(std::function<void(bool)> done) override { done(false); }
    void unload(std::function<void(bool)> done) override { done(true); }
    void start() override { state = Playing; }
    void stop() override { state = Stopped; }
    void setPaused(bool p) override { paused = p; }
    bool getPaused() override { return paused; }
    void setVolume(float v) override { volume = v; }
    float getVolume() override { return volume; }
    void setTimelinePosition(int32_t ms) override { position = ms; }
    int32_t getTimelinePosition() override { return position; }
    // std::to_string writes a float with six decimals, so "speed" set to 2 is kept as
    // "speed=2.000000".
    void setParameterValue(std::string name, float value) override {
        parameter = name + "=" + std::to_string(value);
    }
    // Returns 0.5 whatever was set, so a script that has just set 2 and reads 0.5 must have asked
    // the event and not a value kept by the bridge.
    float getParameterValue(std::string) override { return 0.5f; }
    PlaybackState getPlaybackState() override { return state; }
    using IAudioEvent::notifyBeat;
    using IAudioEvent::notifyPlaybackDone;
    using IAudioEvent::notifyTimelineMarker;

    PlaybackState state = Stopped;
    bool paused = false;
    float volume = 1.0f;
    int32_t position = 0;
    std::string parameter;
};

class FakeAudioSystem : public IAudioSystem {
public:
    int init() override { return 0; }
    void update() override {}
    Platform::AudioStudio* getStudioSystem() override { return nullptr; }
    IAudioBank* createBank(std::string name) override {
        log.ops.push_back("createBank " + name);
        return new FakeBank(&log);
    }
    IAudioEvent* createEvent(std::string name) override {
        log.ops.push_back("createEvent " + name);
        lastEvent = new FakeEvent;
        return lastEvent;
    }
    IAudioFaderGroup* createFaderGroup(std::string name) override {
        log.ops.push_back("createFaderGroup " + name);
        lastGroup = new FakeGroup;
        return lastGroup;
    }
    AudioLog log;
    // Borrowed pointers to the newest objects, replaced at the next create call. The tests don't
    // use them after disposeNative.
    FakeEvent* lastEvent = nullptr;
    FakeGroup* lastGroup = nullptr;
};

class AudioBridges : public BridgeMovieFixture {
protected:
    void SetUp() override {
        BridgeMovieFixture::SetUp();
        // The queue is a process-wide singleton, so work left by an earlier test is run off before
        // this one records anything.
        GameThreadProcessManager::getInstance().runAll();
        manager->setAudioSystem(&audio);
    }
    void TearDown() override {
        // The manager goes first, while the movie and the audio system its bridges use still
        // exist. The queue is emptied last, so nothing queued during teardown is left for the next
        // test.
        manager.reset();
        BridgeMovieFixture::TearDown();
        GameThreadProcessManager::getInstance().runAll();
    }
    // Binds a fresh script object to the named bridge class and returns it for CallMember. Only
    // the callbacks listed are recorded, so a test's call counts cover those alone.
    Value Bound(const char* className, RecordingCallback& calls,
                std::initializer_list<const char*> callbacks) {
        Value o = NewObject();
        for (const char* c : callbacks)
            Listen(o, c, calls);
        manager->createOverride(Str(className), movie_.Get(), o);
        return o;
    }
    void Drain() { GameThreadProcessManager::getInstance().runAll(); }

    FakeAudioSystem audio;
    // Declared after audio, so it is destroyed before it even if TearDown has not reset it.
    std::unique_ptr<NativeOverrideManager> manager = std::make_unique<NativeOverrideManager>(nullptr);
};

} // namespace

TEST_F(AudioBridges, BankLoadsFromTheMoviesFolderAndReportsAtTheNextDrain) {
    RecordingCallback& calls = NewRecorder();
    Value bank = Bound("AudioBank", calls, {"onLoadComplete", "onUnloadComplete"});
    CallMember(bank, "ctorNative", {Str("music")});
    ASSERT_EQ(audio.log.ops.size(), 1u);
    // A bank name is joined to the folder of the movie's file URL, while event and fader group
    // names reach the audio system unchanged. The single log entry also shows that ctorNative
    // creates the bank without loading it.
    EXPECT_EQ(audio.log.ops[0],
              "createBank " + pathDirectory(movie_->GetMovieDef()->GetFileURL()) + "/music");
    // FakeBank has already reported both results when these two calls return, so an empty recorder
    // proves that the bridge queued them.
    CallMember(bank, "loadNative");
    CallMember(bank, "unloadNative");
    EXPECT_TRUE(calls.calls.empty()); // never inside the native
    Drain();
    ASSERT_EQ(calls.calls.size(), 2u);
    EXPECT_EQ(calls.calls[0].name, "onLoadComplete");
    EXPECT_EQ(calls.calls[0].args, (std::vector<std::string>{"b:true"}));
    EXPECT_EQ(calls.calls[1].name, "onUnloadComplete");
    EXPECT_EQ(calls.calls[1].args, (std::vector<std::string>{"b:false"}));
    // Disposed right after a load: the completion never arrives; a second dispose does nothing.
    CallMember(bank, "loadNative");
    CallMember(bank, "disposeNative");
    CallMember(bank, "disposeNative");
    CallMember(bank, "loadNative");
    Drain();
    // Still the two calls from before: neither the load pending at the dispose nor the one made
    // after it reached script.
    EXPECT_EQ(calls.calls.size(), 2u);
}

TEST_F(AudioBridges, EventNativesAndNotificationsFromTheMixingThread) {
    RecordingCallback& calls = NewRecorder();
    Value e = Bound("AudioEvent", calls, {"onLoadComplete", "onPlaybackDone", "onTimelineMarker", "onBeat"});
    // Before ctorNative nothing answers.
    EXPECT_TRUE(CallMember(e, "getPlaybackStateNative").IsUndefined());
    CallMember(e, "ctorNative", {Str("music/theme")});
    ASSERT_NE(audio.lastEvent, nullptr);
    EXPECT_EQ(audio.log.ops.back(), "createEvent music/theme");
    FakeEvent* event = audio.lastEvent;
    EXPECT_STREQ(CallMember(e, "getPlaybackStateNative").GetString(), "stopped");
    CallMember(e, "playNative");
    EXPECT_STREQ(CallMember(e, "getPlaybackStateNative").GetString(), "playing");
    CallMember(e, "setPositionNative", {Value::Int(1500)});
    Value position = CallMember(e, "getPositionNative");
    // The type is checked as well as the value, since the position has to come back as an integer
    // and not as a Number.
    EXPECT_EQ(position.GetType(), Value::kInt);
    EXPECT_EQ(position.GetInt(), 1500);
    CallMember(e, "setPausedNative", {Value::Boolean(true)});
    EXPECT_TRUE(CallMember(e, "getPausedNative").GetBool());
    CallMember(e, "setPausedNative", {Value::Int(0)}); // not a Boolean: nothing
    // Still paused, so Int(0) was ignored rather than converted to false.
    EXPECT_TRUE(event->paused);
    // 0.5 has an exact float form, so it survives the trip from double to float and back and can
    // be compared for equality.
    CallMember(e, "setVolumeNative", {Value::Number(0.5)});
    EXPECT_EQ(CallMember(e, "getVolumeNative").GetNumber(), 0.5);
    CallMember(e, "setParameterValueNative", {Str("speed"), Value::Int(2)});
    EXPECT_EQ(event->parameter, "speed=2.000000");
    EXPECT_EQ(CallMember(e, "getParameterValueNative", {Str("speed")}).GetNumber(), 0.5);

    // The marker and beat structures live on this thread's stack and are gone after the join. The
    // values script reads after the drain must therefore have been copied during the notify calls.
    std::thread mixer([event] {
        event->notifyPlaybackDone(true);
        IAudioEvent::TimelineMarkerData marker{"drop", 1234};
        event->notifyTimelineMarker("event:/music/theme", &marker);
        IAudioEvent::BeatData beat{3, 2, 1500, 120.0f, 4, 4};
        event->notifyBeat("event:/music/theme", &beat);
    });
    mixer.join();
    EXPECT_TRUE(calls.calls.empty());
    Drain();
    // Delivered in the order they were raised: playback done, marker, beat. The last two carry
    // objects, so they are read through values instead of the args texts.
    ASSERT_EQ(calls.calls.size(), 3u);
    EXPECT_EQ(calls.calls[0].args, (std::vector<std::string>{"b:true"}));
    const Value& marker = calls.calls[1].values[0];
    EXPECT_STREQ(Member(marker, "name").GetString(), "drop");
    EXPECT_EQ(Member(marker, "position").GetInt(), 1234);
    const Value& beat = calls.calls[2].values[0];
    EXPECT_EQ(Member(beat, "bar").GetInt(), 3);
    EXPECT_EQ(Member(beat, "beat").GetInt(), 2);
    EXPECT_EQ(Member(beat, "tempo").GetNumber(), 120.0);
    EXPECT_EQ(Member(beat, "timesignaturelower").GetInt(), 4);

    // Disposed with a notification pending: it never arrives, and the event is gone.
    event->notifyPlaybackDone(false);
    CallMember(e, "disposeNative");
    Drain();
    EXPECT_EQ(calls.calls.size(), 3u);
    EXPECT_TRUE(CallMember(e, "getPlaybackStateNative").IsUndefined());
}

// Numbers outside the known states, here 5 and -1, give "invalid" on both sides of the range.
TEST_F(AudioBridges, PlaybackStateTextsAndFaderGroups) {
    struct Case {
        int state;
        const char* text;
    } states[] = {{0, "playing"},  {1, "sustaining"}, {2, "stopped"}, {3, "starting"},
                  {4, "stopping"}, {5, "invalid"},    {-1, "invalid"}};
    for (const Case& c : states)
        EXPECT_STREQ(NativeOverrideAudioEvent::playbackStateText(c.state), c.text) << c.state;

    RecordingCallback& calls = NewRecorder();
    Value g = Bound("AudioFaderGroup", calls, {"onLoadComplete"});
    CallMember(g, "ctorNative", {Str("music")});
    EXPECT_EQ(audio.log.ops.back(), "createFaderGroup music");
    EXPECT_EQ(CallMember(g, "getVolumeNative").GetNumber(), 0.25);
    // An unsigned integer is accepted as a volume, not just a Number: 1 arrives at the group as
    // 1.0f.
    CallMember(g, "setVolumeNative", {Value::UInt(1)});
    EXPECT_EQ(audio.lastGroup->volume, 1.0f);
    CallMember(g, "loadNative");
    Drain();
    ASSERT_EQ(calls.calls.size(), 1u);
    EXPECT_EQ(calls.calls[0].args, (std::vector<std::string>{"b:false"}));
    // "AudioSystem" binds without natives.
    Value s = NewObject();
    manager->createOverride(Str("AudioSystem"), movie_.Get(), s);
    // Two entries, the fader group and the "AudioSystem" object: a class without natives is still
    // listed.
    EXPECT_EQ(manager->getList().size(), 2u);
}
