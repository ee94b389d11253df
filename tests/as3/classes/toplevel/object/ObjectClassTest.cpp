// The class Object: construction and call, the functions of Object.prototype and their errors.
#include <gtest/gtest.h>

#include "as3/classes/ClassTestSupport.h"
#include "as3/classes/toplevel/object/FunctionClass.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using Rediduduv::Test::ClassFixture;

namespace {

// Calls the functions of Object.prototype on plain objects, primitives, arrays, namespaces, errors
// and class objects, and checks answers as well as raised errors. Small native functions with
// fixed answers stand in for script code where a test needs a function value or a replaced valueOf
// or toString. The Run helper turns a failed call into the text "raised" and leaves the exception
// pending, so a test can then read the error's class and take its number. The last test follows
// conversion to a number or a string through valueOf and toString.
void Nothing(VM&, const AS3Value&, AS3Value&, uint32_t, AS3Value*) {}
// The two 2s give the argument count, and the function object made from this descriptor reports a
// length of 2.
const NativeMethodDesc kTwoArgs = {
    Nothing, nullptr, "two", nullptr, PackMethod(NativeMethodDesc::kMethod, 2, 2), nullptr};

class ObjectClassTest : public ClassFixture {
public:
    // The function comes straight from Object.prototype and is called with the given receiver, so
    // an override closer to the receiver is not used. After a failure the result is a string, so
    // expected errors have to be compared as text and not read as a Boolean.
    AS3Value Run(const char* function, const AS3Value& self, std::initializer_list<AS3Value> args) {
        AS3Value out;
        if (!Invoke(ProtoFunction(VM::kClassObject, function), self, out, args))
            out.SetString(Str("raised"));
        return out;
    }
    // Undefined is the default value, so null is set explicitly. hasOwnProperty is tested with
    // both as receiver.
    AS3Value Null() {
        AS3Value v;
        v.SetNull();
        return v;
    }
};

TEST_F(ObjectClassTest, ConstructingAndCallingObject) {
    Class* objectClass = ClassOf(VM::kClassObject);
    AS3Value text(Str("same")), null = Null(), out;
    ASSERT_TRUE(objectClass->Construct(out, 1, &text));
    // The very same string node comes back: Object("same") gives the primitive and wraps it in
    // nothing.
    EXPECT_EQ(out.AsStringNode(), text.AsStringNode());
    // Null can't be returned as it is, so a new plain object is made. The traits check below makes
    // sure that it is of class Object.
    ASSERT_TRUE(objectClass->Construct(out, 1, &null));
    ASSERT_TRUE(out.IsObject() && out.AsObject());
    EXPECT_EQ(Obj(out)->GetTraits(), vm->GetObjectInstanceTraits());
    AS3Value object = NewObject();
    ASSERT_TRUE(objectClass->Call(AS3Value(), out, 1, &object)); // a call constructs
    EXPECT_EQ(out.AsObject(), object.AsObject());

    // A native function value becomes a thunk function with Function.prototype's call and apply.
    AS3Value thunk;
    // A thunk value is a bare pointer to a native method. It has no property table of its own,
    // which is why Object turns it into a function object here.
    thunk.SetThunk(&kTwoArgs);
    ASSERT_TRUE(objectClass->Call(AS3Value(), out, 1, &thunk));
    auto* f = dynamic_cast<ThunkFunction*>(AsFunctionObject(out));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->GetMethod(), &kTwoArgs);
    EXPECT_EQ(f->GetLength(), 2u);
    // call and apply are not set on the new object but found through its prototype. Comparing the
    // thunk of apply shows that it is Function.prototype's own.
    EXPECT_EQ(Get(f, "call").GetKind(), AS3Value::kThunk);
    EXPECT_EQ(Get(f, "apply").AsThunk(), ProtoFunction(VM::kClassFunction, "apply").AsThunk());
}

