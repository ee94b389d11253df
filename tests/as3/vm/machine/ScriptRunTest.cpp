// Byte code run end to end: ABC blocks written with AbcBuilder, loaded through the machine
// (classes registered, script globals made, the last script's initialiser run), translated on
// first call and run on the machine's own interpreter; trace text is the observable result.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "as3/vm/abc/AbcCursor.h"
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

class ScriptRunTest : public ScriptFileFixture {
protected:
    // Runs a file whose script defines the class Shared with a static greet() answering "hello".
    bool RunFileWithSharedClass() {
        AbcBuilder first;
        uint32_t object = first.QName("", "Object"), shared = first.QName("", "Shared"),
                 greet = first.QName("", "greet");
        AbcMethod greetMethod = first.Method();
        greetMethod.Code().PushString("hello").ReturnValue();
        AbcMethod init = first.Method().WithBody();
        AbcClass sharedClass = first.Class(shared, object, init, init);
        sharedClass.Static().Method(greet, greetMethod);
        AbcMethod main1 = first.Method();
        AbcCode& c1 = Enter(main1);
        c1.GetScopeObject(0).GetLex(object).PushScope().GetLex(object).NewClass(sharedClass).PopScope();
        c1.InitProperty(shared).ReturnVoid();
        first.Script(main1).Traits().Class(shared, sharedClass);
        return Run(first);
    }
};

TEST_F(ScriptRunTest, ClassHierarchyWithSuperCallsOverridesAccessorsAndOneStaticInitialiser) {
    AbcBuilder b;
    uint32_t object = b.QName("", "Object"), intType = b.QName("", "int");
    uint32_t baseName = b.QName("", "Base"), derivedName = b.QName("", "Derived");
    uint32_t x = b.QName("", "x"), describe = b.QName("", "describe"), value = b.QName("", "value");
    uint32_t count = b.QName("", "count"), traceName = b.QName("", "trace");

    // Base(a): x = a. describe(): "B" + x.
    AbcMethod baseInit = b.Method().Params({0});
    baseInit.Code().GetLocal0().ConstructSuper(0).GetLocal0().GetLocal(1).SetProperty(x).ReturnVoid();
    AbcMethod baseDescribe = b.Method();
    baseDescribe.Code().PushString("B").GetLocal0().GetProperty(x).Add().ReturnValue();
    AbcMethod noStatic = b.Method().WithBody();
    AbcClass base = b.Class(baseName, object, baseInit, noStatic);
    base.Instance().Slot(x, intType, 1).Method(describe, baseDescribe);

    // Derived(a): super(a + 1). describe(): super.describe() + "+D". value: x * 10, x = v.
    // The static initialiser counts its runs.
    AbcMethod derivedInit = b.Method().Params({0});
    derivedInit.Code().GetLocal0().GetLocal(1).PushByte(1).Add().ConstructSuper(1).ReturnVoid();
    AbcMethod derivedDescribe = b.Method();
    derivedDescribe.Code().GetLocal0().CallSuper(describe, 0).PushString("+D").Add().ReturnValue();
    AbcMethod getValue = b.Method();
    getValue.Code().GetLocal0().GetProperty(x).PushByte(10).Multiply().ReturnValue();
    AbcMethod setValue = b.Method().Params({0});
    setValue.Code().GetLocal0().GetLocal(1).SetProperty(x).ReturnVoid();
    AbcMethod derivedStatic = b.Method();
    derivedStatic.Code()
        .GetLocal0()
        .GetLocal0()
        .GetProperty(count)
        .Increment()
        .SetProperty(count)
        .ReturnVoid();
    AbcClass derived = b.Class(derivedName, baseName, derivedInit, derivedStatic);
    derived.Instance()
        .Method(describe, derivedDescribe)
        .Attributes(0x20)
        .Getter(value, getValue)
        .Setter(value, setValue);
    derived.Static().Slot(count, intType, 1);

    AbcMethod main = b.Method();
    AbcCode& c = Enter(main);
    c.GetScopeObject(0).GetLex(object).PushScope().GetLex(object).NewClass(base).PopScope().InitProperty(
        baseName);
    c.GetScopeObject(0).GetLex(object).PushScope().GetLex(baseName).PushScope().GetLex(baseName);
    c.NewClass(derived).PopScope().PopScope().InitProperty(derivedName);
    c.FindPropStrict(derivedName).PushByte(5).ConstructProp(derivedName, 1).SetLocal(1);
    c.FindPropStrict(traceName).GetLocal(1).CallProperty(describe, 0).CallPropVoid(traceName, 1);
    c.GetLocal(1).PushByte(7).SetProperty(value);
    c.FindPropStrict(traceName).GetLocal(1).GetProperty(value).CallPropVoid(traceName, 1);
    c.FindPropStrict(derivedName).PushByte(1).ConstructProp(derivedName, 1).Pop();
    c.FindPropStrict(traceName).GetLex(derivedName).GetProperty(count).CallPropVoid(traceName, 1);
    c.ReturnVoid();
    b.Script(main).Traits().Class(baseName, base).Class(derivedName, derived);

    ASSERT_TRUE(Run(b));
    EXPECT_EQ(trace, "B6+D\n70\n1\n");
    EXPECT_EQ(uncaught, "");
    EXPECT_FALSE(vm->IsExceptionPending());
}

// A string grown in place for the slot a sum is written to must be held by that slot alone: C's
// constructor sets b = x + "y", then a = b + "z", then b + "w" into b itself (grown in place),
// with a declared before b and x long enough to grow in place. Neither write may change the
// other slot's string.
TEST_F(ScriptRunTest, AStringGrownInPlaceForASlotWriteLeavesTheOtherSlots) {
    AbcBuilder b;
    uint32_t object = b.QName("", "Object"), stringType = b.QName("", "String"), traceName = b.QName("", "trace");
    uint32_t cName = b.QName("", "C"), aName = b.QName("", "a"), bName = b.QName("", "b");
    AbcMethod init = b.Method().Params({stringType});
    init.Code().GetLocal0().ConstructSuper(0);
    init.Code().GetLocal0().GetLocal(1).PushString("y").Add().SetProperty(bName);
    init.Code().GetLocal0().GetLocal0().GetProperty(bName).PushString("z").Add().SetProperty(aName);
    init.Code().GetLocal0().GetLocal0().GetProperty(bName).PushString("w").Add().SetProperty(bName);
    init.Code().ReturnVoid();
    AbcMethod noStatic = b.Method().WithBody();
    AbcClass cls = b.Class(cName, object, init, noStatic);
    cls.Instance().Slot(aName, stringType, 1).Slot(bName, stringType, 2);
    AbcMethod main = b.Method();
    AbcCode& c = Enter(main);
    c.GetScopeObject(0).GetLex(object).PushScope().GetLex(object).NewClass(cls).PopScope().InitProperty(cName);
    const std::string x(200, 'b');
    c.FindPropStrict(cName).PushString(x.c_str()).ConstructProp(cName, 1).SetLocal(1);
    c.FindPropStrict(traceName).GetLocal(1).GetProperty(aName).CallPropVoid(traceName, 1);
    c.FindPropStrict(traceName).GetLocal(1).GetProperty(bName).CallPropVoid(traceName, 1);
    c.ReturnVoid();
    b.Script(main).Traits().Class(cName, cls);

    ASSERT_TRUE(Run(b));
    EXPECT_EQ(trace, x + "yz\n" + x + "yw\n");
    EXPECT_EQ(uncaught, "");
}

TEST_F(ScriptRunTest, ClosuresKeepTheirOwnActivation) {
    AbcBuilder b;
    uint32_t n = b.QName("", "n"), intType = b.QName("", "int"), traceName = b.QName("", "trace");
    uint32_t makeCounter = b.QName("", "makeCounter");
    // The counter: n += 1 in the activation it closes over; answers n.
    AbcMethod step = b.Method();
    step.Code().FindProperty(n).GetLex(n).Increment().SetProperty(n).GetLex(n).ReturnValue();
    // makeCounter(start): var n = start; return the counter.
    AbcMethod maker = b.Method().Params({0});
    maker.Code().NewActivation().Dup().SetLocal(2).PushScope();
    maker.Code().GetLocal(2).GetLocal(1).SetSlot(1).NewFunction(step).ReturnValue();
    maker.Activation().Slot(n, intType, 1);
    maker.ScopeDepths(0, 1);

    AbcMethod main = b.Method();
    AbcCode& c = Enter(main);
    c.FindPropStrict(makeCounter).PushByte(0).CallProperty(makeCounter, 1).SetLocal(1);
    c.FindPropStrict(makeCounter).PushByte(10).CallProperty(makeCounter, 1).SetLocal(2);
    c.GetLocal(1).GetGlobalScope().Call(0).Pop();
    c.FindPropStrict(traceName).GetLocal(1).GetGlobalScope().Call(0).CallPropVoid(traceName, 1);
    c.FindPropStrict(traceName).GetLocal(2).GetGlobalScope().Call(0).CallPropVoid(traceName, 1);
    c.ReturnVoid();
    b.Script(main).Traits().Method(makeCounter, maker);

    ASSERT_TRUE(Run(b));
    EXPECT_EQ(trace, "2\n11\n");
    EXPECT_EQ(uncaught, "");
}

TEST_F(ScriptRunTest, TypedCatchesFinallyAndRethrow) {
    AbcBuilder b;
    uint32_t traceName = b.QName("", "trace"), rangeError = b.QName("", "RangeError");
    uint32_t typeError = b.QName("", "TypeError"), stringType = b.QName("", "String");
    uint32_t message = b.QName("", "message"), e = b.QName("", "e");

    AbcMethod main = b.Method();
    AbcCode& c = Enter(main);
    // try { throw new RangeError("r") } catch (e:TypeError) {...} catch (e:RangeError) {...}
    AbcLabel from1 = c.NewLabel(), to1 = c.NewLabel(), typeCatch = c.NewLabel(), rangeCatch = c.NewLabel();
    AbcLabel after1 = c.NewLabel();
    c.Label(from1).FindPropStrict(rangeError).PushString("r").ConstructProp(rangeError, 1).Throw().Label(to1);
    c.Label(typeCatch)
        .Pop()
        .FindPropStrict(traceName)
        .PushString("type")
        .CallPropVoid(traceName, 1)
        .Jump(after1);
    c.Label(rangeCatch).SetLocal(1).FindPropStrict(traceName).PushString("range ");
    c.GetLocal(1).GetProperty(message).Add().CallPropVoid(traceName, 1);
    c.Label(after1);
    main.Exception(from1, to1, typeCatch, typeError, e).Exception(from1, to1, rangeCatch, rangeError, e);
    // try { try { throw "s" } finally { trace("finally") } } catch (e:String) { trace("outer " + e) }
    // The finally block runs on the throwing path and throws the value on.
    AbcLabel from2 = c.NewLabel(), to2 = c.NewLabel(), anyCatch = c.NewLabel(), to3 = c.NewLabel();
    AbcLabel stringCatch = c.NewLabel(), done = c.NewLabel();
    c.GetLocal0().PushScope();
    c.Label(from2).PushString("s").Throw().Label(to2);
    c.Label(anyCatch).SetLocal(2).FindPropStrict(traceName).PushString("finally").CallPropVoid(traceName, 1);
    c.GetLocal(2).Throw().Label(to3);
    c.Label(stringCatch).SetLocal(3).FindPropStrict(traceName).PushString("outer ").GetLocal(3).Add();
    c.CallPropVoid(traceName, 1).Label(done).ReturnVoid();
    main.Exception(from2, to2, anyCatch).Exception(from2, to3, stringCatch, stringType, e);

    b.Script(main);
    ASSERT_TRUE(Run(b));
    EXPECT_EQ(trace, "range r\nfinally\nouter s\n");
    EXPECT_EQ(uncaught, "");
}

