// Number's text methods and the global functions walked step by step against the language's
// algorithms (15.7.4, 15.1.2, 15.1.3): radix, digit counts and their RangeErrors, receivers,
// parseInt and parseFloat prefixes, the URI codings and their URIError cases.
#include "tests/as3/classes/toplevel/StepsFixture.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;

namespace {

using F = Test::StepsFixture;
// Runs single calls of Number, int, uint, Boolean and the global text functions and compares the
// result of each, as text, with a literal written beside it. A row pairs a label with a lambda
// that gets the fixture, builds its own receiver and arguments through it and hands back one
// script value, so rows don't feed each other. An expected text that starts with # is an error
// number instead of a value: 1002 for a digit count out of range, 1003 for a radix, 1004 for a
// wrong receiver, 1052 for a URI coding that can't be done.
class NumberSteps : public F {};

// 15.7.4.2 to 15.7.4.7, 15.6.4.
TEST_F(NumberSteps, TextMethodsAndReceivers) {
    // Rounding works on the exact value of the double. 0.5, 2.5 and -1.5 are stored exactly, so
    // these ties go away from zero, to 1, 3 and -2, while 1.005 and 1.45 are stored slightly low
    // and give 1.00 and 1.4. Integer conversions cut the fraction and wrap modulo 2^32: 1e20
    // leaves 1661992960, and 2^31 becomes -2147483648. Radix text goes through the same 32-bit
    // wrap, so 1e21 becomes -559939584, which is -99dg5c in radix 36. Limits differ by method: 21
    // digits fail in toFixed and toExponential but pass in toPrecision, where 22 fails.
    Check({
        {"toString radix undefined", [](F& w) { return w.Call(w.N(255), "toString", {AS3Value()}); }, "255"},
        {"toString radix 16", [](F& w) { return w.Call(w.N(-255), "toString", {w.I(16)}); }, "-ff"},
        {"toString radix 36 str", [](F& w) { return w.Call(w.N(35), "toString", {w.S("36")}); }, "z"},
        {"toString radix 1", [](F& w) { return w.Call(w.N(35), "toString", {w.I(1)}); }, "#1003"},
        {"toString radix 37", [](F& w) { return w.Call(w.N(35), "toString", {w.I(37)}); }, "#1003"},
        {"toString radix NaN 16", [](F& w) { return w.Call(w.N(NAN), "toString", {w.I(16)}); }, "NaN"},
        {"toString radix -inf 2", [](F& w) { return w.Call(w.N(-INFINITY), "toString", {w.I(2)}); },
         "-Infinity"},
        {"toFixed 0.5", [](F& w) { return w.Call(w.N(0.5), "toFixed", {w.I(0)}); }, "1"},
        {"toFixed 2.5", [](F& w) { return w.Call(w.N(2.5), "toFixed", {w.I(0)}); }, "3"},
        {"toFixed -1.5", [](F& w) { return w.Call(w.N(-1.5), "toFixed", {w.I(0)}); }, "-2"},
        {"toFixed 1.005", [](F& w) { return w.Call(w.N(1.005), "toFixed", {w.I(2)}); }, "1.00"},
        {"toFixed 1e21", [](F& w) { return w.Call(w.N(1e21), "toFixed", {w.I(2)}); }, "1e+21"},
        {"toFixed undefined", [](F& w) { return w.Call(w.N(1.6), "toFixed", {AS3Value()}); }, "2"},
        {"toFixed -0.0001", [](F& w) { return w.Call(w.N(-0.0001), "toFixed", {w.I(2)}); }, "-0.00"},
        {"toFixed 21", [](F& w) { return w.Call(w.N(1), "toFixed", {w.I(21)}); }, "#1002"},
        {"toFixed -1", [](F& w) { return w.Call(w.N(1), "toFixed", {w.I(-1)}); }, "#1002"},
        {"toFixed NaN", [](F& w) { return w.Call(w.N(NAN), "toFixed", {w.I(2)}); }, "NaN"},
        {"toExponential 2", [](F& w) { return w.Call(w.N(123.456), "toExponential", {w.I(2)}); }, "1.23e+2"},
        {"toExponential 0", [](F& w) { return w.Call(w.N(0), "toExponential", {w.I(2)}); }, "0.00e+0"},
        {"toExponential neg", [](F& w) { return w.Call(w.N(-0.00015), "toExponential", {w.I(1)}); },
         "-1.5e-4"},
        {"toExponential inf", [](F& w) { return w.Call(w.N(INFINITY), "toExponential", {w.I(1)}); },
         "Infinity"},
        {"toExponential 21", [](F& w) { return w.Call(w.N(1), "toExponential", {w.I(21)}); }, "#1002"},
        {"toPrecision 4", [](F& w) { return w.Call(w.N(123.456), "toPrecision", {w.I(4)}); }, "123.5"},
        {"toPrecision small", [](F& w) { return w.Call(w.N(0.000123), "toPrecision", {w.I(2)}); }, "0.00012"},
        {"toPrecision exp", [](F& w) { return w.Call(w.N(123456), "toPrecision", {w.I(2)}); }, "1.2e+5"},
        {"toPrecision e-7", [](F& w) { return w.Call(w.N(0.0000001234), "toPrecision", {w.I(2)}); },
         "1.2e-7"},
        {"toPrecision undefined", [](F& w) { return w.Call(w.N(1.5), "toPrecision", {AS3Value()}); }, "1.5"},
        {"toPrecision 0", [](F& w) { return w.Call(w.N(1.5), "toPrecision", {w.I(0)}); }, "#1002"},
        {"toPrecision 0 value", [](F& w) { return w.Call(w.N(0), "toPrecision", {w.I(3)}); }, "0.00"},
        {"Number valueOf wrong",
         [](F& w) {
             // The method is fetched from the prototype as a plain function value, because calling
             // valueOf by name on a string would reach String's own method and leave Number's
             // receiver check untested.
             AS3Value p = w.Get(w.ClassValue("Number"), "prototype");
             AS3Value f = w.Get(p, "valueOf");
             // Starts as undefined, so a call that stops before writing its result can't be taken
             // for a valid number or text.
             AS3Value out;
             // The second argument is the receiver, here a String where Number's method needs a
             // number. The trailing 0 and nullptr say that no arguments are passed, so the
             // receiver is the one thing that can cause error 1004.
             w.vm->CallFunction(f, w.S("x"), out, 0, nullptr);
             return out;
         },
         "#1004"},
        {"Boolean toString wrong",
         [](F& w) {
             // Same approach as the Number row above: the function is taken off its prototype so
             // that it can be given a receiver of another class.
             AS3Value p = w.Get(w.ClassValue("Boolean"), "prototype");
             AS3Value f = w.Get(p, "toString");
             AS3Value out;
             // The number 1 would convert to true, so a method that merely converted its receiver
             // would answer "true". Expecting 1004 pins down that the type of the receiver is
             // checked and no conversion is tried.
             w.vm->CallFunction(f, w.N(1), out, 0, nullptr);
             return out;
         },
         "#1004"},
        {"Boolean proto toString",
         [](F& w) {
             // The prototype object is itself used as the receiver. It has to pass the very check
             // that the number 1 fails in the row above, and it counts as the value false.
             AS3Value p = w.Get(w.ClassValue("Boolean"), "prototype");
             return w.Call(p, "toString");
         },
         "false"},
        {"Number proto valueOf",
         [](F& w) {
             // Number's prototype likewise stands for a number, namely 0, so valueOf accepts it
             // and doesn't raise 1004. A later row formats the same object with toPrecision(5) and
             // gets 0.0000, one digit before the point and four after it, just as for a plain 0.
             AS3Value p = w.Get(w.ClassValue("Number"), "prototype");
             return w.Call(p, "valueOf");
         },
         "0"},
        {"int 0 toPrecision 5",
         [](F& w) { return w.Call(w.CallClass("int", {w.I(0)}), "toPrecision", {w.I(5)}); }, "0.0000"},
        {"0 toPrecision 5", [](F& w) { return w.Call(w.N(0), "toPrecision", {w.I(5)}); }, "0.0000"},
        {"0 toPrecision 4", [](F& w) { return w.Call(w.N(0), "toPrecision", {w.I(4)}); }, "0.000"},
        {"proto toPrecision",
         [](F& w) { return w.Call(w.Get(w.ClassValue("Number"), "prototype"), "toPrecision", {w.I(5)}); },
         "0.0000"},
        {"0 toExponential 5", [](F& w) { return w.Call(w.N(0), "toExponential", {w.I(5)}); }, "0.00000e+0"},
        {"Number empty", [](F& w) { return w.CallClass("Number", {w.S("")}); }, "0"},
        {"Number blank", [](F& w) { return w.CallClass("Number", {w.S(" \t\n")}); }, "0"},
        {"Number 0x", [](F& w) { return w.CallClass("Number", {w.S("0x")}); }, "NaN"},
        // a signed hexadecimal text reads as its number, as the reference reads it (e9_3_1_3_rt)
        {"Number -0x10", [](F& w) { return w.CallClass("Number", {w.S("-0x10")}); }, "-16"},
        {"Number 0X1f", [](F& w) { return w.CallClass("Number", {w.S("0X1f")}); }, "31"},
        {"Number 1e1000", [](F& w) { return w.CallClass("Number", {w.S("1e1000")}); }, "Infinity"},
        {"Number .", [](F& w) { return w.CallClass("Number", {w.S(".")}); }, "NaN"},
        {"Number 5.", [](F& w) { return w.CallClass("Number", {w.S("5.")}); }, "5"},
        {"Number .5e-1", [](F& w) { return w.CallClass("Number", {w.S(".5e-1")}); }, "0.05"},
        {"Number Infinityx", [](F& w) { return w.CallClass("Number", {w.S("Infinityx")}); }, "NaN"},
        {"Number -Infinity", [](F& w) { return w.CallClass("Number", {w.S(" -Infinity ")}); }, "-Infinity"},
        {"Number infinity", [](F& w) { return w.CallClass("Number", {w.S("infinity")}); }, "NaN"},
        {"Number 1e", [](F& w) { return w.CallClass("Number", {w.S("1e")}); }, "NaN"},
        {"Number 1 2", [](F& w) { return w.CallClass("Number", {w.S("1 2")}); }, "NaN"},
        {"Number 00012", [](F& w) { return w.CallClass("Number", {w.S("00012")}); }, "12"},
        {"Number undefined", [](F& w) { return w.CallClass("Number", {AS3Value()}); }, "NaN"},
        {"Number none", [](F& w) { return w.CallClass("Number", {}); }, "0"},
        {"Number null",
         [](F& w) {
             // A default AS3Value is undefined, and the row for undefined expects NaN. Null
             // therefore has to be set explicitly, or this row would test the other conversion.
             AS3Value n;
             n.SetNull();
             // Null converts to 0. The neighbouring rows keep three similar cases apart: no
             // argument gives 0, an undefined argument gives NaN, and null gives 0, so an
             // implementation can't fill in undefined for a missing argument and then convert it.
             return w.CallClass("Number", {n});
         },
         "0"},
        {"int 3.9", [](F& w) { return w.CallClass("int", {w.N(3.9)}); }, "3"},
        {"int -3.9", [](F& w) { return w.CallClass("int", {w.N(-3.9)}); }, "-3"},
        {"int 2^31", [](F& w) { return w.CallClass("int", {w.N(2147483648.0)}); }, "-2147483648"},
        {"int 2^32+.5", [](F& w) { return w.CallClass("int", {w.N(4294967296.5)}); }, "0"},
        {"int hex", [](F& w) { return w.CallClass("int", {w.S("0x10")}); }, "16"},
        {"int NaN", [](F& w) { return w.CallClass("int", {w.N(NAN)}); }, "0"},
        {"int 1e20", [](F& w) { return w.CallClass("int", {w.N(1e20)}); }, "1661992960"},
        {"uint -1", [](F& w) { return w.CallClass("uint", {w.I(-1)}); }, "4294967295"},
        {"uint -1.5", [](F& w) { return w.CallClass("uint", {w.N(-1.5)}); }, "4294967295"},
        {"uint inf", [](F& w) { return w.CallClass("uint", {w.N(INFINITY)}); }, "0"},
        {"Boolean 'false'", [](F& w) { return w.CallClass("Boolean", {w.S("false")}); }, "true"},
        {"Boolean ''", [](F& w) { return w.CallClass("Boolean", {w.S("")}); }, "false"},
        {"Boolean NaN", [](F& w) { return w.CallClass("Boolean", {w.N(NAN)}); }, "false"},
        {"Boolean -0", [](F& w) { return w.CallClass("Boolean", {w.N(-0.0)}); }, "false"},
        {"Boolean obj", [](F& w) { return w.CallClass("Boolean", {w.Construct("Object", {})}); }, "true"},
        {"Boolean none", [](F& w) { return w.CallClass("Boolean", {}); }, "false"},
        {"1e21", [](F& w) { return w.Call(w.N(1e21), "toString"); }, "1e+21"},
        {"1e-7", [](F& w) { return w.Call(w.N(1e-7), "toString"); }, "1e-7"},
        {"123e-20", [](F& w) { return w.Call(w.N(123e-20), "toString"); }, "1.23e-18"},
        {"1e-6", [](F& w) { return w.Call(w.N(0.000001), "toString"); }, "0.000001"},
        {"2^53", [](F& w) { return w.Call(w.N(9007199254740992.0), "toString"); }, "9007199254740992"},
        {"1e20", [](F& w) { return w.Call(w.N(1e20), "toString"); }, "100000000000000000000"},
        {"1/3", [](F& w) { return w.Call(w.N(1.0 / 3), "toString"); }, "0.3333333333333333"},
        {"radix 16.9", [](F& w) { return w.Call(w.N(255), "toString", {w.N(16.9)}); }, "ff"},
        {"radix 2 neg", [](F& w) { return w.Call(w.I(-8), "toString", {w.I(2)}); }, "-1000"},
        // the rule's digits of the 32-bit integer (the language leaves other radixes open)
        {"radix 36 big", [](F& w) { return w.Call(w.N(1e21), "toString", {w.I(36)}); }, "-99dg5c"},
        {"int toString 2", [](F& w) { return w.Call(w.CallClass("int", {w.I(-5)}), "toString", {w.I(2)}); },
         "-101"},
        {"uint toString 16",
         [](F& w) { return w.Call(w.CallClass("uint", {w.I(-1)}), "toString", {w.I(16)}); }, "ffffffff"},
        {"toFixed 1e-10", [](F& w) { return w.Call(w.N(1e-10), "toFixed", {w.I(3)}); }, "0.000"},
        {"toFixed 20", [](F& w) { return w.Call(w.N(0.1), "toFixed", {w.I(20)}); }, "0.10000000000000000555"},
        {"toFixed 1.45", [](F& w) { return w.Call(w.N(1.45), "toFixed", {w.I(1)}); }, "1.4"},
        {"toFixed neg 0", [](F& w) { return w.Call(w.N(-0.0), "toFixed", {w.I(1)}); }, "0.0"},
        {"toFixed -0.5", [](F& w) { return w.Call(w.N(-0.5), "toFixed", {w.I(0)}); }, "-1"},
        {"toExponential 1.45", [](F& w) { return w.Call(w.N(1.45), "toExponential", {w.I(1)}); }, "1.4e+0"},
        {"toExponential 5e-324", [](F& w) { return w.Call(w.N(5e-324), "toExponential", {w.I(2)}); },
         "4.94e-324"},
        {"toExponential -0", [](F& w) { return w.Call(w.N(-0.0), "toExponential", {w.I(1)}); }, "0.0e+0"},
        {"toPrecision 1 of 99", [](F& w) { return w.Call(w.N(99), "toPrecision", {w.I(1)}); }, "1e+2"},
        {"toPrecision 21", [](F& w) { return w.Call(w.N(1), "toPrecision", {w.I(21)}); },
         "1.00000000000000000000"},
        {"toPrecision 22", [](F& w) { return w.Call(w.N(1), "toPrecision", {w.I(22)}); }, "#1002"},
        // the rule checks the count before the value (the language: NaN first)
        {"toPrecision NaN", [](F& w) { return w.Call(w.N(NAN), "toPrecision", {w.I(22)}); }, "#1002"},
        {"toPrecision -0", [](F& w) { return w.Call(w.N(-0.0), "toPrecision", {w.I(2)}); }, "0.0"},
        {"toPrecision 1e21", [](F& w) { return w.Call(w.N(1e21), "toPrecision", {w.I(3)}); }, "1.00e+21"},
        {"toPrecision 123.456 3", [](F& w) { return w.Call(w.N(123.456), "toPrecision", {w.I(3)}); }, "123"},
        {"toPrecision 123.456 2", [](F& w) { return w.Call(w.N(123.456), "toPrecision", {w.I(2)}); },
         "1.2e+2"},
        {"toPrecision 0.00001 1", [](F& w) { return w.Call(w.N(0.00001), "toPrecision", {w.I(1)}); },
         "0.00001"},
        {"toPrecision 1e-7 1", [](F& w) { return w.Call(w.N(1e-7), "toPrecision", {w.I(1)}); }, "1e-7"},
    });
}

// 15.1.2.2 to 15.1.2.5, 15.1.3, B.2.1, B.2.2.
TEST_F(NumberSteps, GlobalFunctions) {
    // Both parsers take the longest valid prefix, so 1e3 is 1 for parseInt and 1e+x is 1 for
    // parseFloat. escape writes U+0100 as one %u0100, while encodeURIComponent writes each UTF-8
    // byte, %C3%A9 for U+00E9. unescape leaves malformed sequences such as %4 and %zz as they are,
    // but the URI decoders raise 1052: %C3%28 has no continuation byte after its lead byte, and
    // %E9 opens a three-byte sequence that ends at once. decodeURI keeps %23 and %3b, down to the
    // case of the letters, because they stand for reserved characters.
    Check({
        {"parseInt hex", [](F& w) { return w.Global("parseInt", {w.S("  -0x1A")}); }, "-26"},
        {"parseInt radix 16 0x",
         [](F& w) {
             // With radix 16 given, the 0x prefix is still skipped, and 1A reads as 1 * 16 + 10 =
             // 26.
             return w.Global("parseInt", {w.S("0x1A"), w.I(16)});
         },
         "26"},
        {"parseInt radix 10 0x",
         [](F& w) {
             // With an explicit radix of 10 the prefix has no special meaning: the leading 0 is
             // read as a digit, x ends the number, and the result is 0 where radix 16 gives 26.
             return w.Global("parseInt", {w.S("0x1A"), w.I(10)});
         },
         "0"},
        {"parseInt radix 37",
         [](F& w) {
             // A radix above 36 gives NaN here and raises nothing, unlike Number's toString, which
             // answers the same radix with error 1003.
             return w.Global("parseInt", {w.S("12"), w.I(37)});
         },
         "NaN"},
        {"parseInt radix 1",
         [](F& w) {
             // The lower bound is 2. Radix 1 gives NaN before a digit is looked at, so the result
             // doesn't depend on the text.
             return w.Global("parseInt", {w.S("12"), w.I(1)});
         },
         "NaN"},
        {"parseInt radix 0",
         [](F& w) {
             // Radix 0 means that no radix was chosen, so it isn't rejected like 1 or 37. The text
             // has no 0x prefix, which leaves decimal.
             return w.Global("parseInt", {w.S("12"), w.I(0)});
         },
         "12"},
        {"parseInt radix 2^32+16",
         [](F& w) {
             // The radix is reduced to 32 bits before its range is checked: 4294967312 is 2^32 +
             // 16 and becomes 16, so ff reads as 15 * 16 + 15 = 255. Checking the range first
             // would give NaN.
             return w.Global("parseInt", {w.S("ff"), w.N(4294967312.0)});
         },
         "255"},
        {"parseInt -0", [](F& w) { return w.Global("parseInt", {w.S("-0")}); }, "-0"},
        {"parseInt 0x", [](F& w) { return w.Global("parseInt", {w.S("0x")}); }, "NaN"},
        {"parseInt 1e3", [](F& w) { return w.Global("parseInt", {w.S("1e3")}); }, "1"},
        {"parseInt empty", [](F& w) { return w.Global("parseInt", {w.S("")}); }, "NaN"},
        {"parseInt +", [](F& w) { return w.Global("parseInt", {w.S("+7")}); }, "7"},
        {"parseInt z36",
         [](F& w) {
             // Letters count as digits in either case, so Z and z are both 35 and the value is 35
             // * 36 + 35 = 1295, the largest two-digit number in the highest radix allowed.
             return w.Global("parseInt", {w.S("Zz"), w.I(36)});
         },
         "1295"},
        {"parseInt big", [](F& w) { return w.Global("parseInt", {w.S("9007199254740993")}); },
         "9007199254740992"},
        // the rule's white space has no U+00A0 (docs/names.md)
        {"parseInt nbsp",
         [](F& w) {
             // The two bytes are U+00A0 in UTF-8. The literal is split because a hex escape takes
             // as many hex digits as follow it, and would swallow the 5. As the character is
             // neither skipped nor a digit, no digits are read and the result is NaN, not 5.
             return w.Global("parseInt", {w.S("\xC2\xA0"
                                              "5")});
         },
         "NaN"},
        {"parseFloat .5", [](F& w) { return w.Global("parseFloat", {w.S(".5")}); }, "0.5"},
        {"parseFloat -.5e1x", [](F& w) { return w.Global("parseFloat", {w.S("-.5e1x")}); }, "-5"},
        {"parseFloat Infinityx", [](F& w) { return w.Global("parseFloat", {w.S("Infinityx")}); }, "Infinity"},
        {"parseFloat -Infinity", [](F& w) { return w.Global("parseFloat", {w.S("-Infinity")}); },
         "-Infinity"},
        {"parseFloat e5", [](F& w) { return w.Global("parseFloat", {w.S("e5")}); }, "NaN"},
        {"parseFloat 1e", [](F& w) { return w.Global("parseFloat", {w.S("1e")}); }, "1"},
        {"parseFloat 1e+", [](F& w) { return w.Global("parseFloat", {w.S("1e+x")}); }, "1"},
        {"parseFloat 0x10", [](F& w) { return w.Global("parseFloat", {w.S("0x10")}); }, "0"},
        {"parseFloat -0", [](F& w) { return w.Global("parseFloat", {w.S("-0")}); }, "-0"},
        {"parseFloat .", [](F& w) { return w.Global("parseFloat", {w.S(".")}); }, "NaN"},
        {"parseFloat 5.", [](F& w) { return w.Global("parseFloat", {w.S("5.")}); }, "5"},
        {"isNaN str", [](F& w) { return w.Global("isNaN", {w.S("x")}); }, "true"},
        {"isNaN empty", [](F& w) { return w.Global("isNaN", {w.S("")}); }, "false"},
        {"isNaN undefined", [](F& w) { return w.Global("isNaN", {AS3Value()}); }, "true"},
        {"isFinite null",
         [](F& w) {
             // Set to null explicitly, since a default value would be undefined, which converts to
             // NaN and is not finite.
             AS3Value n;
             n.SetNull();
             // isFinite converts its argument to a number first. Null becomes 0, which is finite,
             // and the string in the next row becomes Infinity, which is not.
             return w.Global("isFinite", {n});
         },
         "true"},
        {"isFinite str inf", [](F& w) { return w.Global("isFinite", {w.S("Infinity")}); }, "false"},
        {"escape", [](F& w) { return w.Global("escape", {w.S("a b+@*_/.-~\xC4\x80")}); },
         "a%20b+@*_/.-%7E%u0100"},
        {"unescape", [](F& w) { return w.Global("unescape", {w.S("%u0041%41%4%zz%u00")}); }, "AA%4%zz%u00"},
        {"encodeURI", [](F& w) { return w.Global("encodeURI", {w.S("a b#;/?:@&=+$,-_.!~*'()[]")}); },
         "a%20b#;/?:@&=+$,-_.!~*'()%5B%5D"},
        {"encodeURIComponent", [](F& w) { return w.Global("encodeURIComponent", {w.S("a b#;/?\xC3\xA9")}); },
         "a%20b%23%3B%2F%3F%C3%A9"},
        {"encodeURI lone",
         [](F& w) {
             // The lone high surrogate is made by script's own fromCharCode, because well-formed
             // UTF-8 has no encoding for it and a C++ string literal like those in the other rows
             // couldn't carry it.
             AS3Value lone = w.Call(w.ClassValue("String"), "fromCharCode", {w.I(0xD800)});
             // With no low surrogate after it, 0xD800 doesn't form a code point and so has no
             // UTF-8 bytes to write as percent codes. The coding must end in error 1052 and not
             // drop or replace the unit.
             return w.Global("encodeURIComponent", {lone});
         },
         "#1052"},
        {"decodeURI reserved", [](F& w) { return w.Global("decodeURI", {w.S("%23%41%3b")}); }, "%23A%3b"},
        {"decodeURIComponent reserved", [](F& w) { return w.Global("decodeURIComponent", {w.S("%23%41")}); },
         "#A"},
        {"decodeURI bad", [](F& w) { return w.Global("decodeURIComponent", {w.S("%")}); }, "#1052"},
        {"decodeURI bad2", [](F& w) { return w.Global("decodeURIComponent", {w.S("%C3%28")}); }, "#1052"},
        {"decodeURI bad3", [](F& w) { return w.Global("decodeURIComponent", {w.S("%E9")}); }, "#1052"},
        {"decodeURI utf8", [](F& w) { return w.Global("decodeURIComponent", {w.S("%C3%A9")}); }, "\xC3\xA9"},
        // a String argument: undefined arrives as null
        {"decodeURI undefined", [](F& w) { return w.Global("decodeURIComponent", {AS3Value()}); }, "null"},
        {"encodeURI undefined", [](F& w) { return w.Global("encodeURIComponent", {}); }, "undefined"},
    });
}

} // namespace
