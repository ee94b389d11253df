// Conversions of script values and the number text: the tables of each conversion, string
// parsing, ToInt32 of out-of-range doubles, printing (integers, -0, NaN, the exponent switch,
// small exponents, shortest digits) under a decimal-comma locale, descriptions, and the TypeError
// of an object without a primitive.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

#include "as3/vm/value/AS3Value.h"
#include "kernel/string/StringBuilder.h"
#include "support/Numbers.h"
#include "support/fakes/FakeVM.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using Rediduduv::Test::FakeVM;
using Rediduduv::Test::TestObject;

namespace {

using Rediduduv::Test::kInf;
using Rediduduv::Test::kNaN;

// Checks the returned count against strlen, so each call also proves that the text is terminated
// and that the count leaves the terminator out.
std::string NumberText(double v) {
    char buffer[40];
    size_t n = AS3NumberToString(buffer, sizeof buffer, v);
    EXPECT_EQ(n, strlen(buffer));
    return std::string(buffer, n);
}

// Fixture for the tests that need a string pool or script objects. gtest builds a new one for each
// TEST_F, so an error left pending or a string interned in one test can't reach the next.
class ConversionTest : public ::testing::Test {
protected:
    AS3Value Str(const char* text) { return AS3Value(vm.Str(text)); }
    // Starts from the empty string, so a kind whose conversion stores nothing reads as "". A
    // failed conversion is reported but the helper still returns, and the caller's comparison then
    // runs on whatever the handle holds.
    std::string ToText(const AS3Value& v) {
        RIr::ASString s = vm.strings.GetEmptyString();
        EXPECT_TRUE(v.ToString(s));
        return s.ToCStr();
    }
    double ToNum(const AS3Value& v) {
        // A start value that no table expects: a conversion that returned true without writing d
        // would fail the caller's comparison.
        double d = -12345;
        EXPECT_TRUE(v.ToNumber(d));
        return d;
    }

