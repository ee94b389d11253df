// A call site that remembers String's native methods: one site called on Strings and on other
// receivers of a method of the same name answers each by its own class; a read site that
// remembers String's length getter beside the arrays it also reads; sites that remember the
// machine's package functions, and a script's own function of the same name.
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "as3/vm/interp/Interpreter.h"
#include "support/script/ScopedScriptFastPaths.h"
#include "support/script/ScriptFileFixture.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using namespace Rediduduv::Test;

namespace {

class StringCallSiteTest : public ScriptFileFixture {};

// find(x) { return x.indexOf("c") } called on "abc", ["q", "c"], "zzzc", "nothing" and an
// object without indexOf (TypeError 1006, caught); then the first receivers again.
TEST_F(StringCallSiteTest, OneSiteAnswersStringsAndOtherReceiversByTheirOwnClass) {
    AbcBuilder b;
    uint32_t find = b.QName("", "find"), indexOf = b.QName("", "indexOf"), traceName = b.QName("", "trace");
    uint32_t error = b.QName("", "TypeError"), errorId = b.QName("", "errorID"), e = b.QName("", "e");
    AbcMethod findMethod = b.Method().Params({0});
    findMethod.Code().GetLocal(1).PushString("c").CallProperty(indexOf, 1).ReturnValue();
    AbcMethod main = b.Method();
    AbcCode& c = Enter(main);
    auto callFind = [&](auto pushReceiver) {
        c.FindPropStrict(traceName).FindPropStrict(find);
        pushReceiver();
        c.CallProperty(find, 1).CallPropVoid(traceName, 1);
    };
    for (int round = 0; round < 2; ++round) {
        callFind([&] { c.PushString("abc"); });
        callFind([&] { c.PushString("q").PushString("c").NewArray(2); });
        callFind([&] { c.PushString("zzzc"); });
        callFind([&] { c.PushString("nothing"); });
    }
    AbcLabel from = c.NewLabel(), to = c.NewLabel(), handler = c.NewLabel(), end = c.NewLabel();
    c.Label(from).FindPropStrict(find).NewObject(0).CallPropVoid(find, 1).Label(to).Jump(end);
    c.Label(handler).SetLocal(1).GetLocal0().PushScope();
    c.FindPropStrict(traceName).GetLocal(1).GetProperty(errorId).CallPropVoid(traceName, 1);
    c.Label(end);
    callFind([&] { c.PushString("cc"); });
    c.ReturnVoid();
    main.Exception(from, to, handler, error, e);
    b.Script(main).Traits().Method(find, findMethod);

    ASSERT_TRUE(Run(b));
    EXPECT_EQ(trace, "2\n1\n3\n-1\n2\n1\n3\n-1\n1006\n0\n");
    EXPECT_EQ(uncaught, "");
}

// len(x) { return x.length } on "abc", ["p", "q"], "" and "héllo" (characters, not bytes), twice;
// a null String raises #1009 (caught). Once a site knows String's getter, 1,000 reads of a
// String's length copy no name operand.
TEST_F(StringCallSiteTest, OneReadSiteAnswersAStringsLengthAndAnArraysByTheirOwnClass) {
    ScopedScriptFastPaths on(true); // a test of the fast paths themselves
    AbcBuilder b;
    uint32_t len = b.QName("", "len"), length = b.QName("", "length"), traceName = b.QName("", "trace");
    uint32_t stringType = b.QName("", "String"), sum = b.QName("", "sum"), intType = b.QName("", "int");
    uint32_t error = b.QName("", "TypeError"), errorId = b.QName("", "errorID"), e = b.QName("", "e");
    AbcMethod lenMethod = b.Method().Params({0});
    lenMethod.Code().GetLocal(1).GetProperty(length).ReturnValue();
    // sum(n:int) { s = "four"; t = 0; for (i = 0; i < n; i++) t += s.length; return t }
    AbcMethod sumMethod = b.Method().Params({intType});
    AbcCode& sc = sumMethod.Code();
    AbcLabel body = sc.NewLabel(), check = sc.NewLabel();
    sc.GetLocal0().PushScope().PushString("four").SetLocal(4).PushByte(0).SetLocal(2).PushByte(0).SetLocal(3);
    sc.Jump(check);
    sc.Label(body).GetLocal(2).GetLocal(4).GetProperty(length).Add().SetLocal(2).IncLocalI(3);
    sc.Label(check).GetLocal(3).GetLocal(1).IfLt(body).GetLocal(2).ReturnValue();
    AbcMethod main = b.Method();
    AbcCode& c = Enter(main);
    auto callLen = [&](auto pushReceiver) {
        c.FindPropStrict(traceName).FindPropStrict(len);
        pushReceiver();
        c.CallProperty(len, 1).CallPropVoid(traceName, 1);
    };
    for (int round = 0; round < 2; ++round) {
        callLen([&] { c.PushString("abc"); });
        callLen([&] { c.PushString("p").PushString("q").NewArray(2); });
        callLen([&] { c.PushString(""); });
        callLen([&] { c.PushString("h\xc3\xa9llo"); });
    }
    AbcLabel from = c.NewLabel(), to = c.NewLabel(), handler = c.NewLabel();
    c.Label(from)
        .FindPropStrict(len)
        .PushNull()
        .Coerce(stringType)
        .CallPropVoid(len, 1)
        .Label(to)
        .ReturnVoid();
    c.Label(handler).SetLocal(1).GetLocal0().PushScope();
    c.FindPropStrict(traceName).GetLocal(1).GetProperty(errorId).CallPropVoid(traceName, 1).ReturnVoid();
    main.Exception(from, to, handler, error, e);
    b.Script(main).Traits().Method(len, lenMethod).Method(sum, sumMethod);

    ASSERT_TRUE(Run(b));
    EXPECT_EQ(trace, "3\n2\n0\n5\n3\n2\n0\n5\n1009\n");
    EXPECT_EQ(uncaught, "");

    Interpreter& interp = *vm->GetInterpreter();
    ASSERT_TRUE(RunTracingCall("sum", 1));
    const uint64_t copies = interp.GetOperandNameCopyCount();
    ASSERT_TRUE(RunTracingCall("sum", 1000));
    EXPECT_EQ(trace, "4000\n");
    // The calling file's own names (trace, sum) are the only ones taken.
    EXPECT_LE(interp.GetOperandNameCopyCount() - copies, 4u);
    EXPECT_EQ(uncaught, "");
}

// sum(n:int) { t = 0; for (i = 0; i < n; i++) t += parseInt("ff", 16) + (isNaN("x") ? 1 : 0); return t }
// calls the machine's package functions by name on the global object they live in; once its
// sites know them, 1,000 turns copy no name operand. A later script that declares its own isNaN
// has it called at its own site, and the machine's parseInt still answers there.
TEST_F(StringCallSiteTest, PackageFunctionSitesRememberTheMachinesGlobalOnly) {
    ScopedScriptFastPaths on(true); // a test of the fast paths themselves
    AbcBuilder b;
    uint32_t parseIntName = b.QName("", "parseInt"), isNaNName = b.QName("", "isNaN");
    uint32_t sum = b.QName("", "sum"), intType = b.QName("", "int");
    AbcMethod sumMethod = b.Method().Params({intType});
    AbcCode& sc = sumMethod.Code();
    AbcLabel body = sc.NewLabel(), check = sc.NewLabel(), number = sc.NewLabel(), added = sc.NewLabel();
    sc.GetLocal0().PushScope().PushByte(0).SetLocal(2).PushByte(0).SetLocal(3);
    sc.Jump(check);
    sc.Label(body).GetLocal(2).FindPropStrict(parseIntName).PushString("ff").PushByte(16);
    sc.CallProperty(parseIntName, 2).Add().SetLocal(2);
    sc.FindPropStrict(isNaNName).PushString("x").CallProperty(isNaNName, 1).IfFalse(number);
    sc.GetLocal(2).PushByte(1).Add().SetLocal(2).Jump(added);
    sc.Label(number).Label(added).IncLocalI(3);
    sc.Label(check).GetLocal(3).GetLocal(1).IfLt(body).GetLocal(2).ReturnValue();
    AbcMethod main = b.Method();
    Enter(main).ReturnVoid();
    b.Script(main).Traits().Method(sum, sumMethod);
    ASSERT_TRUE(Run(b));

    Interpreter& interp = *vm->GetInterpreter();
    ASSERT_TRUE(RunTracingCall("sum", 2));
    EXPECT_EQ(trace, "512\n");
    const uint64_t copies = interp.GetOperandNameCopyCount();
    ASSERT_TRUE(RunTracingCall("sum", 1000));
    EXPECT_EQ(trace, "256000\n");
    // The calling file's own names (trace, sum) are taken; none for the 2,000 package calls.
    EXPECT_LE(interp.GetOperandNameCopyCount() - copies, 8u);

    // own() { return isNaN(parseInt("7")) } in a script that declares isNaN(v) { return "mine" }.
    AbcBuilder d;
    uint32_t own = d.QName("", "own"), mineName = d.QName("", "isNaN"), parse2 = d.QName("", "parseInt");
    uint32_t traceName = d.QName("", "trace");
    AbcMethod mine = d.Method().Params({0});
    mine.Code().PushString("mine ").GetLocal(1).Add().ReturnValue();
    AbcMethod ownMethod = d.Method();
    ownMethod.Code().FindPropStrict(mineName).FindPropStrict(parse2).PushString("7").CallProperty(parse2, 1);
    ownMethod.Code().CallProperty(mineName, 1).ReturnValue();
    AbcMethod main2 = d.Method();
    AbcCode& c = Enter(main2);
    for (int i = 0; i < 3; ++i)
        c.FindPropStrict(traceName).FindPropStrict(own).CallProperty(own, 0).CallPropVoid(traceName, 1);
    c.ReturnVoid();
    d.Script(main2).Traits().Method(mineName, mine).Method(own, ownMethod);
    trace.clear();
    ASSERT_TRUE(Run(d));
    EXPECT_EQ(trace, "mine 7\nmine 7\nmine 7\n");
    EXPECT_EQ(uncaught, "");
}

// One site per call form over a table of receivers and arguments, the values worked by hand:
// numbers of every kind, NaN, Infinity, negative and fractional positions taken as the declared
// types take them; undefined, null, a String and a Boolean for a Number parameter (the general
// path converts those); a left-out argument filled from its default; one too many raising
// ArgumentError 1063; Strings and Arrays at one site, each by its own class.
TEST_F(StringCallSiteTest, NativeMethodsTakeTheirArgumentsAsTheyLieAndFallBackForTheRest) {
    AbcBuilder b;
    uint32_t code = b.QName("", "code"), codeNone = b.QName("", "codeNone"), codeTwo = b.QName("", "codeTwo");
    uint32_t cut = b.QName("", "cut"), find = b.QName("", "find"), traceName = b.QName("", "trace");
    uint32_t charCodeAt = b.QName("", "charCodeAt"), slice = b.QName("", "slice"),
             indexOf = b.QName("", "indexOf");
    uint32_t error = b.QName("", "ArgumentError"), errorId = b.QName("", "errorID"), e = b.QName("", "e");
    AbcMethod codeMethod = b.Method().Params({0, 0});
    codeMethod.Code().GetLocal(1).GetLocal(2).CallProperty(charCodeAt, 1).ReturnValue();
    AbcMethod codeNoneMethod = b.Method().Params({0});
    codeNoneMethod.Code().GetLocal(1).CallProperty(charCodeAt, 0).ReturnValue();
    AbcMethod codeTwoMethod = b.Method().Params({0});
    {
        AbcCode& c2 = codeTwoMethod.Code();
        AbcLabel from = c2.NewLabel(), to = c2.NewLabel(), handler = c2.NewLabel();
        c2.Label(from)
            .GetLocal(1)
            .PushByte(1)
            .PushByte(2)
            .CallProperty(charCodeAt, 2)
            .Label(to)
            .ReturnValue();
        c2.Label(handler).GetProperty(errorId).ReturnValue();
        codeTwoMethod.Exception(from, to, handler, error, e);
    }
    AbcMethod cutMethod = b.Method().Params({0, 0});
    cutMethod.Code().GetLocal(1).GetLocal(2).CallProperty(slice, 1).ReturnValue();
    AbcMethod findMethod = b.Method().Params({0, 0});
    findMethod.Code().GetLocal(1).GetLocal(2).CallProperty(indexOf, 1).ReturnValue();
    AbcMethod main = b.Method();
    AbcCode& c = Enter(main);
    // trace(f(receiver)) and trace(f(receiver, argument)), each push a single value.
    auto call1 = [&](uint32_t f, auto pushReceiver) {
        c.FindPropStrict(traceName).FindPropStrict(f);
        pushReceiver();
        c.CallProperty(f, 1).CallPropVoid(traceName, 1);
    };
    auto call2 = [&](uint32_t f, auto pushReceiver, auto pushArgument) {
        c.FindPropStrict(traceName).FindPropStrict(f);
        pushReceiver();
        pushArgument();
        c.CallProperty(f, 2).CallPropVoid(traceName, 1);
    };
    auto text = [&](const char* t) { return [&c, t] { c.PushString(t); }; };
    auto byte = [&](int8_t v) { return [&c, v] { c.PushByte(v); }; };
    auto number = [&](double v) { return [&c, v] { c.PushDouble(v); }; };
    auto list = [&] { c.PushByte(1).PushByte(2).PushByte(3).PushByte(4).NewArray(4); };
    const double inf = std::numeric_limits<double>::infinity();
    for (int round = 0; round < 2; ++round) {
        call2(code, text("abc"), byte(1));
        call2(code, text("abc"), number(1.9));
        call2(code, text("abc"), byte(-1));
        call2(code, text("abc"), [&] { c.PushNaN(); });
        call2(code, text("abc"), number(inf));
        call2(code, text("abc"), [&] { c.PushUndefined(); });
        call2(code, text("abc"), [&] { c.PushNull(); });
        call2(code, text("abc"), text("2"));
        call2(code, text("abc"), [&] { c.PushUInt(2); });
        call2(code, text("abc"), [&] { c.PushTrue(); });
        call1(codeNone, text("abc"));
        call1(codeTwo, text("abc"));
        call2(cut, text("abcde"), byte(-2));
        call2(cut, list, byte(-2));
        call2(cut, list, number(1.7));
        call2(cut, list, [&] { c.PushNaN(); });
        call2(cut, list, [&] { c.PushUndefined(); });
        call2(cut, text("abcde"), [&] { c.PushUndefined(); });
        call2(find, text("banana"), text("n"));
        call2(
            find, [&] { c.PushString("a").PushString("n").NewArray(2); }, text("n"));
        call2(find, list, byte(3));
    }
    c.ReturnVoid();
    b.Script(main)
        .Traits()
        .Method(code, codeMethod)
        .Method(codeNone, codeNoneMethod)
        .Method(codeTwo, codeTwoMethod)
        .Method(cut, cutMethod)
        .Method(find, findMethod);
    ASSERT_TRUE(Run(b));
    const std::string once = "98\n98\nNaN\n97\nNaN\n97\n97\n99\n99\n98\n97\n1063\n"
                             "de\n3,4\n2,3,4\n1,2,3,4\n1,2,3,4\nabcde\n2\n1\n2\n";
    EXPECT_EQ(trace, once + once);
    EXPECT_EQ(uncaught, "");
}

// loop(n) { s = "abc"; a = [1, 2, 3]; t = 0; for (i = 0; i < n; i++) t += s.charCodeAt(1) +
// a.slice().length; return t } and the same with s.charCodeAt(undefined): once the sites know
// their methods, every call of the first goes through the methods' entries (slice() with its
// two parameters filled), every call of the second through the general path.
TEST_F(StringCallSiteTest, SitesCallNativeMethodsThroughTheirEntriesWhenTheArgumentsAreAsDeclared) {
    ScopedScriptFastPaths on(true); // a test of the fast paths themselves
    AbcBuilder b;
    uint32_t loop = b.QName("", "loop"), loopUndefined = b.QName("", "loopUndefined");
    uint32_t intType = b.QName("", "int"), charCodeAt = b.QName("", "charCodeAt");
    uint32_t slice = b.QName("", "slice"), length = b.QName("", "length");
    auto makeLoop = [&](bool undefinedArgument) {
        AbcMethod m = b.Method().Params({intType});
        AbcCode& lc = m.Code();
        AbcLabel body = lc.NewLabel(), check = lc.NewLabel();
        lc.GetLocal0().PushScope().PushString("abc").SetLocal(4).PushByte(1).PushByte(2).PushByte(3).NewArray(
            3);
        lc.SetLocal(5).PushByte(0).SetLocal(2).PushByte(0).SetLocal(3).Jump(check);
        lc.Label(body).GetLocal(2).GetLocal(4);
        if (undefinedArgument)
            lc.PushUndefined();
        else
            lc.PushByte(1);
        lc.CallProperty(charCodeAt, 1).Add().GetLocal(5).CallProperty(slice, 0).GetProperty(length).Add();
        lc.SetLocal(2).IncLocalI(3);
        lc.Label(check).GetLocal(3).GetLocal(1).IfLt(body).GetLocal(2).ReturnValue();
        return m;
    };
    AbcMethod loopMethod = makeLoop(false), loopUndefinedMethod = makeLoop(true);
    AbcMethod main = b.Method();
    Enter(main).ReturnVoid();
    b.Script(main).Traits().Method(loop, loopMethod).Method(loopUndefined, loopUndefinedMethod);
    ASSERT_TRUE(Run(b));

    Interpreter& interp = *vm->GetInterpreter();
    ASSERT_TRUE(RunTracingCall("loop", 1));
    uint64_t sites = interp.GetNativeSiteCallCount(), entries = interp.GetNativeEntryCallCount();
    ASSERT_TRUE(RunTracingCall("loop", 1000));
    EXPECT_EQ(trace, "101000\n");
    // Each run's own trace call is one more, through trace's entry.
    EXPECT_EQ(interp.GetNativeSiteCallCount() - sites, 2001u);
    EXPECT_EQ(interp.GetNativeEntryCallCount() - entries, 2001u);

    ASSERT_TRUE(RunTracingCall("loopUndefined", 1));
    sites = interp.GetNativeSiteCallCount(), entries = interp.GetNativeEntryCallCount();
    ASSERT_TRUE(RunTracingCall("loopUndefined", 1000));
    EXPECT_EQ(trace, "100000\n"); // undefined is position 0: 97 + 3
    EXPECT_EQ(interp.GetNativeSiteCallCount() - sites, 2001u);
    EXPECT_EQ(interp.GetNativeEntryCallCount() - entries, 1001u) << "only slice() and trace take their entries";
    EXPECT_EQ(uncaught, "");
}

} // namespace

