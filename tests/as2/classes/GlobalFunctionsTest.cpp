// The global functions: number parsing and the escapes against worked-out tables, trace's cut
// and carriage returns, the argument-count rules, ASSetPropFlags at SWF 5 and 6, and ASnative.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "as2/classes/CoreClassRig.h"
#include "as2/classes/GlobalFunctions.h"
#include "kernel/log/Log.h"
#include "rir/display/InteractiveObject.h"

using namespace Rediduduv;
using namespace Rediduduv::AS2;
using Rediduduv::AS2::Test::CoreRig;
using Rediduduv::AS2::Test::Rig;
using Rediduduv::AS2::Test::RigNative;

namespace {

// Each test builds its own rig, so members and log messages from one test can't leak into another.
// The version is the SWF version the script environment runs at. It matters to the tests because
// argument and flag rules change between 5, 6 and 7.
struct GlobalRig : CoreRig {
    explicit GlobalRig(uint8_t version = 7) : CoreRig(version) { InstallGlobalFunctions(&global); }
    // Looks the function up by name on the global object at every call and passes a null this. A
    // test that needs a particular this has to use CallValue directly, as the ifFrameLoaded test
    // does.
    Value Fn(const char* name, std::vector<Value> args = {}) {
        return CallValue(Get(global.GetGlobalObject(), name), nullptr, std::move(args));
    }
    // The number a call answers; the kind must be numeric.
    double Number(const char* name, std::vector<Value> args) {
        Value v = Fn(name, std::move(args));
        // The kind is checked before converting because ToNumber also turns strings and undefined
        // into numbers, which would hide an answer of the wrong kind.
        EXPECT_TRUE(v.GetKind() == Value::kNumber || v.GetKind() == Value::kInteger) << name;
        return v.ToNumber(&env);
    }
    // Keeps only the script channel, in log order, so a message on another channel can't shift the
    // indexes the trace tests compare. The list is rebuilt from all messages so far, not just the
    // newest.
    std::vector<std::string> Output() {
        std::vector<std::string> out;
        for (const auto& m : Messages()) {
            if (m.type == kLogChannelScript)
                out.push_back(m.text);
        }
        return out;
    }
};

} // namespace

TEST(AS2GlobalFunctions, ParseIntTable) {
    GlobalRig rig;
    struct Case {
        const char* text;
        int radix; // 0: one argument
        double expected;
    };
    // Parsing stops at the first character that is no digit of the radix. With no radix a leading
    // 0 means octal, so "017" is 1*8+7 = 15, while "08" stops at the 8 and leaves 0. In the same
    // way "102" in radix 2 reads only "10", which is 2. Values beyond 32 bits are held at the
    // signed limits, and a text without a usable digit or a radix outside 2 to 36 gives NaN.
    const Case cases[] = {
        {"0x1F", 0, 31},
        {"017", 0, 15},
        {"08", 0, 0},
        {"09", 0, 0},
        {"0", 0, 0},
        {"0x", 0, NAN},
        {"0xg", 0, NAN},
        {"12", 1, NAN},
        {"12", 37, NAN},
        {"z", 36, 35},
        {"Z", 36, 35},
        {"abc", 0, NAN},
        {"  -42px", 0, -42},
        {"+7", 0, 7},
        {"99999999999", 0, 2147483647},
        {"-99999999999", 0, -2147483648.0},
        {"2147483647", 0, 2147483647},
        {"-2147483648", 0, -2147483648.0},
        {"ff", 16, 255},
        {"0xff", 16, 255},
        {"101", 2, 5},
        {"102", 2, 2},
        {"", 0, NAN},
        {"1e3", 0, 1},
    };
    for (const Case& c : cases) {
        std::vector<Value> args{rig.Str(c.text)};
        // Radix 0 in the table means the argument is left out altogether, which is not the same
        // call as passing 0.
        if (c.radix)
            args.push_back(Rig::Num(c.radix));
        double got = rig.Number("parseInt", args);
        // NaN is unequal even to itself, so EXPECT_EQ could never pass for these rows.
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(got)) << c.text << " radix " << c.radix << " gave " << got;
        else
            EXPECT_EQ(got, c.expected) << c.text << " radix " << c.radix;
    }
    // With no argument the answer is undefined, not NaN. Fn is used here because Number would fail
    // on the kind.
    EXPECT_TRUE(rig.Fn("parseInt").IsUndefined());
}

