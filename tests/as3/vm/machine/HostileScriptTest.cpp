// Byte code a hostile or careless game might run, end to end on the machine: a rethrow near the
// frame limit, fromCharCode with several characters, array lengths past 2^31, long throw/catch
// loops (of errors that refer to themselves too), a loop ended for a quit, and the collector
// forced at every allocation while frames hold objects.
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "as3/vm/abc/AbcTestFiles.h"
#include "as3/vm/interp/CallFrame.h"
#include "as3/vm/interp/Interpreter.h"
#include "as3/vm/machine/VMAbcFile.h"
#include "as3/vm/script/NativeClass.h"
#include "kernel/heap/Memory.h"
#include "kernel/thread/QuitPoll.h"
#include "support/script/VMFixture.h"
#include "support/writer/AbcBuilder.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using namespace Rediduduv::Test;

namespace {

class HostileScriptTest : public VMFixture {
protected:
    HostileScriptTest() {
        vm->SetOutputSink(
            [](void* context, uint32_t kind, const char* text, size_t length) {
                auto* self = static_cast<HostileScriptTest*>(context);
                (kind == 0 ? self->trace : self->uncaught).append(text, length);
            },
            this);
    }
    ~HostileScriptTest() override {
        collector->SetCollectOnEveryAllocation(false);
        files.clear();
        vm->SetOutputSink(nullptr, nullptr);
    }

    bool Run(AbcBuilder& b) {
        reads.push_back(ReadAbc(b.Finish()));
        EXPECT_TRUE(reads.back().ok);
        GCPtr<VMAbcFile> file;
        file.Adopt(vm->LoadAbcFile(reads.back().file.Get(), nullptr, true));
        if (!file)
            return false;
        files.push_back(file);
        return true;
    }

    static AbcCode& Enter(AbcMethod& m) { return m.Code().GetLocal0().PushScope(); }

    // Every trace asks for the script's end, as the quit watch does: at a counted point of the
    // script, not by a clock.
    void EndScriptAtEveryTrace() {
        vm->SetOutputSink(
            [](void* context, uint32_t kind, const char* text, size_t length) {
                auto* self = static_cast<HostileScriptTest*>(context);
                (kind == 0 ? self->trace : self->uncaught).append(text, length);
                if (kind == 0)
                    QuitPoll::EndScript();
            },
            this);
    }

    std::string trace;
    std::string uncaught;
    std::vector<ReadResult> reads;
    std::vector<GCPtr<VMAbcFile>> files;
};

} // namespace

// deep(n) nests n more frames, then throws an Error and rethrows it from its catch. Whatever the
// depth the rethrow happens at, the outer handler in the script's own frame gets the original
// error and the code after it runs.
TEST_F(HostileScriptTest, ARethrowNearTheFrameLimitReachesTheOuterHandler) {
    AbcBuilder b;
    uint32_t traceName = b.QName("", "trace"), deep = b.QName("", "deep"), error = b.QName("", "Error");
    uint32_t message = b.QName("", "message"), e = b.QName("", "e"), intType = b.QName("", "int");

    AbcMethod deepMethod = b.Method().Params({intType});
    AbcCode& d = deepMethod.Code();
    AbcLabel bottom = d.NewLabel(), from = d.NewLabel(), to = d.NewLabel(), handler = d.NewLabel();
    d.GetLocal(1).PushByte(0).IfLe(bottom);
    d.FindPropStrict(deep).GetLocal(1).DecrementI().CallPropVoid(deep, 1).ReturnVoid();
    d.Label(bottom).GetLocal0().PushScope();
    d.Label(from).FindPropStrict(error).PushString("original").ConstructProp(error, 1).Throw().Label(to);
    d.Label(handler).Throw();
    deepMethod.Exception(from, to, handler, error, e);

    // for (n = 1000; n < 1024; n++) { try { deep(n) } catch (e:Error) { trace(n + " " + e.message) } }
    // then trace("after").
    AbcMethod main = b.Method();
    AbcCode& c = Enter(main);
    AbcLabel loop = c.NewLabel(), tryFrom = c.NewLabel(), tryTo = c.NewLabel(), caught = c.NewLabel();
    AbcLabel next = c.NewLabel(), done = c.NewLabel();
    c.PushShort(1000).SetLocal(1);
    c.Label(loop).GetLocal(1).PushShort(1024).IfGe(done);
    c.Label(tryFrom).FindPropStrict(deep).GetLocal(1).CallPropVoid(deep, 1).Label(tryTo);
    c.FindPropStrict(traceName)
        .GetLocal(1)
        .PushString(" returned")
        .Add()
        .CallPropVoid(traceName, 1)
        .Jump(next);
    c.Label(caught).SetLocal(2).GetLocal0().PushScope();
    c.FindPropStrict(traceName).GetLocal(1).PushString(" ").Add().GetLocal(2).GetProperty(message).Add();
    c.CallPropVoid(traceName, 1);
    c.Label(next).IncLocalI(1).Jump(loop);
    c.Label(done).FindPropStrict(traceName).PushString("after").CallPropVoid(traceName, 1).ReturnVoid();
    main.Exception(tryFrom, tryTo, caught, error, e);
    b.Script(main).Traits().Method(deep, deepMethod);

    ASSERT_TRUE(Run(b));
    // Frames: the script's own, then deep(n) .. deep(0): n + 2 in all. Up to 1,022 the throw
    // happens below the limit; past it the call itself fails with Error #1023.
    std::string expected;
    for (int n = 1000; n < 1024; ++n)
        expected += std::to_string(n) + (n + 2 <= int(FrameStack::kMaxFrames)
                                             ? " original\n"
                                             : " Error #1023: Stack overflow occurred.\n");
    expected += "after\n";
    EXPECT_EQ(trace, expected);
    EXPECT_EQ(uncaught, "");
    EXPECT_EQ(vm->GetInterpreter()->GetFrames().GetCount(), 0u);
}