TEST_F(ScriptRunTest, EndlessRecursionEndsInError1023AndTheMachineRunsOn) {
    AbcBuilder b;
    uint32_t traceName = b.QName("", "trace"), recurse = b.QName("", "recurse"), error = b.QName("", "Error");
    uint32_t errorId = b.QName("", "errorID"), e = b.QName("", "e");
    AbcMethod self = b.Method();
    self.Code().FindPropStrict(recurse).CallProperty(recurse, 0).ReturnValue();
    AbcMethod main = b.Method();
    AbcCode& c = Enter(main);
    AbcLabel from = c.NewLabel(), to = c.NewLabel(), handler = c.NewLabel();
    c.Label(from).FindPropStrict(recurse).CallPropVoid(recurse, 0).Label(to).ReturnVoid();
    c.Label(handler).SetLocal(1).FindPropStrict(traceName).GetLocal(1).GetProperty(errorId);
    c.CallPropVoid(traceName, 1).ReturnVoid();
    main.Exception(from, to, handler, error, e);
    b.Script(main).Traits().Method(recurse, self);

    ASSERT_TRUE(Run(b));
    EXPECT_EQ(trace, "1023\n");
    EXPECT_EQ(vm->GetInterpreter()->GetFrames().GetCount(), 0u);

    // The uncaught case: the initialiser's error is logged and the file stays loaded.
    AbcBuilder b2;
    uint32_t recurse2 = b2.QName("", "recurse");
    AbcMethod self2 = b2.Method();
    self2.Code().FindPropStrict(recurse2).CallProperty(recurse2, 0).ReturnValue();
    AbcMethod main2 = b2.Method();
    Enter(main2).FindPropStrict(recurse2).CallPropVoid(recurse2, 0).ReturnVoid();
    b2.Script(main2).Traits().Method(recurse2, self2);
    EXPECT_TRUE(Run(b2));
    EXPECT_NE(uncaught.find("1023"), std::string::npos) << uncaught;
    EXPECT_FALSE(vm->IsExceptionPending());
    EXPECT_FALSE(vm->GetInterpreter()->IsExceptionPending());
}

TEST_F(ScriptRunTest, AFileWithAnUnresolvedParentIsRefusedWhole) {
    AbcBuilder b;
    uint32_t object = b.QName("", "Object"), traceName = b.QName("", "trace");
    uint32_t good = b.QName("", "Good"), orphan = b.QName("", "Orphan");
    AbcMethod init = b.Method().WithBody();
    AbcClass goodClass = b.Class(good, object, init, init);
    AbcClass orphanClass = b.Class(orphan, b.QName("flash.display", "MovieClip"), init, init);
    AbcMethod main = b.Method();
    Enter(main).FindPropStrict(traceName).PushString("ran").CallPropVoid(traceName, 1).ReturnVoid();
    b.Script(main).Traits().Class(good, goodClass).Class(orphan, orphanClass);

    size_t globals = vm->GetGlobalObjectCount();
    EXPECT_FALSE(Run(b));
    EXPECT_EQ(trace, "");
    EXPECT_EQ(vm->GetGlobalObjectCount(), globals);
    EXPECT_EQ(vm->GetClassTraits(Name("Good"), vm->GetDefaultDomain()), nullptr);
    EXPECT_EQ(vm->GetClassTraits(Name("Orphan"), vm->GetDefaultDomain()), nullptr);
    EXPECT_FALSE(vm->IsExceptionPending());
}

TEST_F(ScriptRunTest, ALaterFileFindsTheGlobalsAndClassesOfAnEarlierOne) {
    ASSERT_TRUE(RunFileWithSharedClass());

    AbcBuilder second;
    uint32_t shared2 = second.QName("", "Shared"), greet2 = second.QName("", "greet");
    uint32_t traceName = second.QName("", "trace");
    AbcMethod main2 = second.Method();
    Enter(main2)
        .FindPropStrict(traceName)
        .GetLex(shared2)
        .CallProperty(greet2, 0)
        .CallPropVoid(traceName, 1)
        .ReturnVoid();
    second.Script(main2);
    ASSERT_TRUE(Run(second));
    EXPECT_EQ(trace, "hello\n");
    EXPECT_EQ(uncaught, "");
}

// A class whose name the domain already holds is still its file's own class: newclass makes it
// from the file (once: a second newclass gives the same object) while look-ups by name keep
// finding the earlier file's class.
TEST_F(ScriptRunTest, ASecondClassOfATakenNameIsMadeFromItsOwnFile) {
    ASSERT_TRUE(RunFileWithSharedClass());

    AbcBuilder second;
    uint32_t object2 = second.QName("", "Object"), shared2 = second.QName("", "Shared"),
             greet2 = second.QName("", "greet"), traceName = second.QName("", "trace");
    AbcMethod mine = second.Method();
    mine.Code().PushString("mine").ReturnValue();
    AbcMethod init2 = second.Method().WithBody();
    AbcClass ownClass = second.Class(shared2, object2, init2, init2);
    ownClass.Static().Method(greet2, mine);
    AbcMethod main2 = second.Method();
    AbcCode& c2 = Enter(main2);
    c2.FindPropStrict(traceName).GetLex(object2).NewClass(ownClass).CallProperty(greet2, 0);
    c2.CallPropVoid(traceName, 1);
    c2.FindPropStrict(traceName).GetLex(shared2).CallProperty(greet2, 0).CallPropVoid(traceName, 1);
    c2.FindPropStrict(traceName).GetLex(object2).NewClass(ownClass).GetLex(object2).NewClass(ownClass);
    c2.StrictEquals().CallPropVoid(traceName, 1).ReturnVoid();
    second.Script(main2);
    ASSERT_TRUE(Run(second));
    EXPECT_EQ(trace, "mine\nhello\ntrue\n");
    EXPECT_EQ(uncaught, "");
}

TEST_F(ScriptRunTest, MissingArgumentsTakeDefaultsRestCollectsExtrasAndATypedGapRaises1063) {
    AbcBuilder b;
    uint32_t traceName = b.QName("", "trace"), intType = b.QName("", "int"), length = b.QName("", "length");
    uint32_t join = b.QName("", "join"), count = b.QName("", "count"), strict = b.QName("", "strict");
    uint32_t error = b.QName("", "Error"), errorId = b.QName("", "errorID"), e = b.QName("", "e");
    // join(a, b = 7, c = "z"): a + "," + b + "," + c
    AbcMethod joinMethod = b.Method().Params({0, 0, 0}).Optional(b.IntValue(7)).Optional(b.StringValue("z"));
    joinMethod.Code()
        .GetLocal(1)
        .PushString(",")
        .Add()
        .GetLocal(2)
        .Add()
        .PushString(",")
        .Add()
        .GetLocal(3)
        .Add();
    joinMethod.Code().ReturnValue();
    // count(first, ...rest): rest.length
    AbcMethod countMethod = b.Method().Params({0}).Flags(0x04);
    countMethod.Code().GetLocal(2).GetProperty(length).ReturnValue();
    // strict(n:int): n
    AbcMethod strictMethod = b.Method().Params({intType});
    strictMethod.Code().GetLocal(1).ReturnValue();

    AbcMethod main = b.Method();
    AbcCode& c = Enter(main);
    c.FindPropStrict(traceName).FindPropStrict(join).PushString("a").CallProperty(join, 1).CallPropVoid(
        traceName, 1);
    c.FindPropStrict(traceName).FindPropStrict(join).PushString("a").PushString("b").CallProperty(join, 2);
    c.CallPropVoid(traceName, 1);
    c.FindPropStrict(traceName).FindPropStrict(count).PushByte(1).PushByte(2).PushByte(3).CallProperty(count,
                                                                                                       3);
    c.CallPropVoid(traceName, 1);
    AbcLabel from = c.NewLabel(), to = c.NewLabel(), handler = c.NewLabel();
    c.Label(from).FindPropStrict(strict).CallPropVoid(strict, 0).Label(to).ReturnVoid();
    c.Label(handler).SetLocal(1).FindPropStrict(traceName).GetLocal(1).GetProperty(errorId);
    c.CallPropVoid(traceName, 1).ReturnVoid();
    main.Exception(from, to, handler, error, e);
    b.Script(main).Traits().Method(join, joinMethod).Method(count, countMethod).Method(strict, strictMethod);

    ASSERT_TRUE(Run(b));
    EXPECT_EQ(trace, "a,7,z\na,b,z\n2\n1063\n");
    EXPECT_EQ(uncaught, "");
}

// A call with fewer arguments than the callee declares, the rest optional with scalar or String
// defaults, is set up from the callee's entry: the defaults come from the body's record, not
// from the file, and no memory is taken. join(a, b = 7, c = "z") as above; scaled(n, k:int = 3)
// = n * k. A later file runs for (i = 0; i < n; i++) { s = join(i); t += scaled(i) } and traces
// s and t; what it reads of ABC files and what the set-up takes must not grow with n.
TEST_F(ScriptRunTest, ShorterCallsTakeTheirDefaultsFromTheBodyWithoutReadingTheFile) {
    ScopedScriptFastPaths on(true); // a test of the fast paths themselves
    AbcBuilder b;
    uint32_t traceName = b.QName("", "trace"), intType = b.QName("", "int");
    uint32_t join = b.QName("", "join"), scaled = b.QName("", "scaled");
    AbcMethod joinMethod = b.Method().Params({0, 0, 0}).Optional(b.IntValue(7)).Optional(b.StringValue("z"));
    joinMethod.Code().GetLocal(1).PushString(",").Add().GetLocal(2).Add().PushString(",").Add();
    joinMethod.Code().GetLocal(3).Add().ReturnValue();
    AbcMethod scaledMethod = b.Method().Params({0, intType}).Optional(b.IntValue(3));
    scaledMethod.Code().GetLocal(1).GetLocal(2).Multiply().ReturnValue();
    AbcMethod main = b.Method();
    AbcCode& c = Enter(main);
    c.FindPropStrict(traceName).FindPropStrict(join).PushString("w").CallProperty(join, 1).CallPropVoid(traceName, 1);
    c.FindPropStrict(traceName).FindPropStrict(scaled).PushByte(2).PushByte(5).CallProperty(scaled, 2);
    c.CallPropVoid(traceName, 1).ReturnVoid();
    b.Script(main).Traits().Method(join, joinMethod).Method(scaled, scaledMethod);
    ASSERT_TRUE(Run(b));
    EXPECT_EQ(trace, "w,7,z\n10\n");

    Interpreter& interp = *vm->GetInterpreter();
    struct Measured {
        uint64_t reads, setups, inPlace;
    };
    auto run = [&](uint16_t n) {
        AbcBuilder later;
        uint32_t trace2 = later.QName("", "trace"), join2 = later.QName("", "join");
        uint32_t scaled2 = later.QName("", "scaled");
        AbcMethod loop = later.Method();
        AbcCode& l = Enter(loop);
        AbcLabel body = l.NewLabel(), check = l.NewLabel();
        l.PushString("").SetLocal(2).PushByte(0).SetLocal(3).PushByte(0).SetLocal(1).Jump(check);
        l.Label(body).FindPropStrict(join2).GetLocal(1).CallProperty(join2, 1).SetLocal(2);
        l.GetLocal(3).FindPropStrict(scaled2).GetLocal(1).CallProperty(scaled2, 1).Add().SetLocal(3);
        l.IncLocalI(1);
        l.Label(check).GetLocal(1).PushShort(n).IfLt(body);
        l.FindPropStrict(trace2).GetLocal(2).CallPropVoid(trace2, 1);
        l.FindPropStrict(trace2).GetLocal(3).CallPropVoid(trace2, 1).ReturnVoid();
        later.Script(loop);
        const Measured before{AbcCursor::GetU30ReadCount(), interp.GetFrameSetupAllocations(),
                              interp.GetInPlaceEntryCount()};
        trace.clear();
        EXPECT_TRUE(Run(later));
        return Measured{AbcCursor::GetU30ReadCount() - before.reads,
                        interp.GetFrameSetupAllocations() - before.setups,
                        interp.GetInPlaceEntryCount() - before.inPlace};
    };
    const Measured few = run(10);
    EXPECT_EQ(trace, "9,7,z\n135\n");
    const Measured many = run(200);
    EXPECT_EQ(trace, "199,7,z\n59700\n"); // 3 * (0 + 1 + ... + 199)
    EXPECT_EQ(uncaught, "");
#if RD_ABC_READ_COUNTS
    EXPECT_EQ(many.reads, few.reads) << "each shorter call read the file";
#endif
    EXPECT_EQ(many.setups, few.setups) << "each shorter call took memory";
    EXPECT_EQ(many.inPlace - few.inPlace, 2u * 190u) << "both calls entered in place";
}