TEST(AS2GlobalFunctions, ParseFloatIsNaNIsFinite) {
    GlobalRig rig;
    // Unlike parseInt, the exponent counts: "3.5e2" is 350, and parsing ends at the x.
    EXPECT_EQ(rig.Number("parseFloat", {rig.Str("3.5e2x")}), 350);
    EXPECT_EQ(rig.Number("parseFloat", {rig.Str(".5")}), 0.5);
    EXPECT_EQ(rig.Number("parseFloat", {rig.Str("-0.25")}), -0.25);
    EXPECT_TRUE(std::isnan(rig.Number("parseFloat", {rig.Str("x")})));
    EXPECT_TRUE(rig.Fn("parseFloat").IsUndefined());

    // A missing argument counts as not a number for both tests, so isNaN answers true and isFinite
    // false instead of undefined.
    EXPECT_TRUE(rig.Fn("isNaN").GetBoolean());
    EXPECT_TRUE(rig.Fn("isNaN", {rig.Str("abc")}).GetBoolean());
    EXPECT_FALSE(rig.Fn("isNaN", {rig.Str("12")}).GetBoolean());
    EXPECT_FALSE(rig.Fn("isFinite").GetBoolean());
    EXPECT_FALSE(rig.Fn("isFinite", {Rig::Num(INFINITY)}).GetBoolean());
    EXPECT_FALSE(rig.Fn("isFinite", {Rig::Num(-INFINITY)}).GetBoolean());
    EXPECT_FALSE(rig.Fn("isFinite", {Rig::Num(NAN)}).GetBoolean());
    // 1e308 is close to the largest double, about 1.8e308, and must still count as finite.
    EXPECT_TRUE(rig.Fn("isFinite", {Rig::Num(1e308)}).GetBoolean());
}

TEST(AS2GlobalFunctions, EscapeTables) {
    GlobalRig rig;
    struct Case {
        const char* function;
        const char* text;
        const char* expected;
    };
    // escape works on single UTF-8 bytes, so the two bytes C3 A9 become two escapes, and only
    // ASCII letters and digits pass in these rows, not even - or _. unescape drops a % without two
    // hex digits after it: "%zz!" leaves "!", and "ab%4" leaves "ab". It does not turn + into a
    // space. The HTML pair handles five named entities, and unescaping leaves "&#65;" and unknown
    // names as they stand.
    const Case cases[] = {
        {"escape", "a b&\xC3\xA9", "a%20b%26%C3%A9"},
        {"escape", "Az09-_.!~*'()", "Az09%2D%5F%2E%21%7E%2A%27%28%29"},
        {"escape", "\n", "%0A"},
        {"unescape", "%41%4a%zz!", "AJ!"},
        {"unescape", "%", ""},
        {"unescape", "ab%4", "ab"},
        {"unescape", "a+b%20c", "a+b c"},
        {"unescape", "%C3%A9", "\xC3\xA9"},
        {"escapeSpecialHTML", "a<b&c", "a&lt;b&amp;c"},
        {"escapeSpecialHTML", "\"x'>", "&quot;x&apos;&gt;"},
        {"unescapeSpecialHTML", "x&amp;y", "x&y"},
        {"unescapeSpecialHTML", "&lt;&#65;&gt;", "<&#65;>"},
        {"unescapeSpecialHTML", "&quot;&apos;&bogus;", "\"'&bogus;"},
    };
    for (const Case& c : cases) {
        Value v = rig.Fn(c.function, {rig.Str(c.text)});
        // Stops at a wrong kind, so that the text comparison below only ever sees a real string.
        ASSERT_EQ(v.GetKind(), Value::kString) << c.function << " " << c.text;
        EXPECT_EQ(rig.Text(v), c.expected) << c.function << " " << c.text;
    }
    // These four take exactly one argument. None or two gives undefined, without converting the
    // first.
    for (const char* name : {"escape", "unescape", "escapeSpecialHTML", "unescapeSpecialHTML"}) {
        EXPECT_TRUE(rig.Fn(name).IsUndefined()) << name;
        EXPECT_TRUE(rig.Fn(name, {rig.Str("a b"), rig.Str("c")}).IsUndefined()) << name;
    }
}

