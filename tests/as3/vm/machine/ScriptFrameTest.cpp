// Frames of script methods with rest arrays and arguments objects, called by every call form
// with fewer, as many and more arguments than declared: the values each register and list holds,
// a rest array kept past its frame, an exception thrown in the callee, calls from native code,
// and the counts that show a rest method's frame laid over the arguments its caller pushed.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "as3/vm/interp/Interpreter.h"
#include "support/script/ScopedScriptFastPaths.h"
#include "support/script/ScriptFileFixture.h"
#include "support/writer/AbcBuilder.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using namespace Rediduduv::Test;

namespace {

constexpr uint8_t kNeedArguments = 0x01;
constexpr uint8_t kNeedRest = 0x04;
constexpr uint8_t kIgnoreRest = 0x10;

class ScriptFrameTest : public ScriptFileFixture {
protected:
    // Names every program here uses.
    struct Names {
        uint32_t object, intType, trace, length, join, element, cName, n, r, keep, fail, kept, fr, g, gm, o,
            loop;
    };
    static Names MakeNames(AbcBuilder& b) {
        return Names{b.QName("", "Object"),
                     b.QName("", "int"),
                     b.QName("", "trace"),
                     b.QName("", "length"),
                     b.QName("", "join"),
                     b.MultinameL(b.NamespaceSet({b.PackageNamespace("")})),
                     b.QName("", "C"),
                     b.QName("", "n"),
                     b.QName("", "r"),
                     b.QName("", "keep"),
                     b.QName("", "fail"),
                     b.QName("", "kept"),
                     b.QName("", "fr"),
                     b.QName("", "g"),
                     b.QName("", "gm"),
                     b.QName("", "o"),
                     b.QName("", "loop")};
    }