TEST_F(ScriptRunTest, AReturnedValueIsCoercedToTheDeclaredReturnClass) {
    AbcBuilder b;
    uint32_t traceName = b.QName("", "trace"), functionType = b.QName("", "Function");
    uint32_t objectType = b.QName("", "Object");
    uint32_t error = b.QName("", "Error"), errorId = b.QName("", "errorID"), e = b.QName("", "e");
    // Each of these returns its argument under a declared return type.
    struct Case {
        const char* name;
        uint32_t type;
        uint32_t index = 0;
    };
    Case cases[] = {{"asFunction", functionType}, {"asObject", objectType}};
    AbcMethod main = b.Method();
    AbcCode& c = Enter(main);
    AbcTraits& traits = b.Script(main).Traits();
    for (Case& k : cases) {
        k.index = b.QName("", k.name);
        AbcMethod m = b.Method().Params({0}).Returns(k.type);
        m.Code().GetLocal(1).ReturnValue();
        traits.Method(k.index, m);
    }
    // A function passes as Function; null stays null; a plain object is refused with 1034.
    c.FindPropStrict(traceName)
        .FindPropStrict(cases[0].index)
        .GetLex(traceName)
        .CallProperty(cases[0].index, 1);
    c.TypeOf().CallPropVoid(traceName, 1);
    c.FindPropStrict(traceName).FindPropStrict(cases[0].index).PushNull().CallProperty(cases[0].index, 1);
    c.CallPropVoid(traceName, 1);
    c.FindPropStrict(traceName).FindPropStrict(cases[1].index).NewObject(0).CallProperty(cases[1].index, 1);
    c.TypeOf().CallPropVoid(traceName, 1);
    AbcLabel from = c.NewLabel(), to = c.NewLabel(), handler = c.NewLabel();
    c.Label(from).FindPropStrict(cases[0].index).NewObject(0).CallPropVoid(cases[0].index, 1).Label(to);
    c.FindPropStrict(traceName).PushString("not refused").CallPropVoid(traceName, 1).ReturnVoid();
    c.Label(handler).SetLocal(1).FindPropStrict(traceName).GetLocal(1).GetProperty(errorId);
    c.CallPropVoid(traceName, 1).ReturnVoid();
    main.Exception(from, to, handler, error, e);

    ASSERT_TRUE(Run(b));
    EXPECT_EQ(trace, "function\nnull\nobject\n1034\n");
    EXPECT_EQ(uncaught, "");
}

// A parameter declared Object takes undefined as null and keeps every other value as it came;
// an untyped one keeps undefined.
TEST_F(ScriptRunTest, AnObjectParameterTakesUndefinedAsNull) {
    AbcBuilder b;
    uint32_t traceName = b.QName("", "trace"), objectType = b.QName("", "Object");
    uint32_t typed = b.QName("", "typed"), untyped = b.QName("", "untyped");
    // Each traces typeof its parameter and whether it is strictly null.
    AbcMethod typedMethod = b.Method().Params({objectType});
    AbcMethod untypedMethod = b.Method().Params({0});
    for (AbcMethod* m : {&typedMethod, &untypedMethod}) {
        AbcCode& body = m->Code();
        body.FindPropStrict(traceName).GetLocal(1).TypeOf().PushString(" ").Add();
        body.GetLocal(1).PushNull().StrictEquals().Add().CallPropVoid(traceName, 1).ReturnVoid();
    }
    AbcMethod main = b.Method();
    AbcCode& c = Enter(main);
    for (uint32_t name : {typed, untyped}) {
        c.FindPropStrict(name).PushUndefined().CallPropVoid(name, 1);
        c.FindPropStrict(name).PushNull().CallPropVoid(name, 1);
        c.FindPropStrict(name).PushByte(3).CallPropVoid(name, 1);
        c.FindPropStrict(name).PushString("s").CallPropVoid(name, 1);
    }
    c.ReturnVoid();
    b.Script(main).Traits().Method(typed, typedMethod).Method(untyped, untypedMethod);

    ASSERT_TRUE(Run(b));
    EXPECT_EQ(trace, "object true\nobject true\nnumber false\nstring false\n"
                     "undefined false\nobject true\nnumber false\nstring false\n");
    EXPECT_EQ(uncaught, "");
}

TEST_F(ScriptRunTest, NativeCodeConstructsAScriptClassAndItsConstructorRuns) {
    AbcBuilder b;
    uint32_t object = b.QName("", "Object"), point = b.QName("", "Point"), x = b.QName("", "x");
    AbcMethod init = b.Method().Params({0});
    init.Code().GetLocal0().ConstructSuper(0).GetLocal0().GetLocal(1).PushByte(2).Multiply().SetProperty(x);
    init.Code().ReturnVoid();
    AbcMethod noStatic = b.Method().WithBody();
    AbcClass pointClass = b.Class(point, object, init, noStatic);
    pointClass.Instance().Slot(x, 0, 1);
    AbcMethod main = b.Method();
    AbcCode& c = Enter(main);
    c.GetScopeObject(0).GetLex(object).PushScope().GetLex(object).NewClass(pointClass).PopScope();
    c.InitProperty(point).ReturnVoid();
    b.Script(main).Traits().Class(point, pointClass);
    ASSERT_TRUE(Run(b));

    ClassTraits* traits = vm->GetClassTraits(Name("Point"), vm->GetDefaultDomain());
    ASSERT_NE(traits, nullptr);
    AS3Value klass(static_cast<GCObject*>(traits->GetInstanceTraits()->GetConstructor()));
    AS3Value made, arg;
    arg.SetInt(21);
    ASSERT_TRUE(vm->Construct(klass, made, 1, &arg));
    ASSERT_TRUE(made.IsObject());
    AS3Value value;
    ASSERT_TRUE(static_cast<AS3Object*>(made.AsObject())->GetProperty(Name("x"), value));
    EXPECT_EQ(value.GetKind() == AS3Value::kInt ? value.AsInt() : int32_t(value.AsNumber()), 42);
    EXPECT_EQ(vm->GetInterpreter()->GetFrames().GetCount(), 0u);
}

TEST_F(ScriptRunTest, ClosureRecursionNestsNativelyAndStillEndsInError1023) {
    AbcBuilder b;
    uint32_t traceName = b.QName("", "trace"), g = b.QName("", "g"), error = b.QName("", "Error");
    uint32_t errorId = b.QName("", "errorID"), e = b.QName("", "e");
    AbcMethod rec = b.Method();
    rec.Code().GetLex(g).GetGlobalScope().Call(0).ReturnValue();
    AbcMethod main = b.Method();
    AbcCode& c = Enter(main);
    c.FindProperty(g).NewFunction(rec).SetProperty(g);
    AbcLabel from = c.NewLabel(), to = c.NewLabel(), handler = c.NewLabel();
    c.Label(from).GetLex(g).GetGlobalScope().Call(0).Pop().Label(to).ReturnVoid();
    c.Label(handler).SetLocal(1).FindPropStrict(traceName).GetLocal(1).GetProperty(errorId);
    c.CallPropVoid(traceName, 1).ReturnVoid();
    main.Exception(from, to, handler, error, e);
    b.Script(main).Traits().Slot(g);

    ASSERT_TRUE(Run(b));
    EXPECT_EQ(trace, "1023\n");
    EXPECT_EQ(vm->GetInterpreter()->GetFrames().GetCount(), 0u);
}

TEST_F(ScriptRunTest, AScriptWhoseGlobalsCannotBeMadeTakesItsFilesClassesOut) {
    AbcBuilder b;
    uint32_t object = b.QName("", "Object"), kept = b.QName("", "Kept");
    AbcMethod init = b.Method().WithBody();
    AbcClass keptClass = b.Class(kept, object, init, init);
    AbcMethod main = b.Method().WithBody();
    // Two slots at one id: the script's global traits are refused.
    b.Script(main)
        .Traits()
        .Class(kept, keptClass)
        .Raw(0, b.QName("", "bad"), 1, 0)
        .Raw(0, b.QName("", "worse"), 1, 0);

    size_t globals = vm->GetGlobalObjectCount();
    EXPECT_FALSE(Run(b));
    EXPECT_EQ(vm->GetClassTraits(Name("Kept"), vm->GetDefaultDomain()), nullptr);
    EXPECT_EQ(vm->GetGlobalObjectCount(), globals);
    EXPECT_FALSE(vm->IsExceptionPending());
}

TEST_F(ScriptRunTest, TypeOperandsOfTranslatedCodeNameTheirClasses) {
    AbcBuilder b;
    uint32_t object = b.QName("", "Object"), point = b.QName("", "Point"), traceName = b.QName("", "trace");
    uint32_t intType = b.QName("", "int");
    AbcMethod init = b.Method();
    init.Code().GetLocal0().ConstructSuper(0).ReturnVoid();
    AbcMethod noStatic = b.Method().WithBody();
    AbcClass pointClass = b.Class(point, object, init, noStatic);
    AbcMethod main = b.Method();
    AbcCode& c = Enter(main);
    c.GetScopeObject(0).GetLex(object).PushScope().GetLex(object).NewClass(pointClass).PopScope();
    c.InitProperty(point);
    c.FindPropStrict(point).ConstructProp(point, 0).Coerce(point).SetLocal(1);
    c.FindPropStrict(traceName).GetLocal(1).IsType(point).CallPropVoid(traceName, 1);
    c.FindPropStrict(traceName).PushString("p").AsType(point).CallPropVoid(traceName, 1);
    c.FindPropStrict(traceName).PushDouble(7.9).Coerce(intType).CallPropVoid(traceName, 1);
    c.ReturnVoid();
    b.Script(main).Traits().Class(point, pointClass);

    ASSERT_TRUE(Run(b));
    EXPECT_EQ(trace, "true\nnull\n7\n");
    EXPECT_EQ(uncaught, "");
}

TEST_F(ScriptRunTest, AValueThrownThroughANativeCallArrivesUnchangedInACatchScope) {
    AbcBuilder b;
    uint32_t traceName = b.QName("", "trace"), stringType = b.QName("", "String"), e = b.QName("", "e");
    uint32_t apply = b.QName(VM::kBuiltinUri, "apply");
    AbcMethod thrower = b.Method();
    thrower.Code().PushString("s").Throw();
    AbcMethod main = b.Method();
    AbcCode& c = Enter(main);
    AbcLabel from = c.NewLabel(), to = c.NewLabel(), handler = c.NewLabel();
    // Function.apply is native: the script function runs in a nested run below it.
    c.Label(from).NewFunction(thrower).GetGlobalScope().CallPropVoid(apply, 1).Label(to).ReturnVoid();
    c.Label(handler).SetLocal(1).NewCatch(0).Dup().GetLocal(1).SetSlot(1).PushScope();
    c.FindPropStrict(traceName).PushString("caught ").GetScopeObject(0).GetSlot(1).Add().CallPropVoid(
        traceName, 1);
    c.PopScope().ReturnVoid();
    main.Exception(from, to, handler, stringType, e);
    b.Script(main);

    ASSERT_TRUE(Run(b));
    EXPECT_EQ(trace, "caught s\n");
    EXPECT_EQ(uncaught, "");
}

// Call sites, scope searches and frame set-up that remember what they found: each must follow a
// change made after it remembered (a later file's override, a global defined later) and give
// what the search by name gives.
class ScriptCallSiteTest : public ScriptRunTest {
protected:
    // Class name extends parent in the script initialiser c, under the given chain of bases.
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
    void TraceCall(AbcCode& c, uint32_t traceName, uint32_t fn, uint32_t reg) {
        c.FindPropStrict(traceName).FindPropStrict(fn).GetLocal(reg).CallProperty(fn, 1).CallPropVoid(
            traceName, 1);
    }
};