namespace {

class ResultNameTest : public ScriptFileFixture {
protected:
    uint64_t Lookups() const { return vm->GetStringManager().GetPool()->GetLookupCount(); }
};

// cat(n) { t = ""; for (i = 0; i < n; i++) t = "k" + i; return t } makes its sums without a
// search of the intern table: 1,000 more turns search no more than one does. name(n) reads
// {k7: "literal"}["k" + n]; back(n) writes {}["k" + n] = "set" and reads the literal name k7.
TEST_F(ResultNameTest, SumsSkipTheInternTableAndStillNameTheLiteralsProperty) {
    AbcBuilder b;
    uint32_t cat = b.QName("", "cat"), name = b.QName("", "name"), back = b.QName("", "back");
    uint32_t intType = b.QName("", "int"), k7 = b.QName("", "k7");
    uint32_t element = b.MultinameL(b.NamespaceSet({b.PackageNamespace("")}));
    AbcMethod catMethod = b.Method().Params({intType});
    AbcCode& cc = catMethod.Code();
    AbcLabel body = cc.NewLabel(), check = cc.NewLabel();
    cc.PushString("").SetLocal(2).PushByte(0).SetLocal(3).Jump(check);
    cc.Label(body).PushString("k").GetLocal(3).Add().SetLocal(2).IncLocalI(3);
    cc.Label(check).GetLocal(3).GetLocal(1).IfLt(body).GetLocal(2).ReturnValue();
    AbcMethod nameMethod = b.Method().Params({intType});
    nameMethod.Code().PushString("k7").PushString("literal").NewObject(1);
    nameMethod.Code().PushString("k").GetLocal(1).Add().GetProperty(element).ReturnValue();
    AbcMethod backMethod = b.Method().Params({intType});
    backMethod.Code().NewObject(0).SetLocal(2).GetLocal(2).PushString("k").GetLocal(1).Add();
    backMethod.Code().PushString("set").SetProperty(element).GetLocal(2).GetProperty(k7).ReturnValue();
    AbcMethod main = b.Method();
    Enter(main).ReturnVoid();
    b.Script(main).Traits().Method(cat, catMethod).Method(name, nameMethod).Method(back, backMethod);
    ASSERT_TRUE(Run(b));

    ASSERT_TRUE(RunTracingCall("cat", 1));
    uint64_t before = Lookups();
    ASSERT_TRUE(RunTracingCall("cat", 1));
    const uint64_t one = Lookups() - before;
    before = Lookups();
    ASSERT_TRUE(RunTracingCall("cat", 1001));
    EXPECT_EQ(trace, "k1000\n");
    EXPECT_EQ(Lookups() - before, one) << "the sums searched the intern table";

    ASSERT_TRUE(RunTracingCall("name", 7));
    EXPECT_EQ(trace, "literal\n");
    ASSERT_TRUE(RunTracingCall("name", 8));
    EXPECT_EQ(trace, "undefined\n");
    ASSERT_TRUE(RunTracingCall("back", 7));
    EXPECT_EQ(trace, "set\n");
    ASSERT_TRUE(RunTracingCall("back", 6));
    EXPECT_EQ(trace, "undefined\n");
    EXPECT_EQ(uncaught, "");
}

} // namespace
