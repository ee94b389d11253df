// The application's script bridge entry: the external-interface table with good and bad
// arguments, bridge objects, the pause flow and audio pause, console log and fscommands, the
// loader and game screens and a launch that releases the previous game on a worker thread.
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/game/GameConstants.h"
#include "rir/state/LogState.h"
#include "support/fakes/FakeScriptBridge.h"
#include "support/RecordingLog.h"

using namespace Rediduduv;
using namespace Rediduduv::Test;
using RIr::Value;

namespace {

// Drives a fake application the way script would: Call sends a name and values to the
// external-interface entry, with the main movie as caller, and the tests read back what the fake
// recorded, such as calls into script, loads and audio changes. Launch and screen calls mostly
// leave requests behind, which ProcessScreenRequests and ProcessLaunch carry out, so the tests
// step those by hand and in that order. Releasing a game may run on another thread, and a test has
// to wait for it before looking at the result.
struct Bridge : ::testing::Test {
    bool Call(const char* name, std::vector<Value> args, Value* result = nullptr) {
        // An empty list goes in as a null pointer with count 0. The array belongs to this call's
        // own vector, so whatever the bridge keeps must be copied before it returns.
        return app.OnExternalInterface(movie(), name, args.empty() ? nullptr : args.data(),
                                       uint32_t(args.size()), result);
    }
    RIr::MovieImpl* movie() { return app.GetMainMovie(); }
    // The id comes back as the value's payload or a recorded call's target, which is how the tests
    // tell objects apart.
    Value Obj(uint64_t id, uint32_t type = Value::kObject) { return FakeObjectValue(movie(), id, type); }
    void WaitForUnload() {
        // Gives up after 2000 sleeps of at least 1 ms each, without failing, so the caller must
        // check the outcome itself.
        for (int i = 0; i < 2000 && RaReroriAppBase::IsUnloading(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    FakeBridgeApp app;
};

Value Number(double d) {
    Value v;
    // The payload holds the double's bit pattern; a plain integer cast would turn 0.5 into 0.
    v.SetPlain(Value::kNumber, std::bit_cast<uint64_t>(d));
    return v;
}

} // namespace

TEST_F(Bridge, EveryCallChecksItsArgumentsBeforeReadingThem) {
    struct Case {
        const char* name;
        std::vector<Value> good;
        std::vector<Value> bad;
    };
    const Value s = FakeStringValue("x");
    const Value o = Obj(1);
    const Value t = Value::Boolean(true);
    // The bad lists cover missing arguments, wrong types and, with {o, s}, the right types in the
    // wrong order, which a count check alone would let through. Int(1) in place of launchGame's
    // boolean shows that nothing is converted, while setVolume takes both integers and doubles.
    const std::vector<Case> cases = {
        {"InitializeNativeOverride", {s, o}, {s}},
        {"InitializeNativeOverride", {s, o}, {o, s}},
        {"setPauseScreen", {o}, {}},
        {"setPauseScreen", {Value::Null()}, {s}},
        {"pauseGame", {o, s}, {o}},
        {"pauseAudio", {}, {}},
        {"pauseDecision", {t}, {}},
        {"console.log", {s}, {}},
        {"launchGame", {s, s, t}, {s, s}},
        {"launchGame", {s, s, t}, {s, s, Value::Int(1)}},
        {"setLoaderScreen", {o}, {Value::Int(3)}},
        {"setGameScreen", {o}, {}},
        {"hideLoader", {}, {}},
        {"setVolume", {Number(0.5)}, {s}},
        {"setVolume", {Value::Int(1)}, {}},
        {"setFullScreen", {Value::Boolean(false)}, {Number(1)}},
    };
    for (const Case& c : cases) {
        Value result;
        // True means the arguments were accepted, not that the call had an effect: hideLoader
        // passes here although no game has been loaded.
        EXPECT_TRUE(Call(c.name, c.good, &result)) << c.name;
        EXPECT_TRUE(result.IsUndefined()) << c.name;
        if (c.good.empty())
            continue; // nothing to get wrong
        EXPECT_FALSE(Call(c.name, c.bad, &result)) << c.name;
        EXPECT_EQ(result.GetType(), Value::kBoolean) << c.name;
        EXPECT_FALSE(result.GetBool()) << c.name;
    }
    // A null argument array with a count is refused, not read.
    EXPECT_FALSE(app.OnExternalInterface(movie(), "setVolume", nullptr, 1));
    // Unknown names and other spellings do nothing.
    Value result;
    // The arguments would suit launchGame, so only the capital letter can cause the refusal.
    EXPECT_FALSE(Call("LaunchGame", {s, s, t}, &result));
    EXPECT_FALSE(Call("nothing", {}, &result));
    // Still undefined, which separates an unknown name from a known one with bad arguments, where
    // the result becomes boolean false.
    EXPECT_TRUE(result.IsUndefined());
    EXPECT_FALSE(app.OnExternalInterface(movie(), nullptr, nullptr, 0));
}

TEST_F(Bridge, InitializeNativeOverrideHandsCopiesToTheBridgeManager) {
    ASSERT_TRUE(Call("InitializeNativeOverride", {FakeStringValue("URLLoader"), Obj(7)}));
    ASSERT_EQ(app.overrides.movies.size(), 1u);
    EXPECT_EQ(app.overrides.movies[0], movie());
    EXPECT_EQ(app.overrides.objects[0].GetPayload(), 7u);
    // FakeStringValue's payload is the address of the characters themselves, so one cast reads the
    // text.
    EXPECT_STREQ(reinterpret_cast<const char*>(uintptr_t(app.overrides.classNames[0].GetPayload())),
                 "URLLoader");
}

TEST_F(Bridge, PauseNeedsAScreenAndEndsOnceWithTheDecision) {
    // No pause screen yet: ignored.
    Call("pauseGame", {Obj(20, Value::kClosure), Value::Int(1)});
    EXPECT_FALSE(app.isPaused());
    // Not paused: a decision does nothing.
    Call("pauseDecision", {Value::Int(5)});
    EXPECT_TRUE(app.caller.calls.empty());

    Call("setPauseScreen", {Obj(10, Value::kDisplayObject)});
    // The closure is kept as the requester to be answered later; the second value, 42, is passed
    // on to the pause screen's method.
    Call("pauseGame", {Obj(20, Value::kClosure), Value::Int(42)});
    EXPECT_TRUE(app.isPaused());
    EXPECT_TRUE(app.GetPauseMovie()->GetVisible());
    EXPECT_EQ(app.GetActiveMovie(), app.GetPauseMovie());
    ASSERT_EQ(app.caller.calls.size(), 1u);
    EXPECT_EQ(app.caller.calls[0].method, "appearNoFlag");
    EXPECT_EQ(app.caller.calls[0].target, 10u);
    EXPECT_TRUE(app.caller.calls[0].displayObject);
    ASSERT_EQ(app.caller.calls[0].args.size(), 1u);
    EXPECT_EQ(app.caller.calls[0].args[0].GetInt(), 42);

    // A second pause while paused is ignored.
    Call("pauseGame", {Obj(21, Value::kClosure), Value::Int(1)});
    EXPECT_EQ(app.caller.calls.size(), 1u);

    Call("pauseAudio", {});
    EXPECT_TRUE(app.isAudioPaused());
    EXPECT_TRUE(app.audio.paused);
    // Focus is taken away by hand, so that finding it set after the decision proves that ending
    // the pause restored it.
    app.GetMainMovie()->SetMovieFocused(false);
    Call("pauseDecision", {Value::Int(9)});
    EXPECT_FALSE(app.isPaused());
    // The decision also ended the audio pause, without a second pauseAudio call.
    EXPECT_FALSE(app.isAudioPaused());
    EXPECT_FALSE(app.GetPauseMovie()->GetVisible());
    ASSERT_EQ(app.caller.calls.size(), 2u);
    // An empty method name means the target itself, closure 20, is called rather than a method on
    // it.
    EXPECT_EQ(app.caller.calls[1].method, "");
    EXPECT_EQ(app.caller.calls[1].target, 20u);
    EXPECT_EQ(app.caller.calls[1].args[0].GetInt(), 9);
    EXPECT_EQ(app.GetPauseRequester().GetType(), Value::kNull);
    EXPECT_TRUE(app.GetMainMovie()->IsMovieFocused()); // the movie behind got the focus event
    // The requester was cleared by the first decision, so a repeated one must not call the closure
    // again.
    Call("pauseDecision", {Value::Int(9)});
    EXPECT_EQ(app.caller.calls.size(), 2u);
}

TEST_F(Bridge, AudioPauseKeepsAtMost32ChannelDelaysAndRestoresThemShifted) {
    // More channels than the 32 that can be recorded, so the last eight must be left out.
    app.audio.channelCount = 40;
    app.PauseAudio(true);
    EXPECT_EQ(RaReroriAppBase::GetRecordedChannelCount(), 32u);
    EXPECT_EQ(app.audio.delayReads, 32);
    EXPECT_EQ(FakeBridgeApp::GetRecordedDelayStart(31), 310u);
    app.PauseAudio(true); // already paused
    // The count stays at 32: a second pause must not read the delays again over those already
    // recorded.
    EXPECT_EQ(app.audio.delayReads, 32);
    app.PauseAudio(false);
    ASSERT_EQ(app.audio.delaysSet.size(), 32u);
    // Channel 31 was recorded at 310, ten per channel, so channel 3 began at 30 and comes back at
    // 1030, shifted by 1000. Its end moves along and stays 5 after the start.
    EXPECT_EQ(app.audio.delaysSet[3].start, 1030u);
    EXPECT_EQ(app.audio.delaysSet[3].end, 1035u);
    EXPECT_TRUE(app.audio.delaysSet[3].stop);
    EXPECT_FALSE(app.audio.paused);
}

TEST_F(Bridge, ConsoleLogAndFsCommandsReachTheMoviesLogAsTheyAre) {
    Ptr<RecordingLog> log = MakePtr<RecordingLog>();
    movie()->SetState(RIr::kStateLog, MakePtr<RIr::LogState>(log.Get()).Get());
    // The percent signs would be taken as format directives if the text were used as the format
    // string.
    Call("console.log", {FakeStringValue("100% done %s")});
    app.OnFsCallback(movie(), "quit", "now");
    std::vector<RecordingLog::Message> messages = log->GetMessages();
    // One message from console.log and five pieces of the fscommand line, which are joined below
    // before comparing.
    ASSERT_EQ(messages.size(), 6u);
    EXPECT_EQ(messages[0].text, "100% done %s");
    EXPECT_EQ(messages[0].type, kLogTypeMessage);
    std::string fs;
    for (size_t i = 1; i < messages.size(); ++i)
        fs += messages[i].text;
    EXPECT_EQ(fs, "FsCallback: 'quit' 'now'\n");
}

TEST_F(Bridge, VolumeAndScreensAreStored) {
    Call("setVolume", {Number(0.25)});
    EXPECT_FLOAT_EQ(app.GetMasterVolume(), 0.25f);
    EXPECT_FLOAT_EQ(app.audio.volume, 0.25f);

    // Without a loader screen, setGameScreen stores its argument as the loader screen.
    Call("setGameScreen", {Obj(30)});
    EXPECT_EQ(app.GetLoaderScreen().GetPayload(), 30u);
    // With one but no game loaded, nothing more happens.
    Call("setGameScreen", {Obj(31)});
    EXPECT_EQ(app.GetLoaderScreen().GetPayload(), 30u);
    EXPECT_TRUE(app.GetGameScreen().IsUndefined());
    // hideLoader without a game is ignored.
    Call("hideLoader", {});
    EXPECT_FALSE(app.isHideLoaderRequested());

    // Puts a game in place without a load, so that setGameScreen now gets past the check that
    // stopped it above.
    app.SetGame(true, false);
    Call("launchGame", {FakeStringValue("games\\A.swf"), FakeStringValue("A"), Value::Boolean(true)});
    Call("setGameScreen", {Obj(32)});
    EXPECT_EQ(app.GetGameScreen().GetPayload(), 32u);
    ASSERT_FALSE(app.caller.calls.empty());
    EXPECT_EQ(app.caller.calls.back().method, "onSetupFromNative");
    EXPECT_EQ(app.caller.calls.back().args.size(), 2u);
    EXPECT_TRUE(app.caller.calls.back().args[1].GetBool());
}

TEST_F(Bridge, LaunchWithOnlyANameLoadsThePickerAndAnEmptyLaunchResetsTheLoader) {
    Call("setLoaderScreen", {Obj(40)});
    Call("launchGame", {FakeStringValue(""), FakeStringValue("Mirthset"), Value::Boolean(false)});
    // An empty path with a name is replaced by the picker's path when the call is made, before
    // ProcessLaunch runs.
    EXPECT_EQ(std::string(app.GetGamePath().ToCStr()), getPickerMoviePath());
    EXPECT_EQ(app.GetGameName(), "Mirthset");
    app.ProcessLaunch();
    ASSERT_EQ(app.loads.size(), 1u);
    EXPECT_NE(app.loads[0].find("Picker.swf"), std::string::npos);
    EXPECT_TRUE(app.isGameLoaded());
    // Loaded but not active: the loader stays in front until hideLoader is requested and
    // processed.
    EXPECT_FALSE(app.isGameActive());
    EXPECT_FALSE(app.isLaunchRequested());

    // Launching nothing while a game is loaded: loader back, old game released, loader reset.
    app.caller.calls.clear();
    Call("launchGame", {FakeStringValue(""), FakeStringValue(""), Value::Boolean(false)});
    app.ProcessScreenRequests();
    EXPECT_FALSE(app.isGameLoaded());
    // This call only gets the old game released; the launch request stays open until the
    // ProcessLaunch after the wait completes it.
    app.ProcessLaunch();
    WaitForUnload();
    EXPECT_EQ(app.GetGameMovie(), nullptr);
    app.ProcessLaunch();
    EXPECT_FALSE(app.isLaunchRequested());
    ASSERT_FALSE(app.caller.calls.empty());
    EXPECT_EQ(app.caller.calls.back().method, "doReset");
    // Still only the picker's load, since an empty launch resets the loader and loads nothing.
    EXPECT_EQ(app.loads.size(), 1u);
}

TEST_F(Bridge, SecondLaunchShowsTheLoaderReleasesTheOldGameThenLoadsTheNewOne) {
    Call("launchGame", {FakeStringValue("games\\One.swf"), FakeStringValue("One"), Value::Boolean(true)});
    app.ProcessLaunch();
    Call("hideLoader", {});
    // hideLoader only leaves a request; this step makes the game active and hides the main movie.
    app.ProcessScreenRequests();
    EXPECT_TRUE(app.isGameActive());
    EXPECT_FALSE(app.GetMainMovie()->GetVisible());
    EXPECT_EQ(app.GetActiveMovie(), app.GetGameMovie());

    // A launch while paused ends the pause with the answer false and no focus event.
    Call("setPauseScreen", {Obj(10)});
    Call("pauseGame", {Obj(20, Value::kClosure), Value::Int(0)});
    Call("launchGame", {FakeStringValue("games\\Two.swf"), FakeStringValue("Two"), Value::Boolean(false)});
    EXPECT_FALSE(app.isPaused());
    ASSERT_FALSE(app.caller.calls.empty());
    EXPECT_EQ(app.caller.calls.back().target, 20u);
    // The requester gets false although launchGame came instead of a decision, so a paused script
    // is not left without an answer.
    EXPECT_FALSE(app.caller.calls.back().args[0].GetBool());

    // Brings the loader back and makes the game inactive before its release begins, so the active
    // movie is not the one being unloaded.
    app.ProcessScreenRequests();
    EXPECT_FALSE(app.isGameActive());
    EXPECT_TRUE(app.GetMainMovie()->GetVisible());
    app.ProcessLaunch(); // starts the unload
    EXPECT_EQ(app.unloadStarts, 1);
    WaitForUnload();
    EXPECT_FALSE(RaReroriAppBase::IsUnloading());
    // The end of the unload does not load the new game by itself; that takes another
    // ProcessLaunch.
    EXPECT_EQ(app.loads.size(), 1u);
    app.ProcessLaunch();
    ASSERT_EQ(app.loads.size(), 2u);
    EXPECT_NE(app.loads[1].find("Two.swf"), std::string::npos);
    EXPECT_TRUE(app.isGameLoaded());
}

TEST_F(Bridge, AFailedUnloadThreadReleasesTheGameOnTheGameThread) {
    app.failUnloadThread = true;
    app.SetGame(false, false);
    Call("launchGame", {FakeStringValue("games\\B.swf"), FakeStringValue("B"), Value::Boolean(false)});
    app.ProcessLaunch();
    // Counts the attempt, although the thread did not start.
    EXPECT_EQ(app.unloadStarts, 1);
    // No wait is needed, because the release was finished inside ProcessLaunch. The unloading mark
    // must be cleared there too, as no worker exists to do it.
    EXPECT_FALSE(RaReroriAppBase::IsUnloading());
    EXPECT_EQ(app.GetGameMovie(), nullptr);
    app.ProcessLaunch();
    // The first game came from SetGame and not from a load, so this single load is the new game's.
    EXPECT_EQ(app.loads.size(), 1u);
}