TEST_F(ScriptCallSiteTest, ACallSiteFollowsAnOverrideLoadedLater) {
    AbcBuilder first;
    uint32_t object = first.QName("", "Object"), baseName = first.QName("", "Base"), f = first.QName("", "f");
    uint32_t callF = first.QName("", "callF"), callTyped = first.QName("", "callTyped");
    uint32_t traceName = first.QName("", "trace");
    AbcMethod baseF = first.Method();
    baseF.Code().PushByte(1).ReturnValue();
    AbcMethod init = first.Method();
    init.Code().GetLocal0().ConstructSuper(0).ReturnVoid();
    AbcClass base = first.Class(baseName, object, init, first.Method().WithBody());
    base.Instance().Method(f, baseF);
    // callF(o) { return o.f() }; callTyped(o:Base) { return o.f() }
    AbcMethod callFMethod = first.Method().Params({0});
    callFMethod.Code().GetLocal(1).CallProperty(f, 0).ReturnValue();
    AbcMethod callTypedMethod = first.Method().Params({baseName});
    callTypedMethod.Code().GetLocal(1).CallProperty(f, 0).ReturnValue();
    AbcMethod main1 = first.Method();
    AbcCode& c1 = Enter(main1);
    MakeClass(c1, object, {}, baseName, base);
    c1.FindPropStrict(baseName).ConstructProp(baseName, 0).SetLocal(1);
    TraceCall(c1, traceName, callF, 1);
    TraceCall(c1, traceName, callF, 1);
    TraceCall(c1, traceName, callTyped, 1);
    c1.ReturnVoid();
    first.Script(main1)
        .Traits()
        .Class(baseName, base)
        .Method(callF, callFMethod)
        .Method(callTyped, callTypedMethod);
    ASSERT_TRUE(Run(first));
    EXPECT_EQ(trace, "1\n1\n1\n");

    // A second file's subclass overrides f: the sites that remembered Base's f call Sub's on a Sub
    // and still Base's on a Base.
    AbcBuilder second;
    uint32_t object2 = second.QName("", "Object"), base2 = second.QName("", "Base"),
             sub = second.QName("", "Sub");
    uint32_t f2 = second.QName("", "f"), callF2 = second.QName("", "callF"),
             callTyped2 = second.QName("", "callTyped");
    uint32_t trace2 = second.QName("", "trace");
    AbcMethod subF = second.Method();
    subF.Code().PushByte(2).ReturnValue();
    AbcMethod subInit = second.Method();
    subInit.Code().GetLocal0().ConstructSuper(0).ReturnVoid();
    AbcClass subClass = second.Class(sub, base2, subInit, second.Method().WithBody());
    subClass.Instance().Method(f2, subF).Attributes(0x20);
    AbcMethod main2 = second.Method();
    AbcCode& c2 = Enter(main2);
    MakeClass(c2, object2, {base2}, sub, subClass);
    c2.FindPropStrict(sub).ConstructProp(sub, 0).SetLocal(1);
    c2.FindPropStrict(base2).ConstructProp(base2, 0).SetLocal(2);
    TraceCall(c2, trace2, callF2, 1);
    TraceCall(c2, trace2, callTyped2, 1);
    TraceCall(c2, trace2, callF2, 2);
    TraceCall(c2, trace2, callTyped2, 2);
    TraceCall(c2, trace2, callF2, 1);
    c2.ReturnVoid();
    second.Script(main2).Traits().Class(sub, subClass);
    trace.clear();
    ASSERT_TRUE(Run(second));
    EXPECT_EQ(trace, "2\n2\n1\n1\n2\n");
    EXPECT_EQ(uncaught, "");
}

TEST_F(ScriptCallSiteTest, AGlobalDefinedByALaterFileIsFoundByASearchThatFailedBefore) {
    AbcBuilder first;
    uint32_t g = first.QName("", "g"), readG = first.QName("", "readG"), traceName = first.QName("", "trace");
    uint32_t error = first.QName("", "Error"), errorId = first.QName("", "errorID"), e = first.QName("", "e");
    AbcMethod readGMethod = first.Method();
    readGMethod.Code().GetLex(g).ReturnValue();
    // Twice: try { trace(readG()) } catch (e:Error) { trace(e.errorID) }
    AbcMethod main1 = first.Method();
    AbcCode& c1 = Enter(main1);
    for (int round = 0; round < 2; ++round) {
        AbcLabel from = c1.NewLabel(), to = c1.NewLabel(), handler = c1.NewLabel(), after = c1.NewLabel();
        c1.Label(from).FindPropStrict(traceName).FindPropStrict(readG).CallProperty(readG, 0);
        c1.CallPropVoid(traceName, 1).Label(to).Jump(after);
        c1.Label(handler).GetLocal0().PushScope().SetLocal(1).FindPropStrict(traceName).GetLocal(1);
        c1.GetProperty(errorId).CallPropVoid(traceName, 1).Label(after);
        main1.Exception(from, to, handler, error, e);
    }
    c1.ReturnVoid();
    first.Script(main1).Traits().Method(readG, readGMethod);
    ASSERT_TRUE(Run(first));
    EXPECT_EQ(trace, "1065\n1065\n");

    // var g = "two" in a second file; then g = "three": the remembered search reads the slot.
    AbcBuilder second;
    uint32_t g2 = second.QName("", "g"), readG2 = second.QName("", "readG"),
             trace2 = second.QName("", "trace");
    AbcMethod main2 = second.Method();
    AbcCode& c2 = Enter(main2);
    c2.FindProperty(g2).PushString("two").InitProperty(g2);
    c2.FindPropStrict(trace2).FindPropStrict(readG2).CallProperty(readG2, 0).CallPropVoid(trace2, 1);
    c2.FindProperty(g2).PushString("three").SetProperty(g2);
    c2.FindPropStrict(trace2).FindPropStrict(readG2).CallProperty(readG2, 0).CallPropVoid(trace2, 1);
    c2.ReturnVoid();
    second.Script(main2).Traits().Slot(g2, 0, 1);
    trace.clear();
    ASSERT_TRUE(Run(second));
    EXPECT_EQ(trace, "two\nthree\n");
    EXPECT_EQ(uncaught, "");
}

// A builtin class lives in a constant slot outside its global's slot table: the site still
// reads it without a search once it found it (1,000 reads, a handful of full searches).
TEST_F(ScriptCallSiteTest, ABuiltinClassIsReadFromItsSiteAfterTheFirstSearch) {
    ScopedScriptFastPaths on(true); // a test of the fast paths themselves
    AbcBuilder b;
    uint32_t object = b.QName("", "Object"), intType = b.QName("", "int"), loop = b.QName("", "loop");
    uint32_t traceName = b.QName("", "trace");
    // loop(n:int): same = 0; for (i = 0; i < n; i++) if (Object === Object) same++; return same
    AbcMethod m = b.Method().Params({intType});
    AbcCode& lc = m.Code();
    AbcLabel body = lc.NewLabel(), check = lc.NewLabel(), next = lc.NewLabel();
    lc.PushByte(0).SetLocal(2).PushByte(0).SetLocal(3).Jump(check);
    lc.Label(body).GetLex(object).GetLex(object).IfStrictNe(next).IncLocalI(2);
    lc.Label(next).IncLocalI(3);
    lc.Label(check).GetLocal(3).GetLocal(1).IfLt(body).GetLocal(2).ReturnValue();
    AbcMethod main = b.Method();
    AbcCode& c = Enter(main);
    c.FindPropStrict(traceName).FindPropStrict(loop).PushShort(1000).CallProperty(loop, 1);
    c.CallPropVoid(traceName, 1).ReturnVoid();
    b.Script(main).Traits().Method(loop, m);
    const uint64_t before = vm->GetInterpreter()->GetScopeSearchCount();
    ASSERT_TRUE(Run(b));
    EXPECT_EQ(trace, "1000\n");
    EXPECT_LT(vm->GetInterpreter()->GetScopeSearchCount() - before, 10u);
}

// getlex g; getproperty x where g holds an object of class P, then of Q (x at another offset),
// then a plain object; and getlex P; getproperty count, a static. The site keeps the first class
// it saw: 99 of P's 100 reads each are taken at once (the first searches), none of the others.
TEST_F(ScriptCallSiteTest, AReadAfterARememberedSearchIsTakenOnlyForTheClassItKept) {
    ScopedScriptFastPaths on(true); // a test of the fast paths themselves
    AbcBuilder b;
    uint32_t object = b.QName("", "Object"), intType = b.QName("", "int"), traceName = b.QName("", "trace");
    uint32_t pName = b.QName("", "P"), qName = b.QName("", "Q"), x = b.QName("", "x"), y = b.QName("", "y");
    uint32_t count = b.QName("", "count"), g = b.QName("", "g"), sum = b.QName("", "sum");
    uint32_t sumStatic = b.QName("", "sumStatic");
    AbcMethod none = b.Method().WithBody();
    AbcMethod pInit = b.Method();
    pInit.Code().GetLocal0().ConstructSuper(0).ReturnVoid();
    AbcClass p = b.Class(pName, object, pInit, none);
    p.Instance().Slot(x, intType, 1, b.IntValue(3));
    p.Static().Slot(count, intType, 1, b.IntValue(9));
    AbcMethod qInit = b.Method();
    qInit.Code().GetLocal0().ConstructSuper(0).ReturnVoid();
    AbcClass q = b.Class(qName, object, qInit, none);
    q.Instance().Slot(y, intType, 1, b.IntValue(7)).Slot(x, intType, 2, b.IntValue(5));
    // sum(n): t = 0; for (i = 0; i < n; i++) t += g.x; return t (sumStatic: P.count)
    auto loop = [&](uint32_t holder, uint32_t name) {
        AbcMethod m = b.Method().Params({intType});
        AbcCode& lc = m.Code();
        AbcLabel body = lc.NewLabel(), check = lc.NewLabel();
        lc.PushByte(0).SetLocal(2).PushByte(0).SetLocal(3).Jump(check);
        lc.Label(body).GetLocal(2).GetLex(holder).GetProperty(name).Add().SetLocal(2).IncLocalI(3);
        lc.Label(check).GetLocal(3).GetLocal(1).IfLt(body).GetLocal(2).ReturnValue();
        return m;
    };
    AbcMethod sumMethod = loop(g, x), sumStaticMethod = loop(pName, count);
    AbcMethod main = b.Method();
    AbcCode& c = Enter(main);
    c.GetScopeObject(0).GetLex(object).PushScope().GetLex(object).NewClass(p).PopScope().InitProperty(pName);
    c.GetScopeObject(0).GetLex(object).PushScope().GetLex(object).NewClass(q).PopScope().InitProperty(qName);
    auto traceSum = [&](uint32_t f) {
        c.FindPropStrict(traceName).FindPropStrict(f).PushShort(100).CallProperty(f, 1).CallPropVoid(traceName, 1);
    };
    c.FindProperty(g).FindPropStrict(pName).ConstructProp(pName, 0).SetProperty(g);
    traceSum(sum);
    c.FindProperty(g).FindPropStrict(qName).ConstructProp(qName, 0).SetProperty(g);
    traceSum(sum);
    c.FindProperty(g).PushString("x").PushByte(2).NewObject(1).SetProperty(g);
    traceSum(sum);
    traceSum(sumStatic);
    c.ReturnVoid();
    b.Script(main).Traits().Slot(g).Class(pName, p).Class(qName, q).Method(sum, sumMethod).Method(
        sumStatic, sumStaticMethod);
    const uint64_t before = vm->GetInterpreter()->GetScopeReadCount();
    ASSERT_TRUE(Run(b));
    EXPECT_EQ(trace, "300\n500\n200\n900\n");
    EXPECT_EQ(uncaught, "");
    EXPECT_EQ(vm->GetInterpreter()->GetScopeReadCount() - before, 198u);
}

