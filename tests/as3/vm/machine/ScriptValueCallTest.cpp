// Calls through function values and field loops: arguments converted, dropped and collected as
// the language says on frames set up in place, bound method closures after an override, captured
// variables shared by closures, int fields written with values outside their range, slot reads
// of a register's object, and the counts that show a typed call entered without allocating.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "as3/classes/toplevel/object/FunctionClass.h"
#include "as3/vm/abc/AbcTestFiles.h"
#include "as3/vm/interp/Interpreter.h"
#include "as3/vm/machine/VMAbcFile.h"
#include "support/script/ScopedScriptFastPaths.h"
#include "support/script/ScriptFileFixture.h"
#include "support/writer/AbcBuilder.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using namespace Rediduduv::Test;

namespace {

class ScriptValueCallTest : public ScriptFileFixture {
protected:
    // Class name extends the last of bases (or Object) in the script initialiser c.
    static void MakeClass(AbcCode& c, uint32_t object, std::initializer_list<uint32_t> bases, uint32_t name,
                          AbcClass& cls) {
        c.GetScopeObject(0).GetLex(object).PushScope();
        for (uint32_t base : bases)
            c.GetLex(base).PushScope();
        c.GetLex(bases.size() ? *(bases.end() - 1) : object).NewClass(cls);
        for (size_t i = 0; i <= bases.size(); ++i)
            c.PopScope();
        c.InitProperty(name);
    }
    // The blocks the global heap keeps after a later file ran trace(function(n)).
    int64_t LiveBlocksAfterCalling(const char* function, int n) {
        const int64_t before = HeapBlocks();
        EXPECT_TRUE(RunTracingCall(function, n));
        return HeapBlocks() - before;
    }
};

// inc(a:int):int { return a + 1 } and count(a:int, ...rest) { return a + rest.length }, held in
// globals and called through a local of an untyped function: each argument is converted as the
// parameter's type says, a function drops extra arguments, a missing typed one raises #1063.
TEST_F(ScriptValueCallTest, CallsThroughAFunctionValueConvertDropAndCollectArguments) {
    ScopedScriptFastPaths on(true); // a test of the fast paths themselves
    AbcBuilder b;
    uint32_t traceName = b.QName("", "trace"), intType = b.QName("", "int"), length = b.QName("", "length");
    uint32_t inc = b.QName("", "inc"), count = b.QName("", "count"), callWith = b.QName("", "callWith");
    uint32_t loop = b.QName("", "loop");
    uint32_t error = b.QName("", "Error"), errorId = b.QName("", "errorID"), e = b.QName("", "e");
    AbcMethod incMethod = b.Method().Params({intType}).Returns(intType);
    incMethod.Code().GetLocal(1).PushByte(1).Add().ReturnValue();
    AbcMethod countMethod = b.Method().Params({intType}).Flags(0x04);
    countMethod.Code().GetLocal(1).GetLocal(2).GetProperty(length).Add().ReturnValue();
    // callWith(f, v) { return f(v) }
    AbcMethod callWithMethod = b.Method().Params({0, 0});
    callWithMethod.Code().GetLocal(1).GetGlobalScope().GetLocal(2).Call(1).ReturnValue();
    // loop(n:int) { s = 0; for (i = 0; i < n; i++) s += inc(i); return s } with i an int.
    AbcMethod loopMethod = b.Method().Params({intType});
    AbcCode& lc = loopMethod.Code();
    AbcLabel body = lc.NewLabel(), check = lc.NewLabel();
    lc.GetLocal0().PushScope().PushByte(0).SetLocal(2).PushByte(0).SetLocal(3).Jump(check);
    lc.Label(body).GetLocal(2).GetLex(inc).GetGlobalScope().GetLocal(3).Call(1).Add().ConvertI().SetLocal(2);
    lc.IncLocalI(3);
    lc.Label(check).GetLocal(3).GetLocal(1).IfLt(body).GetLocal(2).ReturnValue();

    AbcMethod main = b.Method();
    AbcCode& c = Enter(main);
    c.FindProperty(inc).NewFunction(incMethod).InitProperty(inc);
    c.FindProperty(count).NewFunction(countMethod).InitProperty(count);
    auto traceCallWith = [&](auto pushArgument) {
        c.FindPropStrict(traceName).FindPropStrict(callWith).GetLex(inc);
        pushArgument();
        c.CallProperty(callWith, 2).CallPropVoid(traceName, 1);
    };
    traceCallWith([&] { c.PushByte(41); });
    traceCallWith([&] { c.PushString("41"); });
    traceCallWith([&] { c.PushDouble(41.9); });
    traceCallWith([&] { c.PushDouble(-1.5); });
    traceCallWith([&] { c.PushDouble(4294967297.0); });
    traceCallWith([&] { c.PushString("0x10"); });
    // inc(1, 2, 3); count(1, "x", "y"); count(5)
    c.FindPropStrict(traceName).GetLex(inc).GetGlobalScope().PushByte(1).PushByte(2).PushByte(3).Call(3);
    c.CallPropVoid(traceName, 1);
    c.FindPropStrict(traceName).GetLex(count).GetGlobalScope().PushByte(1).PushString("x").PushString("y");
    c.Call(3).CallPropVoid(traceName, 1);
    c.FindPropStrict(traceName).GetLex(count).GetGlobalScope().PushByte(5).Call(1).CallPropVoid(traceName, 1);
    c.FindPropStrict(traceName).FindPropStrict(loop).PushByte(10).CallProperty(loop, 1).CallPropVoid(
        traceName, 1);
    // inc(): the typed parameter is missing.
    AbcLabel from = c.NewLabel(), to = c.NewLabel(), handler = c.NewLabel();
    c.Label(from).GetLex(inc).GetGlobalScope().Call(0).Pop().Label(to).ReturnVoid();
    c.Label(handler).SetLocal(1).FindPropStrict(traceName).GetLocal(1).GetProperty(errorId);
    c.CallPropVoid(traceName, 1).ReturnVoid();
    main.Exception(from, to, handler, error, e);
    b.Script(main)
        .Traits()
        .Slot(inc, 0, 1)
        .Slot(count, 0, 2)
        .Method(callWith, callWithMethod)
        .Method(loop, loopMethod);
    ASSERT_TRUE(Run(b));
    // int(41.9) = 41, int(-1.5) = -1, int(2^32 + 1) = 1, "0x10" is 16; 1 + 2 extras; 1 + 0 extras
    // plus 5; the sum of i + 1 for i below 10.
    EXPECT_EQ(trace, "42\n42\n42\n0\n2\n17\n2\n3\n5\n55\n1063\n");
    EXPECT_EQ(uncaught, "");

    // The int argument of the loop's call matches inc's parameter: every call enters after the
    // conversion, with no frame set-up allocation and no heap block per call. The function's
    // entry, made by its first call, is read at the site without asking the object for it.
    Interpreter& interp = *vm->GetInterpreter();
    const uint64_t entries = interp.GetTypedEntryCount();
    const uint64_t allocations = interp.GetFrameSetupAllocations();
    const uint64_t lookups = ByteCodeFunction::GetEntryLookupCount();
    ASSERT_TRUE(RunTracingCall("loop", 1000));
    EXPECT_EQ(trace, "500500\n");
    // loop(1000) itself, an int as declared, enters typed too.
    EXPECT_EQ(interp.GetTypedEntryCount() - entries, 1001u);
    EXPECT_EQ(interp.GetFrameSetupAllocations(), allocations);
    EXPECT_EQ(ByteCodeFunction::GetEntryLookupCount() - lookups, 0u);
    const int64_t none = LiveBlocksAfterCalling("loop", 0);
    const int64_t many = LiveBlocksAfterCalling("loop", 10000);
    EXPECT_LE(many - none, 8);
    EXPECT_GE(many - none, -8);
    EXPECT_EQ(uncaught, "");
}

// callWith(f, v) { return f(v) } reads f from its register for the call without a count (the
// register keeps it): inc and a bound method of a new object, 1,000 calls each, every one entered
// so and in place; a function that drops the only other holder of itself and then allocates
// still runs to its end; a function that throws reaches its caller's handler. (A count missing
// would free the function or the bound object under the loop: the sanitizer build's failure.)
TEST_F(ScriptValueCallTest, AFunctionValueCalledFromARegisterTakesNoCountForTheCall) {
    ScopedScriptFastPaths on(true); // a test of the fast paths themselves
    AbcBuilder b;
    uint32_t traceName = b.QName("", "trace"), intType = b.QName("", "int"), object = b.QName("", "Object");
    uint32_t inc = b.QName("", "inc"), callWith = b.QName("", "callWith"), loop = b.QName("", "loop"),
             kept = b.QName("", "kept"), hName = b.QName("", "H"), tag = b.QName("", "tag"),
             m = b.QName("", "m"), bound = b.QName("", "bound"), loopBound = b.QName("", "loopBound");
    uint32_t error = b.QName("", "Error"), errorId = b.QName("", "errorID"), e = b.QName("", "e");
    AbcMethod incMethod = b.Method().Params({intType}).Returns(intType);
    incMethod.Code().GetLocal(1).PushByte(1).Add().ReturnValue();
    // drop(a) { kept = null; var o = {}; return a + 2 }
    AbcMethod dropMethod = b.Method().Params({0});
    dropMethod.Code().FindProperty(kept).PushNull().SetProperty(kept).NewObject(0).Pop().GetLocal(1).PushByte(2);
    dropMethod.Code().Add().ReturnValue();
    // fail(a) { throw new Error() }
    AbcMethod failMethod = b.Method().Params({0});
    failMethod.Code().FindPropStrict(error).ConstructProp(error, 0).Throw();
    AbcMethod callWithMethod = b.Method().Params({0, 0});
    callWithMethod.Code().GetLocal(1).GetGlobalScope().GetLocal(2).Call(1).ReturnValue();
    // loop(n) { s = 0; for (i = 0; i < n; i++) s += callWith(inc, i); return s }, and loopBound the
    // same with bound.
    auto makeLoop = [&](uint32_t fn) {
        AbcMethod method = b.Method().Params({intType});
        AbcCode& lc = method.Code();
        AbcLabel body = lc.NewLabel(), check = lc.NewLabel();
        lc.GetLocal0().PushScope().PushByte(0).SetLocal(2).PushByte(0).SetLocal(3).Jump(check);
        lc.Label(body).GetLocal(2).FindPropStrict(callWith).GetLex(fn).GetLocal(3).CallProperty(callWith, 2);
        lc.Add().ConvertI().SetLocal(2).IncLocalI(3);
        lc.Label(check).GetLocal(3).GetLocal(1).IfLt(body).GetLocal(2).ReturnValue();
        return method;
    };
    AbcMethod loopMethod = makeLoop(inc), loopBoundMethod = makeLoop(bound);
    // H.m(a:int):int { return a * 10 + this.tag }
    AbcMethod mMethod = b.Method().Params({intType}).Returns(intType);
    mMethod.Code().GetLocal(1).PushByte(10).Multiply().GetLocal0().GetProperty(tag).Add().ReturnValue();
    AbcMethod init = b.Method();
    init.Code().GetLocal0().ConstructSuper(0).ReturnVoid();
    AbcClass h = b.Class(hName, object, init, b.Method().WithBody());
    h.Instance().Slot(tag, intType, 1).Method(m, mMethod);

    AbcMethod main = b.Method();
    AbcCode& c = Enter(main);
    MakeClass(c, object, {}, hName, h);
    c.FindProperty(inc).NewFunction(incMethod).InitProperty(inc);
    // bound = (new H with tag 3).m: the closure is the only holder of its object.
    c.FindProperty(bound).FindPropStrict(hName).ConstructProp(hName, 0).Dup().PushByte(3).SetProperty(tag);
    c.GetProperty(m).InitProperty(bound);
    c.FindProperty(kept).NewFunction(dropMethod).InitProperty(kept);
    c.FindPropStrict(traceName).FindPropStrict(callWith).GetLex(kept).PushByte(5).CallProperty(callWith, 2);
    c.CallPropVoid(traceName, 1);
    c.FindPropStrict(traceName).GetLex(kept).CallPropVoid(traceName, 1);
    AbcLabel from = c.NewLabel(), to = c.NewLabel(), handler = c.NewLabel();
    c.Label(from).FindPropStrict(callWith).NewFunction(failMethod).PushByte(1).CallPropVoid(callWith, 2);
    c.Label(to).ReturnVoid();
    c.Label(handler).SetLocal(1).FindPropStrict(traceName).GetLocal(1).GetProperty(errorId);
    c.CallPropVoid(traceName, 1).ReturnVoid();
    main.Exception(from, to, handler, error, e);
    b.Script(main)
        .Traits()
        .Class(hName, h)
        .Slot(inc, 0, 1)
        .Slot(kept, 0, 2)
        .Slot(bound, 0, 3)
        .Method(callWith, callWithMethod)
        .Method(loop, loopMethod)
        .Method(loopBound, loopBoundMethod);
    ASSERT_TRUE(Run(b));
    EXPECT_EQ(trace, "7\nnull\n0\n");
    EXPECT_EQ(uncaught, "");

    Interpreter& interp = *vm->GetInterpreter();
    for (const char* name : {"loop", "loopBound"}) {
        ASSERT_TRUE(RunTracingCall(name, 10)); // the sites learn their callees
        const uint64_t borrowed = interp.GetBorrowedCallCount(), placed = interp.GetInPlaceEntryCount();
        ASSERT_TRUE(RunTracingCall(name, 1000));
        // 1 + ... + 1000; 10 * (0 + ... + 999) + 3 * 1000.
        EXPECT_EQ(trace, std::string(name) == "loop" ? "500500\n" : "4998000\n");
        EXPECT_EQ(interp.GetBorrowedCallCount() - borrowed, 1000u) << name;
        // The function's frame lies over the receiver and argument callWith pushed; callWith's
        // own, a method of the global object, over what the loop pushed, and the loop's over
        // what the calling file pushed.
        EXPECT_EQ(interp.GetInPlaceEntryCount() - placed, 2001u) << name;
    }
    EXPECT_EQ(uncaught, "");
}

// A function value called with a receiver from a register or the global scope: the receiver
// takes no count for the call when the body never writes register 0 (returning it, storing it in
// a global or throwing it take their own), and one when the body may (setlocal 0, kill 0). Each
// turn makes a fresh receiver held by nothing but a register: a count missing kills it early, a
// count left over keeps it; a collection runs before every allocation.
TEST_F(ScriptValueCallTest, AFusedCallBorrowsItsReceiverUnlessTheBodyMayWriteRegisterZero) {
    ScopedScriptFastPaths on(true); // a test of the fast paths themselves
    AbcBuilder b;
    uint32_t intType = b.QName("", "int"), kept = b.QName("", "kept");
    uint32_t self = b.QName("", "self"), stash = b.QName("", "stash"), wipe = b.QName("", "wipe"),
             killer = b.QName("", "killer"), thrower = b.QName("", "thrower"), tag = b.QName("", "tag");
    // self() { return this.tag } ; stash() { kept = this; return 1 }; thrower() { throw this }
    AbcMethod selfMethod = b.Method();
    selfMethod.Code().GetLocal0().GetProperty(tag).ReturnValue();
    AbcMethod stashMethod = b.Method();
    stashMethod.Code().FindProperty(kept).GetLocal0().SetProperty(kept).PushByte(1).ReturnValue();
    AbcMethod throwMethod = b.Method();
    throwMethod.Code().GetLocal0().Throw();
    // Bodies no compiler writes: register 0 replaced by null, or killed, then an allocation.
    AbcMethod wipeMethod = b.Method();
    wipeMethod.Code().PushNull().SetLocal(0).NewObject(0).Pop().PushByte(2).ReturnValue();
    AbcMethod killMethod = b.Method();
    killMethod.Code().Kill(0).NewObject(0).Pop().PushByte(3).ReturnValue();

    // loop_F(n:int) { s = 0; for (i = 0; i < n; i++) { o = {tag: i}; s += F.call-like(o) } }, the
    // receiver o from register 5 (or the global object), with a handler around the call.
    std::vector<uint32_t> loopNames;
    std::vector<AbcMethod> loops;
    auto makeLoop = [&](uint32_t fn, bool global) {
        AbcMethod method = b.Method().Params({intType});
        AbcCode& lc = method.Code();
        AbcLabel body = lc.NewLabel(), check = lc.NewLabel(), from = lc.NewLabel(), to = lc.NewLabel(),
                 handler = lc.NewLabel(), next = lc.NewLabel();
        lc.GetLocal0().PushScope().GetLex(fn).SetLocal(4);
        lc.PushByte(0).SetLocal(2).PushByte(0).SetLocal(3).Jump(check);
        lc.Label(body).PushString("tag").GetLocal(3).NewObject(1).SetLocal(5);
        lc.Label(from).GetLocal(2).GetLocal(4);
        if (global)
            lc.GetGlobalScope();
        else
            lc.GetLocal(5);
        lc.Call(0).Add().ConvertI().SetLocal(2);
        lc.Label(to).Jump(next);
        lc.Label(handler).GetProperty(tag).GetLocal(2).Add().ConvertI().SetLocal(2).GetLocal0().PushScope();
        lc.Label(next).IncLocalI(3);
        lc.Label(check).GetLocal(3).GetLocal(1).IfLt(body).GetLocal(2).ReturnValue();
        method.Exception(from, to, handler);
        return method;
    };
    struct Case {
        const char* name;
        uint32_t fn;
        bool global;
    };
    const Case cases[] = {{"self", self, false},     {"stash", stash, false}, {"thrower", thrower, false},
                          {"wipe", wipe, false},     {"killer", killer, false}, {"wipeGlobal", wipe, true},
                          {"stashGlobal", stash, true}};
    for (const Case& k : cases) {
        loopNames.push_back(b.QName("", std::string("loop_") + k.name));
        loops.push_back(makeLoop(k.fn, k.global));
    }
    AbcMethod main = b.Method();
    AbcCode& c = Enter(main);
    c.FindProperty(self).NewFunction(selfMethod).InitProperty(self);
    c.FindProperty(stash).NewFunction(stashMethod).InitProperty(stash);
    c.FindProperty(thrower).NewFunction(throwMethod).InitProperty(thrower);
    c.FindProperty(wipe).NewFunction(wipeMethod).InitProperty(wipe);
    c.FindProperty(killer).NewFunction(killMethod).InitProperty(killer);
    c.ReturnVoid();
    AbcTraits& traits = b.Script(main).Traits();
    traits.Slot(self, 0, 1).Slot(stash, 0, 2).Slot(thrower, 0, 3).Slot(wipe, 0, 4).Slot(killer, 0, 5);
    traits.Slot(kept, 0, 6);
    for (size_t i = 0; i < loops.size(); ++i)
        traits.Method(loopNames[i], loops[i]);
    ASSERT_TRUE(Run(b));

    Interpreter& interp = *vm->GetInterpreter();
    // Expected sums over i < 300: self and thrower give back tag i (0 + ... + 299 = 44850),
    // stash 1 a turn, wipe 2 and killer 3 a turn; the global object has no tag to throw.
    const struct {
        const char* name;
        const char* sum;
        bool borrowed;
    } expected[] = {{"loop_self", "44850\n", true},     {"loop_stash", "300\n", true},
                    {"loop_thrower", "44850\n", true},  {"loop_wipe", "600\n", false},
                    {"loop_killer", "900\n", false},    {"loop_wipeGlobal", "600\n", false},
                    {"loop_stashGlobal", "300\n", true}};
    for (const auto& x : expected) {
        ASSERT_TRUE(RunTracingCall(x.name, 10)); // the sites learn their callees
        // No receiver outlives its turn but the one kept: a run leaves the blocks of its file,
        // about the same for 30 turns as for 300.
        int64_t left[2];
        for (int n : {30, 300}) {
            const uint64_t borrowedReceivers = interp.GetBorrowedReceiverCount(),
                           borrowedCalls = interp.GetBorrowedCallCount();
            const int64_t before = HeapBlocks();
            collector->SetCollectOnEveryAllocation(true);
            const bool ran = RunTracingCall(x.name, n);
            collector->SetCollectOnEveryAllocation(false);
            left[n == 300] = HeapBlocks() - before;
            ASSERT_TRUE(ran) << x.name;
            EXPECT_EQ(uncaught, "") << x.name;
            EXPECT_EQ(interp.GetBorrowedCallCount() - borrowedCalls, uint64_t(n)) << x.name;
            EXPECT_EQ(interp.GetBorrowedReceiverCount() - borrowedReceivers, x.borrowed ? uint64_t(n) : 0u)
                << x.name;
        }
        EXPECT_EQ(trace, x.sum) << x.name;
        // A receiver left alive per turn would leave 270 blocks more; the runs' own blocks (their
        // files, the traced text) differ by a block or two.
        EXPECT_LE(std::abs(left[1] - left[0]), 4) << x.name;
    }
}

// A method closure runs its own object's method whatever receiver the call gives, also after a
// later file overrides the method in a subclass, and through a call site that saw the base's.
TEST_F(ScriptValueCallTest, ABoundMethodClosureRunsItsObjectsOverride) {
    AbcBuilder first;
    uint32_t object = first.QName("", "Object"), baseName = first.QName("", "Base"), f = first.QName("", "f");
    uint32_t callIt = first.QName("", "callIt"), callOn = first.QName("", "callOn");
    uint32_t traceName = first.QName("", "trace"), intType = first.QName("", "int");
    // Base.f(a:int):int { return a + 1 }
    AbcMethod baseF = first.Method().Params({intType}).Returns(intType);
    baseF.Code().GetLocal(1).PushByte(1).Add().ReturnValue();
    AbcMethod init = first.Method();
    init.Code().GetLocal0().ConstructSuper(0).ReturnVoid();
    AbcClass base = first.Class(baseName, object, init, first.Method().WithBody());
    base.Instance().Method(f, baseF);
    // callIt(c) { return c(10) }; callOn(c, o) { return c.call-like: o as the call's receiver }
    AbcMethod callItMethod = first.Method().Params({0});
    callItMethod.Code().GetLocal(1).GetGlobalScope().PushByte(10).Call(1).ReturnValue();
    AbcMethod callOnMethod = first.Method().Params({0, 0});
    callOnMethod.Code().GetLocal(1).GetLocal(2).PushString("20").Call(1).ReturnValue();
    AbcMethod main1 = first.Method();
    AbcCode& c1 = Enter(main1);
    MakeClass(c1, object, {}, baseName, base);
    c1.FindPropStrict(baseName).ConstructProp(baseName, 0).GetProperty(f).SetLocal(1);
    for (int i = 0; i < 2; ++i) {
        c1.FindPropStrict(traceName).FindPropStrict(callIt).GetLocal(1).CallProperty(callIt, 1);
        c1.CallPropVoid(traceName, 1);
    }
    c1.ReturnVoid();
    first.Script(main1)
        .Traits()
        .Class(baseName, base)
        .Method(callIt, callItMethod)
        .Method(callOn, callOnMethod);
    ASSERT_TRUE(Run(first));
    EXPECT_EQ(trace, "11\n11\n");

    // Sub.f(a:int):int { return a * 2 }, loaded later.
    AbcBuilder second;
    uint32_t object2 = second.QName("", "Object"), base2 = second.QName("", "Base"),
             sub = second.QName("", "Sub");
    uint32_t f2 = second.QName("", "f"), callIt2 = second.QName("", "callIt"),
             callOn2 = second.QName("", "callOn");
    uint32_t trace2 = second.QName("", "trace"), int2 = second.QName("", "int");
    AbcMethod subF = second.Method().Params({int2}).Returns(int2);
    subF.Code().GetLocal(1).PushByte(2).Multiply().ReturnValue();
    AbcMethod subInit = second.Method();
    subInit.Code().GetLocal0().ConstructSuper(0).ReturnVoid();
    AbcClass subClass = second.Class(sub, base2, subInit, second.Method().WithBody());
    subClass.Instance().Method(f2, subF).Attributes(0x20);
    AbcMethod main2 = second.Method();
    AbcCode& c2 = Enter(main2);
    MakeClass(c2, object2, {base2}, sub, subClass);
    c2.FindPropStrict(sub).ConstructProp(sub, 0).SetLocal(1);
    c2.FindPropStrict(base2).ConstructProp(base2, 0).SetLocal(2);
    // callIt(sub.f), callIt(base.f), callOn(sub.f, base), callOn(base.f, sub)
    c2.FindPropStrict(trace2).FindPropStrict(callIt2).GetLocal(1).GetProperty(f2).CallProperty(callIt2, 1);
    c2.CallPropVoid(trace2, 1);
    c2.FindPropStrict(trace2).FindPropStrict(callIt2).GetLocal(2).GetProperty(f2).CallProperty(callIt2, 1);
    c2.CallPropVoid(trace2, 1);
    c2.FindPropStrict(trace2).FindPropStrict(callOn2).GetLocal(1).GetProperty(f2).GetLocal(2);
    c2.CallProperty(callOn2, 2).CallPropVoid(trace2, 1);
    c2.FindPropStrict(trace2).FindPropStrict(callOn2).GetLocal(2).GetProperty(f2).GetLocal(1);
    c2.CallProperty(callOn2, 2).CallPropVoid(trace2, 1);
    c2.ReturnVoid();
    second.Script(main2).Traits().Class(sub, subClass);
    trace.clear();
    ASSERT_TRUE(Run(second));
    // 10 * 2, 10 + 1, "20" converted: 20 * 2, 20 + 1.
    EXPECT_EQ(trace, "20\n11\n40\n21\n");
    EXPECT_EQ(uncaught, "");
}

// setup() { var n = 0, i; up = function () { n = n + 1 }; twice = function () { n = n * 2 };
// read = function () { return n }; for (i = 0; i < 3; i++) kept.push(function () { return i }) }:
// two closures write one captured variable and a third reads it; the loop's closures share the
// call's one binding of i, so each answers its last value.
TEST_F(ScriptValueCallTest, ClosuresShareTheirCallsCapturedVariables) {
    AbcBuilder b;
    uint32_t n = b.QName("", "n"), i = b.QName("", "i"), intType = b.QName("", "int");
    uint32_t traceName = b.QName("", "trace"), setup = b.QName("", "setup"), up = b.QName("", "up");
    uint32_t twice = b.QName("", "twice"), read = b.QName("", "read"), kept = b.QName("", "kept");
    uint32_t push = b.QName("", "push");
    uint32_t element = b.MultinameL(b.NamespaceSet({b.PackageNamespace("")}));
    AbcMethod upMethod = b.Method();
    upMethod.Code().FindProperty(n).GetLex(n).PushByte(1).Add().SetProperty(n).ReturnVoid();
    AbcMethod twiceMethod = b.Method();
    twiceMethod.Code().FindProperty(n).GetLex(n).PushByte(2).Multiply().SetProperty(n).ReturnVoid();
    AbcMethod readMethod = b.Method();
    readMethod.Code().GetLex(n).ReturnValue();
    AbcMethod readI = b.Method();
    readI.Code().GetLex(i).ReturnValue();
    AbcMethod setupMethod = b.Method();
    AbcCode& s = setupMethod.Code();
    AbcLabel body = s.NewLabel(), check = s.NewLabel();
    s.NewActivation().Dup().SetLocal(1).PushScope();
    s.GetLocal(1).PushByte(0).SetSlot(1);
    s.FindProperty(up).NewFunction(upMethod).SetProperty(up);
    s.FindProperty(twice).NewFunction(twiceMethod).SetProperty(twice);
    s.FindProperty(read).NewFunction(readMethod).SetProperty(read);
    s.FindProperty(kept).NewArray(0).SetProperty(kept);
    s.GetLocal(1).PushByte(0).SetSlot(2).Jump(check);
    s.Label(body).GetLex(kept).NewFunction(readI).CallPropVoid(push, 1);
    s.GetLocal(1).GetLocal(1).GetSlot(2).Increment().SetSlot(2);
    s.Label(check).GetLocal(1).GetSlot(2).PushByte(3).IfLt(body).ReturnVoid();
    setupMethod.Activation().Slot(n, intType, 1).Slot(i, intType, 2);
    setupMethod.ScopeDepths(0, 1);

    AbcMethod main = b.Method();
    AbcCode& c = Enter(main);
    c.FindPropStrict(setup).CallPropVoid(setup, 0);
    for (uint32_t name : {up, twice, up, up, twice})
        c.GetLex(name).GetGlobalScope().Call(0).Pop();
    c.FindPropStrict(traceName).GetLex(read).GetGlobalScope().Call(0).CallPropVoid(traceName, 1);
    for (uint8_t k : {0, 2}) {
        c.FindPropStrict(traceName).GetLex(kept).PushByte(k).GetProperty(element).GetGlobalScope().Call(0);
        c.CallPropVoid(traceName, 1);
    }
    c.ReturnVoid();
    b.Script(main)
        .Traits()
        .Method(setup, setupMethod)
        .Slot(up, 0, 1)
        .Slot(twice, 0, 2)
        .Slot(read, 0, 3)
        .Slot(kept, 0, 4);
    ASSERT_TRUE(Run(b));
    // ((0 + 1) * 2 + 1 + 1) * 2 = 8; i ended at 3.
    EXPECT_EQ(trace, "8\n3\n3\n");
    EXPECT_EQ(uncaught, "");
}

// P { x:int, u:uint, d:Number }: values stored through the slot forms convert as int, uint and
// Number conversion say; reads of a register's object and of the receiver in scope answer the
// stored value; a null register raises #1009 on the read.
TEST_F(ScriptValueCallTest, IntFieldsTakeOutOfRangeValuesByTheConversionRules) {
    AbcBuilder b;
    uint32_t object = b.QName("", "Object"), pName = b.QName("", "P"), intType = b.QName("", "int");
    uint32_t uintType = b.QName("", "uint"), numberType = b.QName("", "Number");
    uint32_t x = b.QName("", "x"), u = b.QName("", "u"), d = b.QName("", "d"), sum = b.QName("", "sum");
    uint32_t store = b.QName("", "store"), getX = b.QName("", "getX"), p = b.QName("", "p");
    uint32_t traceName = b.QName("", "trace");
    uint32_t error = b.QName("", "Error"), errorId = b.QName("", "errorID"), e = b.QName("", "e");
    // P.sum() { return x + u + d } with this in scope: x, u and d found there.
    AbcMethod sumMethod = b.Method();
    sumMethod.Code()
        .GetLocal0()
        .PushScope()
        .FindProperty(x)
        .GetProperty(x)
        .FindProperty(u)
        .GetProperty(u)
        .Add();
    sumMethod.Code().FindProperty(d).GetProperty(d).Add().ReturnValue();
    AbcMethod init = b.Method();
    init.Code().GetLocal0().ConstructSuper(0).ReturnVoid();
    AbcClass pClass = b.Class(pName, object, init, b.Method().WithBody());
    pClass.Instance().Slot(x, intType, 1).Slot(u, uintType, 2).Slot(d, numberType, 3).Method(sum, sumMethod);
    // store(o:P, vx, vu, vd) { o.x = vx; o.u = vu; o.d = vd; return o.x + "," + o.u + "," + o.d }
    AbcMethod storeMethod = b.Method().Params({pName, 0, 0, 0});
    AbcCode& sc = storeMethod.Code();
    sc.GetLocal(1).GetLocal(2).SetProperty(x).GetLocal(1).GetLocal(3).SetProperty(u);
    sc.GetLocal(1).GetLocal(4).SetProperty(d);
    sc.GetLocal(1)
        .GetProperty(x)
        .PushString(",")
        .Add()
        .GetLocal(1)
        .GetProperty(u)
        .Add()
        .PushString(",")
        .Add();
    sc.GetLocal(1).GetProperty(d).Add().ReturnValue();
    // getX(o:P):int { return o.x }
    AbcMethod getXMethod = b.Method().Params({pName}).Returns(intType);
    getXMethod.Code().GetLocal(1).GetProperty(x).ReturnValue();

    AbcMethod main = b.Method();
    AbcCode& c = Enter(main);
    MakeClass(c, object, {}, pName, pClass);
    c.FindProperty(p).FindPropStrict(pName).ConstructProp(pName, 0).InitProperty(p);
    auto traceStore = [&](auto pushValues) {
        c.FindPropStrict(traceName).FindPropStrict(store).GetLex(p);
        pushValues();
        c.CallProperty(store, 4).CallPropVoid(traceName, 1);
    };
    traceStore([&] { c.PushDouble(2147483648.0).PushDouble(-1).PushByte(1); });
    traceStore([&] { c.PushDouble(4294967297.0).PushDouble(4294967296.0 * 3 + 5).PushDouble(0.5); });
    traceStore([&] { c.PushDouble(-2147483649.0).PushDouble(-2.5).PushString("2.25"); });
    traceStore([&] { c.PushDouble(1e10).PushDouble(1e10).PushInt(-7); });
    traceStore([&] { c.PushString("12").PushNaN().PushTrue(); });
    traceStore([&] { c.PushDouble(-3.9).PushDouble(3.9).PushNull(); });
    c.FindPropStrict(traceName).GetLex(p).CallProperty(sum, 0).CallPropVoid(traceName, 1);
    c.FindPropStrict(traceName).FindPropStrict(getX).GetLex(p).CallProperty(getX, 1).CallPropVoid(traceName,
                                                                                                  1);
    AbcLabel from = c.NewLabel(), to = c.NewLabel(), handler = c.NewLabel();
    c.Label(from).FindPropStrict(getX).PushNull().CallPropVoid(getX, 1).Label(to).ReturnVoid();
    c.Label(handler).SetLocal(1).FindPropStrict(traceName).GetLocal(1).GetProperty(errorId);
    c.CallPropVoid(traceName, 1).ReturnVoid();
    main.Exception(from, to, handler, error, e);
    b.Script(main)
        .Traits()
        .Class(pName, pClass)
        .Slot(p, 0, 2)
        .Method(store, storeMethod)
        .Method(getX, getXMethod);
    ASSERT_TRUE(Run(b));
    // int: 2^31 wraps to -2^31, 2^32 + 1 to 1, -2^31 - 1 to 2^31 - 1, 1e10 - 2 * 2^32, "12",
    // -3.9 truncated; uint: -1 is 2^32 - 1, 3 * 2^32 + 5 is 5, -2.5 truncated to -2 is
    // 2^32 - 2, 1e10 - 2 * 2^32, NaN 0, 3.9 truncated; Number: true is 1, null 0.
    EXPECT_EQ(trace, "-2147483648,4294967295,1\n"
                     "1,5,0.5\n"
                     "2147483647,4294967294,2.25\n"
                     "1410065408,1410065408,-7\n"
                     "12,0,1\n"
                     "-3,3,0\n"
                     "0\n"
                     "-3\n"
                     "1009\n");
    EXPECT_EQ(uncaught, "");
}

// coerce to Function leaves a function object, a method closure and a native method as they are
// (each still callable) and null as null; any other object raises #1034.
TEST_F(ScriptValueCallTest, CoercionToFunctionKeepsEveryFunctionValue) {
    AbcBuilder b;
    uint32_t object = b.QName("", "Object"), kName = b.QName("", "K"), functionType = b.QName("", "Function");
    uint32_t m = b.QName("", "m"), asFunction = b.QName("", "asFunction"), mathName = b.QName("", "Math");
    uint32_t abs = b.QName("", "abs"), traceName = b.QName("", "trace");
    uint32_t error = b.QName("", "Error"), errorId = b.QName("", "errorID"), e = b.QName("", "e");
    AbcMethod mMethod = b.Method().Params({0});
    mMethod.Code().GetLocal(1).PushByte(100).Add().ReturnValue();
    AbcMethod init = b.Method();
    init.Code().GetLocal0().ConstructSuper(0).ReturnVoid();
    AbcClass kClass = b.Class(kName, object, init, b.Method().WithBody());
    kClass.Instance().Method(m, mMethod);
    // asFunction(v) { return Function(v) as a coercion }
    AbcMethod asMethod = b.Method().Params({0});
    asMethod.Code().GetLocal(1).Coerce(functionType).ReturnValue();
    AbcMethod lambda = b.Method().Params({0});
    lambda.Code().GetLocal(1).PushByte(2).Multiply().ReturnValue();

    AbcMethod main = b.Method();
    AbcCode& c = Enter(main);
    MakeClass(c, object, {}, kName, kClass);
    auto traceCoercedCall = [&](auto pushFunction) {
        c.FindPropStrict(traceName).FindPropStrict(asFunction);
        pushFunction();
        c.CallProperty(asFunction, 1).GetGlobalScope().PushByte(-5).Call(1).CallPropVoid(traceName, 1);
    };
    for (int round = 0; round < 2; ++round) {
        traceCoercedCall([&] { c.NewFunction(lambda); });
        traceCoercedCall([&] { c.FindPropStrict(kName).ConstructProp(kName, 0).GetProperty(m); });
        traceCoercedCall([&] { c.GetLex(mathName).GetProperty(abs); });
    }
    c.FindPropStrict(traceName).FindPropStrict(asFunction).PushNull().CallProperty(asFunction, 1);
    c.CallPropVoid(traceName, 1);
    AbcLabel from = c.NewLabel(), to = c.NewLabel(), handler = c.NewLabel();
    c.Label(from).FindPropStrict(asFunction).FindPropStrict(kName).ConstructProp(kName, 0);
    c.CallPropVoid(asFunction, 1).Label(to).ReturnVoid();
    c.Label(handler).SetLocal(1).FindPropStrict(traceName).GetLocal(1).GetProperty(errorId);
    c.CallPropVoid(traceName, 1).ReturnVoid();
    main.Exception(from, to, handler, error, e);
    b.Script(main).Traits().Class(kName, kClass).Method(asFunction, asMethod);
    ASSERT_TRUE(Run(b));
    EXPECT_EQ(trace, "-10\n95\n5\n-10\n95\n5\nnull\n1034\n");
    EXPECT_EQ(uncaught, "");
}

// An Array's length read through the receiver's method table (a native getter) on arrays that
// grow between the reads.
TEST_F(ScriptValueCallTest, ANativeGetterOfAKnownClassAnswersEachRead) {
    AbcBuilder b;
    uint32_t arrayType = b.QName("", "Array"), intType = b.QName("", "int"), length = b.QName("", "length");
    uint32_t push = b.QName("", "push"), len = b.QName("", "len"), traceName = b.QName("", "trace");
    // len(a:Array):int { return a.length }
    AbcMethod lenMethod = b.Method().Params({arrayType}).Returns(intType);
    lenMethod.Code().GetLocal(1).GetProperty(length).ReturnValue();
    AbcMethod main = b.Method();
    AbcCode& c = Enter(main);
    c.NewArray(0).SetLocal(1);
    for (int k = 0; k < 3; ++k) {
        c.FindPropStrict(traceName).FindPropStrict(len).GetLocal(1).CallProperty(len, 1).CallPropVoid(
            traceName, 1);
        c.GetLocal(1).PushByte(uint8_t(k)).PushByte(7).CallPropVoid(push, 2);
    }
    c.FindPropStrict(traceName).FindPropStrict(len).PushByte(1).PushByte(2).NewArray(2).CallProperty(len, 1);
    c.CallPropVoid(traceName, 1).ReturnVoid();
    b.Script(main).Traits().Method(len, lenMethod);
    ASSERT_TRUE(Run(b));
    EXPECT_EQ(trace, "0\n2\n4\n2\n");
    EXPECT_EQ(uncaught, "");
}

// classify(a, b) of untyped values: the comparison branches answer by the values' kinds at run
// time, numbers of the three kinds compared as numbers (NaN unordered), strings as strings.
TEST_F(ScriptValueCallTest, UntypedComparisonBranchesCompareNumbersOfEveryKind) {
    AbcBuilder b;
    uint32_t classify = b.QName("", "classify"), traceName = b.QName("", "trace");
    AbcMethod m = b.Method().Params({0, 0});
    AbcCode& k = m.Code();
    AbcLabel notLess = k.NewLabel(), notEqual = k.NewLabel(), notGreater = k.NewLabel();
    k.GetLocal(1).GetLocal(2).IfNlt(notLess).PushString("lt").ReturnValue();
    k.Label(notLess).GetLocal(1).GetLocal(2).IfNe(notEqual).PushString("eq").ReturnValue();
    k.Label(notEqual).GetLocal(1).GetLocal(2).IfNgt(notGreater).PushString("gt").ReturnValue();
    k.Label(notGreater).PushString("unordered").ReturnValue();
    AbcMethod main = b.Method();
    AbcCode& c = Enter(main);
    auto traceClassify = [&](auto pushPair) {
        c.FindPropStrict(traceName).FindPropStrict(classify);
        pushPair();
        c.CallProperty(classify, 2).CallPropVoid(traceName, 1);
    };
    for (int round = 0; round < 2; ++round) {
        traceClassify([&] { c.PushByte(1).PushDouble(2.5); });
        traceClassify([&] { c.PushDouble(2.5).PushDouble(2.5); });
        traceClassify([&] { c.PushByte(3).PushDouble(3.0); });
        traceClassify([&] { c.PushUInt(4294967295u).PushByte(-1); });
        traceClassify([&] { c.PushNaN().PushByte(1); });
        traceClassify([&] { c.PushDouble(-0.0).PushByte(0); });
        traceClassify([&] { c.PushString("10").PushByte(9); });
        traceClassify([&] { c.PushString("10").PushString("9"); });
    }
    c.ReturnVoid();
    b.Script(main).Traits().Method(classify, m);
    ASSERT_TRUE(Run(b));
    const std::string once = "lt\neq\neq\ngt\nunordered\neq\ngt\nlt\n";
    EXPECT_EQ(trace, once + once);
    EXPECT_EQ(uncaught, "");
}

// apply(f:Function, v:int):int { return f(v) } called through a function value: a typed call
// skips the int conversion and still coerces its Function parameter (#1034 for another
// object); an argument of another kind takes every conversion.
TEST_F(ScriptValueCallTest, ATypedCallOfABodyWithAClassParameterStillCoercesIt) {
    ScopedScriptFastPaths on(true); // a test of the fast paths themselves
    AbcBuilder b;
    uint32_t traceName = b.QName("", "trace"), intType = b.QName("", "int"),
             functionType = b.QName("", "Function");
    uint32_t inc = b.QName("", "inc"), apply = b.QName("", "apply"), loop = b.QName("", "loop");
    uint32_t error = b.QName("", "Error"), errorId = b.QName("", "errorID"), e = b.QName("", "e");
    AbcMethod incMethod = b.Method().Params({intType}).Returns(intType);
    incMethod.Code().GetLocal(1).PushByte(1).Add().ReturnValue();
    AbcMethod applyMethod = b.Method().Params({functionType, intType}).Returns(intType);
    applyMethod.Code().GetLocal(1).GetGlobalScope().GetLocal(2).Call(1).ReturnValue();
    // loop(n:int) { s = 0; for (i = 0; i < n; i++) s += apply(inc, i); return s }
    AbcMethod loopMethod = b.Method().Params({intType});
    AbcCode& lc = loopMethod.Code();
    AbcLabel body = lc.NewLabel(), check = lc.NewLabel();
    lc.GetLocal0().PushScope().PushByte(0).SetLocal(2).PushByte(0).SetLocal(3).Jump(check);
    lc.Label(body)
        .GetLocal(2)
        .GetLex(apply)
        .GetGlobalScope()
        .GetLex(inc)
        .GetLocal(3)
        .Call(2)
        .Add()
        .ConvertI();
    lc.SetLocal(2).IncLocalI(3);
    lc.Label(check).GetLocal(3).GetLocal(1).IfLt(body).GetLocal(2).ReturnValue();
    AbcMethod main = b.Method();
    AbcCode& c = Enter(main);
    c.FindProperty(inc).NewFunction(incMethod).InitProperty(inc);
    c.FindProperty(apply).NewFunction(applyMethod).InitProperty(apply);
    c.FindPropStrict(traceName).FindPropStrict(loop).PushByte(4).CallProperty(loop, 1).CallPropVoid(traceName,
                                                                                                    1);
    c.FindPropStrict(traceName).GetLex(apply).GetGlobalScope().GetLex(inc).PushString("41").Call(2);
    c.CallPropVoid(traceName, 1);
    AbcLabel from = c.NewLabel(), to = c.NewLabel(), handler = c.NewLabel();
    c.Label(from).FindPropStrict(traceName).GetLex(apply).GetGlobalScope().NewObject(0).PushByte(1).Call(2);
    c.CallPropVoid(traceName, 1).Label(to).ReturnVoid();
    c.Label(handler).SetLocal(1).FindPropStrict(traceName).GetLocal(1).GetProperty(errorId);
    c.CallPropVoid(traceName, 1).ReturnVoid();
    main.Exception(from, to, handler, error, e);
    b.Script(main).Traits().Slot(inc, 0, 1).Slot(apply, 0, 2).Method(loop, loopMethod);
    ASSERT_TRUE(Run(b));
    // 1 + 2 + 3 + 4; "41" converted; an Object is not a Function.
    EXPECT_EQ(trace, "10\n42\n1034\n");
    EXPECT_EQ(uncaught, "");

    // Each turn's apply and inc enter typed, and so does loop(100) itself.
    Interpreter& interp = *vm->GetInterpreter();
    const uint64_t entries = interp.GetTypedEntryCount();
    ASSERT_TRUE(RunTracingCall("loop", 100));
    EXPECT_EQ(trace, "5050\n");
    EXPECT_EQ(interp.GetTypedEntryCount() - entries, 201u);
    EXPECT_EQ(uncaught, "");
}

// Q { n:int, next:Q }: chain(q:Q):int { return q.next.n } reads through the middle object each
// time (a later write shows), and a null middle raises #1009.
TEST_F(ScriptValueCallTest, AChainOfSlotReadsSeesTheMiddleObjectsCurrentValue) {
    AbcBuilder b;
    uint32_t object = b.QName("", "Object"), qName = b.QName("", "Q"), intType = b.QName("", "int");
    uint32_t n = b.QName("", "n"), next = b.QName("", "next"), chain = b.QName("", "chain");
    uint32_t traceName = b.QName("", "trace");
    uint32_t error = b.QName("", "Error"), errorId = b.QName("", "errorID"), e = b.QName("", "e");
    AbcMethod init = b.Method();
    init.Code().GetLocal0().ConstructSuper(0).ReturnVoid();
    AbcClass qClass = b.Class(qName, object, init, b.Method().WithBody());
    qClass.Instance().Slot(n, intType, 1).Slot(next, qName, 2);
    AbcMethod chainMethod = b.Method().Params({qName}).Returns(intType);
    chainMethod.Code().GetLocal(1).GetProperty(next).GetProperty(n).ReturnValue();
    AbcMethod main = b.Method();
    AbcCode& c = Enter(main);
    MakeClass(c, object, {}, qName, qClass);
    c.FindPropStrict(qName).ConstructProp(qName, 0).SetLocal(1);
    c.FindPropStrict(qName).ConstructProp(qName, 0).SetLocal(2);
    c.GetLocal(1).GetLocal(2).SetProperty(next).GetLocal(2).PushByte(7).SetProperty(n);
    auto traceChain = [&](uint32_t reg) {
        c.FindPropStrict(traceName).FindPropStrict(chain).GetLocal(reg).CallProperty(chain, 1);
        c.CallPropVoid(traceName, 1);
    };
    traceChain(1);
    c.GetLocal(2).PushByte(-3).SetProperty(n);
    traceChain(1);
    AbcLabel from = c.NewLabel(), to = c.NewLabel(), handler = c.NewLabel();
    c.Label(from);
    traceChain(2);
    c.Label(to).ReturnVoid();
    c.Label(handler).SetLocal(1).FindPropStrict(traceName).GetLocal(1).GetProperty(errorId);
    c.CallPropVoid(traceName, 1).ReturnVoid();
    main.Exception(from, to, handler, error, e);
    b.Script(main).Traits().Class(qName, qClass).Method(chain, chainMethod);
    ASSERT_TRUE(Run(b));
    EXPECT_EQ(trace, "7\n-3\n1009\n");
    EXPECT_EQ(uncaught, "");
}

// at(a, i) { return a[i] } with both in registers: stored elements read at once; holes, places
// past the end, fractions, negative numbers, String names and objects other than arrays take the
// name path and answer as it does; a null receiver raises #1009.
TEST_F(ScriptValueCallTest, AnElementReadOfTwoRegistersAnswersAsTheNamePath) {
    AbcBuilder b;
    uint32_t at = b.QName("", "at"), traceName = b.QName("", "trace");
    uint32_t error = b.QName("", "Error"), errorId = b.QName("", "errorID"), e = b.QName("", "e");
    uint32_t element = b.MultinameL(b.NamespaceSet({b.PackageNamespace("")}));
    AbcMethod atMethod = b.Method().Params({0, 0});
    atMethod.Code().GetLocal(1).GetLocal(2).GetProperty(element).ReturnValue();
    AbcMethod main = b.Method();
    AbcCode& c = Enter(main);
    // [10, 20, <hole>, 40] (the hole made by a write past the end), {"1": "one"}
    c.PushByte(10).PushByte(20).NewArray(2).SetLocal(1);
    c.GetLocal(1).PushByte(3).PushByte(40).SetProperty(element);
    c.PushString("1").PushString("one").NewObject(1).SetLocal(2);
    auto traceAt = [&](uint32_t reg, auto pushIndex) {
        c.FindPropStrict(traceName).FindPropStrict(at).GetLocal(reg);
        pushIndex();
        c.CallProperty(at, 2).CallPropVoid(traceName, 1);
    };
    for (int round = 0; round < 2; ++round) {
        traceAt(1, [&] { c.PushByte(1); });
        traceAt(1, [&] { c.PushDouble(3.0); });
        traceAt(1, [&] { c.PushByte(2); });
        traceAt(1, [&] { c.PushByte(9); });
        traceAt(1, [&] { c.PushDouble(1.5); });
        traceAt(1, [&] { c.PushByte(-1); });
        traceAt(1, [&] { c.PushString("0"); });
        traceAt(2, [&] { c.PushByte(1); });
    }
    AbcLabel from = c.NewLabel(), to = c.NewLabel(), handler = c.NewLabel();
    c.Label(from).FindPropStrict(at).PushNull().PushByte(0).CallPropVoid(at, 2).Label(to).ReturnVoid();
    c.Label(handler).SetLocal(3).FindPropStrict(traceName).GetLocal(3).GetProperty(errorId);
    c.CallPropVoid(traceName, 1).ReturnVoid();
    main.Exception(from, to, handler, error, e);
    b.Script(main).Traits().Method(at, atMethod);
    ASSERT_TRUE(Run(b));
    const std::string once = "20\n40\nundefined\nundefined\nundefined\nundefined\n10\none\n";
    EXPECT_EQ(trace, once + once + "1009\n");
    EXPECT_EQ(uncaught, "");
}

} // namespace

