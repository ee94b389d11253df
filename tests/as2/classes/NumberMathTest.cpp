// Boolean and Number: conversions as functions, wrappers with new, toString by radix, the
// constants and the this checks; Math's functions, max/min with NaN, round, and random with a
// stub generator, recorded and replayed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <string>

#include "as2/classes/CoreClassRig.h"
#include "rir/movie/MovieHostStates.h"
#include "rir/movie/MovieImpl.h"

using namespace Rediduduv;
using namespace Rediduduv::AS2;
using Rediduduv::AS2::Test::CoreRig;
using Rediduduv::AS2::Test::Rig;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// StubRandom is installed as a plain function and has no object to keep state in, so its draw and
// call count live here. StubSource resets both.
uint32_t stubDraw = 0;
int stubCalls = 0;
uint32_t StubRandom() {
    ++stubCalls;
    return stubDraw;
}

// Swaps in the stub for the length of a scope and puts the former generator back at its end, also
// when an ASSERT leaves the test early. The draw is shared, so a second live instance would change
// what the first one delivers.
class StubSource {
public:
    explicit StubSource(uint32_t draw) {
        stubDraw = draw;
        stubCalls = 0;
        old_ = SetMathRandomSource(StubRandom);
    }
    ~StubSource() { SetMathRandomSource(old_); }

private:
    RandomSource old_;
};

// One flag drives both modes, so the record is always either recording or playing back, and it
// starts out recording. Storing a name again replaces its earlier text.
class FakeRecord : public RIr::RecordPlaybackState {
public:
    bool IsPlayback() const override { return playback; }
    bool IsRecording() const override { return !playback; }
    bool GetValue(const char* name, char* out, uint32_t outSize) override {
        auto it = values.find(name);
        // An unknown name or an empty buffer answers false and leaves the output untouched.
        if (it == values.end() || !outSize)
            return false;
        // The text is cut to fit the buffer and is always terminated.
        std::snprintf(out, outSize, "%s", it->second.c_str());
        return true;
    }
    void SetValue(const char* name, const char* text) override { values[name] = text; }
    bool playback = false;
    std::map<std::string, std::string> values;
};

} // namespace

TEST(AS2BooleanNumber, ConstructorsConvertOrWrap) {
    CoreRig rig;
    Value boolean = rig.Global("Boolean");
    Value number = rig.Global("Number");
    Value string = rig.Global("String");
    // Called without new, the three constructors convert their argument. With none they give the
    // empty value of their type: false, 0 and "".
    Value r = rig.CallValue(boolean, nullptr);
    EXPECT_EQ(r.GetKind(), Value::kBoolean);
    EXPECT_FALSE(r.GetBoolean());
    EXPECT_TRUE(rig.CallValue(boolean, nullptr, {rig.Str("x")}).GetBoolean());
    r = rig.CallValue(number, nullptr);
    EXPECT_EQ(r.GetKind(), Value::kNumber);
    EXPECT_EQ(r.GetNumber(), 0);
    EXPECT_EQ(rig.CallValue(number, nullptr, {rig.Str("0x10")}).GetNumber(), 16);
    r = rig.CallValue(string, nullptr);
    EXPECT_EQ(r.GetKind(), Value::kString);
    EXPECT_EQ(rig.Text(r), "");
    EXPECT_EQ(rig.Text(rig.CallValue(string, nullptr, {Rig::Num(2.5)})), "2.5");

    Value b = rig.New("Boolean", {Rig::Num(1)});
    // With new the result is a wrapper object instead. The type is asserted because the method
    // calls below depend on it.
    ASSERT_EQ(b.GetObject()->GetObjectType(), ObjectType::kBoolean);
    EXPECT_EQ(rig.Text(rig.Call(b, "toString")), "true");
    Value bv = rig.Call(b, "valueOf");
    EXPECT_EQ(bv.GetKind(), Value::kBoolean);
    EXPECT_TRUE(bv.GetBoolean());
    EXPECT_EQ(rig.Text(rig.Call(rig.New("Boolean"), "toString")), "false");

    Value n = rig.New("Number", {rig.Str("12.5")});
    ASSERT_EQ(n.GetObject()->GetObjectType(), ObjectType::kNumber);
    EXPECT_EQ(rig.Call(n, "valueOf").GetNumber(), 12.5);
    EXPECT_EQ(n.ToNumber(&rig.env), 12.5); // conversions go through valueOf
    EXPECT_EQ(rig.Text(rig.New("Number")), "0");
}

