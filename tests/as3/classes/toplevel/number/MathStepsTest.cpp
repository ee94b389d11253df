// Math's functions walked against the language's special values (15.8.2): NaN, signed zeros,
// the infinities, atan2's quadrants, pow's table, max and min with NaN and -0, round's halves.
#include "tests/as3/classes/toplevel/StepsFixture.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;

namespace {

using F = Test::StepsFixture;
// Calls Math functions by name with signed zeros, NaN, infinities, halves and arguments out of a
// function's domain. One table goes to Check, each row pairing a label and a lambda with the text
// the call should give. No lambda keeps a result for another row, so rows can be added or moved
// freely.
class MathSteps : public F {};

// Expected values from 15.8.2.x by hand; the rule holds where noted.
TEST_F(MathSteps, SpecialValues) {
    // The lambdas capture nothing and get the fixture as w. Answers are written as text because -0
    // == 0 holds in C++: only the text "-0" tells a lost sign. The last row puts an error number,
    // "#1063", in the same column.
    Check({
        {"abs -0", [](F& w) { return w.Math("abs", {w.N(-0.0)}); }, "0"},
        {"atan2 +0 +0",
         [](F& w) {
             return w.Math("atan2", {w.N(0.0), w.N(0.0)});
         },
         "0"},
        {"atan2 +0 -0",
         [](F& w) {
             // The first argument is y, the second x. With y = +0 the sign of x's zero alone picks
             // the side: +0 gives 0, -0 gives pi.
             return w.Math("atan2", {w.N(0.0), w.N(-0.0)});
         },
         "3.141592653589793"},
        {"atan2 -0 +0",
         [](F& w) {
             return w.Math("atan2", {w.N(-0.0), w.N(0.0)});
         },
         "-0"},
        {"atan2 -0 -0",
         [](F& w) {
             // The result takes y's sign, so y = -0 mirrors the two rows with y = +0: -0 for x =
             // +0 and -pi for x = -0.
             return w.Math("atan2", {w.N(-0.0), w.N(-0.0)});
         },
         "-3.141592653589793"},
        {"atan2 -1 +inf",
         [](F& w) {
             return w.Math("atan2", {w.N(-1), w.N(INFINITY)});
         },
         "-0"},
        {"atan2 -1 -inf",
         [](F& w) {
             return w.Math("atan2", {w.N(-1), w.N(-INFINITY)});
         },
         "-3.141592653589793"},
        {"atan2 inf -inf",
         [](F& w) {
             // Both infinite counts as a diagonal: up and to the left is 3 * pi / 4 =
             // 2.356194490192345.
             return w.Math("atan2", {w.N(INFINITY), w.N(-INFINITY)});
         },
         "2.356194490192345"},
        {"ceil -0.5", [](F& w) { return w.Math("ceil", {w.N(-0.5)}); }, "-0"},
        {"floor -0", [](F& w) { return w.Math("floor", {w.N(-0.0)}); }, "-0"},
        {"max none", [](F& w) { return w.Math("max", {}); }, "-Infinity"},
        {"min none", [](F& w) { return w.Math("min", {}); }, "Infinity"},
        {"max NaN",
         [](F& w) {
             return w.Math("max", {w.N(NAN), w.I(1)});
         },
         "NaN"},
        {"max NaN last",
         [](F& w) {
             // The NaN stands in the middle, so the 3 after it must not replace it. Each
             // comparison with NaN is false, so a running maximum needs a separate NaN test.
             return w.Math("max", {w.I(1), w.N(NAN), w.I(3)});
         },
         "NaN"},
        {"max -0 0",
         [](F& w) {
             // The zeros compare equal, so a maximum that replaces its value only on "greater"
             // would keep the -0 it met first. The min row below has the opposite order for the
             // same reason.
             return w.Math("max", {w.N(-0.0), w.N(0.0)});
         },
         "0"},
        {"min 0 -0",
         [](F& w) {
             return w.Math("min", {w.N(0.0), w.N(-0.0)});
         },
         "-0"},
        {"max str",
         [](F& w) {
             return w.Math("max", {w.I(1), w.S("3"), w.I(2)});
         },
         "3"},
        {"min 3 args",
         [](F& w) {
             return w.Math("min", {w.I(4), w.I(1), w.I(3)});
         },
         "1"},
        {"pow NaN 0",
         [](F& w) {
             return w.Math("pow", {w.N(NAN), w.N(-0.0)});
         },
         "1"},
        {"pow 1 NaN",
         [](F& w) {
             // C's pow answers 1 for a base of 1 with any exponent, NaN and infinity included, so
             // these cases can't be left to the library function. The zero exponent above still
             // wins over a NaN base.
             return w.Math("pow", {w.N(1), w.N(NAN)});
         },
         "NaN"},
        {"pow 1 inf",
         [](F& w) {
             return w.Math("pow", {w.N(1), w.N(INFINITY)});
         },
         "NaN"},
        {"pow -1 -inf",
         [](F& w) {
             return w.Math("pow", {w.N(-1), w.N(-INFINITY)});
         },
         "NaN"},
        {"pow -inf -3",
         [](F& w) {
             // An odd integer exponent keeps the base's sign: 1 / (-inf)^3 is -0. With -2 in the
             // next row the sign is squared away and the answer is 0.
             return w.Math("pow", {w.N(-INFINITY), w.N(-3)});
         },
         "-0"},
        {"pow -inf -2",
         [](F& w) {
             return w.Math("pow", {w.N(-INFINITY), w.N(-2)});
         },
         "0"},
        {"pow -inf 3",
         [](F& w) {
             return w.Math("pow", {w.N(-INFINITY), w.N(3)});
         },
         "-Infinity"},
        {"pow -0 -3",
         [](F& w) {
             return w.Math("pow", {w.N(-0.0), w.N(-3)});
         },
         "-Infinity"},
        {"pow -0 -2",
         [](F& w) {
             return w.Math("pow", {w.N(-0.0), w.N(-2)});
         },
         "Infinity"},
        {"pow -0 3",
         [](F& w) {
             return w.Math("pow", {w.N(-0.0), w.N(3)});
         },
         "-0"},
        {"pow -8 1/3",
         [](F& w) {
             // A negative base with a fractional exponent is NaN, although -8 has the real cube
             // root -2: the double 1.0 / 3 is not an integer.
             return w.Math("pow", {w.N(-8), w.N(1.0 / 3)});
         },
         "NaN"},
        {"pow 0.5 -inf",
         [](F& w) {
             return w.Math("pow", {w.N(0.5), w.N(-INFINITY)});
         },
         "Infinity"},
        {"pow 2 -inf",
         [](F& w) {
             return w.Math("pow", {w.N(2), w.N(-INFINITY)});
         },
         "0"},
        {"round 0.5", [](F& w) { return w.Math("round", {w.N(0.5)}); }, "1"},
        {"round -0.5", [](F& w) { return w.Math("round", {w.N(-0.5)}); }, "-0"},
        {"round -2.5", [](F& w) { return w.Math("round", {w.N(-2.5)}); }, "-2"},
        {"round 2.5", [](F& w) { return w.Math("round", {w.N(2.5)}); }, "3"},
        {"round -0.2", [](F& w) { return w.Math("round", {w.N(-0.2)}); }, "-0"},
        // the rule's floor(x + 0.5), in doubles
        {"round big", [](F& w) { return w.Math("round", {w.N(4503599627370497.0)}); }, "4503599627370498"},
        {"sqrt -0", [](F& w) { return w.Math("sqrt", {w.N(-0.0)}); }, "-0"},
        {"sin -0", [](F& w) { return w.Math("sin", {w.N(-0.0)}); }, "-0"},
        {"tan -0", [](F& w) { return w.Math("tan", {w.N(-0.0)}); }, "-0"},
        {"asin -0", [](F& w) { return w.Math("asin", {w.N(-0.0)}); }, "-0"},
        {"atan -inf", [](F& w) { return w.Math("atan", {w.N(-INFINITY)}); }, "-1.5707963267948966"},
        {"exp -inf", [](F& w) { return w.Math("exp", {w.N(-INFINITY)}); }, "0"},
        {"log -0", [](F& w) { return w.Math("log", {w.N(-0.0)}); }, "-Infinity"},
        {"log -1", [](F& w) { return w.Math("log", {w.N(-1)}); }, "NaN"},
        {"acos 1.1", [](F& w) { return w.Math("acos", {w.N(1.1)}); }, "NaN"},
        {"acos 1", [](F& w) { return w.Math("acos", {w.N(1)}); }, "0"},
        {"cos inf", [](F& w) { return w.Math("cos", {w.N(INFINITY)}); }, "NaN"},
        {"abs str", [](F& w) { return w.Math("abs", {w.S("-3")}); }, "3"},
        // one argument is required
        {"abs none", [](F& w) { return w.Math("abs", {}); }, "#1063"},
    });
}

} // namespace