// A class object is an object: Object.prototype's functions reach it through Class.prototype, and
// valueOf gives the class itself.
TEST_F(ObjectClassTest, ClassObjectsReachObjectPrototypeFunctions) {
    const AS3Value valueOf = ProtoFunction(VM::kClassObject, "valueOf");
    ASSERT_EQ(valueOf.GetKind(), AS3Value::kThunk);
    // Three classes are tried, among them Class itself, whose class object also has to end at
    // Object.prototype.
    for (VM::BuiltinClass which : {VM::kClassObject, VM::kClassArray, VM::kClassClass}) {
        AS3Value klass(static_cast<AS3Object*>(ClassOf(which)));
        PropRef ref;
        vm->FindPropertyBinding(klass, Name("valueOf"), AS3Object::kModeCall, ref);
        AS3Value fn, out;
        ASSERT_TRUE(ref.IsFound() && ref.GetValue(*vm, fn, false)) << which;
        // Comparing the thunks shows that the lookup ended at Object.prototype and not at another
        // function with the same name.
        EXPECT_EQ(fn.AsThunk(), valueOf.AsThunk()) << which;
        ASSERT_TRUE(Invoke(fn, klass, out)) << which;
        EXPECT_EQ(out.AsObject(), klass.AsObject()) << which;
        EXPECT_EQ(Get(Obj(klass), "toLocaleString").GetKind(), AS3Value::kThunk) << which;
    }
}

TEST_F(ObjectClassTest, PrototypeFunctionsAreHiddenFromForIn) {
    AS3Object* proto = ClassOf(VM::kClassObject)->GetPrototype();
    // The first step already gives 0, the end of the walk. The loop below shows that the functions
    // exist all the same, so they are hidden and not absent.
    EXPECT_EQ(proto->GetNextPropertyIndex(0), 0u);
    for (const char* name : {"hasOwnProperty", "propertyIsEnumerable", "setPropertyIsEnumerable",
                             "isPrototypeOf", "toString", "toLocaleString", "valueOf"})
        EXPECT_EQ(Get(proto, name).GetKind(), AS3Value::kThunk) << name;
    EXPECT_EQ(Get(proto, "constructor").AsObject(), ClassOf(VM::kClassObject));
}

TEST_F(ObjectClassTest, HasOwnPropertyAndIsPrototypeOf) {
    AS3Value o = NewObject();
    // Flags of 0 make an ordinary property, visible to for-in and to propertyIsEnumerable.
    Obj(o)->SetDynamicProperty(Str("own"), AS3Value(int32_t(1)), 0);
    EXPECT_TRUE(Run("hasOwnProperty", o, {AS3Value(Str("own"))}).AsBool());
    EXPECT_FALSE(Run("hasOwnProperty", o, {AS3Value(Str("toString"))}).AsBool()); // a prototype property
    // A number finds "constructor" through its class prototype, so it is not its own property. A
    // primitive receiver gives an answer here, not an error.
    EXPECT_FALSE(Run("hasOwnProperty", AS3Value(3.5), {AS3Value(Str("constructor"))}).AsBool());

    AS3Value objectProto(ClassOf(VM::kClassObject)->GetPrototype());
    EXPECT_TRUE(Run("isPrototypeOf", objectProto, {o}).AsBool());
    EXPECT_FALSE(Run("isPrototypeOf", o, {objectProto}).AsBool());
    // An undefined argument is a valid one and gives false. Leaving the argument out is an error,
    // as the table below checks.
    EXPECT_FALSE(Run("isPrototypeOf", objectProto, {AS3Value()}).AsBool());

    // Each row gives one way to fail. A null or undefined receiver gives 1009, a missing argument
    // 1063, and changing the flag of a property that isn't dynamic 1056.
    struct Case {
        const char* function;
        AS3Value self;
        bool withArgument;
        ErrorClass cls;
        int32_t id;
    } errors[] = {
        {"hasOwnProperty", AS3Value(), true, ErrorClass::kTypeError, 1009},
        {"hasOwnProperty", Null(), true, ErrorClass::kTypeError, 1009},
        {"hasOwnProperty", o, false, ErrorClass::kArgumentError, 1063},
        {"isPrototypeOf", Null(), true, ErrorClass::kTypeError, 1009},
        {"isPrototypeOf", o, false, ErrorClass::kArgumentError, 1063},
        {"propertyIsEnumerable", o, false, ErrorClass::kArgumentError, 1063},
        {"setPropertyIsEnumerable", o, false, ErrorClass::kArgumentError, 1063},
        {"setPropertyIsEnumerable", AS3Value(1.0), true, ErrorClass::kTypeError, 1009},
        {"setPropertyIsEnumerable", o, true, ErrorClass::kReferenceError, 1056}, // not a dynamic property
    };
    for (Case& c : errors) {
        if (c.withArgument)
            EXPECT_EQ(Text(Run(c.function, c.self, {AS3Value(Str("missing"))})), "raised") << c.function;
        else
            EXPECT_EQ(Text(Run(c.function, c.self, {})), "raised") << c.function;
        // The class can be read only while the exception is pending, so it comes before TakeError.
        // Taking the error also leaves the VM ready for the next row.
        EXPECT_EQ(vm->GetPendingErrorClass(), c.cls) << c.function;
        EXPECT_EQ(TakeError(), c.id) << c.function;
    }
}