TEST_F(ScriptCallSiteTest, TwoClosuresWriteOneCapturedVariable) {
    AbcBuilder b;
    uint32_t n = b.QName("", "n"), intType = b.QName("", "int"), traceName = b.QName("", "trace");
    uint32_t makePair = b.QName("", "makePair"), a = b.QName("", "a"), ten = b.QName("", "ten");
    // a: n += 1; ten: n += 10; each answers n.
    AbcMethod addOne = b.Method();
    addOne.Code().FindProperty(n).GetLex(n).Increment().SetProperty(n).GetLex(n).ReturnValue();
    AbcMethod addTen = b.Method();
    addTen.Code().FindProperty(n).GetLex(n).PushByte(10).Add().SetProperty(n).GetLex(n).ReturnValue();
    // makePair(): var n = 0; return {a: function..., ten: function...}
    AbcMethod maker = b.Method();
    maker.Code().NewActivation().Dup().SetLocal(1).PushScope();
    maker.Code().GetLocal(1).PushByte(0).SetSlot(1);
    maker.Code()
        .PushString("a")
        .NewFunction(addOne)
        .PushString("ten")
        .NewFunction(addTen)
        .NewObject(2)
        .ReturnValue();
    maker.Activation().Slot(n, intType, 1);
    maker.ScopeDepths(0, 1);

    AbcMethod main = b.Method();
    AbcCode& c = Enter(main);
    c.FindPropStrict(makePair).CallProperty(makePair, 0).SetLocal(1);
    c.FindPropStrict(makePair).CallProperty(makePair, 0).SetLocal(2);
    for (auto [reg, name] : {std::pair{1u, a}, {1u, ten}, {1u, a}, {2u, a}, {1u, ten}}) {
        c.FindPropStrict(traceName).GetLocal(reg).GetProperty(name).GetGlobalScope().Call(0);
        c.CallPropVoid(traceName, 1);
    }
    c.ReturnVoid();
    b.Script(main).Traits().Method(makePair, maker);

    ASSERT_TRUE(Run(b));
    // Both closures of a pair share its n; the second pair has its own.
    EXPECT_EQ(trace, "1\n11\n12\n1\n22\n");
    EXPECT_EQ(uncaught, "");
}

TEST_F(ScriptCallSiteTest, AConstructorThatThrowsHalfWayLeavesNoObject) {
    AbcBuilder b;
    uint32_t object = b.QName("", "Object"), cName = b.QName("", "C"), x = b.QName("", "x");
    uint32_t traceName = b.QName("", "trace");
    // C(fail) { x = 1; if (fail) throw "half"; x = 2 }
    AbcMethod init = b.Method().Params({0});
    AbcCode& ic = init.Code();
    AbcLabel go = ic.NewLabel();
    ic.GetLocal0().ConstructSuper(0).GetLocal0().PushByte(1).SetProperty(x);
    ic.GetLocal(1).IfFalse(go).PushString("half").Throw();
    ic.Label(go).GetLocal0().PushByte(2).SetProperty(x).ReturnVoid();
    AbcClass cls = b.Class(cName, object, init, b.Method().WithBody());
    cls.Instance().Slot(x, 0, 1);

    AbcMethod main = b.Method();
    AbcCode& c = Enter(main);
    MakeClass(c, object, {}, cName, cls);
    // var o = null; try { o = new C(true) } catch (e) { trace(o); trace(e) } trace(new C(false).x)
    c.PushNull().SetLocal(1);
    AbcLabel from = c.NewLabel(), to = c.NewLabel(), handler = c.NewLabel(), after = c.NewLabel();
    c.Label(from).FindPropStrict(cName).PushTrue().ConstructProp(cName, 1).SetLocal(1).Label(to).Jump(after);
    c.Label(handler).GetLocal0().PushScope().SetLocal(2).FindPropStrict(traceName).GetLocal(1);
    c.CallPropVoid(traceName, 1).FindPropStrict(traceName).GetLocal(2).CallPropVoid(traceName, 1);
    c.Label(after).FindPropStrict(traceName).FindPropStrict(cName).PushFalse().ConstructProp(cName, 1);
    c.GetProperty(x).CallPropVoid(traceName, 1).ReturnVoid();
    main.Exception(from, to, handler);
    b.Script(main).Traits().Class(cName, cls);

    ASSERT_TRUE(Run(b));
    EXPECT_EQ(trace, "null\nhalf\n2\n");
    EXPECT_EQ(uncaught, "");
    EXPECT_EQ(vm->GetInterpreter()->GetFrames().GetCount(), 0u);
}

TEST_F(ScriptCallSiteTest, TypedMethodCallsSetUpTheirFramesWithoutAllocating) {
    ScopedScriptFastPaths on(true); // a test of the fast paths themselves
    AbcBuilder b;
    uint32_t object = b.QName("", "Object"), intType = b.QName("", "int"), adderName = b.QName("", "Adder");
    uint32_t add = b.QName("", "add"), count = b.QName("", "count"), loop = b.QName("", "loop");
    uint32_t loopRest = b.QName("", "loopRest"), adder = b.QName("", "adder"),
             traceName = b.QName("", "trace");
    uint32_t length = b.QName("", "length");
    // Adder.add(a:int, b:int):int { return a + b }; count(...rest) { return rest.length }
    AbcMethod addMethod = b.Method().Params({intType, intType}).Returns(intType);
    addMethod.Code().GetLocal(1).GetLocal(2).Add().ReturnValue();
    AbcMethod countMethod = b.Method().Flags(0x04);
    countMethod.Code().GetLocal(1).GetProperty(length).ReturnValue();
    AbcMethod init = b.Method();
    init.Code().GetLocal0().ConstructSuper(0).ReturnVoid();
    AbcClass adderClass = b.Class(adderName, object, init, b.Method().WithBody());
    adderClass.Instance().Method(add, addMethod).Method(count, countMethod);
    // loop(n:int): s = 0; for (i = 0; i < n; i++) s = adder.add(s, i); (and the same of count)
    auto makeLoop = [&](bool rest) {
        AbcMethod m = b.Method().Params({intType});
        AbcCode& lc = m.Code();
        AbcLabel body = lc.NewLabel(), check = lc.NewLabel();
        lc.GetLocal0().PushScope().PushByte(0).SetLocal(2).PushByte(0).SetLocal(3).Jump(check);
        lc.Label(body).GetLex(adder).GetLocal(2).GetLocal(3);
        if (rest)
            lc.CallProperty(count, 2);
        else
            lc.CallProperty(add, 2);
        lc.ConvertI().SetLocal(2).IncLocalI(3);
        lc.Label(check).GetLocal(3).GetLocal(1).IfLt(body).GetLocal(2).ReturnValue();
        return m;
    };
    AbcMethod loopMethod = makeLoop(false), loopRestMethod = makeLoop(true);
    AbcMethod main = b.Method();
    AbcCode& c = Enter(main);
    MakeClass(c, object, {}, adderName, adderClass);
    c.FindProperty(adder).FindPropStrict(adderName).ConstructProp(adderName, 0).InitProperty(adder);
    c.FindPropStrict(traceName).FindPropStrict(loop).PushByte(10).CallProperty(loop, 1).CallPropVoid(
        traceName, 1);
    c.FindPropStrict(traceName).FindPropStrict(loopRest).PushByte(1).CallProperty(loopRest, 1);
    c.CallPropVoid(traceName, 1).ReturnVoid();
    b.Script(main)
        .Traits()
        .Class(adderName, adderClass)
        .Slot(adder, 0, 2)
        .Method(loop, loopMethod)
        .Method(loopRest, loopRestMethod);
    ASSERT_TRUE(Run(b));
    EXPECT_EQ(trace, "45\n2\n");

    // 10,000 more calls once everything was made: no chunk, frame page or argument array.
    Interpreter& interp = *vm->GetInterpreter();
    const uint64_t before = interp.GetFrameSetupAllocations();
    AbcBuilder second;
    uint32_t loop2 = second.QName("", "loop");
    uint32_t trace2 = second.QName("", "trace");
    AbcMethod main2 = second.Method();
    Enter(main2)
        .FindPropStrict(trace2)
        .FindPropStrict(loop2)
        .PushShort(10000)
        .CallProperty(loop2, 1)
        .CallPropVoid(trace2, 1)
        .ReturnVoid();
    second.Script(main2);
    trace.clear();
    const uint64_t placed = interp.GetInPlaceEntryCount();
    ASSERT_TRUE(Run(second));
    EXPECT_EQ(trace, "49995000\n");
    EXPECT_EQ(interp.GetFrameSetupAllocations(), before);
    // Each add's registers were laid over the receiver and arguments the loop pushed, and loop's
    // own over the global object and argument the second file pushed.
    EXPECT_EQ(interp.GetInPlaceEntryCount() - placed, 10001u);

    // The counter sees what set-up allocates: each call of a rest method makes its array.
    AbcBuilder third;
    uint32_t loopRest3 = third.QName("", "loopRest"), trace3 = third.QName("", "trace");
    AbcMethod main3 = third.Method();
    Enter(main3)
        .FindPropStrict(trace3)
        .FindPropStrict(loopRest3)
        .PushShort(100)
        .CallProperty(loopRest3, 1)
        .CallPropVoid(trace3, 1)
        .ReturnVoid();
    third.Script(main3);
    ASSERT_TRUE(Run(third));
    EXPECT_GE(interp.GetFrameSetupAllocations(), before + 100);
    EXPECT_EQ(uncaught, "");
}

// Writes of null or of an object known to be of an object slot's class (or a subclass) store in
// the loop; values of unknown type take the coercing path (which raises 1034 for a wrong one).
// Equality with null or undefined between objects, null and undefined needs no general compare;
// a number against null still takes it.
TEST_F(ScriptCallSiteTest, ObjectSlotWritesOfTheSlotsClassAndEqualityWithNullStayInTheLoop) {
    AbcBuilder b;
    uint32_t object = b.QName("", "Object"), nName = b.QName("", "N"), sName = b.QName("", "S");
    uint32_t next = b.QName("", "next"), fill = b.QName("", "fill"), fillAny = b.QName("", "fillAny");
    uint32_t intType = b.QName("", "int");
    // fill(n:int, v:N): c = 0; for (i = 0; i < n; i++) { next = v; if (next == null) c++;
    //   next = null; if (next == null) c += 10; if (v != null) c += 100; if (v === null) c += 1000 }
    AbcMethod fillMethod = b.Method().Params({intType, nName}).Returns(intType);
    {
        AbcCode& c = fillMethod.Code();
        AbcLabel body = c.NewLabel(), check = c.NewLabel(), a1 = c.NewLabel(), a2 = c.NewLabel();
        AbcLabel a3 = c.NewLabel(), a4 = c.NewLabel();
        c.PushByte(0).SetLocal(3).PushByte(0).SetLocal(4).Jump(check);
        c.Label(body).GetLocal0().GetLocal(2).SetProperty(next);
        c.GetLocal0().GetProperty(next).PushNull().IfNe(a1).IncLocalI(3).Label(a1);
        c.GetLocal0().PushNull().SetProperty(next);
        c.GetLocal0().GetProperty(next).PushNull().IfNe(a2).GetLocal(3).PushByte(10).AddI().SetLocal(3).Label(
            a2);
        c.GetLocal(2).PushNull().IfEq(a3).GetLocal(3).PushByte(100).AddI().SetLocal(3).Label(a3);
        c.GetLocal(2).PushNull().IfStrictNe(a4).GetLocal(3).PushShort(1000).AddI().SetLocal(3).Label(a4);
        c.IncLocalI(4).Label(check).GetLocal(4).GetLocal(1).IfLt(body).GetLocal(3).ReturnValue();
    }
    // fillAny(n:int, v:*): for (i = 0; i < n; i++) next = v; return next === v ? 7 : 0
    AbcMethod fillAnyMethod = b.Method().Params({intType, 0}).Returns(intType);
    {
        AbcCode& c = fillAnyMethod.Code();
        AbcLabel body = c.NewLabel(), check = c.NewLabel(), same = c.NewLabel();
        c.PushByte(0).SetLocal(3).Jump(check);
        c.Label(body).GetLocal0().GetLocal(2).SetProperty(next).IncLocalI(3);
        c.Label(check).GetLocal(3).GetLocal(1).IfLt(body);
        c.GetLocal0().GetProperty(next).GetLocal(2).IfStrictEq(same).PushByte(0).ReturnValue();
        c.Label(same).PushByte(7).ReturnValue();
    }
    AbcClass nClass = b.Class(nName, object, b.Method().WithBody(), b.Method().WithBody());
    nClass.Instance().Slot(next, nName, 1).Method(fill, fillMethod).Method(fillAny, fillAnyMethod);
    AbcClass sClass = b.Class(sName, nName, b.Method().WithBody(), b.Method().WithBody());

    AbcMethod main = b.Method();
    AbcCode& c = Enter(main);
    MakeClass(c, object, {}, nName, nClass);
    MakeClass(c, object, {nName}, sName, sClass);
    // a = new N; s = new S; the first calls translate each body.
    c.FindPropStrict(nName).ConstructProp(nName, 0).SetLocal(1);
    c.FindPropStrict(sName).ConstructProp(sName, 0).SetLocal(2);
    c.GetLocal(1).PushByte(1).GetLocal(1).CallPropVoid(fill, 2);
    c.GetLocal(1).PushByte(1).GetLocal(1).CallPropVoid(fillAny, 2).ReturnVoid();
    b.Script(main).Traits().Class(nName, nClass).Class(sName, sClass);
    ASSERT_TRUE(Run(b));
    EXPECT_EQ(uncaught, "");

    Interpreter& interp = *vm->GetInterpreter();
    struct Row {
        const char* label;
        uint32_t method;
        int which; // the receiver and value: 0 null, 1 the N itself, 2 the S itself, 3 undefined
        const char* trace;
        uint64_t generalWrites, equalityCalls;
    };
    // A turn of fill with an object: next is not null (0), then null (10), v != null (100): 110.
    // With null: 1 + 10 + 0 + 1000 (v === null) = 1011. fillAny's last test compares two objects,
    // the one general compare; undefined stored in next reads back null, which is not v.
    const Row rows[] = {
        {"fill with an N", fill, 1, "110000\n", 0, 0},
        {"fill with an S", fill, 2, "110000\n", 0, 0},
        {"fill with null", fill, 0, "1011000\n", 0, 0},
        {"fillAny with an N", fillAny, 1, "7\n", 1000, 1},
        {"fillAny with undefined", fillAny, 3, "0\n", 1000, 0},
    };
    for (const Row& row : rows) {
        AbcBuilder r;
        uint32_t n2 = r.QName("", "N"), s2 = r.QName("", "S"), t2 = r.QName("", "trace");
        uint32_t m2 = r.QName("", row.method == fill ? "fill" : "fillAny");
        AbcMethod m = r.Method();
        AbcCode& rc = Enter(m);
        rc.FindPropStrict(row.which == 2 ? s2 : n2).ConstructProp(row.which == 2 ? s2 : n2, 0).SetLocal(1);
        rc.FindPropStrict(t2).GetLocal(1).PushShort(1000);
        if (row.which == 0)
            rc.PushNull();
        else if (row.which == 3)
            rc.PushUndefined();
        else
            rc.GetLocal(1);
        rc.CallProperty(m2, 2).CallPropVoid(t2, 1).ReturnVoid();
        r.Script(m);
        trace.clear();
        const uint64_t writes = interp.GetGeneralSlotWriteCount(), equals = interp.GetEqualityCallCount();
        ASSERT_TRUE(Run(r)) << row.label;
        EXPECT_EQ(trace, row.trace) << row.label;
        EXPECT_EQ(uncaught, "") << row.label;
        EXPECT_EQ(interp.GetGeneralSlotWriteCount() - writes, row.generalWrites) << row.label;
        EXPECT_EQ(interp.GetEqualityCallCount() - equals, row.equalityCalls) << row.label;
    }
}