// Array lengths are uint: past 2^31 they read as such through length, concat, splice and push,
// on an untyped value and on one the code declares an Array. (splice moves holes as holes: the
// two holes it removes give an array of length 2, and the length left is exact.)
TEST_F(HostileScriptTest, ArrayLengthsPast2To31ReadAsUnsigned) {
    AbcBuilder b;
    uint32_t traceName = b.QName("", "trace"), arrayName = b.QName("", "Array"),
             length = b.QName("", "length");
    uint32_t concat = b.QName("", "concat"), splice = b.QName("", "splice"), push = b.QName("", "push");
    AbcMethod main = b.Method();
    AbcCode& c = Enter(main);
    auto make = [&](double n, bool typed) -> AbcCode& {
        c.FindPropStrict(arrayName).PushDouble(n).ConstructProp(arrayName, 1);
        if (typed)
            c.Coerce(arrayName);
        return c.SetLocal(1);
    };
    auto traceTop = [&]() { c.SetLocal(2).FindPropStrict(traceName).GetLocal(2).CallPropVoid(traceName, 1); };
    for (bool typed : {false, true}) {
        make(4294967295.0, typed);
        c.GetLocal(1).GetProperty(length);
        traceTop();
        make(2147483648.0, typed);
        c.GetLocal(1).PushByte(1).CallProperty(concat, 1).GetProperty(length);
        traceTop();
        c.GetLocal(1).PushByte(0).PushByte(2).CallProperty(splice, 2).GetProperty(length);
        traceTop();
        c.GetLocal(1).GetProperty(length);
        traceTop();
        make(3000000000.0, typed);
        c.GetLocal(1).PushByte(7).CallProperty(push, 1);
        traceTop();
        c.GetLocal(1).GetProperty(length);
        traceTop();
    }
    c.ReturnVoid();
    b.Script(main);
    ASSERT_TRUE(Run(b));
    const char* once = "4294967295\n2147483649\n2\n2147483646\n3000000001\n3000000001\n";
    EXPECT_EQ(trace, std::string(once) + once);
    EXPECT_EQ(uncaught, "");
}

