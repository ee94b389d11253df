// Native calls: the paged value stack, argument access, the this check, the message paths and
// calls from native code with their depth limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "as2/call/MouseButtons.h"
#include "as2/call/ScriptLogSink.h"
#include "as2/support/AS2Rig.h"
#include "rir/display/ButtonMovie.h"
#include "support/fakes/FakeInteractiveMovie.h"

using namespace Rediduduv;
using namespace Rediduduv::AS2;
using Rediduduv::AS2::Test::CountOf;
using Rediduduv::AS2::Test::Rig;
using Rediduduv::Test::RecordingLog;

namespace {

// A movie whose flag word the test sets.
class FlaggedMovie : public Rediduduv::Test::FakeInteractiveMovie {
public:
    uint32_t GetFlags() const override { return flags; }
    uint32_t flags = 0;
};

} // namespace

// Pages of 32: the 33rd value takes a second page, popping returns it to the free list, and the
// same pushes again allocate nothing; popping too far leaves one undefined value.
TEST(AS2ValueStack, PagesAreReusedAndTheBottomStays) {
    Rig rig;
    ValueStack stack(&rig.heap);
    EXPECT_EQ(stack.At(0), nullptr);
    for (int i = 0; i < 33; ++i)
        ASSERT_TRUE(stack.Push(Rig::Num(i)));
    EXPECT_EQ(stack.GetPageCount(), 2u);
    EXPECT_EQ(stack.GetTopIndex(), 32u);
    EXPECT_EQ(stack.At(32)->GetNumber(), 32);
    EXPECT_EQ(stack.At(5)->GetNumber(), 5);
    EXPECT_EQ(stack.At(33), nullptr);
    int64_t allocations = rig.heap.allocations;

    stack.Drop(32);
    EXPECT_EQ(stack.GetPageCount(), 1u);
    EXPECT_EQ(stack.GetFreePageCount(), 1u);
    EXPECT_EQ(stack.GetTopIndex(), 0u);
    stack.Pop();
    stack.Pop();
    stack.Pop();
    EXPECT_EQ(stack.GetTopIndex(), 0u);
    ASSERT_NE(stack.At(0), nullptr);
    EXPECT_TRUE(stack.At(0)->IsUndefined());
    EXPECT_EQ(stack.At(1), nullptr);

    for (int i = 0; i < 33; ++i)
        ASSERT_TRUE(stack.Push(Rig::Num(i)));
    EXPECT_EQ(rig.heap.allocations, allocations);
    EXPECT_EQ(stack.GetPageCount(), 2u);
    EXPECT_EQ(stack.GetFreePageCount(), 0u);
}

// A page the heap refuses: the push reports failure and the stack keeps its previous top.
TEST(AS2ValueStack, RefusedPageLeavesTheTop) {
    Rig rig;
    ValueStack stack(&rig.heap);
    for (int i = 0; i < 32; ++i)
        ASSERT_TRUE(stack.Push(Rig::Num(i)));
    RIr::ASString text = rig.Name("counted");
    int32_t textCount = text.GetEntry()->refCount;
    rig.heap.RefuseAfter(0);
    EXPECT_FALSE(stack.Push(Value::String(text.GetEntry())));
    EXPECT_EQ(text.GetEntry()->refCount, textCount);
    EXPECT_EQ(stack.GetTopIndex(), 31u);
    EXPECT_EQ(stack.Top()->GetNumber(), 31);
    EXPECT_EQ(stack.GetPageCount(), 1u);
    rig.heap.Allow();
    EXPECT_TRUE(stack.Push(Value::String(text.GetEntry())));
    EXPECT_EQ(text.GetEntry()->refCount, textCount + 1);
}

