// The global text functions row by row: escape and unescape (missing, undefined and null
// arguments, the kept set, Latin-1, BMP and paired characters, malformed escapes kept as text),
// the four URI functions with their reserved sets and URIError 1052, and trace's line (NUL
// characters dropped, the rest of the line kept). Answers worked by hand from the language.
#include "tests/as3/classes/toplevel/MemberTable.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using namespace Rediduduv::Test;

namespace {

// Checks the global text functions against expected answers, most of them as table rows and trace
// through the output sink. A row names the function, its arguments and either the expected text or
// the expected error number, and Run works through the list. The trace tests call the function
// directly and join the recorded pieces before comparing, so they don't depend on how a line is
// split. Null and Bytes build argument values for the rows and the trace calls.
class GlobalCodingTable : public MemberTableFixture {
public:
    // The cast picks the null object, which the rows keep apart from AS3Value(), the undefined
    // value.
    AS3Value Null() { return AS3Value((GCObject*)nullptr); }
    // A string that may hold NUL characters.
    AS3Value Bytes(const std::string& text) {
        // The length is passed along because a plain C string would end at its first NUL.
        return AS3Value(strings.CreateFromChars(text.data(), text.size()));
    }
};

// A missing argument reads as "undefined", while an undefined that is passed reads as "null".
// Escaping goes by UTF-16 unit: é is 0xE9 and takes the two-digit form, 中 is 0x4E2D and takes %u
// with four digits. U+1F62D is first split: 0x1F62D - 0x10000 = 0xF62D, whose high ten bits 0x3D
// give D83D and low ten bits 0x22D give DE2D.
TEST_F(GlobalCodingTable, EscapeAndUnescape) {
    // A malformed escape stays as text and scanning goes on behind it: in '%u333G%41' the G spoils
    // the four digits, so "%u333G" is kept and %41 still becomes A.
    Run({
        G("escape()", "escape", {}, WText("undefined")),
        G("escape(undefined)", "escape", {AS3Value()}, WText("null")),
        G("escape(null)", "escape", {Null()}, WText("null")),
        G("escape('test')", "escape", {S("test")}, WText("test")),
        G("escape of the kept set", "escape", {S("AZaz09*+-./@_")}, WText("AZaz09*+-./@_")),
        G("escape(' !~')", "escape", {S(" !~")}, WText("%20%21%7E")),
        G("escape('\\x05')", "escape", {S("\x05")}, WText("%05")),
        G("escape('é')", "escape", {S("\xC3\xA9")}, WText("%E9")),
        G("escape('中')", "escape", {S("\xE4\xB8\xAD")}, WText("%u4E2D")),
        G("escape(U+1F62D)", "escape", {S("\xF0\x9F\x98\xAD")}, WText("%uD83D%uDE2D")),
        G("escape(1.5)", "escape", {N(1.5)}, WText("1.5")),
        G("escape('a', 'b')", "escape", {S("a"), S("b")}, WErr(1063)),

        G("unescape()", "unescape", {}, WText("undefined")),
        G("unescape(undefined)", "unescape", {AS3Value()}, WText("null")),
        G("unescape(null)", "unescape", {Null()}, WText("null")),
        G("unescape('%32%33')", "unescape", {S("%32%33")}, WText("23")),
        G("unescape('%u4E2D%41')", "unescape", {S("%u4E2D%41")},
          WText("\xE4\xB8\xAD"
                "A")),
        G("unescape('%uD83D%uDE2D')", "unescape", {S("%uD83D%uDE2D")}, WText("\xF0\x9F\x98\xAD")),
        G("unescape('%E9')", "unescape", {S("%E9")}, WText("\xC3\xA9")),
        G("unescape('%32%3')", "unescape", {S("%32%3")}, WText("2%3")),
        G("unescape('%%3')", "unescape", {S("%%3")}, WText("%%3")),
        G("unescape('%G3')", "unescape", {S("%G3")}, WText("%G3")),
        G("unescape('%u')", "unescape", {S("%u")}, WText("%u")),
        G("unescape('%u33')", "unescape", {S("%u33")}, WText("%u33")),
        G("unescape('%U3333')", "unescape", {S("%U3333")}, WText("%U3333")),
        G("unescape('%u333G%41')", "unescape", {S("%u333G%41")}, WText("%u333GA")),
        G("unescape('a+b')", "unescape", {S("a+b")}, WText("a+b")),
    });
}

// Unlike unescape, a malformed escape here raises 1052. The bytes must also form valid UTF-8: F4
// 90 80 80 works out to 0x110000, one past the last code point, and C0 80 is a two-byte form of
// zero. decodeURI leaves an escape of a reserved character as written, even its letter case, so
// %3a stays %3a, while decodeURIComponent turns %3B into a semicolon.
TEST_F(GlobalCodingTable, UriFunctions) {
    // Nine characters here, $ & ; # , / : @ and ?, separate the two encoders: encodeURI keeps them
    // and encodeURIComponent escapes them.
    const char* mixed = "!\"$%^&*()[];'#,./:@~|<>?";
    Run({
        G("encodeURI()", "encodeURI", {}, WText("undefined")),
        G("encodeURI(undefined)", "encodeURI", {AS3Value()}, WText("null")),
        G("encodeURI(null)", "encodeURI", {Null()}, WText("null")),
        G("encodeURI(mixed)", "encodeURI", {S(mixed)}, WText("!%22$%25%5E&*()%5B%5D;'#,./:@~%7C%3C%3E?")),
        G("encodeURI('\\x05 é')", "encodeURI", {S("\x05 \xC3\xA9")}, WText("%05%20%C3%A9")),
        G("encodeURI(U+1F62D)", "encodeURI", {S("\xF0\x9F\x98\xAD")}, WText("%F0%9F%98%AD")),
        G("encodeURI(lone low surrogate)", "encodeURI", {S("\xED\xB0\x80")}, WErr(1052)),
        G("encodeURI(lone high surrogate)", "encodeURI", {S("a\xED\xA0\x80")}, WErr(1052)),
        G("encodeURIComponent(mixed)", "encodeURIComponent", {S(mixed)},
          WText("!%22%24%25%5E%26*()%5B%5D%3B'%23%2C.%2F%3A%40~%7C%3C%3E%3F")),
        G("encodeURIComponent('#?/')", "encodeURIComponent", {S("#?/")}, WText("%23%3F%2F")),
        G("encodeURIComponent(undefined)", "encodeURIComponent", {AS3Value()}, WText("null")),
        G("encodeURIComponent()", "encodeURIComponent", {}, WText("undefined")),

        G("decodeURI()", "decodeURI", {}, WText("undefined")),
        G("decodeURI(undefined)", "decodeURI", {AS3Value()}, WText("null")),
        G("decodeURI('%3B%41')", "decodeURI", {S("%3B%41")}, WText("%3BA")),
        G("decodeURI('%3a%23%2f')", "decodeURI", {S("%3a%23%2f")}, WText("%3a%23%2f")),
        G("decodeURI('%C3%A9')", "decodeURI", {S("%C3%A9")}, WText("\xC3\xA9")),
        G("decodeURI('%F0%A0%AE%9F')", "decodeURI", {S("%F0%A0%AE%9F")}, WText("\xF0\xA0\xAE\x9F")),
        G("decodeURI('%E0%A4')", "decodeURI", {S("%E0%A4")}, WErr(1052)),
        G("decodeURI('%E0%A4%A')", "decodeURI", {S("%E0%A4%A")}, WErr(1052)),
        G("decodeURI('%FFabcd')", "decodeURI", {S("%FFabcd")}, WErr(1052)),
        G("decodeURI('%80')", "decodeURI", {S("%80")}, WErr(1052)),
        G("decodeURI('%zz')", "decodeURI", {S("%zz")}, WErr(1052)),
        G("decodeURI('%')", "decodeURI", {S("%")}, WErr(1052)),
        G("decodeURI('%C0%80') (overlong)", "decodeURI", {S("%C0%80")}, WErr(1052)),
        G("decodeURI('%ED%A0%80') (surrogate)", "decodeURI", {S("%ED%A0%80")}, WErr(1052)),
        G("decodeURI('%F4%90%80%80') (past U+10FFFF)", "decodeURI", {S("%F4%90%80%80")}, WErr(1052)),
        G("decodeURIComponent('%3B%41')", "decodeURIComponent", {S("%3B%41")}, WText(";A")),
        G("decodeURIComponent('%23%2F%3f')", "decodeURIComponent", {S("%23%2F%3f")}, WText("#/?")),
        G("decodeURIComponent('%zz')", "decodeURIComponent", {S("%zz")}, WErr(1052)),
        G("decodeURIComponent(null)", "decodeURIComponent", {Null()}, WText("null")),
        G("decodeURI('a', 'b')", "decodeURI", {S("a"), S("b")}, WErr(1063)),
    });
}

TEST_F(GlobalCodingTable, TraceDropsOnlyNulCharacters) {
    Global("trace", {Bytes(std::string("A\0B", 3))});
    Global("trace", {S("next")});
    // The first argument loses its only character but still counts as an argument, so the joining
    // blank remains and the line starts with it.
    Global("trace", {Bytes(std::string("\0", 1)), Bytes(std::string("x\0\0y", 4))});
    std::string all;
    for (const std::string& piece : output)
        all += piece;
    EXPECT_EQ(all, "AB\nnext\n xy\n");
}

TEST_F(GlobalCodingTable, TraceWritesALoneSurrogateAsReplacementCharacter) {
    // 0xD83D and 0xDE00 together are U+1F600; charAt then takes one 16-bit unit, leaving the high
    // half alone.
    AS3Value pair = Call(ClassValue("String"), "fromCharCode", {I(0xD83D), I(0xDE00)});
    AS3Value half = Call(pair, "charAt", {I(0)});
    Global("trace", {half, pair});
    std::string all;
    for (const std::string& piece : output)
        all += piece;
    // A lone half has no valid UTF-8 form, so U+FFFD (EF BF BD) is written for it, while the whole
    // pair comes out as its four bytes.
    EXPECT_EQ(all, "\xEF\xBF\xBD \xF0\x9F\x98\x80\n");
}

TEST_F(GlobalCodingTable, TraceJoinsWithBlanks) {
    Global("trace", {});
    // An undefined argument prints as "undefined" here, unlike in escape, where it reads as
    // "null".
    Global("trace", {I(1), S("a"), AS3Value(), AS3Value((GCObject*)nullptr), N(0.5)});
    std::string all;
    for (const std::string& piece : output)
        all += piece;
    // The output isn't cleared between the two calls, so the leading newline is the whole line of
    // the call without arguments.
    EXPECT_EQ(all, "\n1 a undefined null 0.5\n");
}

} // namespace
