// Script functions called by the class library (sort comparators, forEach callbacks): frames set
// up from the function's call entry, counted, with no allocation per call; a comparator that
// throws, a callback that writes the array and recursion through callbacks behave as script
// expects.
#include <string>

#include <gtest/gtest.h>

#include "as3/vm/interp/Interpreter.h"
#include "support/script/ScriptFileFixture.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using namespace Rediduduv::Test;

namespace {

using NativeCallbackTest = ScriptFileFixture;

// fill(): a = [i * 7919 % 2003 for i < 2000] (2,000 distinct values from 0 to 2002);
// cmp(x, y) { calls++; return x - y }. A later file sorts a again with cmp.
TEST_F(NativeCallbackTest, ComparatorCallsEnterFromTheEntryWithoutAllocating) {
    AbcBuilder b;
    uint32_t a = b.QName("", "a"), calls = b.QName("", "calls"), cmp = b.QName("", "cmp");
    uint32_t fill = b.QName("", "fill"), push = b.QName("", "push"), sort = b.QName("", "sort");
    uint32_t traceName = b.QName("", "trace");
    uint32_t element = b.MultinameL(b.NamespaceSet({b.PackageNamespace("")}));
    AbcMethod cmpMethod = b.Method().Params({0, 0});
    cmpMethod.Code().FindProperty(calls).GetLex(calls).Increment().SetProperty(calls);
    cmpMethod.Code().GetLocal(1).GetLocal(2).Subtract().ReturnValue();
    AbcMethod fillMethod = b.Method();
    AbcCode& f = fillMethod.Code();
    AbcLabel body = f.NewLabel(), check = f.NewLabel();
    f.GetLocal0().PushScope().FindProperty(a).NewArray(0).SetProperty(a);
    f.PushByte(0).SetLocal(1).Jump(check);
    f.Label(body).GetLex(a).GetLocal(1).PushShort(7919).Multiply().PushShort(2003).Modulo();
    f.CallPropVoid(push, 1).IncLocalI(1);
    f.Label(check).GetLocal(1).PushShort(2000).IfLt(body).ReturnVoid();
    AbcMethod main = b.Method();
    AbcCode& c = Enter(main);
    c.FindProperty(cmp).NewFunction(cmpMethod).SetProperty(cmp);
    c.FindProperty(calls).PushByte(0).SetProperty(calls);
    c.FindPropStrict(fill).CallPropVoid(fill, 0);
    c.GetLex(a).GetLex(cmp).CallPropVoid(sort, 1);
    for (int i : {0, 1999}) {
        c.FindPropStrict(traceName).GetLex(a).PushShort(uint16_t(i)).GetProperty(element);
        c.CallPropVoid(traceName, 1);
    }
    c.ReturnVoid();
    b.Script(main).Traits().Slot(a).Slot(calls).Slot(cmp).Method(fill, fillMethod);
    ASSERT_TRUE(Run(b));
    EXPECT_EQ(trace, "0\n2002\n");

    AbcBuilder second;
    uint32_t a2 = second.QName("", "a"), calls2 = second.QName("", "calls"), cmp2 = second.QName("", "cmp");
    uint32_t fill2 = second.QName("", "fill"), sort2 = second.QName("", "sort");
    uint32_t trace2 = second.QName("", "trace");
    AbcMethod main2 = second.Method();
    AbcCode& c2 = Enter(main2);
    c2.FindProperty(calls2).PushByte(0).SetProperty(calls2);
    c2.FindPropStrict(fill2).CallPropVoid(fill2, 0);
    c2.GetLex(a2).GetLex(cmp2).CallPropVoid(sort2, 1);
    c2.FindPropStrict(trace2).GetLex(calls2).CallPropVoid(trace2, 1).ReturnVoid();
    second.Script(main2);
    Interpreter& interp = *vm->GetInterpreter();
    const uint64_t entries = interp.GetNativeEntryCount(), frames = interp.GetCallbackCallCount();
    const uint64_t setups = interp.GetFrameSetupAllocations();
    const int64_t blocks = HeapBlocks();
    trace.clear();
    ASSERT_TRUE(Run(second));
    const uint64_t made = std::stoull(trace);
    EXPECT_GE(made, 10000u);
    // Every comparison was one frame from the sort's plan, and none took memory: the file itself
    // takes a few hundred blocks, one per call would be tens of thousands.
    EXPECT_EQ(interp.GetNativeEntryCount() - entries, 1u);
    EXPECT_EQ(interp.GetCallbackCallCount() - frames, made);
    EXPECT_EQ(interp.GetFrameSetupAllocations(), setups);
    EXPECT_LT(HeapBlocks() - blocks, 2000);
    EXPECT_EQ(interp.GetFrames().GetCount(), 0u);
    EXPECT_EQ(uncaught, "");
}

// A comparator that throws on its fifth call: the sort asks no more and the catch clause gets
// the thrown value. A forEach callback that writes a later element sees the write when it gets
// there. down(n) calls [n].forEach(step), and step(v) adds v and calls down(v - 1): fifty native
// calls nest, and the sum is 50 + 49 + ... + 1; a method of the script given as the callback adds
// 4 + 5 + 6 to it. Without an end the nesting stops with Error 1023 and the machine runs on.
TEST_F(NativeCallbackTest, ThrowsWritesAndRecursionThroughCallbacks) {
    AbcBuilder b;
    uint32_t calls = b.QName("", "calls"), s = b.QName("", "s"), traceName = b.QName("", "trace");
    uint32_t sort = b.QName("", "sort"), forEach = b.QName("", "forEach"), down = b.QName("", "down");
    uint32_t step = b.QName("", "step"), loop = b.QName("", "loop"), spin = b.QName("", "spin");
    uint32_t error = b.QName("", "Error"), errorId = b.QName("", "errorID"), e = b.QName("", "e");
    uint32_t element = b.MultinameL(b.NamespaceSet({b.PackageNamespace("")}));

    // throwing(x, y) { if (++calls == 5) throw "stop"; return x - y }
    AbcMethod throwing = b.Method().Params({0, 0});
    AbcCode& t = throwing.Code();
    AbcLabel go = t.NewLabel();
    t.FindProperty(calls).GetLex(calls).Increment().SetProperty(calls);
    t.GetLex(calls).PushByte(5).IfNe(go).PushString("stop").Throw();
    t.Label(go).GetLocal(1).GetLocal(2).Subtract().ReturnValue();
    // writer(v, i, arr) { if (i == 0) arr[2] = 30; s += v }
    AbcMethod writer = b.Method().Params({0, 0, 0});
    AbcCode& w = writer.Code();
    AbcLabel add = w.NewLabel();
    w.GetLocal(2).PushByte(0).IfNe(add).GetLocal(3).PushByte(2).PushByte(30).SetProperty(element);
    w.Label(add).FindProperty(s).GetLex(s).GetLocal(1).Add().SetProperty(s).ReturnVoid();
    // step(v) { s += v; down(v - 1) }; down(n) { if (n > 0) [n].forEach(step) }
    AbcMethod stepMethod = b.Method().Params({0});
    AbcCode& st = stepMethod.Code();
    st.FindProperty(s).GetLex(s).GetLocal(1).Add().SetProperty(s);
    st.FindPropStrict(down).GetLocal(1).Decrement().CallPropVoid(down, 1).ReturnVoid();
    AbcMethod downMethod = b.Method().Params({0});
    AbcCode& d = downMethod.Code();
    AbcLabel done = d.NewLabel();
    d.GetLocal0().PushScope().GetLocal(1).PushByte(0).IfNgt(done);
    d.GetLocal(1).NewArray(1).GetLex(step).CallPropVoid(forEach, 1);
    d.Label(done).ReturnVoid();
    // add(v, i, arr) { s += v }: a method of the script, called as a method closure.
    uint32_t addName = b.QName("", "add");
    AbcMethod addMethod = b.Method().Params({0, 0, 0});
    addMethod.Code().FindProperty(s).GetLex(s).GetLocal(1).Add().SetProperty(s).ReturnVoid();
    // spin(v) { [v].forEach(loop) } through loop(v) { spin(v) }: no end.
    AbcMethod loopMethod = b.Method().Params({0});
    loopMethod.Code().FindPropStrict(spin).GetLocal(1).CallPropVoid(spin, 1).ReturnVoid();
    AbcMethod spinMethod = b.Method().Params({0});
    spinMethod.Code().GetLocal0().PushScope().GetLocal(1).NewArray(1).GetLex(loop).CallPropVoid(forEach, 1);
    spinMethod.Code().ReturnVoid();

    AbcMethod main = b.Method().MaxStack(48);
    AbcCode& c = Enter(main);
    c.FindProperty(calls).PushByte(0).SetProperty(calls);
    c.FindProperty(s).PushByte(0).SetProperty(s);
    c.FindProperty(step).NewFunction(stepMethod).SetProperty(step);
    c.FindProperty(loop).NewFunction(loopMethod).SetProperty(loop);
    AbcLabel from = c.NewLabel(), to = c.NewLabel(), handler = c.NewLabel(), after = c.NewLabel();
    c.Label(from);
    for (int k = 0; k < 40; ++k)
        c.PushByte(uint8_t(40 - k));
    c.NewArray(40).NewFunction(throwing).CallPropVoid(sort, 1);
    c.Label(to).Jump(after);
    // A handler starts without scopes: the global goes back on, as the paths meet below.
    c.Label(handler).SetLocal(1).GetLocal0().PushScope();
    c.FindPropStrict(traceName).PushString("caught ").GetLocal(1).Add();
    c.CallPropVoid(traceName, 1);
    c.Label(after).FindPropStrict(traceName).GetLex(calls).CallPropVoid(traceName, 1);
    c.PushByte(1).PushByte(2).PushByte(3).NewArray(3).NewFunction(writer).CallPropVoid(forEach, 1);
    c.FindPropStrict(traceName).GetLex(s).CallPropVoid(traceName, 1);
    c.FindProperty(s).PushByte(0).SetProperty(s);
    c.FindPropStrict(down).PushByte(50).CallPropVoid(down, 1);
    c.FindPropStrict(traceName).GetLex(s).CallPropVoid(traceName, 1);
    c.PushByte(4).PushByte(5).PushByte(6).NewArray(3).GetLex(addName).CallPropVoid(forEach, 1);
    c.FindPropStrict(traceName).GetLex(s).CallPropVoid(traceName, 1);
    AbcLabel from2 = c.NewLabel(), to2 = c.NewLabel(), handler2 = c.NewLabel(), end = c.NewLabel();
    c.Label(from2).FindPropStrict(spin).PushByte(1).CallPropVoid(spin, 1).Label(to2).Jump(end);
    c.Label(handler2).SetLocal(1).GetLocal0().PushScope();
    c.FindPropStrict(traceName).GetLocal(1).GetProperty(errorId);
    c.CallPropVoid(traceName, 1);
    c.Label(end).FindPropStrict(traceName).PushString("after").CallPropVoid(traceName, 1).ReturnVoid();
    main.Exception(from, to, handler);
    main.Exception(from2, to2, handler2, error, e);
    b.Script(main)
        .Traits()
        .Slot(calls)
        .Slot(s)
        .Slot(step)
        .Slot(loop)
        .Method(down, downMethod)
        .Method(spin, spinMethod)
        .Method(addName, addMethod);

    const uint64_t entries = vm->GetInterpreter()->GetNativeEntryCount();
    ASSERT_TRUE(Run(b));
    EXPECT_EQ(trace, "caught stop\n5\n33\n1275\n1290\n1023\nafter\n");
    EXPECT_GT(vm->GetInterpreter()->GetNativeEntryCount(), entries + 50) << "the callbacks took the entry";
    EXPECT_EQ(uncaught, "");
    EXPECT_EQ(vm->GetInterpreter()->GetFrames().GetCount(), 0u);
}

// A sort and a forEach set their callback up once, and a callback that never writes its
// parameters takes the values where the sort or the iteration keeps them, without a count of
// its own; one that writes them gets counted copies. fill() makes a = [{k: i * 37 % 300} for
// i < 300] (every k from 0 to 299 once); lend(x, y) = x.k - y.k; write(x, y) { x = x.k; y = y.k;
// return x - y }; keep(v, i, arr) pushes v on kept, whose objects outlive a's emptying.
TEST_F(NativeCallbackTest, CallbacksAreSetUpOnceAndTakeTheirArgumentsInPlace) {
    AbcBuilder b;
    uint32_t a = b.QName("", "a"), kept = b.QName("", "kept"), k = b.QName("", "k");
    uint32_t fill = b.QName("", "fill"), push = b.QName("", "push");
    uint32_t lend = b.QName("", "lend"), write = b.QName("", "write"), keep = b.QName("", "keep");
    AbcMethod lendMethod = b.Method().Params({0, 0});
    lendMethod.Code().GetLocal(1).GetProperty(k).GetLocal(2).GetProperty(k).Subtract().ReturnValue();
    AbcMethod writeMethod = b.Method().Params({0, 0});
    AbcCode& w = writeMethod.Code();
    w.GetLocal(1).GetProperty(k).SetLocal(1).GetLocal(2).GetProperty(k).SetLocal(2);
    w.GetLocal(1).GetLocal(2).Subtract().ReturnValue();
    AbcMethod keepMethod = b.Method().Params({0, 0, 0});
    keepMethod.Code().GetLex(kept).GetLocal(1).CallPropVoid(push, 1).ReturnVoid();
    AbcMethod fillMethod = b.Method();
    AbcCode& f = fillMethod.Code();
    AbcLabel body = f.NewLabel(), check = f.NewLabel();
    f.GetLocal0().PushScope().FindProperty(a).NewArray(0).SetProperty(a);
    f.PushByte(0).SetLocal(1).Jump(check);
    f.Label(body).GetLex(a).PushString("k").GetLocal(1).PushShort(37).Multiply().PushShort(300).Modulo();
    f.NewObject(1).CallPropVoid(push, 1).IncLocalI(1);
    f.Label(check).GetLocal(1).PushShort(300).IfLt(body).ReturnVoid();
    AbcMethod main = b.Method();
    AbcCode& c = Enter(main);
    c.FindProperty(lend).NewFunction(lendMethod).SetProperty(lend);
    c.FindProperty(write).NewFunction(writeMethod).SetProperty(write);
    c.FindProperty(keep).NewFunction(keepMethod).SetProperty(keep);
    c.FindProperty(kept).NewArray(0).SetProperty(kept).ReturnVoid();
    b.Script(main).Traits().Slot(a).Slot(kept).Slot(lend).Slot(write).Slot(keep).Method(fill, fillMethod);
    ASSERT_TRUE(Run(b));

    // fill(); a.<method>(fn); trace(list[0].k); trace(list[299].k), list being a or kept; with
    // empty, a.length = 0 before the traces.
    Interpreter& interp = *vm->GetInterpreter();
    struct Case {
        const char* method;
        const char* fn;
        const char* list;
        bool empty;
        const char* expected;
        bool lent;
    };
    const Case cases[] = {
        {"sort", "lend", "a", false, "0\n299\n", true},
        {"sort", "write", "a", false, "0\n299\n", false},
        {"forEach", "keep", "kept", true, "0\n263\n", true},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(std::string(t.method) + " " + t.fn);
        AbcBuilder run;
        uint32_t a2 = run.QName("", "a"), list = run.QName("", t.list), k2 = run.QName("", "k");
        uint32_t fill2 = run.QName("", "fill"), method = run.QName("", t.method), fn = run.QName("", t.fn);
        uint32_t trace2 = run.QName("", "trace"), length = run.QName("", "length");
        uint32_t element = run.MultinameL(run.NamespaceSet({run.PackageNamespace("")}));
        AbcMethod main2 = run.Method();
        AbcCode& m = Enter(main2);
        m.FindPropStrict(fill2).CallPropVoid(fill2, 0);
        m.GetLex(a2).GetLex(fn).CallPropVoid(method, 1);
        if (t.empty)
            m.GetLex(a2).PushByte(0).SetProperty(length);
        for (int i : {0, 299})
            m.FindPropStrict(trace2).GetLex(list).PushShort(uint16_t(i)).GetProperty(element).GetProperty(k2).CallPropVoid(trace2, 1);
        m.ReturnVoid();
        run.Script(main2);
        const uint64_t setups = interp.GetCallbackSetupCount(), copies = interp.GetArgumentCopyCount();
        const uint64_t before = interp.GetCallbackCallCount();
        trace.clear();
        ASSERT_TRUE(Run(run));
        EXPECT_EQ(trace, t.expected);
        const uint64_t calls = interp.GetCallbackCallCount() - before;
        EXPECT_GE(calls, 299u);
        EXPECT_EQ(interp.GetCallbackSetupCount() - setups, 1u) << "one set-up for the whole run";
        EXPECT_EQ(interp.GetArgumentCopyCount() - copies, t.lent ? 0u : 2 * calls);
        EXPECT_EQ(uncaught, "");
    }
    EXPECT_EQ(interp.GetFrames().GetCount(), 0u);
}

// One sort or iteration of 300 elements: its callback is planned once (one native entry), each
// call is one frame and nothing else, the arguments go into the frame's registers without a count
// where they are scalars or the body leaves them as they are, and arguments already of a typed
// body's parameter kinds start it after its conversions. The data: ints = i * 37 % 300 for
// i < 300 (every value from 0 to 299 once; the last is 263) in an Array and a Vector.<int>, objs =
// {k: the same}; comparators count their calls in `calls`. byInt(x:int, y:int) = x - y; byKey(x,
// y) = x.k - y.k; down(x, y) = y - x, a method of the script (a method closure); plus(v:int,
// i:int, arr) = v + i for map (last: 263 + 299).
TEST_F(NativeCallbackTest, EachCallOfAPlannedCallbackIsOneFrameWithoutCopies) {
    AbcBuilder b;
    uint32_t ints = b.QName("", "ints"), vec = b.QName("", "vec"), objs = b.QName("", "objs");
    uint32_t calls = b.QName("", "calls"), k = b.QName("", "k"), push = b.QName("", "push");
    uint32_t intType = b.QName("", "int"), vector = b.QName("__AS3__.vec", "Vector");
    uint32_t byInt = b.QName("", "byInt"), byKey = b.QName("", "byKey"), down = b.QName("", "down");
    uint32_t plus = b.QName("", "plus"), fill = b.QName("", "fill");
    auto counted = [&](AbcCode& code) { code.FindProperty(calls).GetLex(calls).Increment().SetProperty(calls); };
    AbcMethod byIntMethod = b.Method().Params({intType, intType});
    counted(byIntMethod.Code());
    byIntMethod.Code().GetLocal(1).GetLocal(2).Subtract().ReturnValue();
    AbcMethod byKeyMethod = b.Method().Params({0, 0});
    counted(byKeyMethod.Code());
    byKeyMethod.Code().GetLocal(1).GetProperty(k).GetLocal(2).GetProperty(k).Subtract().ReturnValue();
    AbcMethod downMethod = b.Method().Params({0, 0});
    counted(downMethod.Code());
    downMethod.Code().GetLocal(2).GetLocal(1).Subtract().ReturnValue();
    AbcMethod plusMethod = b.Method().Params({intType, intType, 0});
    counted(plusMethod.Code());
    plusMethod.Code().GetLocal(1).GetLocal(2).Add().ReturnValue();
    // fill() { ints = []; vec = new Vector.<int>(); objs = []; for (i < 300) { v = i * 37 % 300;
    // ints.push(v); vec.push(v); objs.push({k: v}) } }
    AbcMethod fillMethod = b.Method();
    AbcCode& f = fillMethod.Code();
    AbcLabel body = f.NewLabel(), check = f.NewLabel();
    f.GetLocal0().PushScope().FindProperty(ints).NewArray(0).SetProperty(ints);
    f.FindProperty(vec).GetLex(vector).GetLex(intType).ApplyType(1).Construct(0).SetProperty(vec);
    f.FindProperty(objs).NewArray(0).SetProperty(objs);
    f.PushByte(0).SetLocal(1).Jump(check);
    f.Label(body).GetLocal(1).PushShort(37).Multiply().PushShort(300).Modulo().ConvertI().SetLocal(2);
    f.GetLex(ints).GetLocal(2).CallPropVoid(push, 1).GetLex(vec).GetLocal(2).CallPropVoid(push, 1);
    f.GetLex(objs).PushString("k").GetLocal(2).NewObject(1).CallPropVoid(push, 1).IncLocalI(1);
    f.Label(check).GetLocal(1).PushShort(300).IfLt(body).ReturnVoid();
    AbcMethod main = b.Method();
    AbcCode& c = Enter(main);
    c.FindProperty(byInt).NewFunction(byIntMethod).SetProperty(byInt);
    c.FindProperty(byKey).NewFunction(byKeyMethod).SetProperty(byKey);
    c.FindProperty(plus).NewFunction(plusMethod).SetProperty(plus);
    // One call of each first: a body is translated on its first call.
    c.GetLex(byInt).GetLocal0().PushByte(1).PushByte(2).Call(2).Pop();
    c.GetLex(byKey).GetLocal0().PushString("k").PushByte(1).NewObject(1).Dup().Call(2).Pop();
    c.GetLex(down).GetLocal0().PushByte(1).PushByte(2).Call(2).Pop();
    c.GetLex(plus).GetLocal0().PushByte(1).PushByte(2).PushNull().Call(3).Pop().ReturnVoid();
    b.Script(main)
        .Traits()
        .Slot(ints)
        .Slot(vec)
        .Slot(objs)
        .Slot(calls)
        .Slot(byInt)
        .Slot(byKey)
        .Slot(plus)
        .Method(down, downMethod)
        .Method(fill, fillMethod);
    ASSERT_TRUE(Run(b));

    struct Case {
        const char* list;
        const char* method;
        const char* fn;
        const char* expected; // result[0] and result[299] (their k for objs)
        uint64_t copiesPerCall;
        bool typed;
    };
    const Case cases[] = {
        {"ints", "sort", "byInt", "0\n299\n", 0, true},
        {"vec", "sort", "byInt", "0\n299\n", 0, true},
        {"objs", "sort", "byKey", "0\n299\n", 0, false},
        {"ints", "sort", "down", "299\n0\n", 0, false},
        {"ints", "map", "plus", "0\n562\n", 1, true}, // the array, an object, given a count
    };
    Interpreter& interp = *vm->GetInterpreter();
    for (const Case& t : cases) {
        SCOPED_TRACE(std::string(t.list) + "." + t.method + "(" + t.fn + ")");
        AbcBuilder fillRun;
        uint32_t fill2 = fillRun.QName("", "fill"), calls2 = fillRun.QName("", "calls");
        AbcMethod fillMain = fillRun.Method();
        Enter(fillMain).FindPropStrict(fill2).CallPropVoid(fill2, 0);
        fillMain.Code().FindProperty(calls2).PushByte(0).SetProperty(calls2).ReturnVoid();
        fillRun.Script(fillMain);
        ASSERT_TRUE(Run(fillRun));

        // result = list.method(fn); trace(calls); trace(result[0]); trace(result[299])
        AbcBuilder run;
        uint32_t list = run.QName("", t.list), method = run.QName("", t.method), fn = run.QName("", t.fn);
        uint32_t traceName = run.QName("", "trace"), calls3 = run.QName("", "calls"), k3 = run.QName("", "k");
        uint32_t element = run.MultinameL(run.NamespaceSet({run.PackageNamespace("")}));
        AbcMethod main2 = run.Method();
        AbcCode& m = Enter(main2);
        m.GetLex(list).GetLex(fn).CallProperty(method, 1).SetLocal(1);
        m.FindPropStrict(traceName).GetLex(calls3).CallPropVoid(traceName, 1);
        for (int i : {0, 299}) {
            m.FindPropStrict(traceName).GetLocal(1).PushShort(uint16_t(i)).GetProperty(element);
            if (std::string(t.list) == "objs")
                m.GetProperty(k3);
            m.CallPropVoid(traceName, 1);
        }
        m.ReturnVoid();
        run.Script(main2);
        const uint64_t entries = interp.GetNativeEntryCount(), setups = interp.GetCallbackSetupCount();
        const uint64_t callbackCalls = interp.GetCallbackCallCount(), copies = interp.GetArgumentCopyCount();
        const uint64_t typed = interp.GetTypedEntryCount(), pushes = interp.GetFrames().GetPushCount();
        const uint64_t allocations = interp.GetFrameSetupAllocations();
        trace.clear();
        ASSERT_TRUE(Run(run));
        const size_t line = trace.find('\n');
        ASSERT_NE(line, std::string::npos);
        const uint64_t made = std::stoull(trace.substr(0, line));
        EXPECT_EQ(trace.substr(line + 1), t.expected);
        EXPECT_GE(made, 299u);
        EXPECT_EQ(interp.GetNativeEntryCount() - entries, 1u) << "one entry for the whole run";
        EXPECT_EQ(interp.GetCallbackSetupCount() - setups, 1u);
        EXPECT_EQ(interp.GetCallbackCallCount() - callbackCalls, made);
        EXPECT_EQ(interp.GetArgumentCopyCount() - copies, t.copiesPerCall * made);
        EXPECT_EQ(interp.GetTypedEntryCount() - typed, t.typed ? made : 0u);
        EXPECT_EQ(interp.GetFrameSetupAllocations(), allocations);
        if (RD_SITE_HIT_COUNTS) { // the script's own frame and one a call
            EXPECT_EQ(interp.GetFrames().GetPushCount() - pushes, made + 1);
        }
        EXPECT_EQ(uncaught, "");
    }
    EXPECT_EQ(interp.GetFrames().GetCount(), 0u);
}

} // namespace
