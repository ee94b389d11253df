// RegExp walked against the language (15.10.6): exec and lastIndex in every state, captures that
// took no part, positions in UTF-16 units, source, flags and construction from an expression.
#include "tests/as3/classes/toplevel/StepsFixture.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;

namespace {

using F = Test::StepsFixture;
// Runs a table of small script steps against RegExp and the String methods that take one. Each row
// pairs a name with a lambda, which builds its values through the fixture, and with the text
// expected of the result. Expressions are built inside the lambda, so the lastIndex one row leaves
// behind cannot reach another. Rows that watch both a match and lastIndex join the two into one
// string with a comma.
class RegExpSteps : public F {};

// Expected values from 15.10.4 and 15.10.6 by hand; the rule holds where noted.
TEST_F(RegExpSteps, ExecLastIndexAndConstruction) {
    // In the expected texts an array is written as its elements between brackets, split by bars. A
    // group that took no part reads <undefined>, which keeps it apart from a group that matched
    // the empty text, as at the end of "[abcd|a|bcd|]".
    Check({
        {"exec global seq",
         [](F& w) {
             // The first exec matches at 0 and leaves lastIndex at 1. The second starts there,
             // matches at 1 and moves it to 2.
             AS3Value r = w.Re("a", "g");
             w.Call(r, "exec", {w.S("aa")});
             AS3Value m = w.Call(r, "exec", {w.S("aa")});
             return w.S(
                 (std::to_string(w.Get(m, "index").AsInt()) + "," + w.Show(w.Get(r, "lastIndex"))).c_str());
         },
         "1,2"},
        {"exec global end",
         [](F& w) {
             // 2 is the length of "aa", still a legal place to start, so the search runs, finds
             // nothing and resets lastIndex.
             AS3Value r = w.Re("a", "g");
             w.Set(r, "lastIndex", w.I(2));
             AS3Value m = w.Call(r, "exec", {w.S("aa")});
             return w.S((w.Show(m) + "," + w.Show(w.Get(r, "lastIndex"))).c_str());
         },
         "null,0"},
        {"exec global past",
         [](F& w) {
             // Past the length there is nowhere to start, yet the outcome is that of a failed
             // search: null and a reset.
             AS3Value r = w.Re("a", "g");
             w.Set(r, "lastIndex", w.I(5));
             AS3Value m = w.Call(r, "exec", {w.S("aa")});
             return w.S((w.Show(m) + "," + w.Show(w.Get(r, "lastIndex"))).c_str());
         },
         "null,0"},
        {"exec global negative",
         [](F& w) {
             // A negative start is a failure and is not clamped to 0, which would have found the
             // first "a".
             AS3Value r = w.Re("a", "g");
             w.Set(r, "lastIndex", w.I(-1));
             AS3Value m = w.Call(r, "exec", {w.S("aa")});
             return w.S((w.Show(m) + "," + w.Show(w.Get(r, "lastIndex"))).c_str());
         },
         "null,0"},
        {"exec nonglobal keeps",
         [](F& w) {
             // Without g the search starts at 0 whatever lastIndex holds, and a success does not
             // write it, so the 5 survives.
             AS3Value r = w.Re("a");
             w.Set(r, "lastIndex", w.I(5));
             AS3Value m = w.Call(r, "exec", {w.S("aa")});
             return w.S((w.Show(w.Get(m, "index")) + "," + w.Show(w.Get(r, "lastIndex"))).c_str());
         },
         "0,5"},
        {"exec captures", [](F& w) { return w.Call(w.Re("(x)?a"), "exec", {w.S("ba")}); }, "[a|<undefined>]"},
        {"exec input", [](F& w) { return w.Get(w.Call(w.Re("a"), "exec", {w.S("ba")}), "input"); }, "ba"},
        {"exec index utf16",
         [](F& w) {
             // The leading character is four bytes but two UTF-16 units, so "b" is at 2. The
             // literal is split because "\x80b" would be read as one longer hex escape.
             return w.Get(w.Call(w.Re("b"), "exec",
                                 {w.S("\xF0\x9F\x98\x80"
                                      "b")}),
                          "index");
         },
         "2"},
        {"exec lastIndex utf16",
         [](F& w) {
             // "b" begins at unit 2 and ends at 3; counted in bytes the end would be 5.
             AS3Value r = w.Re("b", "g");
             w.Call(r, "exec",
                    {w.S("\xF0\x9F\x98\x80"
                         "b")});
             return w.Get(r, "lastIndex");
         },
         "3"},
        // one character past an empty match (docs/names.md)
        {"exec empty global",
         [](F& w) {
             // The empty match at 0 ends where it began. If lastIndex stayed at 0, a script
             // looping on exec would find it forever.
             AS3Value r = w.Re("x*", "g");
             w.Call(r, "exec", {w.S("ab")});
             return w.Get(r, "lastIndex");
         },
         "1"},
        // a String argument: undefined arrives as null, the empty text
        {"exec none", [](F& w) { return w.Call(w.Re("undefined"), "exec", {}); }, "null"},
        {"test",
         [](F& w) {
             // test moves lastIndex just as exec does: "a" is at 1, so its end is 2.
             AS3Value r = w.Re("a", "g");
             w.Call(r, "test", {w.S("ba")});
             return w.Get(r, "lastIndex");
         },
         "2"},
        {"source", [](F& w) { return w.Get(w.Re("a/b"), "source"); }, "a/b"},
        {"toString flags", [](F& w) { return w.Call(w.Re("a", "mgi"), "toString"); }, "/a/gim"},
        {"RegExp of RegExp",
         [](F& w) {
             // With no flags argument the new expression takes over those of the one given.
             AS3Value r = w.Re("a", "g");
             return w.Get(w.Construct("RegExp", {r}), "global");
         },
         "true"},
        {"RegExp of RegExp flags",
         [](F& w) {
             // An expression brings its own flags, so a second set beside it is error 1100, not an
             // override.
             AS3Value r = w.Re("a", "g");
             return w.Construct("RegExp", {r, w.S("i")});
         },
         "#1100"},
        // called as a function: the text of a new expression
        {"RegExp call", [](F& w) { return w.CallClass("RegExp", {w.Re("a", "g")}); }, "/a/g"},
        {"lastIndex str",
         [](F& w) {
             // The string is converted to a number before use; were it ignored, the match would be
             // at 0.
             AS3Value r = w.Re("a", "g");
             w.Set(r, "lastIndex", w.S("1"));
             AS3Value m = w.Call(r, "exec", {w.S("aa")});
             return w.Get(m, "index");
         },
         "1"},
        // 15.10.2: the pattern forms the matcher reads as the language does
        {"caseless e-acute", [](F& w) { return w.Call(w.Re("\xC3\xA9", "i"), "test", {w.S("\xC3\x89")}); },
         "true"},
        {"\\x41", [](F& w) { return w.Call(w.Re("\\x41"), "test", {w.S("A")}); }, "true"},
        {"[]", [](F& w) { return w.Call(w.Re("a[]"), "test", {w.S("a]")}); }, "false"},
        {"\\cA", [](F& w) { return w.Call(w.Re("\\cA"), "test", {w.S("\x01")}); }, "true"},
        {"\\d unicode", [](F& w) { return w.Call(w.Re("\\d"), "test", {w.S("\xD9\xA3")}); }, "false"},
        {"\\w e-acute", [](F& w) { return w.Call(w.Re("\\w"), "test", {w.S("\xC3\xA9")}); }, "false"},
        {"\\b", [](F& w) { return w.Call(w.Re("\\bb"), "exec", {w.S("a b")}); }, "[b]"},
        {"lookahead capture", [](F& w) { return w.Call(w.Re("(?=(a+))a*b\\1"), "exec", {w.S("baaabac")}); },
         "[aba|a]"},
        {"nongreedy", [](F& w) { return w.Call(w.Re("a[a-z]{2,4}?"), "exec", {w.S("abcdefghi")}); }, "[abc]"},
        {"alternation", [](F& w) { return w.Call(w.Re("(a|ab)(c|bcd)(d*)"), "exec", {w.S("abcd")}); },
         "[abcd|a|bcd|]"},
        {"octal \\0", [](F& w) { return w.Call(w.Re("a\\0"), "test", {w.S("a")}); }, "false"},
        {"nonparticipating in alt", [](F& w) { return w.Call(w.Re("(a)|b"), "exec", {w.S("b")}); },
         "[b|<undefined>]"},
        {"exec nonglobal fail lastIndex",
         [](F& w) {
             // Unlike a success, a failure writes lastIndex even without g.
             AS3Value r = w.Re("z");
             w.Set(r, "lastIndex", w.I(5));
             w.Call(r, "exec", {w.S("aa")});
             return w.Get(r, "lastIndex");
         },
         "0"},
        {"lastIndex after end match",
         [](F& w) {
             // The first match ends at 2, the length, so the second call fails and the next would
             // start over from 0.
             AS3Value r = w.Re("a", "g");
             w.Call(r, "exec", {w.S("ba")});
             AS3Value m = w.Call(r, "exec", {w.S("ba")});
             return w.S((w.Show(m) + "," + w.Show(w.Get(r, "lastIndex"))).c_str());
         },
         "null,0"},
        {"lastIndex = length empty match",
         [](F& w) {
             // A start equal to the length has to be allowed, since an empty match can still
             // succeed there.
             AS3Value r = w.Re("$", "g");
             w.Set(r, "lastIndex", w.I(2));
             AS3Value m = w.Call(r, "exec", {w.S("ba")});
             return w.Get(m, "index");
         },
         "2"},
        {"ignoreCase prop", [](F& w) { return w.Get(w.Re("a", "i"), "ignoreCase"); }, "true"},
        {"multiline prop", [](F& w) { return w.Get(w.Re("a", "m"), "multiline"); }, "true"},
        {"lastIndex init", [](F& w) { return w.Get(w.Re("a", "g"), "lastIndex"); }, "0"},
        {"source escaped slash", [](F& w) { return w.Call(w.Re("/"), "toString"); }, "///"},
        {"test sets lastIndex",
         [](F& w) {
             // The three calls share lastIndex: it goes to 1, then to 2, and the third finds
             // nothing.
             AS3Value r = w.Re("a", "g");
             w.Call(r, "test", {w.S("aa")});
             w.Call(r, "test", {w.S("aa")});
             return w.Call(r, "test", {w.S("aa")});
         },
         "false"},
        {"match returns index",
         [](F& w) { return w.Get(w.Call(w.S("xab"), "match", {w.Re("a(b)")}), "index"); }, "1"},
        {"replace $` global",
         [](F& w) {
             // $` is the original text before each match, not the output so far: "a" for the match
             // at 1 and "abc" for the one at 3.
             return w.Call(w.S("abcb"), "replace", {w.Re("b", "g"), w.S("[$`]")});
         },
         "a[a]c[abc]"},
        {"split limit regexp",
         [](F& w) {
             // The limit keeps the first two pieces and drops "c"; the rest is not joined to the
             // last piece.
             return w.Call(w.S("a b c"), "split", {w.Re(" "), w.I(2)});
         },
         "[a|b]"},
        {"split empty regexp end", [](F& w) { return w.Call(w.S("ab"), "split", {w.Re("(?:)")}); }, "[a|b]"},
        {"split lookahead", [](F& w) { return w.Call(w.S("abc"), "split", {w.Re("(?=b)")}); }, "[a|bc]"},
    });
}

} // namespace
