// The error classes: errors the machine raises from C++, construction, members and prototypes,
// subclasses made outside the records, and receivers that are not errors.
#include <string>

#include <gtest/gtest.h>

#include "as3/classes/toplevel/object/ErrorClasses.h"
#include "as3/vm/object/ErrorInfo.h"
#include "as3/vm/interp/VMInterpreterHost.h"
#include "support/script/VMFixture.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using namespace Rediduduv::Test;

namespace {

// Adds helpers that make error objects and read them back as script would, by property name. An
// error from Make stays alive through the single member held, so the tests work on one such object
// at a time.
class ErrorClassesTest : public VMFixture {
protected:
    // Runs before the teardown of VMFixture, so that neither held nor a pending exception still
    // refers to an error object by then.
    ~ErrorClassesTest() override {
        held.SetUndefined();
        vm->ClearException();
    }

    // Goes from the class traits over the instance traits to the constructor, which is the class
    // object itself. Null when the machine has no traits for the class.
    Class* ClassOf(ErrorClass cls) {
        ClassTraits* t = vm->GetErrorClassTraits(cls);
        return t ? t->GetInstanceTraits()->GetConstructor() : nullptr;
    }
    // A new error of the class; the fixture holds it.
    AS3Object* Make(ErrorClass cls, uint32_t argc = 0, AS3Value* argv = nullptr) {
        // Each call overwrites held, so a pointer from an earlier Make must not be used after the
        // next one. Returns null when the class is missing or its constructor fails.
        Class* k = ClassOf(cls);
        EXPECT_NE(k, nullptr);
        if (!k || !k->Construct(held, argc, argv))
            return nullptr;
        return static_cast<AS3Object*>(held.AsObject());
    }
    // Converts through ToString, so it takes values that are not strings too; a test for a null
    // message has to ask the value itself.
    std::string Text(const AS3Value& v) {
        RIr::ASString s = strings.GetEmptyString();
        EXPECT_TRUE(v.ToString(s));
        return s.ToCStr();
    }
    // A missing property fails the test but does not stop it; the caller then gets whatever is
    // left in the fresh value.
    AS3Value Get(AS3Object* o, const char* name) {
        AS3Value out;
        EXPECT_TRUE(o->GetProperty(Name(name), out)) << name;
        return out;
    }
    std::string Call(AS3Object* o, const char* name) {
        AS3Value out;
        EXPECT_TRUE(o->CallProperty(Name(name), out, 0, nullptr)) << name;
        // The marker makes a wrong result type show up as a readable mismatch, instead of reading
        // a string node the value does not have.
        return out.IsString() ? out.AsStringNode()->chars : "<not a string>";
    }