// Every argument of String.fromCharCode is a character: called on the class by name, on the
// class as a value, and through apply.
TEST_F(HostileScriptTest, FromCharCodeTakesEveryArgument) {
    AbcBuilder b;
    uint32_t traceName = b.QName("", "trace"), stringName = b.QName("", "String");
    uint32_t fromCharCode = b.QName("", "fromCharCode"), apply = b.QName("", "apply");
    AbcMethod main = b.Method();
    AbcCode& c = Enter(main);
    c.FindPropStrict(traceName).GetLex(stringName).PushByte(65).PushByte(66).PushByte(67);
    c.CallProperty(fromCharCode, 3).CallPropVoid(traceName, 1);
    c.GetLex(stringName).SetLocal(1);
    c.FindPropStrict(traceName).GetLocal(1).PushByte(68).PushByte(69).CallProperty(fromCharCode, 2);
    c.CallPropVoid(traceName, 1);
    c.FindPropStrict(traceName).GetLex(stringName).GetProperty(fromCharCode).PushNull();
    c.PushByte(70).PushByte(71).PushByte(72).NewArray(3).CallProperty(apply, 2).CallPropVoid(traceName, 1);
    c.ReturnVoid();
    b.Script(main);
    ASSERT_TRUE(Run(b));
    EXPECT_EQ(trace, "ABC\nDE\nFGH\n");
    EXPECT_EQ(uncaught, "");
}

namespace {

// Heap bytes in use each time the script traces.
struct HeapMarks {
    std::vector<size_t> used;
    std::string other;

    // Makes vm's output sink note them (other output is kept as text).
    void Watch(VM& vm) {
        vm.SetOutputSink(
            [](void* context, uint32_t kind, const char* text, size_t length) {
                auto* marks = static_cast<HeapMarks*>(context);
                if (kind == 0)
                    marks->used.push_back(GetGlobalHeap()->TotalUsedSpace());
                else
                    marks->other.append(text, length);
            },
            this);
    }
};

} // namespace

// A long throw/catch loop holds no more memory at its end than after its first thousand
// rounds: each caught error, its catch scope and what they reference go when the round ends,
// not when the script returns.
TEST_F(HostileScriptTest, CaughtExceptionsAreReclaimedWhileTheScriptRuns) {
    constexpr int32_t kRounds = 1000000;
    AbcBuilder b;
    uint32_t traceName = b.QName("", "trace"), error = b.QName("", "Error"), e = b.QName("", "e");
    AbcMethod main = b.Method();
    AbcCode& c = Enter(main);
    // for (i = 0; i < kRounds; i++) { if (i == 1000) trace(i); try { throw new Error("x") }
    //     catch (e:Error) { e in a catch scope, as compilers write it } } trace(i)
    AbcLabel loop = c.NewLabel(), from = c.NewLabel(), to = c.NewLabel(), handler = c.NewLabel();
    AbcLabel next = c.NewLabel(), done = c.NewLabel(), noMark = c.NewLabel();
    c.PushByte(0).SetLocal(1);
    c.Label(loop).GetLocal(1).PushInt(kRounds).IfGe(done);
    c.GetLocal(1).PushShort(1000).IfNe(noMark).FindPropStrict(traceName).GetLocal(1).CallPropVoid(traceName,
                                                                                                  1);
    c.Label(noMark);
    c.Label(from).FindPropStrict(error).PushString("x").ConstructProp(error, 1).Throw().Label(to);
    c.Label(handler).GetLocal0().PushScope().NewCatch(0).Dup().SetLocal(2).Dup().PushScope().Swap().SetSlot(
        1);
    c.PopScope().Kill(2);
    c.Label(next).IncLocalI(1).Jump(loop);
    c.Label(done).FindPropStrict(traceName).GetLocal(1).CallPropVoid(traceName, 1).ReturnVoid();
    main.Exception(from, to, handler, error, e);
    b.Script(main);

    HeapMarks marks;
    marks.Watch(*vm);
    ASSERT_TRUE(Run(b));
    ASSERT_EQ(marks.used.size(), 2u) << marks.other;

    // A leak of even 16 bytes a round would be 16 MB here.
    EXPECT_LT(marks.used[1], marks.used[0] + (size_t(2) << 20))
        << "grew by " << (marks.used[1] - marks.used[0]) << " bytes";
}