TEST(AS2GlobalFunctions, TraceCutsLongTextAndTurnsCarriageReturns) {
    GlobalRig rig;
    // The three lengths surround the limit: 1999 characters is the longest text printed whole,
    // 2000 is the first to be cut, and 5000 shows that the cut point does not move with the
    // length. The marker comes on top of the 1999 kept characters.
    std::string exact(1999, 'a');
    std::string over(2000, 'b');
    std::string far(5000, 'c');
    rig.Fn("trace", {rig.Str(exact.c_str())});
    rig.Fn("trace", {rig.Str(over.c_str())});
    rig.Fn("trace", {rig.Str(far.c_str())});
    // Each carriage return becomes a line feed by itself, so "\r\n" comes out as two line feeds
    // and not one.
    rig.Fn("trace", {rig.Str("one\rtwo\r\nthree")});
    rig.Fn("trace", {Rig::Num(2.5)});
    std::vector<std::string> out = rig.Output();
    // Must be an ASSERT, since the lines below index into the list.
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(out[0], exact + "\n");
    EXPECT_EQ(out[1], std::string(1999, 'b') + " ...<truncated>\n");
    EXPECT_EQ(out[2], std::string(1999, 'c') + " ...<truncated>\n");
    EXPECT_EQ(out[3], "one\ntwo\n\nthree\n");
    EXPECT_EQ(out[4], "2.5\n");
}

TEST(AS2GlobalFunctions, TraceCallsAnObjectsToString) {
    GlobalRig rig;
    Value o = rig.New("Object");
    // The lambda holds o and rig by reference, so both must outlive the last call. It also checks
    // that trace passes the object itself as this and no arguments.
    RigNative* toString = rig.Native([&](const FnCall& call) {
        EXPECT_EQ(call.thisObject, o.GetObject());
        EXPECT_EQ(call.argCount, 0);
        call.result->SetString(rig.Name("made\rby toString").GetEntry());
    });
    rig.Set(o.GetObject(), "toString", Rig::Obj(toString));
    // Gives up the test's own reference. The member stored on o keeps the function alive for the
    // trace call that follows.
    ReleaseObject(toString);
    rig.Fn("trace", {o});
    // No argument reads as undefined (SWF 7 text).
    rig.Fn("trace");
    std::vector<std::string> out = rig.Output();
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], "made\rby toString\n"); // this path keeps the text as it is
    EXPECT_EQ(out[1], "undefined\n");
}

namespace {

// Member flags travel with the stored Value, so finding the member is enough to read them. A
// missing member only records a failure, and the flags of an empty Value are returned.
uint8_t FlagsOf(Rig& rig, Object* object, const char* name) {
    Value member;
    EXPECT_TRUE(object->FindMember(rig.st, rig.Name(name), &member)) << name;
    return member.GetMemberFlags();
}

} // namespace

TEST(AS2GlobalFunctions, SetPropFlagsByNames) {
    GlobalRig rig;
    Value o = rig.New("Object");
    Object* obj = o.GetObject();
    // The last argument of Set gives the starting flags. Member a starts at 5, so clearing bit 1
    // must leave 4, which shows that bits not named are kept.
    rig.Set(obj, "a", Rig::Num(1), 1 | 4);
    rig.Set(obj, "b", Rig::Num(2), 1);
    rig.Set(obj, "c", Rig::Num(3), 1);
    rig.Set(obj, "d", Rig::Num(4), 0);
    // A string list: flag 1 cleared on a and b, a name o lacks ignored, c untouched.
    rig.Fn("ASSetPropFlags", {o, rig.Str("a,b,zz"), Rig::Num(0), Rig::Num(1)});
    EXPECT_EQ(FlagsOf(rig, obj, "a"), 4);
    EXPECT_EQ(FlagsOf(rig, obj, "b"), 0);
    EXPECT_EQ(FlagsOf(rig, obj, "c"), 1);
    // A listed name the object lacks must not be created by the call.
    EXPECT_FALSE(obj->HasMember(rig.st, rig.Name("zz"), false));
    // An array of names; set flags masked to three bits.
    rig.Fn("ASSetPropFlags", {o, rig.List({rig.Str("c"), rig.Str("d")}), Rig::Num(2 | 8), Rig::Num(0)});
    // The set flags 2 | 8 are 10, and masking with 7 leaves 2. Added to the 1 already on c this
    // gives 3, while d goes from 0 to 2.
    EXPECT_EQ(FlagsOf(rig, obj, "c"), 1 | 2);
    EXPECT_EQ(FlagsOf(rig, obj, "d"), 2);
    // A String object is split like a string.
    rig.Fn("ASSetPropFlags", {o, rig.New("String", {rig.Str("a,d")}), Rig::Num(1), Rig::Num(7)});
    // Clearing happens before setting: a goes from 4 to 0 and then to 1. In the other order,
    // clearing 7 would wipe the new flag and leave 0.
    EXPECT_EQ(FlagsOf(rig, obj, "a"), 1);
    EXPECT_EQ(FlagsOf(rig, obj, "d"), 1);
    // Names of another kind, a missing object or missing flags change nothing.
    rig.Fn("ASSetPropFlags", {o, Rig::Num(3), Rig::Num(7), Rig::Num(0)});
    rig.Fn("ASSetPropFlags", {o, rig.New("Object"), Rig::Num(7), Rig::Num(0)});
    rig.Fn("ASSetPropFlags", {o, rig.Str("b")});
    rig.Fn("ASSetPropFlags", {});
    // b and c still hold the values from the earlier calls. Had any of the calls above applied its
    // 7, both would read 7.
    EXPECT_EQ(FlagsOf(rig, obj, "b"), 0);
    EXPECT_EQ(FlagsOf(rig, obj, "c"), 3);
}

