// Byte code run end to end: ABC blocks written with AbcBuilder, loaded through the machine
// (classes registered, script globals made, the last script's initialiser run), translated on
// first call and run on the machine's own interpreter; trace text is the observable result.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "as3/vm/machine/VMAbcFile.h"
#include "as3/vm/abc/AbcTestFiles.h"
#include "as3/vm/interp/Interpreter.h"
#include "support/writer/AbcBuilder.h"
#include "support/script/VMFixture.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using namespace Rediduduv::Test;

namespace {

class ScriptRunTest : public VMFixture {
protected:
    ScriptRunTest() {
        vm->SetOutputSink(
            [](void* context, uint32_t kind, const char* text, size_t length) {
                auto* self = static_cast<ScriptRunTest*>(context);
                (kind == 0 ? self->trace : self->uncaught).append(text, length);
            },
            this);
    }
    ~ScriptRunTest() override {
        files.clear();
        vm->SetOutputSink(nullptr, nullptr);
    }

    // Loads and runs b; false when the machine refused the file.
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

    // getlocal0, pushscope: the script's global object as its scope.
    static AbcCode& Enter(AbcMethod& m) { return m.Code().GetLocal0().PushScope(); }

    std::string trace;
    std::string uncaught;
    std::vector<ReadResult> reads;
    std::vector<GCPtr<VMAbcFile>> files;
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
    ASSERT_TRUE(Run(first));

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
    c.FindPropStrict(traceName).FindPropStrict(cases[0].index).GetLex(traceName).CallProperty(cases[0].index, 1);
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
    // A slot id past the count of its traits list: the script's global traits are refused.
    b.Script(main).Traits().Class(kept, keptClass).Raw(0, b.QName("", "bad"), 99, 0);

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

} // namespace
