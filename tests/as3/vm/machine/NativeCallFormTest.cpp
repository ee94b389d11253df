// Native methods of the top-level classes called from the loop: each call form on typed and
// untyped receivers of each class answers from its site or bound form, without a frame and
// without a call by name, once warm; and the receivers a site must not answer for (null, a
// null String, a missing method, a subclass's override) take the general path. Results are the
// language's, worked by hand.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "as3/vm/interp/Interpreter.h"
#include "support/script/ScopedScriptFastPaths.h"
#include "support/script/ScriptFileFixture.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using namespace Rediduduv::Test;

namespace {

class NativeCallFormTest : public ScriptFileFixture {
protected:
    struct Counts {
        uint64_t frames, general, natives, names;
    };
    Counts Now() {
        Interpreter& in = *vm->GetInterpreter();
        return {in.GetFrames().GetPushCount(),
                in.GetSiteCount(kSiteCall, kSiteGeneral) + in.GetSiteCount(kSitePrototype, kSiteGeneral),
                in.GetNativeSiteCallCount(), in.GetOperandNameCopyCount()};
    }
    // What one run of RunTracingCall(function, n) adds to the counts.
    Counts RunCounted(const char* function, int n) {
        const Counts before = Now();
        EXPECT_TRUE(RunTracingCall(function, n));
        const Counts after = Now();
        return {after.frames - before.frames, after.general - before.general, after.natives - before.natives,
                after.names - before.names};
    }
};

// One call of a native method: pushes what the call needs and makes the call, leaving its result.
using CallCode = std::function<void(AbcBuilder&, AbcCode&)>;

struct FormCase {
    const char* what;
    CallCode call;
    const char* result;
    uint64_t natives = 1; // native calls a turn makes
};

// probe(n:int) { var r; for (i = 0; i < n; i++) r = <call>; return r }, one per case. Warm with
// one turn, then one turn against 41: the 40 more turns add their native calls and nothing else
// (no frame, no general exit, no name taken at run time). With the fast paths off the results
// are the same.
TEST_F(NativeCallFormTest, EveryCallFormOfTheTopLevelClassesAnswersWithoutAFrameOrANameSearch) {
    const FormCase cases[] = {
        {"String charAt",
         [](AbcBuilder& b, AbcCode& c) {
             c.PushString("hello").PushByte(1).CallProperty(b.QName("", "charAt"), 1);
         },
         "e"},
        {"untyped String charCodeAt",
         [](AbcBuilder& b, AbcCode& c) {
             c.PushString("hello").CoerceA().PushByte(4).CallProperty(b.QName("", "charCodeAt"), 1);
         },
         "111"},
        {"String substr",
         [](AbcBuilder& b, AbcCode& c) {
             c.PushString("abcdef").PushByte(2).PushByte(3).CallProperty(b.QName("", "substr"), 2);
         },
         "cde"},
        {"String-typed indexOf",
         [](AbcBuilder& b, AbcCode& c) {
             c.PushString("a,b,c").Coerce(b.QName("", "String")).PushString("c");
             c.CallProperty(b.QName("", "indexOf"), 1);
         },
         "4"},
        {"String split",
         [](AbcBuilder& b, AbcCode& c) {
             c.PushString("x-y-z").PushString("-").CallProperty(b.QName("", "split"), 1);
         },
         "x,y,z"},
        {"Array join",
         [](AbcBuilder& b, AbcCode& c) {
             c.PushString("p").PushString("q").NewArray(2).PushString("+").CallProperty(b.QName("", "join"),
                                                                                        1);
         },
         "p+q"},
        {"untyped Array push",
         [](AbcBuilder& b, AbcCode& c) {
             c.PushByte(7).PushByte(8).NewArray(2).CoerceA().PushByte(9).CallProperty(b.QName("", "push"), 1);
         },
         "3"},
        {"Array-typed splice",
         [](AbcBuilder& b, AbcCode& c) {
             c.PushByte(1).PushByte(2).PushByte(3).PushByte(4).NewArray(4).Coerce(b.QName("", "Array"));
             c.PushByte(1).PushByte(2).CallProperty(b.QName("", "splice"), 2);
         },
         "2,3"},
        {"Array sortOn, the sorted order's indexes (RETURNINDEXEDARRAY)",
         [](AbcBuilder& b, AbcCode& c) {
             c.PushString("n").PushByte(2).NewObject(1).PushString("n").PushByte(1).NewObject(1).NewArray(2);
             c.PushString("n").PushByte(8).CallProperty(b.QName("", "sortOn"), 2);
         },
         "1,0"},
        {"Math floor",
         [](AbcBuilder& b, AbcCode& c) {
             c.GetLex(b.QName("", "Math")).PushDouble(-2.5).CallProperty(b.QName("", "floor"), 1);
         },
         "-3"},
        {"int toString",
         [](AbcBuilder& b, AbcCode& c) {
             c.PushShort(255).PushByte(16).CallProperty(b.QName("", "toString"), 1);
         },
         "ff"},
        {"untyped Number toFixed",
         [](AbcBuilder& b, AbcCode& c) {
             c.PushDouble(12.345).CoerceA().PushByte(1).CallProperty(b.QName("", "toFixed"), 1);
         },
         "12.3"},
        {"uint toString",
         [](AbcBuilder& b, AbcCode& c) { c.PushUInt(4000000000u).CallProperty(b.QName("", "toString"), 0); },
         "4000000000"},
        {"Boolean toString",
         [](AbcBuilder& b, AbcCode& c) { c.PushTrue().CallProperty(b.QName("", "toString"), 0); }, "true"},
        {"Object hasOwnProperty",
         [](AbcBuilder& b, AbcCode& c) {
             c.PushString("a").PushByte(1).NewObject(1).PushString("a").CallProperty(
                 b.QName("", "hasOwnProperty"), 1);
         },
         "true"},
        {"callpropvoid of push, then the length",
         [](AbcBuilder& b, AbcCode& c) {
             c.PushByte(7).PushByte(8).NewArray(2).CoerceA().SetLocal(4);
             c.GetLocal(4).PushByte(9).CallPropVoid(b.QName("", "push"), 1);
             c.GetLocal(4).PushString("").CallProperty(b.QName("", "join"), 1);
         },
         "789", 2},
        {"callproplex of join",
         [](AbcBuilder& b, AbcCode& c) {
             c.PushString("p").PushString("q").NewArray(2).CoerceA().PushString("+").CallPropLex(
                 b.QName("", "join"), 1);
         },
         "p+q"},
    };
    int k = 0;
    for (bool fast : {false, true}) {
        ScopedScriptFastPaths paths(fast);
        for (const FormCase& fc : cases) {
            SCOPED_TRACE(std::string(fc.what) + (fast ? ", fast paths" : ", general paths"));
            const std::string name = "probe" + std::to_string(k++);
            AbcBuilder b;
            const uint32_t probe = b.QName("", name), intType = b.QName("", "int");
            AbcMethod m = b.Method().Params({intType});
            AbcCode& c = m.Code();
            AbcLabel body = c.NewLabel(), check = c.NewLabel();
            c.GetLocal0().PushScope().PushUndefined().SetLocal(2).PushByte(0).SetLocal(3).Jump(check);
            c.Label(body);
            fc.call(b, c);
            c.SetLocal(2).IncLocalI(3);
            c.Label(check).GetLocal(3).GetLocal(1).IfLt(body).GetLocal(2).ReturnValue();
            AbcMethod main = b.Method();
            Enter(main).ReturnVoid();
            b.Script(main).Traits().Method(probe, m);
            ASSERT_TRUE(Run(b));

            ASSERT_TRUE(RunTracingCall(name.c_str(), 1)); // warm: sites filled
            EXPECT_EQ(trace, std::string(fc.result) + "\n");
            const Counts one = RunCounted(name.c_str(), 1);
            EXPECT_EQ(trace, std::string(fc.result) + "\n");
            const Counts many = RunCounted(name.c_str(), 41);
            EXPECT_EQ(trace, std::string(fc.result) + "\n");
            EXPECT_EQ(uncaught, "");
            if (!fast)
                continue;
            EXPECT_EQ(many.frames, one.frames);
            EXPECT_EQ(many.general, one.general);
            EXPECT_EQ(many.names, one.names);
            EXPECT_EQ(many.natives - one.natives, 40 * fc.natives);
        }
    }
}

// first(s:String) { return s.charAt(0) } and fixed(x) { return x.toFixed(1) }, each site warm
// before the receivers it must not answer for: a null String (#1009, not the text "null"), null
// (#1009), undefined (#1010), a Boolean and a String without toFixed (#1006), then the first
// receivers again. The errors are caught and their numbers traced.
TEST_F(NativeCallFormTest, ReceiversASiteMustNotAnswerForTakeTheGeneralPath) {
    for (bool fast : {false, true}) {
        SCOPED_TRACE(fast ? "fast paths" : "general paths");
        ScopedScriptFastPaths paths(fast);
        AbcBuilder b;
        const uint32_t traceName = b.QName("", "trace"), stringType = b.QName("", "String");
        const uint32_t first = b.QName("", fast ? "firstF" : "firstG"),
                       fixed = b.QName("", fast ? "fixedF" : "fixedG");
        const uint32_t error = b.QName("", "Error"), errorId = b.QName("", "errorID"), e = b.QName("", "e");
        AbcMethod firstMethod = b.Method().Params({stringType});
        firstMethod.Code().GetLocal(1).PushByte(0).CallProperty(b.QName("", "charAt"), 1).ReturnValue();
        AbcMethod fixedMethod = b.Method().Params({0});
        fixedMethod.Code().GetLocal(1).PushByte(1).CallProperty(b.QName("", "toFixed"), 1).ReturnValue();
        AbcMethod main = b.Method();
        AbcCode& c = Enter(main);
        auto guarded = [&](uint32_t function, auto pushArgument) {
            AbcLabel from = c.NewLabel(), to = c.NewLabel(), handler = c.NewLabel(), end = c.NewLabel();
            c.Label(from).FindPropStrict(traceName).FindPropStrict(function);
            pushArgument();
            c.CallProperty(function, 1).CallPropVoid(traceName, 1).Label(to).Jump(end);
            c.Label(handler).SetLocal(1).GetLocal0().PushScope();
            c.FindPropStrict(traceName).GetLocal(1).GetProperty(errorId).CallPropVoid(traceName, 1);
            c.Label(end);
            main.Exception(from, to, handler, error, e);
        };
        guarded(first, [&] { c.PushString("abc"); });
        guarded(first, [&] { c.PushString("xyz"); });
        guarded(first, [&] { c.PushNull(); });
        guarded(first, [&] { c.PushString("q"); });
        guarded(fixed, [&] { c.PushDouble(2.25); });
        guarded(fixed, [&] { c.PushByte(7); });
        guarded(fixed, [&] { c.PushDouble(0.05); });
        guarded(fixed, [&] { c.PushNull(); });
        guarded(fixed, [&] { c.PushUndefined(); });
        guarded(fixed, [&] { c.PushTrue(); });
        guarded(fixed, [&] { c.PushString("x"); });
        guarded(fixed, [&] { c.PushDouble(-1.5); });
        c.ReturnVoid();
        b.Script(main).Traits().Method(first, firstMethod).Method(fixed, fixedMethod);
        trace.clear();
        ASSERT_TRUE(Run(b));
        EXPECT_EQ(trace, "a\nx\n1009\nq\n2.3\n7.0\n0.1\n1009\n1010\n1006\n1006\n-1.5\n");
        EXPECT_EQ(uncaught, "");
    }
}

// has(o) { return o.hasOwnProperty("a") }, a native function of Object's prototype, called on
// {a: 1}, {b: 2}, an object whose own property of that name shadows the prototype's (its own
// function answers), the first again, then after Object.prototype.hasOwnProperty is replaced by
// a script function (which answers from then on).
TEST_F(NativeCallFormTest, APrototypesNativeAnswersOnlyWhileNothingNearerHoldsTheName) {
    for (bool fast : {false, true}) {
        SCOPED_TRACE(fast ? "fast paths" : "general paths");
        ScopedScriptFastPaths paths(fast);
        AbcBuilder b;
        const uint32_t traceName = b.QName("", "trace"), has = b.QName("", fast ? "hasF" : "hasG");
        const uint32_t hasOwn = b.QName("", "hasOwnProperty"), prototype = b.QName("", "prototype");
        const uint32_t object = b.QName("", "Object");
        AbcMethod hasMethod = b.Method().Params({0});
        hasMethod.Code().GetLocal(1).PushString("a").CallProperty(hasOwn, 1).ReturnValue();
        AbcMethod own = b.Method().Params({0});
        own.Code().PushString("own ").GetLocal(1).Add().ReturnValue();
        AbcMethod replaced = b.Method().Params({0});
        replaced.Code().PushString("replaced ").GetLocal(1).Add().ReturnValue();
        AbcMethod main = b.Method();
        AbcCode& c = Enter(main);
        c.PushString("a").PushByte(1).NewObject(1).SetLocal(1);
        c.PushString("b").PushByte(2).NewObject(1).SetLocal(2);
        c.PushString("a").PushByte(3).NewObject(1).SetLocal(3);
        c.GetLocal(3).NewFunction(own).SetProperty(hasOwn);
        auto traceHas = [&](uint32_t reg) {
            c.FindPropStrict(traceName).FindPropStrict(has).GetLocal(reg).CallProperty(has, 1);
            c.CallPropVoid(traceName, 1);
        };
        for (uint32_t reg : {1u, 2u, 1u, 3u, 1u})
            traceHas(reg);
        c.GetLex(object).GetProperty(prototype).GetProperty(hasOwn).SetLocal(4);
        c.GetLex(object).GetProperty(prototype).NewFunction(replaced).SetProperty(hasOwn);
        traceHas(1);
        traceHas(2);
        c.GetLex(object).GetProperty(prototype).GetLocal(4).SetProperty(hasOwn); // for the next run
        c.ReturnVoid();
        b.Script(main).Traits().Method(has, hasMethod);
        trace.clear();
        ASSERT_TRUE(Run(b));
        EXPECT_EQ(trace, "true\nfalse\ntrue\nown a\ntrue\nreplaced a\nreplaced a\n");
        EXPECT_EQ(uncaught, "");
    }
}

// joined(a) { return a.join("-") } on [1, 2], on an instance of a script class below Array that
// overrides join (its own method answers, not the native), then on [3, 4] again.
TEST_F(NativeCallFormTest, ASubclassOverrideIsNotTakenForTheNative) {
    for (bool fast : {false, true}) {
        SCOPED_TRACE(fast ? "fast paths" : "general paths");
        ScopedScriptFastPaths paths(fast);
        AbcBuilder b;
        const uint32_t traceName = b.QName("", "trace"), joined = b.QName("", fast ? "joinedF" : "joinedG");
        const uint32_t join = b.QName("", "join"), array = b.QName("", "Array"),
                       object = b.QName("", "Object");
        const uint32_t list = b.QName("", fast ? "ListF" : "ListG");
        AbcMethod init = b.Method();
        init.Code().GetLocal0().ConstructSuper(0).ReturnVoid();
        AbcMethod staticInit = b.Method();
        staticInit.Code().ReturnVoid();
        AbcMethod mine = b.Method().Params({0});
        mine.Code().PushString("mine").GetLocal(1).Add().ReturnValue();
        AbcClass cls = b.Class(list, array, init, staticInit);
        cls.Instance().Method(join, mine).Attributes(0x20);
        AbcMethod joinedMethod = b.Method().Params({0});
        joinedMethod.Code().GetLocal(1).PushString("-").CallProperty(join, 1).ReturnValue();
        AbcMethod main = b.Method();
        AbcCode& c = Enter(main);
        c.GetScopeObject(0).GetLex(object).PushScope().GetLex(array).PushScope().GetLex(array);
        c.NewClass(cls).PopScope().PopScope().InitProperty(list);
        auto traceJoined = [&](auto pushReceiver) {
            c.FindPropStrict(traceName).FindPropStrict(joined);
            pushReceiver();
            c.CallProperty(joined, 1).CallPropVoid(traceName, 1);
        };
        for (int round = 0; round < 2; ++round) {
            traceJoined([&] { c.PushByte(1).PushByte(2).NewArray(2); });
            traceJoined([&] { c.FindPropStrict(list).ConstructProp(list, 0); });
            traceJoined([&] { c.PushByte(3).PushByte(4).NewArray(2); });
        }
        c.ReturnVoid();
        b.Script(main).Traits().Class(list, cls).Method(joined, joinedMethod);
        trace.clear();
        ASSERT_TRUE(Run(b));
        EXPECT_EQ(trace, "1-2\nmine-\n3-4\n1-2\nmine-\n3-4\n");
        EXPECT_EQ(uncaught, "");
    }
}

} // namespace