// Argument i lies at first - i; outside the arguments (or above the top) it is absent, whatever
// the stack holds below the arguments.
TEST(AS2FnCall, ArgReadsOnlyTheArguments) {
    Rig rig;
    ValueStack& stack = rig.env.GetStack();
    // Other values below: 100, 101; then arguments 2, 1, 0 pushed last to first.
    for (double v : {100.0, 101.0, 2.0, 1.0, 0.0})
        ASSERT_TRUE(stack.Push(Rig::Num(v)));
    uint32_t top = stack.GetTopIndex();
    struct Case {
        int32_t argCount;
        uint32_t first;
        int32_t i;
        double expected; // -1: absent
    };
    const Case cases[] = {
        {3, top, 0, 0},  {3, top, 1, 1},      {3, top, 2, 2},     {3, top, 3, -1},     {1, top, 1, -1},
        {0, top, 0, -1}, {2, top - 1, 0, 1},  {2, top - 1, 1, 2}, {2, top - 1, 2, -1}, {3, top, -1, -1},
        {2, 0, 1, -1},   {1, top + 1, 0, -1}, {1, 0, 0, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.argCount << " " << c.first << " " << c.i);
        Value result;
        FnCall call(&result, nullptr, &rig.env, c.argCount, c.first);
        const Value* arg = call.Arg(c.i);
        if (c.expected < 0) {
            EXPECT_EQ(arg, nullptr);
            EXPECT_TRUE(call.ArgOrUndefined(c.i).IsUndefined());
        } else {
            ASSERT_NE(arg, nullptr);
            EXPECT_EQ(arg->GetNumber(), c.expected);
        }
    }
    stack.Drop(5);
}

// The this check names the class in a script error and leaves the result alone.
TEST(AS2FnCall, CheckThisPtrLogsTheClass) {
    Rig rig;
    Object* plain = rig.NewObject();
    Value result(5.0);
    FnCall call(&result, plain, &rig.env, 0, 0);
    EXPECT_TRUE(call.ThisHasType(ObjectType::kObject));
    EXPECT_EQ(call.CheckThisPtr(ObjectType::kObject, "Object"), plain);
    EXPECT_EQ(call.CheckThisPtr(ObjectType::kBoolean, "Boolean"), nullptr);
    FnCall noThis(&result, nullptr, &rig.env, 0, 0);
    EXPECT_FALSE(noThis.ThisHasType(ObjectType::kObject));
    EXPECT_EQ(noThis.CheckThisPtr(ObjectType::kNumber, "Number"), nullptr);
    auto messages = rig.Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].type, kLogTypeScriptError);
    EXPECT_EQ(messages[0].text, "Error: Null or invalid 'this' is used for a method of Boolean class.\n");
    EXPECT_EQ(messages[1].text, "Error: Null or invalid 'this' is used for a method of Number class.\n");
    EXPECT_EQ(result.GetNumber(), 5);
    ReleaseObject(plain);
}