TEST_F(ObjectClassTest, EnumerabilityOfPropertiesIsReadAndSet) {
    AS3Value o = NewObject();
    Obj(o)->SetDynamicProperty(Str("a"), AS3Value(int32_t(1)), 0);
    Obj(o)->SetDynamicProperty(Str("b"), AS3Value(int32_t(2)), 0);
    EXPECT_TRUE(Run("propertyIsEnumerable", o, {AS3Value(Str("a"))}).AsBool());
    EXPECT_FALSE(Run("propertyIsEnumerable", o, {AS3Value(Str("nope"))}).AsBool());

    // The function's own result is not looked at. Its effect is read back with
    // propertyIsEnumerable and with the for-in walk.
    Run("setPropertyIsEnumerable", o, {AS3Value(Str("a")), AS3Value(false)});
    EXPECT_FALSE(Run("propertyIsEnumerable", o, {AS3Value(Str("a"))}).AsBool());
    // for-in now yields only b, and a keeps its value.
    uint32_t i = Obj(o)->GetNextPropertyIndex(0);
    AS3Value name;
    Obj(o)->GetNextPropertyName(name, i);
    EXPECT_EQ(Text(name), "b");
    EXPECT_EQ(Obj(o)->GetNextPropertyIndex(i), 0u);
    // Hiding a property affects enumeration alone, and an ordinary read still finds the value 1.
    EXPECT_EQ(Get(Obj(o), "a").AsInt(), 1);
    Run("setPropertyIsEnumerable", o, {AS3Value(Str("a"))}); // flag defaults to true
    EXPECT_TRUE(Run("propertyIsEnumerable", o, {AS3Value(Str("a"))}).AsBool());

    AS3Value array;
    ASSERT_TRUE(ClassOf(VM::kClassArray)->Construct(array, 0, nullptr));
    // Only elements that are there are own enumerable properties (the language's 15.2.4.7).
    EXPECT_FALSE(Run("propertyIsEnumerable", array, {AS3Value(Str("0"))}).AsBool());
    EXPECT_FALSE(Run("propertyIsEnumerable", array, {AS3Value(int32_t(5))}).AsBool());
    // Storing under the name "0" fills element 0 of the array. It is then found by the string "0"
    // as well as by the integer 0.
    ASSERT_TRUE(Obj(array)->SetProperty(Name("0"), AS3Value(int32_t(1))));
    EXPECT_TRUE(Run("propertyIsEnumerable", array, {AS3Value(Str("0"))}).AsBool());
    EXPECT_TRUE(Run("propertyIsEnumerable", array, {AS3Value(int32_t(0))}).AsBool());
    // "01" is not the text of an index: 1 would be written "1". It is taken as an ordinary name,
    // which the array doesn't have.
    EXPECT_FALSE(Run("propertyIsEnumerable", array, {AS3Value(Str("01"))}).AsBool());

    AS3Value ns;
    // A namespace is neither a plain object nor a primitive with a property table, yet its uri
    // counts as enumerable, in line with its for-in positions.
    ns.SetNamespace(vm->GetPublicNamespace());
    EXPECT_TRUE(Run("propertyIsEnumerable", ns, {AS3Value(Str("uri"))}).AsBool());
    EXPECT_FALSE(Run("propertyIsEnumerable", ns, {AS3Value(Str("other"))}).AsBool());
    EXPECT_FALSE(Run("propertyIsEnumerable", AS3Value(2.0), {AS3Value(Str("a"))}).AsBool());
}