// Errors that refer to themselves (garbage cycles) thrown and caught in a loop that never ends its
// frame: the collector takes them back while the loop runs, so the heap holds no more after
// 200,000 rounds than after the first thousand (16 bytes kept a round would be 3 MB).
TEST_F(HostileScriptTest, CaughtErrorCyclesAreCollectedWithoutAFrameEnd) {
    constexpr int32_t kRounds = 200000;
    AbcBuilder b;
    uint32_t traceName = b.QName("", "trace"), error = b.QName("", "Error"), self = b.QName("", "self");
    AbcMethod main = b.Method();
    AbcCode& c = Enter(main);
    // for (i = 0; i < kRounds; i++) { if (i == 1000) trace(i); try { e = new Error("x");
    //     e.self = e; throw e } catch (e) {} } trace(i)
    AbcLabel loop = c.NewLabel(), from = c.NewLabel(), to = c.NewLabel(), handler = c.NewLabel();
    AbcLabel next = c.NewLabel(), done = c.NewLabel(), noMark = c.NewLabel();
    c.PushByte(0).SetLocal(1);
    c.Label(loop).GetLocal(1).PushInt(kRounds).IfGe(done);
    c.GetLocal(1).PushShort(1000).IfNe(noMark).FindPropStrict(traceName).GetLocal(1).CallPropVoid(traceName,
                                                                                                  1);
    c.Label(noMark);
    c.Label(from).FindPropStrict(error).PushString("x").ConstructProp(error, 1).Dup().Dup().SetProperty(self);
    c.Throw().Label(to);
    c.Label(handler).Pop().GetLocal0().PushScope();
    c.Label(next).IncLocalI(1).Jump(loop);
    c.Label(done).FindPropStrict(traceName).GetLocal(1).CallPropVoid(traceName, 1).ReturnVoid();
    main.Exception(from, to, handler);
    b.Script(main);

    HeapMarks marks;
    marks.Watch(*vm);
    ASSERT_TRUE(Run(b));
    ASSERT_EQ(marks.used.size(), 2u) << marks.other;
    EXPECT_LT(marks.used[1], marks.used[0] + (size_t(3) << 20))
        << "grew by " << (marks.used[1] - marks.used[0]) << " bytes";
}

// A script that loops for ever, catching everything, while its end is asked for (as the quit
// watch does when a quit is overdue): the loop ends at its next branch with ScriptTimeoutError
// 1502, which no handler of the script takes, and the machine is left with no frame.
TEST_F(HostileScriptTest, AnEndedScriptUnwindsPastItsOwnHandlers) {
    AbcBuilder b;
    uint32_t traceName = b.QName("", "trace");
    AbcMethod main = b.Method();
    AbcCode& c = Enter(main);
    // for (i = 0;; i++) { try { if (i == 1000) trace(i) } catch (e) { trace("caught") } }
    AbcLabel loop = c.NewLabel(), from = c.NewLabel(), to = c.NewLabel(), handler = c.NewLabel();
    AbcLabel next = c.NewLabel();
    c.PushByte(0).SetLocal(1);
    c.Label(loop);
    c.Label(from).GetLocal(1).PushShort(1000).IfNe(next);
    c.FindPropStrict(traceName).GetLocal(1).CallPropVoid(traceName, 1).Label(to).Jump(next);
    c.Label(handler).Pop().GetLocal0().PushScope().FindPropStrict(traceName).PushString("caught");
    c.CallPropVoid(traceName, 1);
    c.Label(next).IncLocalI(1).Jump(loop);
    main.Exception(from, to, handler);
    b.Script(main);

    EndScriptAtEveryTrace();
    Run(b);
    QuitPoll::ClearScriptEnd();
    EXPECT_EQ(trace, "1000\n");
    EXPECT_NE(uncaught.find("ScriptTimeoutError: Error #1502"), std::string::npos) << uncaught;
    EXPECT_EQ(vm->GetInterpreter()->GetFrames().GetCount(), 0u);
    EXPECT_FALSE(vm->IsExceptionPending());
}

