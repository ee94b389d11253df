// The global and package functions: number parsing and tests, the URI and escape codings with
// reserved and non-ASCII characters, trace's pieces on the output sink, timers and getTimer of a
// machine without a movie, the qualified class names, and Math's class methods.
#include "ToplevelFixture.h"
#include "as3/classes/toplevel/number/NumberMath.h"
#include "as3/vm/machine/ScriptHostServices.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;

namespace {

class GlobalFunctions : public Test::ToplevelFixture {};

TEST_F(GlobalFunctions, NumberParsing) {
    struct Case {
        const char* function;
        std::vector<AS3Value> args;
        double result;
    } cases[] = {
        {"parseInt", {}, NAN},
        {"parseInt", {S("ff"), I(16)}, 255},
        {"parseInt", {S("0x1A")}, 26},
        {"parseInt", {S("  -12px")}, -12},
        {"parseInt", {S("")}, NAN},
        {"parseInt", {S("12"), I(1)}, NAN},
        {"parseInt", {S("12"), I(37)}, NAN},
        {"parseInt", {S("z"), I(36)}, 35},
        {"parseFloat", {S("0x1A")}, 0},
        {"parseFloat", {S("  Infinity")}, INFINITY},
        {"parseFloat", {S("3.5e2x")}, 350},
        {"parseFloat", {S("x")}, NAN},
    };
    for (const Case& c : cases) {
        double r = Number(Global(c.function, c.args));
        if (std::isnan(c.result))
            EXPECT_TRUE(std::isnan(r)) << c.function;
        else
            EXPECT_EQ(r, c.result) << c.function;
    }
    EXPECT_TRUE(Global("isNaN", {}).AsBool());
    EXPECT_FALSE(Global("isNaN", {S("1")}).AsBool());
    EXPECT_FALSE(Global("isFinite", {N(INFINITY)}).AsBool());
    EXPECT_TRUE(Global("isFinite", {S("2")}).AsBool());
}

TEST_F(GlobalFunctions, UriAndEscapeCodings) {
    const char* reserved = "a #?/;:@&=+$,é";
    EXPECT_EQ(Text(Global("encodeURI", {S(reserved)})), "a%20#?/;:@&=+$,%C3%A9");
    EXPECT_EQ(Text(Global("encodeURIComponent", {S(reserved)})),
              "a%20%23%3F%2F%3B%3A%40%26%3D%2B%24%2C%C3%A9");
    EXPECT_EQ(Text(Global("decodeURI", {S("%3B%41%C3%A9")})), "%3BA\xC3\xA9");
    EXPECT_EQ(Text(Global("decodeURIComponent", {S("%3B%41%C3%A9")})), ";A\xC3\xA9");
    Global("decodeURI", {S("%E0%A4")});
    EXPECT_EQ(TakeError(), 1052);
    Global("decodeURIComponent", {S("%zz")});
    EXPECT_EQ(TakeError(), 1052);

    EXPECT_EQ(Text(Global("escape", {})), "undefined");
    EXPECT_EQ(Text(Global("escape", {AS3Value()})), "null");
    EXPECT_EQ(Text(Global("escape", {AS3Value((GCObject*)nullptr)})), "null");
    EXPECT_EQ(Text(Global("escape", {S("a b+\xC3\xA9\xE2\x82\xAC")})), "a%20b+%E9%u20AC");
    EXPECT_EQ(Text(Global("unescape", {S("a%20b%E9%u20AC")})), "a b\xC3\xA9\xE2\x82\xAC");
    EXPECT_EQ(Text(Global("unescape", {})), "undefined");
}

TEST_F(GlobalFunctions, TraceWritesPieces) {
    Global("trace", {I(1), S("a")});
    ASSERT_EQ(output.size(), 1u);
    EXPECT_EQ(output[0], "1 a\n");
    EXPECT_EQ(outputKinds[0], 0u);
    output.clear();
    Global("print", {});
    EXPECT_EQ(output, std::vector<std::string>{"\n"});
    output.clear();
    std::string big(4999, 'x');
    Global("trace", {S(big.c_str())});
    ASSERT_EQ(output.size(), 3u);
    EXPECT_EQ(output[0].size(), 1999u);
    EXPECT_EQ(output[1].size(), 1999u);
    EXPECT_EQ(output[2].size(), 1002u);
    EXPECT_EQ(output[2].back(), '\n');
}

// The timers live in the playing movie (tested with a movie root); a machine without one makes
// none, and the argument count is checked first.
TEST_F(GlobalFunctions, TimersOfAMachineWithoutAMovie) {
    AS3Value fn;
    fn.SetNull();
    const char* utils = "flash.utils";
    for (const char* name : {"setTimeout", "setInterval"}) {
        Global(name, {fn}, utils);
        EXPECT_EQ(TakeError(), 1063) << name;
        EXPECT_EQ(Global(name, {fn, I(10)}, utils).AsUInt(), 0u) << name;
    }
    Global("clearInterval", {I(1)}, utils);
    EXPECT_EQ(Global("getTimer", {}, utils).AsInt(), 0);
}

TEST_F(GlobalFunctions, QualifiedClassNames) {
    EXPECT_EQ(Text(Global("getQualifiedClassName", {I(1)}, "flash.utils")), "int");
    EXPECT_EQ(Text(Global("getQualifiedClassName", {S("x")}, "avmplus")), "String");
    EXPECT_EQ(Text(Global("getQualifiedClassName", {AS3Value()}, "flash.utils")), "void");
    EXPECT_EQ(Text(Global("getQualifiedClassName", {AS3Value((GCObject*)nullptr)}, "flash.utils")), "null");
    EXPECT_EQ(Text(Global("getQualifiedClassName", {ClassValue("ByteArray", "flash.utils")}, "flash.utils")),
              "flash.utils::ByteArray");
    EXPECT_EQ(Text(Global("getQualifiedSuperclassName", {ClassValue("RegExp")}, "flash.utils")), "Object");
}

// A number is named by its value: a whole number within int's range is an int, whatever kind
// holds it; -0, fractions, NaN, the infinities and whole numbers past int's range are Numbers.
TEST_F(GlobalFunctions, NumbersAreNamedByTheirValue) {
    AS3Value u7, uBig;
    u7.SetUInt(7);
    uBig.SetUInt(3000000000u);
    struct Case {
        AS3Value value;
        const char* name;
    } cases[] = {
        {N(5), "int"},
        {N(-3), "int"},
        {N(2147483647.0), "int"},
        {N(-2147483648.0), "int"},
        {N(0), "int"},
        {N(-0.0), "Number"},
        {N(2147483648.0), "Number"},
        {N(-2147483649.0), "Number"},
        {N(5.5), "Number"},
        {N(NAN), "Number"},
        {N(INFINITY), "Number"},
        {N(-INFINITY), "Number"},
        {u7, "int"},
        {uBig, "Number"},
        {I(-1), "int"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Text(Global("getQualifiedClassName", {c.value}, "flash.utils")), c.name)
            << Text(Global("String", {c.value}));
        // Both number classes derive from Object.
        EXPECT_EQ(Text(Global("getQualifiedSuperclassName", {c.value}, "flash.utils")), "Object");
    }
}

// undefined written into a String slot is null: every consumer says "null".
TEST_F(GlobalFunctions, TheNullStringReadsAsNull) {
    AS3Value nullString(strings.GetNullString());
    EXPECT_EQ(Text(Global("getQualifiedClassName", {nullString}, "flash.utils")), "null");
    EXPECT_TRUE(Global("getQualifiedSuperclassName", {nullString}, "flash.utils").IsNull());
    EXPECT_EQ(Text(CallClass("String", {nullString})), "null");
    EXPECT_EQ(Text(Construct("String", {nullString})), "null");
    Global("trace", {nullString, S("x")});
    EXPECT_EQ(output, std::vector<std::string>{"null x\n"});
}

TEST_F(GlobalFunctions, MathClass) {
    AS3Value math = ClassValue("Math");
    EXPECT_EQ(Number(Get(math, "PI")), 3.141592653589793);
    EXPECT_EQ(Number(Get(math, "SQRT1_2")), 0.7071067811865476);
    CallClass("Math", {});
    EXPECT_EQ(TakeError(), 1075);
    Construct("Math", {});
    EXPECT_EQ(TakeError(), 1076);
    EXPECT_EQ(Number(Call(math, "max")), -INFINITY);
    EXPECT_EQ(Number(Call(math, "min")), INFINITY);
    EXPECT_EQ(Number(Call(math, "max", {S("7")})), 7);
    EXPECT_EQ(Number(Call(math, "max", {S("10"), S("9")})), 10);
    EXPECT_TRUE(std::isnan(Number(Call(math, "max", {I(1), N(NAN), I(3)}))));
    EXPECT_FALSE(std::signbit(Number(Call(math, "max", {N(-0.0), N(0.0)}))));
    EXPECT_FALSE(std::signbit(Number(Call(math, "max", {N(0.0), N(-0.0)}))));
    EXPECT_EQ(Number(Call(math, "pow", {I(2), S("3")})), 8);
    EXPECT_EQ(Number(Call(math, "round", {N(-2.5)})), -2);
    EXPECT_EQ(Number(Call(math, "atan2", {N(INFINITY), N(-INFINITY)})), 3 * 3.141592653589793 / 4);
    double r = Number(Call(math, "random"));
    EXPECT_TRUE(r >= 0 && r < 1);
    // abs takes exactly one argument.
    Call(math, "abs");
    EXPECT_EQ(TakeError(), 1063);
    // max and min declare two arguments before a rest list: length 2, yet any count is taken.
    EXPECT_EQ(Number(Get(Get(math, "max"), "length")), 2);
    EXPECT_EQ(Number(Get(Get(math, "min"), "length")), 2);
    EXPECT_EQ(Number(Get(Get(math, "abs"), "length")), 1);
    EXPECT_EQ(Number(Call(math, "max", {I(1), I(5), I(3), I(4)})), 5);
    EXPECT_EQ(Number(Call(math, "min", {I(1), I(5), I(-3), I(4), I(0)})), -3);
    EXPECT_EQ(TakeError(), 0);
}

// From file version 16 on, Number carries Math's constants and class methods; earlier movies
// see neither (a write to Number.E there must stay harmless).
struct MathLevelVersion {
    MovieVersionScope level{kNumberMathVersion};
};
// The scope is a base constructed before the fixture makes its machine.
class NumberMathLevel : private MathLevelVersion, public Test::ToplevelFixture {};

TEST_F(NumberMathLevel, NumberCarriesMathMembers) {
    AS3Value number = ClassValue("Number");
    EXPECT_EQ(Number(Get(number, "E")), 2.718281828459045);
    EXPECT_EQ(Number(Get(number, "SQRT2")), 1.4142135623730951);
    EXPECT_EQ(Number(Get(number, "MAX_VALUE")), 1.7976931348623157e308); // the older members stay in place
    EXPECT_EQ(Number(Call(number, "sqrt", {I(16)})), 4);
    EXPECT_EQ(Number(Call(number, "pow", {I(2), I(10)})), 1024);
    Call(number, "abs");
    EXPECT_EQ(TakeError(), 1063);
    // Integral results are ints, like the machine's own arithmetic: class name "int".
    struct Case {
        const char* method;
        double argument;
        const char* className;
    };
    for (const Case& c :
         {Case{"ceil", 1.125, "int"}, Case{"floor", -1.5, "int"}, Case{"abs", -0.0, "int"},
          Case{"abs", -2.5, "Number"}, Case{"floor", 1e10, "Number"}, Case{"ceil", -0.5, "Number"}}) {
        AS3Value r = Call(number, c.method, {N(c.argument)});
        EXPECT_EQ(Text(Global("getQualifiedClassName", {r}, "flash.utils")), c.className)
            << c.method << "(" << c.argument << ")";
    }
}

TEST_F(GlobalFunctions, NumberBeforeTheMathLevel) {
    PropRef ref;
    vm->FindPropertyBinding(ClassValue("Number"), Name("E"), AS3Object::kModeGet, ref);
    EXPECT_FALSE(ref.IsFound());
    vm->FindPropertyBinding(ClassValue("Number"), Name("abs"), AS3Object::kModeGet, ref);
    EXPECT_FALSE(ref.IsFound());
    EXPECT_EQ(Number(Get(ClassValue("Number"), "MAX_VALUE")), 1.7976931348623157e308);
}

} // namespace