    // Class C(...rest) { n = rest.length } with
    //   r(a, b = 7, ...rest)  { return a + "," + b + "/" + rest.length + ":" + rest.join(";") }
    //   keep(...rest)         { kept = rest; return rest.length }
    //   fail(a, ...rest)      { throw rest[0] }
    //   gm(a)                 { return arguments.length + ":" + arguments.join(";") }
    // the package functions fr(a, ...rest) { return a + "/" + rest.length + ":" + rest.join(";") }
    // and g(a) as gm, and loop(n) { s = 0; for (i = 0; i < n; i++) s += o.r(i, 2, 3, 4).length;
    // return s }. The script initialiser makes o = new C() and then runs what main adds.
    template <typename Main>
    void Build(AbcBuilder& b, const Names& k, Main&& main) {
        auto joinRest = [&](AbcCode& c, uint32_t reg) {
            c.GetLocal(reg).GetProperty(k.length).Add().PushString(":").Add();
            c.GetLocal(reg).PushString(";").CallProperty(k.join, 1).Add();
        };
        AbcMethod rMethod = b.Method().Params({0, 0}).Optional(b.IntValue(7)).Flags(kNeedRest);
        AbcCode& rc = rMethod.Code();
        rc.GetLocal(1).PushString(",").Add().GetLocal(2).Add().PushString("/").Add();
        joinRest(rc, 3);
        rc.ReturnValue();
        AbcMethod keepMethod = b.Method().Flags(kNeedRest);
        keepMethod.Code().FindProperty(k.kept).GetLocal(1).SetProperty(k.kept).GetLocal(1).GetProperty(k.length);
        keepMethod.Code().ReturnValue();
        AbcMethod failMethod = b.Method().Params({0}).Flags(kNeedRest);
        failMethod.Code().GetLocal(2).PushByte(0).GetProperty(k.element).Throw();
        auto makeArguments = [&] {
            AbcMethod m = b.Method().Params({0}).Flags(kNeedArguments);
            AbcCode& c = m.Code();
            c.GetLocal(2).GetProperty(k.length).PushString(":").Add();
            c.GetLocal(2).PushString(";").CallProperty(k.join, 1).Add().ReturnValue();
            return m;
        };
        AbcMethod gmMethod = makeArguments(), gMethod = makeArguments();
        AbcMethod frMethod = b.Method().Params({0}).Flags(kNeedRest);
        AbcCode& fc = frMethod.Code();
        fc.GetLocal(1).PushString("/").Add();
        joinRest(fc, 2);
        fc.ReturnValue();

        AbcMethod init = b.Method().Flags(kNeedRest);
        init.Code().GetLocal0().ConstructSuper(0).GetLocal0().GetLocal(1).GetProperty(k.length);
        init.Code().SetProperty(k.n).ReturnVoid();
        AbcClass cls = b.Class(k.cName, k.object, init, b.Method().WithBody());
        cls.Instance()
            .Slot(k.n, k.intType, 1)
            .Method(k.r, rMethod)
            .Method(k.keep, keepMethod)
            .Method(k.fail, failMethod)
            .Method(k.gm, gmMethod);

        AbcMethod loopMethod = b.Method().Params({k.intType});
        AbcCode& lc = loopMethod.Code();
        AbcLabel body = lc.NewLabel(), check = lc.NewLabel();
        lc.GetLocal0().PushScope().PushByte(0).SetLocal(2).PushByte(0).SetLocal(3).Jump(check);
        lc.Label(body).GetLocal(2).GetLex(k.o).GetLocal(3).PushByte(2).PushByte(3).PushByte(4);
        lc.CallProperty(k.r, 4).GetProperty(k.length).Add().ConvertI().SetLocal(2).IncLocalI(3);
        lc.Label(check).GetLocal(3).GetLocal(1).IfLt(body).GetLocal(2).ReturnValue();

        AbcMethod script = b.Method();
        AbcCode& c = Enter(script);
        c.GetScopeObject(0).GetLex(k.object).PushScope().GetLex(k.object).NewClass(cls).PopScope();
        c.InitProperty(k.cName);
        c.FindProperty(k.fr).NewFunction(frMethod).InitProperty(k.fr);
        c.FindProperty(k.g).NewFunction(gMethod).InitProperty(k.g);
        c.FindProperty(k.o).FindPropStrict(k.cName).ConstructProp(k.cName, 0).InitProperty(k.o);
        main(c, script);
        b.Script(script)
            .Traits()
            .Class(k.cName, cls)
            .Slot(k.fr, 0, 1)
            .Slot(k.g, 0, 2)
            .Slot(k.o, 0, 3)
            .Slot(k.kept, 0, 4)
            .Method(k.loop, loopMethod);
    }
};

// A second program: arguments objects, methods given more arguments than they declare, and
// native callers of both.
//   function h(a)    { arguments[0] = 9; return a + "," + arguments[0] + "," + arguments.length + ","
//                      + (arguments.callee === h) }
//   function ht(a)   { throw arguments[1] }
//   function fa(a, ...rest) { return rest.length }
//   function rec(n)  { if (n == 0) return arguments.length;
//                      return rec.apply(null, [n - 1, 1, 2]) + arguments.length }
//   function cmpA()  { return arguments[0] - arguments[1] }
//   function lenA(x) { return arguments.length }
//   class D { ma(a) { return arguments.length }   mx(a, ...rest) { return a }  (rest unread)
//             mi(a) { return a }  (extras ignored)   mn(a) { return a } }
// d = new D(); each loop method runs n calls of one call form at one site and sums the results.
class ArgumentsFrameTest : public ScriptFileFixture {
protected:
    struct Names {
        uint32_t object, intType, trace, length, element, callee, dName, d, h, ht, fa, rec, cmpA, lenA, ma,
            mx, mi, mn, apply, call, sort, map, join, errorId, error, e;
    };
    static Names MakeNames(AbcBuilder& b) {
        auto q = [&](const char* n) { return b.QName("", n); };
        return Names{q("Object"),
                     q("int"),
                     q("trace"),
                     q("length"),
                     b.MultinameL(b.NamespaceSet({b.PackageNamespace("")})),
                     q("callee"),
                     q("D"),
                     q("d"),
                     q("h"),
                     q("ht"),
                     q("fa"),
                     q("rec"),
                     q("cmpA"),
                     q("lenA"),
                     q("ma"),
                     q("mx"),
                     q("mi"),
                     q("mn"),
                     q("apply"),
                     q("call"),
                     q("sort"),
                     q("map"),
                     q("join"),
                     q("errorID"),
                     q("Error"),
                     q("e")};
    }