TEST(AS2BooleanNumber, NumberToStringByRadix) {
    CoreRig rig;
    // Radix 2, 8 and 16 print the value as a 32-bit pattern after dropping the fraction, so -1
    // gives eight f digits or 32 ones and 255.9 gives "ff". A negative radix asks for that many
    // significant digits: -3 turns 3.14159 into "3.14", and 3 stays "3" without padding. NaN and
    // the infinities print by name whatever the radix.
    const struct {
        double value;
        bool withRadix;
        double radix;
        const char* text;
    } cases[] = {
        {255, true, 16, "ff"},
        {-1, true, 16, "ffffffff"},
        {5, true, 2, "101"},
        {-1, true, 2, "11111111111111111111111111111111"},
        {8, true, 8, "10"},
        {255, true, 36, "255"},
        {255.9, true, 16, "ff"},
        {0, true, 16, "0"},
        {0.1, false, 0, "0.1"},
        {1e21, false, 0, "1e+21"},
        {3, false, 0, "3"},
        {kNaN, false, 0, "NaN"},
        {kNaN, true, 16, "NaN"},
        {-INFINITY, true, 2, "-Infinity"},
        {3.14159, true, -3, "3.14"},
        {3, true, -3, "3"},
        {2.5, true, 0, "2.5"},       // no precision of its own: the radix-10 form
        {-7.9, true, 7, "-7"},       // other radices: the truncated integer in decimal
        {3e9, true, 16, "80000000"}, // outside 32 bits: -2147483648
        {1.0 / 3, false, 0, "0.33333333333333"},
    };
    for (const auto& c : cases) {
        Value n = rig.New("Number", {Rig::Num(c.value)});
        // Leaving the radix out is a call of its own, because 0 is also tested as a radix that is
        // really passed.
        Value text = c.withRadix ? rig.Call(n, "toString", {Rig::Num(c.radix)}) : rig.Call(n, "toString");
        EXPECT_EQ(rig.Text(text), c.text) << c.value << " radix " << c.radix;
    }
}

TEST(AS2BooleanNumber, Constants) {
    CoreRig rig;
    // The constants are members of the constructor's function object, not of its prototype.
    Object* ctor = rig.Global("Number").GetFunction().function;
    EXPECT_EQ(rig.Get(ctor, "MAX_VALUE").GetNumber(), 1.7976931348623157e308);
    // This is the smallest normal double, not the far smaller denormal one.
    EXPECT_EQ(rig.Get(ctor, "MIN_VALUE").GetNumber(), 2.2250738585072014e-308);
    EXPECT_EQ(rig.Get(ctor, "POSITIVE_INFINITY").GetNumber(), INFINITY);
    EXPECT_EQ(rig.Get(ctor, "NEGATIVE_INFINITY").GetNumber(), -INFINITY);
    double nan = rig.Get(ctor, "NaN").GetNumber();
    uint64_t bits;
    // The bits are compared because NaN never equals itself and isnan would not show the sign bit,
    // which is set here.
    std::memcpy(&bits, &nan, sizeof(bits));
    EXPECT_EQ(bits, 0xFFF8000000000000ull);
    // Read-only: a script store leaves them.
    EXPECT_FALSE(ctor->SetMember(&rig.env, rig.Name("MAX_VALUE"), Rig::Num(1), 0));
    EXPECT_EQ(rig.Get(ctor, "MAX_VALUE").GetNumber(), 1.7976931348623157e308);
}

