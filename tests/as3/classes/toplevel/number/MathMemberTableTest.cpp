// Math and the global number functions member by member: the constants, every class method
// with its special cases (signed zeros, infinities, NaN), max and min over mixed values, the
// argument counts, and isNaN, isFinite, parseInt and parseFloat over prefixes, radixes and white
// space. Answers worked by hand from the language; the C library's functions where it names them.
#include <limits>

#include "tests/as3/classes/toplevel/MemberTable.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using namespace Rediduduv::Test;

namespace {

// Turns each expectation into a row: a label, a function that makes the call in the virtual
// machine, and the wanted number, boolean or error code. The helpers here build the rows for Math,
// G builds those for the global functions, and Run takes the finished table. Building a row calls
// nothing in the virtual machine; the class is looked up and the method called only when the row's
// function runs. The last tests need a loop or a direct call on the class object, so they work
// without a table.
class MathMemberTable : public MemberTableFixture {
public:
    // Takes its arguments by value because the row outlives this call. A label is worth passing
    // when a method has several rows, since the default names only the method and would not show
    // which case failed.
    Row Math(const char* method, std::vector<AS3Value> args, Want want, std::string label = "") {
        if (label.empty())
            label = std::string("Math.") + method;
        // The function keeps its own copy of args, as the parameter is gone by the time it runs.
        // It also keeps this and the bare method pointer, so the row must not outlive the fixture,
        // and method must be a string literal or something that lives as long.
        return {std::move(label), [this, method, args] { return Call(ClassValue("Math"), method, args); },
                want};
    }
    // Reads the constant as a property instead of calling it. Only the name pointer is kept, so
    // the same lifetime rule holds as for Math. The wanted value is written out in full, to the
    // digits that pick one double.
    Row MathConst(const char* name, double value) {
        return {std::string("Math.") + name, [this, name] { return Get(ClassValue("Math"), name); },
                WNum(value)};
    }
};

// Also the wanted answer of calls that overflow or have nothing to compare, such as parseFloat of
// 1e400 or min without arguments.
constexpr double kMathTableInf = std::numeric_limits<double>::infinity();
// The double nearest to pi. The inverse functions are expected as fractions of it, for example
// asin(1) as half and atan2(Infinity, -Infinity) as three quarters, so those rows depend on this
// value being exact to the last digit.
constexpr double kMathTablePi = 3.141592653589793;

// Some wanted answers differ from the C library, so handing the arguments straight to it would
// fail. C gives 1 for pow(1, NaN), pow(1, Infinity) and pow(-1, -Infinity), where the language
// wants NaN, and C gives NaN for atan2(Infinity, NaN), where half of pi is wanted here. Where a
// zero keeps its sign the row says -0.0, as in ceil(-0.5) and sqrt(-0). The argument count is
// checked before anything is computed: abs with none or two and atan2 with one raise 1063, while
// max and min take any number.
TEST_F(MathMemberTable, ConstantsAndClassMethods) {
    // Rounding is floor(x + 0.5), so halves go up: 2.5 gives 3 and -2.5 gives -2. The sum is
    // rounded too: 0.49999999999999994 + 0.5 becomes 1, and 2^52 + 1.5 lies between two doubles
    // and goes to the even one, 2^52 + 2. Inputs from -0.5 up to, but not including, zero give -0,
    // though -0 itself gives +0. max and min start from -Infinity and Infinity, which is their
    // answer without arguments. Any NaN decides the result, texts compare as numbers, so 10 beats
    // 9, and +0 ranks above -0 in either order.
    Run({
        MathConst("LN10", 2.302585092994046),
        MathConst("E", 2.718281828459045),
        MathConst("LN2", 0.6931471805599453),
        MathConst("LOG10E", 0.4342944819032518),
        MathConst("LOG2E", 1.4426950408889634),
        MathConst("PI", kMathTablePi),
        MathConst("SQRT1_2", 0.7071067811865476),
        MathConst("SQRT2", 1.4142135623730951),

        Math("abs", {N(-0.0)}, WNum(0), "abs(-0)"),
        Math("abs", {N(-3.5)}, WNum(3.5), "abs(-3.5)"),
        Math("abs", {N(-kMathTableInf)}, WNum(kMathTableInf), "abs(-Infinity)"),
        Math("abs", {N(NAN)}, WNum(NAN), "abs(NaN)"),
        Math("abs", {S("-2")}, WNum(2), "abs('-2')"),
        Math("abs", {AS3Value()}, WNum(NAN), "abs(undefined)"),
        Math("abs", {}, WErr(1063), "abs()"),
        Math("abs", {I(1), I(2)}, WErr(1063), "abs(1, 2)"),
        Math("acos", {N(2)}, WNum(NAN), "acos(2)"),
        Math("acos", {N(1)}, WNum(0), "acos(1)"),
        Math("asin", {N(-0.0)}, WNum(-0.0), "asin(-0)"),
        Math("asin", {N(1)}, WNum(kMathTablePi / 2), "asin(1)"),
        Math("atan", {N(kMathTableInf)}, WNum(kMathTablePi / 2), "atan(Infinity)"),
        Math("atan", {N(-0.0)}, WNum(-0.0), "atan(-0)"),
        Math("ceil", {N(-0.5)}, WNum(-0.0), "ceil(-0.5)"),
        Math("ceil", {N(1.125)}, WNum(2), "ceil(1.125)"),
        Math("ceil", {N(-kMathTableInf)}, WNum(-kMathTableInf), "ceil(-Infinity)"),
        Math("cos", {N(0)}, WNum(1), "cos(0)"),
        Math("cos", {N(kMathTableInf)}, WNum(NAN), "cos(Infinity)"),
        Math("exp", {N(-kMathTableInf)}, WNum(0), "exp(-Infinity)"),
        Math("exp", {N(0)}, WNum(1), "exp(0)"),
        Math("floor", {N(-0.5)}, WNum(-1), "floor(-0.5)"),
        Math("floor", {N(-0.0)}, WNum(-0.0), "floor(-0)"),
        Math("floor", {S("2.7")}, WNum(2), "floor('2.7')"),
        Math("log", {N(0)}, WNum(-kMathTableInf), "log(0)"),
        Math("log", {N(-1)}, WNum(NAN), "log(-1)"),
        Math("log", {N(1)}, WNum(0), "log(1)"),
        Math("sin", {N(-0.0)}, WNum(-0.0), "sin(-0)"),
        Math("sqrt", {N(-1)}, WNum(NAN), "sqrt(-1)"),
        Math("sqrt", {N(-0.0)}, WNum(-0.0), "sqrt(-0)"),
        Math("sqrt", {N(kMathTableInf)}, WNum(kMathTableInf), "sqrt(Infinity)"),
        Math("tan", {N(-0.0)}, WNum(-0.0), "tan(-0)"),

        Math("atan2", {N(kMathTableInf), N(kMathTableInf)}, WNum(kMathTablePi * 0.25),
             "atan2(Infinity, Infinity)"),
        Math("atan2", {N(kMathTableInf), N(-kMathTableInf)}, WNum(kMathTablePi * 0.75),
             "atan2(Infinity, -Infinity)"),
        Math("atan2", {N(-kMathTableInf), N(NAN)}, WNum(-kMathTablePi * 0.5), "atan2(-Infinity, NaN)"),
        Math("atan2", {N(kMathTableInf), N(NAN)}, WNum(kMathTablePi * 0.5), "atan2(Infinity, NaN)"),
        Math("atan2", {N(kMathTableInf), N(3)}, WNum(kMathTablePi * 0.5), "atan2(Infinity, 3)"),
        Math("atan2", {N(1), N(1)}, WNum(kMathTablePi / 4), "atan2(1, 1)"),
        Math("atan2", {N(0), N(-0.0)}, WNum(kMathTablePi), "atan2(0, -0)"),
        Math("atan2", {N(-0.0), N(1)}, WNum(-0.0), "atan2(-0, 1)"),
        Math("atan2", {N(NAN), N(1)}, WNum(NAN), "atan2(NaN, 1)"),
        Math("atan2", {N(1)}, WErr(1063), "atan2(1)"),

        Math("pow", {N(NAN), N(0)}, WNum(1), "pow(NaN, 0)"),
        Math("pow", {N(NAN), N(-0.0)}, WNum(1), "pow(NaN, -0)"),
        Math("pow", {N(1), N(kMathTableInf)}, WNum(NAN), "pow(1, Infinity)"),
        Math("pow", {N(-1), N(-kMathTableInf)}, WNum(NAN), "pow(-1, -Infinity)"),
        Math("pow", {N(-1), N(NAN)}, WNum(NAN), "pow(-1, NaN)"),
        Math("pow", {N(1), N(NAN)}, WNum(NAN), "pow(1, NaN)"),
        Math("pow", {N(2), N(NAN)}, WNum(NAN), "pow(2, NaN)"),
        Math("pow", {N(2), N(10)}, WNum(1024), "pow(2, 10)"),
        Math("pow", {N(-8), N(1.0 / 3)}, WNum(NAN), "pow(-8, 1/3)"),
        Math("pow", {N(0), N(-1)}, WNum(kMathTableInf), "pow(0, -1)"),
        Math("pow", {N(-0.0), N(-3)}, WNum(-kMathTableInf), "pow(-0, -3)"),
        Math("pow", {N(0.5), N(kMathTableInf)}, WNum(0), "pow(0.5, Infinity)"),

        Math("round", {N(2.5)}, WNum(3), "round(2.5)"),
        Math("round", {N(-2.5)}, WNum(-2), "round(-2.5)"),
        Math("round", {N(-2.6)}, WNum(-3), "round(-2.6)"),
        Math("round", {N(NAN)}, WNum(NAN), "round(NaN)"),
        Math("round", {N(-kMathTableInf)}, WNum(-kMathTableInf), "round(-Infinity)"),
        // floor(x + 0.5) with the sum in doubles: an odd integer from 2^52 on rounds up first.
        Math("round", {N(4503599627370497.0)}, WNum(4503599627370498.0), "round(2^52 + 1)"),
        Math("round", {N(0.49999999999999994)}, WNum(1), "round(0.49999999999999994)"),
        Math("round", {N(-0.4)}, WNum(-0.0), "round(-0.4) (15.8.2.15)"),
        Math("round", {N(-0.5)}, WNum(-0.0), "round(-0.5)"),
        Math("round", {N(-0.0)}, WNum(0.0), "round(-0): +0, as the floor of -0 + 0.5"),
        Math("round", {N(1e300)}, WNum(1e300), "round(1e300)"),

        Math("max", {}, WNum(-kMathTableInf), "max()"),
        Math("min", {}, WNum(kMathTableInf), "min()"),
        Math("max", {S("7")}, WNum(7), "max('7')"),
        Math("max", {N(1), N(NAN), N(3)}, WNum(NAN), "max(1, NaN, 3)"),
        Math("min", {N(NAN)}, WNum(NAN), "min(NaN)"),
        Math("max", {N(1), AS3Value(), N(3)}, WNum(NAN), "max(1, undefined, 3)"),
        Math("max", {N(1), N(5), N(3)}, WNum(5), "max(1, 5, 3)"),
        Math("min", {N(1), N(-5), N(3)}, WNum(-5), "min(1, -5, 3)"),
        Math("max", {AS3Value((GCObject*)nullptr), N(-1)}, WNum(0), "max(null, -1)"),
        Math("min", {S("2"), N(10)}, WNum(2), "min('2', 10)"),
        Math("max", {N(-kMathTableInf), N(kMathTableInf)}, WNum(kMathTableInf), "max(-Infinity, Infinity)"),
        // ToNumber of every argument first; +0 is above -0 (15.8.2.11, 15.8.2.12).
        Math("max", {S("10"), S("9")}, WNum(10), "max('10', '9')"),
        Math("min", {S("10"), S("9")}, WNum(9), "min('10', '9')"),
        Math("max", {N(0), N(-0.0)}, WNum(0), "max(0, -0)"),
        Math("max", {N(-0.0), N(0)}, WNum(0), "max(-0, 0)"),
        Math("min", {N(0), N(-0.0)}, WNum(-0.0), "min(0, -0)"),
        Math("min", {N(-0.0), N(0)}, WNum(-0.0), "min(-0, 0)"),
        Math("max", {N(-0.0), N(-0.0)}, WNum(-0.0), "max(-0, -0)"),
        Math("max", {N(NAN), S("x")}, WNum(NAN), "max(NaN, 'x')"),
        Math("max", {N(NAN)}, WNum(NAN), "max(NaN)"),
        Math("max", {S("x"), N(1)}, WNum(NAN), "max('x', 1)"),
    });
}

// The values are random, so the test can only check the range, over 200 draws. The upper bound is
// accepted as well, which makes this a looser check than a range that leaves 1 out.
TEST_F(MathMemberTable, RandomStaysInRange) {
    AS3Value math = ClassValue("Math");
    for (int i = 0; i < 200; ++i) {
        double r = Number(Call(math, "random"));
        // The value is printed on failure, as it could not be found again by running the test once
        // more. A NaN fails too, because both comparisons are false for it.
        EXPECT_TRUE(r >= 0 && r <= 1) << r;
    }
    // random takes no arguments, so a single one raises the argument count error. The result is
    // not looked at, only the error.
    Call(math, "random", {I(1)});
    EXPECT_EQ(TakeError(), 1063);
}

// Math is a class object that can be neither called nor constructed, and the two attempts raise
// different errors: 1075 for the call and 1076 for the construction.
TEST_F(MathMemberTable, MathIsNoConstructorNorFunction) {
    AS3Value math = ClassValue("Math"), out;
    static_cast<AS3Object*>(math.AsObject())->Call(AS3Value(), out, 0, nullptr);
    // The error is taken before the next attempt, so each number is known to come from its own
    // call.
    EXPECT_EQ(TakeError(), 1075);
    static_cast<AS3Object*>(math.AsObject())->Construct(out, 0, nullptr);
    EXPECT_EQ(TakeError(), 1076);
}

// parseInt skips leading white space, takes a sign, then reads digits up to the first that does
// not fit the radix. No digit at all gives NaN, yet a text of spaces alone gives 0. U+3000 counts
// as space, U+00A0 does not; its literal is split because the 7 would otherwise join the hex
// escape. A radix is converted to a 32-bit integer: 2.9 becomes 2, so 12 reads as 1, and
// 4294967306 is 2^32 + 10, so it becomes 10. Radix 0 means none was given, while 1 and 37 give
// NaN.
TEST_F(MathMemberTable, GlobalNumberFunctions) {
    // Arguments become text first, so parseInt(1e21) reads 1 and stops at the e, and null fails in
    // base 10 but as a text in base 36 is 23 * 46656 + 30 * 1296 + 21 * 36 + 21 = 1112745. Digits
    // past 2^53 round to the nearest double, ties to even: 2^53 + 1 gives 2^53 and 2^53 + 3 gives
    // 2^53 + 4. parseFloat takes the longest valid prefix, so an exponent without digits is
    // dropped and 1e reads as 1. It knows no hex, so 0x1A reads as 0, and Infinity must match in
    // case.
    Run({
        G("isNaN()", "isNaN", {}, WBool(true)),
        G("isNaN(NaN)", "isNaN", {N(NAN)}, WBool(true)),
        G("isNaN('1')", "isNaN", {S("1")}, WBool(false)),
        G("isNaN('x')", "isNaN", {S("x")}, WBool(true)),
        G("isNaN(undefined)", "isNaN", {AS3Value()}, WBool(true)),
        G("isNaN(null)", "isNaN", {AS3Value((GCObject*)nullptr)}, WBool(false)),
        G("isNaN(Infinity)", "isNaN", {N(kMathTableInf)}, WBool(false)),
        G("isFinite()", "isFinite", {}, WBool(false)),
        G("isFinite(Infinity)", "isFinite", {N(kMathTableInf)}, WBool(false)),
        G("isFinite(-Infinity)", "isFinite", {N(-kMathTableInf)}, WBool(false)),
        G("isFinite(NaN)", "isFinite", {N(NAN)}, WBool(false)),
        G("isFinite('2')", "isFinite", {S("2")}, WBool(true)),
        G("isFinite(MAX_VALUE)", "isFinite", {N(1.7976931348623157e308)}, WBool(true)),
        G("isNaN(1, 2)", "isNaN", {I(1), I(2)}, WErr(1063)),

        G("parseInt()", "parseInt", {}, WNum(NAN)),
        G("parseInt('')", "parseInt", {S("")}, WNum(NAN)),
        G("parseInt('   ')", "parseInt", {S("   ")}, WNum(0)),
        G("parseInt('ff', 16)", "parseInt", {S("ff"), I(16)}, WNum(255)),
        G("parseInt('0x1A')", "parseInt", {S("0x1A")}, WNum(26)),
        G("parseInt('0X1a')", "parseInt", {S("0X1a")}, WNum(26)),
        G("parseInt('-0x1A')", "parseInt", {S("-0x1A")}, WNum(-26)),
        G("parseInt('0x1A', 16)", "parseInt", {S("0x1A"), I(16)}, WNum(26)),
        G("parseInt('0x1A', 10)", "parseInt", {S("0x1A"), I(10)}, WNum(0)),
        G("parseInt('0x')", "parseInt", {S("0x")}, WNum(NAN)),
        G("parseInt('  -12px')", "parseInt", {S("  -12px")}, WNum(-12)),
        G("parseInt('+12')", "parseInt", {S("+12")}, WNum(12)),
        G("parseInt('-0')", "parseInt", {S("-0")}, WNum(-0.0)),
        G("parseInt('- 1')", "parseInt", {S("- 1")}, WNum(NAN)),
        G("parseInt('--1')", "parseInt", {S("--1")}, WNum(NAN)),
        G("parseInt('\\t\\n\\u3000 7')", "parseInt", {S("\t\n\xE3\x80\x80 7")}, WNum(7)),
        G("parseInt('\\u00a07')", "parseInt",
          {S("\xC2\xA0"
             "7")},
          WNum(NAN)),
        G("parseInt('12', 1)", "parseInt", {S("12"), I(1)}, WNum(NAN)),
        G("parseInt('12', 37)", "parseInt", {S("12"), I(37)}, WNum(NAN)),
        G("parseInt('12', 0)", "parseInt", {S("12"), I(0)}, WNum(12)),
        G("parseInt('12', undefined)", "parseInt", {S("12"), AS3Value()}, WNum(12)),
        G("parseInt('12', 2.9)", "parseInt", {S("12"), N(2.9)}, WNum(1)),
        G("parseInt('12', 4294967306)", "parseInt", {S("12"), N(4294967306.0)}, WNum(12)),
        G("parseInt('z', 36)", "parseInt", {S("z"), I(36)}, WNum(35)),
        G("parseInt('Z', 36)", "parseInt", {S("Z"), I(36)}, WNum(35)),
        G("parseInt('102', 2)", "parseInt", {S("102"), I(2)}, WNum(2)),
        G("parseInt('9', 8)", "parseInt", {S("9"), I(8)}, WNum(NAN)),
        G("parseInt('1e3')", "parseInt", {S("1e3")}, WNum(1)),
        G("parseInt('3.99')", "parseInt", {S("3.99")}, WNum(3)),
        G("parseInt(15.99)", "parseInt", {N(15.99)}, WNum(15)),
        G("parseInt(1e21)", "parseInt", {N(1e21)}, WNum(1)),
        G("parseInt(null)", "parseInt", {AS3Value((GCObject*)nullptr)}, WNum(NAN)),
        G("parseInt('null', 36)", "parseInt", {S("null"), I(36)}, WNum(1112745)),
        G("parseInt('Infinity')", "parseInt", {S("Infinity")}, WNum(NAN)),
        G("parseInt('9007199254740993')", "parseInt", {S("9007199254740993")}, WNum(9007199254740992.0)),
        G("parseInt('0x20000000000001')", "parseInt", {S("0x20000000000001")}, WNum(9007199254740992.0)),
        G("parseInt('0x20000000000003')", "parseInt", {S("0x20000000000003")}, WNum(9007199254740996.0)),
        G("parseInt('1' x 400)", "parseInt", {S(std::string(400, '1').c_str())}, WNum(kMathTableInf)),
        G("parseInt('12', 3, 4)", "parseInt", {S("12"), I(3), I(4)}, WErr(1063)),

        G("parseFloat()", "parseFloat", {}, WNum(NAN)),
        G("parseFloat('')", "parseFloat", {S("")}, WNum(NAN)),
        G("parseFloat('0x1A')", "parseFloat", {S("0x1A")}, WNum(0)),
        G("parseFloat('  0X1A')", "parseFloat", {S("  0X1A")}, WNum(0)),
        G("parseFloat('  Infinity')", "parseFloat", {S("  Infinity")}, WNum(kMathTableInf)),
        G("parseFloat('-Infinityx')", "parseFloat", {S("-Infinityx")}, WNum(-kMathTableInf)),
        G("parseFloat('+Infinity')", "parseFloat", {S("+Infinity")}, WNum(kMathTableInf)),
        G("parseFloat('infinity')", "parseFloat", {S("infinity")}, WNum(NAN)),
        G("parseFloat('3.5e2x')", "parseFloat", {S("3.5e2x")}, WNum(350)),
        G("parseFloat('1e')", "parseFloat", {S("1e")}, WNum(1)),
        G("parseFloat('1e+')", "parseFloat", {S("1e+")}, WNum(1)),
        G("parseFloat('.5')", "parseFloat", {S(".5")}, WNum(0.5)),
        G("parseFloat('-.5e-1')", "parseFloat", {S("-.5e-1")}, WNum(-0.05)),
        G("parseFloat('5.')", "parseFloat", {S("5.")}, WNum(5)),
        G("parseFloat('.')", "parseFloat", {S(".")}, WNum(NAN)),
        G("parseFloat('-0')", "parseFloat", {S("-0")}, WNum(-0.0)),
        G("parseFloat('x')", "parseFloat", {S("x")}, WNum(NAN)),
        G("parseFloat('1.2.3')", "parseFloat", {S("1.2.3")}, WNum(1.2)),
        G("parseFloat('\\u2028 \\u205f 4')", "parseFloat", {S("\xE2\x80\xA8 \xE2\x81\x9F 4")}, WNum(4)),
        G("parseFloat('1e400')", "parseFloat", {S("1e400")}, WNum(kMathTableInf)),
        G("parseFloat('1e-400')", "parseFloat", {S("1e-400")}, WNum(0)),
        G("parseFloat('0.1e1')", "parseFloat", {S("0.1e1")}, WNum(1)),
        G("parseFloat(undefined)", "parseFloat", {AS3Value()}, WNum(NAN)),
        G("parseFloat(3.25)", "parseFloat", {N(3.25)}, WNum(3.25)),
        G("parseFloat('2.2250738585072011e-308')", "parseFloat", {S("2.2250738585072011e-308")},
          WNum(2.225073858507201e-308)),
        G("parseFloat(1, 2)", "parseFloat", {I(1), I(2)}, WErr(1063)),
    });
}

} // namespace
