// The interval timer of setTimeout and setInterval, ticked directly on the movie clock (in
// microseconds): a one-shot call with its arguments, an interval keeping its phase with missed
// calls skipped, the floor of a tenth of a frame, an exception written out and cleared, a timer
// cleared by its own call, and the test that ends the timers of an unloaded movie.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "as3/classes/toplevel/utils/FunctionInterval.h"
#include "kernel/ref/Ptr.h"
#include "tests/as3/classes/toplevel/ToplevelFixture.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;

namespace {

FunctionInterval* gClearedByCall = nullptr;

void TraceArgs(VM& vm, const AS3Value&, AS3Value&, uint32_t argc, AS3Value* argv) {
    std::string line = "call";
    for (uint32_t i = 0; i < argc; ++i)
        line += std::string(" ") + ValueToString(vm.GetStringManager(), argv[i]).ToCStr();
    vm.WriteOutput(0, line.data(), line.size());
    if (gClearedByCall)
        gClearedByCall->Clear();
}
const NativeMethodDesc kTraceArgs = {
    TraceArgs, nullptr, "traceArgs", nullptr, PackMethod(NativeMethodDesc::kMethod), nullptr};

void Throws(VM& vm, const AS3Value&, AS3Value&, uint32_t, AS3Value*) {
    vm.ThrowError(ErrorClass::kTypeError, 1009);
}
const NativeMethodDesc kThrows = {Throws, nullptr, "throws", nullptr, PackMethod(NativeMethodDesc::kMethod),
                                  nullptr};

constexpr float kFrame = 1.0f / 30; // a tenth of it: 3333 us

class FunctionIntervalTest : public Test::ToplevelFixture {
public:
    ~FunctionIntervalTest() override { gClearedByCall = nullptr; }

    Ptr<FunctionInterval> Make(const NativeMethodDesc& desc, uint32_t delayMs, bool oneShot,
                               std::vector<AS3Value> args = {}, uint64_t startMs = 0) {
        AS3Value fn;
        fn.SetThunk(&desc);
        return AdoptRef(new FunctionInterval(*vm, fn, delayMs, oneShot, args.data(), uint32_t(args.size()),
                                             startMs * 1000));
    }
    // Offers the timer each time (ms) in turn; the calls it made.
    std::vector<std::string> Run(FunctionInterval& timer, std::vector<uint64_t> timesMs,
                                 float frame = kFrame) {
        output.clear();
        for (uint64_t ms : timesMs)
            timer.Call(ms * 1000, frame);
        return output;
    }
};

TEST_F(FunctionIntervalTest, OneShotCallsOnceWithItsArguments) {
    Ptr<FunctionInterval> t = Make(kTraceArgs, 20, true, {S("a"), I(2)}, 100);
    EXPECT_EQ(t->GetNextInvokeTime(), 120000u);
    EXPECT_EQ(Run(*t, {119, 120, 140, 1000}), (std::vector<std::string>{"call a 2"}));
    EXPECT_FALSE(t->IsActive());
}

TEST_F(FunctionIntervalTest, IntervalKeepsItsPhaseAndSkipsMissedCalls) {
    Ptr<FunctionInterval> t = Make(kTraceArgs, 30, false, {S("i")});
    // Due at 30; offered at 75 it calls once and its next call is at 90, not 105.
    EXPECT_EQ(Run(*t, {10, 30, 59, 75}), (std::vector<std::string>{"call i", "call i"}));
    EXPECT_EQ(t->GetNextInvokeTime(), 90000u);
    EXPECT_EQ(Run(*t, {89, 90, 119, 120}), (std::vector<std::string>{"call i", "call i"}));
    EXPECT_EQ(t->GetNextInvokeTime(), 150000u);
    EXPECT_TRUE(t->IsActive());
}

TEST_F(FunctionIntervalTest, ShortIntervalsWaitATenthOfAFrame) {
    struct Case {
        uint32_t delayMs;
        float frame;
        uint64_t nextUs; // after the call at 100 ms
    } cases[] = {
        {0, kFrame, 103333}, // 0 raised to 3333 us
        {1, kFrame, 103333}, // 1000 us * 10 < 33333 us
        {4, kFrame, 104000}, // 4000 us * 10 is not below the frame
        {0, 0.0f, 100000},   // no frame: every offer calls
        {2, 0.0f, 102000},
    };
    for (const Case& c : cases) {
        Ptr<FunctionInterval> t = Make(kTraceArgs, c.delayMs, false, {}, 100 - c.delayMs);
        EXPECT_EQ(Run(*t, {100}, c.frame).size(), 1u) << c.delayMs;
        EXPECT_EQ(t->GetNextInvokeTime(), c.nextUs) << c.delayMs << " " << c.frame;
    }
    // At most one call per offer, whatever the backlog.
    Ptr<FunctionInterval> zero = Make(kTraceArgs, 0, false);
    EXPECT_EQ(Run(*zero, {0, 33, 66, 99, 1000}).size(), 5u);
}

TEST_F(FunctionIntervalTest, AnExceptionIsWrittenOutAndTheIntervalGoesOn) {
    Ptr<FunctionInterval> t = Make(kThrows, 10, false);
    std::vector<std::string> out = Run(*t, {10, 20});
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0],
              "TypeError: Error #1009: Cannot access a property or method of a null object reference.");
    EXPECT_EQ(outputKinds.back(), VM::kOutputUncaughtError);
    EXPECT_FALSE(vm->IsExceptionPending());
    EXPECT_TRUE(t->IsActive());
}

TEST_F(FunctionIntervalTest, ClearedByItsOwnCallOrAsCodeOfAnUnloadedMovie) {
    Ptr<FunctionInterval> t = Make(kTraceArgs, 10, false, {S("x")});
    gClearedByCall = t.Get();
    EXPECT_EQ(Run(*t, {10, 20, 30}), (std::vector<std::string>{"call x"}));
    EXPECT_FALSE(t->IsActive());
    gClearedByCall = nullptr;

    Ptr<FunctionInterval> kept = Make(kTraceArgs, 10, false);
    EXPECT_FALSE(kept->ClearIfFromMovie([](const AS3Value&, void*) { return false; }, nullptr));
    EXPECT_TRUE(kept->IsActive());
    EXPECT_TRUE(kept->ClearIfFromMovie([](const AS3Value& f, void*) { return !f.IsUndefined(); }, nullptr));
    EXPECT_FALSE(kept->IsActive());
    EXPECT_TRUE(Run(*kept, {10, 20}).empty());
}

} // namespace