    // Keeps the error made last alive while a test uses the raw pointer to it.
    AS3Value held;
};

// Each row is thrown from C++ and then checked twice: the machine's pending class and number
// first, then the error object as script sees it. Ids with text in the table, such as 1009, get it
// after the number; 1005 gives just "Error #1005".
TEST_F(ErrorClassesTest, MachineThrowsMakeErrorsOfEachClassWithIdAndMessage) {
    struct Case {
        ErrorClass cls;
        const char* name;
        int32_t id;
        // The message: the id and the table's text; the id alone without text or values.
        const char* message;
    };
    const Case cases[] = {
        {ErrorClass::kError, "Error", 1001, "Error #1001"},
        {ErrorClass::kArgumentError, "ArgumentError", 1063, "Error #1063"},
        {ErrorClass::kDefinitionError, "DefinitionError", 1115, "Error #1115"},
        {ErrorClass::kEvalError, "EvalError", 1066,
         "Error #1066: The form function('function body') is not supported."},
        {ErrorClass::kRangeError, "RangeError", 1005, "Error #1005"},
        {ErrorClass::kReferenceError, "ReferenceError", 1065, "Error #1065"},
        {ErrorClass::kSecurityError, "SecurityError", 2148, "Error #2148"},
        {ErrorClass::kSyntaxError, "SyntaxError", 1132, "Error #1132: Invalid JSON parse input."},
        {ErrorClass::kTypeError, "TypeError", 1009,
         "Error #1009: Cannot access a property or method of a null object reference."},
        {ErrorClass::kURIError, "URIError", 1052, "Error #1052"},
        {ErrorClass::kUninitializedError, "UninitializedError", 1, "Error #1"},
        {ErrorClass::kVerifyError, "VerifyError", 1014, "Error #1014"},
    };
    ClassTraits* errorTraits = vm->GetErrorClassTraits(ErrorClass::kError);
    ASSERT_NE(errorTraits, nullptr);
    for (const Case& c : cases) {
        vm->ThrowError(c.cls, c.id);
        ASSERT_TRUE(vm->IsExceptionPending()) << c.name;
        EXPECT_EQ(vm->GetPendingErrorClass(), c.cls);
        EXPECT_EQ(vm->GetPendingErrorNumber(), c.id);
        // The copy is taken before the exception is cleared, so the object lives on for the checks
        // below. Clearing at once also leaves the machine ready for the next row.
        AS3Value e = vm->GetPendingException();
        vm->ClearException();
        ASSERT_TRUE(e.IsObject() && e.AsObject()) << c.name;
        auto* o = static_cast<AS3Object*>(e.AsObject());
        const std::string message = c.message;
        EXPECT_STREQ(o->GetTraitsName().ToCStr(), c.name);
        EXPECT_TRUE(IsErrorInstance(o));
        // Error is in the table as well and passes as its own same class; the others pass as its
        // descendants.
        EXPECT_TRUE(o->GetTraits()->IsParentOrSame(errorTraits->GetInstanceTraits())) << c.name;
        EXPECT_EQ(Get(o, "errorID").AsInt(), c.id) << c.name;
        EXPECT_EQ(Text(Get(o, "message")), message);
        EXPECT_EQ(Text(Get(o, "name")), c.name);
        // The text is the class name, a colon and the message, and the message itself starts with
        // "Error #": row 1005 gives "RangeError: Error #1005".
        EXPECT_EQ(Call(o, "toString"), std::string(c.name) + ": " + message);
        // Each class is registered once, under its own name, and reused by later throws.
        EXPECT_EQ(vm->GetClassTraits(Name(c.name), vm->GetSystemDomain()), vm->GetErrorClassTraits(c.cls));
    }
    EXPECT_FALSE(vm->IsExceptionPending());
}

// MemoryError is not in the table above. Here its direct parent is checked by name, so a class
// placed between it and Error would show.
TEST_F(ErrorClassesTest, MemoryErrorIsTheClassOfFlashErrors) {
    vm->ThrowError(ErrorClass::kMemoryError, 1000);
    ASSERT_TRUE(vm->IsExceptionPending());
    EXPECT_EQ(vm->GetPendingErrorNumber(), 1000);
    AS3Value thrown = vm->GetPendingException();
    vm->ClearException();
    ASSERT_TRUE(thrown.IsObject());
    auto* error = static_cast<AS3Object*>(thrown.AsObject());
    ASSERT_TRUE(IsErrorInstance(error));
    EXPECT_STREQ(error->GetTraits()->GetName().ToCStr(), "MemoryError");
    EXPECT_STREQ(error->GetTraits()->GetParent()->GetName().ToCStr(), "Error");
    EXPECT_EQ(GetErrorId(error), 1000);
}

TEST_F(ErrorClassesTest, InterpreterErrorsAreMadeByTheMachine) {
    VMInterpreterHost host(*vm);
    AS3Value out;
    // The error object comes back in out, so it is checked there and not through the machine's
    // pending exception. The id travels in the ErrorInfo, and 1005 has no text, which leaves a
    // message of just the number.
    host.MakeError(ErrorClass::kRangeError, ErrorInfo(1005, strings), out);
    ASSERT_TRUE(out.IsObject() && out.AsObject());
    auto* o = static_cast<AS3Object*>(out.AsObject());
    EXPECT_STREQ(o->GetTraitsName().ToCStr(), "RangeError");
    EXPECT_EQ(GetErrorId(o), 1005);
    EXPECT_STREQ(GetErrorMessage(o).ToCStr(), "Error #1005");
}

// The first argument is the message and the second the id. Without them the message is empty and
// the id 0, and toString then gives the class name with no colon.
TEST_F(ErrorClassesTest, ConstructionFromArguments) {
    AS3Object* plain = Make(ErrorClass::kError);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(Text(Get(plain, "message")), "");
    EXPECT_EQ(Text(Get(plain, "name")), "Error");
    EXPECT_EQ(Get(plain, "errorID").AsInt(), 0);
    EXPECT_EQ(Call(plain, "toString"), "Error");

    AS3Value args[2] = {AS3Value(Str("bad")), AS3Value(int32_t(7))};
    AS3Object* range = Make(ErrorClass::kRangeError, 2, args);
    ASSERT_NE(range, nullptr);
    EXPECT_EQ(Get(range, "errorID").AsInt(), 7);
    EXPECT_EQ(Call(range, "toString"), "RangeError: bad");

    // null stores the null string; other values their string forms; the id converts to int.
    AS3Value nullArg;
    nullArg.SetNull();
    AS3Object* withNull = Make(ErrorClass::kError, 1, &nullArg);
    // Asks the value itself, since Text would turn null into a string and hide the difference.
    EXPECT_TRUE(Get(withNull, "message").IsNull());
    // Both arguments have the wrong type on purpose: the number 2.5 becomes the message "2.5" and
    // the string "42" the id 42.
    AS3Value converted[2] = {AS3Value(2.5), AS3Value(Str("42"))};
    AS3Object* numbers = Make(ErrorClass::kTypeError, 2, converted);
    EXPECT_EQ(Text(Get(numbers, "message")), "2.5");
    EXPECT_EQ(Get(numbers, "errorID").AsInt(), 42);
    // The conversion to int cuts toward zero: -3.9 gives -3, where rounding down would give -4.
    AS3Value negative[2] = {AS3Value(Str("m")), AS3Value(-3.9)};
    EXPECT_EQ(GetErrorId(Make(ErrorClass::kError, 2, negative)), -3);

    // Calling the class is constructing: one argument is a message, not a coercion.
    AS3Value called;
    AS3Value message(Str("called"));
    ASSERT_TRUE(ClassOf(ErrorClass::kURIError)->Call(AS3Value(), called, 1, &message));
    ASSERT_TRUE(called.IsObject() && called.AsObject());
    EXPECT_EQ(Call(static_cast<AS3Object*>(called.AsObject()), "toString"), "URIError: called");
    AS3Value none;
    // A call with no argument at all also makes a new error; a coercion would have nothing to
    // convert.
    ASSERT_TRUE(ClassOf(ErrorClass::kError)->Call(AS3Value(), none, 0, nullptr));
    EXPECT_TRUE(IsErrorInstance(static_cast<AS3Object*>(none.AsObject())));
}

// message and name are both writable, but only message feeds toString, which reads it anew at each
// call. The class part comes from the object's class, so renaming the error leaves it as
// TypeError.
TEST_F(ErrorClassesTest, MembersAndTheirText) {
    AS3Value arg(Str("m"));
    AS3Object* e = Make(ErrorClass::kTypeError, 1, &arg);
    ASSERT_NE(e, nullptr);
    // toString names the class, not the writable name variable.
    ASSERT_TRUE(e->SetProperty(Name("name"), AS3Value(Str("Renamed"))));
    EXPECT_EQ(Text(Get(e, "name")), "Renamed");
    EXPECT_EQ(Call(e, "toString"), "TypeError: m");
    ASSERT_TRUE(e->SetProperty(Name("message"), AS3Value(Str("changed"))));
    EXPECT_EQ(Call(e, "toString"), "TypeError: changed");
    // With an empty message the colon goes too, as for an error made without arguments.
    ASSERT_TRUE(e->SetProperty(Name("message"), AS3Value(Str(""))));
    EXPECT_EQ(Call(e, "toString"), "TypeError");

    // getStackTrace gives the four-letter text, not the null value.
    AS3Value trace;
    ASSERT_TRUE(e->CallProperty(Name("getStackTrace"), trace, 0, nullptr));
    ASSERT_TRUE(trace.IsString());
    EXPECT_FALSE(trace.IsNull());
    EXPECT_STREQ(trace.AsStringNode()->chars, "null");

    // The two class methods only raise Error 1001.
    Class* errorClass = ClassOf(ErrorClass::kError);
    // 1009 has text in the message table, so getting 1001 shows that the argument is not looked
    // up.
    AS3Value index(int32_t(1009));
    AS3Value out;
    for (const char* name : {"getErrorMessage", "throwError"}) {
        EXPECT_FALSE(errorClass->CallProperty(Name(name), out, 1, &index)) << name;
        EXPECT_EQ(vm->GetPendingErrorClass(), ErrorClass::kError);
        EXPECT_EQ(TakeError(), 1001) << name;
        // The failed call leaves the result value untouched; this holds for both names, as they
        // share one out.
        EXPECT_TRUE(out.IsUndefined());
    }
}

// Error's prototype is itself an error with id 0, while the prototype of a subclass is a plain
// object. Code that gets a prototype therefore cannot assume that it has error fields.
TEST_F(ErrorClassesTest, PrototypesOfErrorAndItsSubclasses) {
    Class* errorClass = ClassOf(ErrorClass::kError);
    AS3Object* proto = errorClass->GetPrototype();
    ASSERT_NE(proto, nullptr);
    EXPECT_TRUE(IsErrorInstance(proto));
    EXPECT_STREQ(GetErrorName(proto).ToCStr(), "Error");
    EXPECT_EQ(GetErrorId(proto), 0);
    DynAttrHash* table = proto->GetDynamicTable();
    for (const char* name : {"toString", "constructor"}) {
        // Find gives a negative position for a missing key. The ASSERT has to come before GetKey,
        // because the cast to unsigned would turn -1 into a huge index.
        int32_t pos = table->Find(Str(name).GetEntry());
        ASSERT_GE(pos, 0) << name;
        // Keeps the built-in members out of script loops over the prototype's properties.
        EXPECT_TRUE(table->GetKey(uint32_t(pos)).flags & DynAttrHash::kNotEnumerable) << name;
    }
    AS3Value ctor;
    ASSERT_TRUE(proto->GetProperty(Name("constructor"), ctor));
    EXPECT_EQ(ctor.AsObject(), errorClass);

    // A subclass's prototype is a plain object: Error's toString, the instance methods as
    // functions, and its own constructor.
    Class* typeClass = ClassOf(ErrorClass::kTypeError);
    AS3Object* typeProto = typeClass->GetPrototype();
    ASSERT_NE(typeProto, nullptr);
    EXPECT_FALSE(IsErrorInstance(typeProto));
    // Looks in the prototype's own table, so a function that is merely inherited would not satisfy
    // the check.
    EXPECT_GE(typeProto->GetDynamicTable()->Find(Str("toString").GetEntry()), 0);
    EXPECT_GE(typeProto->GetDynamicTable()->Find(Str("getStackTrace").GetEntry()), 0);
    ASSERT_TRUE(typeProto->GetProperty(Name("constructor"), ctor));
    EXPECT_EQ(ctor.AsObject(), typeClass);
    // Error's toString on a receiver that is not an error names its class and reads nothing.
    EXPECT_EQ(Call(typeProto, "toString"), "Object");

    // Each prototype's name is its class's name (the language's 15.11.4.2, 15.11.7.9), not
    // enumerable.
    const struct {
        ErrorClass which;
        const char* name;
    } names[] = {{ErrorClass::kError, "Error"},
                 {ErrorClass::kTypeError, "TypeError"},
                 {ErrorClass::kRangeError, "RangeError"},
                 {ErrorClass::kReferenceError, "ReferenceError"},
                 {ErrorClass::kSyntaxError, "SyntaxError"},
                 {ErrorClass::kEvalError, "EvalError"},
                 {ErrorClass::kURIError, "URIError"}};
    for (const auto& n : names) {
        AS3Object* p = ClassOf(n.which)->GetPrototype();
        ASSERT_NE(p, nullptr) << n.name;
        AS3Value name;
        ASSERT_TRUE(p->GetProperty(Name("name"), name)) << n.name;
        ASSERT_TRUE(name.IsString()) << n.name;
        EXPECT_EQ(Text(name), n.name);
        // The name need not be in the dynamic table, and there may be no table at all. Then -1
        // skips the flag check and only the text read above counts; where the entry does exist, it
        // must be hidden from enumeration.
        int32_t pos = p->GetDynamicTable() ? p->GetDynamicTable()->Find(Str("name").GetEntry()) : -1;
        if (pos >= 0) {
            EXPECT_TRUE(p->GetDynamicTable()->GetKey(uint32_t(pos)).flags & DynAttrHash::kNotEnumerable);
        }
    }
}

// A member that reads error fields has to check its receiver first, since script can reach it
// through an object of another class. Two ways are tried: a method held by a subclass prototype,
// and a getter called directly on a plain object.
TEST_F(ErrorClassesTest, MembersRefuseReceiversThatAreNotErrors) {
    // The functions a subclass prototype holds are bound to that plain object: calling them
    // raises TypeError 1034 instead of reading error fields it does not have.
    AS3Object* typeProto = ClassOf(ErrorClass::kTypeError)->GetPrototype();
    AS3Value out;
    EXPECT_FALSE(typeProto->CallProperty(Name("getStackTrace"), out, 0, nullptr));
    EXPECT_EQ(vm->GetPendingErrorClass(), ErrorClass::kTypeError);
    EXPECT_EQ(TakeError(), 1034);

    // errorID's getter on a plain object.
    InstanceTraits* it = vm->GetErrorClassTraits(ErrorClass::kError)->GetInstanceTraits();
    // Finds the accessor's slot by name and public namespace. Its valueIndex then picks the getter
    // function out of the method table, without running it as a normal property read would.
    int64_t slot = it->GetSlots().FindByNamespace(Str("errorID").GetEntry(), vm->GetPublicNamespace());
    ASSERT_GE(slot, 0);
    AS3Value getter;
    it->GetVTable()->GetMethodValue(getter, it->GetSlots().GetSlotInfo(slot).valueIndex);
    // Makes sure that the function itself was fetched and not the number it returns, as it is
    // called by hand below.
    ASSERT_EQ(getter.GetKind(), AS3Value::kThunk);
    AS3Value plain;
    New(vm->GetBuiltinClassTraits(VM::kClassObject), plain);
    // The plain object goes in as the receiver, which an ordinary property read could not arrange
    // because a plain object has no errorID.
    EXPECT_FALSE(vm->CallFunction(getter, plain, out, 0, nullptr));
    EXPECT_EQ(TakeError(), 1034);
    // The refusal comes before any result is written.
    EXPECT_TRUE(out.IsUndefined());
}

// A class derived from TypeError by other code has no entry among the machine's error classes, yet
// its instances must count as errors and carry their own class's name.
TEST_F(ErrorClassesTest, ClassesDerivedOutsideTheRecordsKeepTheirOwnName) {
    ClassTraits* typeTraits = vm->GetErrorClassTraits(ErrorClass::kTypeError);
    GCPtr<ClassTraits> mine;
    mine.Adopt(MakeClass("MyError", typeTraits, true));
    AS3Object* o = New(mine.Get(), held);
    ASSERT_NE(o, nullptr);
    EXPECT_TRUE(IsErrorInstance(o));
    // The super constructor call of a derived class.
    AS3Value args[2] = {AS3Value(Str("mine")), AS3Value(int32_t(5))};
    // Runs TypeError's constructor on an object that already exists and belongs to MyError. It
    // fills in message and id, but the name has to come from the object's own class: taken from
    // the running constructor, it would read TypeError.
    typeTraits->GetInstanceTraits()->RunConstructor(o, 2, args);
    EXPECT_EQ(Text(Get(o, "name")), "MyError");
    EXPECT_EQ(Get(o, "errorID").AsInt(), 5);
    EXPECT_EQ(Call(o, "toString"), "MyError: mine");
}

} // namespace
