// Number, int, uint and Boolean member by member: constants, construction, call and coercion,
// toString in every radix, toFixed, toExponential and toPrecision with their counts, valueOf,
// the receiver checks and the prototype objects. Answers worked by hand from the language.
#include <limits>

#include "tests/as3/classes/toplevel/MemberTable.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using namespace Rediduduv::Test;

namespace {

// Builds tables of script operations on Number, int, uint and Boolean and hands them to Run with
// the wanted number, text, boolean or error. The helpers only wrap an operation in a lambda:
// constants, construction, calls, coercions and prototype functions are carried out when the row
// is run, not when it is written. The lambdas keep their argument values by copy but class and
// method names as bare pointers, so those names must outlive the run, as string literals do.
class NumberMemberTable : public MemberTableFixture {
public:
    // The parameter type selects the unsigned kind even for small numbers, so U(7) exercises
    // uint's methods and not int's.
    AS3Value U(uint32_t u) { return AS3Value(u); }
    AS3Value B(bool b) {
        AS3Value v;
        v.SetBool(b);
        return v;
    }
    // The label is joined into a std::string of its own, as in "Number.NaN", while the lambda
    // keeps the two pointers and looks the constant up on the class object.
    Row Const(const char* cls, const char* name, Want want) {
        return {std::string(cls) + "." + name, [this, cls, name] { return Get(ClassValue(cls), name); },
                want};
    }
    // The args are captured by value because the braced list written in the table is gone once
    // this helper returns. A construction that fails still returns a value here; rows such as new
    // Number(1, 2) state the error in want.
    Row New(std::string label, const char* cls, std::vector<AS3Value> args, Want want) {
        return {std::move(label), [this, cls, args] { return Construct(cls, args); }, want};
    }
    // Kept apart from New because calling a class and constructing it are separate entries into
    // the runtime. Number(1, 2) appears through both, each time with error 1063.
    Row CallK(std::string label, const char* cls, std::vector<AS3Value> args, Want want) {
        return {std::move(label), [this, cls, args] { return CallClass(cls, args); }, want};
    }
    // Goes straight to the class's traits, the conversion a typed slot applies, and so calls
    // neither the class nor its constructor. Coerce's result is not looked at: the row is judged
    // by what is in out, which starts as undefined.
    Row Coerce(std::string label, const char* cls, AS3Value v, Want want) {
        return {std::move(label),
                [this, cls, v] {
                    AS3Value k = ClassValue(cls), out;
                    auto* t = static_cast<ClassTraits*>(static_cast<AS3Object*>(k.AsObject())->GetTraits());
                    t->Coerce(v, out);
                    return out;
                },
                want};
    }
    // A method of the class's prototype object applied to another receiver.
    Row Proto(std::string label, const char* cls, const char* method, AS3Value self,
              std::vector<AS3Value> args, Want want) {
        // The function is read from the named class's prototype and not from the receiver, so the
        // receiver's class has no say in which function runs. That is how int's toString can be
        // applied to a uint, or Number's valueOf to a String.
        return {std::move(label),
                [this, cls, method, self, args] {
                    AS3Value fn = Get(Get(ClassValue(cls), "prototype"), method), out;
                    // The lambda's copy of args is const, since a lambda's captures are const
                    // unless it is mutable, and CallFunction takes a non-const pointer; hence the
                    // const_cast. With no arguments the count is 0 and data() may be null.
                    vm->CallFunction(fn, self, out, uint32_t(args.size()),
                                     const_cast<AS3Value*>(args.data()));
                    // The bool of CallFunction is dropped and out is returned in either case, so a
                    // row that expects 1004 or 1034 needs its error told by want.
                    return out;
                },
                want};
    }
};

// Conversions to int and uint drop the fraction first and then wrap modulo 2^32. int(4294967301)
// is 2^32 + 5 and gives 5; int(2147483648) lands on the sign bit and gives -2147483648; uint(1e10)
// is 10000000000 - 2 * 4294967296 = 1410065408; uint(-1.5) becomes -1 and then 4294967295. NaN and
// the infinities have no remainder and give 0.
TEST_F(NumberMemberTable, ConstantsConstructionAndCoercion) {
    const double inf = std::numeric_limits<double>::infinity();
    // Strings are trimmed before they are read: " 0x10 " is 16 and blanks alone are 0, but the
    // unfinished exponent in "1e" makes the whole text NaN. Boolean looks only at whether a string
    // is empty, so "false" is true. Undefined and null differ for a Number slot: NaN against 0.
    // The null is a cast GCObject pointer, which names the constructor wanted.
    Run({
        Const("Number", "NaN", WNum(NAN)),
        Const("Number", "NEGATIVE_INFINITY", WNum(-inf)),
        Const("Number", "POSITIVE_INFINITY", WNum(inf)),
        // The smallest normal double, not the smallest subnormal.
        Const("Number", "MIN_VALUE", WNum(4.9406564584124654e-324)),
        Const("Number", "MAX_VALUE", WNum(1.7976931348623157e308)),
        Const("int", "MIN_VALUE", WNum(-2147483648.0)),
        Const("int", "MAX_VALUE", WNum(2147483647.0)),
        Const("uint", "MIN_VALUE", WNum(0)),
        Const("uint", "MAX_VALUE", WNum(4294967295.0)),

        New("new Number()", "Number", {}, WNum(0)),
        New("new Number('12.5')", "Number", {S("12.5")}, WNum(12.5)),
        New("new Number(' 0x10 ')", "Number", {S(" 0x10 ")}, WNum(16)),
        New("new Number('1e')", "Number", {S("1e")}, WNum(NAN)),
        // A string's zero keeps its sign, also after an underflow (the language's 9.3.1).
        New("new Number('-0')", "Number", {S("-0")}, WNum(-0.0)),
        New("new Number(' -1e-2000 ')", "Number", {S(" -1e-2000 ")}, WNum(-0.0)),
        New("new Number('1e-2000')", "Number", {S("1e-2000")}, WNum(0.0)),
        New("new Number('  ')", "Number", {S("  ")}, WNum(0.0)),
        New("new Number(undefined)", "Number", {AS3Value()}, WNum(NAN)),
        New("new Number(1, 2)", "Number", {I(1), I(2)}, WErr(1063)),
        CallK("Number(1, 2)", "Number", {I(1), I(2)}, WErr(1063)),
        CallK("Number(true)", "Number", {B(true)}, WNum(1)),
        New("new int()", "int", {}, WNum(0)),
        CallK("int(7.9, 2)", "int", {N(7.9), I(2)}, WNum(7)),
        CallK("int(-7.9)", "int", {N(-7.9)}, WNum(-7)),
        CallK("int(4294967301)", "int", {N(4294967301.0)}, WNum(5)),
        CallK("int(2147483648)", "int", {N(2147483648.0)}, WNum(-2147483648.0)),
        CallK("int(NaN)", "int", {N(NAN)}, WNum(0)),
        CallK("int(-Infinity)", "int", {N(-inf)}, WNum(0)),
        CallK("uint(-1)", "uint", {I(-1)}, WNum(4294967295.0)),
        CallK("uint(-1.5)", "uint", {N(-1.5)}, WNum(4294967295.0)),
        CallK("uint(1e10)", "uint", {N(1e10)}, WNum(1410065408.0)),
        New("new uint()", "uint", {}, WNum(0)),
        CallK("Boolean()", "Boolean", {}, WBool(false)),
        CallK("Boolean('x', 0)", "Boolean", {S("x"), I(0)}, WBool(true)),
        New("new Boolean('')", "Boolean", {S("")}, WBool(false)),
        New("new Boolean(NaN)", "Boolean", {N(NAN)}, WBool(false)),
        New("new Boolean('false')", "Boolean", {S("false")}, WBool(true)),

        Coerce("Number slot <- '2.5'", "Number", S("2.5"), WNum(2.5)),
        Coerce("Number slot <- undefined", "Number", AS3Value(), WNum(NAN)),
        Coerce("Number slot <- null", "Number", AS3Value((GCObject*)nullptr), WNum(0)),
        Coerce("int slot <- -7.9", "int", N(-7.9), WNum(-7)),
        Coerce("int slot <- '0x7fffffff'", "int", S("0x7fffffff"), WNum(2147483647.0)),
        Coerce("uint slot <- -1", "uint", I(-1), WNum(4294967295.0)),
        Coerce("Boolean slot <- ''", "Boolean", S(""), WBool(false)),
        Coerce("Boolean slot <- 3", "Boolean", N(3), WBool(true)),
        Coerce("Boolean slot <- -0", "Boolean", N(-0.0), WBool(false)),
    });
}

// The radix goes through a 32-bit conversion before its range check: 16.9 counts as 16 and
// 4294967312, which is 2^32 + 16, also as 16, while NaN becomes 0 and raises 1003. Undefined
// stands for the default of ten, but an explicit 0 is an error.
TEST_F(NumberMemberTable, ToStringInEveryRadix) {
    const double inf = std::numeric_limits<double>::infinity();
    // In a radix other than ten a Number is reduced to 32 bits too, so 4294967301 in base 16 is
    // "5" and 16.5 in base 17 is "g". NaN and the infinities must be answered by name before that
    // step, or they would print as 0. A negative value is a minus sign and its magnitude: -1295 is
    // -(35 * 36 + 35), "-zz". For the least int the magnitude 2147483648 fits only an unsigned
    // type.
    Run({
        M("(123).toString()", N(123), "toString", {}, WText("123")),
        M("(0.1).toString()", N(0.1), "toString", {}, WText("0.1")),
        M("(-0).toString()", N(-0.0), "toString", {}, WText("0")),
        M("(1e21).toString()", N(1e21), "toString", {}, WText("1e+21")),
        M("(1.5e-7).toString()", N(1.5e-7), "toString", {}, WText("1.5e-7")),
        M("(0.000015).toString()", N(0.000015), "toString", {}, WText("0.000015")),
        M("(5).toString(undefined)", N(5), "toString", {AS3Value()}, WText("5")),
        M("(255).toString(16.9)", N(255), "toString", {N(16.9)}, WText("ff")),
        M("(5).toString(-1)", N(5), "toString", {I(-1)}, WErr(1003)),
        M("(5).toString(1)", N(5), "toString", {I(1)}, WErr(1003)),
        M("(5).toString(37)", N(5), "toString", {I(37)}, WErr(1003)),
        M("(5).toString(0)", N(5), "toString", {I(0)}, WErr(1003)),
        M("(5).toString(NaN)", N(5), "toString", {N(NAN)}, WErr(1003)),
        M("(3.7).toString(2)", N(3.7), "toString", {I(2)}, WText("11")),
        M("(4294967301).toString(16)", N(4294967301.0), "toString", {I(16)}, WText("5")),
        M("NaN.toString(2)", N(NAN), "toString", {I(2)}, WText("NaN")),
        M("Infinity.toString(16)", N(inf), "toString", {I(16)}, WText("Infinity")),
        M("(-Infinity).toString(36)", N(-inf), "toString", {I(36)}, WText("-Infinity")),
        M("(-255).toString(2)", N(-255), "toString", {I(2)}, WText("-11111111")),
        M("(35).toString(36)", N(35), "toString", {I(36)}, WText("z")),
        M("(16.5).toString(17)", N(16.5), "toString", {I(17)}, WText("g")),
        M("(-2147483648).toString(16)", N(-2147483648.0), "toString", {I(16)}, WText("-80000000")),
        M("(2.5).toLocaleString()", N(2.5), "toLocaleString", {}, WText("2.5")),
        M("(255).toLocaleString(16)", N(255), "toLocaleString", {I(16)}, WText("ff")),

        M("int 255 toString(16)", I(255), "toString", {I(16)}, WText("ff")),
        M("int -255 toString(2)", I(-255), "toString", {I(2)}, WText("-11111111")),
        M("int min toString(16)", I(-2147483647 - 1), "toString", {I(16)}, WText("-80000000")),
        M("int 10 toString()", I(10), "toString", {}, WText("10")),
        M("int -10 toString(10)", I(-10), "toString", {I(10)}, WText("-10")),
        M("int 0 toString(2)", I(0), "toString", {I(2)}, WText("0")),
        M("int 5 toString(1)", I(5), "toString", {I(1)}, WErr(1003)),
        // int and uint write radixes 2 to 16 only.
        M("int 16 toString(17)", I(16), "toString", {I(17)}, WText("g")),
        M("uint 35 toString(36)", U(35), "toString", {I(36)}, WText("z")),
        M("int -1295 toString(36)", I(-1295), "toString", {I(36)}, WText("-zz")),
        M("int 5 toString(37)", I(5), "toString", {I(37)}, WErr(1003)),
        M("int 15 toString(16)", I(15), "toString", {I(16)}, WText("f")),
        M("int 5 toString(-1)", I(5), "toString", {I(-1)}, WErr(1003)),
        M("int 255 toString(4294967312)", I(255), "toString", {N(4294967312.0)}, WText("ff")),
        M("int 5 toString(37)", I(5), "toString", {I(37)}, WErr(1003)),
        M("uint max toString(16)", U(4294967295u), "toString", {I(16)}, WText("ffffffff")),
        M("uint max toString(2)", U(4294967295u), "toString", {I(2)},
          WText("11111111111111111111111111111111")),
        M("uint max toString()", U(4294967295u), "toString", {}, WText("4294967295")),
        M("uint 8 toString(8)", U(8), "toString", {I(8)}, WText("10")),
    });
}

// Rounding works on the double's exact value, not on the decimal written in the source. 1.005 is
// stored slightly below itself and gives "1.00", and 1.45 likewise gives "1.4"; 2.5 is exact, a
// true half, and goes up to "3". The sign is set aside first, so -1.5 becomes "-2" and not "-1" as
// Math.round would have it. From 1e21 on toFixed falls back to the number's ordinary text.
TEST_F(NumberMemberTable, FixedExponentialPrecision) {
    const double inf = std::numeric_limits<double>::infinity();
    // toPrecision chooses its form by the decimal exponent e and the precision p: exponential when
    // e < -6 or e >= p. 0.0000123 has e = -5 and stays "0.000012"; 0.000000123 has e = -7 and
    // becomes "1.2e-7". The exponent must be taken after rounding: 99.99 to two digits rounds to
    // 100, which lifts e from 1 to 2 and turns the answer into "1.0e+2". Digit counts wrap as the
    // radix does, so 4294967298 means 2.
    Run({
        M("(2.5).toFixed()", N(2.5), "toFixed", {}, WText("3")),
        M("(2.5).toFixed(0)", N(2.5), "toFixed", {I(0)}, WText("3")),
        M("(1.005).toFixed(2)", N(1.005), "toFixed", {I(2)}, WText("1.00")),
        M("(1.45).toFixed(1)", N(1.45), "toFixed", {I(1)}, WText("1.4")),
        M("(-1.5).toFixed(0)", N(-1.5), "toFixed", {I(0)}, WText("-2")),
        M("(0).toFixed(2)", N(0), "toFixed", {I(2)}, WText("0.00")),
        M("(0.000001).toFixed(3)", N(0.000001), "toFixed", {I(3)}, WText("0.000")),
        M("(1e21).toFixed(2)", N(1e21), "toFixed", {I(2)}, WText("1e+21")),
        M("(123.456).toFixed(20)", N(123.456), "toFixed", {I(20)}, WText("123.45600000000000306954")),
        M("(5).toFixed(21)", N(5), "toFixed", {I(21)}, WErr(1002)),
        M("(5).toFixed(-1)", N(5), "toFixed", {I(-1)}, WErr(1002)),
        M("(5).toFixed(4294967298)", N(5), "toFixed", {N(4294967298.0)}, WText("5.00")),
        M("int 7 toFixed(1)", I(7), "toFixed", {I(1)}, WText("7.0")),
        M("uint 7 toFixed(2)", U(7), "toFixed", {I(2)}, WText("7.00")),
        M("NaN.toFixed(2)", N(NAN), "toFixed", {I(2)}, WText("NaN")),
        M("Infinity.toFixed(2)", N(inf), "toFixed", {I(2)}, WText("Infinity")),

        M("(15).toExponential(2)", N(15), "toExponential", {I(2)}, WText("1.50e+1")),
        // No digit count is 0 digits, as the reference player answers.
        M("(15).toExponential()", N(15), "toExponential", {}, WText("2e+1")),
        M("(0).toExponential(2)", N(0), "toExponential", {I(2)}, WText("0.00e+0")),
        M("(-0.00015).toExponential(1)", N(-0.00015), "toExponential", {I(1)}, WText("-1.5e-4")),
        M("(123456).toExponential(20)", N(123456), "toExponential", {I(20)},
          WText("1.23456000000000000000e+5")),
        M("(5).toExponential(21)", N(5), "toExponential", {I(21)}, WErr(1002)),
        M("(5).toExponential(-1)", N(5), "toExponential", {I(-1)}, WErr(1002)),
        M("int 15 toExponential(1)", I(15), "toExponential", {I(1)}, WText("1.5e+1")),
        M("NaN.toExponential(2)", N(NAN), "toExponential", {I(2)}, WText("NaN")),
        M("-Infinity.toExponential()", N(-inf), "toExponential", {}, WText("-Infinity")),

        M("(0.000123).toPrecision(2)", N(0.000123), "toPrecision", {I(2)}, WText("0.00012")),
        M("(123.456).toPrecision(2)", N(123.456), "toPrecision", {I(2)}, WText("1.2e+2")),
        M("(123.456).toPrecision(3)", N(123.456), "toPrecision", {I(3)}, WText("123")),
        // Only significant digits: trailing zeros and a bare point go.
        M("(1).toPrecision(3)", N(1), "toPrecision", {I(3)}, WText("1.00")),
        M("(5).toPrecision(21)", N(5), "toPrecision", {I(21)}, WText("5.00000000000000000000")),
        M("(0.0000123).toPrecision(2)", N(0.0000123), "toPrecision", {I(2)}, WText("0.000012")),
        M("(0.000000123).toPrecision(2)", N(0.000000123), "toPrecision", {I(2)}, WText("1.2e-7")),
        M("(0.0001).toPrecision(1)", N(0.0001), "toPrecision", {I(1)}, WText("0.0001")),
        M("(100).toPrecision(5)", N(100), "toPrecision", {I(5)}, WText("100.00")),
        M("(99.99).toPrecision(2)", N(99.99), "toPrecision", {I(2)}, WText("1.0e+2")),
        M("(1.5e300).toExponential(0)", N(1.5e300), "toExponential", {I(0)}, WText("2e+300")),
        M("(5).toPrecision(0)", N(5), "toPrecision", {I(0)}, WErr(1002)),
        M("(5).toPrecision(22)", N(5), "toPrecision", {I(22)}, WErr(1002)),
        M("(5).toPrecision(-1)", N(5), "toPrecision", {I(-1)}, WErr(1002)),
        // No precision: the number's own text (15.7.4.7).
        M("(1.255).toPrecision()", N(1.255), "toPrecision", {}, WText("1.255")),
        M("(0).toPrecision(3)", N(0), "toPrecision", {I(3)}, WText("0.00")),
        M("uint 255 toPrecision(2)", U(255), "toPrecision", {I(2)}, WText("2.6e+2")),
        M("NaN.toPrecision(3)", N(NAN), "toPrecision", {I(3)}, WText("NaN")),
    });
}

// A prototype object is itself a valid receiver for its class's functions and stands for the
// class's default value: 0 for Number and int, false for Boolean.
TEST_F(NumberMemberTable, ValueOfReceiversAndPrototypes) {
    // Unlike the function a Proto row looks up when run, the prototypes passed here as receivers
    // are fetched while the table is being built, before Run starts.
    Run({
        M("(2.5).valueOf()", N(2.5), "valueOf", {}, WNum(2.5)),
        M("int -3 valueOf()", I(-3), "valueOf", {}, WNum(-3)),
        M("uint max valueOf()", U(4294967295u), "valueOf", {}, WNum(4294967295.0)),
        M("true.valueOf()", B(true), "valueOf", {}, WBool(true)),
        M("true.toString()", B(true), "toString", {}, WText("true")),
        M("false.toString()", B(false), "toString", {}, WText("false")),

        Proto("Number.prototype.toString on its prototype", "Number", "toString",
              Get(ClassValue("Number"), "prototype"), {}, WText("0")),
        Proto("Number.prototype.valueOf on its prototype", "Number", "valueOf",
              Get(ClassValue("Number"), "prototype"), {}, WNum(0)),
        Proto("int.prototype.toString on its prototype", "int", "toString",
              Get(ClassValue("int"), "prototype"), {}, WText("0")),
        Proto("Boolean.prototype.toString on its prototype", "Boolean", "toString",
              Get(ClassValue("Boolean"), "prototype"), {}, WText("false")),
        Proto("Boolean.prototype.valueOf on its prototype", "Boolean", "valueOf",
              Get(ClassValue("Boolean"), "prototype"), {}, WBool(false)),
    });
}

// The prototype's functions run on the receiver they are called with: another kind raises
// TypeError 1004, the text methods convert it.
TEST_F(NumberMemberTable, PrototypeFunctionsOnOtherReceivers) {
    // int and uint accept each other as receivers and reread the value in their own type:
    // 4294967295 prints as "-1" through int, and -1 as "4294967295" through uint. The digit
    // methods convert to the class's own type before formatting, so "2.5" stays 2.5 for Number but
    // is cut to 2 for int, "2.0". Through uint, -1 is 4294967295, in one decimal "4.3e+9".
    // toString and valueOf don't convert a String and raise 1004.
    Run({
        Proto("Number.prototype.valueOf on a String", "Number", "valueOf", S("x"), {}, WErr(1004)),
        Proto("Number.prototype.toString on a String", "Number", "toString", S("1"), {}, WErr(1004)),
        Proto("Number.prototype.toLocaleString on a Boolean", "Number", "toLocaleString", B(true), {},
              WErr(1004)),
        Proto("Boolean.prototype.toString on a Number", "Boolean", "toString", N(1), {}, WErr(1004)),
        Proto("Boolean.prototype.valueOf on a String", "Boolean", "valueOf", S("true"), {}, WErr(1004)),
        Proto("int.prototype.valueOf on a String", "int", "valueOf", S("1"), {}, WErr(1004)),
        Proto("int.prototype.toString on a uint", "int", "toString", U(4294967295u), {}, WText("-1")),
        Proto("uint.prototype.toString on an int", "uint", "toString", I(-1), {}, WText("4294967295")),
        Proto("Number.prototype.toFixed on a String", "Number", "toFixed", S("2.5"), {I(1)}, WText("2.5")),
        Proto("int.prototype.toFixed on a String", "int", "toFixed", S("2.5"), {I(1)}, WText("2.0")),
        Proto("uint.prototype.toExponential on -1", "uint", "toExponential", I(-1), {I(1)}, WText("4.3e+9")),
        Proto("Number.prototype.toPrecision on true", "Number", "toPrecision", B(true), {I(2)}, WText("1.0")),
    });
}

// A receiver whose conversion raises (valueOf and toString not callable): the prototype's
// toFixed, toExponential and toPrecision raise TypeError 1034 instead.
TEST_F(NumberMemberTable, PrototypeTextMethodsOnAnUnconvertibleReceiver) {
    AS3Value thrower;
    // A plain Object is built through its traits' constructor. The ASSERT matters because the
    // object pointer is taken from thrower just below and used without a check.
    ASSERT_TRUE(
        vm->GetBuiltinInstanceTraits(VM::kClassObject)->GetConstructor()->Construct(thrower, 0, nullptr));
    AS3Value notCallable(int32_t(5));
    auto* object = static_cast<AS3Object*>(thrower.AsObject());
    // Own properties hide the functions inherited from Object's prototype. Both names have to be
    // blocked: conversion to a number tries valueOf and then toString, so a single callable one
    // returning a primitive would let it succeed.
    object->SetProperty(Name("valueOf"), notCallable);
    object->SetProperty(Name("toString"), notCallable);
    // Each row passes a valid digit count, so the error can come only from the receiver and not
    // from the range check, which would raise 1002. One row per numeric class shows that the three
    // prototypes agree on 1034.
    Run({
        Proto("Number.prototype.toFixed", "Number", "toFixed", thrower, {I(1)}, WErr(1034)),
        Proto("int.prototype.toExponential", "int", "toExponential", thrower, {I(1)}, WErr(1034)),
        Proto("uint.prototype.toPrecision", "uint", "toPrecision", thrower, {I(2)}, WErr(1034)),
    });
}

} // namespace