// H { cb:Function, tag:int, m(a:int):int { return a * 10 + tag } }; loop(o, n) sums o.cb(i) for
// i below n. The site keeps H's field: a function runs with the receiver as this, a bound method
// on its own object, a function that replaces itself in the field finishes (its frame holds it),
// and null raises #1006. The calls are entered in place: no native entry, no set-up allocation.
TEST_F(ScriptValueCallTest, AFunctionKeptInAFieldIsCalledFromTheSiteInPlace) {
    ScopedScriptFastPaths on(true); // a test of the fast paths themselves
    AbcBuilder b;
    uint32_t object = b.QName("", "Object"), hName = b.QName("", "H"), cb = b.QName("", "cb"),
             tag = b.QName("", "tag");
    uint32_t m = b.QName("", "m"), traceName = b.QName("", "trace"), intType = b.QName("", "int"),
             functionType = b.QName("", "Function");
    uint32_t loop = b.QName("", "loop"), run = b.QName("", "run"), other = b.QName("", "other"),
             kept = b.QName("", "kept");
    uint32_t error = b.QName("", "Error"), errorId = b.QName("", "errorID"), e = b.QName("", "e");
    AbcMethod mMethod = b.Method().Params({intType}).Returns(intType);
    mMethod.Code().GetLocal(1).PushByte(10).Multiply().GetLocal0().GetProperty(tag).Add().ReturnValue();
    AbcMethod init = b.Method();
    init.Code().GetLocal0().ConstructSuper(0).ReturnVoid();
    AbcClass h = b.Class(hName, object, init, b.Method().WithBody());
    h.Instance().Slot(cb, functionType, 1).Slot(tag, intType, 2).Method(m, mMethod);
    // plus(a) { return a + this.tag }; swap(a) { this.cb = other; return a }
    AbcMethod plus = b.Method().Params({0});
    plus.Code().GetLocal(1).GetLocal0().GetProperty(tag).Add().ReturnValue();
    AbcMethod swap = b.Method().Params({0});
    swap.Code().GetLocal0().GetLex(other).SetProperty(cb).GetLocal(1).ReturnValue();
    AbcMethod loopMethod = b.Method().Params({0, intType});
    AbcCode& lc = loopMethod.Code();
    AbcLabel body = lc.NewLabel(), check = lc.NewLabel();
    lc.GetLocal0().PushScope().PushByte(0).SetLocal(3).PushByte(0).SetLocal(4).Jump(check);
    lc.Label(body).GetLocal(3).GetLocal(1).GetLocal(4).CallProperty(cb, 1).Add().SetLocal(3).IncLocalI(4);
    lc.Label(check).GetLocal(4).GetLocal(2).IfLt(body).GetLocal(3).ReturnValue();
    // run(n:int) { return loop(kept, n) }
    AbcMethod runMethod = b.Method().Params({intType});
    runMethod.Code().GetLocal0().PushScope().FindPropStrict(loop).GetLex(kept).GetLocal(1).CallProperty(loop,
                                                                                                        2);
    runMethod.Code().ReturnValue();

    AbcMethod main = b.Method();
    AbcCode& c = Enter(main);
    MakeClass(c, object, {}, hName, h);
    c.FindPropStrict(hName).ConstructProp(hName, 0).SetLocal(1);
    c.FindPropStrict(hName).ConstructProp(hName, 0).SetLocal(2);
    c.GetLocal(1).PushByte(7).SetProperty(tag).GetLocal(2).PushByte(5).SetProperty(tag);
    c.FindProperty(other).NewFunction(plus).InitProperty(other);
    auto traceLoop = [&](uint32_t reg, int n) {
        c.FindPropStrict(traceName).FindPropStrict(loop).GetLocal(reg).PushByte(int8_t(n)).CallProperty(loop,
                                                                                                        2);
        c.CallPropVoid(traceName, 1);
    };
    c.GetLocal(1).GetLex(other).SetProperty(cb);
    traceLoop(1, 3); // 7 + 8 + 9
    c.GetLocal(1).GetLocal(2).GetProperty(m).SetProperty(cb);
    traceLoop(1, 3); // on g: 5 + 15 + 25
    c.GetLocal(1).NewFunction(swap).SetProperty(cb);
    traceLoop(1, 3); // 0, then plus: 8 + 9
    c.FindProperty(kept).GetLocal(1).SetProperty(kept);
    AbcLabel from = c.NewLabel(), to = c.NewLabel(), handler = c.NewLabel();
    c.Label(from);
    traceLoop(2, 1); // g's field is null
    c.Label(to).ReturnVoid();
    c.Label(handler).SetLocal(3).FindPropStrict(traceName).GetLocal(3).GetProperty(errorId);
    c.CallPropVoid(traceName, 1).ReturnVoid();
    main.Exception(from, to, handler, error, e);
    b.Script(main)
        .Traits()
        .Class(hName, h)
        .Slot(other, 0, 1)
        .Slot(kept, 0, 2)
        .Method(loop, loopMethod)
        .Method(run, runMethod);
    ASSERT_TRUE(Run(b));
    EXPECT_EQ(trace, "24\n45\n17\n1006\n");
    EXPECT_EQ(uncaught, "");

    Interpreter& interp = *vm->GetInterpreter();
    ASSERT_TRUE(RunTracingCall("run", 10)); // the site learns run's receiver
    const uint64_t native = interp.GetNativeEntryCount(), setup = interp.GetFrameSetupAllocations();
    const uint64_t placed = interp.GetInPlaceEntryCount();
    const uint64_t lookups = ByteCodeFunction::GetEntryLookupCount();
    ASSERT_TRUE(RunTracingCall("run", 1000));
    EXPECT_EQ(trace, "506500\n"); // 999 * 1000 / 2 + 7 * 1000
    EXPECT_EQ(interp.GetNativeEntryCount() - native, 0u);
    EXPECT_EQ(interp.GetFrameSetupAllocations() - setup, 0u);
    // Each call's registers lie over the receiver and argument the loop pushed; the field's
    // function gives its entry at the site, not through the object's virtual call. run's and
    // loop's own, methods of the global object, lie over what their callers pushed.
    EXPECT_EQ(interp.GetInPlaceEntryCount() - placed, 1002u);
    EXPECT_EQ(ByteCodeFunction::GetEntryLookupCount() - lookups, 0u);
    EXPECT_EQ(uncaught, "");
}

