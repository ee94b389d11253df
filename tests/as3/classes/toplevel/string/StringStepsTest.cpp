// String's methods walked step by step against the language's algorithms (15.5.4):
// argument conversions of the positions, the limits of split, "$" forms, match and search with
// texts and expressions.
#include "tests/as3/classes/toplevel/StepsFixture.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;

namespace {

using F = Test::StepsFixture;
// Compares String answers, written out as text, with wanted texts. Each row holds a label, a
// lambda and that text; the lambda captures nothing and gets the fixture as w, through which it
// makes its values and the call. Arrays are written in brackets with bars between the elements and
// <undefined> for an undefined one. Some rows go through ProtoCall, which runs a String method on
// a receiver that is not a String.
class StringSteps : public F {};

// Rows where the rule and the language agree, and where the rule holds (noted).
TEST_F(StringSteps, EveryMethodsSteps) {
    // The rows depend on no state left by an earlier one, since each lambda makes its own receiver
    // and arguments. They can be reordered or removed freely.
    Check({
        {"indexOf undefined", [](F& w) { return w.Call(w.S("xundefined"), "indexOf", {AS3Value()}); }, "1"},
        {"indexOf pos 1.5",
         [](F& w) {
             // The position is cut to 1, where a 'b' stands. Rounding up to 2 would give 3.
             return w.Call(w.S("abcb"), "indexOf", {w.S("b"), w.N(1.5)});
         },
         "1"},
        {"indexOf pos inf",
         [](F& w) {
             // Infinity is clamped to the length, 4, where no 'b' can start.
             return w.Call(w.S("abcb"), "indexOf", {w.S("b"), w.N(INFINITY)});
         },
         "-1"},
        {"indexOf pos -inf",
         [](F& w) {
             return w.Call(w.S("abcb"), "indexOf", {w.S("b"), w.N(-INFINITY)});
         },
         "1"},
        {"indexOf pos NaN",
         [](F& w) {
             return w.Call(w.S("abcb"), "indexOf", {w.S("b"), w.N(NAN)});
         },
         "1"},
        {"lastIndexOf pos NaN",
         [](F& w) {
             // NaN means the end for lastIndexOf but 0 for indexOf. Taken as 0 here, it would give
             // -1.
             return w.Call(w.S("abcb"), "lastIndexOf", {w.S("b"), w.N(NAN)});
         },
         "3"},
        {"lastIndexOf pos 2.9",
         [](F& w) {
             // Cut to 2, so the 'b' at 3 starts too late and the one at 1 is the answer.
             return w.Call(w.S("abcb"), "lastIndexOf", {w.S("b"), w.N(2.9)});
         },
         "1"},
        {"lastIndexOf pos str",
         [](F& w) {
             return w.Call(w.S("abcb"), "lastIndexOf", {w.S("b"), w.S("2")});
         },
         "1"},
        {"charAt 1.9", [](F& w) { return w.Call(w.S("abc"), "charAt", {w.N(1.9)}); }, "b"},
        {"charAt -0.5", [](F& w) { return w.Call(w.S("abc"), "charAt", {w.N(-0.5)}); }, "a"},
        {"charAt inf", [](F& w) { return w.Call(w.S("abc"), "charAt", {w.N(INFINITY)}); }, ""},
        {"charAt str", [](F& w) { return w.Call(w.S("abc"), "charAt", {w.S("2")}); }, "c"},
        {"charCodeAt true", [](F& w) { return w.Call(w.S("abc"), "charCodeAt", {AS3Value(true)}); }, "98"},
        {"slice NaN 2",
         [](F& w) {
             return w.Call(w.S("hello"), "slice", {w.N(NAN), w.I(2)});
         },
         "he"},
        {"slice 1 undefined",
         [](F& w) {
             // An undefined end is the length. Converted like a number it would be 0 and the slice
             // empty.
             return w.Call(w.S("hello"), "slice", {w.I(1), AS3Value()});
         },
         "ello"},
        {"slice -inf inf",
         [](F& w) {
             return w.Call(w.S("hello"), "slice", {w.N(-INFINITY), w.N(INFINITY)});
         },
         "hello"},
        {"slice 2 -inf",
         [](F& w) {
             // The end becomes 0, before the start, and slice does not swap them.
             return w.Call(w.S("hello"), "slice", {w.I(2), w.N(-INFINITY)});
         },
         ""},
        {"substring undefined 2",
         [](F& w) {
             return w.Call(w.S("hello"), "substring", {AS3Value(), w.I(2)});
         },
         "he"},
        {"substring 2 undefined",
         [](F& w) {
             return w.Call(w.S("hello"), "substring", {w.I(2), AS3Value()});
         },
         "llo"},
        {"substring 4 NaN",
         [](F& w) {
             // Unlike an undefined end, NaN is 0. The bounds 4 and 0 are then swapped, giving the
             // first four units.
             return w.Call(w.S("hello"), "substring", {w.I(4), w.N(NAN)});
         },
         "hell"},
        {"substring inf 1",
         [](F& w) {
             // Infinity is clamped to 5 first and the bounds swapped after, so units 1 up to 5
             // remain.
             return w.Call(w.S("hello"), "substring", {w.N(INFINITY), w.I(1)});
         },
         "ello"},
        {"substring null 2",
         [](F& w) {
             // A fresh value is undefined, so null has to be set explicitly. As a position it
             // converts to 0.
             AS3Value n;
             n.SetNull();
             return w.Call(w.S("hello"), "substring", {n, w.I(2)});
         },
         "he"},
        {"substr -2", [](F& w) { return w.Call(w.S("hello"), "substr", {w.I(-2)}); }, "lo"},
        {"substr 1 undefined",
         [](F& w) {
             // An undefined length takes the rest of the text, whereas a length of NaN takes
             // nothing.
             return w.Call(w.S("hello"), "substr", {w.I(1), AS3Value()});
         },
         "ello"},
        {"substr -inf 2",
         [](F& w) {
             return w.Call(w.S("hello"), "substr", {w.N(-INFINITY), w.I(2)});
         },
         "he"},
        {"substr 1 inf",
         [](F& w) {
             return w.Call(w.S("hello"), "substr", {w.I(1), w.N(INFINITY)});
         },
         "ello"},
        {"concat null",
         [](F& w) {
             AS3Value n;
             // Null is joined as the word "null", not skipped.
             n.SetNull();
             return w.Call(w.S("a"), "concat", {n, w.N(1.5)});
         },
         "anull1.5"},
        {"fromCharCode -1",
         [](F& w) { return w.Call(w.ClassValue("String"), "fromCharCode", {w.I(-65535)}); }, "\x01"},
        {"fromCharCode 65.7",
         [](F& w) {
             return w.Call(w.ClassValue("String"), "fromCharCode", {w.N(65.7), w.S("66")});
         },
         "AB"},
        {"localeCompare same", [](F& w) { return w.Call(w.S("abc"), "localeCompare", {w.S("abc")}); }, "0"},
        {"split regexp with groups",
         [](F& w) {
             // The groups of each match are placed between the pieces. An opening tag has no
             // slash, so its first group is undefined rather than empty, and the tag at the very
             // end leaves a last empty piece.
             return w.Call(w.S("A<B>bold</B>and<CODE>coded</CODE>"), "split", {w.Re("<(\\/)?([^<>]+)>")});
         },
         "[A|<undefined>|B|bold|/|B|and|<undefined>|CODE|coded|/|CODE|]"},
        {"split a*", [](F& w) { return w.Call(w.S("ab"), "split", {w.Re("a*")}); }, "[|b]"},
        {"split a*?", [](F& w) { return w.Call(w.S("ab"), "split", {w.Re("a*?")}); }, "[a|b]"},
        {"split captures limit",
         [](F& w) {
             // Groups count toward the limit: "a" and "1" already fill it, so "b" is not reached.
             return w.Call(w.S("a1b2c"), "split", {w.Re("(\\d)"), w.I(2)});
         },
         "[a|1]"},
        {"split limit -1",
         [](F& w) {
             return w.Call(w.S("a,b"), "split", {w.S(","), w.I(-1)});
         },
         "[a|b]"},
        {"split limit 1.5",
         [](F& w) {
             // The limit is cut to 1, not rounded to 2.
             return w.Call(w.S("a,b"), "split", {w.S(","), w.N(1.5)});
         },
         "[a]"},
        {"split regexp end", [](F& w) { return w.Call(w.S("abc"), "split", {w.Re("c")}); }, "[ab|]"},
        {"split regexp empty str", [](F& w) { return w.Call(w.S(""), "split", {w.Re("x")}); }, "[]"},
        {"split regexp empty str2", [](F& w) { return w.Call(w.S(""), "split", {w.Re("x*")}); }, "[]"},
        {"split str sep at end", [](F& w) { return w.Call(w.S("a,b,"), "split", {w.S(",")}); }, "[a|b|]"},
        {"replace $01",
         [](F& w) {
             // Two digits are read as one group number, so $01 is group 1.
             return w.Call(w.S("abc"), "replace", {w.Re("(b)"), w.S("[$01]")});
         },
         "a[b]c"},
        {"replace $0",
         [](F& w) {
             // Groups are numbered from 1, so $0 is kept as plain text.
             return w.Call(w.S("abc"), "replace", {w.Re("(b)"), w.S("[$0]")});
         },
         "a[$0]c"},
        {"replace $2 of 1",
         [](F& w) {
             // The expression has one group, so $2 names none and is kept as written.
             return w.Call(w.S("abc"), "replace", {w.Re("(b)"), w.S("[$2]")});
         },
         "a[$2]c"},
        {"replace $10 of 1",
         [](F& w) {
             // There is no group 10, so this is read as $1 followed by a plain 0.
             return w.Call(w.S("abc"), "replace", {w.Re("(b)"), w.S("[$10]")});
         },
         "a[b0]c"},
        {"replace $ end",
         [](F& w) {
             // A dollar sign with nothing after it stands for itself.
             return w.Call(w.S("abc"), "replace", {w.Re("b"), w.S("$")});
         },
         "a$c"},
        {"replace $& str",
         [](F& w) {
             return w.Call(w.S("abc"), "replace", {w.S("b"), w.S("<$&>")});
         },
         "a<b>c"},
        {"replace $1 str",
         [](F& w) {
             return w.Call(w.S("abc"), "replace", {w.S("b"), w.S("<$1>")});
         },
         "a<$1>c"},
        {"replace undefined group",
         [](F& w) {
             // The optional group takes no part in the match and is replaced by the empty text,
             // not by "undefined".
             return w.Call(w.S("abc"), "replace", {w.Re("(x)?b"), w.S("<$1>")});
         },
         "a<>c"},
        {"replace global empty",
         [](F& w) {
             // The empty expression matches at 0, 1, 2 and 3. After an empty match the search has
             // to move on by one unit, or it would find the same place for ever.
             return w.Call(w.S("abc"), "replace", {w.Re("", "g"), w.S("-")});
         },
         "-a-b-c-"},
        {"replace number pattern",
         [](F& w) {
             return w.Call(w.S("a1b1"), "replace", {w.I(1), w.I(2)});
         },
         "a2b1"},
        {"match string pattern", [](F& w) { return w.Call(w.S("a.c"), "match", {w.S(".")}); }, "[a]"},
        {"match global groups", [](F& w) { return w.Call(w.S("a1b2"), "match", {w.Re("[a-z](\\d)", "g")}); },
         "[a1|b2]"},
        {"match global empty", [](F& w) { return w.Call(w.S("ab"), "match", {w.Re("x*", "g")}); }, "[||]"},
        {"search number", [](F& w) { return w.Call(w.S("a1b"), "search", {w.I(1)}); }, "1"},
        {"toUpperCase", [](F& w) { return w.Call(w.S("\xC3\xBF"), "toUpperCase", {}); }, "\xC5\xB8"},
        {"charAt none", [](F& w) { return w.Call(w.S("abc"), "charAt", {}); }, "a"},
        {"charCodeAt none", [](F& w) { return w.Call(w.S("abc"), "charCodeAt", {}); }, "97"},
        // every method works on ToString of its receiver
        {"concat on number", [](F& w) { return w.ProtoCall("String", "concat", w.I(1), {w.I(2)}); }, "12"},
        {"indexOf on number", [](F& w) { return w.ProtoCall("String", "indexOf", w.I(123), {w.S("2")}); },
         "1"},
        {"toUpperCase on bool", [](F& w) { return w.ProtoCall("String", "toUpperCase", AS3Value(true), {}); },
         "TRUE"},
        {"slice on null",
         [](F& w) {
             AS3Value n;
             n.SetNull();
             // Null has no members to call, so the method comes from String's prototype. The
             // receiver becomes "null", and slicing from 1 leaves "ull".
             return w.ProtoCall("String", "slice", n, {w.I(1)});
         },
         "ull"},
        {"split undefined 0",
         [](F& w) {
             // A limit of 0 wins over the undefined separator, which without a limit would leave
             // "a" as one piece.
             return w.Call(w.S("a"), "split", {AS3Value(), w.I(0)});
         },
         "[]"},
    });
}

} // namespace