    // loops: name and the code pushing one call's int result with i in register 3.
    template <typename Main>
    void Build(AbcBuilder& b, const Names& k,
               std::vector<std::pair<uint32_t, std::function<void(AbcCode&)>>> loops, Main&& main) {
        AbcMethod hMethod = b.Method().Params({0}).Flags(kNeedArguments);
        AbcCode& hc = hMethod.Code();
        hc.GetLocal(2).PushByte(0).PushByte(9).SetProperty(k.element);
        hc.GetLocal(1).PushString(",").Add().GetLocal(2).PushByte(0).GetProperty(k.element).Add();
        hc.PushString(",").Add().GetLocal(2).GetProperty(k.length).Add().PushString(",").Add();
        hc.GetLocal(2).GetProperty(k.callee).GetLex(k.h).StrictEquals().Add().ReturnValue();
        AbcMethod htMethod = b.Method().Params({0}).Flags(kNeedArguments);
        htMethod.Code().GetLocal(2).PushByte(1).GetProperty(k.element).Throw();
        AbcMethod faMethod = b.Method().Params({0}).Flags(kNeedRest);
        faMethod.Code().GetLocal(2).GetProperty(k.length).ReturnValue();
        AbcMethod recMethod = b.Method().Params({0}).Flags(kNeedArguments);
        AbcCode& rc = recMethod.Code();
        AbcLabel deeper = rc.NewLabel();
        rc.GetLocal(1).PushByte(0).IfNe(deeper).GetLocal(2).GetProperty(k.length).ReturnValue();
        rc.Label(deeper).GetLex(k.rec).PushNull().GetLocal(1).Decrement().PushByte(1).PushByte(2).NewArray(3);
        rc.CallProperty(k.apply, 2).GetLocal(2).GetProperty(k.length).Add().ReturnValue();
        AbcMethod cmpMethod = b.Method().Flags(kNeedArguments);
        cmpMethod.Code().GetLocal(1).PushByte(0).GetProperty(k.element).GetLocal(1).PushByte(1);
        cmpMethod.Code().GetProperty(k.element).Subtract().ReturnValue();
        AbcMethod lenMethod = b.Method().Params({0}).Flags(kNeedArguments);
        lenMethod.Code().GetLocal(2).GetProperty(k.length).ReturnValue();

        AbcMethod maMethod = b.Method().Params({0}).Flags(kNeedArguments);
        maMethod.Code().GetLocal(2).GetProperty(k.length).ReturnValue();
        AbcMethod mxMethod = b.Method().Params({0}).Flags(kNeedRest);
        mxMethod.Code().GetLocal(1).ReturnValue();
        AbcMethod miMethod = b.Method().Params({0}).Flags(kIgnoreRest);
        miMethod.Code().GetLocal(1).ReturnValue();
        AbcMethod mnMethod = b.Method().Params({0});
        mnMethod.Code().GetLocal(1).ReturnValue();
        AbcMethod init = b.Method();
        init.Code().GetLocal0().ConstructSuper(0).ReturnVoid();
        AbcClass cls = b.Class(k.dName, k.object, init, b.Method().WithBody());
        cls.Instance()
            .Method(k.ma, maMethod)
            .Method(k.mx, mxMethod)
            .Method(k.mi, miMethod)
            .Method(k.mn, mnMethod);

        AbcMethod script = b.Method();
        AbcCode& c = Enter(script);
        c.GetScopeObject(0).GetLex(k.object).PushScope().GetLex(k.object).NewClass(cls).PopScope();
        c.InitProperty(k.dName);
        const std::pair<uint32_t, AbcMethod*> functions[] = {{k.h, &hMethod},      {k.ht, &htMethod},
                                                             {k.fa, &faMethod},    {k.rec, &recMethod},
                                                             {k.cmpA, &cmpMethod}, {k.lenA, &lenMethod}};
        for (const auto& [name, method] : functions)
            c.FindProperty(name).NewFunction(*method).InitProperty(name);
        c.FindProperty(k.d).FindPropStrict(k.dName).ConstructProp(k.dName, 0).InitProperty(k.d);
        main(c, script);
        AbcTraits& traits = b.Script(script).Traits();
        traits.Class(k.dName, cls).Slot(k.d, 0, 1);
        uint32_t slot = 2;
        for (const auto& [name, method] : functions)
            traits.Slot(name, 0, slot++);
        for (auto& [name, push] : loops) {
            AbcMethod loop = b.Method().Params({k.intType});
            AbcCode& lc = loop.Code();
            AbcLabel body = lc.NewLabel(), check = lc.NewLabel();
            lc.GetLocal0().PushScope().PushByte(0).SetLocal(2).PushByte(0).SetLocal(3).Jump(check);
            lc.Label(body).GetLocal(2);
            push(lc);
            lc.Add().ConvertI().SetLocal(2).IncLocalI(3);
            lc.Label(check).GetLocal(3).GetLocal(1).IfLt(body).GetLocal(2).ReturnValue();
            traits.Method(name, loop);
        }
    }
};

// Each call traces its result, worked by hand: an arguments object holds every argument given
// (writes to it leave the parameter as it was) and names its function; extras are dropped by a
// method that takes them and refused by one that does not; a throw of an arguments element
// reaches the caller's handler; native callers (apply, call, sort, map, and apply re-entered
// from a frame it set up) pass the same lists.
TEST_F(ArgumentsFrameTest, ArgumentsObjectsAndExtraArgumentsHoldWhatEachCallFormPassed) {
    AbcBuilder b;
    const Names k = MakeNames(b);
    Build(b, k, {}, [&](AbcCode& c, AbcMethod& script) {
        auto traced = [&](auto push) {
            c.FindPropStrict(k.trace);
            push();
            c.CallPropVoid(k.trace, 1);
        };
        // h through its slot value (the loop's function-value call) with 1 and 3 arguments.
        traced([&] { c.GetLex(k.h).GetGlobalScope().PushByte(1).Call(1); });
        traced([&] { c.GetLex(k.h).GetGlobalScope().PushByte(1).PushByte(2).PushByte(3).Call(3); });
        // h by name from the global object (a call site), and from native code.
        traced([&] { c.FindPropStrict(k.h).PushByte(5).PushByte(6).CallProperty(k.h, 2); });
        traced(
            [&] { c.GetLex(k.h).PushNull().PushByte(4).PushByte(5).NewArray(2).CallProperty(k.apply, 2); });
        traced([&] { c.GetLex(k.h).PushNull().PushByte(6).CallProperty(k.call, 2); });
        traced(
            [&] { c.GetLex(k.fa).PushNull().PushByte(6).PushByte(7).PushByte(8).CallProperty(k.call, 4); });
        traced([&] { c.FindPropStrict(k.rec).PushByte(2).CallProperty(k.rec, 1); });
        traced([&] {
            c.PushByte(3).PushByte(1).PushByte(2).NewArray(3).GetLex(k.cmpA).CallProperty(k.sort, 1);
            c.PushString(",").CallProperty(k.join, 1);
        });
        traced([&] {
            c.PushByte(7).PushByte(8).NewArray(2).GetLex(k.lenA).CallProperty(k.map, 1);
            c.PushString(",").CallProperty(k.join, 1);
        });
        // Methods: an arguments object's length, extras dropped by rest and ignore-rest methods.
        traced([&] { c.GetLex(k.d).PushByte(1).PushByte(2).PushByte(3).PushByte(4).CallProperty(k.ma, 4); });
        traced([&] { c.GetLex(k.d).PushByte(5).PushByte(6).PushByte(7).CallProperty(k.mx, 3); });
        traced([&] { c.GetLex(k.d).PushByte(8).PushByte(9).CallProperty(k.mi, 2); });
        // ht(1, "boom") throws its second argument to this handler; d.mn(1, 2) is refused.
        AbcLabel from = c.NewLabel(), to = c.NewLabel(), handler = c.NewLabel(), after = c.NewLabel();
        c.Label(from)
            .FindPropStrict(k.ht)
            .PushByte(1)
            .PushString("boom")
            .CallPropVoid(k.ht, 2)
            .Label(to)
            .Jump(after);
        c.Label(handler).SetLocal(1).FindPropStrict(k.trace).PushString("caught ").GetLocal(1).Add();
        c.CallPropVoid(k.trace, 1).GetLocal0().PushScope(); // a handler starts with no scope
        c.Label(after);
        AbcLabel from2 = c.NewLabel(), to2 = c.NewLabel(), handler2 = c.NewLabel();
        c.Label(from2).GetLex(k.d).PushByte(1).PushByte(2).CallPropVoid(k.mn, 2).Label(to2).ReturnVoid();
        c.Label(handler2).SetLocal(1).FindPropStrict(k.trace).GetLocal(1).GetProperty(k.errorId);
        c.CallPropVoid(k.trace, 1).ReturnVoid();
        script.Exception(from, to, handler, 0, k.e);
        script.Exception(from2, to2, handler2, k.error, k.e);
    });
    ASSERT_TRUE(Run(b));
    EXPECT_EQ(trace, "1,9,1,true\n"
                     "1,9,3,true\n"
                     "5,9,2,true\n"
                     "4,9,2,true\n"
                     "6,9,1,true\n"
                     "2\n"
                     "7\n"
                     "1,2,3\n"
                     "3,3\n"
                     "4\n"
                     "5\n"
                     "8\n"
                     "caught boom\n"
                     "1063\n");
    EXPECT_EQ(uncaught, "");
    EXPECT_EQ(vm->GetInterpreter()->GetFrames().GetCount(), 0u);
}

// n calls of each form at one site, once warm: the frames of an arguments method and of a method
// given extras are laid over the caller's pushed arguments (only the arguments object copies
// them), and a native caller of a rest function sets its frame up from the function's entry.
TEST_F(ArgumentsFrameTest, ListFramesAndExtrasAreSetUpFromTheEntryForEveryCallForm) {
    ScopedScriptFastPaths on(true); // a test of the fast paths themselves
    AbcBuilder b;
    const Names k = MakeNames(b);
    const uint32_t loopA = b.QName("", "loopA"), loopX = b.QName("", "loopX"), loopF = b.QName("", "loopF"),
                   loopV = b.QName("", "loopV");
    Build(b, k,
          {{loopA,
            [&](AbcCode& c) { c.GetLex(k.d).GetLocal(3).PushByte(2).PushByte(3).CallProperty(k.ma, 3); }},
           {loopX,
            [&](AbcCode& c) {
                c.GetLex(k.d).GetLocal(3).PushByte(2).PushByte(3).CallProperty(k.mx, 3);
                c.GetLex(k.d).GetLocal(3).PushByte(4).CallProperty(k.mi, 2).Add();
            }},
           {loopF,
            [&](AbcCode& c) {
                c.GetLex(k.fa).PushNull().GetLocal(3).PushByte(2).PushByte(3).CallProperty(k.call, 4);
            }},
           {loopV, [&](AbcCode& c) { c.GetLex(k.lenA).GetGlobalScope().GetLocal(3).PushByte(2).Call(2); }}},
          [](AbcCode& c, AbcMethod&) { c.ReturnVoid(); });
    ASSERT_TRUE(Run(b));
    Interpreter& interp = *vm->GetInterpreter();
    const int calls = 100;
    struct Form {
        const char* name;
        std::string sum; // worked by hand
        uint64_t frames, placed, scriptCopies, allocations, nativeEntries, nativeCopies;
    };
    // Per call: frames pushed, frames laid over the caller's arguments, argument copies (the
    // lists'), set-up allocations (the lists), frames set up for native callers and the copies
    // of their arguments.
    const Form forms[] = {
        {"loopA", std::to_string(3 * calls), 1, 1, 3, 1, 0, 0},
        {"loopX", std::to_string(2 * (calls * (calls - 1) / 2)), 2, 2, 0, 0, 0, 0},
        {"loopF", std::to_string(2 * calls), 1, 0, 2, 1, 1, 1},
        {"loopV", std::to_string(2 * calls), 1, 1, 2, 1, 0, 0},
    };
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        ASSERT_TRUE(RunTracingCall(form.name, 2)); // the bodies translated, the sites filled
        const uint64_t frames = interp.GetFrames().GetPushCount(), placed = interp.GetInPlaceEntryCount();
        const uint64_t copies = interp.GetScriptArgumentCopyCount(),
                       allocations = interp.GetFrameSetupAllocations();
        const uint64_t native = interp.GetNativeEntryCount(), nativeCopies = interp.GetArgumentCopyCount();
        ASSERT_TRUE(RunTracingCall(form.name, calls));
        EXPECT_EQ(trace, form.sum + "\n");
        // And the frames of the calling file's script and of the loop, which is entered over the
        // global object and argument the script pushed.
        EXPECT_EQ(interp.GetFrames().GetPushCount() - frames, form.frames * calls + 2);
        EXPECT_EQ(interp.GetInPlaceEntryCount() - placed, form.placed * calls + 1);
        EXPECT_EQ(interp.GetScriptArgumentCopyCount() - copies, form.scriptCopies * calls);
        EXPECT_EQ(interp.GetFrameSetupAllocations() - allocations, form.allocations * calls);
        EXPECT_EQ(interp.GetNativeEntryCount() - native, form.nativeEntries * calls);
        EXPECT_EQ(interp.GetArgumentCopyCount() - nativeCopies, form.nativeCopies * calls);
    }
    EXPECT_EQ(uncaught, "");
}