// loop(n) { var s = 0; for (i = 0; i < n; i++) try { s += new H(i).m(i) } catch (e:Error) { s += 1000 } }
// where m(a:int):int { if (a == 7) throw new Error(); return a * 10 + this.tag }: the bound
// method's closure, called with the global object as receiver, is the only reference to its
// object. The closure's count passes to the frame's receiver, so a thousand calls leave no
// object behind and free none early, a throw from the method included.
TEST_F(ScriptValueCallTest, ABoundMethodCalledThroughItsClosureKeepsItsObjectWithTheClosuresCount) {
    AbcBuilder b;
    uint32_t object = b.QName("", "Object"), hName = b.QName("", "H"), tag = b.QName("", "tag");
    uint32_t m = b.QName("", "m"), intType = b.QName("", "int"), loop = b.QName("", "loop");
    uint32_t error = b.QName("", "Error"), e = b.QName("", "e");
    AbcMethod mMethod = b.Method().Params({intType}).Returns(intType);
    AbcCode& mc = mMethod.Code();
    AbcLabel normal = mc.NewLabel();
    mc.GetLocal(1).PushByte(7).IfNe(normal).FindPropStrict(error).ConstructProp(error, 0).Throw();
    mc.Label(normal).GetLocal(1).PushByte(10).Multiply().GetLocal0().GetProperty(tag).Add().ReturnValue();
    AbcMethod init = b.Method().Params({intType});
    init.Code().GetLocal0().ConstructSuper(0).GetLocal0().GetLocal(1).SetProperty(tag).ReturnVoid();
    AbcClass h = b.Class(hName, object, init, b.Method().WithBody());
    h.Instance().Slot(tag, intType, 1).Method(m, mMethod);
    // Registers: 1 n, 2 s, 3 i.
    AbcMethod loopMethod = b.Method().Params({intType});
    AbcCode& lc = loopMethod.Code();
    AbcLabel body = lc.NewLabel(), check = lc.NewLabel(), from = lc.NewLabel(), to = lc.NewLabel(),
             handler = lc.NewLabel(), next = lc.NewLabel();
    lc.GetLocal0().PushScope().PushByte(0).SetLocal(2).PushByte(0).SetLocal(3).Jump(check);
    lc.Label(body).Label(from).GetLocal(2);
    lc.FindPropStrict(hName).GetLocal(3).ConstructProp(hName, 1).GetProperty(m);
    lc.GetGlobalScope().GetLocal(3).Call(1).Add().SetLocal(2);
    lc.Label(to).Jump(next);
    lc.Label(handler).GetLocal0().PushScope().Pop().GetLocal(2).PushShort(1000).Add().SetLocal(2);
    lc.Label(next).IncLocalI(3);
    lc.Label(check).GetLocal(3).GetLocal(1).IfLt(body).GetLocal(2).ReturnValue();
    loopMethod.Exception(from, to, handler, error, e);

    AbcMethod main = b.Method();
    AbcCode& c = Enter(main);
    MakeClass(c, object, {}, hName, h);
    c.ReturnVoid();
    b.Script(main).Traits().Class(hName, h).Method(loop, loopMethod);
    ASSERT_TRUE(Run(b));

    ASSERT_TRUE(RunTracingCall("loop", 10)); // the sites learn their callees
    // 11 * (0 + 1 + ... + 9) without 7's 77, plus 1000 for the throw.
    EXPECT_EQ(trace, "1418\n");
    Interpreter& interp = *vm->GetInterpreter();
    const uint64_t placed = interp.GetInPlaceEntryCount();
    const int64_t before = HeapBlocks();
    ASSERT_TRUE(RunTracingCall("loop", 1000));
    // 11 * 999 * 1000 / 2 - 77 + 1000
    EXPECT_EQ(trace, "5495423\n");
    // Every call of m and of H's constructor is entered from its site; the file of the tracing
    // script is all the run keeps.
    EXPECT_GE(interp.GetInPlaceEntryCount() - placed, 1000u);
    EXPECT_LT(HeapBlocks() - before, 100);
    EXPECT_EQ(uncaught, "");
}

