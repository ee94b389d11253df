// new on the in-place path (slot defaults of every kind, blocks taken back from a constructor that
// throws, native and script bases) and functions found by name on an object or its prototypes,
// entered from their call entries.
#include <string>

#include <gtest/gtest.h>

#include "as3/vm/interp/Interpreter.h"
#include "support/script/ScopedScriptFastPaths.h"
#include "support/script/ScriptFileFixture.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using namespace Rediduduv::Test;

namespace {

class ScriptConstructionTest : public ScriptFileFixture {
protected:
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
};

// Base { bi:int; bs:String = "b" } and K extends Base with a slot of every kind, declared with and
// without a default. K(dirty) writes other values into all of them; the objects so written die
// and their blocks come back from the free list for the next ones, which must show the defaults
// the language gives (0, 0, NaN, false, null, null, undefined, or the declared constant). More than
// four objects are made, so both the first instances' path and the copied template are seen.
TEST_F(ScriptConstructionTest, SlotDefaultsOfEveryKindOnObjectsMadeByNew) {
    AbcBuilder b;
    uint32_t object = b.QName("", "Object"), intType = b.QName("", "int"), uintType = b.QName("", "uint");
    uint32_t number = b.QName("", "Number"), boolean = b.QName("", "Boolean"), string = b.QName("", "String");
    uint32_t arrayType = b.QName("", "Array"), traceName = b.QName("", "trace"), make = b.QName("", "make");
    uint32_t baseName = b.QName("", "Base"), kName = b.QName("", "K");
    uint32_t bi = b.QName("", "bi"), bs = b.QName("", "bs");
    const char* names[] = {"i", "i2", "u", "u2", "n", "n2", "b", "b2", "s", "s2", "o", "o2", "a", "a2"};
    uint32_t slot[14];
    for (int k = 0; k < 14; ++k)
        slot[k] = b.QName("", names[k]);

    AbcMethod baseInit = b.Method();
    baseInit.Code().GetLocal0().ConstructSuper(0).ReturnVoid();
    AbcClass base = b.Class(baseName, object, baseInit, b.Method().WithBody());
    base.Instance().Slot(bi, intType, 1).Slot(bs, string, 2, b.StringValue("b"));

    // K(dirty) { super(); if (dirty) { bi = 9; bs = "x"; i = 1; ... a2 = "x" } }
    AbcMethod kInit = b.Method().Params({boolean});
    AbcCode& ki = kInit.Code();
    AbcLabel done = ki.NewLabel();
    ki.GetLocal0().ConstructSuper(0).GetLocal(1).IfFalse(done);
    ki.GetLocal0().PushByte(9).SetProperty(bi).GetLocal0().PushString("x").SetProperty(bs);
    for (int k = 0; k < 14; ++k) {
        ki.GetLocal0();
        switch (k / 2) {
        case 0:
        case 1:
            ki.PushByte(1);
            break;
        case 2:
            ki.PushDouble(1.5);
            break;
        case 3:
            if (k % 2)
                ki.PushFalse(); // b2 defaults to true
            else
                ki.PushTrue();
            break;
        case 4:
            ki.PushString("dirty");
            break;
        default:
            ki.NewArray(0);
            break;
        }
        ki.SetProperty(slot[k]);
    }
    ki.Label(done).ReturnVoid();
    AbcClass kClass = b.Class(kName, baseName, kInit, b.Method().WithBody());
    kClass.Instance()
        .Slot(slot[0], intType, 1)
        .Slot(slot[1], intType, 2, b.IntValue(-7))
        .Slot(slot[2], uintType, 3)
        .Slot(slot[3], uintType, 4, b.UIntValue(4000000000u))
        .Slot(slot[4], number, 5)
        .Slot(slot[5], number, 6, b.DoubleValue(2.5))
        .Slot(slot[6], boolean, 7)
        .Slot(slot[7], boolean, 8, AbcBuilder::TrueValue())
        .Slot(slot[8], string, 9)
        .Slot(slot[9], string, 10, b.StringValue("txt"))
        .Slot(slot[10], object, 11)
        .Slot(slot[11], arrayType, 12)
        .Slot(slot[12], 0, 13)
        .Slot(slot[13], 0, 14, b.StringValue("star"));

    // make(n): for (i = 0; i < n; i++) new K(true); var k = new K(false); trace(k.bi, k.bs, k.i ...)
    AbcMethod makeMethod = b.Method().Params({intType});
    AbcCode& m = makeMethod.Code();
    AbcLabel body = m.NewLabel(), check = m.NewLabel();
    m.GetLocal0().PushScope().PushByte(0).SetLocal(2).Jump(check);
    m.Label(body).FindPropStrict(kName).PushTrue().ConstructProp(kName, 1).Pop().IncLocalI(2);
    m.Label(check).GetLocal(2).GetLocal(1).IfLt(body);
    m.FindPropStrict(kName).PushFalse().ConstructProp(kName, 1).SetLocal(3);
    m.FindPropStrict(traceName).GetLocal(3).GetProperty(bi).GetLocal(3).GetProperty(bs);
    for (int k = 0; k < 14; ++k)
        m.GetLocal(3).GetProperty(slot[k]);
    m.CallPropVoid(traceName, 16).ReturnVoid();

    AbcMethod main = b.Method();
    AbcCode& c = Enter(main);
    MakeClass(c, object, {}, baseName, base);
    MakeClass(c, object, {baseName}, kName, kClass);
    for (int n : {0, 1, 3, 12})
        c.FindPropStrict(make).PushByte(uint8_t(n)).CallPropVoid(make, 1);
    c.ReturnVoid();
    b.Script(main).Traits().Class(baseName, base).Class(kName, kClass).Method(make, makeMethod);
    ASSERT_TRUE(Run(b));
    const std::string line = "0 b 0 -7 0 4000000000 NaN 2.5 false true null txt null null undefined star\n";
    EXPECT_EQ(trace, line + line + line + line);
    EXPECT_EQ(uncaught, "");
}

// C(fail) { s = "made " + fail; o = []; if (fail) throw "half"; } tried 2,000 times: every attempt
// is caught, the global the object was meant for stays null, and the half-made objects (with the
// String and object they hold) are all given back: the live blocks do not grow with the count.
TEST_F(ScriptConstructionTest, AConstructorThatThrowsHalfWayLeavesNothingReachableOrLive) {
    AbcBuilder b;
    uint32_t object = b.QName("", "Object"), string = b.QName("", "String"), cName = b.QName("", "C");
    uint32_t s = b.QName("", "s"), o = b.QName("", "o"), kept = b.QName("", "kept");
    uint32_t caught = b.QName("", "caught"), attempt = b.QName("", "attempt"), tries = b.QName("", "tries");
    uint32_t intType = b.QName("", "int");
    AbcMethod init = b.Method().Params({0});
    AbcCode& ic = init.Code();
    AbcLabel go = ic.NewLabel();
    ic.GetLocal0().ConstructSuper(0).GetLocal0().PushString("made ").GetLocal(1).Add().SetProperty(s);
    ic.GetLocal0().NewArray(0).SetProperty(o);
    ic.GetLocal(1).IfFalse(go).PushString("half").Throw();
    ic.Label(go).ReturnVoid();
    AbcClass cls = b.Class(cName, object, init, b.Method().WithBody());
    cls.Instance().Slot(s, string, 1).Slot(o, object, 2);

    // attempt() { try { kept = new C(true) } catch (e) { caught++ } }
    AbcMethod attemptMethod = b.Method();
    AbcCode& a = attemptMethod.Code();
    AbcLabel from = a.NewLabel(), to = a.NewLabel(), handler = a.NewLabel(), after = a.NewLabel();
    a.GetLocal0().PushScope();
    a.Label(from).FindProperty(kept).FindPropStrict(cName).PushTrue().ConstructProp(cName, 1).SetProperty(kept);
    a.Label(to).Jump(after);
    a.Label(handler).GetLocal0().PushScope().Pop();
    a.FindProperty(caught).GetLex(caught).Increment().SetProperty(caught);
    a.Label(after).ReturnVoid();
    attemptMethod.Exception(from, to, handler);
    // tries(n) { for (i = 0; i < n; i++) attempt() }
    AbcMethod triesMethod = b.Method().Params({intType});
    AbcCode& t = triesMethod.Code();
    AbcLabel body = t.NewLabel(), check = t.NewLabel();
    t.GetLocal0().PushScope().PushByte(0).SetLocal(2).Jump(check);
    t.Label(body).FindPropStrict(attempt).CallPropVoid(attempt, 0).IncLocalI(2);
    t.Label(check).GetLocal(2).GetLocal(1).IfLt(body).ReturnVoid();

    AbcMethod main = b.Method();
    AbcCode& c = Enter(main);
    MakeClass(c, object, {}, cName, cls);
    c.FindProperty(kept).PushNull().SetProperty(kept);
    c.FindProperty(caught).PushByte(0).SetProperty(caught);
    c.FindPropStrict(tries).PushByte(10).CallPropVoid(tries, 1);
    c.ReturnVoid();
    b.Script(main).Traits().Class(cName, cls).Method(attempt, attemptMethod).Method(tries, triesMethod).Slot(
        kept).Slot(caught);
    ASSERT_TRUE(Run(b));
    EXPECT_EQ(uncaught, "");

    auto triesThenLiveBlocks = [&](int n) {
        AbcBuilder later;
        uint32_t f = later.QName("", "tries");
        AbcMethod run = later.Method();
        Enter(run).FindPropStrict(f).PushShort(uint16_t(n)).CallPropVoid(f, 1).ReturnVoid();
        later.Script(run);
        const int64_t before = HeapBlocks();
        EXPECT_TRUE(Run(later));
        return HeapBlocks() - before;
    };
    const int64_t none = triesThenLiveBlocks(0);
    const int64_t many = triesThenLiveBlocks(2000);
    EXPECT_LE(many - none, 16);

    AbcBuilder check2;
    uint32_t trace2 = check2.QName("", "trace"), kept2 = check2.QName("", "kept"),
             caught2 = check2.QName("", "caught");
    AbcMethod show = check2.Method();
    Enter(show).FindPropStrict(trace2).GetLex(kept2).GetLex(caught2).CallPropVoid(trace2, 2).ReturnVoid();
    check2.Script(show);
    trace.clear();
    ASSERT_TRUE(Run(check2));
    EXPECT_EQ(trace, "null 2010\n");
    EXPECT_EQ(uncaught, "");
    EXPECT_EQ(vm->GetInterpreter()->GetFrames().GetCount(), 0u);
}

// L extends Array { tag:String = "t"; any; L(a, b) { super(); push(a, b) } }: the native base's
// construction and the script class's slots on one object.
TEST_F(ScriptConstructionTest, ASubclassOfANativeClassGetsItsBaseAndItsOwnSlots) {
    AbcBuilder b;
    uint32_t object = b.QName("", "Object"), arrayName = b.QName("", "Array"), string = b.QName("", "String");
    uint32_t lName = b.QName("", "L"), tag = b.QName("", "tag"), any = b.QName("", "any");
    uint32_t push = b.QName("", "push"), length = b.QName("", "length"), traceName = b.QName("", "trace");
    uint32_t make = b.QName("", "make"), intType = b.QName("", "int");
    uint32_t element = b.MultinameL(b.NamespaceSet({b.PackageNamespace("")}));
    AbcMethod init = b.Method().Params({0, 0});
    init.Code().GetLocal0().ConstructSuper(0).GetLocal0().GetLocal(1).GetLocal(2).CallPropVoid(push, 2);
    init.Code().ReturnVoid();
    AbcClass cls = b.Class(lName, arrayName, init, b.Method().WithBody());
    cls.Instance().Slot(tag, string, 1, b.StringValue("t")).Slot(any, 0, 2);
    // make(n) { for (i = 0; i < n; i++) l = new L(i, "e"); trace(l.length, l[0], l[1], l.tag, l.any) }
    AbcMethod makeMethod = b.Method().Params({intType});
    AbcCode& m = makeMethod.Code();
    AbcLabel body = m.NewLabel(), check = m.NewLabel();
    m.GetLocal0().PushScope().PushByte(0).SetLocal(2).Jump(check);
    m.Label(body).FindPropStrict(lName).GetLocal(2).PushString("e").ConstructProp(lName, 2).SetLocal(3);
    m.IncLocalI(2);
    m.Label(check).GetLocal(2).GetLocal(1).IfLt(body);
    m.FindPropStrict(traceName).GetLocal(3).GetProperty(length).GetLocal(3).PushByte(0).GetProperty(element);
    m.GetLocal(3).PushByte(1).GetProperty(element).GetLocal(3).GetProperty(tag).GetLocal(3).GetProperty(any);
    m.CallPropVoid(traceName, 5).ReturnVoid();
    AbcMethod main = b.Method();
    AbcCode& c = Enter(main);
    MakeClass(c, object, {arrayName}, lName, cls);
    for (int n : {1, 9})
        c.FindPropStrict(make).PushByte(uint8_t(n)).CallPropVoid(make, 1);
    c.ReturnVoid();
    b.Script(main).Traits().Class(lName, cls).Method(make, makeMethod);
    ASSERT_TRUE(Run(b));
    EXPECT_EQ(trace, "2 0 e t undefined\n2 8 e t undefined\n");
    EXPECT_EQ(uncaught, "");
}

// A function the class library's prototype holds, or an object's own property holds, called by
// name: each call is one frame from the function's entry (no frame set-up allocation), this is
// the receiver, a void call leaves the caller's stack as it was (10,000 of them in one loop), a
// throw reaches the caller's handler; after the site has called the prototype's function 20,000
// times, an own property of the receiver comes first and a replaced function is the one called.
TEST_F(ScriptConstructionTest, FunctionsFoundByNameOnPrototypesAndObjectsAreEnteredFromTheirEntries) {
    ScopedScriptFastPaths on(true); // a test of the fast paths themselves
    AbcBuilder b;
    uint32_t arrayName = b.QName("", "Array"), prototype = b.QName("", "prototype"), intType = b.QName("", "int");
    uint32_t twice = b.QName("", "twice"), bad = b.QName("", "bad"), length = b.QName("", "length");
    uint32_t loop = b.QName("", "loop"), traceName = b.QName("", "trace"), v = b.QName("", "v");
    uint32_t f = b.QName("", "f"), holder = b.QName("", "holder"), replace = b.QName("", "replace");
    uint32_t arr = b.QName("", "arr");
    // twice() { return this.length * 2 }; hundred() { return 100 }; bad() { throw "bad" }
    AbcMethod twiceMethod = b.Method();
    twiceMethod.Code().GetLocal0().GetProperty(length).PushByte(2).Multiply().ReturnValue();
    AbcMethod hundredMethod = b.Method();
    hundredMethod.Code().PushByte(100).ReturnValue();
    AbcMethod badMethod = b.Method();
    badMethod.Code().PushString("bad").Throw();
    // f(x) { return this.v + x }
    AbcMethod fMethod = b.Method().Params({0});
    fMethod.Code().GetLocal0().GetProperty(v).GetLocal(1).Add().ReturnValue();
    // loop(n) { a = arr; s = 0; for (i = 0; i < n; i++) { s += a.twice(); a.twice() } return s }
    AbcMethod loopMethod = b.Method().Params({intType});
    AbcCode& l = loopMethod.Code();
    AbcLabel body = l.NewLabel(), check = l.NewLabel();
    l.GetLocal0().PushScope().GetLex(arr).SetLocal(2);
    l.PushByte(0).SetLocal(3).PushByte(0).SetLocal(4).Jump(check);
    l.Label(body).GetLocal(3).GetLocal(2).CallProperty(twice, 0).Add().ConvertI().SetLocal(3);
    l.GetLocal(2).CallPropVoid(twice, 0).IncLocalI(4);
    l.Label(check).GetLocal(4).GetLocal(1).IfLt(body).GetLocal(3).ReturnValue();
    // replace() { arr = [1, 2, 3]; Array.prototype.twice = hundred }
    AbcMethod replaceMethod = b.Method();
    replaceMethod.Code().GetLocal0().PushScope().FindProperty(arr).PushByte(1).PushByte(2).PushByte(3);
    replaceMethod.Code().NewArray(3).SetProperty(arr);
    replaceMethod.Code().GetLex(arrayName).GetProperty(prototype).NewFunction(hundredMethod);
    replaceMethod.Code().SetProperty(twice).ReturnVoid();
    // shadow() { arr.twice = minusOne }: the array's own property comes before the prototype's.
    uint32_t shadow = b.QName("", "shadow");
    AbcMethod minusOne = b.Method();
    minusOne.Code().PushByte(-1).ReturnValue();
    AbcMethod shadowMethod = b.Method();
    shadowMethod.Code().GetLocal0().PushScope().GetLex(arr).NewFunction(minusOne).SetProperty(twice).ReturnVoid();

    AbcMethod main = b.Method();
    AbcCode& c = Enter(main);
    c.GetLex(arrayName).GetProperty(prototype).NewFunction(twiceMethod).SetProperty(twice);
    c.GetLex(arrayName).GetProperty(prototype).NewFunction(badMethod).SetProperty(bad);
    c.FindProperty(arr).PushByte(1).PushByte(2).PushByte(3).NewArray(3).SetProperty(arr);
    // holder = {v: 40}; holder.f = f; trace(holder.f(2))
    c.FindProperty(holder).PushString("v").PushByte(40).NewObject(1).SetProperty(holder);
    c.GetLex(holder).NewFunction(fMethod).SetProperty(f);
    c.FindPropStrict(traceName).GetLex(holder).PushByte(2).CallProperty(f, 1).CallPropVoid(traceName, 1);
    // try { [].bad() } catch (e) { trace(e) }
    AbcLabel from = c.NewLabel(), to = c.NewLabel(), handler = c.NewLabel(), after = c.NewLabel();
    c.Label(from).NewArray(0).CallPropVoid(bad, 0).Label(to).Jump(after);
    c.Label(handler).GetLocal0().PushScope().SetLocal(1).FindPropStrict(traceName).GetLocal(1);
    c.CallPropVoid(traceName, 1);
    c.Label(after).FindPropStrict(traceName).FindPropStrict(loop).PushByte(5).CallProperty(loop, 1);
    c.CallPropVoid(traceName, 1).ReturnVoid();
    main.Exception(from, to, handler);
    b.Script(main)
        .Traits()
        .Method(loop, loopMethod)
        .Method(replace, replaceMethod)
        .Method(shadow, shadowMethod)
        .Slot(holder)
        .Slot(arr);
    ASSERT_TRUE(Run(b));
    EXPECT_EQ(trace, "42\nbad\n30\n");
    EXPECT_EQ(uncaught, "");

    Interpreter& interp = *vm->GetInterpreter();
    const uint64_t entries = interp.GetNativeEntryCount(), kept = interp.GetKeptPrototypeEntryCount();
    const uint64_t setups = interp.GetFrameSetupAllocations();
    ASSERT_TRUE(RunTracingCall("loop", 10000));
    EXPECT_EQ(trace, "60000\n");
    // Both sites learned the prototype's function in the first run: every call is entered from
    // the site's memory, over the receiver the loop pushed, none from native code.
    EXPECT_EQ(interp.GetKeptPrototypeEntryCount() - kept, 20000u);
    EXPECT_EQ(interp.GetNativeEntryCount() - entries, 0u);
    EXPECT_EQ(interp.GetFrameSetupAllocations(), setups);
    EXPECT_EQ(interp.GetFrames().GetCount(), 0u);

    auto call = [&](const char* function) {
        AbcBuilder later;
        uint32_t name = later.QName("", function);
        AbcMethod run = later.Method();
        Enter(run).FindPropStrict(name).CallPropVoid(name, 0).ReturnVoid();
        later.Script(run);
        ASSERT_TRUE(Run(later));
    };
    call("shadow");
    ASSERT_TRUE(RunTracingCall("loop", 3));
    EXPECT_EQ(trace, "-3\n");
    call("replace");
    ASSERT_TRUE(RunTracingCall("loop", 3));
    EXPECT_EQ(trace, "300\n");
    EXPECT_EQ(uncaught, "");
}

} // namespace
