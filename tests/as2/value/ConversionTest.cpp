// Script-2 value conversions: text to number, the integer and boolean rules, texts by version,
// objects answering through valueOf and toString, the nesting guard and the concatenation text.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "as2/support/AS2Rig.h"
#include "as2/value/BuiltinNames.h"
#include "rir/display/DisplayObject.h"
#include "rir/string/ASStringEntry.h"

using namespace Rediduduv;
using namespace Rediduduv::AS2;
using Rediduduv::AS2::Test::Rig;

namespace {

std::string Text(const RIr::ASString& s) {
    return s.GetEntry()->ToCStr();
}

// NaN is written as NaN in the tables.
void ExpectNumber(double got, double want, const std::string& what) {
    if (std::isnan(want))
        EXPECT_TRUE(std::isnan(got)) << what << " gave " << got;
    else
        EXPECT_EQ(got, want) << what;
}

} // namespace

// The built-in names the conversions answer with sit at the indices the code names them by.
TEST(AS2Conversion, BuiltinNameIndices) {
    struct Case {
        size_t index;
        const char* text;
    } cases[] = {
        {BuiltinNames::kString, "String"},          {BuiltinNames::kNumber, "Number"},
        {BuiltinNames::kBoolean, "Boolean"},        {BuiltinNames::kBadType, "<bad type>"},
        {BuiltinNames::kUndefinedElement, "<undefined>"}, {BuiltinNames::kTrue, "true"},
        {BuiltinNames::kFalse, "false"},            {BuiltinNames::kListeners, "_listeners"},
        {BuiltinNames::kTypeFunction, "[type Function]"}, {BuiltinNames::kTypeObject, "[type Object]"},
        {BuiltinNames::kObjectObject, "[object Object]"},
        {BuiltinNames::kPoint, "Point"},           {BuiltinNames::kWidth, "width"},
        {BuiltinNames::kHeight, "height"},         {BuiltinNames::kX, "x"},
        {BuiltinNames::kLength, "length"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(BuiltinNames::kNames[c.index], c.text) << c.index;
}

TEST(AS2Conversion, StringToNumberTable) {
    struct Case {
        const char* text;
        bool ok;
        double value; // what is stored (checked only when ok)
    } cases[] = {
        {"", false, 0},
        {" 12", true, 12}, // strtod skips leading blanks
        {"12 ", false, 0},
        {"0x1A", true, 26},
        {"0X1a", true, 26},
        {"0x1e3", true, 483}, // hexadecimal is tried before the exponent rule
        {"0xFFFFFFFF", true, -1},
        {"0x1FFFFFFFF", true, -1}, // saturates at 32 bits
        {"0xFFFFFFFFFFFFFFFFFFFF", true, -1},
        {"0x", false, 0},
        {"010", true, 8},
        {"-010", true, -8},
        {"+010", true, 8},
        {"08", true, 8},
        {"0777", true, 511},
        {"040000000000", true, -1}, // octal 2^32 saturates
        {"0777777777777777777777777", true, -1},
        {"1e3", true, 1000},
        {"+5", true, 5},
        {"-5", true, -5},
        {"1.5", true, 1.5},
        {"-.5", true, -0.5},
        {"abc", false, 0},
        {"-", false, 0},
        {"12abc", false, 0},
        {"Infinity", true, HUGE_VAL},
    };
    for (const Case& c : cases) {
        double n = -12345;
        bool ok = StringToNumber(&n, c.text);
        EXPECT_EQ(ok, c.ok) << '"' << c.text << '"';
        if (c.ok && ok) {
            EXPECT_EQ(n, c.value) << '"' << c.text << '"';
        }
    }
}

TEST(AS2Conversion, ToNumberByKindAndVersion) {
    const double NaN = std::nan("");
    Rig rig(6);
    Object* plain = rig.NewObject();
    struct Case {
        const char* what;
        Value value;
        double v6;
        double v7;
    } cases[] = {
        {"undefined", Value(), 0, NaN},
        {"unset", Value::Unset(), 0, NaN},
        {"null", Value::Null(), 0, NaN},
        {"true", Value::Boolean(true), 1, 1},
        {"false", Value::Boolean(false), 0, 0},
        {"integer", Value::Integer(-7), -7, -7},
        {"number", Value(2.5), 2.5, 2.5},
        {"text 0x10", rig.Str("0x10"), 16, 16},
        {"text abc", rig.Str("abc"), NaN, NaN},
        {"empty text", rig.Str(""), NaN, NaN},
        {"null object", Rig::Obj(nullptr), 0, 0},
        // no valueOf, no text of its own
        {"plain object", Rig::Obj(plain), 0, 0},
    };
    for (uint8_t version : {uint8_t(6), uint8_t(7)}) {
        rig.SetVersion(version);
        for (const Case& c : cases)
            ExpectNumber(c.value.ToNumber(&rig.env), version == 6 ? c.v6 : c.v7,
                         std::string(c.what) + " v" + std::to_string(version));
    }
    // Without an environment the version is unknown: undefined is NaN, null 0.
    EXPECT_TRUE(std::isnan(Value().ToNumber(nullptr)));
    EXPECT_EQ(Value::Null().ToNumber(nullptr), 0);
    ReleaseObject(plain);
}

TEST(AS2Conversion, IntegerRules) {
    const double inf = HUGE_VAL;
    struct Case {
        Value value;
        int32_t i32;
        uint32_t u32;
    } cases[] = {
        {Value(4294967295.0), -1, 4294967295u},
        {Value(-1.5), -1, 4294967295u},
        {Value(2147483648.5), int32_t(0x80000000u), 2147483648u},
        {Value(std::nan("")), 0, 0},
        {Value(inf), 0, 0},
        {Value(-inf), 0, 0},
        {Value(-1.0), -1, 4294967295u},
        {Value(4294967296.0 + 5), 5, 5},
        {Value(-4294967296.0 - 5), -5, 4294967291u},
        {Value(1e20), int32_t(uint32_t(std::fmod(1e20, 4294967296.0))), uint32_t(std::fmod(1e20, 4294967296.0))},
        {Value::Integer(-3), -3, 4294967293u},
        {Value::Boolean(true), 1, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.value.ToInt32(nullptr), c.i32) << c.value.GetNumber();
        EXPECT_EQ(c.value.ToUInt32(nullptr), c.u32) << c.value.GetNumber();
    }
}

TEST(AS2Conversion, ToBoolByVersion) {
    Rig rig(6);
    Object* plain = rig.NewObject();
    Object* fn = rig.NewFunction();
    RIr::ASString soundName = rig.Name("Sound");
    Value named;
    named.SetUnresolvedClass(soundName.GetEntry());
    struct Case {
        const char* what;
        Value value;
        bool v6;
        bool v7;
    } cases[] = {
        {"text 0", rig.Str("0"), false, true},
        {"text abc", rig.Str("abc"), false, true},
        {"text 2", rig.Str("2"), true, true},
        {"empty text", rig.Str(""), false, false},
        {"NaN", Value(std::nan("")), false, false},
        {"infinity", Value(HUGE_VAL), true, true},
        {"-0", Value(-0.0), false, false},
        {"integer 0", Value::Integer(0), false, false},
        {"named function", named, true, true},
        {"object", Rig::Obj(plain), true, true},
        {"null object", Rig::Obj(nullptr), false, false},
        {"function", Rig::Obj(fn), true, true},
        {"undefined", Value(), false, false},
        {"null", Value::Null(), false, false},
        {"unset", Value::Unset(), false, false},
    };
    for (uint8_t version : {uint8_t(6), uint8_t(7)}) {
        rig.SetVersion(version);
        for (const Case& c : cases)
            EXPECT_EQ(c.value.ToBool(&rig.env), version == 6 ? c.v6 : c.v7) << c.what << " v" << int(version);
    }
    ReleaseObject(plain);
    ReleaseObject(fn);
}

TEST(AS2Conversion, ToStringOfPrimitives) {
    Rig rig;
    Object* fn = rig.NewFunction();
    auto* property = new (&rig.heap) Property(&rig.collector);
    Value propertyValue;
    propertyValue.SetProperty(property);
    ReleaseCollectable(property);
    struct Case {
        Value value;
        int precision;
        const char* text;
    } cases[] = {
        {Value(3.0), -1, "3"},
        {Value(-0.0), -1, "0"},
        {Value(0.1), -1, "0.1"},
        {Value(1e21), -1, "1e+21"},
        {Value(std::nan("")), -1, "NaN"},
        {Value(HUGE_VAL), -1, "Infinity"},
        {Value(-HUGE_VAL), -1, "-Infinity"},
        {Value(1.0 / 3), -1, "0.33333333333333"},
        {Value(3.14159265), 6, "3.14159"},
        {Value(1234567.0), 6, "1234567"},
        {Value(1234567.5), 6, "1.23457e+06"},
        {Value::Integer(-42), -1, "-42"},
        {Value(), -1, "undefined"},
        {Value::Unset(), -1, "undefined"},
        {Value::Null(), -1, "null"},
        {Value::Boolean(true), -1, "true"},
        {Value::Boolean(false), -1, "false"},
        {rig.Str("text"), -1, "text"},
        {Rig::Obj(fn), -1, "[type Function]"},
        {propertyValue, -1, "[property]"},
        {Rig::Obj(nullptr), -1, "[object Object]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Text(c.value.ToString(&rig.env, c.precision)), c.text) << c.text;
    // Constants are the built-in entries: no string is made for them.
    EXPECT_EQ(Value().ToString(&rig.env).GetEntry(), rig.global.GetBuiltinName(BuiltinNames::kUndefinedName));
    ReleaseObject(fn);
}

TEST(AS2Conversion, ConcatTextOfUndefinedByVersion) {
    Rig rig;
    EXPECT_EQ(Text(Value().ToStringForConcat(&rig.env, 6)), "");
    EXPECT_EQ(Text(Value().ToStringForConcat(&rig.env, 7)), "undefined");
    EXPECT_EQ(Text(Value::Unset().ToStringForConcat(&rig.env, 5)), "");
    EXPECT_EQ(Text(Value::Null().ToStringForConcat(&rig.env, 6)), "null");
    EXPECT_EQ(Text(Value(2.5).ToStringForConcat(&rig.env, 6)), "2.5");
}

// valueOf and toString run with the object as this; what they answer is converted once more.
TEST(AS2Conversion, ObjectsAnswerThroughTheirMethods) {
    Rig rig;
    Object* object = rig.NewObject();
    Object* other = rig.NewObject();
    ObjectInterface* seenThis = nullptr;
    Object* valueOf = rig.Native([&](const FnCall& call) {
        seenThis = call.thisObject;
        call.result->SetString(rig.Name("0x20").GetEntry());
    });
    Object* toString = rig.Native([&](const FnCall& call) { call.result->SetNumber(2.5); });
    rig.Set(object, "valueOf", Rig::Obj(valueOf));
    rig.Set(object, "toString", Rig::Obj(toString));
    Value v = Rig::Obj(object);
    EXPECT_EQ(v.ToNumber(&rig.env), 32);
    EXPECT_EQ(seenThis, object->GetInterface());
    EXPECT_EQ(Text(v.ToString(&rig.env)), "2.5");
    EXPECT_EQ(v.ToInt32(&rig.env), 32);

    // A valueOf answering an object gives NaN (no second conversion); ToPrimitive answers the
    // object itself.
    Object* answersObject = rig.Native([&](const FnCall& call) { call.result->SetObject(other); });
    rig.Set(object, "valueOf", Rig::Obj(answersObject));
    EXPECT_TRUE(std::isnan(v.ToNumber(&rig.env)));
    Value primitive;
    v.ToPrimitive(&primitive, &rig.env);
    EXPECT_EQ(primitive.GetKind(), Value::kObject);
    EXPECT_EQ(primitive.GetObject(), other);

    // Without valueOf anywhere, ToPrimitive is the text.
    Value plain = Rig::Obj(other);
    plain.ToPrimitive(&primitive, &rig.env);
    EXPECT_EQ(primitive.GetKind(), Value::kString);
    EXPECT_EQ(Text(RIr::ASString(primitive.GetStringEntry())), "[object Object]");

    // A valueOf member that is not a function leaves the result undefined: NaN.
    rig.Set(object, "valueOf", Rig::Num(4));
    EXPECT_TRUE(std::isnan(v.ToNumber(&rig.env)));
    EXPECT_EQ(rig.env.valueOfNesting, 0);

    Value product(3.0);
    rig.Set(object, "valueOf", Rig::Obj(valueOf));
    product.MultiplyBy(&rig.env, v);
    EXPECT_EQ(product.GetNumber(), 96);

    v.Release();
    plain.Release();
    ReleaseObject(valueOf);
    ReleaseObject(toString);
    ReleaseObject(answersObject);
    ReleaseObject(object);
    ReleaseObject(other);
    rig.Collect();
    EXPECT_EQ(rig.LiveObjects(), 0);
}

// A toString converting its own object again: the nesting guard (or, first, the call depth
// limit) ends the chain, every level returns and the counter is back at 0.
TEST(AS2Conversion, SelfConvertingToStringEnds) {
    Rig rig;
    Object* object = rig.NewObject();
    int calls = 0;
    std::string innermost;
    Object* toString = rig.Native([&](const FnCall& call) {
        ++calls;
        Value self = Rig::Obj(object);
        RIr::ASString text = self.ToString(call.env);
        if (innermost.empty())
            innermost = Text(text);
        call.result->SetString(text.GetEntry());
    });
    rig.Set(object, "toString", Rig::Obj(toString));
    Value v = Rig::Obj(object);
    std::string text = Text(v.ToString(&rig.env));
    EXPECT_EQ(rig.env.valueOfNesting, 0);
    EXPECT_EQ(rig.env.GetCallDepth(), 0u);
    // The call depth limit comes first: the deepest toString is not run, its result stays
    // undefined and every level above passes that text up.
    EXPECT_EQ(calls, int(Environment::kMaxCallDepth));
    EXPECT_EQ(innermost, "undefined");
    EXPECT_EQ(text, "undefined");

    // The guard itself: at 255 nested conversions no method is called.
    calls = 0;
    rig.Set(object, "valueOf", Rig::Obj(toString));
    rig.env.valueOfNesting = 255;
    EXPECT_EQ(Text(v.ToString(&rig.env)), "[type Object]");
    EXPECT_TRUE(std::isnan(v.ToNumber(&rig.env)));
    EXPECT_EQ(calls, 0);
    rig.env.valueOfNesting = 0;

    v.Release();
    ReleaseObject(toString);
    ReleaseObject(object);
    rig.Collect();
    EXPECT_EQ(rig.LiveObjects(), 0);
}

// A function value without its function converts like an object without valueOf.
TEST(AS2Conversion, FunctionValueWithoutFunction) {
    Rig rig;
    Value fn;
    fn.SetFunction(FunctionRef());
    EXPECT_EQ(fn.ToNumber(&rig.env), 0);
    EXPECT_EQ(Text(fn.ToString(&rig.env)), "[type Function]");
    EXPECT_FALSE(fn.ToBool(&rig.env));
    EXPECT_EQ(fn.ToObject(&rig.env), nullptr);
    EXPECT_TRUE(fn.ToFunction(&rig.env).IsEmpty());
}

// A removed display object is the empty text, NaN, false and no object.
TEST(AS2Conversion, RemovedDisplayObject) {
    Rig rig;
    rig.AttachMovie();
    auto* handle = new RIr::DisplayObjectHandle(rig.Name("gone"), nullptr, nullptr);
    handle->SetPath(rig.Name("_level0.gone"));
    Value v;
    v.SetDisplayObject(handle);
    handle->Release();
    EXPECT_EQ(Text(v.ToString(&rig.env)), "");
    EXPECT_TRUE(std::isnan(v.ToNumber(&rig.env)));
    EXPECT_FALSE(v.ToBool(&rig.env));
    EXPECT_EQ(v.ToDisplayObject(&rig.env), nullptr);
    EXPECT_EQ(v.ToObject(&rig.env), nullptr);
}

// A live display object converts to its path, true and itself; a removed one (above) to "".
TEST(AS2Conversion, LiveDisplayObject) {
    Rig rig;
    RIr::DisplayObjectBase* root = rig.AttachMovie();
    ASSERT_NE(root, nullptr);
    Value v;
    v.SetCharacter(root);
    ASSERT_EQ(v.GetKind(), Value::kDisplayObject);
    RIr::DisplayObjectHandle* handle = v.GetDisplayObject();
    ASSERT_NE(handle, nullptr);
    v.SetCharacter(root); // the same handle: kept
    EXPECT_EQ(v.GetDisplayObject(), handle);
    EXPECT_EQ(v.ToDisplayObject(&rig.env), root);
    EXPECT_TRUE(v.ToBool(&rig.env));
    EXPECT_EQ(Text(v.ToString(&rig.env)), Text(handle->GetPath()));
    v.SetCharacter(nullptr);
    EXPECT_EQ(v.GetKind(), Value::kDisplayObject);
    EXPECT_EQ(v.GetDisplayObject(), nullptr);
    EXPECT_FALSE(v.ToBool(&rig.env));
}