namespace {

struct RecordingServices : ScriptHostServices {
    bool navigator = true;
    std::vector<std::string> calls;
    bool NavigateToURL(const char* url) override {
        calls.push_back(std::string("url ") + url);
        return navigator;
    }
    void FSCommand(const char* command, const char* arguments) override {
        calls.push_back(std::string("fs ") + command + "|" + arguments);
    }
};

} // namespace

TEST_F(GlobalFunctions, XmlNames) {
    struct Case {
        const char* text;
        bool valid;
    } cases[] = {{"a", true},
                 {"_x.y-z9", true},
                 {"\xC3\xA9t\xC3\xA9", true},
                 {"", false},
                 {"9a", false},
                 {"-a", false},
                 {"a:b", false},
                 {"a b", false},
                 // ECMA-357 13.1.2.1: an NCName, its letters, digits, combining characters and
                 // extenders those of XML 1.0 second edition, Appendix B (the plane-0 tables).
                 {"\u0131", true},       // BaseChar [#x00F8-#x0131]
                 {"\u0132", false},      // the ligatures IJ and ij are in no table
                 {"\u0134", true},       // BaseChar [#x0134-#x013E]
                 {"\u00D7", false},      // between [#x00C0-#x00D6] and [#x00D8-#x00F6]
                 {"\u2126", true},       // BaseChar #x2126
                 {"\u2070", false},      // superscript zero: no letter
                 {"a\u00B2", false},     // superscript two: no Digit
                 {"\u3007", true},       // Ideographic #x3007
                 {"\u9FA5", true},       // Ideographic [#x4E00-#x9FA5]
                 {"\u9FA6", false},      // past it
                 {"\uFF21", false},      // full-width A: no BaseChar
                 {"\u0E2E", true},       // BaseChar [#x0E01-#x0E2E]
                 {"\u0E2F", false},      // between it and #x0E30
                 {"\u0660", false},      // Digit, not a first character
                 {"a\u0660", true},      // Digit [#x0660-#x0669]
                 {"\u0300", false},      // CombiningChar, not a first character
                 {"a\u0300", true},      // CombiningChar [#x0300-#x0345]
                 {"\u00B7", false},      // Extender, not a first character
                 {"a\u00B7", true},      // Extender #x00B7
                 {"a\u0E46", true},      // Extender #x0E46
                 {"a\u0387", true},      // Extender #x0387
                 {"\U00010000", false}}; // no table reaches past plane 0
    for (const Case& c : cases)
        EXPECT_EQ(Global("isXMLName", {S(c.text)}).AsBool(), c.valid) << c.text;
    EXPECT_FALSE(Global("isXMLName").AsBool());
    // Undefined, null and the null string are no names, though "undefined" and "null" are.
    AS3Value nullObject;
    nullObject.SetNull();
    for (const AS3Value& v : {AS3Value(), nullObject, AS3Value(strings.GetNullString())})
        EXPECT_FALSE(Global("isXMLName", {v}).AsBool());
    EXPECT_TRUE(Global("isXMLName", {S("null")}).AsBool());
}