TEST(AS2GlobalFunctions, SetPropFlagsNullNamesBySwfVersion) {
    for (uint8_t version : {5, 6}) {
        GlobalRig rig(version);
        Value o = rig.New("Object");
        Object* obj = o.GetObject();
        // Mixed case at SWF 6: the names match whatever their case, the table is walked in place.
        rig.Set(obj, "Alpha", Rig::Num(1), 4);
        rig.Set(obj, "beta", Rig::Num(2), 2 | 1);
        rig.Set(obj, "GAMMA", Rig::Num(3), 0);
        rig.Fn("ASSetPropFlags", {o, Value::Null(), Rig::Num(1)});
        // With null names and no clear argument, SWF 5 wipes the old flags before setting and SWF
        // 6 keeps them. Alpha starts at 4 and ends at 1 under SWF 5 but at 5 under SWF 6.
        uint8_t keep = version == 5 ? 0 : 0xFF;
        EXPECT_EQ(FlagsOf(rig, obj, "Alpha"), uint8_t((4 & keep) | 1)) << int(version);
        EXPECT_EQ(FlagsOf(rig, obj, "beta"), uint8_t((3 & keep) | 1)) << int(version);
        EXPECT_EQ(FlagsOf(rig, obj, "GAMMA"), 1) << int(version);
        // Four arguments clear only what they name.
        rig.Fn("ASSetPropFlags", {o, Value::Null(), Rig::Num(4), Rig::Num(1)});
        EXPECT_EQ(FlagsOf(rig, obj, "GAMMA"), 4) << int(version);
        // SWF 6 lookup ignores case, so "alpha" finds Alpha, whose flags went from 5 to 4 when bit
        // 1 was cleared and bit 4 set.
        if (version == 6) {
            EXPECT_EQ(FlagsOf(rig, obj, "alpha"), 4);
        }
    }
}

TEST(AS2GlobalFunctions, AsNativeKnowsOnlyTheMouseButtonTest) {
    GlobalRig rig;
    Value f = rig.Fn("ASnative", {Rig::Num(800), Rig::Num(2)});
    EXPECT_EQ(f.GetKind(), Value::kFunction);
    EXPECT_TRUE(rig.Fn("ASnative", {Rig::Num(800), Rig::Num(3)}).IsUndefined());
    EXPECT_TRUE(rig.Fn("ASnative", {Rig::Num(800)}).IsUndefined());
    // The button state lives on the movie, so one has to be attached before the function is
    // called.
    ASSERT_TRUE(rig.AttachMovie());
    ASSERT_TRUE(rig.movie->SetMouseButtons(0, 0x1));
    // With only bit 0x1 down, argument 1 answers true and 3 answers false. Once bit 0x2 is down as
    // well, 3 answers true.
    EXPECT_TRUE(rig.CallValue(f, nullptr, {Rig::Num(1)}).GetBoolean());
    EXPECT_FALSE(rig.CallValue(f, nullptr, {Rig::Num(3)}).GetBoolean());
    ASSERT_TRUE(rig.movie->SetMouseButtons(0, 0x3));
    EXPECT_TRUE(rig.CallValue(f, nullptr, {Rig::Num(3)}).GetBoolean());
    EXPECT_TRUE(rig.Fn("updateAfterEvent").IsUndefined());
}

