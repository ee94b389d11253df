// Timer on an injected clock: construction errors, delay 100 with repeat count 3 (three "timer"
// events 100 ms apart, "timerComplete" with the third), stop and start keeping the count, reset,
// a delay of 0 ticking once per advance, the phase kept with missed ticks skipped and the
// interval floor of a tenth of a frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "as3/classes/events/Event.h"
#include "as3/classes/utils/Timer.h"
#include "tests/as3/classes/toplevel/ToplevelFixture.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;

namespace {

std::vector<std::string>* gTimerEvents = nullptr;

void RecordTimerEvent(VM& vm, const AS3Value&, AS3Value&, uint32_t argc, AS3Value* argv) {
    Event* e = argc > 0 ? Event::FromValue(argv[0]) : nullptr;
    Timer* t = e ? Timer::FromValue(AS3Value(e->GetTarget())) : nullptr;
    if (gTimerEvents && e && t)
        gTimerEvents->push_back(std::string(e->GetType().ToCStr()) + " " +
                                std::to_string(t->GetCurrentCount()) + (t->IsRunning() ? "" : " stopped"));
    (void)vm;
}
const NativeMethodDesc kRecordTimerEvent = {
    RecordTimerEvent, nullptr, "listener", nullptr, PackMethod(NativeMethodDesc::kMethod), nullptr};

class TimerTest : public Test::ToplevelFixture {
public:
    TimerTest() { gTimerEvents = &events; }
    ~TimerTest() override { gTimerEvents = nullptr; }

    AS3Value New(std::vector<AS3Value> args) {
        PropRef ref;
        vm->FindScopeProperty(vm->GetGlobalValue(), Name("Timer", Ns(0, "flash.utils")), AS3Object::kModeGet,
                              ref);
        AS3Value k, out;
        EXPECT_TRUE(ref.IsFound() && ref.GetValue(*vm, k, false));
        static_cast<AS3Object*>(k.AsObject())->Construct(out, uint32_t(args.size()), args.data());
        return out;
    }
    Timer* Listened(const AS3Value& v) {
        Timer* t = Timer::FromValue(v);
        EXPECT_NE(t, nullptr);
        AS3Value fn;
        fn.SetThunk(&kRecordTimerEvent);
        for (const char* type : {"timer", "timerComplete"})
            t->AddEventListener(strings.CreateFromCString(type), fn, false, 0, false);
        return t;
    }
    // One movie advance at time ms with a frame of 1/30 s.
    void Advance(Timer* t, uint64_t ms) {
        if (t->GetInterval())
            t->GetInterval()->Tick(ms * 1000, 1.0f / 30);
    }

    std::vector<std::string> events;
};

TEST_F(TimerTest, ConstructionAndDelayErrors) {
    New({});
    EXPECT_EQ(TakeError(), 1063);
    New({N(-1)});
    EXPECT_EQ(TakeError(), 2066);
    New({N(NAN)});
    EXPECT_EQ(TakeError(), 2066);
    AS3Value v = New({N(100), I(3)});
    EXPECT_EQ(TakeError(), 0);
    EXPECT_EQ(Number(Get(v, "delay")), 100);
    EXPECT_EQ(Number(Get(v, "repeatCount")), 3);
    EXPECT_FALSE(Get(v, "running").AsBool());
    Set(v, "delay", N(-5));
    EXPECT_EQ(TakeError(), 2066);
    EXPECT_EQ(Number(Get(v, "delay")), 100);
}

TEST_F(TimerTest, RepeatCountThreeAt100Ms) {
    AS3Value v = New({N(100), I(3)});
    Timer* t = Listened(v);
    t->Start(0);
    EXPECT_TRUE(Get(v, "running").AsBool());
    for (uint64_t ms = 0; ms <= 500; ms += 20)
        Advance(t, ms);
    // Its listeners see the timer stopped when "timerComplete" comes.
    EXPECT_EQ(events, (std::vector<std::string>{"timer 1", "timer 2", "timer 3", "timerComplete 3 stopped"}));
    EXPECT_FALSE(Get(v, "running").AsBool());
    EXPECT_EQ(Number(Get(v, "currentCount")), 3);
}

TEST_F(TimerTest, StopStartKeepsTheCountAndResetClearsIt) {
    AS3Value v = New({N(100)});
    Timer* t = Listened(v);
    t->Start(0);
    Advance(t, 100);
    Advance(t, 200);
    Call(v, "stop");
    EXPECT_FALSE(Get(v, "running").AsBool());
    EXPECT_EQ(Number(Get(v, "currentCount")), 2);
    Advance(t, 300);       // stopped: nothing
    t->Start(1000 * 1000); // microseconds
    Advance(t, 1050);
    Advance(t, 1100);
    EXPECT_EQ(Number(Get(v, "currentCount")), 3);
    // A repeat count set while running counts from the next start.
    Set(v, "repeatCount", I(4));
    Advance(t, 1200);
    Advance(t, 1300);
    EXPECT_EQ(Number(Get(v, "currentCount")), 5);
    Call(v, "reset");
    EXPECT_EQ(Number(Get(v, "currentCount")), 0);
    EXPECT_FALSE(Get(v, "running").AsBool());
    EXPECT_EQ(events.size(), 5u); // no timerComplete without a repeat count at start
}

TEST_F(TimerTest, ZeroDelayTicksOncePerAdvanceAndThePhaseIsKept) {
    AS3Value v = New({N(0)});
    Timer* t = Listened(v);
    t->Start(0);
    // The interval is raised to a tenth of the frame (3333 us): at most one tick an advance.
    for (uint64_t ms = 33; ms <= 33 * 5; ms += 33)
        Advance(t, ms);
    EXPECT_EQ(Number(Get(v, "currentCount")), 5);
    Call(v, "stop");

    // 100 ms timer advanced late: missed ticks are skipped, the schedule keeps its phase.
    AS3Value w = New({N(100)});
    Timer* u = Listened(w);
    u->Start(0);
    Advance(u, 350); // due at 100: one tick, next at 400
    EXPECT_EQ(Number(Get(w, "currentCount")), 1);
    EXPECT_EQ(u->GetInterval()->GetNextInvokeTime(), 400000u);
    Advance(u, 399);
    EXPECT_EQ(Number(Get(w, "currentCount")), 1);
    Advance(u, 400);
    EXPECT_EQ(Number(Get(w, "currentCount")), 2);
    Call(w, "stop");
}

} // namespace
