// String member by member: length, charAt and charCodeAt over every kind of position, concat,
// fromCharCode, indexOf and lastIndexOf with empty, null and huge arguments, localeCompare,
// slice, substr (negative lengths count from the end) and substring, the case mappings, the
// plain-text forms of replace and split with their limits, match and search from a text, and
// the receiver checks. Answers worked by hand from the language and the reference player.
#include <limits>

#include "tests/as3/classes/toplevel/MemberTable.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using namespace Rediduduv::Test;

namespace {

// Runs calls on String and its values and holds every answer against one worked out beforehand. A
// test builds one list of rows, each a label, a closure that produces the answer and the value
// wanted, and hands the list to Run. Plain method calls become rows through M, and array answers
// through Joined, which flattens them to text; property reads, constructor calls and calls on a
// foreign receiver are written as closures in place. The closures capture the fixture, so rows
// must be run while it is alive.
class StringMemberTable : public MemberTableFixture {
public:
    // A row whose array answer is joined with "|".
    Row Joined(std::string label, const char* subject, const char* method, std::vector<AS3Value> args,
               const char* want) {
        // The closure copies the arguments but keeps subject and method as bare pointers, so both
        // must outlive the row. The string literals passed by the rows do.
        return {std::move(label),
                [this, subject, method, args] {
                    // The subject becomes a text value only when the row runs, while the arguments
                    // were made when the list was built.
                    AS3Value array = Call(S(subject), method, args);
                    // An answer that is no object, or an object value holding a null pointer, goes
                    // back unchanged. The row then compares the real answer with the wanted text,
                    // and Elements is not given something without elements.
                    if (!array.IsObject() || !array.AsObject())
                        return array;
                    // A bar follows every element, the last one too, so that the count stays
                    // visible: no elements give "", one empty element gives "|", and "a", "b", ""
                    // give "a|b||". Bars placed only between elements would make the first two
                    // look alike.
                    std::string text;
                    for (const std::string& e : Elements(array))
                        text += e + "|";
                    // Passing c_str() drops the length, so an element with a zero character would
                    // be cut there. Elements must also be free of bars for the joined form to be
                    // unambiguous.
                    return S(text.c_str());
                },
                WText(want)};
    }
    // The cast selects the constructor for an object pointer. A default AS3Value() is undefined
    // instead, and the rows need both: splitting "aundefinedb" by null leaves it whole, by
    // undefined gives "a" and "b".
    AS3Value Null() { return AS3Value((GCObject*)nullptr); }
};

// Minus infinity is written as the negation of this. It needs rows of its own, because it is not
// just another negative number: 'abca'.lastIndexOf('a', -Infinity) is 0 while a start of -1 gives
// -1.
constexpr double kStrTableInf = std::numeric_limits<double>::infinity();

// Length and positions count UTF-16 units, not bytes: the five bytes of "é中" have length 2. A
// position is cut toward zero, so 1.9 reads unit 1 and -0.5 reads unit 0; NaN or no argument reads
// unit 0, and the text '2' is converted to a number. The row with 4294967297 guards the order of
// conversion and range check: wrapped to 32 bits first it would be 1 and answer "b", but it lies
// past the end and must give "".
TEST_F(StringMemberTable, PositionsAndCharacters) {
    // Outside the text charAt answers "" but charCodeAt answers NaN. fromCharCode keeps the low 16
    // bits of each argument: 65601 - 65536 = 65 is "A", and -1 becomes 0xFFFF, the bytes EF BF BF.
    // NaN becomes unit 0, a text of length one, which is why the wanted value is built with an
    // explicit length; a literal "\0" read as a C string would be empty. concat and fromCharCode
    // take several arguments, while a second one to charAt raises error 1063.
    Run({
        {"'abc'.length", [this] { return Get(S("abc"), "length"); }, WNum(3)},
        {"''.length", [this] { return Get(S(""), "length"); }, WNum(0)},
        {"'\\u00e9\\u4e2d'.length", [this] { return Get(S("\xC3\xA9\xE4\xB8\xAD"), "length"); }, WNum(2)},
        M("charAt()", S("abc"), "charAt", {}, WText("a")),
        M("charAt(1.9)", S("abc"), "charAt", {N(1.9)}, WText("b")),
        M("charAt('2')", S("abc"), "charAt", {S("2")}, WText("c")),
        M("charAt(-1)", S("abc"), "charAt", {I(-1)}, WText("")),
        M("charAt(3)", S("abc"), "charAt", {I(3)}, WText("")),
        M("charAt(NaN) reads 0 (15.5.4.4)", S("abc"), "charAt", {N(NAN)}, WText("a")),
        M("charAt(Infinity)", S("abc"), "charAt", {N(kStrTableInf)}, WText("")),
        M("charAt(-0.5)", S("abc"), "charAt", {N(-0.5)}, WText("a")),
        M("charAt(4294967297)", S("abc"), "charAt", {N(4294967297.0)}, WText("")),
        M("charAt on 'é中' (1)", S("\xC3\xA9\xE4\xB8\xAD"), "charAt", {I(1)}, WText("\xE4\xB8\xAD")),
        M("charCodeAt()", S("abc"), "charCodeAt", {}, WNum(97)),
        M("charCodeAt(3)", S("abc"), "charCodeAt", {I(3)}, WNum(NAN)),
        M("charCodeAt(-1)", S("abc"), "charCodeAt", {I(-1)}, WNum(NAN)),
        M("charCodeAt(NaN) reads 0 (15.5.4.5)", S("abc"), "charCodeAt", {N(NAN)}, WNum(97)),
        M("charCodeAt on '中'", S("\xE4\xB8\xAD"), "charCodeAt", {I(0)}, WNum(0x4E2D)),
        M("charAt(0, 1)", S("abc"), "charAt", {I(0), I(1)}, WErr(1063)),

        M("concat()", S("a"), "concat", {}, WText("a")),
        M("concat(1, undefined, null, 'b')", S("a"), "concat", {I(1), AS3Value(), Null(), S("b")},
          WText("a1undefinednullb")),
        M("concat(0.5, true)", S(""), "concat", {N(0.5), AS3Value(true)}, WText("0.5true")),
        M("fromCharCode()", ClassValue("String"), "fromCharCode", {}, WText("")),
        M("fromCharCode(65, 66)", ClassValue("String"), "fromCharCode", {I(65), I(66)}, WText("AB")),
        M("fromCharCode(65601)", ClassValue("String"), "fromCharCode", {N(65601)}, WText("A")),
        M("fromCharCode(65.9, '66')", ClassValue("String"), "fromCharCode", {N(65.9), S("66")}, WText("AB")),
        M("fromCharCode(-1)", ClassValue("String"), "fromCharCode", {I(-1)}, WText("\xEF\xBF\xBF")),
        M("fromCharCode(0x4e2d)", ClassValue("String"), "fromCharCode", {I(0x4E2D)}, WText("\xE4\xB8\xAD")),
        M("fromCharCode(NaN)", ClassValue("String"), "fromCharCode", {N(NAN)}, WText(std::string(1, '\0'))),
    });
}

// indexOf wants the first match starting at or after the start, lastIndexOf the last one starting
// at or before it: for 'a' and 13 that is 14 and 2. A needle left out is not the same as
// undefined: without one the answer is -1 even in the text "undefined", while an explicit
// undefined is searched for as that word. The huge start 4294967300 would wrap to 4 in 32 bits and
// turn the wanted -1 into 10 for indexOf, and the wanted 10 into 3 for lastIndexOf.
TEST_F(StringMemberTable, SearchingAndComparing) {
    // The text has 21 units: 'a' at 0 to 2 and 14 to 16, "test" at 3 and 10, "null" at 17. The
    // wanted positions below are read off this layout, so changing the text means working them out
    // again.
    const char* s = "aaatestFOOtestaaanull";
    // For lastIndexOf a start of null is 0, so "test" is not found, but undefined and NaN mean the
    // end and give 10. A start of -0.5 is cut to 0 and can still match there, whereas -1 matches
    // nothing unless the needle is empty. localeCompare returns the difference of the first
    // unequal units, 'a' - 'c' = -2, or else of the lengths, 2 - 3 = -1. Without an argument it
    // does not compare with the word "undefined": 'a' - 'u' would be -20, and 0 is wanted.
    Run({
        M("indexOf('a')", S(s), "indexOf", {S("a")}, WNum(0)),
        M("indexOf('a', 13)", S(s), "indexOf", {S("a"), I(13)}, WNum(14)),
        M("indexOf('test', 4)", S(s), "indexOf", {S("test"), I(4)}, WNum(10)),
        M("indexOf('test', 100)", S(s), "indexOf", {S("test"), I(100)}, WNum(-1)),
        M("indexOf('test', -1)", S(s), "indexOf", {S("test"), I(-1)}, WNum(3)),
        // The start is the integer of the argument clamped to the text (15.5.4.7).
        M("indexOf('test', 4294967300)", S(s), "indexOf", {S("test"), N(4294967300.0)}, WNum(-1)),
        M("indexOf('test', null)", S(s), "indexOf", {S("test"), Null()}, WNum(3)),
        M("indexOf('test', undefined)", S(s), "indexOf", {S("test"), AS3Value()}, WNum(3)),
        M("indexOf('test', NaN)", S(s), "indexOf", {S("test"), N(NAN)}, WNum(3)),
        M("indexOf('')", S(s), "indexOf", {S("")}, WNum(0)),
        // The empty text is found at the clamped start.
        M("indexOf('', 5)", S(s), "indexOf", {S(""), I(5)}, WNum(5)),
        M("indexOf('', 100)", S(s), "indexOf", {S(""), I(100)}, WNum(21)),
        M("'abc'.indexOf('', 10)", S("abc"), "indexOf", {S(""), I(10)}, WNum(3)),
        M("'abc'.indexOf('', -2)", S("abc"), "indexOf", {S(""), I(-2)}, WNum(0)),
        M("indexOf()", S(s), "indexOf", {}, WNum(-1)),
        M("indexOf(null) finds the text 'null'", S(s), "indexOf", {Null()}, WNum(17)),
        M("indexOf(undefined) in a text holding it", S("hello undefined hi"), "indexOf", {AS3Value()},
          WNum(6)),
        M("indexOf('abcd') in 'abc'", S("abc"), "indexOf", {S("abcd")}, WNum(-1)),
        M("indexOf(1) in 'a1'", S("a1"), "indexOf", {I(1)}, WNum(1)),
        M("indexOf('c', -5) in 'abc'", S("abc"), "indexOf", {S("c"), I(-5)}, WNum(2)),
        M("indexOf('a', 0, 1)", S("abc"), "indexOf", {S("a"), I(0), I(1)}, WErr(1063)),

        M("lastIndexOf('a')", S(s), "lastIndexOf", {S("a")}, WNum(16)),
        M("lastIndexOf('a', 13)", S(s), "lastIndexOf", {S("a"), I(13)}, WNum(2)),
        M("lastIndexOf('a', 0)", S(s), "lastIndexOf", {S("a"), I(0)}, WNum(0)),
        M("lastIndexOf('test', 4)", S(s), "lastIndexOf", {S("test"), I(4)}, WNum(3)),
        M("lastIndexOf('test', 100)", S(s), "lastIndexOf", {S("test"), I(100)}, WNum(10)),
        M("lastIndexOf('test', -1)", S(s), "lastIndexOf", {S("test"), I(-1)}, WNum(-1)),
        // The start is clamped to the text (15.5.4.8): past the end is the end, below 0 is 0.
        M("lastIndexOf('test', 4294967300)", S(s), "lastIndexOf", {S("test"), N(4294967300.0)}, WNum(10)),
        M("lastIndexOf('test', 2147483647)", S(s), "lastIndexOf", {S("test"), N(2147483647.0)}, WNum(10)),
        M("'abca'.lastIndexOf('a', 2)", S("abca"), "lastIndexOf", {S("a"), I(2)}, WNum(0)),
        // A negative start finds nothing (the reference player's answer; the language clamps to 0).
        M("'abca'.lastIndexOf('a', -1)", S("abca"), "lastIndexOf", {S("a"), I(-1)}, WNum(-1)),
        M("'Gero'.lastIndexOf('G', -0.5)", S("Gero"), "lastIndexOf", {S("G"), N(-0.5)}, WNum(0)),
        M("'abca'.lastIndexOf('b', -1)", S("abca"), "lastIndexOf", {S("b"), I(-1)}, WNum(-1)),
        M("lastIndexOf('test', null)", S(s), "lastIndexOf", {S("test"), Null()}, WNum(-1)),
        M("lastIndexOf('test', undefined)", S(s), "lastIndexOf", {S("test"), AS3Value()}, WNum(10)),
        M("lastIndexOf('test', Infinity)", S(s), "lastIndexOf", {S("test"), N(kStrTableInf)}, WNum(10)),
        M("lastIndexOf('a', -Infinity) in 'abca'", S("abca"), "lastIndexOf", {S("a"), N(-kStrTableInf)},
          WNum(0)),
        M("lastIndexOf('')", S(s), "lastIndexOf", {S("")}, WNum(21)),
        M("lastIndexOf('', 5)", S(s), "lastIndexOf", {S(""), I(5)}, WNum(5)),
        // The empty text: at the clamped start, the length without one or for NaN.
        M("lastIndexOf('', 100)", S(s), "lastIndexOf", {S(""), I(100)}, WNum(21)),
        M("'abc'.lastIndexOf('')", S("abc"), "lastIndexOf", {S("")}, WNum(3)),
        M("'abc'.lastIndexOf('', 10)", S("abc"), "lastIndexOf", {S(""), I(10)}, WNum(3)),
        M("'abc'.lastIndexOf('', -5)", S("abc"), "lastIndexOf", {S(""), I(-5)}, WNum(0)),
        M("'abc'.lastIndexOf('', NaN)", S("abc"), "lastIndexOf", {S(""), N(NAN)}, WNum(3)),
        M("'abc'.lastIndexOf('', -Infinity)", S("abc"), "lastIndexOf", {S(""), N(-kStrTableInf)}, WNum(0)),
        M("'undefined'.indexOf()", S("undefined"), "indexOf", {}, WNum(-1)),
        M("'undefined'.lastIndexOf()", S("undefined"), "lastIndexOf", {}, WNum(-1)),
        M("lastIndexOf()", S(s), "lastIndexOf", {}, WNum(-1)),
        M("lastIndexOf(null) finds the text 'null'", S(s), "lastIndexOf", {Null()}, WNum(17)),
        M("lastIndexOf(undefined)", S("hello undefined hi"), "lastIndexOf", {AS3Value()}, WNum(6)),

        M("localeCompare('c') of 'a'", S("a"), "localeCompare", {S("c")}, WNum(-2)),
        M("localeCompare('abc') of 'ab'", S("ab"), "localeCompare", {S("abc")}, WNum(-1)),
        M("localeCompare('ab') of 'abc'", S("abc"), "localeCompare", {S("ab")}, WNum(1)),
        M("localeCompare('x') of 'x'", S("x"), "localeCompare", {S("x")}, WNum(0)),
        M("localeCompare() of ''", S(""), "localeCompare", {}, WNum(1)),
        M("localeCompare() of 'a'", S("a"), "localeCompare", {}, WNum(0)),
        M("localeCompare('a', 'b')", S("a"), "localeCompare", {S("a"), S("b")}, WErr(1063)),
    });
}

// The three range methods treat odd bounds differently. With length 5, slice counts negatives from
// the end, so (1, -1) is units 1 up to 4, "ell", and bounds that cross give "". substring turns
// negatives into 0 and swaps crossed bounds, so (3, 1) gives "el", and (10, 2) is clamped to (5,
// 2) and then swapped to give "llo". A start of -10 in slice stops at 0.
TEST_F(StringMemberTable, SubstringsAndCase) {
    // The second argument of substr is a length. A negative one is added to the text's length:
    // with 9 units, (0, -3) takes 6 and (1, -5) takes 4, "2345". When start plus that length
    // reaches the end the answer is empty, as for (1, -1), where 1 + 8 = 9. -0.6 is cut to a
    // length of 0, and 1e21, too big for a 64-bit integer, must still mean the rest of the text.
    // In the case rows U+1F600 has to come back with both its units intact.
    Run({
        M("'hello'.slice()", S("hello"), "slice", {}, WText("hello")),
        M("'hello'.slice(-3)", S("hello"), "slice", {I(-3)}, WText("llo")),
        M("'hello'.slice(1, -1)", S("hello"), "slice", {I(1), I(-1)}, WText("ell")),
        M("'hello'.slice(3, 1)", S("hello"), "slice", {I(3), I(1)}, WText("")),
        M("'hello'.slice(-10, 2)", S("hello"), "slice", {I(-10), I(2)}, WText("he")),
        M("'hello'.slice(NaN, 2)", S("hello"), "slice", {N(NAN), I(2)}, WText("he")),
        M("'hello'.slice(2, Infinity)", S("hello"), "slice", {I(2), N(kStrTableInf)}, WText("llo")),
        M("'hello'.slice(1, undefined)", S("hello"), "slice", {I(1), AS3Value()}, WText("ello")),

        M("'hello'.substr(-3, 2)", S("hello"), "substr", {I(-3), I(2)}, WText("ll")),
        M("'hello'.substr(1, NaN)", S("hello"), "substr", {I(1), N(NAN)}, WText("")),
        M("'hello'.substr(1)", S("hello"), "substr", {I(1)}, WText("ello")),
        M("'hello'.substr()", S("hello"), "substr", {}, WText("hello")),
        M("'hello'.substr(5, 1)", S("hello"), "substr", {I(5), I(1)}, WText("")),
        M("'hello'.substr(1, 1e21)", S("hello"), "substr", {I(1), N(1e21)}, WText("ello")),
        M("'abc='.substr(0, -1)", S("abc="), "substr", {I(0), I(-1)}, WText("abc")),
        M("'123456789'.substr(0, -3)", S("123456789"), "substr", {I(0), I(-3)}, WText("123456")),
        M("'123456789'.substr(1, -1)", S("123456789"), "substr", {I(1), I(-1)}, WText("")),
        M("'123456789'.substr(1, -5)", S("123456789"), "substr", {I(1), I(-5)}, WText("2345")),
        M("'123456789'.substr(-0.3, -1)", S("123456789"), "substr", {N(-0.3), I(-1)}, WText("12345678")),
        M("'123456789'.substr(-1, -1)", S("123456789"), "substr", {I(-1), I(-1)}, WText("")),
        M("'123456789'.substr(0, -0.6)", S("123456789"), "substr", {I(0), N(-0.6)}, WText("")),
        M("'123456789'.substr(0, -Infinity)", S("123456789"), "substr", {I(0), N(-kStrTableInf)}, WText("")),
        M("'123456789'.substr(0, Infinity)", S("123456789"), "substr", {I(0), N(kStrTableInf)},
          WText("123456789")),
        M("'123456789'.substr(-Infinity, 4)", S("123456789"), "substr", {N(-kStrTableInf), I(4)},
          WText("1234")),
        M("'123456789'.substr(Infinity, 4)", S("123456789"), "substr", {N(kStrTableInf), I(4)}, WText("")),
        M("'123456789'.substr(0, -100)", S("123456789"), "substr", {I(0), I(-100)}, WText("")),

        M("'hello'.substring(3, 1)", S("hello"), "substring", {I(3), I(1)}, WText("el")),
        M("'hello'.substring(-5, -3)", S("hello"), "substring", {I(-5), I(-3)}, WText("")),
        M("'hello'.substring(NaN, 2)", S("hello"), "substring", {N(NAN), I(2)}, WText("he")),
        M("'hello'.substring(2)", S("hello"), "substring", {I(2)}, WText("llo")),
        M("'hello'.substring(10, 2)", S("hello"), "substring", {I(10), I(2)}, WText("llo")),
        M("'hello'.substring(2, 2)", S("hello"), "substring", {I(2), I(2)}, WText("")),

        M("'ABC'.toLowerCase()", S("ABC"), "toLowerCase", {}, WText("abc")),
        M("'abc'.toUpperCase()", S("abc"), "toUpperCase", {}, WText("ABC")),
        M("'ÉÀ'.toLocaleLowerCase()", S("\xC3\x89\xC3\x80"), "toLocaleLowerCase", {},
          WText("\xC3\xA9\xC3\xA0")),
        M("'éà'.toLocaleUpperCase()", S("\xC3\xA9\xC3\xA0"), "toLocaleUpperCase", {},
          WText("\xC3\x89\xC3\x80")),
        M("U+1F600 toUpperCase", S("\xF0\x9F\x98\x80"), "toUpperCase", {}, WText("\xF0\x9F\x98\x80")),
        M("'a1!'.toUpperCase()", S("a1!"), "toUpperCase", {}, WText("A1!")),
        M("toLowerCase(1)", S("A"), "toLowerCase", {I(1)}, WErr(1063)),
        M("'x'.toString()", S("x"), "toString", {}, WText("x")),
        M("'x'.valueOf()", S("x"), "valueOf", {}, WText("x")),
    });
}

// replace and split take a text pattern literally, and replace changes only the first match, so
// 'abcb' becomes "axcb". search and match read the same text as an expression: '.' in 'xa.c' is
// found at 0, not at the dot. In the second row the text before the match is "a", the text after
// it "c", $$ is one dollar sign, and $1 stays as written because a literal has no groups. The
// replacement is thus "ac$$1", and the whole answer "aac$$1c".
TEST_F(StringMemberTable, PlainTextPatterns) {
    // A replacement that is missing or null deletes the match, but an undefined or null pattern
    // makes the whole answer undefined, even for 'a null', which contains the word. The split
    // limit is an unsigned 32-bit number, so -1 becomes 4294967295 and cuts nothing, and undefined
    // means no limit. An empty text split by ',' gives one empty piece, but split by '' gives
    // none. A match that fails is null, not an empty array.
    Run({
        M("'a.b.c'.replace('.', '|$&|')", S("a.b.c"), "replace", {S("."), S("|$&|")}, WText("a|.|b.c")),
        M("'abc'.replace('b', '$`$\\'$$$1')", S("abc"), "replace", {S("b"), S("$`$'$$$1")}, WText("aac$$1c")),
        M("'abc'.replace('', 'x')", S("abc"), "replace", {S(""), S("x")}, WText("xabc")),
        M("'abc'.replace('b')", S("abc"), "replace", {S("b")}, WText("ac")),
        M("'abc'.replace('b', null)", S("abc"), "replace", {S("b"), Null()}, WText("ac")),
        M("'abc'.replace('b', 7)", S("abc"), "replace", {S("b"), I(7)}, WText("a7c")),
        M("'abc'.replace(undefined, 'x')", S("abc"), "replace", {AS3Value(), S("x")}, WUndef()),
        M("'a null'.replace(null, 'x')", S("a null"), "replace", {Null(), S("x")}, WUndef()),
        M("'abcb'.replace('b', 'x')", S("abcb"), "replace", {S("b"), S("x")}, WText("axcb")),
        M("'abc'.replace('z', 'x')", S("abc"), "replace", {S("z"), S("x")}, WText("abc")),
        M("'a1b1'.replace(1, 2)", S("a1b1"), "replace", {I(1), I(2)}, WText("a2b1")),

        Joined("'a,b,c'.split(',', 2)", "a,b,c", "split", {S(","), I(2)}, "a|b|"),
        Joined("'a,b,'.split(',')", "a,b,", "split", {S(",")}, "a|b||"),
        Joined("''.split(',')", "", "split", {S(",")}, "|"),
        Joined("''.split('')", "", "split", {S("")}, ""),
        Joined("'a,b'.split(',', 0)", "a,b", "split", {S(","), I(0)}, ""),
        Joined("'a,b'.split(',', 1)", "a,b", "split", {S(","), I(1)}, "a|"),
        Joined("'a,b'.split(',', -1)", "a,b", "split", {S(","), I(-1)}, "a|b|"),
        Joined("'a,b'.split(',', undefined)", "a,b", "split", {S(","), AS3Value()}, "a|b|"),
        Joined("'aaa'.split('aa')", "aaa", "split", {S("aa")}, "|a|"),
        Joined("'a,b'.split()", "a,b", "split", {}, "a,b|"),
        Joined("'a1b'.split(1)", "a1b", "split", {I(1)}, "a|b|"),
        // null is the text "null" (15.5.4.14); undefined the text "undefined", as the reference
        // player splits (the language gives the whole text)
        Joined("'anullb'.split(null)", "anullb", "split", {Null()}, "a|b|"),
        Joined("'aundefinedb'.split(null)", "aundefinedb", "split", {Null()}, "aundefinedb|"),
        Joined("'aundefinedb'.split(undefined)", "aundefinedb", "split", {AS3Value()}, "a|b|"),
        Joined("'ab'.split(undefined, 0)", "ab", "split", {AS3Value(), I(0)}, ""),
        Joined("'abc'.split('', 0)", "abc", "split", {S(""), I(0)}, ""),
        Joined("'abc'.split('', 2)", "abc", "split", {S(""), I(2)}, "a|b|"),
        Joined("''.split('', 0)", "", "split", {S(""), I(0)}, ""),

        M("'abc'.search('c')", S("abc"), "search", {S("c")}, WNum(2)),
        M("'abc'.search('z')", S("abc"), "search", {S("z")}, WNum(-1)),
        M("'xa.c'.search('.') as an expression", S("xa.c"), "search", {S(".")}, WNum(0)),
        M("'abc'.match('x')", S("abc"), "match", {S("x")}, WNull()),
    });
}

// The number of arguments decides, not their value: String() is the empty text, while
// String(undefined) is "undefined".
TEST_F(StringMemberTable, ConstructionAndReceivers) {
    // The prototype is itself an acceptable receiver for its toString and valueOf, and answers as
    // the empty text.
    Run({
        {"String()", [this] { return CallClass("String", {}); }, WText("")},
        {"new String(1.5, 'x')",
         [this] {
             // The surplus argument is ignored here, unlike in methods such as charAt, where one
             // too many raises error 1063.
             return Construct("String", {N(1.5), S("x")});
         },
         WText("1.5")},
        {"String(null)", [this] { return CallClass("String", {Null()}); }, WText("null")},
        {"String(undefined)", [this] { return CallClass("String", {AS3Value()}); }, WText("undefined")},
        {"String.prototype.toString()",
         [this] { return Call(Get(ClassValue("String"), "prototype"), "toString"); }, WText("")},
        {"String.prototype.valueOf()",
         [this] { return Call(Get(ClassValue("String"), "prototype"), "valueOf"); }, WText("")},
    });
}

// The prototype's toString and valueOf run on the receiver they are called with.
TEST_F(StringMemberTable, PrototypeFunctionsOnOtherReceivers) {
    // These two functions do not convert their receiver: anything but a String is error 1058.
    // Methods such as concat and slice instead turn a foreign receiver into text.
    Run({
        {"String.prototype.toString on a Number",
         [this] {
             // The function is taken from String's prototype by hand, because a call by name on a
             // Number would find the Number's own toString.
             AS3Value fn = Get(Get(ClassValue("String"), "prototype"), "toString"), out, n = N(1);
             // The second argument is the receiver and the third takes the result; the function
             // gets no arguments.
             vm->CallFunction(fn, n, out, 0, nullptr);
             return out;
         },
         WErr(1058)},
        {"String.prototype.valueOf on a Boolean",
         [this] {
             // Looked up by name on the Boolean, valueOf would be the Boolean's own and raise no
             // error.
             AS3Value fn = Get(Get(ClassValue("String"), "prototype"), "valueOf"), out, b(true);
             // The receiver is the plain value true, not an object wrapping it.
             vm->CallFunction(fn, b, out, 0, nullptr);
             return out;
         },
         WErr(1058)},
    });
}

} // namespace