TEST(AS2BooleanNumber, ThisChecksNameTheirClass) {
    CoreRig rig;
    Value plain = rig.New("Object");
    const struct {
        const char* cls;
        const char* method;
    } cases[] = {
        {"Boolean", "toString"}, {"Boolean", "valueOf"}, {"Number", "toString"}, {"Number", "valueOf"},
        {"String", "charAt"},    {"String", "valueOf"},  {"Array", "push"},      {"Array", "sort"},
    };
    for (const auto& c : cases) {
        // The method is taken from the class prototype and then called on a plain object, since a
        // lookup on that object itself would not reach the String or Array version.
        Object* proto = rig.Get(rig.Global(c.cls).GetFunction().function, "prototype").GetObject();
        // Counting first proves that each rejected call logs exactly one message, and that the
        // message read below belongs to this call.
        size_t before = rig.Messages().size();
        Value r = rig.CallValue(rig.Get(proto, c.method), plain.GetObject()->GetInterface(), {Rig::Num(1)});
        EXPECT_TRUE(r.IsUndefined()) << c.cls << "." << c.method;
        ASSERT_EQ(rig.Messages().size(), before + 1) << c.cls << "." << c.method;
        EXPECT_EQ(rig.Messages().back().text,
                  std::string("Error: Null or invalid 'this' is used for a method of ") + c.cls +
                      " class.\n");
        EXPECT_EQ(rig.Messages().back().type, 0x34000u);
    }
}

TEST(AS2Math, Functions) {
    CoreRig rig;
    Value math = rig.Global("Math");
    auto call = [&](const char* name, std::vector<Value> args) {
        return rig.Call(math, name, std::move(args));
    };
    EXPECT_EQ(call("abs", {Rig::Num(-2.5)}).GetNumber(), 2.5);
    EXPECT_EQ(call("ceil", {Rig::Num(1.2)}).GetNumber(), 2);
    // Rounds toward minus infinity; dropping the fraction would give -1.
    EXPECT_EQ(call("floor", {Rig::Num(-1.2)}).GetNumber(), -2);
    // The trigonometric and exponential results carry rounding error, so they are compared within
    // a few units in the last place. The exact cases use EXPECT_EQ.
    EXPECT_DOUBLE_EQ(call("acos", {Rig::Num(0)}).GetNumber(), M_PI / 2);
    EXPECT_DOUBLE_EQ(call("asin", {Rig::Num(1)}).GetNumber(), M_PI / 2);
    EXPECT_DOUBLE_EQ(call("atan", {Rig::Num(1)}).GetNumber(), M_PI / 4);
    // The first argument is y. Swapping the two would give -pi/4 instead of 3pi/4.
    EXPECT_DOUBLE_EQ(call("atan2", {Rig::Num(1), Rig::Num(-1)}).GetNumber(), 3 * M_PI / 4);
    EXPECT_DOUBLE_EQ(call("cos", {Rig::Num(M_PI)}).GetNumber(), -1);
    EXPECT_DOUBLE_EQ(call("sin", {Rig::Num(M_PI / 2)}).GetNumber(), 1);
    EXPECT_DOUBLE_EQ(call("tan", {Rig::Num(M_PI / 4)}).GetNumber(), 1);
    EXPECT_DOUBLE_EQ(call("exp", {Rig::Num(1)}).GetNumber(), M_E);
    EXPECT_DOUBLE_EQ(call("log", {Rig::Num(M_E)}).GetNumber(), 1);
    EXPECT_EQ(call("sqrt", {Rig::Num(16)}).GetNumber(), 4);
    EXPECT_TRUE(std::isnan(call("sqrt", {Rig::Num(-1)}).GetNumber()));
    EXPECT_EQ(call("pow", {Rig::Num(2), Rig::Num(10)}).GetNumber(), 1024);
    EXPECT_EQ(call("pow", {rig.Str("3"), Rig::Num(2)}).GetNumber(), 9);
    EXPECT_TRUE(std::isnan(call("abs", {}).GetNumber())); // undefined is NaN from version 7

    // Exactly two arguments; a NaN first answers the second, a NaN second answers NaN.
    EXPECT_EQ(call("max", {Rig::Num(1), Rig::Num(3), Rig::Num(9)}).GetNumber(), 3);
    // These results match a plain "a > b ? a : b" for max and "a < b ? a : b" for min: a
    // comparison with NaN is false, so the second argument is chosen whichever side the NaN is on.
    EXPECT_EQ(call("max", {Rig::Num(kNaN), Rig::Num(1)}).GetNumber(), 1);
    EXPECT_TRUE(std::isnan(call("max", {Rig::Num(1), Rig::Num(kNaN)}).GetNumber()));
    EXPECT_EQ(call("min", {Rig::Num(kNaN), Rig::Num(1)}).GetNumber(), 1);
    EXPECT_TRUE(std::isnan(call("min", {Rig::Num(1), Rig::Num(kNaN)}).GetNumber()));
    EXPECT_EQ(call("min", {Rig::Num(-1), Rig::Num(2)}).GetNumber(), -1);

    // Halves go up, as in floor(x + 0.5): -2.5 becomes floor(-2.0) = -2, and -2.6 becomes
    // floor(-2.1) = -3. std::round would give -3 for -2.5.
    EXPECT_EQ(call("round", {Rig::Num(-2.5)}).GetNumber(), -2);
    EXPECT_EQ(call("round", {Rig::Num(2.5)}).GetNumber(), 3);
    EXPECT_EQ(call("round", {Rig::Num(-2.6)}).GetNumber(), -3);
}

