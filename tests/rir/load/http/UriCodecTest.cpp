// URI and escape codecs: the script functions' forms as tables, failures on malformed input
// (including escapes cut by the end of the text), non-ASCII text kept, and round trips.
#include <gtest/gtest.h>

#include <string>

#include "kernel/string/String.h"
#include "kernel/string/StringBuilder.h"
#include "rir/load/http/UriCodec.h"

using namespace Rediduduv;
using namespace Rediduduv::RIr;

namespace {

// Pairs the codec's return value with whatever text it had written by then, so a failing row can
// still check its partial output, such as "ok" left from "ok%4".
struct CodecResult {
    bool ok;
    std::string text;
};

CodecResult Encode(const std::string& in, bool component) {
    StringBuilder out;
    bool ok = EncodeURI(in.data(), in.size(), out, component);
    // The data pointer is checked because building a std::string from null is undefined. The
    // explicit size keeps NUL bytes in the result.
    return {ok, std::string(out.GetData() ? out.GetData() : "", out.GetSize())};
}

CodecResult Decode(const std::string& in, bool component) {
    StringBuilder out;
    bool ok = DecodeURI(in.data(), in.size(), out, component);
    return {ok, std::string(out.GetData() ? out.GetData() : "", out.GetSize())};
}

// byteEscapes decides what %XX means. With false each escape is one character, so %C3%A9 gives
// two; with true the escapes are UTF-8 bytes, so the same text gives one.
CodecResult Unescape(const std::string& in, bool byteEscapes) {
    StringBuilder out;
    bool ok = UnescapeString(in.data(), in.size(), out, byteEscapes);
    return {ok, std::string(out.GetData() ? out.GetData() : "", out.GetSize())};
}

// utf8Bytes picks the form for non-ASCII text: false writes a character's code, as %E9 or %u20AC,
// and true writes one %XX for each UTF-8 byte.
std::string Escape(const std::string& in, bool utf8Bytes) {
    StringBuilder out;
    EscapeString(in.data(), in.size(), out, utf8Bytes);
    return std::string(out.ToCStr(), out.GetSize());
}

// U+20AC in three bytes: the payload bits 0010, 000010 and 101100 join to 0x20AC.
const std::string kEuro = "\xE2\x82\xAC";
const std::string kEAcute = "\xC3\xA9";
const std::string kGrin = "\xF0\x9F\x98\x80";             // U+1F600 as one UTF-8 sequence
// 0x1F600 - 0x10000 = 0xF600. Its top ten bits give 0xD800 + 0x3D = 0xD83D and its low ten give
// 0xDC00 + 0x200 = 0xDE00, and each is then written as three bytes.
const std::string kGrinPair = "\xED\xA0\xBD\xED\xB8\x80"; // its surrogates, each encoded

} // namespace

TEST(UriCodec, EncodeUriTable) {
    struct Case {
        std::string in;
        // False leaves the reserved characters alone, as ';' in a whole URI; true escapes them
        // too, so ';' becomes %3B.
        bool component;
        bool ok;
        std::string out;
    } cases[] = {
        {"a;b", false, true, "a;b"},
        {"a;b", true, true, "a%3Bb"},
        {"A-z_0.9!~*'()", true, true, "A-z_0.9!~*'()"},
        {"#$&+,/:=?@", false, true, "#$&+,/:=?@"},
        {"#$&+,/:=?@", true, true, "%23%24%26%2B%2C%2F%3A%3D%3F%40"},
        {"a b%", true, true, "a%20b%25"},
        {"caf" + kEAcute, true, true, "caf%C3%A9"},
        {kEuro, false, true, "%E2%82%AC"},
        {kGrin, true, true, "%F0%9F%98%80"},
        {kGrinPair, true, true, "%F0%9F%98%80"},
        {"x\xED\xB8\x80", true, false, "x"}, // lone low surrogate
        {"\xED\xA0\xBD", true, false, ""},   // high surrogate at the end
        {"\xED\xA0\xBD"
         "a",
         true, false, ""}, // high surrogate before another character
        {"", true, true, ""},
    };
    for (const Case& c : cases) {
        CodecResult r = Encode(c.in, c.component);
        EXPECT_EQ(r.ok, c.ok) << c.in;
        // The text is compared for failing rows as well: "x" written before the lone surrogate has
        // to remain.
        EXPECT_EQ(r.text, c.out) << c.in;
    }
}

