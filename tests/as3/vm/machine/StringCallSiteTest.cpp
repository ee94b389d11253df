// A call site that remembers String's native methods: one site called on Strings and on other
// receivers of a method of the same name answers each by its own class; a read site that
// remembers String's length getter beside the arrays it also reads; sites that remember the
// machine's package functions, and a script's own function of the same name.
#include <string>

#include <gtest/gtest.h>

#include "as3/vm/interp/Interpreter.h"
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