TEST_F(GlobalFunctions, DefinitionsByNameAndClassAliases) {
    AS3Value byteArray = ClassValue("ByteArray", "flash.utils");
    EXPECT_EQ(Global("getDefinitionByName", {S("flash.utils::ByteArray")}, "flash.utils").AsObject(),
              byteArray.AsObject());
    EXPECT_EQ(Global("getDefinitionByName", {S("flash.utils.ByteArray")}, "flash.utils").AsObject(),
              byteArray.AsObject());
    Global("getDefinitionByName", {S("no.such::Thing")}, "flash.utils");
    EXPECT_EQ(TakeError(), 1065);

    Global("getClassByAlias", {S("bytes")}, "flash.net");
    EXPECT_EQ(TakeError(), 1014);
    Global("registerClassAlias", {S("bytes"), byteArray}, "flash.net");
    EXPECT_EQ(Global("getClassByAlias", {S("bytes")}, "flash.net").AsObject(), byteArray.AsObject());
    // A null class registers nothing; a value that is not a class is refused.
    Global("registerClassAlias", {S("other"), AS3Value((GCObject*)nullptr)}, "flash.net");
    Global("getClassByAlias", {S("other")}, "flash.net");
    EXPECT_EQ(TakeError(), 1014);
    Global("registerClassAlias", {S("other"), S("x")}, "flash.net");
    EXPECT_EQ(TakeError(), 1034);
}

TEST_F(GlobalFunctions, NavigationAndFSCommandReachTheHost) {
    AS3Value request = Construct("Object", {});
    static_cast<AS3Object*>(request.AsObject())->SetProperty(Name("url"), S("http://example.invalid/a"));
    Global("fscommand", {S("quit")}, "flash.system"); // no services: nothing happens
    RecordingServices services;
    vm->SetHostServices(&services);
    Global("navigateToURL", {request}, "flash.net");
    Global("fscommand", {S("quit"), S("now")}, "flash.system");
    Global("fscommand", {S("full")}, "flash.system");
    EXPECT_EQ(services.calls,
              (std::vector<std::string>{"url http://example.invalid/a", "fs quit|now", "fs full|"}));
    Global("navigateToURL", {AS3Value((GCObject*)nullptr)}, "flash.net");
    EXPECT_EQ(TakeError(), 2007);
    vm->SetHostServices(nullptr);
}