// Each call traces its result; the expected lines are the language's answers worked by hand.
TEST_F(ScriptFrameTest, RestAndArgumentsListsHoldWhatEachCallFormPassed) {
    AbcBuilder b;
    const Names k = MakeNames(b);
    uint32_t error = b.QName("", "Error"), errorId = b.QName("", "errorID"), e = b.QName("", "e");
    uint32_t apply = b.QName("", "apply"), call = b.QName("", "call"), sort = b.QName("", "sort");
    // cmp(a, ...rest) { return a - rest[0] }, a sort comparator with a rest array.
    AbcMethod cmpMethod = b.Method().Params({0}).Flags(kNeedRest);
    cmpMethod.Code().GetLocal(1).GetLocal(2).PushByte(0).GetProperty(k.element).Subtract().ReturnValue();
    Build(b, k, [&](AbcCode& c, AbcMethod& script) {
        auto traced = [&](auto push) {
            c.FindPropStrict(k.trace);
            push();
            c.CallPropVoid(k.trace, 1);
        };
        auto bytes = [&](std::initializer_list<int> values) {
            for (int v : values)
                c.PushByte(uint8_t(v));
        };
        // o.r with 1, 2, 3 and 5 arguments at one site each.
        for (std::initializer_list<int> args : {std::initializer_list<int>{1}, {1, 2}, {1, 2, 3}, {1, 2, 3, 4, 5}})
            traced([&] {
                c.GetLex(k.o);
                bytes(args);
                c.CallProperty(k.r, uint32_t(args.size()));
            });
        // The bound method read into a value and called: f = o.r; f.call(null-free receiver) as
        // a call with the global scope as receiver.
        traced([&] { c.GetLex(k.o).GetProperty(k.r).GetGlobalScope().PushByte(8).PushByte(9).PushByte(10).Call(3); });
        // The package function through its slot value, below, at and above its declared count.
        for (std::initializer_list<int> args : {std::initializer_list<int>{}, {1}, {1, 2, 3}})
            traced([&] {
                c.GetLex(k.fr).GetGlobalScope();
                bytes(args);
                c.Call(uint32_t(args.size()));
            });
        // new C(...) keeps the rest array's length in n.
        traced([&] { c.FindPropStrict(k.cName).ConstructProp(k.cName, 0).GetProperty(k.n); });
        traced([&] { c.FindPropStrict(k.cName).PushByte(4).PushByte(5).PushByte(6).ConstructProp(k.cName, 3).GetProperty(k.n); });
        // keep(...) stores its rest array; read after the frame is gone.
        traced([&] { c.GetLex(k.o).PushString("x").PushString("y").CallProperty(k.keep, 2); });
        traced([&] { c.GetLex(k.kept).PushString(";").CallProperty(k.join, 1); });
        // arguments: a method and a function, with one and three arguments.
        traced([&] { c.GetLex(k.o).PushByte(1).CallProperty(k.gm, 1); });
        traced([&] { c.GetLex(k.o).PushByte(1).PushByte(2).PushByte(3).CallProperty(k.gm, 3); });
        traced([&] { c.GetLex(k.g).GetGlobalScope().PushByte(4).Call(1); });
        traced([&] { c.GetLex(k.g).GetGlobalScope().PushByte(4).PushByte(5).Call(2); });
        // From native code: Function.apply and call, and a sort comparator with a rest array.
        traced([&] { c.GetLex(k.fr).PushNull().PushByte(1).PushByte(2).PushByte(3).NewArray(3).CallProperty(apply, 2); });
        traced([&] { c.GetLex(k.fr).PushNull().PushByte(6).PushByte(7).CallProperty(call, 3); });
        traced([&] {
            c.PushByte(3).PushByte(1).PushByte(2).NewArray(3).NewFunction(cmpMethod).CallProperty(sort, 1);
            c.PushString(",").CallProperty(k.join, 1);
        });
        // loop(3): each call's string is "i,2/2:3;4", 9 characters.
        traced([&] { c.FindPropStrict(k.loop).PushByte(3).CallProperty(k.loop, 1); });
        // o.fail(1, "boom") throws its first extra argument to the caller's handler; o.r() misses
        // the required parameter.
        AbcLabel from = c.NewLabel(), to = c.NewLabel(), handler = c.NewLabel(), after = c.NewLabel();
        c.Label(from).GetLex(k.o).PushByte(1).PushString("boom").CallPropVoid(k.fail, 2).Label(to).Jump(after);
        c.Label(handler).SetLocal(1).FindPropStrict(k.trace).PushString("caught ").GetLocal(1).Add();
        c.CallPropVoid(k.trace, 1).GetLocal0().PushScope(); // a handler starts with no scope
        c.Label(after);
        AbcLabel from2 = c.NewLabel(), to2 = c.NewLabel(), handler2 = c.NewLabel();
        c.Label(from2).GetLex(k.o).CallPropVoid(k.r, 0).Label(to2).ReturnVoid();
        c.Label(handler2).SetLocal(1).FindPropStrict(k.trace).GetLocal(1).GetProperty(errorId);
        c.CallPropVoid(k.trace, 1).ReturnVoid();
        script.Exception(from, to, handler, 0, e);
        script.Exception(from2, to2, handler2, error, e);
    });
    ASSERT_TRUE(Run(b));
    EXPECT_EQ(trace,
              "1,7/0:\n"
              "1,2/0:\n"
              "1,2/1:3\n"
              "1,2/3:3;4;5\n"
              "8,9/1:10\n"
              "undefined/0:\n"
              "1/0:\n"
              "1/2:2;3\n"
              "0\n"
              "3\n"
              "2\n"
              "x;y\n"
              "1:1\n"
              "3:1;2;3\n"
              "1:4\n"
              "2:4;5\n"
              "1/2:2;3\n"
              "6/1:7\n"
              "1,2,3\n"
              "27\n"
              "caught boom\n"
              "1063\n");
    EXPECT_EQ(uncaught, "");
    EXPECT_EQ(vm->GetInterpreter()->GetFrames().GetCount(), 0u);
}

