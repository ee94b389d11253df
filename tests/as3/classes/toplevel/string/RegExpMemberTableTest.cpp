// RegExp member by member: construction from texts, flags and other expressions, the call as a
// function, the flag and source accessors, lastIndex unclamped, exec and test with their match
// arrays and lastIndex steps, and the String methods that take an expression (match, replace,
// search, split). Answers worked by hand from the language and the reference player.
#include "tests/as3/classes/toplevel/MemberTable.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using namespace Rediduduv::Test;

namespace {

// Builds table rows as a label, a deferred action and a wanted answer. Because the actions run
// later against shared expressions, rows that touch lastIndex depend on their order in the table.
class RegExpMemberTable : public MemberTableFixture {
public:
    // Without flags the constructor gets one argument, not a null second one, so the two call
    // forms stay distinct.
    AS3Value Re(const char* source, const char* flags = nullptr) {
        return flags ? Construct("RegExp", {S(source), S(flags)}) : Construct("RegExp", {S(source)});
    }
    // The property is read when the row runs, not when the table is built, so a lastIndex row sees
    // what the rows before it did to the same expression.
    Row Read(std::string label, AS3Value re, const char* name, Want want) {
        return {std::move(label), [this, re, name] { return Get(re, name); }, std::move(want)};
    }
    // The elements of a match array and its index, as "e1|e2|@index".
    Row Match(std::string label, AS3Value re, const char* subject, const char* want) {
        // The subject is captured as a bare pointer and must outlive the row; string literals do.
        // The want text "null" stands for a failed search, so it cannot be used to expect a match
        // array.
        return {std::move(label),
                [this, re, subject] {
                    AS3Value m = Call(re, "exec", {S(subject)});
                    // A failed exec is handed back unchanged, so that it can be compared with null
                    // instead of being read as an array.
                    if (!m.IsObject() || !m.AsObject())
                        return m;
                    std::string text;
                    // Each element is followed by a bar, so an empty match shows as "|@0" and
                    // still differs from an array without elements. An unmatched group shows as
                    // "<undefined>", as in "b|<undefined>|b|@0".
                    for (const std::string& e : Elements(m))
                        text += e + "|";
                    text += "@" + std::to_string(Get(m, "index").AsInt());
                    return S(text.c_str());
                },
                std::string(want) == "null" ? WNull() : WText(want)};
    }
};

TEST_F(RegExpMemberTable, ConstructionAndAccessors) {
    AS3Value gx = Re("a+", "gx");
    AS3Value all = Re("b", "smxig");
    // No argument and a null argument both print as "//" with nothing to match, unlike an
    // expression built from an empty text, which does match the empty text in the next test.
    AS3Value none = Construct("RegExp", {});
    AS3Value nul = Construct("RegExp", {AS3Value((GCObject*)nullptr)});
    // Construction from a malformed pattern still yields an object; the rows below show its test
    // answering false and its exec null.
    AS3Value broken = Re("(");
    Run({
        Read("source of /a+/gx", gx, "source", WText("a+")),
        Read("global of /a+/gx", gx, "global", WBool(true)),
        Read("extended of /a+/gx", gx, "extended", WBool(true)),
        Read("ignoreCase of /a+/gx", gx, "ignoreCase", WBool(false)),
        Read("multiline of /a+/gx", gx, "multiline", WBool(false)),
        Read("dotall of /a+/gx", gx, "dotall", WBool(false)),
        Read("lastIndex at first", gx, "lastIndex", WNum(0)),
        M("/a+/gx.toString()", gx, "toString", {}, WText("/a+/gx")),
        M("flags 'smxig' in order", all, "toString", {}, WText("/b/gimsx")),
        Read("ignoreCase of 'smxig'", all, "ignoreCase", WBool(true)),
        Read("multiline of 'smxig'", all, "multiline", WBool(true)),
        Read("dotall of 'smxig'", all, "dotall", WBool(true)),
        M("new RegExp().toString()", none, "toString", {}, WText("//")),
        Read("new RegExp().source", none, "source", WText("")),
        M("new RegExp(null).toString()", nul, "toString", {}, WText("//")),
        M("new RegExp('a/b').toString()", Re("a/b"), "toString", {}, WText("/a/b/")),
        M("new RegExp('x', 'qgg').toString()", Re("x", "qgg"), "toString", {}, WText("/x/g")),
        M("new RegExp(5, 'i').toString()", Construct("RegExp", {I(5), S("i")}), "toString", {},
          WText("/5/i")),
        M("new RegExp(/a+/gx).toString()", Construct("RegExp", {gx}), "toString", {}, WText("/a+/gx")),
        M("new RegExp(/a+/gx, undefined)", Construct("RegExp", {gx, AS3Value()}), "toString", {},
          WText("/a+/gx")),
        {"new RegExp(/a+/gx, 'i')",
         [this, gx] {
             // Constructed inside the action so that error 1100 is raised while this row runs.
             // Built as an argument, as in the neighbouring rows, it would be raised while the
             // table is being put together.
             return Construct("RegExp", {gx, S("i")});
         },
         WErr(1100)},
        M("new RegExp(/a+/gx, null)", Construct("RegExp", {gx, AS3Value((GCObject*)nullptr)}), "toString", {},
          WText("/a+/gx")),
        {"RegExp('b')", [this] { return CallClass("RegExp", {S("b")}); }, WText("/b/")},
        M("'(' compiles nothing: test", broken, "test", {S("(((")}, WBool(false)),
        // Without a pattern nothing is compiled and nothing matches, not even the empty text.
        M("new RegExp().test('')", none, "test", {S("")}, WBool(false)),
        M("new RegExp(null).test('x')", nul, "test", {S("x")}, WBool(false)),
        Match("'(' compiles nothing: exec", broken, "(((", "null"),
    });
}

TEST_F(RegExpMemberTable, ExecTestAndLastIndex) {
    // Shared by six rows that form one sequence on "aXa": a match at 0 moves lastIndex to 1, the
    // next at 2 moves it to 3, and the third search finds nothing and resets it to 0. Reordering
    // them breaks the answers.
    AS3Value g = Re("a", "g");
    // On "ab" this matches the empty text at 0, yet lastIndex becomes 1, so a script looping over
    // exec moves on instead of finding the same place forever.
    AS3Value star = Re("x*", "g");
    AS3Value plain = Re("a");
    // The accented subject is split into two literals because a hex escape takes every hex digit
    // that follows, and the 1 would be swallowed. In the last two rows a null subject acts as the
    // empty text: an expression for the empty text matches, one for the word null does not.
    Run({
        Match("/(a)|(b)/ on 'b'", Re("(a)|(b)"), "b", "b|<undefined>|b|@0"),
        Match("/d+/ on 'abc'", Re("d+"), "abc", "null"),
        Match("/\\d+/ on 'abc123'", Re("\\d+"), "abc123", "123|@3"),
        Match("/ABC/i on 'abc'", Re("ABC", "i"), "abc", "abc|@0"),
        Match("/.bar/s over a line end", Re(".bar", "s"), "foo\nbar", "\nbar|@3"),
        Match("/.bar/ over a line end", Re(".bar"), "foo\nbar", "null"),
        Match("/^b/m on 'a\\nb'", Re("^b", "m"), "a\nb", "b|@2"),
        Match("/a b/x on 'ab'", Re("a b", "x"), "ab", "ab|@0"),
        Match("empty expression on ''", Re(""), "", "|@0"),
        Match("/a/g first", g, "aXa", "a|@0"),
        Read("lastIndex after the first", g, "lastIndex", WNum(1)),
        Match("/a/g second", g, "aXa", "a|@2"),
        Read("lastIndex after the second", g, "lastIndex", WNum(3)),
        Match("/a/g third", g, "aXa", "null"),
        Read("lastIndex after a failed global search", g, "lastIndex", WNum(0)),
        Match("/x*/g on 'ab'", star, "ab", "|@0"),
        Read("lastIndex after an empty match", star, "lastIndex", WNum(1)),
        Match("/a/ on 'bab'", plain, "bab", "a|@1"),
        Read("lastIndex of a non-global expression", plain, "lastIndex", WNum(0)),
        Match("/1/ on 'é1' (index in characters)", Re("1"),
              "\xC3\xA9"
              "1",
              "1|@1"),
        M("/a/.test('xa')", Re("a"), "test", {S("xa")}, WBool(true)),
        M("/a/.test('x')", Re("a"), "test", {S("x")}, WBool(false)),
        M("/^$/.test(null)", Re("^$"), "test", {AS3Value((GCObject*)nullptr)}, WBool(true)),
        M("/null/.test(null)", Re("null"), "test", {AS3Value((GCObject*)nullptr)}, WBool(false)),
    });
}

TEST_F(RegExpMemberTable, LastIndexIsKeptUnclamped) {
    AS3Value g = Re("a", "g");
    Set(g, "lastIndex", I(-5));
    EXPECT_EQ(Get(g, "lastIndex").AsInt(), -5);
    // A start past the end of "aaa" is stored as given; only the search that follows fails and
    // brings it back to 0.
    Set(g, "lastIndex", I(100));
    EXPECT_EQ(Get(g, "lastIndex").AsInt(), 100);
    EXPECT_TRUE(Call(g, "exec", {S("aaa")}).IsNull());
    EXPECT_EQ(Get(g, "lastIndex").AsInt(), 0);
    // The search starts at the stored position, so the match is the last letter, at 2, and
    // lastIndex moves to 3.
    Set(g, "lastIndex", I(2));
    EXPECT_EQ(Get(Call(g, "exec", {S("aaa")}), "index").AsInt(), 2);
    EXPECT_EQ(Get(g, "lastIndex").AsInt(), 3);
}

TEST_F(RegExpMemberTable, StringMethodsWithExpressions) {
    // In the "$" row, the match is b, the text before it a and the text after it c, which gives
    // "[bac$]" in place of b. With one group, "$01" is that group while "$0" and "$2" stay
    // literal. The global empty match inserts before each letter and at the end. A missing search
    // argument is not turned into the word undefined, or "is undefined" would be found at 3.
    Run({
        M("'aaa'.replace(/a/g, 'b')", S("aaa"), "replace", {Re("a", "g"), S("b")}, WText("bbb")),
        M("'aaa'.replace(/a/, 'b')", S("aaa"), "replace", {Re("a"), S("b")}, WText("baa")),
        // The "$" forms (15.5.4.11): "$0" and groups past the count stay as they are.
        M("'John Smith' with $2, $1", S("John Smith"), "replace", {Re("(\\w+)\\s(\\w+)"), S("$2, $1")},
          WText("Smith, John")),
        M("'abc'.replace(/b/, '[$&$`$\\'$$]')", S("abc"), "replace", {Re("b"), S("[$&$`$'$$]")},
          WText("a[bac$]c")),
        M("'abc'.replace(/(b)/, '<$0$2$01>')", S("abc"), "replace", {Re("(b)"), S("<$0$2$01>")},
          WText("a<$0$2b>c")),
        M("'a<b>c'.replace(/<(.)>/, '$1$1')", S("a<b>c"), "replace", {Re("<(.)>"), S("$1$1")}, WText("abbc")),
        M("'ab'.replace(/x*/g, '-')", S("ab"), "replace", {Re("x*", "g"), S("-")}, WText("-a-b-")),
        M("'abc'.replace(/z/, 'x')", S("abc"), "replace", {Re("z"), S("x")}, WText("abc")),
        M("'abc'.replace(/b/)", S("abc"), "replace", {Re("b")}, WText("ac")),
        M("'aXbX'.replace(/x/gi, '')", S("aXbX"), "replace", {Re("x", "gi"), S("")}, WText("ab")),
        M("'abc'.replace(new RegExp(), 'x')", S("abc"), "replace", {Construct("RegExp", {}), S("x")},
          WText("abc")),

        M("'foo'.search(/o/)", S("foo"), "search", {Re("o")}, WNum(1)),
        M("'foo'.search(/z/)", S("foo"), "search", {Re("z")}, WNum(-1)),
        M("'éfoo'.search(/o/) in characters",
          S("\xC3\xA9"
            "foo"),
          "search", {Re("o")}, WNum(2)),
        M("'abc'.search()", S("abc"), "search", {}, WNum(-1)),
        M("'is undefined'.search()", S("is undefined"), "search", {}, WNum(-1)),
        M("'abc'.search('b.')", S("abc"), "search", {S("b.")}, WNum(1)),
        M("'abc'.match()", S("abc"), "match", {}, WUndef()),
        M("'abc'.match(null)", S("abc"), "match", {AS3Value((GCObject*)nullptr)}, WUndef()),
        M("'abc'.match(/x/)", S("abc"), "match", {Re("x")}, WNull()),
    });
    // A global replace searches from the start and leaves lastIndex at 0 (15.5.4.11 searches as
    // match does).
    AS3Value ga = Re("a", "g");
    // Starting from this 1 would leave the first letter alone and give "axyxyxy". The replacement
    // is longer than the match, so positions in the result and the subject drift apart.
    Set(ga, "lastIndex", I(1));
    EXPECT_EQ(Text(Call(S("aaaa"), "replace", {ga, S("xy")})), "xyxyxyxy");
    EXPECT_EQ(Get(ga, "lastIndex").AsInt(), 0);
    // A non-global replace leaves lastIndex as it was after a match, 0 after none (exec's rules).
    AS3Value na = Re("a");
    // The replacement ignores this value: the first a, at 1, is replaced, where a start at 2 would
    // have given "xayz".
    Set(na, "lastIndex", I(2));
    EXPECT_EQ(Text(Call(S("xaa"), "replace", {na, S("yz")})), "xyza");
    EXPECT_EQ(Get(na, "lastIndex").AsInt(), 2);
    EXPECT_EQ(Text(Call(S("q"), "replace", {na, S("yz")})), "q");
    EXPECT_EQ(Get(na, "lastIndex").AsInt(), 0);
    // Without the global flag the empty match at 0 is replaced once, so nothing is inserted
    // further on.
    EXPECT_EQ(Text(Call(S("ab"), "replace", {Re("x*"), S("-")})), "-ab");
    // A global match answers the matched texts.
    AS3Value g = Re("o", "g");
    EXPECT_EQ(Elements(Call(S("foo"), "match", {g})), (std::vector<std::string>{"o", "o"}));
    EXPECT_EQ(Get(g, "lastIndex").AsInt(), 0);
    // The repeat gives the same answer because the first call left lastIndex at 0.
    EXPECT_EQ(Elements(Call(S("foo"), "match", {g})), (std::vector<std::string>{"o", "o"}));
    // A string argument is used as a pattern without the global flag, so the answer is an
    // exec-style array with an index, not a list of all matches.
    AS3Value one = Call(S("foo"), "match", {S("o+")});
    EXPECT_EQ(Elements(one), (std::vector<std::string>{"oo"}));
    EXPECT_EQ(Get(one, "index").AsInt(), 1);
    // search starts at 0 whatever lastIndex says, and leaves it.
    AS3Value go = Re("o", "g");
    // A search that honoured this value would answer 2, the second o, instead of 1.
    Set(go, "lastIndex", I(2));
    EXPECT_EQ(Call(S("foo"), "search", {go}).AsInt(), 1);
    EXPECT_EQ(Get(go, "lastIndex").AsInt(), 2);
    // split (15.5.4.14): groups are pieces, the expression is left as it was.
    AS3Value digit = Re("\\d");
    EXPECT_EQ(Elements(Call(S("a1b2c"), "split", {digit})), (std::vector<std::string>{"a", "b", "c"}));
    // Splitting finds every digit although the expression is not global, and must not do so by
    // switching its flag on.
    EXPECT_FALSE(Get(digit, "global").AsBool());
    // The limit counts pieces: the third, "c", is dropped rather than joined to the second.
    EXPECT_EQ(Elements(Call(S("a1b2c"), "split", {Re("\\d"), I(2)})), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(Elements(Call(S("abc"), "split", {Re(""), I(1)})), (std::vector<std::string>{"a"}));
    EXPECT_EQ(Elements(Call(S("a1b"), "split", {Re("(\\d)")})), (std::vector<std::string>{"a", "1", "b"}));
    // The empty matches separate the letters but add no empty pieces at either end.
    EXPECT_EQ(Elements(Call(S("ab"), "split", {Re("x*")})), (std::vector<std::string>{"a", "b"}));
}

} // namespace
