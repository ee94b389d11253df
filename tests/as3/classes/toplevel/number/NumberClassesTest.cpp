// Boolean, Number, int and uint as script sees them: constants, construction and call, the text
// methods with their range errors, receivers of another kind and the prototype objects.
#include <limits>

#include "tests/as3/classes/toplevel/ToplevelFixture.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;

namespace {

// Checks Number, int, uint, Boolean and, for coercion, String through the class objects a script
// would use. Values come from constants, construction, calls and the traits' Coerce, and their
// kind is often checked along with their number. The method tests then run tables of receivers,
// arguments and expected texts or error numbers. After a call that should fail, TakeError is read
// before the next call, so that the error is matched to its own row.
class NumberClasses : public Test::ToplevelFixture {};

TEST_F(NumberClasses, Constants) {
    AS3Value number = ClassValue("Number");
    EXPECT_EQ(Number(Get(number, "MIN_VALUE")), 4.9406564584124654e-324); // the least denormal
    EXPECT_EQ(Number(Get(number, "MAX_VALUE")), 1.7976931348623157e308);
    EXPECT_TRUE(std::isnan(Number(Get(number, "NaN"))));
    EXPECT_EQ(Number(Get(number, "NEGATIVE_INFINITY")), -INFINITY);
    // The kind is checked beside the value because 4294967295 doesn't fit a signed int, and a
    // Number holding the same amount would pass a purely numeric comparison.
    AS3Value uintMax = Get(ClassValue("uint"), "MAX_VALUE");
    EXPECT_EQ(uintMax.GetKind(), AS3Value::kUInt);
    EXPECT_EQ(uintMax.AsUInt(), 4294967295u);
    AS3Value intMin = Get(ClassValue("int"), "MIN_VALUE");
    EXPECT_EQ(intMin.GetKind(), AS3Value::kInt);
    EXPECT_EQ(intMin.AsInt(), -2147483648);
}

TEST_F(NumberClasses, ConstructAndCallGivePrimitives) {
    AS3Value n = Construct("Number", {S("12.5")});
    ASSERT_EQ(n.GetKind(), AS3Value::kNumber);
    EXPECT_EQ(n.AsNumber(), 12.5);
    // Number refuses a second argument with error 1063, while the int call below takes one and
    // ignores it, giving 7 from 7.9 by dropping the fraction.
    Construct("Number", {I(1), I(2)});
    EXPECT_EQ(TakeError(), 1063);
    AS3Value i = CallClass("int", {N(7.9), I(2)});
    ASSERT_EQ(i.GetKind(), AS3Value::kInt);
    EXPECT_EQ(i.AsInt(), 7);
    // The conversion is modulo 2^32: -1 + 4294967296 = 4294967295.
    EXPECT_EQ(CallClass("uint", {I(-1)}).AsUInt(), 4294967295u);
    AS3Value b = CallClass("Boolean", {});
    ASSERT_EQ(b.GetKind(), AS3Value::kBoolean);
    EXPECT_FALSE(b.AsBool());
    EXPECT_TRUE(Construct("Boolean", {S("x")}).AsBool());
    EXPECT_EQ(Number(CallClass("Number", {})), 0);
}

TEST_F(NumberClasses, CoercionConverts) {
    // One numeric column serves all four classes: out is turned into a number after its kind is
    // checked, so false is expected as 0 and true as 1.
    struct Case {
        const char* name;
        AS3Value value;
        AS3Value::Kind kind;
        double number;
    } cases[] = {
        {"Number", S("2.5"), AS3Value::kNumber, 2.5},   {"int", N(-7.9), AS3Value::kInt, -7},
        {"uint", I(-1), AS3Value::kUInt, 4294967295.0}, {"Boolean", S(""), AS3Value::kBoolean, 0},
        {"Boolean", N(3), AS3Value::kBoolean, 1},       {"Number", AS3Value(), AS3Value::kNumber, NAN},
    };
    for (const Case& c : cases) {
        AS3Value k = ClassValue(c.name), out;
        // The casts are unchecked: the class value must hold an AS3Object whose traits are
        // ClassTraits. Coerce is called there directly, without running a constructor.
        auto* traits = static_cast<ClassTraits*>(static_cast<AS3Object*>(k.AsObject())->GetTraits());
        ASSERT_TRUE(traits->Coerce(c.value, out)) << c.name;
        EXPECT_EQ(out.GetKind(), c.kind) << c.name;
        double d = NAN;
        out.ToNumber(d);
        // NaN is unequal to itself, so the undefined case needs its own test in place of
        // EXPECT_EQ.
        if (std::isnan(c.number))
            EXPECT_TRUE(std::isnan(d)) << c.name;
        else
            EXPECT_EQ(d, c.number) << c.name;
    }
    // String treats undefined apart: it becomes null and not the text "undefined", while the
    // number 1.5 becomes its ordinary text.
    AS3Value k = ClassValue("String"), out;
    auto* stringTraits = static_cast<ClassTraits*>(static_cast<AS3Object*>(k.AsObject())->GetTraits());
    ASSERT_TRUE(stringTraits->Coerce(AS3Value(), out));
    EXPECT_TRUE(out.IsNull());
    ASSERT_TRUE(stringTraits->Coerce(N(1.5), out));
    EXPECT_EQ(Text(out), "1.5");
}

TEST_F(NumberClasses, TextMethods) {
    // Radix text drops the fraction, so 3.7 in base 2 is "11". Digits above 9 are letters, and 255
    // in base 36 is 7 * 36 + 3, "73". The least int is written -2147483647 - 1 because 2147483648
    // is no int literal.
    struct Case {
        AS3Value value;
        const char* method;
        std::vector<AS3Value> args;
        const char* text;
    } cases[] = {
        {I(255), "toString", {I(16)}, "ff"},
        {I(-255), "toString", {I(2)}, "-11111111"},
        {I(-2147483647 - 1), "toString", {I(16)}, "-80000000"},
        {AS3Value(uint32_t(4294967295u)), "toString", {I(16)}, "ffffffff"},
        {N(35), "toString", {I(36)}, "z"},
        {N(16.5), "toString", {I(17)}, "g"},
        {N(3.7), "toString", {I(2)}, "11"},
        {N(NAN), "toString", {I(2)}, "NaN"},
        {N(0.1), "toString", {}, "0.1"},
        {N(1e21), "toString", {}, "1e+21"},
        {N(-0.0), "toString", {}, "0"},
        {N(1.5), "toLocaleString", {}, "1.5"},
        {N(15), "toExponential", {I(2)}, "1.50e+1"},
        {I(15), "toExponential", {I(2)}, "1.50e+1"},
        {N(123.456), "toPrecision", {I(2)}, "1.2e+2"},
        {N(0.000123), "toPrecision", {I(2)}, "0.00012"},
        {N(2.5), "toFixed", {}, "3"},
        {N(1e21), "toFixed", {I(2)}, "1e+21"},
        {I(255), "toString", {I(36)}, "73"},
        {AS3Value(uint32_t(35)), "toString", {I(36)}, "z"},
        {AS3Value(uint32_t(7)), "toFixed", {I(1)}, "7.0"},
    };
    for (const Case& c : cases) {
        AS3Value r = Call(c.value, c.method, c.args);
        EXPECT_EQ(Text(r), c.text) << c.method << " on " << Text(AS3Value(c.value.Describe(strings)));
        // A method could give the right text and still leave an error behind, so every row also
        // expects 0 here.
        EXPECT_EQ(TakeError(), 0);
    }
}

TEST_F(NumberClasses, RangeErrors) {
    // The arguments sit just outside the accepted ranges: 2 to 36 for a radix (1003), 0 to 20
    // digits for toFixed and toExponential, 1 to 21 for toPrecision (1002). The 21 after the loop
    // is the last accepted precision: one digit before the point and twenty after.
    struct Case {
        AS3Value value;
        const char* method;
        AS3Value arg;
        int32_t error;
    } cases[] = {
        {N(5), "toString", I(1), 1003},       {N(5), "toString", I(37), 1003},
        {I(5), "toString", I(37), 1003},      {I(5), "toString", I(1), 1003},
        {N(5), "toFixed", I(21), 1002},       {N(5), "toFixed", I(-1), 1002},
        {N(5), "toExponential", I(21), 1002}, {N(5), "toPrecision", I(0), 1002},
        {N(5), "toPrecision", I(22), 1002},
    };
    for (const Case& c : cases) {
        Call(c.value, c.method, {c.arg});
        EXPECT_EQ(TakeError(), c.error) << c.method;
    }
    EXPECT_EQ(Text(Call(N(5), "toPrecision", {I(21)})), "5.00000000000000000000");
}

TEST_F(NumberClasses, ReceiversAndPrototypes) {
    AS3Value numberProto = Get(ClassValue("Number"), "prototype");
    ASSERT_TRUE(numberProto.IsObject());
    EXPECT_EQ(Text(Call(numberProto, "toString")), "0");
    AS3Value boolProto = Get(ClassValue("Boolean"), "prototype");
    AS3Value v = Call(boolProto, "valueOf");
    ASSERT_EQ(v.GetKind(), AS3Value::kBoolean);
    EXPECT_FALSE(v.AsBool());
    EXPECT_EQ(Text(Call(AS3Value(true), "toString")), "true");

    // Number's valueOf applied to a String.
    PropRef ref;
    // The function is found on a number but then called with a String as receiver, so the check
    // under test is the function's own and not the lookup's. The ASSERT on GetValue stops the test
    // before an unset fn could be called.
    vm->FindPropertyBinding(N(1), Name("valueOf"), AS3Object::kModeCall, ref);
    AS3Value fn, out, s = S("x");
    ASSERT_TRUE(ref.GetValue(*vm, fn, true));
    EXPECT_FALSE(vm->CallFunction(fn, s, out, 0, nullptr));
    EXPECT_EQ(TakeError(), 1004);
}

} // namespace