TEST(AS2GlobalFunctions, IfFrameLoadedAsksTheClip) {
    GlobalRig rig;
    EXPECT_FALSE(rig.Fn("ifFrameLoaded", {Rig::Num(0)}).GetBoolean()); // no target
    // Once a movie is attached, a call with a null this finds a clip to ask, so the same Fn call
    // that answered false above can now answer true.
    RIr::DisplayObjectBase* root = rig.AttachMovie();
    // The cast below is unchecked, so the type is tested first and a failure ends the test.
    ASSERT_TRUE(root && root->IsInteractive());
    // Frame numbers count from zero: with N frames loaded, N - 1 is the last one that answers true
    // and N the first that answers false.
    auto loaded = int32_t(static_cast<RIr::InteractiveObject*>(root)->GetLoadingFrame());
    ASSERT_GT(loaded, 0);
    EXPECT_TRUE(rig.Fn("ifFrameLoaded", {Rig::Num(loaded - 1)}).GetBoolean());
    EXPECT_FALSE(rig.Fn("ifFrameLoaded", {Rig::Num(loaded)}).GetBoolean());
    EXPECT_TRUE(rig.Fn("ifFrameLoaded").IsUndefined());
    // A this that is not a clip answers false.
    Value o = rig.New("Object");
    Value r = rig.CallValue(rig.Get(rig.global.GetGlobalObject(), "ifFrameLoaded"), o.GetObject(), {Rig::Num(0)});
    // The kind is checked too, because the answer must be a real false and not undefined.
    EXPECT_EQ(r.GetKind(), Value::kBoolean);
    EXPECT_FALSE(r.GetBoolean());
}

TEST(AS2GlobalFunctions, DecodeVariablesTable) {
    struct Case {
        const char* text;
        bool result;
        const char* members; // name:value pairs in the order set, joined by ';'
    };
    // Pairs split at & and then at the first =, so "a=1=2" stores "1=2". A name without = stores
    // an empty string. An empty name is stored when it comes first, but not in a later pair:
    // "=5&x=y" makes two stores and "x=y&=5" one. Carriage returns become line feeds in names and
    // values, while + and %41 stay undecoded. Only the empty text answers false.
    const Case cases[] = {
        {"a=1&b=2", true, "a:1;b:2"},
        {"a=1=2", true, "a:1=2"},
        {"=5&x=y", true, ":5;x:y"},
        {"x=y&=5", true, "x:y"},
        {"flag&x=1", true, "flag:;x:1"},
        {"a=1&", true, "a:1"},
        {"v=line\rnext&w\r=1", true, "v:line\nnext;w\n:1"},
        {"&", true, ":"},
        {"a+b=%41", true, "a+b:%41"},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        GlobalRig rig;
        std::string seen;
        // A setter-watching target: a native object records each store in order.
        struct Recorder : Rediduduv::AS2::Test::RigObject {
            using RigObject::RigObject;
            // Notes the store and then passes it on, so the target still behaves like a normal
            // object. A value that is no string gets a marker in the log, which makes the
            // comparison fail even if its text would match.
            bool SetMember(Environment* env, const RIr::ASString& name, const Value& value, uint8_t flags) override {
                if (!log->empty())
                    *log += ';';
                *log += std::string(name.ToCStr()) + ":" + (value.GetKind() == Value::kString ? "" : "<not a string>") +
                        value.ToString(env).ToCStr();
                return Rediduduv::AS2::Test::RigObject::SetMember(env, name, value, flags);
            }
            // Has to be set before the first store, since SetMember writes through it.
            std::string* log = nullptr;
        };
        auto* target = rig.Make<Recorder>();
        target->log = &seen;
        EXPECT_EQ(DecodeVariables(&rig.env, target, c.text, std::strlen(c.text)), c.result) << c.text;
        EXPECT_EQ(seen, c.members) << c.text;
        // Make leaves the test holding a reference, which is dropped here while the rig and the
        // log string still exist.
        ReleaseObject(target);
    }
}
