// ===, ==, the ordering behind < and <=, and + over every pair of value kinds that differ in
// behaviour: null in both forms, numeric kinds across int/uint/Number, NaN and signed zeros,
// numeric and padded strings, namespaces, and objects whose primitive comes from valueOf or
// toString (or raises).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "as3/vm/value/AS3ValueCompare.h"
#include "support/Numbers.h"
#include "support/fakes/FakeVM.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using Rediduduv::Test::FakeVM;
using Rediduduv::Test::TestObject;

namespace {

using Rediduduv::Test::kInf;
using Rediduduv::Test::kNaN;

// Builds one value of each kind that the tables need, so that a table row can name it. The fixture
// is made anew for each test, so a pending error from the raising object stays within its test.
class ValueCompareTest : public ::testing::Test {
protected:
    ValueCompareTest() {
        TestObject* two = vm.Make(1); // valueOf gives 2
        two->defaultValue = [](AS3Value& out, int) {
            out.SetNumber(2);
            return true;
        };
        objTwo = AS3Value(two);
        two->Release();
        TestObject* twoAgain = vm.Make(2);
        // Reads two after its Release, which is fine because objTwo holds a reference. The result
        // is a second object with the same primitive, so the tables can tell identity from equal
        // value.
        twoAgain->defaultValue = two->defaultValue;
        objTwoAgain = AS3Value(twoAgain);
        twoAgain->Release();
        TestObject* text = vm.Make(3); // toString gives "abc"
        // Captures the fixture to reach the string pool, so the callback must not run after the
        // fixture is gone.
        text->defaultValue = [this](AS3Value& out, int) {
            out.SetString(vm.Str("abc"));
            return true;
        };
        objText = AS3Value(text);
        text->Release();
        TestObject* raising = vm.Make(4);
        // Stands for a valueOf that throws: it leaves an error pending and returns false, and the
        // operators have to pass that failure on through ok.
        raising->defaultValue = [this](AS3Value&, int) {
            vm.pendingError = 1006;
            return false;
        };
        objRaising = AS3Value(raising);
        raising->Release();
        nullObj.SetNull();
        // The second form of null: a string value whose string is null. The operators must mostly
        // treat it like the null object, but + sees it as a string.
        nullStr = AS3Value(vm.strings.GetNullString());
        nsA.SetNamespace(vm.MakeInternedNamespace(0, vm.Str("a")));
        // The same URI as nsA under another kind, so a comparison by URI alone would wrongly call
        // the two equal.
        nsAOther.SetNamespace(vm.MakeInternedNamespace(5, vm.Str("a")));
        classTraits.SetClassTraits(nullptr);
        closure.SetVTableIndexClosure(3, vm.Make(5));
        // Bound to the same object as closure and different only in the index, so a comparison
        // that looked at the object alone would fail the tables.
        closureOther.SetVTableIndexClosure(4, closure.GetClosureObject());
        // Drops the reference from Make once both closures hold the object.
        closure.GetClosureObject()->Release();
    }

    AS3Value S(const char* text) { return AS3Value(vm.Str(text)); }
    // These helpers fix the kind of a number in a table row: 1 as an int, a uint or a Number must
    // take different paths and still compare equal.
    static AS3Value I(int32_t v) { return AS3Value(v); }
    static AS3Value U(uint32_t v) { return AS3Value(v); }
    static AS3Value N(double v) { return AS3Value(v); }
    static AS3Value B(bool v) { return AS3Value(v); }

    std::string Text(const AS3Value& v) {
        RIr::ASString s = vm.strings.GetEmptyString();
        EXPECT_TRUE(v.ToString(s));
        return s.ToCStr();
    }

