// Script-2 interval timers fired from the movie's advance with the clock driven by the test:
// the grid after a late advance, the tenth-of-a-frame floor, timeouts, clearing, method timers
// and their arguments, and the microsecond count of odd delays.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "as2/classes/CoreClassRig.h"
#include "as2/classes/GlobalFunctions.h"
#include "as2/root/IntervalTimer.h"
#include "support/fakes/FakeMovieDef.h"
#include "support/fakes/FakeMovieRoot.h"

using namespace Rediduduv;
using namespace Rediduduv::AS2;
using Rediduduv::AS2::Test::CoreRig;
using Rediduduv::AS2::Test::Rig;
using Rediduduv::AS2::Test::RigNative;

namespace {

Environment* timerEnv = nullptr;
Environment* LookUpTestEnvironment(RIr::MovieImpl*, RIr::DisplayObjectBase*) {
    return timerEnv;
}

// A 12 frames-per-second movie whose root is the environment's target; timers run in the rig's
// environment.
struct TimerRig : CoreRig {
    TimerRig() : CoreRig(6) {
        InstallGlobalFunctions(&global);
        Ptr<Rediduduv::Test::FakeMovieDef> def = MakePtr<Rediduduv::Test::FakeMovieDef>(12.0f, 320, 200);
        movie = Rediduduv::Test::MakeFakeRootMovie(def);
        env.SetTarget(movie->GetRootMovie());
        timerEnv = &env;
        old_ = SetTimerEnvironmentLookup(LookUpTestEnvironment);
    }
    ~TimerRig() {
        SetTimerEnvironmentLookup(old_);
        timerEnv = nullptr;
        // The movie's timers hold script values: drop them while the rig still lives.
        movie = nullptr;
    }
    Value Fn(const char* name, std::vector<Value> args = {}) {
        return CallValue(Get(global.GetGlobalObject(), name), nullptr, std::move(args));
    }
    // A function value that records each call's arguments as text.
    Value Recorder(std::vector<std::string>* calls) {
        RigNative* fn = Native([this, calls](const FnCall& call) {
            std::string entry;
            for (int32_t i = 0; i < call.argCount; ++i)
                entry += (i ? "," : "") + Text(*call.Arg(i));
            calls->push_back(entry);
        });
        Value v = Rig::Obj(fn);
        ReleaseObject(fn);
        return v;
    }
    // Advances the movie clock by seconds (exact in binary, so the microseconds are exact).
    void Advance(float seconds) { movie->Advance(seconds, 0, false); }

private:
    TimerEnvironmentLookup old_ = nullptr;
};

} // namespace

TEST(AS2IntervalTimer, LateAdvanceFiresOnceAndStaysOnItsGrid) {
    TimerRig rig;
    std::vector<std::string> calls;
    Value id = rig.Fn("setInterval", {rig.Recorder(&calls), Rig::Num(125)});
    ASSERT_EQ(id.GetKind(), Value::kNumber);
    EXPECT_EQ(id.GetNumber(), 1);
    // Due at 125 ms; the advance reaches 437.5 ms: one call, next due at 500 ms (the grid), not
    // three calls and not at 562.5 ms (clock + interval).
    rig.Advance(0.4375f);
    EXPECT_EQ(calls.size(), 1u);
    rig.Advance(0.0625f);
    EXPECT_EQ(calls.size(), 2u);
    rig.Advance(0.0625f); // 562.5 ms
    EXPECT_EQ(calls.size(), 2u);
    rig.Advance(0.0625f); // 625 ms
    EXPECT_EQ(calls.size(), 3u);
    // clearTimeout clears an interval; NaN clears nothing.
    rig.Fn("clearInterval", {Rig::Num(NAN)});
    rig.Advance(0.125f);
    EXPECT_EQ(calls.size(), 4u);
    rig.Fn("clearTimeout", {id});
    rig.Advance(0.5f);
    EXPECT_EQ(calls.size(), 4u);
}