// Decoding for a whole URI leaves an escape of a reserved character as written, so %3B stays,
// while component decoding turns it into ';'. A character above U+FFFF comes out as two surrogates
// of three bytes each, not as one four-byte sequence.
TEST(UriCodec, DecodeUriTable) {
    struct Case {
        std::string in;
        bool component;
        bool ok;
        // The row with %00 builds its expected text with a length of 2, since a plain literal
        // would end at the NUL.
        std::string out;
    } cases[] = {
        {"%3B", false, true, "%3B"},
        {"%3b", true, true, ";"},
        {"a%20b", false, true, "a b"},
        {"%E2%82%AC", false, true, kEuro},
        {"%E2%82", false, false, ""},
        {"%E2%82x", false, false, ""},
        {"%E2%82%41", false, false, ""},           // continuation must be 10xxxxxx
        {"%82", false, false, ""},                 // not a lead byte
        {"%F8%80%80%80", false, false, ""},        // five-byte lead
        {"%C0%80", false, false, ""},              // overlong
        {"%EF%BF%BD", true, true, "\xEF\xBF\xBD"}, // a real U+FFFD
        {"%F4%90%80%80", false, false, ""},        // above U+10FFFF
        {"%F0%9F%98%80", true, true, kGrinPair},
        {"caf%C3%A9", true, true, "caf" + kEAcute},
        {"caf" + kEAcute + "%21", true, true, "caf" + kEAcute + "!"}, // raw UTF-8 kept
        {"ok%", false, false, "ok"},                                  // '%' at the end
        {"ok%4", false, false, "ok"},                                 // one digit before the end
        {"%zz", false, false, ""},
        {"%00x", true, true, std::string("\0x", 2)},
    };
    for (const Case& c : cases) {
        CodecResult r = Decode(c.in, c.component);
        EXPECT_EQ(r.ok, c.ok) << c.in;
        EXPECT_EQ(r.text, c.out) << c.in;
    }
}

TEST(UriCodec, DecodeStopsAtTheTextLength) {
    // The escape's digits lie past the given length: a cut escape, never read.
    const char text[] = "ab%41";
    StringBuilder out;
    // Length 4 covers "ab%4". The '1' is in memory but outside the text, so a decoder that read it
    // would produce 'A' and wrongly succeed.
    EXPECT_FALSE(DecodeURI(text, 4, out, true));
    EXPECT_STREQ(out.ToCStr(), "ab");
    StringBuilder unescaped;
    EXPECT_FALSE(UnescapeString(text, 4, unescaped, false));
}

TEST(UriCodec, EncodeDecodeRoundTrips) {
    // The NUL row gives its length, 3 + 1 + 4 = 8, to keep the bytes after the NUL. The last row
    // is long on purpose: 600 + 3 + 300 = 903 bytes, which grow to 600 + 9 + 900 = 1509 when
    // encoded.
    const std::string texts[] = {
        "plain",
        "a b&c=d/e?f#g",
        "caf" + kEAcute + " " + kEuro + " " + kGrin,
        std::string("nul\0byte", 8),
        std::string(600, 'x') + kEuro + std::string(300, ' '),
    };
    for (const std::string& text : texts) {
        for (bool component : {false, true}) {
            CodecResult encoded = Encode(text, component);
            ASSERT_TRUE(encoded.ok);
            // Both directions must use the same flag. '&' encoded as a component is %26, which
            // whole-URI decoding would leave as it is.
            CodecResult decoded = Decode(encoded.text, component);
            ASSERT_TRUE(decoded.ok);
            // Characters beyond U+FFFF come back as their two surrogates, which encode alike.
            CodecResult again = Encode(decoded.text, component);
            EXPECT_EQ(again.text, encoded.text);
            // The text with kGrin cannot be compared directly: its four bytes come back as the six
            // of kGrinPair. Encoding it a second time above covers that row.
            if (text.find(kGrin) == std::string::npos) {
                EXPECT_EQ(decoded.text, text);
            }
        }
    }
}

TEST(UriCodec, EscapeForms) {
    EXPECT_EQ(Escape("Az09*+-./@_", false), "Az09*+-./@_");
    EXPECT_EQ(Escape("a b!~", false), "a%20b%21%7E");
    EXPECT_EQ(Escape(kEAcute, false), "%E9");
    EXPECT_EQ(Escape(kEuro, false), "%u20AC");
    EXPECT_EQ(Escape(kEuro, true), "%E2%82%AC");
    EXPECT_EQ(Escape(kEAcute, true), "%C3%A9");
    // Above U+FFFF the %u form needs two escapes, one for each surrogate.
    EXPECT_EQ(Escape(kGrin, false), "%uD83D%uDE00");

    StringBuilder name;
    // Names keep '-', '.' and '!' but escape '@' and the space. The 10 is the full length of the
    // literal.
    EscapeURLName("a-b.c!d e@", 10, name, true);
    EXPECT_STREQ(name.ToCStr(), "a-b.c!d%20e%40");
    StringBuilder value;
    // The temporary string lives until the end of this statement, so its data pointer holds for
    // the call. The length is 6 ASCII bytes plus 2 for the accented letter.
    EscapeURLValue(("a-b@_ " + kEAcute).data(), 8, value, true);
    EXPECT_STREQ(value.ToCStr(), "a%2Db@_%20%C3%A9");

    String table("keep");
    const std::string bytes = "a-Z9 " + kEAcute;
    // The output is added after "keep" instead of replacing it, and '-' is escaped here, unlike in
    // names.
    EscapeWithTable(bytes.data(), bytes.size(), table);
    EXPECT_STREQ(table.ToCStr(), "keepa%2DZ9%20%C3%A9");

    StringBuilder hex;
    // Four digits hold 16 bits, so the leading 1 of 0x1ABCD is dropped.
    AppendHex4(hex, 0x1ABCD);
    EXPECT_STREQ(hex.ToCStr(), "ABCD");
}

