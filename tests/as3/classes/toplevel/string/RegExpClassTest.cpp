// The RegExp class: construction (flags, from another expression, patterns that do not
// compile), call as a function, the accessors, exec's match arrays with UTF-16 index and
// lastIndex, named groups and test.
#include "tests/as3/classes/toplevel/ToplevelFixture.h"

#include <functional>

#include "as3/classes/toplevel/array/ArrayClass.h"
#include "kernel/heap/HeapImpl.h"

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

// A match array is one heap block (the array, its elements and its index and input; a group's
// text is a string of its own, and an empty one takes none), and to every array path it is the
// Array it would be if made by hand: the same element reads, enumeration, hasOwnProperty,
// propertyIsEnumerable and AMF copy after each of push, a write past the end, delete of an element
// and of index, two new names (the second outgrows the block's table), sort and a shorter length.
TEST_F(RegExpClass, AMatchArrayIsOneBlockAndAnArrayToEveryPath) {
    auto blocks = [] { return int64_t(static_cast<HeapImpl*>(GetGlobalHeap())->AllocCount()); };
    AS3Value re = Construct("RegExp", {S("(x*)(y)?")});
    AS3Value subject = S("abc");
    Call(re, "exec", {subject}); // the expression keeps its subject's text once
    for (int i = 0; i < 3; ++i) {
        const int64_t before = blocks();
        AS3Value m = Call(re, "exec", {subject});
        EXPECT_EQ(blocks() - before, 1) << i;
        ASSERT_NE(ArrayInstance::FromValue(m), nullptr);
    }
    // Reads and writes as script's o[name] (a hole or a missing name reads undefined).
    auto read = [&](const AS3Value& v, const char* name) {
        AS3Value out;
        static_cast<AS3Object*>(v.AsObject())->GetProperty(Name(name), out);
        return out;
    };
    auto write = [&](const AS3Value& v, const char* name, const AS3Value& value) {
        EXPECT_TRUE(static_cast<AS3Object*>(v.AsObject())->SetProperty(Name(name), value)) << name;
    };
    auto text = [&](const AS3Value& v) {
        double n = 0;
        if (v.IsUndefined())
            return std::string("u");
        if (v.IsNumeric() && v.ToNumber(n))
            return std::to_string(int64_t(n));
        return Text(v);
    };
    auto elements = [&](const AS3Value& v) {
        double length = 0;
        read(v, "length").ToNumber(length);
        std::string out = std::to_string(int64_t(length)) + " [";
        for (int64_t i = 0; i < int64_t(length); ++i)
            out += text(read(v, std::to_string(i).c_str())) + "|";
        return out + "]";
    };
    AS3Value m = Call(re, "exec", {subject});
    AS3Value hand = Construct("Array", {S(""), S(""), AS3Value()});
    write(hand, "index", I(0));
    write(hand, "input", subject);

    AS3Value byteArrayClass = ClassValue("ByteArray", "flash.utils");
    auto keys = [&](const AS3Value& v) {
        auto* o = static_cast<AS3Object*>(v.AsObject());
        std::string out;
        for (uint32_t at = o->GetNextPropertyIndex(0); at != 0; at = o->GetNextPropertyIndex(at)) {
            AS3Value name;
            o->GetNextPropertyName(name, at);
            out += text(name) + ",";
        }
        return out;
    };
    auto amfCopy = [&](const AS3Value& v) {
        AS3Value bytes;
        static_cast<AS3Object*>(byteArrayClass.AsObject())->Construct(bytes, 0, nullptr);
        Call(bytes, "writeObject", {v});
        write(bytes, "position", I(0));
        return Call(bytes, "readObject", {});
    };
    auto own = [&](const AS3Value& v) {
        std::string out;
        for (const char* name : {"0", "1", "3", "6", "index", "input", "extra"})
            out += Call(v, "hasOwnProperty", {S(name)}).AsBool() ? "1" : "0";
        out += Call(v, "propertyIsEnumerable", {S("input")}).AsBool() ? "e" : "-";
        return out;
    };
    auto describe = [&](const AS3Value& v) {
        return elements(v) + " " + keys(v) + " " + own(v) + " index=" + text(read(v, "index"));
    };
    const struct {
        const char* step;
        std::function<void(const AS3Value&)> change;
        const char* expected; // worked by hand
    } steps[] = {
        {"made", [](const AS3Value&) {}, "3 [||u|] 0,1,2,index,input, 1100110e index=0"},
        {"push", [&](const AS3Value& v) { Call(v, "push", {S("p")}); },
         "4 [||u|p|] 0,1,2,3,index,input, 1110110e index=0"},
        {"write past the end", [&](const AS3Value& v) { write(v, "6", S("q")); },
         "7 [||u|p|u|u|q|] 0,1,2,3,6,index,input, 1111110e index=0"},
        {"delete an element",
         [&](const AS3Value& v) { static_cast<AS3Object*>(v.AsObject())->DeleteProperty(Name("0")); },
         "7 [u||u|p|u|u|q|] 1,2,3,6,index,input, 0111110e index=0"},
        {"delete index",
         [&](const AS3Value& v) { static_cast<AS3Object*>(v.AsObject())->DeleteProperty(Name("index")); },
         "7 [u||u|p|u|u|q|] 1,2,3,6,input, 0111010e index=u"},
        // The freed place of index takes the next name.
        {"a new name", [&](const AS3Value& v) { write(v, "extra", I(1)); },
         "7 [u||u|p|u|u|q|] 1,2,3,6,extra,input, 0111011e index=u"},
        {"another", [&](const AS3Value& v) { write(v, "more", I(2)); },
         "7 [u||u|p|u|u|q|] 1,2,3,6,extra,input,more, 0111011e index=u"},
        {"sort", [&](const AS3Value& v) { Call(v, "sort", {}); },
         "7 [|p|q|u|u|u|u|] 0,1,2,3,extra,input,more, 1110011e index=u"},
        {"shorter", [&](const AS3Value& v) { write(v, "length", I(2)); },
         "2 [|p|] 0,1,extra,input,more, 1100011e index=u"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.step);
        step.change(m);
        step.change(hand);
        EXPECT_EQ(TakeError(), 0);
        EXPECT_EQ(describe(m), step.expected);
        EXPECT_EQ(describe(hand), step.expected);
        EXPECT_EQ(describe(amfCopy(m)), describe(amfCopy(hand)));
    }
    // Named groups beyond the block's room for two names, and more elements than it holds.
    AS3Value named = Construct("RegExp", {S("(?P<a>x)(?P<b>y)(?P<c>z)?")});
    AS3Value nm = Call(named, "exec", {S("-xy")});
    EXPECT_EQ(elements(nm), "4 [xy|x|y|u|]");
    EXPECT_EQ(keys(nm), "0,1,2,3,index,input,a,b,c,");
    EXPECT_EQ(Text(Get(nm, "b")), "y");
    EXPECT_EQ(Text(Get(nm, "c")), "");
    for (int i = 0; i < 10; ++i)
        Call(nm, "push", {I(i)});
    EXPECT_EQ(Get(nm, "length").AsUInt(), 14u);
    EXPECT_EQ(Get(nm, "13").AsInt(), 9);
    EXPECT_EQ(Get(nm, "index").AsInt(), 1);
}

} // namespace