// Rows of the Object members on declared members, primitives and class objects, each answer
// worked from the member's rule: declared members count as own, only variables are enumerable,
// isPrototypeOf walks the value's class chain.
TEST_F(ObjectClassTest, MembersOnDeclaredMembersPrimitivesAndClassObjects) {
    Class* objectClass = ClassOf(VM::kClassObject);
    AS3Value out, undefined;
    ASSERT_TRUE(objectClass->Construct(out, 0, nullptr)); // no argument: a new plain object
    EXPECT_EQ(Obj(out)->GetTraits(), vm->GetObjectInstanceTraits());
    // An explicit undefined gives a new plain object, like null and like no argument at all.
    ASSERT_TRUE(objectClass->Construct(out, 1, &undefined));
    ASSERT_TRUE(out.IsObject() && out.AsObject());
    EXPECT_EQ(Obj(out)->GetTraits(), vm->GetObjectInstanceTraits());

    // Raising an error and keeping the pending value is a short way to get a real Error object.
    // The exception is cleared right after that, or the calls below would start with one pending.
    vm->ThrowError(ErrorClass::kTypeError, 1009);
    AS3Value error = vm->GetPendingException();
    vm->ClearException();
    ASSERT_TRUE(error.IsObject() && error.AsObject());
    AS3Value array;
    ASSERT_TRUE(ClassOf(VM::kClassArray)->Construct(array, 0, nullptr));
    // own and enumerable are separate answers. An error's errorID is a getter, so it is its own
    // but not enumerable, while message is a variable and is both.
    struct Row {
        const char* what;
        AS3Value self;
        const char* name;
        bool own;
        bool enumerable;
    } rows[] = {
        {"a declared variable", error, "message", true, true},
        {"a declared getter", error, "errorID", true, false},
        {"a declared method", error, "getStackTrace", true, false},
        {"a prototype function", error, "toString", false, false},
        {"an Array's length getter", array, "length", true, false},
        {"a String's length getter", AS3Value(Str("abc")), "length", true, false},
        // A primitive's methods are its class prototype's (the language's 15.5.4), not its own.
        {"a String's split method", AS3Value(Str("abc")), "split", false, false},
        {"a Number's toFixed method", AS3Value(2.5), "toFixed", false, false},
    };
    // Both functions are asked about the same receiver and name, so each row shows where the two
    // rules part.
    for (Row& r : rows) {
        EXPECT_EQ(Run("hasOwnProperty", r.self, {AS3Value(Str(r.name))}).AsBool(), r.own) << r.what;
        EXPECT_EQ(Run("propertyIsEnumerable", r.self, {AS3Value(Str(r.name))}).AsBool(), r.enumerable)
            << r.what;
    }

    // isPrototypeOf walks from the value's instance traits, for primitives too.
    AS3Value objectProto(objectClass->GetPrototype()), arrayProto(ClassOf(VM::kClassArray)->GetPrototype());
    // 5.5 has no prototype link of its own. The walk starts at the Number class and reaches
    // Object.prototype from there.
    EXPECT_TRUE(Run("isPrototypeOf", objectProto, {AS3Value(5.5)}).AsBool());
    EXPECT_TRUE(Run("isPrototypeOf", arrayProto, {array}).AsBool());
    EXPECT_FALSE(Run("isPrototypeOf", arrayProto, {NewObject()}).AsBool());
    // A prototype is not its own prototype. The walk starts one step above the value, so
    // Array.prototype does not meet itself.
    EXPECT_FALSE(Run("isPrototypeOf", arrayProto, {arrayProto}).AsBool());

    // A class object names its class; constructor links prototype and class both ways.
    EXPECT_EQ(Text(Run("toString", AS3Value(static_cast<AS3Object*>(ClassOf(VM::kClassArray))), {})),
              "[object Array]");
    EXPECT_EQ(Get(Obj(objectProto), "constructor").AsObject(), objectClass);
    EXPECT_EQ(Get(ClassOf(VM::kClassFunction)->GetPrototype(), "constructor").AsObject(),
              ClassOf(VM::kClassFunction));
    EXPECT_EQ(Get(objectClass, "prototype").AsObject(), objectProto.AsObject());
}

