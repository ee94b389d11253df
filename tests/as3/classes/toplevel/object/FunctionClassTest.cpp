// Native classes on the framework, function objects and closures: registration, construction,
// native methods and closures with their this, guarded prototype functions, length of every
// form, call and apply, new on a function object, the coercion to Function.
#include <vector>

#include <gtest/gtest.h>

#include "as3/classes/toplevel/array/ArrayClass.h"

#include "as3/classes/ClassTestSupport.h"
#include "as3/classes/toplevel/ToplevelClasses.h"
#include "as3/classes/toplevel/object/FunctionClass.h"
#include "as3/classes/toplevel/object/ObjectClass.h"
#include "as3/vm/abc/AbcTestFiles.h"
#include "as3/vm/machine/VMAbcFile.h"
#include "as3/vm/script/MethodBodyTraits.h"
#include "support/writer/AbcBuilder.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using Rediduduv::Test::ClassFixture;

namespace {

// Takes native and byte-code function values through registration, property reads, calls,
// construction and coercion. Small native functions that echo their this, count their arguments or
// join them into text stand behind the method records, so a result alone tells what reached the
// callee. Two test classes, one derived from the other, supply methods, closures and guarded
// prototype functions. The fixture loads them, turns records into thunk values and reads length
// through the ordinary property lookup. A refused call leaves its error pending on the machine,
// and the tests collect it with TakeError before they go on.
void ReturnThis(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    result = self;
}
void CountArgs(VM&, const AS3Value&, AS3Value& result, uint32_t argc, AS3Value*) {
    result.SetInt(int32_t(argc));
}
// this, then the arguments, joined into one text by the test.
void Collect(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    // Only undefined is told apart from the rest: a null this prints as "this" too, which the null
    // thisArg row of the apply test relies on.
    RIr::ASString text = vm.GetStringManager().CreateFromCString(self.IsUndefined() ? "undefined" : "this");
    for (uint32_t i = 0; i < argc; ++i) {
        RIr::ASString part = vm.GetStringManager().GetEmptyString();
        argv[i].ToString(part);
        text = text.ConcatCString(",").Concat(part);
    }
    result.SetString(text);
}

// The last two numbers of PackMethod are the fewest and the most arguments accepted: none for
// self, two to three for sum. sum adds nothing up; its body is CountArgs, so three arguments give
// 3 whatever their values.
const NativeMethodDesc kGadgetMethods[] = {
    {ReturnThis, nullptr, "self", nullptr, PackMethod(NativeMethodDesc::kMethod, 0, 0), nullptr},
    {CountArgs, nullptr, "sum", nullptr, PackMethod(NativeMethodDesc::kMethod, 2, 3), nullptr},
};
// The 2 matches the two records in kGadgetMethods; SubGadget, which comes without a method table,
// has 0 in the same place.
const NativeTypeDesc kGadgetType = {
    NativeTypeDesc::kFlagPresent, 64, 0, 0, 2, 0, 0, "Gadget", "test", &kObjectClassType,
    kToplevelNoInterfaces};
// Declares no members and names Gadget as its base, so it can show that a function guarded by
// Gadget also accepts an instance of a derived class.
const NativeTypeDesc kSubGadgetType = {
    NativeTypeDesc::kFlagPresent, 64, 0, 0, 0, 0, 0, "SubGadget", "test", &kGadgetType,
    kToplevelNoInterfaces};

ClassTraits* MakeGadget(VM& vm, const NativeClassDesc& desc) {
    return MakeNativeClassOf<NativeClass>(vm, desc);
}

// A minimum without a maximum makes a record with rest arguments: one is required and any number
// may follow.
const NativeMethodDesc kRestFromOne = {
    CountArgs, nullptr, "rest", nullptr, PackMethod(NativeMethodDesc::kMethod, 1), nullptr};
// Answers its first argument.
void FirstArgument(VM&, const AS3Value&, AS3Value& result, uint32_t argc, AS3Value* argv) {
    // Without arguments the result keeps whatever the caller put there.
    if (argc > 0)
        result = argv[0];
}
const NativeMethodDesc kFirstArgument = {
    FirstArgument, nullptr, "first", nullptr, PackMethod(NativeMethodDesc::kMethod), nullptr};

// No minimum and no upper limit, so call and apply can hand over any number of arguments and the
// text shows exactly which arrived.
const NativeMethodDesc kCollect = {
    Collect, nullptr, "collect", nullptr, PackMethod(NativeMethodDesc::kMethod, 0), nullptr};

class FunctionClassTest : public ClassFixture {
public:
    // Gadget goes first because SubGadget's type record names it as the base. The descriptors are
    // static and so outlive each fixture and its machine. Only Gadget's traits are returned; a
    // test that needs SubGadget looks it up by its qualified name.
    ClassTraits* LoadGadgets() {
        static NativeClassDesc g = {&kGadgetType, MakeGadget, nullptr, nullptr, kGadgetMethods, nullptr};
        static NativeClassDesc s = {&kSubGadgetType, MakeGadget, nullptr, nullptr, nullptr, nullptr};
        ClassTraits* ct = Load(g);
        Load(s);
        return ct;
    }
    // The record is handed over by address, so pass one that outlives the value; those used here
    // sit at namespace scope.
    AS3Value Thunk(const NativeMethodDesc& m) {
        AS3Value v;
        v.SetThunk(&m);
        return v;
    }
    // Looks length up as a property of any value, so bare thunks and closures work as well as
    // function objects. 0xDEAD marks a failure: the property was not found, reading it failed, or
    // the value was not of kind uint. No function in these tests has that many parameters, so the
    // marker cannot pass for a real length.
    uint32_t Length(const AS3Value& fn) {
        AS3Value out;
        PropRef ref;
        vm->FindPropertyBinding(fn, Name("length"), AS3Object::kModeGet, ref);
        if (!ref.IsFound() || !ref.GetValue(*vm, out, false) || out.GetKind() != AS3Value::kUInt)
            return 0xDEAD;
        return out.AsUInt();
    }
    FunctionClass* Functions() { return FunctionClass::Get(*vm); }
};

TEST_F(FunctionClassTest, NativeClassIsRegisteredConstructedAndRunsItsMethods) {
    ClassTraits* ct = LoadGadgets();
    ASSERT_NE(ct, nullptr);
    Multiname mn = Multiname::FromValue(Ns(0, "test"), AS3Value(Str("Gadget")));
    // Looking the class up by namespace and name must give the very traits that Load returned, not
    // a second copy.
    EXPECT_EQ(vm->GetClassTraits(mn, vm->GetSystemDomain()), ct);

    AS3Value g;
    AS3Object* gadget = New(ct, g);
    ASSERT_NE(gadget, nullptr);
    EXPECT_EQ(Text(AS3Value(gadget->GetTraitsName())), "Gadget");

    // A method read off the object is a closure over it: a call through it keeps that this.
    AS3Value closure = Get(gadget, "self");
    ASSERT_EQ(closure.GetKind(), AS3Value::kThunkClosure);
    AS3Value out;
    AS3Value other = NewObject();
    ASSERT_TRUE(Invoke(closure, other, out));
    EXPECT_EQ(out.AsObject(), gadget);

    // The argument counts of the record are checked.
    AS3Value sum = Get(gadget, "sum");
    // sum takes two to three arguments, so one and four are both refused with 1063, while the
    // three in between get through and are counted.
    EXPECT_FALSE(Invoke(sum, g, out, {AS3Value(int32_t(1))}));
    EXPECT_EQ(TakeError(), 1063);
    ASSERT_TRUE(Invoke(sum, g, out, {AS3Value(int32_t(1)), AS3Value(int32_t(2)), AS3Value(int32_t(3))}));
    EXPECT_EQ(out.AsInt(), 3);
    EXPECT_FALSE(Invoke(sum, g, out, {AS3Value(1), AS3Value(2), AS3Value(3), AS3Value(4)}));
    EXPECT_EQ(TakeError(), 1063);
}

TEST_F(FunctionClassTest, PrototypeFunctionsAreGuardedByTheirClass) {
    ClassTraits* ct = LoadGadgets();
    // The prototype is reached through the class object, which the instance traits hold as their
    // constructor.
    Class* gadgetClass = ct->GetInstanceTraits()->GetConstructor();
    AS3Object* proto = gadgetClass->GetPrototype();
    AS3Value self = Get(proto, "self");
    FunctionObject* f = AsFunctionObject(self);
    // A method read off an instance is a closure with a fixed this, but a function read off the
    // prototype runs with whatever this the caller supplies. It is therefore the guarded kind,
    // which checks the receiver's class before the native body runs.
    ASSERT_NE(dynamic_cast<GuardedThunkFunction*>(f), nullptr);
    EXPECT_EQ(Get(proto, "constructor").AsObject(), gadgetClass);
    // Not enumerable: a for-in over the prototype sees nothing.
    EXPECT_EQ(proto->GetNextPropertyIndex(0), 0u);

    AS3Value g, sub, out;
    New(ct, g);
    Multiname subName = Multiname::FromValue(Ns(0, "test"), AS3Value(Str("SubGadget")));
    New(vm->GetClassTraits(subName, vm->GetSystemDomain()), sub);
    // A receiver is accepted when its class is Gadget or derives from it. A number, undefined and
    // a plain object are refused with a TypeError, 1034.
    struct Case {
        AS3Value receiver;
        bool accepted;
    } cases[] = {{g, true}, {sub, true}, {AS3Value(5.0), false}, {AS3Value(), false}, {NewObject(), false}};
    for (Case& c : cases) {
        out.SetInt(-1);
        EXPECT_EQ(Invoke(self, c.receiver, out), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(out.AsObject(), c.receiver.AsObject());
        } else {
            EXPECT_EQ(vm->GetPendingErrorClass(), ErrorClass::kTypeError);
            EXPECT_EQ(TakeError(), 1034);
            EXPECT_EQ(out.AsInt(), -1); // nothing stored
        }
    }
}

TEST_F(FunctionClassTest, LengthOfEveryForm) {
    ClassTraits* ct = LoadGadgets();
    AS3Value g;
    AS3Object* gadget = New(ct, g);
    AS3Value wrapped;
    AS3Value rest = Thunk(kRestFromOne);
    // Constructing Object from a thunk value wraps it in a function object, and the wrapper must
    // report the length of the thunk inside, here 1.
    ASSERT_TRUE(ClassOf(VM::kClassObject)->Construct(wrapped, 1, &rest));
    AS3Value emptyFn;
    ASSERT_TRUE(ClassOf(VM::kClassFunction)->Construct(emptyFn, 0, nullptr));

    EXPECT_EQ(Length(Thunk(kGadgetMethods[1])), 3u); // two required, one optional
    EXPECT_EQ(Length(rest), 1u);                     // rest arguments: the minimum
    EXPECT_EQ(Length(Get(gadget, "sum")), 3u);       // bound: as unbound
    // call takes any number from none on, but names one (thisArg): length 1 (ECMA-262 15.3.4.4);
    // apply names two (15.3.4.3).
    EXPECT_EQ(Length(ProtoFunction(VM::kClassFunction, "call")), 1u);
    EXPECT_EQ(Length(ProtoFunction(VM::kClassFunction, "apply")), 2u);
    EXPECT_EQ(Length(wrapped), 1u); // thunk function over rest
    EXPECT_EQ(Length(Get(ct->GetInstanceTraits()->GetConstructor()->GetPrototype(), "sum")), 3u);
    EXPECT_EQ(Length(emptyFn), 0u);
    EXPECT_EQ(Length(AS3Value(ClassOf(VM::kClassFunction)->GetPrototype())), 0u);

    // Function.prototype is an empty function: calling it yields undefined.
    AS3Value out(int32_t(9));
    // out starts as 9, so finding undefined afterwards shows that the call did store a result.
    ASSERT_TRUE(Invoke(AS3Value(ClassOf(VM::kClassFunction)->GetPrototype()), AS3Value(), out));
    EXPECT_TRUE(out.IsUndefined());
}

TEST_F(FunctionClassTest, CallAndApplyPassThisAndArguments) {
    AS3Value fn = Thunk(kCollect);
    AS3Value call = ProtoFunction(VM::kClassFunction, "call");
    AS3Value apply = ProtoFunction(VM::kClassFunction, "apply");
    AS3Value obj = NewObject();
    AS3Value out;

    // call runs with fn as its own this. Its first argument becomes fn's this and the others move
    // down one place, so obj, "a" and 2 arrive as a this and two arguments.
    ASSERT_TRUE(Invoke(call, fn, out, {obj, AS3Value(Str("a")), AS3Value(int32_t(2))}));
    EXPECT_EQ(Text(out), "this,a,2");
    // With no thisArg at all, a native function sees an undefined this and no arguments.
    ASSERT_TRUE(Invoke(call, fn, out));
    EXPECT_EQ(Text(out), "undefined");

    // An Array's elements 0 to length - 1 are the arguments.
    AS3Value array;
    ASSERT_TRUE(ClassOf(VM::kClassArray)->Construct(array, 0, nullptr));
    ArrayInstance::FromValue(array)->GetStore().PushBack(AS3Value(Str("x")));
    ArrayInstance::FromValue(array)->GetStore().PushBack(AS3Value(Str("y")));
    ASSERT_TRUE(Invoke(apply, fn, out, {obj, array}));
    EXPECT_EQ(Text(out), "this,x,y");
    AS3Value null;
    null.SetNull();
    // null in place of the list means an empty list, not an error.
    ASSERT_TRUE(Invoke(apply, fn, out, {obj, null}));
    EXPECT_EQ(Text(out), "this");
    ASSERT_TRUE(Invoke(apply, fn, out));
    EXPECT_EQ(Text(out), "undefined");

    out.SetInt(-1);
    // A plain object is not accepted as the list. The refusal comes before fn runs, so the -1 set
    // above is still there afterwards.
    EXPECT_FALSE(Invoke(apply, fn, out, {obj, NewObject()}));
    EXPECT_EQ(vm->GetPendingErrorClass(), ErrorClass::kTypeError);
    EXPECT_EQ(TakeError(), 1116);
    EXPECT_EQ(out.AsInt(), -1);

    // The builtin call of a native value reaches the same code.
    PropRef ref;
    vm->FindPropertyBinding(fn, Multiname::FromValue(vm->GetBuiltinNamespace(), AS3Value(Str("call"))),
                            AS3Object::kModeCall, ref);
    AS3Value builtinCall;
    ASSERT_TRUE(ref.IsFound() && ref.GetValue(*vm, builtinCall, true));
    ASSERT_TRUE(Invoke(builtinCall, fn, out, {obj, AS3Value(int32_t(7))}));
    EXPECT_EQ(Text(out), "this,7");
}

// new on a function answers the object the function returns, else the new object (13.2.2).
TEST_F(FunctionClassTest, NewAnswersAnObjectTheFunctionReturns) {
    GCPtr<ThunkFunction> fn;
    fn.Adopt(Functions()->MakeThunkFunction(&kFirstArgument, nullptr));
    ASSERT_TRUE(fn);
    AS3Value given = NewObject(), out;
    ASSERT_TRUE(fn->Construct(out, 1, &given));
    EXPECT_EQ(out.AsObject(), given.AsObject());
    // A number, undefined and null are no objects to answer with, so new must fall back to the
    // object it made. null is the delicate case: IsObject alone need not rule out a null pointer,
    // so the pointer is checked as well.
    for (AS3Value other : {AS3Value(int32_t(5)), AS3Value(), AS3Value((GCObject*)nullptr)}) {
        ASSERT_TRUE(fn->Construct(out, 1, &other));
        ASSERT_TRUE(out.IsObject());
        EXPECT_NE(out.AsObject(), nullptr);
        EXPECT_NE(out.AsObject(), given.AsObject());
        EXPECT_TRUE(Obj(out)->GetTraits()->IsParentOrSame(vm->GetObjectInstanceTraits()));
    }
}

TEST_F(FunctionClassTest, NewOnAFunctionUsesItsPrototype) {
    AS3Value f;
    ASSERT_TRUE(ClassOf(VM::kClassFunction)->Construct(f, 0, nullptr));
    FunctionObject* fn = AsFunctionObject(f);
    ASSERT_NE(fn, nullptr);
    AS3Value first = NewObject();
    // kind is set on the prototypes and not on the instances, so reading it from an instance tells
    // which prototype that instance was made with.
    Obj(first)->SetDynamicProperty(Str("kind"), AS3Value(Str("first")), 0);
    fn->SetPrototypeObject(Obj(first));

    AS3Value a;
    ASSERT_TRUE(fn->Construct(a, 0, nullptr));
    EXPECT_EQ(Text(Get(Obj(a), "kind")), "first");
    // Although made by a function and not by a class, the object still counts as an Object, both
    // by its class name and by its traits.
    EXPECT_EQ(Text(AS3Value(Obj(a)->GetTraitsName())), "Object");
    EXPECT_TRUE(Obj(a)->GetTraits()->IsParentOrSame(vm->GetObjectInstanceTraits()));
    AS3Value isProto;
    // Checks the same link from the other end: first is the receiver and the new object is the
    // argument.
    ASSERT_TRUE(Invoke(ProtoFunction(VM::kClassObject, "isPrototypeOf"), first, isProto, {a}));
    EXPECT_TRUE(isProto.AsBool());
    // Object.prototype stays behind f.prototype.
    EXPECT_EQ(Get(Obj(a), "hasOwnProperty").GetKind(), AS3Value::kThunk);

    // A new prototype serves the objects made afterwards; earlier ones keep theirs.
    AS3Value second = NewObject();
    Obj(second)->SetDynamicProperty(Str("kind"), AS3Value(Str("second")), 0);
    fn->SetPrototypeObject(Obj(second));
    AS3Value b;
    ASSERT_TRUE(fn->Construct(b, 0, nullptr));
    EXPECT_EQ(Text(Get(Obj(b), "kind")), "second");
    EXPECT_EQ(Text(Get(Obj(a), "kind")), "first");

    // Without an object as prototype: a plain object.
    fn->SetPrototypeObject(nullptr);
    AS3Value c;
    ASSERT_TRUE(fn->Construct(c, 0, nullptr));
    EXPECT_EQ(Obj(c)->GetTraits(), vm->GetObjectInstanceTraits());

    // Object.prototype.toString names a function "Function-" and a number, the empty one too.
    AS3Value text;
    ASSERT_TRUE(Invoke(ProtoFunction(VM::kClassObject, "toString"), f, text));
    EXPECT_STREQ(ValueToString(strings, text).ToCStr(), "[object Function-0]");

    // A function's own first prototype names it as its constructor, not enumerable (13.2).
    AS3Value g;
    ASSERT_TRUE(ClassOf(VM::kClassFunction)->Construct(g, 0, nullptr));
    AS3Value gProto = Get(Obj(g), "prototype");
    ASSERT_TRUE(gProto.IsObject());
    EXPECT_EQ(Get(Obj(gProto), "constructor").AsObject(), g.AsObject());
    AS3Value made;
    ASSERT_TRUE(AsFunctionObject(g)->Construct(made, 0, nullptr));
    // made has no constructor property of its own. The lookup goes on to gProto, finds the one
    // there and so answers g.
    EXPECT_EQ(Get(Obj(made), "constructor").AsObject(), g.AsObject());
    // Index 0 asks for the first enumerable property, and 0 as the answer means that there is
    // none, although constructor was read just above.
    uint32_t at = Obj(gProto)->GetNextPropertyIndex(0);
    EXPECT_EQ(at, 0u);

    // The property reads what script stored: undefined stays undefined (the language's 15.3.5.2
    // is a plain property), null reads null, and new still makes a plain object.
    ASSERT_TRUE(Obj(f)->SetProperty(Name("prototype"), AS3Value()));
    EXPECT_TRUE(Get(Obj(f), "prototype").IsUndefined());
    AS3Value d;
    // fn and f are the same function object, so new sees the undefined that was stored through the
    // property and falls back to a plain object, as it did after SetPrototypeObject(nullptr).
    ASSERT_TRUE(fn->Construct(d, 0, nullptr));
    EXPECT_EQ(Obj(d)->GetTraits(), vm->GetObjectInstanceTraits());
    ASSERT_TRUE(Obj(f)->SetProperty(Name("prototype"), AS3Value((GCObject*)nullptr)));
    EXPECT_TRUE(Get(Obj(f), "prototype").IsNull());
    ASSERT_TRUE(Obj(f)->SetProperty(Name("prototype"), second));
    EXPECT_EQ(Get(Obj(f), "prototype").AsObject(), second.AsObject());
}

// The prototype chain of the language: an object made by new F reaches F.prototype, then the
// prototype of whatever made F.prototype, and only then Object.prototype.
TEST_F(FunctionClassTest, NewReachesEachPrototypeOfTheChainInOrder) {
    // The check inside is an EXPECT because a failing ASSERT returns without a value, which a
    // lambda that returns one does not allow.
    auto makeFunction = [&]() {
        AS3Value f;
        EXPECT_TRUE(ClassOf(VM::kClassFunction)->Construct(f, 0, nullptr));
        return f;
    };
    AS3Value f2 = makeFunction(), f3 = makeFunction(), f4 = makeFunction();
    AS3Value p2 = NewObject();
    Obj(p2)->SetDynamicProperty(Str("method2"), AS3Value(Str("two")), 0);
    // Object.prototype has a valueOf as well. Reading this one from x shows that the function
    // prototypes are searched before Object.prototype.
    Obj(p2)->SetDynamicProperty(Str("valueOf"), AS3Value(Str("two's valueOf")), 0);
    AsFunctionObject(f2)->SetPrototypeObject(Obj(p2));
    // F3.prototype = new F2(); F4.prototype = new F3()
    AS3Value p3, p4, x;
    ASSERT_TRUE(AsFunctionObject(f2)->Construct(p3, 0, nullptr));
    Obj(p3)->SetDynamicProperty(Str("method3"), AS3Value(Str("three")), 0);
    AsFunctionObject(f3)->SetPrototypeObject(Obj(p3));
    ASSERT_TRUE(AsFunctionObject(f3)->Construct(p4, 0, nullptr));
    AsFunctionObject(f4)->SetPrototypeObject(Obj(p4));
    // The chain now runs x, p4, p3, p2, Object.prototype. From x, method3 is met on p3, and
    // method2 and valueOf one step later on p2. p4 has no named property of its own here, so the
    // search has to pass through it.
    ASSERT_TRUE(AsFunctionObject(f4)->Construct(x, 0, nullptr));

    struct Row {
        const char* name;
        const char* expected;
    };
    for (Row row : {Row{"method3", "three"}, Row{"method2", "two"}, Row{"valueOf", "two's valueOf"}}) {
        EXPECT_EQ(Text(Get(Obj(x), row.name)), row.expected) << row.name;
        // Each name is looked up twice, by a plain read and by a binding in call mode, and both
        // must stop at the same prototype.
        PropRef ref;
        vm->FindPropertyBinding(x, Name(row.name), AS3Object::kModeCall, ref);
        AS3Value out;
        ASSERT_TRUE(ref.IsFound() && ref.GetValue(*vm, out, false)) << row.name;
        EXPECT_EQ(Text(out), row.expected) << row.name;
    }
    // Past every function's prototype: Object.prototype.
    EXPECT_EQ(Get(Obj(x), "hasOwnProperty").AsThunk(),
              ProtoFunction(VM::kClassObject, "hasOwnProperty").AsThunk());
    // A name found nowhere on the chain reads as undefined.
    EXPECT_TRUE(Get(Obj(x), "missing").IsUndefined());
}

// apply and call over the argument forms their rules name, and the prototype every function
// object owns from its start.
TEST_F(FunctionClassTest, ApplyArgumentFormsAndAFunctionsOwnPrototype) {
    AS3Value fn = Thunk(kCollect);
    AS3Value apply = ProtoFunction(VM::kClassFunction, "apply");
    AS3Value call = ProtoFunction(VM::kClassFunction, "call");
    AS3Value obj = NewObject(), out, undefined, null;
    null.SetNull();
    struct Row {
        const char* what;
        std::vector<AS3Value> args;
        const char* expected;
    } rows[] = {
        {"thisArg alone: no arguments", {obj}, "this"},
        {"undefined as the list: no arguments", {obj, undefined}, "this"},
        {"null as thisArg", {null, null}, "this"},
    };
    for (Row& r : rows) {
        // The rows keep their arguments in vectors, so they go to CallValue as a count and a
        // pointer instead of through the braced list that Invoke takes.
        ASSERT_TRUE(AS3::CallValue(*vm, apply, fn, out, uint32_t(r.args.size()), r.args.data())) << r.what;
        EXPECT_EQ(Text(out), r.expected) << r.what;
    }
    // An array-like object that is no Array cannot be the list.
    AS3Value like = NewObject();
    // With a length of 1 and an element "0" this object has the shape of a list. That it is
    // refused shows that apply goes by the class of the value and not by its shape.
    Obj(like)->SetDynamicProperty(Str("length"), AS3Value(int32_t(1)), 0);
    Obj(like)->SetDynamicProperty(Str("0"), AS3Value(Str("x")), 0);
    EXPECT_FALSE(Invoke(apply, fn, out, {obj, like}));
    EXPECT_EQ(TakeError(), 1116);
    // A string is refused in the same way, although it too has a length and could be read
    // character by character.
    EXPECT_FALSE(Invoke(apply, fn, out, {obj, AS3Value(Str("ab"))}));
    EXPECT_EQ(TakeError(), 1116);
    // call hands its arguments on as they are, undefined and null included.
    ASSERT_TRUE(Invoke(call, fn, out, {undefined, undefined, null}));
    EXPECT_EQ(Text(out), "undefined,undefined,null");

    // Each function object owns a fresh, empty plain prototype; new gives an object of it.
    AS3Value f, g;
    ASSERT_TRUE(ClassOf(VM::kClassFunction)->Construct(f, 0, nullptr));
    ASSERT_TRUE(ClassOf(VM::kClassFunction)->Construct(g, 0, nullptr));
    AS3Value fp = Get(Obj(f), "prototype"), gp = Get(Obj(g), "prototype");
    ASSERT_TRUE(fp.IsObject() && fp.AsObject() && gp.IsObject() && gp.AsObject());
    // If functions shared one prototype, a property added for the objects of f would show up on
    // those of g.
    EXPECT_NE(fp.AsObject(), gp.AsObject());
    EXPECT_EQ(Obj(fp)->GetTraits(), vm->GetObjectInstanceTraits());
    EXPECT_EQ(Obj(fp)->GetNextPropertyIndex(0), 0u);
    AS3Value made;
    ASSERT_TRUE(AsFunctionObject(f)->Construct(made, 0, nullptr));
    AS3Value isProto;
    ASSERT_TRUE(Invoke(ProtoFunction(VM::kClassObject, "isPrototypeOf"), fp, isProto, {made}));
    EXPECT_TRUE(isProto.AsBool());
}

TEST_F(FunctionClassTest, FunctionClassConstructsAndCoerces) {
    Class* functionClass = ClassOf(VM::kClassFunction);
    // Source text is not compiled: any attempt to pass a body raises an EvalError, 1066, and makes
    // no function. Without arguments the class gives an empty function.
    AS3Value out, arg(Str("return 1"));
    EXPECT_FALSE(functionClass->Construct(out, 1, &arg));
    EXPECT_EQ(vm->GetPendingErrorClass(), ErrorClass::kEvalError);
    EXPECT_EQ(TakeError(), 1066);
    ASSERT_TRUE(functionClass->Call(AS3Value(), out, 0, nullptr)); // a call constructs
    EXPECT_NE(AsFunctionObject(out), nullptr);
    AS3Value text;
    ASSERT_TRUE(Invoke(ProtoFunction(VM::kClassFunction, "toString"), out, text));
    EXPECT_EQ(Text(text), "function Function() {}");
    ASSERT_TRUE(Invoke(ProtoFunction(VM::kClassFunction, "toString"), Thunk(kCollect), text));
    // rfind from position 0 can match only at the very start, so this tests the prefix and leaves
    // the number after it open.
    EXPECT_EQ(Text(text).rfind("[object Function-", 0), 0u) << Text(text);

    const ClassTraits* ct = functionClass->GetClassTraits();
    AS3Value coerced;
    // The coercion takes a bare thunk value as well as a function object, and a function object
    // comes back as the same object, not as a wrapper around it.
    EXPECT_TRUE(ct->Coerce(Thunk(kCollect), coerced));
    EXPECT_TRUE(ct->Coerce(out, coerced));
    EXPECT_EQ(coerced.AsObject(), out.AsObject());
    EXPECT_FALSE(
        ct->Coerce(AS3Value(ClassOf(VM::kClassObject)), coerced)); // a class object is not a function
    EXPECT_FALSE(ct->Coerce(AS3Value(5.0), coerced));

    // Class takes any value unchanged.
    const ClassTraits* classClass = vm->GetBuiltinClassTraits(VM::kClassClass);
    ASSERT_TRUE(classClass->Coerce(AS3Value(5.0), coerced));
    EXPECT_EQ(coerced.AsNumber(), 5.0);
}

TEST_F(FunctionClassTest, ByteCodeFunctionLengthIsItsParameterCount) {
    Rediduduv::Test::AbcBuilder b;
    // Despite the variable's name this is the class name Object, not the untyped marker. That is
    // why two, which returns it, reports Object's traits further down.
    uint32_t any = b.QName("", "Object");
    Rediduduv::Test::AbcMethod two = b.Method().Params({any, any});
    two.Code().ReturnVoid();
    two.Returns(any);
    // The result type names a class that does not exist. The file still loads with it, and the
    // error appears when the function's result traits are asked for.
    Rediduduv::Test::AbcMethod missing = b.Method().Returns(b.QName("nowhere", "Missing"));
    missing.Code().ReturnVoid();
    Rediduduv::Test::AbcMethod none = b.Method();
    none.Code().ReturnVoid();
    // The script needs a method to initialise it, and none, which takes no parameters, serves for
    // that as well.
    b.Script(none);
    Rediduduv::Test::ReadResult read = Rediduduv::Test::ReadAbc(b.Finish());
    ASSERT_TRUE(read.ok);
    GCPtr<VMAbcFile> file;
    file.Adopt(vm->LoadAbcFile(read.file.Get(), nullptr));
    GCPtr<ByteCodeFunction> f, g;
    f.Adopt(Functions()->MakeByteCodeFunction(file.Get(), two.Index(), nullptr, 0, nullptr, 0));
    g.Adopt(Functions()->MakeByteCodeFunction(file.Get(), none.Index(), nullptr, 0, nullptr, 0));
    ASSERT_TRUE(f && g);
    EXPECT_EQ(Length(AS3Value(f.Get())), 2u);
    EXPECT_EQ(Length(AS3Value(g.Get())), 0u);
    EXPECT_NE(f->GetTraits(), g->GetTraits());
    EXPECT_EQ(f->GetTraits()->GetAbcFile(), file.Get());

    // The declared result class: Object's traits; none when untyped; an unknown class raises.
    EXPECT_EQ(f->GetResultTraits(), vm->GetObjectInstanceTraits());
    EXPECT_EQ(g->GetResultTraits(), nullptr);
    // An untyped result gives null with nothing pending. The unknown class below gives null too,
    // but with a ReferenceError, so a caller can tell the two apart only by looking at the pending
    // error.
    EXPECT_EQ(TakeError(), 0);
    GCPtr<ByteCodeFunction> h;
    h.Adopt(Functions()->MakeByteCodeFunction(file.Get(), missing.Index(), nullptr, 0, nullptr, 0));
    EXPECT_EQ(h->GetResultTraits(), nullptr);
    EXPECT_EQ(vm->GetPendingErrorClass(), ErrorClass::kReferenceError);
    EXPECT_EQ(TakeError(), 1014);
    h.Reset();
    f.Reset();
    g.Reset();
}

TEST_F(FunctionClassTest, MethodTableClosureLengthReadsTheBoundObjectsFile) {
    Rediduduv::Test::AbcBuilder b;
    uint32_t any = b.QName("", "Object");
    Rediduduv::Test::AbcMethod three = b.Method().Params({any, any, any});
    three.Code().ReturnVoid();
    Rediduduv::Test::AbcMethod body = b.Method();
    body.Code().ReturnVoid();
    // Makes run a method of body's activation, with the signature of three. The traits built below
    // take their method table entry from here.
    body.Activation().Method(b.QName("", "run"), three);
    b.Script(body);
    Rediduduv::Test::ReadResult read = Rediduduv::Test::ReadAbc(b.Finish());
    ASSERT_TRUE(read.ok);
    GCPtr<VMAbcFile> file;
    file.Adopt(vm->LoadAbcFile(read.file.Get(), nullptr));
    GCPtr<MethodBodyTraits> traits;
    // The 1 picks body, the second method added to the builder; three, added before it, is 0.
    traits.Adopt(new MethodBodyTraits(*vm, Str("activation"), file.Get(), 1));
    // Declaring the members is what gives these traits run, so it has to come before the instance
    // is made and the name is looked up.
    ASSERT_TRUE(traits->DeclareMembers());
    AS3Value holder;
    ASSERT_TRUE(traits->MakeInstance(holder));
    int64_t index = -1;
    SlotInfo* run = vm->ResolveMultiname(traits.Get(), Name("run"), index, nullptr);
    ASSERT_NE(run, nullptr);
    AS3Value closure;
    // The closure consists of a place in the method table and the object it is bound to. To find
    // its length, the lookup goes from the object to its traits, from there to the byte-code file,
    // and reads the three parameters of run.
    traits->GetVTable()->MakeMethodClosure(closure, run->valueIndex, holder.AsObject());
    ASSERT_EQ(closure.GetKind(), AS3Value::kVTableIndexClosure);
    EXPECT_EQ(Length(closure), 3u);
    // Unbound, there are no traits to read the file from: nothing is stored.
    AS3Value unbound;
    unbound.SetVTableIndex(run->valueIndex);
    // The same table index without an object cannot be resolved, so the answer is Length's failure
    // marker and not 0.
    EXPECT_EQ(Length(unbound), 0xDEADu);
}

AS3Value gSeenThis;
// Takes the place of the code that runs byte code: it executes nothing, notes the this it was
// given and reports success.
bool FakeByteCodeCaller(VM&, ByteCodeFunction&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    gSeenThis = self;
    result.SetInt(1);
    return true;
}

TEST_F(FunctionClassTest, ByteCodeFunctionRunsWithTheDefiningGlobalForAMissingThis) {
    AS3Value global = vm->GetGlobalValue();
    AS3Value inner = NewObject();
    AS3Value saved[] = {global};
    AS3Value scope[] = {inner};
    GCPtr<ByteCodeFunction> f;
    // No file is needed, because only the scope and the choice of this are tested. The saved scope
    // and the current one are joined into one list, 1 + 1 = 2 values, with the saved global at the
    // front.
    f.Adopt(Functions()->MakeByteCodeFunction(nullptr, 4, saved, 1, scope, 1));
    ASSERT_TRUE(f);
    ASSERT_EQ(f->GetScopeCount(), 2u);
    EXPECT_EQ(f->GetScopeValues()[0].AsObject(), global.AsObject());
    EXPECT_EQ(f->GetLength(), 0u); // no byte-code file to read the signature from

    GCPtr<ByteCodeFunction> g;
    g.Adopt(Functions()->MakeByteCodeFunction(nullptr, 4, nullptr, 0, nullptr, 0));
    EXPECT_EQ(f->GetTraits(), g->GetTraits()); // one traits per method body
    EXPECT_NE(f->GetPrototypeObject(), g->GetPrototypeObject());

    // The caller is static and so shared by all byte-code functions, which is why it is set back
    // to null once the calls are done.
    ByteCodeFunction::SetCaller(FakeByteCodeCaller);
    AS3Value out, null;
    null.SetNull();
    // undefined and null both count as a missing this and are replaced by the global object from
    // the function's scope. A real object such as inner is passed on unchanged.
    ASSERT_TRUE(f->Call(AS3Value(), out, 0, nullptr));
    EXPECT_EQ(gSeenThis.AsObject(), global.AsObject());
    ASSERT_TRUE(f->Call(null, out, 0, nullptr));
    EXPECT_EQ(gSeenThis.AsObject(), global.AsObject());
    ASSERT_TRUE(f->Call(inner, out, 0, nullptr));
    EXPECT_EQ(gSeenThis.AsObject(), inner.AsObject());
    ByteCodeFunction::SetCaller(nullptr);
    // The variable outlives the fixture, so it must not go on holding an object that belongs to
    // this test's machine.
    gSeenThis.SetUndefined();
}

} // namespace