// A chain of links made by a constructor taking its own class, and walks along it with == null,
// != null, === null and !== null (branches and values): no slot write and no compare leaves the
// loop, nor do writes of an object of a class implementing an interface into a slot of that
// interface. Untyped values written and loose compares of an XMLList take the general route,
// once each.
TEST_F(ScriptCallSiteTest, AChainOfItsOwnClassIsBuiltAndWalkedWithoutGeneralWritesOrCompares) {
    AbcBuilder b;
    uint32_t object = b.QName("", "Object"), lName = b.QName("", "L"), next = b.QName("", "next");
    uint32_t iName = b.QName("", "I"), kName = b.QName("", "K"), other = b.QName("", "other");
    uint32_t fillOther = b.QName("", "fillOther"), fillOtherAny = b.QName("", "fillOtherAny");
    uint32_t intType = b.QName("", "int");
    uint32_t xmlList = b.QName("", "XMLList");
    uint32_t build = b.QName("", "build"), walkNe = b.QName("", "walkNe"), walkEq = b.QName("", "walkEq");
    uint32_t walkStrict = b.QName("", "walkStrict"), walkValues = b.QName("", "walkValues");
    uint32_t compareList = b.QName("", "compareList");
    // L(n:L) { next = n }
    AbcMethod lInit = b.Method().Params({lName});
    lInit.Code().GetLocal0().ConstructSuper(0).GetLocal0().GetLocal(1).SetProperty(next).ReturnVoid();
    AbcClass lClass = b.Class(lName, object, lInit, b.Method().WithBody());
    lClass.Instance().Slot(next, lName, 1);
    // interface I; K implements I { other:I; fillOther(n:int, v:K) { for n turns: other = v; other = null } }
    AbcClass iClass = b.Class(iName, 0, b.Method(), b.Method().WithBody());
    iClass.Flags(4);
    // fillOtherAny(n:int, v:*): the same with an untyped value.
    auto fillSlot = [&](AbcMethod& m) {
        AbcCode& c = m.Code();
        AbcLabel body = c.NewLabel(), check = c.NewLabel();
        c.PushByte(0).SetLocal(3).Jump(check);
        c.Label(body).GetLocal0().GetLocal(2).SetProperty(other).GetLocal0().PushNull().SetProperty(other);
        c.IncLocalI(3).Label(check).GetLocal(3).GetLocal(1).IfLt(body).ReturnVoid();
    };
    AbcMethod fillOtherMethod = b.Method().Params({intType, kName});
    fillSlot(fillOtherMethod);
    AbcMethod fillOtherAnyMethod = b.Method().Params({intType, 0});
    fillSlot(fillOtherAnyMethod);
    AbcMethod kInit = b.Method();
    kInit.Code().GetLocal0().ConstructSuper(0).ReturnVoid();
    AbcClass kClass = b.Class(kName, object, kInit, b.Method().WithBody());
    kClass.Interfaces({iName});
    kClass.Instance()
        .Slot(other, iName, 1)
        .Method(fillOther, fillOtherMethod)
        .Method(fillOtherAny, fillOtherAnyMethod);
    // build(n:int):L { h = null; for (i = 0; i < n; i++) h = new L(h); return h }
    AbcMethod buildMethod = b.Method().Params({intType}).Returns(lName);
    {
        AbcCode& c = buildMethod.Code();
        AbcLabel body = c.NewLabel(), check = c.NewLabel();
        c.PushNull().SetLocal(2).PushByte(0).SetLocal(3).Jump(check);
        c.Label(body).FindPropStrict(lName).GetLocal(2).ConstructProp(lName, 1).Coerce(lName).SetLocal(2);
        c.IncLocalI(3).Label(check).GetLocal(3).GetLocal(1).IfLt(body).GetLocal(2).ReturnValue();
    }
    // Each walk counts the links from h: p = h; c = 0; while (p != null) { c++; p = p.next }, with
    // the test written as != null, as == null leaving the loop, as !== null; walkValues pushes
    // p == null, p != null and p === null as values and adds 1 for the one that says "a link".
    auto walk = [&](AbcMethod& m, int form) {
        AbcCode& c = m.Code();
        AbcLabel body = c.NewLabel(), check = c.NewLabel(), done = c.NewLabel();
        c.PushByte(0).SetLocal(2).GetLocal(1).SetLocal(3).Jump(check);
        c.Label(body).IncLocalI(2).GetLocal(3).GetProperty(next).Coerce(lName).SetLocal(3);
        c.Label(check);
        if (form == 0) {
            c.GetLocal(3).PushNull().IfNe(body);
        } else if (form == 1) {
            c.GetLocal(3).PushNull().IfEq(done).Jump(body);
        } else if (form == 2) {
            c.GetLocal(3).PushNull().IfStrictNe(body);
        } else {
            // (p == null) is false, (p != null) true, (p === null) false for a link.
            AbcLabel no = c.NewLabel();
            c.GetLocal(3).PushNull().Equals().IfTrue(no);
            c.GetLocal(3).PushNull().StrictEquals().IfTrue(no);
            c.GetLocal(3).PushNull().Equals().Not().IfTrue(body);
            c.Label(no);
        }
        c.Label(done).GetLocal(2).ReturnValue();
    };
    AbcMethod walkNeMethod = b.Method().Params({lName}).Returns(intType);
    walk(walkNeMethod, 0);
    AbcMethod walkEqMethod = b.Method().Params({lName}).Returns(intType);
    walk(walkEqMethod, 1);
    AbcMethod walkStrictMethod = b.Method().Params({lName}).Returns(intType);
    walk(walkStrictMethod, 2);
    AbcMethod walkValuesMethod = b.Method().Params({lName}).Returns(intType);
    walk(walkValuesMethod, 3);
    // compareList(n:int):int { x = new XMLList(); c = 0; for n turns { if (x == undefined) c += 1;
    //   if (x === null) c += 1000 } return c }: an empty list equals undefined loosely.
    AbcMethod compareListMethod = b.Method().Params({intType}).Returns(intType);
    {
        AbcCode& c = compareListMethod.Code();
        AbcLabel body = c.NewLabel(), check = c.NewLabel(), a1 = c.NewLabel(), a2 = c.NewLabel();
        c.FindPropStrict(xmlList).ConstructProp(xmlList, 0).SetLocal(2);
        c.PushByte(0).SetLocal(3).PushByte(0).SetLocal(4).Jump(check);
        c.Label(body).GetLocal(2).PushUndefined().IfNe(a1).IncLocalI(3).Label(a1);
        c.GetLocal(2).PushNull().IfStrictNe(a2).GetLocal(3).PushShort(1000).AddI().SetLocal(3).Label(a2);
        c.IncLocalI(4).Label(check).GetLocal(4).GetLocal(1).IfLt(body).GetLocal(3).ReturnValue();
    }

    AbcMethod main = b.Method();
    AbcCode& c = Enter(main);
    MakeClass(c, object, {}, lName, lClass);
    c.GetScopeObject(0).PushNull().NewClass(iClass).InitProperty(iName);
    MakeClass(c, object, {}, kName, kClass);
    c.ReturnVoid();
    b.Script(main)
        .Traits()
        .Class(lName, lClass)
        .Class(iName, iClass)
        .Class(kName, kClass)
        .Method(build, buildMethod)
        .Method(walkNe, walkNeMethod)
        .Method(walkEq, walkEqMethod)
        .Method(walkStrict, walkStrictMethod)
        .Method(walkValues, walkValuesMethod)
        .Method(compareList, compareListMethod);
    ASSERT_TRUE(Run(b));
    ASSERT_EQ(uncaught, "");

    Interpreter& interp = *vm->GetInterpreter();
    // Each row's script: trace(f(...)); its result, then the general writes and compares it made.
    struct Row {
        const char* label;
        std::function<void(AbcBuilder&, AbcCode&, uint32_t trace)> call;
        const char* trace;
        uint64_t generalWrites, equalityCalls;
    };
    auto walkOf = [](const char* name) {
        return [name](AbcBuilder& r, AbcCode& rc, uint32_t t) {
            uint32_t f = r.QName("", name), bf = r.QName("", "build");
            rc.FindPropStrict(t).FindPropStrict(f).FindPropStrict(bf).PushShort(1000).CallProperty(bf, 1);
            rc.CallProperty(f, 1).CallPropVoid(t, 1);
        };
    };
    // k = new K; k.f(500, k); trace(k.other == null)
    auto fillSlotOf = [](const char* name) {
        return [name](AbcBuilder& r, AbcCode& rc, uint32_t t) {
            uint32_t k = r.QName("", "K"), f = r.QName("", name), o = r.QName("", "other");
            rc.FindPropStrict(k).ConstructProp(k, 0).SetLocal(1);
            rc.GetLocal(1).PushShort(500).GetLocal(1).CallPropVoid(f, 2);
            rc.FindPropStrict(t).GetLocal(1).GetProperty(o).PushNull().Equals().CallPropVoid(t, 1);
        };
    };
    const Row rows[] = {
        // 1,000 links, each constructor's write of its parameter kept; the walks compare 1,001
        // times (the last against null), all in the loop.
        {"build and walk with !=", walkOf("walkNe"), "1000\n", 0, 0},
        {"build and walk with ==", walkOf("walkEq"), "1000\n", 0, 0},
        {"build and walk with !==", walkOf("walkStrict"), "1000\n", 0, 0},
        {"build and walk with values", walkOf("walkValues"), "1000\n", 0, 0},
        {"an empty chain",
         [](AbcBuilder& r, AbcCode& rc, uint32_t t) {
             uint32_t f = r.QName("", "walkNe");
             rc.FindPropStrict(t).FindPropStrict(f).PushNull().CallProperty(f, 1).CallPropVoid(t, 1);
         },
         "0\n", 0, 0},
        // A K into the I slot needs no check (K implements I), nor does null; an untyped value
        // does, each time.
        {"an interface slot", fillSlotOf("fillOther"), "true\n", 0, 0},
        {"an interface slot, untyped", fillSlotOf("fillOtherAny"), "true\n", 500, 0},
        // 300 turns: == undefined true each time (the general compare), === null never.
        {"an XMLList compared loosely",
         [](AbcBuilder& r, AbcCode& rc, uint32_t t) {
             uint32_t f = r.QName("", "compareList");
             rc.FindPropStrict(t).FindPropStrict(f).PushShort(300).CallProperty(f, 1).CallPropVoid(t, 1);
         },
         "300\n", 0, 300},
    };
    for (const Row& row : rows) {
        // Twice: the first run translates the bodies, the second runs them as translated.
        for (int turn = 0; turn < 2; ++turn) {
            AbcBuilder r;
            uint32_t t = r.QName("", "trace");
            AbcMethod m = r.Method();
            AbcCode& rc = Enter(m);
            row.call(r, rc, t);
            rc.ReturnVoid();
            r.Script(m);
            trace.clear();
            const uint64_t writes = interp.GetGeneralSlotWriteCount(), equals = interp.GetEqualityCallCount();
            ASSERT_TRUE(Run(r)) << row.label;
            EXPECT_EQ(trace, row.trace) << row.label;
            EXPECT_EQ(uncaught, "") << row.label;
            EXPECT_EQ(interp.GetGeneralSlotWriteCount() - writes, row.generalWrites)
                << row.label << " " << turn;
            EXPECT_EQ(interp.GetEqualityCallCount() - equals, row.equalityCalls) << row.label << " " << turn;
        }
    }
}

