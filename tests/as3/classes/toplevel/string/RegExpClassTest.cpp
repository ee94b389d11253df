// The RegExp class: construction (flags, from another expression, patterns that do not
// compile), call as a function, the accessors, exec's match arrays with UTF-16 index and
// lastIndex, named groups and test.
#include "tests/as3/classes/toplevel/ToplevelFixture.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;

namespace {

class RegExpClass : public Test::ToplevelFixture {
public:
    using V = std::vector<std::string>;
};

TEST_F(RegExpClass, ConstructionAndAccessors) {
    AS3Value re = Construct("RegExp", {S("a+"), S("xgq")});
    EXPECT_EQ(Text(Get(re, "source")), "a+");
    EXPECT_TRUE(Get(re, "global").AsBool());
    EXPECT_TRUE(Get(re, "extended").AsBool());
    EXPECT_FALSE(Get(re, "ignoreCase").AsBool());
    EXPECT_FALSE(Get(re, "multiline").AsBool());
    EXPECT_FALSE(Get(re, "dotall").AsBool());
    EXPECT_EQ(Text(Call(re, "toString")), "/a+/gx");
    EXPECT_EQ(Text(Call(Construct("RegExp", {S("b"), S("smxig")}), "toString")), "/b/gimsx");

    AS3Value copy = Construct("RegExp", {re});
    EXPECT_EQ(Text(Call(copy, "toString")), "/a+/gx");
    Construct("RegExp", {re, S("i")});
    EXPECT_EQ(TakeError(), 1100);
    EXPECT_EQ(Text(Call(Construct("RegExp", {re, AS3Value()}), "toString")), "/a+/gx");

    AS3Value broken = Construct("RegExp", {S("(")});
    EXPECT_EQ(TakeError(), 0);
    EXPECT_FALSE(Call(broken, "test", {S("(((")}).AsBool());
    EXPECT_EQ(Text(CallClass("RegExp", {S("b")})), "/b/");

    Set(re, "lastIndex", I(-5));
    EXPECT_EQ(Get(re, "lastIndex").AsInt(), -5);
}

// A well-formed pattern nested past what the library compiles is not a pattern that matches
// nothing: every search with it raises the depth error (1023), as a search that runs out of
// depth does; a malformed one still finds nothing without an error.
TEST_F(RegExpClass, APatternNestedPastTheLibrarysLimitRaisesTheDepthError) {
    std::string deep;
    for (int i = 0; i < 300; ++i)
        deep += "(";
    deep += "a";
    for (int i = 0; i < 300; ++i)
        deep += ")";
    AS3Value re = Construct("RegExp", {S(deep.c_str())});
    EXPECT_EQ(TakeError(), 0);
    Call(re, "test", {S("a")});
    EXPECT_EQ(TakeError(), 1023);
    Call(S("aaa"), "search", {re});
    EXPECT_EQ(TakeError(), 1023);
    Call(S("aaa"), "replace", {re, S("b")});
    EXPECT_EQ(TakeError(), 1023);
    AS3Value shallow = Construct("RegExp", {S("((((a))))")});
    EXPECT_TRUE(Call(shallow, "test", {S("a")}).AsBool());
    EXPECT_EQ(TakeError(), 0);
}

// RegExp.prototype's methods are functions of the receiver they are given (15.10.6): call and
// apply pass it; one that is no RegExp gets TypeError 1034.
TEST_F(RegExpClass, PrototypeFunctionsTakeTheGivenReceiver) {
    AS3Value re = Construct("RegExp", {S("b+"), S("g")});
    AS3Value proto = Get(ClassValue("RegExp"), "prototype");
    AS3Value toString = Get(proto, "toString"), exec = Get(proto, "exec"), out;
    ASSERT_TRUE(vm->CallFunction(toString, re, out, 0, nullptr));
    EXPECT_EQ(Text(out), "/b+/g");
    AS3Value subject = S("abbc");
    ASSERT_TRUE(vm->CallFunction(exec, re, out, 1, &subject));
    EXPECT_EQ(Elements(out), (V{"bb"}));
    EXPECT_EQ(Get(re, "lastIndex").AsInt(), 3);
    AS3Value plain = Construct("Object", {});
    EXPECT_FALSE(vm->CallFunction(toString, plain, out, 0, nullptr));
    EXPECT_EQ(TakeError(), 1034);
}

TEST_F(RegExpClass, ExecArraysAndLastIndex) {
    AS3Value alt = Construct("RegExp", {S("(a)|(b)")});
    AS3Value m = Call(alt, "exec", {S("b")});
    EXPECT_EQ(Elements(m), (V{"b", "<undefined>", "b"}));
    EXPECT_EQ(Get(m, "index").AsInt(), 0);
    EXPECT_EQ(Text(Get(m, "input")), "b");

    // Positions count UTF-16 units: 'é' is one, U+1F600 two.
    AS3Value one = Construct("RegExp", {S("1")});
    EXPECT_EQ(Get(Call(one, "exec",
                       {S("\xC3\xA9"
                          "1")}),
                  "index")
                  .AsInt(),
              1);
    EXPECT_EQ(Get(one, "lastIndex").AsInt(), 0);
    AS3Value g = Construct("RegExp", {S("a"), S("g")});
    AS3Value subject = S("\xF0\x9F\x98\x80"
                         "aXa");
    EXPECT_EQ(Get(Call(g, "exec", {subject}), "index").AsInt(), 2);
    EXPECT_EQ(Get(g, "lastIndex").AsInt(), 3);
    EXPECT_EQ(Get(Call(g, "exec", {subject}), "index").AsInt(), 4);
    EXPECT_EQ(Get(g, "lastIndex").AsInt(), 5);
    // A failed search sets lastIndex to 0, so the next one starts over.
    EXPECT_TRUE(Call(g, "exec", {subject}).IsNull());
    EXPECT_EQ(Get(g, "lastIndex").AsInt(), 0);
    EXPECT_TRUE(Call(g, "test", {subject}).AsBool());
    EXPECT_EQ(Get(g, "lastIndex").AsInt(), 3);

    AS3Value named = Construct("RegExp", {S("(?P<word>\\w+)(?P<rest>!)?")});
    AS3Value nm = Call(named, "exec", {S("hi")});
    EXPECT_EQ(Text(Get(nm, "word")), "hi");
    EXPECT_EQ(Text(Get(nm, "rest")), "");
    EXPECT_TRUE(Call(named, "exec", {S("!!")}).IsNull());
    EXPECT_TRUE(Call(Construct("RegExp", {S("^$")}), "test", {AS3Value((GCObject*)nullptr)}).AsBool());

    // Arrays of 16 and 21 elements (the whole match and each group, one group unmatched, one named).
    for (int groups : {15, 20}) {
        SCOPED_TRACE(groups);
        std::string pattern, subject;
        V expected{""};
        for (int i = 0; i < groups; ++i) {
            char c = char('a' + i);
            if (i == 3) {
                pattern += "(z)?";
                expected.push_back("<undefined>");
            } else if (i == groups - 1) {
                pattern += std::string("(?P<last>") + c + ")";
                subject += c;
                expected.push_back(std::string(1, c));
            } else {
                pattern += std::string("(") + c + ")";
                subject += c;
                expected.push_back(std::string(1, c));
            }
        }
        expected[0] = subject;
        AS3Value many = Call(Construct("RegExp", {S(pattern.c_str())}), "exec", {S(("-" + subject).c_str())});
        EXPECT_EQ(Elements(many), expected);
        EXPECT_EQ(Get(many, "index").AsInt(), 1);
        EXPECT_EQ(Text(Get(many, "last")), expected.back());
    }
}

} // namespace