// An error already on its way when the end is asked for (the stack overflow a deep recursion
// meets as the quit watch ends it) is reported as the end, 1502, not as itself: the script's own
// handler does not take it either.
TEST_F(HostileScriptTest, AnErrorInFlightAsTheScriptEndsIsReportedAsTheEnd) {
    AbcBuilder b;
    uint32_t traceName = b.QName("", "trace");
    AbcMethod main = b.Method();
    AbcCode& c = Enter(main);
    // try { trace("go"); throw "thrown" } catch (e) { trace("caught") }
    AbcLabel from = c.NewLabel(), to = c.NewLabel(), handler = c.NewLabel(), end = c.NewLabel();
    c.Label(from).FindPropStrict(traceName).PushString("go").CallPropVoid(traceName, 1);
    c.PushString("thrown").Throw().Label(to).Jump(end);
    c.Label(handler).Pop().GetLocal0().PushScope().FindPropStrict(traceName).PushString("caught");
    c.CallPropVoid(traceName, 1);
    c.Label(end).ReturnVoid();
    main.Exception(from, to, handler);
    b.Script(main);

    EndScriptAtEveryTrace();
    Run(b);
    QuitPoll::ClearScriptEnd();
    EXPECT_EQ(trace, "go\n");
    EXPECT_NE(uncaught.find("ScriptTimeoutError: Error #1502"), std::string::npos) << uncaught;
    EXPECT_EQ(uncaught.find("thrown"), std::string::npos) << uncaught;
    EXPECT_EQ(vm->GetInterpreter()->GetFrames().GetCount(), 0u);
}

// A void call whose callee is only pushed (it runs in the same activation) when the caller's
// window ends at the call's result slot: the callee's stack starts right after it. The caller
// must get its stack back as it was (7 on it), not the callee's leftovers; f keeps an object
// in a register and on its scope stack as compilers do for closures, with the collector run at
// every allocation.
TEST_F(HostileScriptTest, AVoidCallIntoAPushedFrameGivesTheCallerItsStackBack) {
    AbcBuilder b;
    uint32_t traceName = b.QName("", "trace"), f = b.QName("", "f"), g = b.QName("", "g");
    AbcMethod fMethod = b.Method();
    fMethod.Code()
        .GetLocal0()
        .PushScope()
        .NewActivation()
        .Dup()
        .SetLocal(1)
        .PushScope()
        .PopScope()
        .ReturnVoid();
    // g(): 7, then f() as a void call; answers what is left on its stack.
    AbcMethod gMethod = b.Method();
    gMethod.MaxStack(2);
    gMethod.Code().PushByte(7).FindPropStrict(f).CallPropVoid(f, 0).ReturnValue();
    AbcMethod main = b.Method();
    AbcCode& c = Enter(main);
    for (int i = 0; i < 3; ++i)
        c.FindPropStrict(traceName).FindPropStrict(g).CallProperty(g, 0).CallPropVoid(traceName, 1);
    c.ReturnVoid();
    b.Script(main).Traits().Method(f, fMethod).Method(g, gMethod);
    collector->SetCollectOnEveryAllocation(true);
    ASSERT_TRUE(Run(b));
    collector->SetCollectOnEveryAllocation(false);
    EXPECT_EQ(trace, "7\n7\n7\n");
    EXPECT_EQ(uncaught, "");
}

namespace {

void HostileThunkOutOfMemory(VM&, const AS3Value&, AS3Value&, uint32_t, AS3Value*) {
    throw std::bad_alloc();
}

} // namespace

// A native method whose allocation fails (the split of a huge text, say) raises MemoryError 1000
// to script through either call path, and the process goes on.
TEST_F(HostileScriptTest, ANativeAllocationFailureRaisesMemoryError) {
    const NativeMethodDesc hog = {&HostileThunkOutOfMemory,
                                  nullptr,
                                  "hog",
                                  nullptr,
                                  PackMethod(NativeMethodDesc::kMethod, 0, 0),
                                  nullptr};
    for (int path = 0; path < 2; ++path) {
        SCOPED_TRACE(path == 0 ? "VM::InvokeNative" : "CallNativeMethod");
        AS3Value self, result;
        const bool ok = path == 0 ? vm->InvokeNative(hog, self, result, 0, nullptr)
                                  : CallNativeMethod(*vm, hog, self, result, 0, nullptr);
        EXPECT_FALSE(ok);
        ASSERT_TRUE(vm->IsExceptionPending());
        EXPECT_EQ(vm->GetPendingErrorNumber(), 1000);
        vm->ClearException();
    }
}