// A constructor whose body never writes register 0 runs with its registers over the place of
// the new object on the caller's stack, which keeps the object after the pop; one that writes
// register 0 is set up by copying and still leaves the new object there, not what it wrote. A
// super constructor's registers lie over the receiver and arguments its caller pushed. Arguments
// of the declared kinds skip the constructor's entry conversions.
TEST_F(ScriptCallSiteTest, ConstructorsKeepingRegisterZeroAreSetUpOverTheNewObjectsPlace) {
    ScopedScriptFastPaths on(true); // a test of the fast paths themselves
    AbcBuilder b;
    uint32_t object = b.QName("", "Object"), pName = b.QName("", "P"), wName = b.QName("", "W");
    uint32_t dName = b.QName("", "D"), x = b.QName("", "x"), y = b.QName("", "y");
    uint32_t loop = b.QName("", "loop"), traceName = b.QName("", "trace"), intType = b.QName("", "int");
    // P(a:int, b:int) { x = a; y = b }
    AbcMethod pInit = b.Method().Params({intType, intType});
    pInit.Code().GetLocal0().ConstructSuper(0).GetLocal0().GetLocal(1).SetProperty(x);
    pInit.Code().GetLocal0().GetLocal(2).SetProperty(y).ReturnVoid();
    AbcClass pClass = b.Class(pName, object, pInit, b.Method().WithBody());
    pClass.Instance().Slot(x, 0, 1).Slot(y, 0, 2);
    // W(a) { x = a; this-register = {}; this-register.x = 9 }: the register no longer holds the
    // new object when the body ends.
    AbcMethod wInit = b.Method().Params({0});
    wInit.Code().GetLocal0().ConstructSuper(0).GetLocal0().GetLocal(1).SetProperty(x);
    wInit.Code().NewObject(0).SetLocal(0).GetLocal0().PushByte(9).SetProperty(x).ReturnVoid();
    AbcClass wClass = b.Class(wName, object, wInit, b.Method().WithBody());
    wClass.Instance().Slot(x, 0, 1);
    // D(a) extends P { super(a, a * 2) }
    AbcMethod dInit = b.Method().Params({0});
    dInit.Code().GetLocal0().GetLocal(1).GetLocal(1).PushByte(2).Multiply().ConstructSuper(2).ReturnVoid();
    AbcClass dClass = b.Class(dName, pName, dInit, b.Method().WithBody());
    // loop(n): s = 0; for (i = 0; i < n; i++) { p = new P(i, 3); s += p.x + p.y } return s
    AbcMethod loopMethod = b.Method().Params({0});
    AbcCode& lc = loopMethod.Code();
    AbcLabel body = lc.NewLabel(), check = lc.NewLabel();
    lc.GetLocal0().PushScope().PushByte(0).SetLocal(2).PushByte(0).SetLocal(3).Jump(check);
    lc.Label(body).FindPropStrict(pName).GetLocal(3).PushByte(3).ConstructProp(pName, 2).SetLocal(4);
    lc.GetLocal(2).GetLocal(4).GetProperty(x).Add().GetLocal(4).GetProperty(y).Add().SetLocal(2).IncLocalI(3);
    lc.Label(check).GetLocal(3).GetLocal(1).IfLt(body).GetLocal(2).ReturnValue();

    AbcMethod main = b.Method();
    AbcCode& c = Enter(main);
    MakeClass(c, object, {}, pName, pClass);
    MakeClass(c, object, {}, wName, wClass);
    MakeClass(c, object, {pName}, dName, dClass);
    c.FindPropStrict(traceName).FindPropStrict(loop).PushShort(1000).CallProperty(loop, 1).CallPropVoid(
        traceName, 1);
    c.FindPropStrict(traceName).FindPropStrict(wName).PushByte(5).ConstructProp(wName, 1).GetProperty(x);
    c.CallPropVoid(traceName, 1);
    // new D(4) twice (the first one translates D's body by name): x * 10 + y; then a P made by
    // construct of the class value (the class's own construction, outside the loop's set-up).
    c.FindPropStrict(dName).PushByte(4).ConstructProp(dName, 1).SetLocal(1);
    c.FindPropStrict(dName).PushByte(4).ConstructProp(dName, 1).SetLocal(1);
    c.FindPropStrict(traceName).GetLocal(1).GetProperty(x).PushByte(10).Multiply().GetLocal(1).GetProperty(y);
    c.Add().CallPropVoid(traceName, 1);
    c.GetLex(pName).PushByte(7).PushByte(8).Construct(2).SetLocal(1);
    c.FindPropStrict(traceName).GetLocal(1).GetProperty(x).PushByte(10).Multiply().GetLocal(1).GetProperty(y);
    c.Add().CallPropVoid(traceName, 1).ReturnVoid();
    b.Script(main).Traits().Class(pName, pClass).Class(wName, wClass).Class(dName, dClass).Method(loop,
                                                                                                 loopMethod);
    Interpreter& interp = *vm->GetInterpreter();
    const uint64_t constructs = interp.GetInPlaceConstructCount(), placed = interp.GetInPlaceEntryCount();
    const uint64_t typed = interp.GetTypedEntryCount();
    ASSERT_TRUE(Run(b));
    // (0 + 3) + (1 + 3) + ... + (999 + 3); W's own x; D(4) is P(4, 8); P(7, 8).
    EXPECT_EQ(trace, "502500\n5\n48\n78\n");
    EXPECT_EQ(uncaught, "");
    // A class's first construction runs by name and translates its body. Then: the loop's other
    // 999 and the second D; not W, whose body writes register 0, nor the class value's
    // construction. Each D's super constructor is a further entry in place.
    EXPECT_EQ(interp.GetInPlaceConstructCount() - constructs, 1000u);
    EXPECT_EQ(interp.GetInPlaceEntryCount() - placed, 1002u);
    // The loop's int arguments let P's body start after its parameter conversions; D's Number
    // and untyped arguments are converted.
    EXPECT_EQ(interp.GetTypedEntryCount() - typed, 999u);

    // 1,000 more once everything was made: no chunk, frame page or argument array for them.
    const uint64_t before = interp.GetFrameSetupAllocations();
    AbcBuilder second;
    uint32_t loop2 = second.QName("", "loop"), trace2 = second.QName("", "trace");
    AbcMethod main2 = second.Method();
    Enter(main2)
        .FindPropStrict(trace2)
        .FindPropStrict(loop2)
        .PushShort(1000)
        .CallProperty(loop2, 1)
        .CallPropVoid(trace2, 1)
        .ReturnVoid();
    second.Script(main2);
    trace.clear();
    ASSERT_TRUE(Run(second));
    EXPECT_EQ(trace, "502500\n");
    EXPECT_EQ(interp.GetFrameSetupAllocations(), before);
    EXPECT_EQ(interp.GetInPlaceConstructCount() - constructs, 2000u);
    EXPECT_EQ(interp.GetFrames().GetCount(), 0u);
}