    // Declared before the values because members are destroyed in reverse order: the values let go
    // of their strings and objects while the VM still exists.
    FakeVM vm;
    AS3Value undef, nullObj, nullStr, objTwo, objTwoAgain, objText, objRaising, nsA, nsAOther, classTraits,
        closure, closureOther;
};

// Shared by the two equality tests, so the same pair can be listed in both with its own expected
// result.
struct PairCase {
    const char* name;
    AS3Value x, y;
    bool expected;
};

// No conversion takes place across types, but int, uint and Number count as one type and compare
// by value. Both forms of null are equal to each other.
TEST_F(ValueCompareTest, StrictEquality) {
    // 4294967295 and -1 have the same 32 bits, so comparing them raw would wrongly give true; the
    // rows run both ways round. A null string differs from the text "null". Class traits are not
    // equal even to themselves.
    const PairCase cases[] = {
        {"undefined, undefined", undef, undef, true},
        {"null, null string", nullObj, nullStr, true},
        {"null string, null", nullStr, nullObj, true},
        {"undefined, null", undef, nullObj, false},
        {"null string, string null", nullStr, S("null"), false},
        {"NaN, NaN", N(kNaN), N(kNaN), false},
        {"-0, +0", N(-0.0), N(0.0), true},
        {"int 1, Number 1", I(1), N(1.0), true},
        {"Number 1, int 1", N(1.0), I(1), true},
        {"uint 1, Number 1.5", U(1), N(1.5), false},
        {"int 5, uint 5", I(5), U(5), true},
        {"uint 4294967295, int -1", U(4294967295u), I(-1), false},
        {"int -1, uint 4294967295", I(-1), U(4294967295u), false},
        {"int 0, NaN", I(0), N(kNaN), false},
        {"Infinity, Infinity", N(kInf), N(kInf), true},
        {"string 1, int 1", S("1"), I(1), false},
        {"true, int 1", B(true), I(1), false},
        {"true, true", B(true), B(true), true},
        {"same text", S("abc"), S("abc"), true},
        {"other text", S("abc"), S("abd"), false},
        {"same object", objTwo, objTwo, true},
        {"objects with equal values", objTwo, objTwoAgain, false},
        {"object, its value", objTwo, N(2), false},
        {"object, null", objTwo, nullObj, false},
        {"same namespace", nsA, nsA, true},
        {"namespaces of two kinds", nsA, nsAOther, false},
        {"class traits with itself", classTraits, classTraits, false},
        {"same closure", closure, closure, true},
        {"closures of two methods", closure, closureOther, false},
    };
    for (const PairCase& c : cases)
        EXPECT_EQ(StrictEquals(c.x, c.y), c.expected) << c.name;
}

TEST_F(ValueCompareTest, AbstractEquality) {
    // Null and undefined equal each other but not 0 or false, although null converts to 0. A
    // boolean becomes a number first, so true == "1" compares 1 with 1, while an object worth 2 is
    // not equal to true. Two strings compare as text, which keeps "1" and "1.0" apart. Two objects
    // compare by identity, without asking for their primitives.
    const PairCase cases[] = {
        {"undefined, undefined", undef, undef, true},
        {"null, undefined", nullObj, undef, true},
        {"undefined, null", undef, nullObj, true},
        {"undefined, null string", undef, nullStr, true},
        {"null string, undefined", nullStr, undef, true},
        {"null string, null", nullStr, nullObj, true},
        {"null, int 0", nullObj, I(0), false},
        {"int 0, null", I(0), nullObj, false},
        {"undefined, false", undef, B(false), false},
        {"null string, empty string", nullStr, S(""), false},
        {"int 1, true", I(1), B(true), true},
        {"true, string 1", B(true), S("1"), true},
        {"false, empty string", B(false), S(""), true},
        {"string 1, int 1", S("1"), I(1), true},
        {"int 1, uint 1", I(1), U(1), true},
        {"uint 4294967295, int -1", U(4294967295u), I(-1), false},
        {"NaN, NaN", N(kNaN), N(kNaN), false},
        {"int 0, -0", I(0), N(-0.0), true},
        {"padded string, int 12", S(" \t12\n"), I(12), true},
        {"Number, string Infinity", N(kInf), S("Infinity"), true},
        {"string 0x1A, 26", S("0x1A"), N(26), true},
        {"string 1, string 1.0", S("1"), S("1.0"), false},
        {"string abc, NaN", S("abc"), N(kNaN), false},
        {"same namespace", nsA, nsA, true},
        {"namespaces of two kinds", nsA, nsAOther, false},
        {"namespace, its URI", nsA, S("a"), false},
        {"object valueOf 2, Number 2", objTwo, N(2), true},
        {"string 2, object valueOf 2", S("2"), objTwo, true},
        {"object valueOf 2, int 2", objTwo, I(2), true},
        {"uint 2, object valueOf 2", U(2), objTwo, true},
        {"object valueOf 2, true", objTwo, B(true), false},
        {"object toString abc, string abc", objText, S("abc"), true},
        {"same object", objTwo, objTwo, true},
        {"objects with equal values", objTwo, objTwoAgain, false},
        {"object, null", objTwo, nullObj, false},
        {"object, undefined", objTwo, undef, false},
        {"object, namespace", objText, nsA, false},
        {"same closure", closure, closure, true},
        {"closures of two methods", closure, closureOther, false},
        {"closure, Number 0", closure, N(0), false},
    };
    for (const PairCase& c : cases) {
        // Both start at the wrong answer, so a call that forgot to write one of them would fail.
        bool ok = false, result = !c.expected;
        AbstractEquals(ok, result, c.x, c.y);
        EXPECT_TRUE(ok) << c.name;
        EXPECT_EQ(result, c.expected) << c.name;
    }
    // Nothing asked the objects for a primitive against null or undefined.
    EXPECT_EQ(vm.pendingError, 0);
}

// The raising object stands on the right and on the left in turn, since the failure must be
// reported from either side.
TEST_F(ValueCompareTest, EqualityReportsARaisingConversion) {
    bool ok = true, result = true;
    AbstractEquals(ok, result, objRaising, I(1));
    EXPECT_FALSE(ok);
    EXPECT_EQ(vm.pendingError, 1006);
    vm.pendingError = 0;
    AbstractEquals(ok, result, S("x"), objRaising);
    EXPECT_FALSE(ok);
    // Against null no conversion is needed.
    AbstractEquals(ok, result, objRaising, nullObj);
    // ok comes in as false from the call before, so this also shows that success writes true and
    // does not just leave the flag alone.
    EXPECT_TRUE(ok);
    EXPECT_FALSE(result);
}

TEST_F(ValueCompareTest, AbstractLessThan) {
    struct Case {
        const char* name;
        AS3Value x, y;
        // An int and not a bool because there are three outcomes: kOrderUndefined stands for a
        // comparison with NaN, which <= must be able to tell from a plain false.
        int expected;
    };
    // Text order applies when both primitives are strings: "10" is below "9" because '1' is below
    // '9', while int 10 against "9" compares as numbers. Plain byte order would fail for U+10000,
    // whose UTF-8 starts with F0, against U+E000, which starts with EE. A null string is not text
    // here: against "a" it becomes 0, "a" becomes NaN, and the order is undefined.
    const Case cases[] = {
        {"a, b", S("a"), S("b"), kOrderTrue},
        {"B, a (byte order)", S("B"), S("a"), kOrderTrue},
        {"abc, ab", S("abc"), S("ab"), kOrderFalse},
        {"ab, abc", S("ab"), S("abc"), kOrderTrue},
        {"a, a", S("a"), S("a"), kOrderFalse},
        {"e acute, z (code points)", S("\xC3\xA9"), S("z"), kOrderFalse},
        // 11.8.5: code units. U+10000 is the pair D800 DC00, below U+E000 and U+FFFD; two
        // characters past U+FFFF keep their order; a shared lead byte still compares by unit.
        {"U+10000, U+E000 (units)", S("\xF0\x90\x80\x80"), S("\xEE\x80\x80"), kOrderTrue},
        {"U+FFFD, U+1F600 (units)", S("a\xEF\xBF\xBD"), S("a\xF0\x9F\x98\x80"), kOrderFalse},
        {"U+1F600, U+10000", S("\xF0\x9F\x98\x80"), S("\xF0\x90\x80\x80"), kOrderFalse},
        {"U+E000, U+E001", S("\xEE\x80\x80"), S("\xEE\x80\x81"), kOrderTrue},
        {"U+D7FF, U+10000", S("\xED\x9F\xBF"), S("\xF0\x90\x80\x80"), kOrderTrue},
        {"string 10, string 9", S("10"), S("9"), kOrderTrue},
        {"int 10, string 9", I(10), S("9"), kOrderFalse},
        {"string 5 padded, int 6", S(" 5 "), I(6), kOrderTrue},
        {"NaN, 1", N(kNaN), N(1), kOrderUndefined},
        {"1, NaN", N(1), N(kNaN), kOrderUndefined},
        {"int 1, string x", I(1), S("x"), kOrderUndefined},
        {"undefined, 1", undef, I(1), kOrderUndefined},
        {"null, 1", nullObj, I(1), kOrderTrue},
        {"null, null string", nullObj, nullStr, kOrderFalse},
        {"null string, a", nullStr, S("a"), kOrderUndefined},
        {"null string, 1", nullStr, I(1), kOrderTrue},
        {"int -2, int 1", I(-2), I(1), kOrderTrue},
        {"uint 1, uint 4294967295", U(1), U(4294967295u), kOrderTrue},
        {"int -1, uint 0", I(-1), U(0), kOrderTrue},
        {"uint 4294967295, int -1", U(4294967295u), I(-1), kOrderFalse},
        {"false, true", B(false), B(true), kOrderTrue},
        {"true, int 2", B(true), I(2), kOrderTrue},
        {"-0, +0", N(-0.0), N(0.0), kOrderFalse},
        {"-Infinity, Infinity", N(-kInf), N(kInf), kOrderTrue},
        {"Infinity, Infinity", N(kInf), N(kInf), kOrderFalse},
        {"object valueOf 2, int 3", objTwo, I(3), kOrderTrue},
        {"string 1, object valueOf 2", S("1"), objTwo, kOrderTrue},
        {"object toString abc, string abd", objText, S("abd"), kOrderTrue},
        {"object toString abc, 1", objText, I(1), kOrderUndefined},
        {"namespace a, string b", nsA, S("b"), kOrderTrue},
    };
    for (const Case& c : cases) {
        // Starts false, so success has to be written by the call.
        bool ok = false;
        int result = -1;
        AbstractLessThan(ok, result, c.x, c.y);
        EXPECT_TRUE(ok) << c.name;
        EXPECT_EQ(result, c.expected) << c.name;
    }
}

// With NaN both < and <= are false, so a <= b can't be taken as simply "not b < a": the undefined
// order has to give false as well.
TEST_F(ValueCompareTest, LessThanAndLessEquals) {
    struct Case {
        AS3Value a, b;
        bool lt, le;
    };
    // Undefined becomes NaN and so is not <= even itself. Null becomes 0, which makes null <= 0
    // true although null == 0 is false.
    const Case cases[] = {
        {N(kNaN), N(1), false, false}, {N(1), N(kNaN), false, false}, {I(1), I(1), false, true},
        {I(1), I(2), true, true},      {I(2), I(1), false, false},    {S("a"), S("a"), false, true},
        {undef, undef, false, false},  {nullObj, I(0), false, true},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        bool ok = false, result = false;
        LessThan(ok, result, cases[i].a, cases[i].b);
        EXPECT_TRUE(ok);
        EXPECT_EQ(result, cases[i].lt) << i;
        LessEquals(ok, result, cases[i].a, cases[i].b);
        EXPECT_TRUE(ok);
        EXPECT_EQ(result, cases[i].le) << i;
    }
    // Both start true: a raising conversion must clear the result along with ok, so that a caller
    // who reads it sees false.
    bool ok = true, result = true;
    LessThan(ok, result, I(1), objRaising);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(result);
    EXPECT_EQ(vm.pendingError, 1006);
}

TEST_F(ValueCompareTest, Addition) {
    struct Case {
        const char* name;
        AS3Value x, y;
        // Doubles as the switch for the loop below: a null text means that number holds the
        // expected result.
        const char* text; // a String result, or null for a Number
        double number;
    };
    // Objects and namespaces are reduced to primitives first, and then one string on either side
    // makes the result a string. So the object worth 2 plus "x" gives "2x", and the namespace adds
    // its URI. Otherwise the sum is a Number, and int max + 1 gives 2147483648 without wrapping.
    // Null shows its two forms: the object adds as 0, the null string as the text "null".
    const Case cases[] = {
        {"int 1 + string 2", I(1), S("2"), "12", 0},
        {"string 2 + int 1", S("2"), I(1), "21", 0},
        {"string + undefined", S("a"), undef, "aundefined", 0},
        {"string + null", S("a"), nullObj, "anull", 0},
        {"string + true", S("a"), B(true), "atrue", 0},
        {"string + NaN", S("a"), N(kNaN), "aNaN", 0},
        {"string + -0", S("a"), N(-0.0), "a0", 0},
        {"string + -Infinity", S("a"), N(-kInf), "a-Infinity", 0},
        {"string + uint max", S("a"), U(4294967295u), "a4294967295", 0},
        {"string + 1.5", S("a"), N(1.5), "a1.5", 0},
        {"null string + 1", nullStr, I(1), "null1", 0},
        {"string + namespace", S("a"), nsA, "aa", 0},
        {"true + int 1", B(true), I(1), nullptr, 2},
        {"null + int 1", nullObj, I(1), nullptr, 1},
        {"null + null", nullObj, nullObj, nullptr, 0},
        {"int max + int 1", I(2147483647), I(1), nullptr, 2147483648.0},
        {"uint max + uint 1", U(4294967295u), U(1), nullptr, 4294967296.0},
        {"int -1 + uint 1", I(-1), U(1), nullptr, 0},
        {"0.1 + 0.2", N(0.1), N(0.2), nullptr, 0.30000000000000004},
        {"object valueOf 2 + 1", objTwo, I(1), nullptr, 3},
        {"object valueOf 2 + string x", objTwo, S("x"), "2x", 0},
        {"object toString abc + 1", objText, I(1), "abc1", 0},
        {"namespace + 1", nsA, I(1), "a1", 0},
        {"closure + 1", closure, I(1), nullptr, 1},
    };
    for (const Case& c : cases) {
        bool ok = false;
        // Starts as undefined, so the kind checks below prove that a result was stored.
        AS3Value result;
        AbstractAdd(ok, vm.strings, result, c.x, c.y);
        ASSERT_TRUE(ok) << c.name;
        if (c.text) {
            ASSERT_EQ(result.GetKind(), AS3Value::kString) << c.name;
            EXPECT_EQ(Text(result), c.text) << c.name;
        } else {
            // The kind comes first, and as an assertion, because AsNumber has a meaning just for a
            // Number.
            ASSERT_EQ(result.GetKind(), AS3Value::kNumber) << c.name;
            EXPECT_EQ(result.AsNumber(), c.number) << c.name;
        }
    }
    // Kept out of the table above because NaN would fail its EXPECT_EQ. Undefined converts to NaN,
    // and adding the two opposite infinities gives NaN as well.
    const AS3Value nanCases[][2] = {{undef, I(1)}, {undef, undef}, {N(kInf), N(-kInf)}, {B(true), N(kNaN)}};
    for (const auto& pair : nanCases) {
        bool ok = false;
        AS3Value result;
        AbstractAdd(ok, vm.strings, result, pair[0], pair[1]);
        EXPECT_TRUE(ok);
        ASSERT_EQ(result.GetKind(), AS3Value::kNumber);
        EXPECT_TRUE(std::isnan(result.AsNumber()));
    }
}

TEST_F(ValueCompareTest, AdditionReportsARaisingConversion) {
    // The left side is once a plain primitive and once an object that converts without trouble, so
    // a success on the left must not hide the failure on the right.
    for (const AS3Value* other : {&undef, &objTwo}) {
        bool ok = true;
        AS3Value result;
        AbstractAdd(ok, vm.strings, result, *other, objRaising);
        EXPECT_FALSE(ok);
        EXPECT_EQ(vm.pendingError, 1006);
        // Cleared so that the second pass has to raise the error again.
        vm.pendingError = 0;
    }
}

TEST_F(ValueCompareTest, ConvertToPrimitiveInPlace) {
    // A copy, so the conversion replaces the object in v and leaves the fixture's value alone.
    AS3Value v = objTwo;
    ASSERT_TRUE(v.ConvertToPrimitiveInPlace());
    ASSERT_EQ(v.GetKind(), AS3Value::kNumber);
    EXPECT_EQ(v.AsNumber(), 2);

    AS3Value n = nullObj;
    ASSERT_TRUE(n.ConvertToPrimitiveInPlace());
    // Null is already a primitive and stays null, where ToPrimitive with a hint of 0 would turn it
    // into a Number.
    EXPECT_TRUE(n.IsNull());

    AS3Value s = S("q");
    ASSERT_TRUE(s.ConvertToPrimitiveInPlace());
    EXPECT_EQ(Text(s), "q");

    AS3Value ns = nsA;
    ASSERT_TRUE(ns.ConvertToPrimitiveInPlace());
    // Looks at the text alone, so it holds whether the value stays a namespace or becomes a
    // string.
    EXPECT_EQ(Text(ns), "a");

    // A raising conversion leaves the value as it was.
    AS3Value r = objRaising;
    EXPECT_FALSE(r.ConvertToPrimitiveInPlace());
    // Objects are strictly equal by identity, so this proves that r still holds the very same
    // object after the failure.
    EXPECT_TRUE(StrictEquals(r, objRaising));
}

} // namespace