// loop(n) calls o.r(i, 2, 3, 4) n times at one site: each call's frame is laid over the receiver
// and arguments the loop pushed (no argument copied into a register), and its rest array copies
// the two extras, the one allocation of the set-up.
TEST_F(ScriptFrameTest, ARestMethodsFrameIsLaidOverItsCallersArguments) {
    ScopedScriptFastPaths on(true); // a test of the fast paths themselves
    AbcBuilder b;
    const Names k = MakeNames(b);
    Build(b, k, [](AbcCode& c, AbcMethod&) { c.ReturnVoid(); });
    ASSERT_TRUE(Run(b));
    ASSERT_TRUE(RunTracingCall("loop", 2)); // the bodies translated, the site filled
    EXPECT_EQ(trace, "18\n");

    Interpreter& interp = *vm->GetInterpreter();
    const uint64_t placed = interp.GetInPlaceEntryCount(), copies = interp.GetScriptArgumentCopyCount();
    const uint64_t allocations = interp.GetFrameSetupAllocations();
    const int calls = 500;
    ASSERT_TRUE(RunTracingCall("loop", calls));
    // "i,2/2:3;4": 9 characters for i below 10, 10 below 100, 11 below 500.
    EXPECT_EQ(trace, std::to_string(10 * 9 + 90 * 10 + 400 * 11) + "\n");
    // The calls of r, and loop's own over the global object and argument the file pushed.
    EXPECT_EQ(interp.GetInPlaceEntryCount() - placed, uint64_t(calls) + 1);
    EXPECT_EQ(interp.GetScriptArgumentCopyCount() - copies, 2u * calls);
    EXPECT_EQ(interp.GetFrameSetupAllocations() - allocations, uint64_t(calls));
    EXPECT_EQ(uncaught, "");
}

} // namespace