// Array.prototype.plus = function(k) { return this.length + k }, called by name on an array in a
// loop (callproperty and callpropvoid): after the first call finds it by name, every call is
// entered from the site's memory in place, with no frame copied from native code and no set-up
// allocation; replaced on the prototype, the next calls run the new function.
TEST_F(ScriptValueCallTest, APrototypesFunctionCalledByNameIsEnteredFromTheSiteInPlace) {
    ScopedScriptFastPaths on(true); // a test of the fast paths themselves
    AbcBuilder b;
    uint32_t intType = b.QName("", "int"), length = b.QName("", "length");
    uint32_t arrayName = b.QName("", "Array"), prototype = b.QName("", "prototype"), plus = b.QName("", "plus");
    uint32_t loop = b.QName("", "loop"), loopVoid = b.QName("", "loopVoid"), swap = b.QName("", "swap");
    AbcMethod plusMethod = b.Method().Params({0});
    plusMethod.Code().GetLocal0().GetProperty(length).GetLocal(1).Add().ReturnValue();
    AbcMethod minusMethod = b.Method().Params({0});
    minusMethod.Code().GetLocal0().GetProperty(length).GetLocal(1).Subtract().ReturnValue();
    // loop(n:int) { a = [1, 2, 3]; s = 0; for (i = 0; i < n; i++) s += a.plus(i); return s }; loopVoid
    // the same with a.plus(i) dropped and s += i.
    auto makeLoop = [&](bool keep) {
        AbcMethod method = b.Method().Params({intType});
        AbcCode& lc = method.Code();
        AbcLabel body = lc.NewLabel(), check = lc.NewLabel();
        lc.GetLocal0().PushScope().PushByte(1).PushByte(2).PushByte(3).NewArray(3).SetLocal(4);
        lc.PushByte(0).SetLocal(2).PushByte(0).SetLocal(3).Jump(check);
        if (keep)
            lc.Label(body).GetLocal(2).GetLocal(4).GetLocal(3).CallProperty(plus, 1);
        else
            lc.Label(body).GetLocal(4).GetLocal(3).CallPropVoid(plus, 1).GetLocal(2).GetLocal(3);
        lc.Add().ConvertI().SetLocal(2).IncLocalI(3);
        lc.Label(check).GetLocal(3).GetLocal(1).IfLt(body).GetLocal(2).ReturnValue();
        return method;
    };
    AbcMethod loopMethod = makeLoop(true), loopVoidMethod = makeLoop(false);
    AbcMethod swapMethod = b.Method().Params({0});
    swapMethod.Code().GetLex(arrayName).GetProperty(prototype).NewFunction(minusMethod).SetProperty(plus);
    swapMethod.Code().PushByte(0).ReturnValue();
    AbcMethod main = b.Method();
    AbcCode& c = Enter(main);
    c.GetLex(arrayName).GetProperty(prototype).NewFunction(plusMethod).SetProperty(plus).ReturnVoid();
    b.Script(main).Traits().Method(loop, loopMethod).Method(loopVoid, loopVoidMethod).Method(swap, swapMethod);
    ASSERT_TRUE(Run(b));
    EXPECT_EQ(uncaught, "");

    Interpreter& interp = *vm->GetInterpreter();
    for (const char* name : {"loop", "loopVoid"}) {
        ASSERT_TRUE(RunTracingCall(name, 10)); // translated; the site learns the prototype's function
        const uint64_t kept = interp.GetKeptPrototypeEntryCount(), native = interp.GetNativeEntryCount();
        const uint64_t placed = interp.GetInPlaceEntryCount(), setup = interp.GetFrameSetupAllocations();
        ASSERT_TRUE(RunTracingCall(name, 1000));
        // 1000 * 3 + (0 + ... + 999); the void loop adds i alone.
        EXPECT_EQ(trace, std::string(name) == "loop" ? "502500\n" : "499500\n");
        // A new array each run, of the class the site remembers: every call from its memory.
        EXPECT_EQ(interp.GetKeptPrototypeEntryCount() - kept, 1000u) << name;
        EXPECT_EQ(interp.GetNativeEntryCount() - native, 0u) << name;
        // Each call's and the loop's own (a method of the global object, from its site).
        EXPECT_EQ(interp.GetInPlaceEntryCount() - placed, 1001u) << name;
        EXPECT_EQ(interp.GetFrameSetupAllocations() - setup, 0u) << name;
    }
    // The prototype's function replaced at the same place: the new one runs, its first call by
    // name (which translates its body), the others from the site.
    ASSERT_TRUE(RunTracingCall("swap", 0));
    const uint64_t kept = interp.GetKeptPrototypeEntryCount();
    ASSERT_TRUE(RunTracingCall("loop", 100));
    EXPECT_EQ(trace, "-4650\n"); // 100 * 3 - (0 + ... + 99)
    EXPECT_EQ(interp.GetKeptPrototypeEntryCount() - kept, 99u);
    EXPECT_EQ(uncaught, "");
}