// Arguments a call site knows to be of the declared kinds enter the body after its parameter
// conversions; any other argument is still converted, on cached and index-bound sites alike.
TEST_F(ScriptCallSiteTest, TypedArgumentsSkipTheEntryConversionsAndOthersAreStillConverted) {
    ScopedScriptFastPaths on(true); // a test of the fast paths themselves
    AbcBuilder b;
    uint32_t object = b.QName("", "Object"), intType = b.QName("", "int"), numberType = b.QName("", "Number");
    uint32_t booleanType = b.QName("", "Boolean"), stringType = b.QName("", "String");
    uint32_t calcName = b.QName("", "Calc"), add = b.QName("", "add"), tag = b.QName("", "tag");
    uint32_t calc = b.QName("", "calc"), mixed = b.QName("", "mixed"), loop = b.QName("", "loop");
    uint32_t loopBound = b.QName("", "loopBound"), traceName = b.QName("", "trace");
    // Calc.add(a:int, b:Number):Number { return a + b }; Calc.tag(f:Boolean, s:String) { return s + f }
    AbcMethod addMethod = b.Method().Params({intType, numberType}).Returns(numberType);
    addMethod.Code().GetLocal(1).GetLocal(2).Add().ReturnValue();
    AbcMethod tagMethod = b.Method().Params({booleanType, stringType});
    tagMethod.Code().GetLocal(2).GetLocal(1).Add().ReturnValue();
    AbcMethod init = b.Method();
    init.Code().GetLocal0().ConstructSuper(0).ReturnVoid();
    AbcClass calcClass = b.Class(calcName, object, init, b.Method().WithBody());
    calcClass.Instance().Method(add, addMethod).Method(tag, tagMethod);
    // mixed(): each argument of another kind than declared, traced (a value of the declared kind
    // taken as it stands would give other sums, or garbage for an int read as a Number).
    AbcMethod mixedMethod = b.Method();
    AbcCode& mc = mixedMethod.Code();
    mc.GetLocal0().PushScope();
    auto traceAdd = [&](auto pushArgs) {
        mc.FindPropStrict(traceName).GetLex(calc);
        pushArgs();
        mc.CallProperty(add, 2).CallPropVoid(traceName, 1);
    };
    traceAdd([&] { mc.PushDouble(2.75).PushString("1.5"); }); // int(2.75) + 1.5
    traceAdd([&] { mc.PushString("7").PushByte(1); });        // 7 + Number(1)
    traceAdd([&] { mc.PushTrue().PushDouble(-0.25); });       // 1 + -0.25
    traceAdd([&] { mc.PushDouble(-2.5).PushTrue(); });        // -2 + 1
    traceAdd([&] { mc.PushByte(3).PushDouble(0.5); });        // the declared kinds
    mc.FindPropStrict(traceName).GetLex(calc).PushByte(0).PushByte(5).CallProperty(tag, 2).CallPropVoid(
        traceName, 1);
    mc.FindPropStrict(traceName).GetLex(calc).PushTrue().PushString("x").CallProperty(tag, 2).CallPropVoid(
        traceName, 1);
    mc.ReturnVoid();
    // loop(n:int): s = 0; for (i = 0; i < n; i++) s = calc.add(i, 0.5); the sum, through a cached
    // site; loopBound(o:Calc, n:int) the same through the receiver's method index.
    auto makeLoop = [&](bool bound) {
        AbcMethod m = bound ? b.Method().Params({calcName, intType}) : b.Method().Params({intType});
        const uint32_t n = bound ? 2 : 1, s = n + 1, i = n + 2;
        AbcCode& lc = m.Code();
        AbcLabel body = lc.NewLabel(), check = lc.NewLabel();
        lc.GetLocal0().PushScope().PushDouble(0).SetLocal(s).PushByte(0).SetLocal(i).Jump(check);
        lc.Label(body).GetLocal(s);
        if (bound)
            lc.GetLocal(1);
        else
            lc.GetLex(calc);
        lc.GetLocal(i).PushDouble(0.5).CallProperty(add, 2).Add().ConvertD().SetLocal(s).IncLocalI(i);
        lc.Label(check).GetLocal(i).GetLocal(n).IfLt(body).GetLocal(s).ReturnValue();
        return m;
    };
    AbcMethod loopMethod = makeLoop(false), loopBoundMethod = makeLoop(true);
    AbcMethod main = b.Method();
    AbcCode& c = Enter(main);
    MakeClass(c, object, {}, calcName, calcClass);
    c.FindProperty(calc).FindPropStrict(calcName).ConstructProp(calcName, 0).InitProperty(calc);
    c.FindPropStrict(mixed).CallPropVoid(mixed, 0);
    c.FindPropStrict(traceName).FindPropStrict(loop).PushByte(3).CallProperty(loop, 1).CallPropVoid(traceName,
                                                                                                    1);
    c.FindPropStrict(traceName).FindPropStrict(loopBound).GetLex(calc).PushByte(3).CallProperty(loopBound, 2);
    c.CallPropVoid(traceName, 1).ReturnVoid();
    b.Script(main)
        .Traits()
        .Class(calcName, calcClass)
        .Slot(calc, 0, 2)
        .Method(mixed, mixedMethod)
        .Method(loop, loopMethod)
        .Method(loopBound, loopBoundMethod);
    ASSERT_TRUE(Run(b));
    // 0.5 + 1.5 + 2.5
    EXPECT_EQ(trace, "3.5\n8\n0.75\n-1\n3.5\n5false\nxtrue\n4.5\n4.5\n");

    // Once translated and remembered: 100 typed calls on each site enter after the conversions,
    // the mixed ones never, and none of them allocates.
    Interpreter& interp = *vm->GetInterpreter();
    const uint64_t entries = interp.GetTypedEntryCount();
    const uint64_t allocations = interp.GetFrameSetupAllocations();
    AbcBuilder second;
    uint32_t mixed2 = second.QName("", "mixed"), loop2 = second.QName("", "loop"),
             loopBound2 = second.QName("", "loopBound"), calc2 = second.QName("", "calc");
    uint32_t trace2 = second.QName("", "trace");
    AbcMethod main2 = second.Method();
    AbcCode& c2 = Enter(main2);
    c2.FindPropStrict(mixed2).CallPropVoid(mixed2, 0);
    c2.FindPropStrict(trace2).FindPropStrict(loop2).PushByte(100).CallProperty(loop2, 1).CallPropVoid(trace2,
                                                                                                      1);
    c2.FindPropStrict(trace2)
        .FindPropStrict(loopBound2)
        .GetLex(calc2)
        .PushByte(100)
        .CallProperty(loopBound2, 2);
    c2.CallPropVoid(trace2, 1).ReturnVoid();
    second.Script(main2);
    trace.clear();
    ASSERT_TRUE(Run(second));
    // The sum of i + 0.5 for i below 100: 4950 + 50.
    EXPECT_EQ(trace, "3.5\n8\n0.75\n-1\n3.5\n5false\nxtrue\n5000\n5000\n");
    // The one typed add and tag of mixed, the 200 of the loops, and loop(100) and
    // loopBound(calc, 100) themselves (an int and a Calc, as declared), called from their site.
    EXPECT_EQ(interp.GetTypedEntryCount() - entries, 204u);
    EXPECT_EQ(interp.GetFrameSetupAllocations(), allocations);
    EXPECT_EQ(uncaught, "");
}

// An interface-typed parameter takes an implementer (directly or through its parent) as it is
// and refuses any other object with TypeError #1034, however often the call ran before.
TEST_F(ScriptCallSiteTest, AnInterfaceParameterTakesImplementersAndRefusesOtherObjects) {
    AbcBuilder b;
    uint32_t object = b.QName("", "Object"), shapeName = b.QName("", "IShape"), boxName = b.QName("", "Box");
    uint32_t subName = b.QName("", "SubBox"), plainName = b.QName("", "Plain"), take = b.QName("", "take");
    uint32_t traceName = b.QName("", "trace");
    AbcMethod nop = b.Method().WithBody();
    AbcClass shape = b.Class(shapeName, 0, nop, nop).Flags(0x04 | 0x01);
    auto makeClass = [&](uint32_t name, uint32_t parent) {
        AbcMethod init = b.Method();
        init.Code().GetLocal0().ConstructSuper(0).ReturnVoid();
        return b.Class(name, parent, init, b.Method().WithBody());
    };
    AbcClass box = makeClass(boxName, object), subBox = makeClass(subName, boxName),
             plain = makeClass(plainName, object);
    box.Interfaces({shapeName});
    // take(s:IShape):int { return 1 }, called 1,000 times with a Box, then with a SubBox, then a Plain.
    AbcMethod takeMethod = b.Method().Params({shapeName});
    takeMethod.Code().PushByte(1).ReturnValue();
    AbcMethod main = b.Method();
    AbcCode& c = Enter(main);
    c.GetScopeObject(0).PushNull().NewClass(shape).InitProperty(shapeName);
    MakeClass(c, object, {}, boxName, box);
    MakeClass(c, object, {boxName}, subName, subBox);
    MakeClass(c, object, {}, plainName, plain);
    AbcLabel body = c.NewLabel(), check = c.NewLabel();
    c.PushByte(0).SetLocal(1).PushShort(0).SetLocal(2).Jump(check);
    c.Label(body).GetLocal(1).FindPropStrict(take).FindPropStrict(boxName).ConstructProp(boxName, 0);
    c.CallProperty(take, 1).AddI().SetLocal(1).IncLocalI(2);
    c.Label(check).GetLocal(2).PushShort(1000).IfLt(body);
    c.FindPropStrict(traceName).GetLocal(1).CallPropVoid(traceName, 1);
    for (uint32_t cls : {subName, plainName}) {
        c.FindPropStrict(traceName).FindPropStrict(take).FindPropStrict(cls).ConstructProp(cls, 0);
        c.CallProperty(take, 1).CallPropVoid(traceName, 1);
    }
    c.ReturnVoid();
    b.Script(main)
        .Traits()
        .Class(shapeName, shape)
        .Class(boxName, box)
        .Class(subName, subBox)
        .Class(plainName, plain)
        .Method(take, takeMethod);
    Run(b);
    EXPECT_EQ(trace, "1000\n1\n");
    EXPECT_NE(uncaught.find("1034"), std::string::npos) << uncaught;
}

// coerce of an untyped value to Object keeps every value but undefined, which becomes null; to
// String, undefined becomes null and null and Strings stay. The loop answers all of these without
// the host's coercion; other values coerced to String are the host's, once each. Each row prints
// typeof of the result and whether it is strictly the value given.
TEST_F(ScriptCallSiteTest, CoercionsToObjectAndOfNullUndefinedAndStringsToStringStayInTheLoop) {
    AbcBuilder b;
    uint32_t object = b.QName("", "Object"), string = b.QName("", "String");
    uint32_t toObj = b.QName("", "toObj"), toStr = b.QName("", "toStr");
    // toObj(v:*):* { return v as coerced to Object }, toStr likewise to String.
    AbcMethod toObjMethod = b.Method().Params({0});
    toObjMethod.Code().GetLocal(1).Coerce(object).ReturnValue();
    AbcMethod toStrMethod = b.Method().Params({0});
    toStrMethod.Code().GetLocal(1).Coerce(string).ReturnValue();
    // The first calls translate both bodies and bind their class operands.
    AbcMethod main = b.Method();
    AbcCode& c = Enter(main);
    for (uint32_t fn : {toObj, toStr})
        c.FindPropStrict(fn).PushString("x").CallPropVoid(fn, 1);
    c.ReturnVoid();
    b.Script(main).Traits().Method(toObj, toObjMethod).Method(toStr, toStrMethod);
    ASSERT_TRUE(Run(b));
    ASSERT_EQ(uncaught, "");

    Interpreter& interp = *vm->GetInterpreter();
    enum Value { kUndef, kNull, kTrue, kInt, kUInt, kNumber, kNaN, kString, kObject, kFunction, kXml };
    struct Row {
        const char* label;
        Value value;
        bool toString;
        const char* trace;
        uint64_t hostCoercions;
    };
    // Worked from the language's coercion rules: to Object nothing changes but undefined; to
    // String, null and undefined give null, a String stays, other values are converted (by the host).
    const Row rows[] = {
        {"undefined to Object", kUndef, false, "object false\n", 0},
        {"null to Object", kNull, false, "object true\n", 0},
        {"true to Object", kTrue, false, "boolean true\n", 0},
        {"int to Object", kInt, false, "number true\n", 0},
        {"uint to Object", kUInt, false, "number true\n", 0},
        {"Number to Object", kNumber, false, "number true\n", 0},
        {"NaN to Object", kNaN, false, "number false\n", 0},
        {"String to Object", kString, false, "string true\n", 0},
        {"object to Object", kObject, false, "object true\n", 0},
        {"function to Object", kFunction, false, "function true\n", 0},
        {"XML to Object", kXml, false, "xml true\n", 0},
        {"undefined to String", kUndef, true, "object false\n", 0},
        {"null to String", kNull, true, "object true\n", 0},
        {"String to String", kString, true, "string true\n", 0},
        {"true to String", kTrue, true, "string false\n", 1},
        {"int to String", kInt, true, "string false\n", 1},
        {"NaN to String", kNaN, true, "string false\n", 1},
        {"object to String", kObject, true, "string false\n", 1},
    };
    for (const Row& row : rows) {
        AbcBuilder r;
        uint32_t fn = r.QName("", row.toString ? "toStr" : "toObj"), t2 = r.QName("", "trace");
        uint32_t xml = r.QName("", "XML");
        AbcMethod nop = r.Method();
        nop.Code().ReturnVoid();
        AbcMethod m = r.Method();
        AbcCode& rc = Enter(m);
        switch (row.value) {
        case kUndef: rc.PushUndefined(); break;
        case kNull: rc.PushNull(); break;
        case kTrue: rc.PushTrue(); break;
        case kInt: rc.PushInt(-7); break;
        case kUInt: rc.PushUInt(4000000000u); break;
        case kNumber: rc.PushDouble(1.5); break;
        case kNaN: rc.PushNaN(); break;
        case kString: rc.PushString("abc"); break;
        case kObject: rc.NewObject(0); break;
        case kFunction: rc.NewFunction(nop.Index()); break;
        case kXml: rc.FindPropStrict(xml).PushString("<a/>").ConstructProp(xml, 1); break;
        }
        rc.SetLocal(1).FindPropStrict(fn).GetLocal(1).CallProperty(fn, 1).SetLocal(2);
        rc.FindPropStrict(t2).GetLocal(2).TypeOf().PushString(" ").Add();
        rc.GetLocal(2).GetLocal(1).StrictEquals().Add().CallPropVoid(t2, 1).ReturnVoid();
        r.Script(m);
        trace.clear();
        const uint64_t coercions = interp.GetCoerceCallCount();
        ASSERT_TRUE(Run(r)) << row.label;
        EXPECT_EQ(trace, row.trace) << row.label;
        EXPECT_EQ(uncaught, "") << row.label;
        EXPECT_EQ(interp.GetCoerceCallCount() - coercions, row.hostCoercions) << row.label;
    }
}

} // namespace