TEST_F(ObjectClassTest, ToStringNamesTheClass) {
    AS3Value array;
    ASSERT_TRUE(ClassOf(VM::kClassArray)->Construct(array, 0, nullptr));
    // The text names the class of the receiver. For a class object it names the class that object
    // stands for, so the Function class gives "[object Function]".
    EXPECT_EQ(Text(Run("toString", NewObject(), {})), "[object Object]");
    EXPECT_EQ(Text(Run("toString", array, {})), "[object Array]");
    EXPECT_EQ(Text(Run("toString", AS3Value(ClassOf(VM::kClassFunction)), {})), "[object Function]");
    EXPECT_EQ(Text(Run("toLocaleString", AS3Value(4.0), {})), "[object Number]");
    AS3Value thunk;
    thunk.SetThunk(&kTwoArgs);
    // rfind with position 0 can match only at the start, so this is a test for a leading text.
    // What follows the dash is left open.
    EXPECT_EQ(Text(Run("toString", thunk, {})).rfind("[object Function-", 0), 0u);
    AS3Value o = NewObject();
    EXPECT_EQ(Run("valueOf", o, {}).AsObject(), o.AsObject());
}

} // namespace

namespace {
// Gives a primitive, so a conversion that asks this function stops here with 7.
void AnswerSeven(VM&, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    result.SetInt(7);
}
void AnswerText(VM& vm, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    result.SetString(vm.GetStringManager().CreateFromCString("text"));
}
// Gives back the receiver. Called on an object it answers with an object, which a conversion can't
// use, so the other function has to be asked.
void AnswerObject(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    result = self;
}
const NativeMethodDesc kSevenDesc = {
    AnswerSeven, nullptr, "valueOf", nullptr, PackMethod(NativeMethodDesc::kMethod), nullptr};
const NativeMethodDesc kTextDesc = {
    AnswerText, nullptr, "toString", nullptr, PackMethod(NativeMethodDesc::kMethod), nullptr};
// The name in the descriptor plays no part in the lookup. This function is stored under "toString"
// and later under "valueOf", and those property keys decide.
const NativeMethodDesc kObjectDesc = {
    AnswerObject, nullptr, "x", nullptr, PackMethod(NativeMethodDesc::kMethod), nullptr};
} // namespace

TEST_F(ObjectClassTest, DefaultValueAsksValueOfAndToStringByHint) {
    AS3Value o = NewObject();
    AS3Value seven, text, self;
    seven.SetThunk(&kSevenDesc);
    text.SetThunk(&kTextDesc);
    self.SetThunk(&kObjectDesc);
    // Own properties are found before those of Object.prototype, so these two replace the
    // inherited functions for this object alone.
    Obj(o)->SetDynamicProperty(Str("valueOf"), seven, 0);
    Obj(o)->SetDynamicProperty(Str("toString"), text, 0);
    double d = 0;
    // Conversion to a number asks valueOf first. It answers 7, so toString is not needed.
    ASSERT_TRUE(o.ToNumber(d));
    EXPECT_EQ(d, 7);
    RIr::ASString s = strings.GetEmptyString();
    // Conversion to a string asks in the other order, so the same object gives "text" and not "7".
    ASSERT_TRUE(o.ToString(s));
    EXPECT_STREQ(s.ToCStr(), "text");
    // A String hint falls back to valueOf when toString answers an object.
    Obj(o)->SetDynamicProperty(Str("toString"), self, 0);
    // toString now answers with the object itself, so valueOf is asked next. Its 7 becomes the
    // string "7".
    ASSERT_TRUE(o.ToString(s));
    EXPECT_STREQ(s.ToCStr(), "7");
    // Neither answers a primitive: TypeError 1050.
    Obj(o)->SetDynamicProperty(Str("valueOf"), self, 0);
    // Both functions now give an object, and nothing is left to ask, so the conversion fails and
    // leaves the exception pending.
    EXPECT_FALSE(o.ToNumber(d));
    EXPECT_EQ(TakeError(), 1050);
    // A plain object takes Object.prototype.toString.
    AS3Value plain = NewObject();
    // The inherited valueOf gives the object itself, which is no primitive. The text therefore has
    // to come from the inherited toString.
    ASSERT_TRUE(plain.ToString(s));
    EXPECT_STREQ(s.ToCStr(), "[object Object]");
}