// Undefined converts to 0 at version 6 and to NaN from version 7, so the same empty abs call gives
// 0 here, and cos gives cos(0) = 1.
TEST(AS2Math, VersionSixReadsMissingArgumentsAsZero) {
    CoreRig rig(6);
    Value math = rig.Global("Math");
    EXPECT_EQ(rig.Call(math, "abs").GetNumber(), 0);
    EXPECT_EQ(rig.Call(math, "cos").GetNumber(), 1);
}

TEST(AS2Math, RandomStaysBelowOne) {
    CoreRig rig;
    Value math = rig.Global("Math");
    {
        // Each stub has its own block, so the former generator is back before the next stub is
        // installed.
        StubSource stub(0);
        EXPECT_EQ(rig.Call(math, "random").GetNumber(), 0);
    }
    {
        StubSource stub(4294967295u);
        double r = rig.Call(math, "random").GetNumber();
        EXPECT_LT(r, 1.0);
        // The draw is divided by 2 to the 32nd, so even the largest draw stays below 1. The
        // quotient fits a double exactly, which allows an exact comparison; dividing by 4294967295
        // would give 1.
        EXPECT_EQ(r, 4294967295.0 / 4294967296.0);
    }
    {
        StubSource stub(2147483648u);
        EXPECT_EQ(rig.Call(math, "random").GetNumber(), 0.5);
    }
}

TEST(AS2Math, RandomIsRecordedAndReplayed) {
    CoreRig rig;
    rig.AttachMovie();
    Ptr<FakeRecord> record = MakePtr<FakeRecord>();
    // Math.random finds the record through the movie's state, so the movie must be attached before
    // this line.
    rig.movie->SetState(RIr::kStateRecordPlayback, record);
    Value math = rig.Global("Math");

    StubSource stub(1073741824u);
    EXPECT_EQ(rig.Call(math, "random").GetNumber(), 0.25);
    // What gets stored is the raw draw as decimal text, not the fraction: 1073741824 is 2 to the
    // 30th, and divided by 2 to the 32nd it gives 0.25.
    EXPECT_EQ(record->values["random"], "1073741824");
    EXPECT_EQ(stubCalls, 1);

    // Playback: the stored text decides and the generator is not asked.
    record->playback = true;
    // Three times 2 to the 30th gives 0.75. The stub would still give 0.25, so the result shows
    // which source was used, and the unchanged call count confirms it.
    record->values["random"] = "3221225472";
    EXPECT_EQ(rig.Call(math, "random").GetNumber(), 0.75);
    EXPECT_EQ(stubCalls, 1);
    // Takes the record off the movie again before the rig goes away.
    rig.movie->SetState(RIr::kStateRecordPlayback, nullptr);
}
