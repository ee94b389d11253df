// The equality, relational and addition operators walked against the language (11.9.3, 11.9.6,
// 11.8.5, 11.6.1) over the class library's own values: arrays and dates reach their primitive
// through the default value with the hint each operator gives (a Date prefers its text where no
// hint is given).
#include "as3/vm/value/AS3ValueCompare.h"
#include "tests/as3/classes/toplevel/StepsFixture.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;

namespace {

using F = Test::StepsFixture;
// Runs the engine's comparison and addition functions over tables of rows, each a lambda that
// builds its operands on the fixture's machine and returns one value. Eq, Less and Add turn the
// flag and out-parameter style of those functions into a single AS3Value. Check then writes that
// value as text through Show and compares it with the hand-worked answer. Show looks for a pending
// error before it looks at the value, so a conversion that raised appears as "#id" whatever the
// helper returned.
class OperatorSteps : public F {};

// x == y, or undefined when a conversion raised.
AS3Value Eq(const AS3Value& x, const AS3Value& y) {
    // The undefined returned on failure matches neither "true" nor "false", so a row whose
    // conversion fails is reported and cannot pass by chance.
    bool ok = true, result = false;
    AbstractEquals(ok, result, x, y);
    return ok ? AS3Value(result) : AS3Value();
}
// x < y as 11.8.5 answers it: true, false or "undefined" (a NaN on either side).
AS3Value Less(F& w, const AS3Value& x, const AS3Value& y) {
    bool ok = true;
    // The order has three outcomes, so a Boolean could not carry it: a NaN operand must stay apart
    // from a plain "not less". It is returned as the text "undefined", which Show prints
    // unchanged.
    int order = kOrderUndefined;
    AbstractLessThan(ok, order, x, y);
    if (!ok)
        return AS3Value();
    return order == kOrderUndefined ? w.S("undefined") : AS3Value(order == kOrderTrue);
}
AS3Value Add(F& w, const AS3Value& x, const AS3Value& y) {
    // The flag goes no further than this helper. A conversion that raised reaches the row through
    // the pending error, which Show reports in place of the sum.
    bool ok = true;
    AS3Value result;
    AbstractAdd(ok, w.strings, result, x, y);
    return result;
}
AS3Value Null() {
    // A default AS3Value is undefined, so null has to be set explicitly; the two differ in rows
    // such as null + 1 (1) and undefined + 1 (NaN).
    AS3Value n;
    n.SetNull();
    return n;
}
// new Array(items): a single numeric item would be a length, so the tables give texts.
AS3Value Array(F& w, std::vector<AS3Value> items) {
    return w.Construct("Array", std::move(items));
}
AS3Value Epoch(F& w, double t) {
    // A Date built from one number takes it as its time value in milliseconds, so Epoch(w, 0) and
    // Epoch(w, 1) are one millisecond apart.
    return w.Construct("Date", {F::N(t)});
}

// Operands of different types are reduced step by step. For [0] == false the array becomes "0",
// then 0, and false becomes 0, so they are equal; for 'true' == true the text reads as NaN against
// 1, so they are not. A date gives its text here, which reads as NaN against its own time 0.
TEST_F(OperatorSteps, AbstractEquality) {
    Check({
        {"undefined == null", [](F&) { return Eq(AS3Value(), Null()); }, "true"},
        {"null == 0", [](F& w) { return Eq(Null(), w.I(0)); }, "false"},
        {"null == false", [](F&) { return Eq(Null(), AS3Value(false)); }, "false"},
        {"undefined == 0", [](F& w) { return Eq(AS3Value(), w.I(0)); }, "false"},
        {"NaN == NaN", [](F& w) { return Eq(w.N(NAN), w.N(NAN)); }, "false"},
        {"0 == -0", [](F& w) { return Eq(w.I(0), w.N(-0.0)); }, "true"},
        {"'' == 0", [](F& w) { return Eq(w.S(""), w.I(0)); }, "true"},
        {"' \\t1\\n' == 1", [](F& w) { return Eq(w.S(" \t1\n"), w.I(1)); }, "true"},
        {"'0x10' == 16", [](F& w) { return Eq(w.S("0x10"), w.I(16)); }, "true"},
        {"'1e3' == 1000", [](F& w) { return Eq(w.S("1e3"), w.N(1000)); }, "true"},
        {"'Infinity' == Infinity", [](F& w) { return Eq(w.S("Infinity"), w.N(INFINITY)); }, "true"},
        {"'1' == true", [](F& w) { return Eq(w.S("1"), AS3Value(true)); }, "true"},
        {"'true' == true", [](F& w) { return Eq(w.S("true"), AS3Value(true)); }, "false"},
        {"2 == true", [](F& w) { return Eq(w.I(2), AS3Value(true)); }, "false"},
        {"[1] == '1'", [](F& w) { return Eq(Array(w, {w.S("1")}), w.S("1")); }, "true"},
        {"[] == 0", [](F& w) { return Eq(Array(w, {}), w.I(0)); }, "true"},
        {"[] == false", [](F& w) { return Eq(Array(w, {}), AS3Value(false)); }, "true"},
        {"[0] == false", [](F& w) { return Eq(Array(w, {w.S("0")}), AS3Value(false)); }, "true"},
        {"[] == null", [](F& w) { return Eq(Array(w, {}), Null()); }, "false"},
        {"[] == []", [](F& w) { return Eq(Array(w, {}), Array(w, {})); }, "false"},
        {"date == its text",
         [](F& w) {
             // One date serves both sides and its text is asked for at run time, so the row does
             // not depend on the time zone of the machine.
             AS3Value d = Epoch(w, 0);
             return Eq(d, w.Call(d, "toString"));
         },
         "true"},
        {"date == its time", [](F& w) { return Eq(Epoch(w, 0), w.I(0)); }, "false"},
        {"'a' === 'a'", [](F& w) { return AS3Value(StrictEquals(w.S("a"), w.S("a"))); }, "true"},
        {"1 === 1.0", [](F& w) { return AS3Value(StrictEquals(w.I(1), w.N(1.0))); }, "true"},
        {"0 === -0", [](F& w) { return AS3Value(StrictEquals(w.I(0), w.N(-0.0))); }, "true"},
        {"NaN === NaN", [](F& w) { return AS3Value(StrictEquals(w.N(NAN), w.N(NAN))); }, "false"},
        {"null === undefined", [](F&) { return AS3Value(StrictEquals(Null(), AS3Value())); }, "false"},
        {"'1' === 1", [](F& w) { return AS3Value(StrictEquals(w.S("1"), w.I(1))); }, "false"},
        {"a === a",
         [](F& w) {
             // The same array must stand on both sides, since two objects are equal only when they
             // are one; two separate empty arrays give false in the [] == [] row.
             AS3Value a = Array(w, {});
             return AS3Value(StrictEquals(a, a));
         },
         "true"},
    });
}

// Two texts compare unit by unit, anything else as numbers: '10' < '9' holds because '1' precedes
// '9', while '10' < 9 compares 10 with 9. Arrays become texts, so [2] < [10] is false. Dates give
// their time here, not their text as under == and +.
TEST_F(OperatorSteps, RelationalComparison) {
    Check({
        {"'10' < '9'", [](F& w) { return Less(w, w.S("10"), w.S("9")); }, "true"},
        {"'10' < 9", [](F& w) { return Less(w, w.S("10"), w.I(9)); }, "false"},
        {"[2] < [10]", [](F& w) { return Less(w, Array(w, {w.S("2")}), Array(w, {w.S("10")})); }, "false"},
        {"null < 1", [](F& w) { return Less(w, Null(), w.I(1)); }, "true"},
        {"undefined < 1", [](F& w) { return Less(w, AS3Value(), w.I(1)); }, "undefined"},
        {"'a' < undefined", [](F& w) { return Less(w, w.S("a"), AS3Value()); }, "undefined"},
        {"'' < 'a'", [](F& w) { return Less(w, w.S(""), w.S("a")); }, "true"},
        {"'ab' < 'a'", [](F& w) { return Less(w, w.S("ab"), w.S("a")); }, "false"},
        {"-0 < 0", [](F& w) { return Less(w, w.N(-0.0), w.I(0)); }, "false"},
        {"-inf < x", [](F& w) { return Less(w, w.N(-INFINITY), w.N(-1e308)); }, "true"},
        {"false < true", [](F& w) { return Less(w, AS3Value(false), AS3Value(true)); }, "true"},
        {"date < later date", [](F& w) { return Less(w, Epoch(w, 0), Epoch(w, 1)); }, "true"},
        {"date < number", [](F& w) { return Less(w, Epoch(w, 5), w.I(6)); }, "true"},
    });
}

// If either primitive is a text the sum is a concatenation, otherwise both become numbers: true +
// 'x' is "truex", true + 1 is 2. The last two rows rely on Show printing the sign of zero.
TEST_F(OperatorSteps, Addition) {
    Check({
        {"[1] + [2]", [](F& w) { return Add(w, Array(w, {w.S("1")}), Array(w, {w.S("2")})); }, "12"},
        {"null + 1", [](F& w) { return Add(w, Null(), w.I(1)); }, "1"},
        {"undefined + 1", [](F& w) { return Add(w, AS3Value(), w.I(1)); }, "NaN"},
        {"true + 'x'", [](F& w) { return Add(w, AS3Value(true), w.S("x")); }, "truex"},
        {"true + 1", [](F& w) { return Add(w, AS3Value(true), w.I(1)); }, "2"},
        {"{} + 1", [](F& w) { return Add(w, w.Construct("Object", {}), w.I(1)); }, "[object Object]1"},
        {"date + 1 is text",
         [](F& w) {
             AS3Value d = Epoch(w, 0);
             RIr::ASString text = w.strings.GetEmptyString();
             w.Call(d, "toString").AsString(text);
             AS3Value sum = Add(w, d, w.I(1));
             // The expected column holds fixed text, while a date's text varies with the time
             // zone. The row therefore does the comparison itself and answers a Boolean.
             return AS3Value(sum.IsString() &&
                             w.Text(sum) == std::string(text.ToCStr(), text.GetSize()) + "1");
         },
         "true"},
        {"-0 + -0", [](F& w) { return Add(w, w.N(-0.0), w.N(-0.0)); }, "-0"},
        {"-0 + 0", [](F& w) { return Add(w, w.N(-0.0), w.I(0)); }, "0"},
    });
}

} // namespace