// The sink's suffix form: the message without its final newline, " : ", the suffix as written and
// a newline; no suffix passes the message through; no target drops it.
TEST(AS2ScriptLogSink, SuffixIsAppendedAsText) {
    Rig rig;
    Ptr<RecordingLog> sinkLog = AdoptRef(new RecordingLog);
    ScriptLogSink sink(sinkLog.Get());
    rig.env.SetLogSink(&sink);
    struct Case {
        const char* suffix; // null: no suffix
        const char* expected;
    };
    const Case cases[] = {
        {"X", "Error: Null or invalid 'this' is used for a method of Boolean class. : X\n"},
        {"100%d", "Error: Null or invalid 'this' is used for a method of Boolean class. : 100%d\n"},
        {"%s%s%n", "Error: Null or invalid 'this' is used for a method of Boolean class. : %s%s%n\n"},
        {nullptr, "Error: Null or invalid 'this' is used for a method of Boolean class.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.suffix ? c.suffix : "(none)");
        sink.SetSuffix(c.suffix);
        size_t before = sinkLog->GetMessageCount();
        FnCall call(nullptr, nullptr, &rig.env, 0, 0);
        call.CheckThisPtr(ObjectType::kBoolean, "Boolean");
        auto messages = sinkLog->GetMessages();
        ASSERT_EQ(messages.size(), before + 1);
        EXPECT_EQ(messages.back().text, c.expected);
        EXPECT_EQ(messages.back().type, kLogTypeScriptError);
    }
    // A message without its own newline gets one after the suffix.
    sink.SetSuffix("tail");
    rig.env.LogScriptWarning("no newline %d", 7);
    EXPECT_EQ(sinkLog->GetMessages().back().text, "no newline 7 : tail\n");
    EXPECT_EQ(sinkLog->GetMessages().back().type, kLogTypeScriptWarning);
    // A long message is not cut.
    std::string longText(400, 'a');
    rig.env.LogScriptError("%s\n", longText.c_str());
    EXPECT_EQ(sinkLog->GetMessages().back().text, longText + " : tail\n");
    EXPECT_EQ(rig.log->GetMessageCount(), 0u); // the sink took everything

    sink.SetTarget(nullptr);
    rig.env.LogScriptError("dropped\n");
    EXPECT_EQ(sinkLog->GetMessages().back().text, longText + " : tail\n");
}

// Without sink or action log, messages go to the target's log: errors always, warnings when the
// movie reports action errors, action warnings only with verbose actions; nothing anywhere is
// no failure.
TEST(AS2Environment, MessagesReachTheTargetLog) {
    Rig rig;
    Environment bare(&rig.global, 7);
    bare.LogScriptError("nowhere\n");
    bare.LogActionWarning("nowhere\n");

    FlaggedMovie movie;
    Ptr<RecordingLog> movieLog = AdoptRef(new RecordingLog);
    movie.log = movieLog.Get();
    Ptr<Rediduduv::Test::FakeInteractive> target =
        AdoptRef(new Rediduduv::Test::FakeInteractive(&movie, nullptr, 1));
    Environment env(&rig.global, 7, target.Get());
    EXPECT_EQ(env.GetTargetLog(), movieLog.Get());

    struct Case {
        uint32_t flags;
        std::vector<uint32_t> types; // what arrives, in order
    };
    const Case cases[] = {
        {0, {kLogTypeScriptError, kLogTypeScriptWarning, kLogTypeError, kLogChannelScript}},
        {0x4,
         {kLogTypeScriptError, kLogTypeScriptWarning, kLogTypeError, kLogTypeScriptOutput,
          kLogChannelScript}},
        {0x40, {kLogTypeScriptError, kLogTypeError, kLogChannelScript}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        movie.flags = c.flags;
        size_t before = movieLog->GetMessageCount();
        env.LogScriptError("error %d\n", 1);
        env.LogScriptWarning("warning %d\n", 2);
        env.LogError("target error %d\n", 3);
        env.LogActionWarning("action %d\n", 4);
        env.LogScriptOutput("trace %d\n", 5);
        auto messages = movieLog->GetMessages();
        ASSERT_EQ(messages.size(), before + c.types.size());
        for (size_t i = 0; i < c.types.size(); ++i)
            EXPECT_EQ(messages[before + i].type, c.types[i]) << i;
    }
    EXPECT_EQ(movieLog->GetMessages()[0].text, "error 1\n");

    // An action log comes before the target's.
    movie.flags = 0;
    Ptr<RecordingLog> actionLog = AdoptRef(new RecordingLog);
    env.SetActionLog(actionLog.Get());
    size_t before = movieLog->GetMessageCount();
    env.LogScriptError("to the action log\n");
    env.LogError("still the target's\n");
    EXPECT_EQ(actionLog->GetMessageCount(), 1u);
    EXPECT_EQ(movieLog->GetMessageCount(), before + 1);
}

// Natives run through Value::Invoke with their arguments in place and their result stored;
// calling through a member passes this; a function with no native does nothing.
TEST(AS2Call, NativeSeesArgumentsThisAndStoresItsResult) {
    Rig rig;
    Object* receiver = rig.NewObject();
    std::vector<double> seen;
    ObjectInterface* seenThis = nullptr;
    Object* sum = rig.Native([&](const FnCall& call) {
        seenThis = call.thisObject;
        double total = 0;
        for (int32_t i = 0; i < call.argCount; ++i) {
            seen.push_back(call.Arg(i)->GetNumber());
            total += call.Arg(i)->GetNumber();
        }
        call.result->SetNumber(total);
    });
    ASSERT_TRUE(rig.Set(receiver, "sum", Rig::Obj(sum)));
    Value result = rig.Call(Rig::Obj(receiver), "sum", {Rig::Num(1), Rig::Num(2), Rig::Num(4)});
    EXPECT_EQ(result.GetNumber(), 7);
    EXPECT_EQ(seen, (std::vector<double>{1, 2, 4}));
    EXPECT_EQ(seenThis, receiver);
    EXPECT_EQ(rig.env.GetStack().GetTopIndex(), 0u); // the arguments were dropped
    EXPECT_EQ(rig.env.GetCallDepth(), 0u);

    EXPECT_TRUE(rig.Call(Rig::Obj(receiver), "missing").IsUndefined());
    Object* empty = rig.NewFunction();
    Value emptyResult(3.0);
    EXPECT_TRUE(Rig::Obj(empty).Invoke(&emptyResult, nullptr, &rig.env, 0, 0));
    EXPECT_TRUE(emptyResult.IsUndefined());
    EXPECT_FALSE(Rig::Num(1).Invoke(&emptyResult, nullptr, &rig.env, 0, 0));

    ReleaseObject(sum);
    ReleaseObject(empty);
    ReleaseObject(receiver);
    rig.Collect();
    EXPECT_EQ(rig.LiveObjects(), 0);
}

// A native that calls itself stops at the depth limit with a script error; the stack unwinds.
TEST(AS2Call, RecursionStopsAtTheDepthLimit) {
    Rig rig;
    uint32_t deepest = 0;
    int calls = 0;
    Object* self = nullptr;
    self = rig.Native([&](const FnCall& call) {
        ++calls;
        deepest = std::max(deepest, call.env->GetCallDepth());
        Value me = Rig::Obj(self);
        call.env->Push(Rig::Num(calls));
        me.Invoke(call.result, nullptr, call.env, 1, call.env->GetStack().GetTopIndex());
        call.env->Drop(1);
    });
    Value result = rig.CallValue(Rig::Obj(self), nullptr);
    EXPECT_EQ(deepest, Environment::kMaxCallDepth);
    EXPECT_EQ(calls, int(Environment::kMaxCallDepth));
    EXPECT_EQ(rig.env.GetCallDepth(), 0u);
    EXPECT_EQ(rig.env.GetStack().GetTopIndex(), 0u);
    auto messages = rig.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].type, kLogTypeScriptError);
    EXPECT_NE(messages[0].text.find("nested deeper"), std::string::npos);
    ReleaseObject(self);
}