namespace {

// Native methods whose heap requests were refused (counted for the thread, as HeapImpl counts
// them), then answered as careless code does: a result built on the null, or the error the null
// led to.
void HostileThunkRefusedThenAnswers(VM&, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    Memory::NoteThreadFailure();
    result.SetInt(5);
}
void HostileThunkRefusedThenTypeError(VM& vm, const AS3Value&, AS3Value&, uint32_t, AS3Value*) {
    Memory::NoteThreadFailure();
    vm.ThrowError(ErrorClass::kTypeError, 1009);
}
void HostileThunkRefusedThenMemoryError(VM& vm, const AS3Value&, AS3Value&, uint32_t, AS3Value*) {
    Memory::NoteThreadFailure();
    vm.ThrowError(ErrorClass::kMemoryError, 1000);
}
void HostileThunkRefusedThenTimedOut(VM& vm, const AS3Value&, AS3Value&, uint32_t, AS3Value*) {
    Memory::NoteThreadFailure();
    vm.ThrowError(ErrorClass::kScriptTimeoutError, 1502);
}
void HostileThunkAnswers(VM&, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    result.SetInt(5);
}
void HostileThunkTypeError(VM& vm, const AS3Value&, AS3Value&, uint32_t, AS3Value*) {
    vm.ThrowError(ErrorClass::kTypeError, 1009);
}

} // namespace

// A request the heap refused during a native call ends the call with MemoryError 1000, whatever
// the method made of the null it got (no result, or the error it led to), but a time-out goes
// on as it is; a refusal before the call, or one already reported, is not the call's.
TEST_F(HostileScriptTest, HeapRefusalsDuringANativeCallEndItAsMemoryError) {
    struct Row {
        const char* name;
        NativeThunk thunk;
        bool refusedBefore; // a refusal on the thread before the call
        ErrorClass cls;     // kError: no error, the result 5
        int32_t number;
    };
    const Row rows[] = {
        {"refused, then a result", &HostileThunkRefusedThenAnswers, false, ErrorClass::kMemoryError, 1000},
        {"refused, then a TypeError", &HostileThunkRefusedThenTypeError, false, ErrorClass::kMemoryError, 1000},
        {"refused, then its own MemoryError", &HostileThunkRefusedThenMemoryError, false, ErrorClass::kMemoryError,
         1000},
        {"refused, then the time-out", &HostileThunkRefusedThenTimedOut, false, ErrorClass::kScriptTimeoutError,
         1502},
        {"refused before the call", &HostileThunkAnswers, true, ErrorClass::kError, 0},
        {"a TypeError of its own", &HostileThunkTypeError, true, ErrorClass::kTypeError, 1009},
    };
    for (const Row& r : rows) {
        for (int path = 0; path < 2; ++path) {
            SCOPED_TRACE(std::string(r.name) + (path == 0 ? ", VM::InvokeNative" : ", CallNativeMethod"));
            const NativeMethodDesc method = {r.thunk, nullptr, "refused", nullptr,
                                             PackMethod(NativeMethodDesc::kMethod, 0, 0), nullptr};
            if (r.refusedBefore)
                Memory::NoteThreadFailure();
            AS3Value self, result;
            const bool ok = path == 0 ? vm->InvokeNative(method, self, result, 0, nullptr)
                                      : CallNativeMethod(*vm, method, self, result, 0, nullptr);
            if (r.number == 0) {
                EXPECT_TRUE(ok);
                EXPECT_FALSE(vm->IsExceptionPending());
                EXPECT_EQ(result.GetKind() == AS3Value::kInt ? result.AsInt() : -1, 5);
                continue;
            }
            EXPECT_FALSE(ok);
            ASSERT_TRUE(vm->IsExceptionPending());
            EXPECT_EQ(vm->GetPendingErrorClass(), r.cls);
            EXPECT_EQ(vm->GetPendingErrorNumber(), r.number);
            EXPECT_TRUE(result.IsUndefined()) << "no result built on what was refused";
            vm->ClearException();
            // Reported once: the next call that refuses nothing answers.
            const NativeMethodDesc plain = {&HostileThunkAnswers, nullptr, "plain", nullptr,
                                            PackMethod(NativeMethodDesc::kMethod, 0, 0), nullptr};
            EXPECT_TRUE(vm->InvokeNative(plain, self, result, 0, nullptr));
            EXPECT_FALSE(vm->IsExceptionPending());
        }
    }
}