    FakeVM vm;
};

TEST(NumberText, PrintsLikeTheScriptLanguageWhateverTheLocale) {
    // Under a decimal-comma locale (scripts/setup.sh makes one) nothing may change.
    const char* old = setlocale(LC_NUMERIC, nullptr);
    // Copied because a later setlocale call may overwrite the string that the query returned.
    std::string saved = old ? old : "C";
    // An assertion and not an expectation: without the comma locale the rest of the test would
    // pass without proving anything.
    ASSERT_NE(setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr) << "run scripts/setup.sh";
    ASSERT_STREQ(localeconv()->decimal_point, ",");
    // A parser built on the C library's locale would stop at the point here and give 1.
    EXPECT_EQ(StringToNumber("1.5", 3), 1.5);
    struct Case {
        double v;
        const char* text;
    };
    // The switch to an exponent has an edge on both sides: 1e20 still prints all its digits while
    // 1e21 does not, and 0.000001 stays plain while 1e-7 does not. In between, the text is the
    // shortest that reads back as the same double, so 0.1 stays "0.1" but 0.1 + 0.2 needs
    // seventeen digits. Negative zero loses its sign.
    const Case cases[] = {
        {0, "0"},
        {-0.0, "0"},
        {2147483647, "2147483647"},
        {-2147483648.0, "-2147483648"},
        {2147483648.0, "2147483648"},
        {4294967295.0, "4294967295"},
        {kNaN, "NaN"},
        {kInf, "Infinity"},
        {-kInf, "-Infinity"},
        {1e16, "10000000000000000"},
        {1e20, "100000000000000000000"},
        {1e21, "1e+21"},
        {-1e21, "-1e+21"},
        {0.000015, "0.000015"},
        {0.00001, "0.00001"},
        {1.5e-7, "1.5e-7"},
        {-1.5e-5, "-0.000015"},
        {123.456, "123.456"},
        {0.1, "0.1"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1.5, "1.5"},
        {-2.5, "-2.5"},
        {1e100, "1e+100"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {5e-324, "5e-324"},
        {0.1000000000000001, "0.1000000000000001"},
        {12.30000000000001, "12.30000000000001"},
        {1.000000000000001, "1.000000000000001"},
        {0.1234567890123457, "0.1234567890123457"},
        {123456789012.5, "123456789012.5"},
        {1e15 + 0.5, "1000000000000000.5"},
        {0.000001, "0.000001"},
        {1e-7, "1e-7"},
        {123e-20, "1.23e-18"},
        {-1.5e300, "-1.5e+300"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NumberText(c.v), c.text) << c.text;
    // The locale belongs to the whole process, so tests that run later would inherit the comma
    // without this.
    setlocale(LC_NUMERIC, saved.c_str());
}

// Four bytes hold three characters and the terminator. The result is the count actually written,
// 3, and not the 6 that the full text would need, so a caller can't learn the full length from it.
TEST(NumberText, CutsToASmallBuffer) {
    char small[4];
    EXPECT_EQ(AS3NumberToString(small, sizeof small, 123456.0), 3u);
    EXPECT_STREQ(small, "123");
}

// The fraction is dropped toward zero, the rest is taken modulo 2^32, and a result of 2^31 or more
// has 2^32 subtracted. So 4294967295 becomes -1, and -2147483649 wraps up to 2147483647. NaN and
// the infinities give 0.
TEST(DoubleToInt32Test, FollowsTheModuloTable) {
    struct Case {
        double x;
        int32_t result;
    };
    // The lowest int32 is written as a subtraction because the literal 2147483648 does not fit an
    // int. 6442450944 is one and a half times 2^32, which leaves 2^31 and so gives that lowest
    // value. 1e300 is a multiple of 2^32, as any double that large is, and gives 0.
    const Case cases[] = {
        {kNaN, 0},
        {kInf, 0},
        {-kInf, 0},
        {-0.0, 0},
        {4294967296.5, 0},
        {-1.5, -1},
        {1.9, 1},
        {2147483648.0, -2147483647 - 1},
        {2147483647.9, 2147483647},
        {-2147483649.0, 2147483647},
        {4294967295.0, -1},
        {4294967297.0, 1},
        {-4294967297.0, -1},
        {1e300, 0},
        {-1e300, 0},
        {9007199254740993.0, 0}, // 2^53 + 1 rounds to 2^53
        {6442450944.0, -2147483647 - 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DoubleToInt32(c.x), c.result) << c.x;
}

TEST_F(ConversionTest, StringsParseAsNumbers) {
    struct Case {
        const char* text;
        double value; // NaN expected when NaN
    };
    // Blank text counts as 0, and space around a number is skipped, but one stray character makes
    // the whole text NaN. The em space literal is split in two because a hex escape swallows all
    // hex digits after it: joined, \x83 and 7 would be read as a single escape.
    const Case cases[] = {
        {" 12 ", 12},
        {"12abc", kNaN},
        {"", 0},
        {"0x1A", 26},
        {"  \t\n ", 0},
        {"-0", 0},
        {"1.5e3", 1500},
        {"Infinity", kInf},
        {"-Infinity", -kInf},
        {"+Infinity", kInf},
        {"abc", kNaN},
        {"0", 0},
        {"0 ", 0},
        {"0z", kNaN},
        {".5", 0.5},
        {"1e", kNaN},
        {"\xE2\x80\x83"
         "7\xE3\x80\x80",
         7}, // em space and ideographic space
        {"0x", kNaN},
        {"-12", -12},
        {"1,5", kNaN},
    };
    for (const Case& c : cases) {
        double d = ToNum(Str(c.text));
        // NaN is unequal to itself, so EXPECT_EQ could not confirm it.
        if (std::isnan(c.value))
            EXPECT_TRUE(std::isnan(d)) << "'" << c.text << "' gave " << d;
        else
            EXPECT_EQ(d, c.value) << "'" << c.text << "'";
    }
    // A zero keeps the text's sign (the language's 9.3.1), an underflow too.
    EXPECT_TRUE(std::signbit(ToNum(Str("-0"))));
    // The exponent lies far below the smallest double, 5e-324, so the value rounds to zero.
    // EXPECT_EQ takes -0 and 0 as equal, which is why these checks read the sign bit.
    EXPECT_TRUE(std::signbit(ToNum(Str("-1e-2000"))));
    EXPECT_FALSE(std::signbit(ToNum(Str("0"))));
    // The null string converts to 0, as the null object does, and not to NaN as the text "null"
    // would.
    EXPECT_EQ(ToNum(AS3Value(vm.strings.GetNullString())), 0.0);
}

TEST_F(ConversionTest, BooleanTable) {
    TestObject* o = vm.Make(1);
    AS3Value obj(o);
    // Gives back the reference that Make handed out. The value holds its own, so o stays valid for
    // as long as obj lives, and the closure below relies on that.
    o->Release();
    AS3Value nullObj, thunk, method, vtable, closure, ns;
    nullObj.SetNull();
    // A null pointer on purpose: the table expects true for it, so truth comes from the kind and
    // not from the pointer stored.
    thunk.SetThunk(nullptr);
    method.SetMethodIndex(3);
    vtable.SetVTableIndex(2);
    closure.SetVTableIndexClosure(1, o);
    ns.SetNamespace(vm.publicNs.Get());
    struct Case {
        const char* name;
        AS3Value v;
        bool result;
    };
    // Text is false when it is empty or null, whatever it spells, so "0" is true although the
    // number 0 is not. The index kinds ignore their number: a method index of 3 is false and a
    // vtable index of 2 is true.
    const Case cases[] = {
        {"undefined", AS3Value(), false},
        {"true", AS3Value(true), true},
        {"false", AS3Value(false), false},
        {"int 0", AS3Value(int32_t(0)), false},
        {"int -3", AS3Value(int32_t(-3)), true},
        {"uint 1", AS3Value(uint32_t(1)), true},
        {"NaN", AS3Value(kNaN), false},
        {"-0", AS3Value(-0.0), false},
        {"0.5", AS3Value(0.5), true},
        {"string 0", Str("0"), true},
        {"empty string", Str(""), false},
        {"null string", AS3Value(vm.strings.GetNullString()), false},
        {"object", obj, true},
        {"null", nullObj, false},
        {"thunk", thunk, true},
        {"method index", method, false},
        {"vtable index", vtable, true},
        {"closure", closure, true},
        {"namespace", ns, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.v.ToBoolean(), c.result) << c.name;
}

TEST_F(ConversionTest, NumberAndIntegerTables) {
    AS3Value thunk, vtable, closure, nullObj;
    thunk.SetThunk(nullptr);
    vtable.SetVTableIndex(5);
    closure.SetThunkClosure(nullptr, nullptr);
    nullObj.SetNull();
    EXPECT_TRUE(std::isnan(ToNum(AS3Value())));
    EXPECT_EQ(ToNum(AS3Value(true)), 1);
    EXPECT_EQ(ToNum(AS3Value(uint32_t(4294967295u))), 4294967295.0);
    EXPECT_EQ(ToNum(thunk), 0);
    EXPECT_EQ(ToNum(closure), 0);
    EXPECT_EQ(ToNum(nullObj), 0);

    // Starts away from 0, so the first check below proves that 0 was written.
    int32_t i = 99;
    uint32_t u = 0;
    // The stored index, 5, does not leak into the result: as a number this kind is 0.
    EXPECT_TRUE(vtable.ToInt32(i));
    EXPECT_EQ(i, 0);
    // Wraps modulo 2^32: -1 + 4294967296 = 4294967295.
    EXPECT_TRUE(AS3Value(-1.0).ToUInt32(u));
    EXPECT_EQ(u, 4294967295u);
    EXPECT_TRUE(Str(" 0x10 ").ToInt32(i));
    EXPECT_EQ(i, 16);
    EXPECT_TRUE(AS3Value(uint32_t(4294967295u)).ToInt32(i));
    EXPECT_EQ(i, -1);
    // 3e9 lies above the int32 range, so 2^32 is taken off: 3000000000 - 4294967296 = -1294967296.
    EXPECT_TRUE(AS3Value(3e9).ToInt32(i));
    EXPECT_EQ(i, -1294967296);

    // Objects go through their default value.
    TestObject* o = vm.Make(1);
    // The hint is checked inside the callback, so it is tested for ToNumber and again for ToInt32.
    // Both must ask with 1, and ToInt32 then truncates 41.9 to 41.
    o->defaultValue = [](AS3Value& out, int hint) {
        EXPECT_EQ(hint, 1);
        out.SetNumber(41.9);
        return true;
    };
    AS3Value obj(o);
    o->Release();
    EXPECT_EQ(ToNum(obj), 41.9);
    EXPECT_TRUE(obj.ToInt32(i));
    EXPECT_EQ(i, 41);
}

TEST_F(ConversionTest, StringTable) {
    AS3Value thunk, method, traits, nullObj, closure;
    thunk.SetThunk(nullptr);
    method.SetMethodIndex(4);
    traits.SetInstanceTraits(nullptr);
    nullObj.SetNull();
    closure.SetVTableIndexClosure(0, nullptr);
    EXPECT_EQ(ToText(AS3Value()), "undefined");
    EXPECT_EQ(ToText(AS3Value(true)), "true");
    EXPECT_EQ(ToText(AS3Value(false)), "false");
    EXPECT_EQ(ToText(AS3Value(int32_t(-2147483647 - 1))), "-2147483648");
    EXPECT_EQ(ToText(AS3Value(uint32_t(4294967295u))), "4294967295");
    EXPECT_EQ(ToText(AS3Value(0.1 + 0.2)), "0.30000000000000004");
    EXPECT_EQ(ToText(AS3Value(-0.0)), "0");
    EXPECT_EQ(ToText(AS3Value(1e21)), "1e+21");
    EXPECT_EQ(ToText(thunk), "function Function() {}");
    EXPECT_EQ(ToText(closure), "function Function() {}");
    // ToText starts from the empty string, so this holds both for a conversion that stores "" and
    // for one that leaves the handle alone.
    EXPECT_EQ(ToText(traits), "");
    EXPECT_EQ(ToText(nullObj), "null");
    EXPECT_EQ(ToText(AS3Value(vm.strings.GetNullString())), "null");
    EXPECT_EQ(ToText(Str("abc")), "abc");

    // A method index leaves the handle as it was.
    RIr::ASString s = vm.Str("kept");
    // Success with nothing stored: a caller that passes a used handle gets its old text back, so
    // the return value alone does not mean that there is new text.
    EXPECT_TRUE(method.ToString(s));
    EXPECT_STREQ(s.ToCStr(), "kept");

    // Interned: the same node as the pool's.
    RIr::ASString t = vm.strings.GetEmptyString();
    AS3Value(int32_t(15)).ToString(t);
    // Compares the two handles and not their characters, so a conversion that built its own copy
    // of "15" would be caught.
    EXPECT_EQ(t, vm.Str("15"));

    AS3Value ns;
    Namespace* flash = vm.MakeInternedNamespace(0, vm.Str("flash.display"));
    ns.SetNamespace(flash);
    flash->Release();
    EXPECT_EQ(ToText(ns), "flash.display");
}

// The default value callback succeeds, yet the conversion must fail, because what it returned is
// another object. It is not converted a second time in search of a primitive.
TEST_F(ConversionTest, ObjectWhoseDefaultValueIsAnObjectRaisesTypeError1050) {
    TestObject* o = vm.Make(1);
    TestObject* inner = vm.Make(2);
    o->defaultValue = [inner](AS3Value& out, int) {
        out.SetObject(inner);
        return true;
    };
    AS3Value obj(o);
    o->Release();
    RIr::ASString s = vm.strings.GetEmptyString();
    EXPECT_FALSE(obj.ToString(s));
    EXPECT_EQ(vm.pendingError, 1050);
    EXPECT_EQ(vm.pendingMessage, "Error #1050: Cannot convert Object to primitive.");
    // Cleared so that the check after ToNumber proves that this conversion raised the error
    // itself.
    vm.pendingError = 0;
    double d;
    EXPECT_FALSE(obj.ToNumber(d));
    EXPECT_EQ(vm.pendingError, 1050);
    // Released last because the callback keeps a bare pointer to inner and hands it out in both
    // conversions.
    inner->Release();
}

// When the callback returns false, the conversions with a result flag return false too, and the
// error is the one that the callback set.
TEST_F(ConversionTest, FailingDefaultValueFailsEveryConversion) {
    TestObject* o = vm.Make(1);
    o->defaultValue = [this](AS3Value&, int) {
        vm.pendingError = 1;
        return false;
    };
    AS3Value obj(o);
    o->Release();
    double d;
    int32_t i;
    RIr::ASString s = vm.strings.GetEmptyString();
    StringBuilder buffer;
    EXPECT_FALSE(obj.ToNumber(d));
    EXPECT_FALSE(obj.ToInt32(i));
    EXPECT_FALSE(obj.ToString(s));
    EXPECT_FALSE(obj.AppendToStringBuffer(buffer));
    EXPECT_FALSE(obj.ConvertToStringInPlace(vm.strings));
    // A failed in-place conversion must not drop the object, since the caller still holds the
    // value.
    EXPECT_EQ(obj.AsObject(), o); // left in place
    // ValueToString has no flag to return, so a failure shows up as an empty string. A caller that
    // must tell it from real empty text has to look at the pending error.
    EXPECT_TRUE(ValueToString(vm.strings, obj).IsEmpty());
}

// For null the hint picks the result: -1 succeeds and stores nothing, 0 gives a Number and 2 the
// string "null". An object passes the hint on to its default value callback.
TEST_F(ConversionTest, PrimitivesByHint) {
    AS3Value nullObj, out;
    nullObj.SetNull();
    // An int is a kind that none of the calls below produces, so it shows whether out was written.
    out.SetInt(5);
    EXPECT_TRUE(nullObj.ToPrimitive(&vm.strings, out, -1));
    EXPECT_EQ(out.GetKind(), AS3Value::kInt); // nothing stored
    EXPECT_TRUE(nullObj.ToPrimitive(&vm.strings, out, 0));
    EXPECT_EQ(out.GetKind(), AS3Value::kNumber);
    EXPECT_TRUE(nullObj.ToPrimitive(&vm.strings, out, 2));
    ASSERT_EQ(out.GetKind(), AS3Value::kString);
    // The builtin node itself is expected, not just equal text.
    EXPECT_EQ(out.AsStringNode(), vm.strings.GetBuiltinEntry(kBuiltinNull));

    TestObject* o = vm.Make(1);
    int seenHint = -9;
    o->defaultValue = [&](AS3Value& r, int hint) {
        seenHint = hint;
        r.SetString(vm.Str("text"));
        return true;
    };
    AS3Value obj(o);
    o->Release();
    EXPECT_TRUE(obj.ToPrimitive(&vm.strings, out, 2));
    EXPECT_EQ(seenHint, 2);
    EXPECT_STREQ(out.AsStringNode()->chars, "text");
    // ToPrimitiveNumber is the same request with the hint fixed at 1. The callback still answers
    // with a string, so the hint is a wish that the object may ignore.
    EXPECT_TRUE(obj.ToPrimitiveNumber(out));
    EXPECT_EQ(seenHint, 1);
}

TEST_F(ConversionTest, AppendingFollowsTheStringTable) {
    StringBuilder buffer;
    AS3Value thunk, method;
    thunk.SetThunk(nullptr);
    method.SetMethodIndex(1);
    TestObject* o = vm.Make(1);
    o->defaultValue = [](AS3Value& r, int) {
        r.SetNumber(2.5);
        return true;
    };
    AS3Value obj(o);
    o->Release();
    AS3Value nullObj;
    nullObj.SetNull();
    // The values go into one buffer without separators, so -4 and 7 read as "-47" and the
    // following 0.00001 makes it "-470.00001". The method index adds nothing between the function
    // text and "s".
    const AS3Value values[] = {AS3Value(),
                               AS3Value(true),
                               AS3Value(int32_t(-4)),
                               AS3Value(uint32_t(7)),
                               AS3Value(1e-5),
                               thunk,
                               method,
                               Str("s"),
                               nullObj,
                               obj};
    // Stops at the first failure, since the joined text would be wrong from there on.
    for (const AS3Value& v : values)
        ASSERT_TRUE(v.AppendToStringBuffer(buffer));
    EXPECT_EQ(std::string(buffer.ToCStr(), buffer.GetSize()),
              "undefinedtrue-470.00001function Function() {}snull2.5");
}

// A description names what a value is, so it can differ from the string conversion: a thunk is
// "thunk" here but "function Function() {}" there, and a method index, which converts to nothing,
// shows its number.
TEST_F(ConversionTest, DescriptionsNeverRunScript) {
    TestObject* o = vm.Make(1);
    o->traitsName = "Sprite";
    TestObject* cls = vm.Make(2);
    cls->isClass = true;
    cls->traitsName = "Sprite";
    TestObject* fn = vm.Make(3);
    fn->typeCode = kTraitsTypeFunction;
    AS3Value obj(o), clsValue(cls), fnValue(fn), nullObj, method, vtable, thunk, tc, vc, ns, traits;
    o->Release();
    cls->Release();
    fn->Release();
    nullObj.SetNull();
    // Above the int32 range, so printing the index as signed would show a negative number. The
    // vtable index below is negative to prove the opposite: it is printed as signed.
    method.SetMethodIndex(4000000000u);
    vtable.SetVTableIndex(-3);
    thunk.SetThunk(nullptr);
    tc.SetThunkClosure(nullptr, nullptr);
    vc.SetVTableIndexClosure(1, nullptr);
    Namespace* priv = vm.MakeInternedNamespace(3, vm.Str("pkg"));
    ns.SetNamespace(priv);
    priv->Release();
    traits.SetClassTraits(nullptr);
    struct Case {
        // Points at the locals above, so these must be named variables that outlive the table.
        // That is why 2.5 gets one of its own.
        const AS3Value* v;
        const char* text;
    };
    AS3Value num(2.5);
    const Case cases[] = {
        {&obj, "[object Sprite]"},
        {&clsValue, "[class Sprite]"},
        {&fnValue, "function Function() {}"},
        {&nullObj, "null"},
        {&method, "Method ind: 4000000000"},
        {&vtable, "VTable ind: -3"},
        {&thunk, "thunk"},
        {&tc, "ThunkClosure"},
        {&vc, "VTableIndClosure"},
        {&ns, "private pkg"},
        {&traits, ""},
        {&num, "2.5"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(c.v->Describe(vm.strings).ToCStr(), c.text);
    // Stays 0 if no description asked an object for its primitive value, which could run script.
    EXPECT_EQ(vm.primitiveCalls, 0);
    EXPECT_STREQ(AS3Value().Describe(vm.strings).ToCStr(), "undefined");
    EXPECT_STREQ(AS3Value(vm.strings.GetNullString()).Describe(vm.strings).ToCStr(), "null");
    AS3Value pub;
    pub.SetNamespace(vm.publicNs.Get());
    // The kind stands alone here, without a trailing space, while a namespace with a URI has it
    // appended, as in "private pkg".
    EXPECT_STREQ(pub.Describe(vm.strings).ToCStr(), "public");
}

TEST(NamespaceKindNameTest, NamesEachKind) {
    const char* names[] = {"public",  "protected", "static protected",
                           "private", "explicit",  "package internal"};
    for (int k = 0; k < 6; ++k)
        EXPECT_STREQ(NamespaceKindName(k), names[k]);
    // One past the last kind and one before the first: both ends of the range must be checked
    // before a name is looked up.
    EXPECT_STREQ(NamespaceKindName(6), "Invalid Namespace type");
    EXPECT_STREQ(NamespaceKindName(-1), "Invalid Namespace type");
}

// One value goes through the whole chain, so each step also shows that the kind before it was
// replaced: "42" to 42, then -1 to 4294967295 and on to its text.
TEST_F(ConversionTest, InPlaceConversionsReplaceTheValue) {
    AS3Value v(Str("42"));
    ASSERT_TRUE(v.ConvertToNumberInPlace());
    EXPECT_EQ(v.GetKind(), AS3Value::kNumber);
    EXPECT_EQ(v.AsNumber(), 42);
    v.SetNumber(-1);
    ASSERT_TRUE(v.ConvertToUInt32InPlace());
    EXPECT_EQ(v.GetKind(), AS3Value::kUInt);
    EXPECT_EQ(v.AsUInt(), 4294967295u);
    ASSERT_TRUE(v.ConvertToStringInPlace(vm.strings));
    EXPECT_STREQ(v.AsStringNode()->chars, "4294967295");
}

} // namespace