// A call whose arguments fit on a page already there allocates nothing; one whose arguments
// cannot be pushed is not made.
TEST(AS2Call, CallsOnExistingPagesAllocateNothing) {
    Rig rig;
    int runs = 0;
    Object* fn = rig.Native([&](const FnCall& call) {
        ++runs;
        call.result->SetNumber(call.argCount);
    });
    FunctionRef ref(fn);
    Value args[3] = {Rig::Num(1), Rig::Num(2), Rig::Num(3)};
    Value result;
    ASSERT_TRUE(CallFunction(&rig.env, ref, nullptr, args, 3, &result)); // makes the first page
    int64_t before = rig.heap.allocations;
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE(CallFunction(&rig.env, ref, nullptr, args, 3, &result));
    EXPECT_EQ(rig.heap.allocations, before);
    EXPECT_EQ(result.GetNumber(), 3);

    // 40 arguments need a second page, which the heap refuses.
    std::vector<Value> many(40, Rig::Num(1));
    rig.heap.RefuseAfter(0);
    Value refused;
    EXPECT_FALSE(CallFunction(&rig.env, ref, nullptr, many.data(), 40, &refused));
    rig.heap.Allow();
    EXPECT_TRUE(refused.IsUndefined());
    EXPECT_EQ(runs, 1001);
    EXPECT_EQ(rig.env.GetStack().GetTopIndex(), 0u);
    ref.Release();
    ReleaseObject(fn);
}

namespace {

class ButtonsMovie : public FlaggedMovie, public RIr::ButtonMovie {
public:
    bool GetMouseButtons(uint32_t mouse, uint32_t* current, uint32_t* previous) const override {
        if (mouse != 0)
            return false;
        if (current)
            *current = down;
        if (previous)
            *previous = 0;
        return true;
    }
    RIr::InteractiveObject* GetFocusedObject(uint32_t) const override { return nullptr; }
    bool IsFocusRectShown(uint32_t) const override { return false; }
    void AdvanceByZero() override {}
    void PlayButtonSound(RIr::ButtonSoundDef*, RIr::Button*, int32_t) override {}
    uint32_t down = 0;
};

} // namespace