TEST(AS2IntervalTimer, ZeroNaNAndNegativeDelaysFireOncePerAdvance) {
    TimerRig rig;
    std::vector<std::string> zero, nan, negative;
    rig.Fn("setInterval", {rig.Recorder(&zero), Rig::Num(0)});
    rig.Fn("setInterval", {rig.Recorder(&nan), Rig::Num(NAN)});
    rig.Fn("setInterval", {rig.Recorder(&negative), Rig::Num(-5)});
    for (int i = 0; i < 3; ++i)
        rig.Advance(0.5f);
    EXPECT_EQ(zero.size(), 3u);
    EXPECT_EQ(nan.size(), 3u);
    EXPECT_EQ(negative.size(), 3u);
    // A tenth of a frame at 12 fps is 8333 us: an advance shorter than that finds nothing due.
    rig.Advance(0.0078125f); // 7812.5 us
    EXPECT_EQ(zero.size(), 3u);
    rig.Advance(0.0078125f);
    EXPECT_EQ(zero.size(), 4u);
}

TEST(AS2IntervalTimer, TimeoutFiresOnceWithItsArgumentsInOrder) {
    TimerRig rig;
    std::vector<std::string> calls;
    Value id = rig.Fn("setTimeout", {rig.Recorder(&calls), Rig::Num(100), Rig::Num(1), rig.Str("b"), Rig::Num(3)});
    EXPECT_EQ(id.GetNumber(), 1);
    rig.Advance(0.25f);
    rig.Advance(0.25f);
    EXPECT_EQ(calls, (std::vector<std::string>{"1,b,3"}));
    // No delay: no timer and undefined; ids are not reused.
    EXPECT_TRUE(rig.Fn("setInterval", {rig.Recorder(&calls)}).IsUndefined());
    EXPECT_TRUE(rig.Fn("setInterval", {rig.New("Object"), rig.Str("m")}).IsUndefined());
    EXPECT_TRUE(rig.Fn("setInterval", {Rig::Num(5), Rig::Num(100)}).IsUndefined());
    EXPECT_EQ(rig.Fn("setInterval", {rig.Recorder(&calls), Rig::Num(100)}).GetNumber(), 2);
}

TEST(AS2IntervalTimer, MethodTimerCallsByNameAndSurvivesAMissingMethod) {
    TimerRig rig;
    Value o = rig.New("Object");
    std::vector<std::string> calls;
    rig.Fn("setInterval", {o, rig.Str("tick"), Rig::Num(250), rig.Str("x"), Rig::Num(2)});
    rig.Advance(0.25f); // due, but o has no tick yet: nothing called, still scheduled
    EXPECT_TRUE(calls.empty());
    Object* self = o.GetObject();
    RigNative* tick = rig.Native([&](const FnCall& call) {
        EXPECT_EQ(call.thisObject, self);
        std::string entry;
        for (int32_t i = 0; i < call.argCount; ++i)
            entry += (i ? "," : "") + rig.Text(*call.Arg(i));
        calls.push_back(entry);
    });
    rig.Set(self, "tick", Rig::Obj(tick));
    ReleaseObject(tick);
    rig.Advance(0.25f);
    rig.Advance(0.25f);
    EXPECT_EQ(calls, (std::vector<std::string>{"x,2", "x,2"}));
}

TEST(AS2IntervalTimer, DelayMicroseconds) {
    EXPECT_EQ(IntervalMicroseconds(99.9), 99000u);
    EXPECT_EQ(IntervalMicroseconds(100), 100000u);
    EXPECT_EQ(IntervalMicroseconds(0), 0u);
    EXPECT_EQ(IntervalMicroseconds(-5), 0u);
    EXPECT_EQ(IntervalMicroseconds(std::nan("")), 0u);
    EXPECT_EQ(IntervalMicroseconds(1e300), UINT64_MAX);
    EXPECT_EQ(IntervalMicroseconds(std::numeric_limits<double>::infinity()), UINT64_MAX);
    EXPECT_EQ(IntervalMicroseconds(2e16), UINT64_MAX);
    EXPECT_EQ(IntervalMicroseconds(1e15), 1000000000000000000u);
}