TEST(UriCodec, UnescapeTable) {
    struct Case {
        std::string in;
        // With true, bytes that form no complete sequence fall back to one character each: in
        // %E2%82%AC%E2%82 the first three make U+20AC, then E2 and 82 become U+00E2 and U+0082.
        bool byteEscapes;
        bool ok;
        std::string out;
    } cases[] = {
        {"%u20AC", false, true, kEuro},
        {"%u20ac!", false, true, kEuro + "!"},
        {"%u20A", false, false, ""},
        {"%u20Ax", false, false, ""},
        {"a%4", false, false, "a"},
        {"%", false, false, ""},
        {"%41%42", false, true, "AB"},
        {"%E9", false, true, kEAcute},
        {"caf%C3%A9", false, true, "caf\xC3\x83\xC2\xA9"}, // script unescape: one character per escape
        {"caf%C3%A9", true, true, "caf" + kEAcute},        // byte escapes: the UTF-8 sequence
        {"%E9t%E9", true, true, kEAcute + "t" + kEAcute},  // a lone byte stands for itself
        {"%E2%82%AC%E2%82", true, true, kEuro + "\xC3\xA2\xC2\x82"},
        {"caf" + kEAcute, false, true, "caf" + kEAcute}, // raw UTF-8 kept
        {"caf" + kEAcute, true, true, "caf" + kEAcute},
    };
    for (const Case& c : cases) {
        CodecResult r = Unescape(c.in, c.byteEscapes);
        EXPECT_EQ(r.ok, c.ok) << c.in;
        EXPECT_EQ(r.text, c.out) << c.in;
    }
}

TEST(UriCodec, EscapeUnescapeRoundTrips) {
    // The run of '%' tests that the escape sign is itself escaped; otherwise unescaping would take
    // it for the start of an escape.
    const std::string texts[] = {"plain text", "caf" + kEAcute + " & " + kEuro, std::string(700, '%')};
    for (const std::string& text : texts) {
        for (bool utf8Bytes : {false, true}) {
            std::string escaped = Escape(text, utf8Bytes);
            // The two flags have to agree: %C3%A9 written as UTF-8 bytes but read as characters
            // would give two letters instead of one.
            CodecResult back = Unescape(escaped, utf8Bytes);
            ASSERT_TRUE(back.ok) << escaped;
            EXPECT_EQ(back.text, text) << escaped;
        }
    }
}

// This decoder reports no failure. A malformed escape loses all three of its characters, so "%4z!"
// leaves "!", while one cut short by the end stays in the text.
TEST(UriCodec, UnescapeUrlDecodesBytes) {
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"a%20b", "a b"},
        {"caf%C3%A9", "caf" + kEAcute},
        {"caf" + kEAcute, "caf" + kEAcute},
        {"%zz!", "!"}, // not a hexadecimal digit: the escape is dropped
        {"%4z!", "!"},
        {"%/0!", "!"},  // below '0'
        {"50%", "50%"}, // cut by the end: kept as it is
        {"5%4", "5%4"},
    };
    for (const Case& c : cases) {
        String out;
        UnescapeUrl(c.in.data(), c.in.size(), out);
        EXPECT_EQ(std::string(out.ToCStr(), out.GetSize()), c.out) << c.in;
    }
    std::string longText(1000, 'a');
    longText += "%41";
    String out("x");
    UnescapeUrl(longText.data(), longText.size(), out);
    // 1000 letters and one decoded 'A' follow the "x" already in the string: 1 + 1000 + 1 = 1002.
    EXPECT_EQ(out.GetSize(), 1002u);
}

// A successful parse moves the cursor past the digits; a failed one returns -1 and puts it back,
// so the caller can go on from the same place.
TEST(UriCodec, ParseHexDigitsRestoresTheCursor) {
    const char text[] = "1aFz";
    const char* cursor = text;
    EXPECT_EQ(ParseHexDigits(cursor, text + 4, 2), 0x1A);
    EXPECT_EQ(cursor, text + 2);
    EXPECT_EQ(ParseHexDigits(cursor, text + 4, 2), -1); // 'F' then 'z'
    EXPECT_EQ(cursor, text + 2);
    // With the end at text + 3 just 'F' is left, one digit short of the two asked for. The last
    // call asks for one and gets 15.
    EXPECT_EQ(ParseHexDigits(cursor, text + 3, 2), -1); // the end comes first
    EXPECT_EQ(cursor, text + 2);
    EXPECT_EQ(ParseHexDigits(cursor, text + 3, 1), 0xF);
}
