// The texts of the errors the top-level classes raise: each message is "Error #N: " and the
// table's text with the raising site's names and counts filled in, never the bare number.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "as3/classes/vec/VectorClass.h"
#include "tests/as3/classes/toplevel/ToplevelFixture.h"

namespace Rediduduv {
namespace Test {
namespace {

using AS3::AS3Object;
using AS3::AS3Value;
using AS3::GCObject;

// Makes failing calls on a live machine and compares the whole message each one leaves pending.
// Every row pairs a closure that raises with the exact text expected, and the loop runs the
// closure, then takes the message. Taking it also clears the exception, so a row can't see the
// error of the row before. The closures hold the byte array and the two vectors by reference, so
// these must be built before the loop runs.
class ErrorTextsTest : public ToplevelFixture {
public:
    // The message of the pending error, or "(none)"; clears it.
    std::string TakeMessage() {
        // A row whose call raises nothing yields this text, so it fails with a readable
        // difference.
        if (!vm->IsExceptionPending())
            return "(none)";
        AS3Value e = vm->GetPendingException();
        // The value is read before the clear, and the clear comes before the property lookup, so
        // the lookup runs with nothing pending.
        vm->ClearException();
        // Script may throw any value, so a non-object or a null object is answered here, ahead of
        // the cast below.
        if (!e.IsObject() || !e.AsObject())
            return "(not an error)";
        AS3Value message;
        static_cast<AS3Object*>(e.AsObject())->GetProperty(Name("message"), message);
        return Text(message);
    }
    // The prototype function name of class cls called on self.
    void CallPrototype(const char* cls, const char* name, const AS3Value& self,
                       std::vector<AS3Value> args = {}) {
        // The function is fetched from the class's prototype and called with a self of the
        // caller's choice. That is how a String reaches Number.prototype.valueOf; a lookup on the
        // String itself would start from its own class.
        AS3Value proto = Get(ClassValue(cls), "prototype");
        AS3Value fn = Get(proto, name), out;
        vm->CallFunction(fn, self, out, uint32_t(args.size()), args.data());
    }
    AS3Value NewOf(AS3::VM::BuiltinClass c) {
        AS3Value v;
        vm->GetBuiltinClassTraits(c)->GetInstanceTraits()->GetConstructor()->Construct(v, 0, nullptr);
        return v;
    }
};

TEST_F(ErrorTextsTest, RaiseSitesFillTheirTexts) {
    AS3Value bytes, byteArrayClass = ClassValue("ByteArray", "flash.utils");
    ASSERT_TRUE(byteArrayClass.IsObject() && byteArrayClass.AsObject());
    static_cast<AS3Object*>(byteArrayClass.AsObject())->Construct(bytes, 0, nullptr);
    AS3Value ints = NewOf(AS3::VM::kClassVectorInt);
    AS3Value arrayClass = ClassValue("Array"), arrays;
    // Array is the single type argument, giving the class traits of Vector.<Array>. The instance
    // is then built through the same chain of traits and constructor that NewOf uses for a
    // built-in class.
    AS3::ClassTraits* arrayVector = AS3::ApplyVectorTypeArgument(*vm, 1, &arrayClass);
    ASSERT_TRUE(arrayVector);
    arrayVector->GetInstanceTraits()->GetConstructor()->Construct(arrays, 0, nullptr);
    struct Row {
        const char* label;
        std::function<void()> raise;
        const char* message;
    } rows[] = {
        {"Number.prototype.valueOf on a String", [&] { CallPrototype("Number", "valueOf", S("x")); },
         "Error #1004: Method Number.prototype.valueOf was invoked on an incompatible object."},
        {"int.prototype.toString on a String", [&] { CallPrototype("int", "toString", S("x")); },
         "Error #1004: Method int.prototype.toString was invoked on an incompatible object."},
        {"uint.prototype.valueOf on true", [&] { CallPrototype("uint", "valueOf", AS3Value(true)); },
         "Error #1004: Method uint.prototype.valueOf was invoked on an incompatible object."},
        {"Boolean.prototype.toString on 1", [&] { CallPrototype("Boolean", "toString", I(1)); },
         "Error #1004: Method Boolean.prototype.toString was invoked on an incompatible object."},
        {"new Array(-1)", [&] { Construct("Array", {I(-1)}); },
         "Error #1005: Array index is not a positive integer (-1)."},
        {"new Array(1.5)", [&] { Construct("Array", {N(1.5)}); },
         "Error #1005: Array index is not a positive integer (1.5)."},
        {"String.prototype.toString on a Number", [&] { CallPrototype("String", "toString", N(1.5)); },
         "Error #1058: Illegal operand type: Number must be String."},
        {"ByteArray endian = 'middle'", [&] { Set(bytes, "endian", S("middle")); },
         "Error #1508: The value specified for argument endian is invalid."},
        {"ByteArray readMultiByte(1, 'US-ASCII')",
         [&] {
             // The byte array is still empty, yet asking for one byte gives the charSet error, so
             // the row also pins that the name is judged before the length.
             Call(bytes, "readMultiByte", {I(1), S("US-ASCII")});
         },
         "Error #1508: The value specified for argument charSet is invalid."},
        {"ByteArray writeUTFBytes(null)",
         [&] { Call(bytes, "writeUTFBytes", {AS3Value((GCObject*)nullptr)}); },
         "Error #1507: Argument value cannot be null."},
        {"ByteArray objectEncoding = 2", [&] { Set(bytes, "objectEncoding", I(2)); },
         "Error #1058: Illegal operand type: objectEncoding must be 0 or 3."},
        {"Vector.<int>[2] of an empty vector",
         [&] {
             AS3Value out;
             AS3::VectorInstance::FromValue(ints)->GetProperty(Name("2"), out);
         },
         "Error #1125: The index 2 is out of range 0."},
        {"Vector.<Array>.push(5)", [&] { Call(arrays, "push", {I(5)}); },
         "Error #1034: Type Coercion failed: cannot convert 5 to Array."},
        {"Vector.<int>.sort()", [&] { Call(ints, "sort"); },
         "Error #1063: Argument count mismatch on __AS3__.vec::Vector$int/sort(). Expected 1, got 0."},
        {"setTimeout(f)", [&] { Global("setTimeout", {I(1)}, "flash.utils"); },
         "Error #1063: Argument count mismatch on global/setTimeout(). Expected 2, got 1."},
    };
    for (const Row& row : rows) {
        // Raise first, then take the message: the expectation doesn't stop the loop, so one wrong
        // text still lets the later rows run, and the label tells which row failed.
        row.raise();
        EXPECT_EQ(TakeMessage(), row.message) << row.label;
    }
}

} // namespace
} // namespace Test
} // namespace Rediduduv