// The button test: true when every button of the mask is down; no argument answers nothing.
TEST(AS2Call, MouseButtonTestComparesTheMask) {
    Rig rig;
    ButtonsMovie movie;
    Ptr<Rediduduv::Test::FakeInteractive> target =
        AdoptRef(new Rediduduv::Test::FakeInteractive(&movie, nullptr, 1));
    Environment env(&rig.global, 7, target.Get());
    Object* test = rig.Native(MouseButtonTest);
    struct Case {
        uint32_t down;
        Value mask;
        bool expected;
    };
    const Case cases[] = {
        {0x1, Rig::Num(1), true},   {0x0, Rig::Num(1), false},  {0x3, Rig::Num(2), true},
        {0x1, Rig::Num(3), false},  {0x0, Rig::Num(0), true},   {0x5, Value::Integer(5), true},
        {0x1, Rig::Num(1.9), true}, {0x0, Rig::Num(NAN), true}, {0xFFFFFFFF, Rig::Num(-1), true},
        {0x1, Rig::Num(-1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.down);
        movie.down = c.down;
        ASSERT_TRUE(env.Push(c.mask));
        Value result;
        ASSERT_TRUE(Rig::Obj(test).Invoke(&result, nullptr, &env, 1, env.GetStack().GetTopIndex()));
        env.Drop(1);
        ASSERT_EQ(result.GetKind(), Value::kBoolean);
        EXPECT_EQ(result.GetBoolean(), c.expected);
    }
    Value none(7.0);
    Rig::Obj(test).Invoke(&none, nullptr, &env, 0, 0);
    EXPECT_TRUE(none.IsUndefined());
    ReleaseObject(test);
}

namespace {

// A stand-in for the super object: it answers IsSuper and keeps the real this.
class StandInSuper : public AS2::Test::RigObject {
public:
    StandInSuper(AS2::Test::RigCount count, CycleCollector* collector, ObjectInterface* realThis)
        : RigObject(count, collector), realThis_(realThis) {}
    bool IsSuper() const override { return true; }
    ObjectInterface* GetSuperThis() const override { return realThis_; }
    void AfterSuperCall(const StringContext&) override { ++afterCalls; }
    int afterCalls = 0;

private:
    ObjectInterface* realThis_;
};

void RecordThis(const FnCall& call) {
    Value v;
    v.SetObject(call.thisObject ? Object::FromInterface(call.thisObject) : nullptr);
    *call.result = v;
}

} // namespace

// A native called through a super object runs with the object the super object stands in for,
// and the super object is told when the call is over.
TEST(AS2Call, NativesCalledThroughSuperSeeTheRealThis) {
    Rig rig;
    Object* real = rig.NewObject();
    auto* super = rig.Make<StandInSuper>(real);
    auto* native = new (&rig.heap) NativeFunctionObject(&rig.collector, RecordThis);
    Value result = rig.CallValue(Rig::Obj(native), super);
    EXPECT_EQ(result.GetObject(), real);
    EXPECT_EQ(super->afterCalls, 1);
    result = rig.CallValue(Rig::Obj(native), real);
    EXPECT_EQ(result.GetObject(), real);
    EXPECT_EQ(super->afterCalls, 1);
    result.Release();
    ReleaseObject(native);
    ReleaseObject(super);
    ReleaseObject(real);
    EXPECT_EQ(rig.LiveObjects(), 0);
}

// The same paths with a real movie's root sprite as target: its log, its verbose-action flag
// and its mouse buttons.
TEST(AS2Environment, RealMovieTarget) {
    Rig rig;
    RIr::DisplayObjectBase* root = rig.AttachMovie();
    ASSERT_NE(root, nullptr);
    Environment env(&rig.global, 6, root);
    EXPECT_EQ(env.GetTargetLog(), rig.movieLog.Get());
    EXPECT_NE(env.GetMovie(), nullptr);
    env.LogActionWarning("quiet\n");
    rig.movie->SetFlags(RIr::MovieImpl::kFlagVerboseAction, 0);
    env.LogActionWarning("verbose %s\n", "on");
    env.LogScriptError("error\n");
    auto messages = rig.movieLog->GetMessages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].type, kLogTypeScriptOutput);
    EXPECT_EQ(messages[0].text, "verbose on\n");
    EXPECT_EQ(messages[1].type, kLogTypeScriptError);

    Object* test = rig.Native(MouseButtonTest);
    ASSERT_TRUE(rig.movie->SetMouseButtons(0, 0x3));
    ASSERT_TRUE(env.Push(Rig::Num(2)));
    Value result;
    ASSERT_TRUE(Rig::Obj(test).Invoke(&result, nullptr, &env, 1, env.GetStack().GetTopIndex()));
    EXPECT_TRUE(result.GetBoolean());
    ASSERT_TRUE(rig.movie->SetMouseButtons(0, 0x1));
    ASSERT_TRUE(Rig::Obj(test).Invoke(&result, nullptr, &env, 1, env.GetStack().GetTopIndex()));
    EXPECT_FALSE(result.GetBoolean());
    env.Drop(1);
    ReleaseObject(test);
}
