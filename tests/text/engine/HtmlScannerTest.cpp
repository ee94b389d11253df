// The HTML scanner: tokens, entities, condensed white space, attributes, comments, value parsers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/engine/HtmlScanner.h"

using namespace Rediduduv;

namespace {

// A flat transcript of a scan: "<NAME", "@attr=value", "@attr", ">", "/>", "</NAME", "T:text", "E".
std::vector<std::u16string> Scan(const std::u16string& source, bool condense = false) {
    std::vector<std::u16string> out;
    HtmlScanner scanner(nullptr, source.data(), source.size(), condense);
    // A scan that made no progress would otherwise loop for ever; the limit of 1000 tokens is far
    // above what these short sources need.
    for (int guard = 0; guard < 1000; ++guard) {
        uint32_t token = scanner.NextToken();
        const char16_t* text = nullptr;
        size_t length = 0;
        if (token == HtmlScanner::kStartTag) {
            scanner.ReadName(&text, &length);
            out.push_back(u"<" + std::u16string(text, length));
            const char16_t* name;
            size_t nameLength;
            while (scanner.NextAttribute(&name, &nameLength)) {
                std::u16string a = u"@" + std::u16string(name, nameLength);
                // False means that no value could be read, so the attribute is listed by its bare
                // name. That is how "@size" comes to stand before "E" for an unquoted value.
                if (scanner.GetAttributeValue(&text, &length))
                    a += u"=" + std::u16string(text, length);
                out.push_back(a);
            }
        } else if (token == HtmlScanner::kEndTag) {
            scanner.ReadName(&text, &length);
            out.push_back(u"</" + std::u16string(text, length));
        } else if (token == HtmlScanner::kText) {
            scanner.GetText(&text, &length);
            out.push_back(u"T:" + std::u16string(text, length));
        } else if (token == HtmlScanner::kEmptyTagClosed) {
            out.push_back(u"/>");
        } else if (token == HtmlScanner::kError) {
            out.push_back(u"E");
            break;
        } else {
            // The end of input leaves the loop without an entry, which keeps a normal end apart
            // from an error, marked "E".
            break;
        }
    }
    return out;
}

using Tokens = std::vector<std::u16string>;

} // namespace

// Entities that decode and entities that are cancelled both stay within one text token, which is
// why each row expects a transcript of exactly one entry. Names match in either case, and a
// decimal reference with a letter in it, such as "&#6a5;", is left as written.
TEST(HtmlScanner, EntitiesDecodeInTextAndValues) {
    struct Case {
        std::u16string source;
        std::u16string text;
    } cases[] = {
        {u"a&AMP;b", u"a&b"},
        {u"x&amp", u"x&amp"}, // no semicolon at the very end: as written
        {u"&#65;&#x41;&#X41;", u"AAA"},
        {u"&#6a5;", u"&#6a5;"},
        {u"&lt;p&gt;", u"<p>"},
        {u"&quot;&apos;&nbsp;", u"\"'\u00A0"},
        {u"&#128512;", u"\U0001F600"},     // beyond U+FFFF: a surrogate pair
        {u"&#0;&#xD800;&#x110000;", u"&#0;&#xD800;&#x110000;"}, // not characters: cancelled
        {u"&#99999999999999999999;", u"&#99999999999999999999;"},
    };
    for (const Case& c : cases) {
        Tokens t = Scan(c.source);
        ASSERT_EQ(t.size(), 1u);
        EXPECT_EQ(t[0], u"T:" + c.text);
    }
}

// The four blanks between the letters, one of them a tab, become a single space with condensing on
// and stay untouched with it off.
TEST(HtmlScanner, CondensesWhiteSpaceOnlyWhenAsked) {
    EXPECT_EQ(Scan(u"a  \t b", true), Tokens({u"T:a b"}));
    EXPECT_EQ(Scan(u"a  \t b", false), Tokens({u"T:a  \t b"}));
}

TEST(HtmlScanner, TagsAttributesAndEndTags) {
    // Names are reported in the case of the source, so the start tag reads FONT and the end tag
    // font; matching them is left to the caller. Single and double quotes both delimit a value.
    EXPECT_EQ(Scan(u"<FONT face='Arial' SIZE=\"12\">x</font>"),
              Tokens({u"<FONT", u"@face=Arial", u"@SIZE=12", u"T:x", u"</font"}));
    EXPECT_EQ(Scan(u"<a href=\"a&amp;&quot;b\">"), Tokens({u"<a", u"@href=a&\"b"}));
    // The closing "/>" is a token of its own after the start tag, with or without a blank before
    // it.
    EXPECT_EQ(Scan(u"<br/>x<br />"), Tokens({u"<br", u"/>", u"T:x", u"<br", u"/>"}));
    // An attribute without a value skips the rest of the tag's attributes.
    EXPECT_EQ(Scan(u"<p checked align=\"center\">y"), Tokens({u"<p", u"T:y"}));
    // An unquoted value stops the whole scan.
    EXPECT_EQ(Scan(u"<font size=12>z"), Tokens({u"<font", u"@size", u"E"}));
    // An end tag with a blank before ">" is still reported, then the scan ends.
    EXPECT_EQ(Scan(u"<b>x</b >y"), Tokens({u"<b", u"T:x", u"</b", u"E"}));
    // "/" outside a tag is text.
    EXPECT_EQ(Scan(u"1/2"), Tokens({u"T:1/2"}));
}

TEST(HtmlScanner, CommentsAreSkippedAndAnUnclosedOneEatsTheRest) {
    // Only "-->" closes a comment: neither the ">" nor the "--" inside this one does.
    EXPECT_EQ(Scan(u"a<!-- x > -- y -->b"), Tokens({u"T:a", u"T:b"}));
    // The rest is swallowed without an error, so there is no "E" at the end.
    EXPECT_EQ(Scan(u"a<!-- never closed <b>c"), Tokens({u"T:a"}));
}

// "Sbr" maps to the same code as br, so two spellings can share one meaning. The prefix "fon"
// finds nothing, which shows that the length is compared as well as the letters.
TEST(HtmlScanner, KeywordsMatchCaseInsensitivelyWithExactLength) {
    std::u16string names[] = {u"textformat", u"Sbr", u"img"};
    uint8_t codes[] = {kHtmlTextFormat, kHtmlBr, kHtmlImg};
    for (size_t i = 0; i < 3; ++i) {
        const HtmlKeyword* k = FindHtmlKeyword(names[i].data(), names[i].size(), kHtmlElements, kHtmlElementCount);
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(k->code, codes[i]);
    }
    std::u16string near = u"fon";
    EXPECT_EQ(FindHtmlKeyword(near.data(), near.size(), kHtmlElements, kHtmlElementCount), nullptr);
    std::u16string attr = u"letterSpacing";
    EXPECT_EQ(FindHtmlKeyword(attr.data(), attr.size(), kHtmlAttributes, kHtmlAttributeCount)->code,
              kHtmlLetterSpacing);
}

// A lone sign is accepted as 0 while the empty string fails. Integers out of range are held at the
// nearest limit and still count as parsed.
TEST(HtmlScanner, ValueParsers) {
    struct IntCase {
        std::u16string text;
        bool ok;
        int32_t value;
    } ints[] = {{u"12", true, 12}, {u"-7", true, -7}, {u"+", true, 0}, {u"", false, 0}, {u"1x", false, 0},
                {u"99999999999", true, INT32_MAX}, {u"-99999999999", true, INT32_MIN}};
    for (const IntCase& c : ints) {
        int32_t v = 0;
        EXPECT_EQ(ParseHtmlInt(c.text.data(), c.text.size(), &v), c.ok);
        // The output is compared just after a success; on failure the tests promise nothing about
        // it.
        if (c.ok) {
            EXPECT_EQ(v, c.value);
        }
    }
    uint32_t h = 0;
    EXPECT_TRUE(ParseHtmlHex(u"0000fF", 6, &h));
    EXPECT_EQ(h, 0xFFu);
    EXPECT_FALSE(ParseHtmlHex(u"", 0, &h));
    EXPECT_TRUE(ParseHtmlHex(u"123456789ABC", 12, &h));
    // Twelve digits do not fit in 32 bits. The result is the maximum and not the low eight digits,
    // which would be 0x56789ABC.
    EXPECT_EQ(h, 0xFFFFFFFFu);
    float f = 0;
    EXPECT_TRUE(ParseHtmlFloat(u"1.25", 4, &f));
    EXPECT_EQ(f, 1.25f);
    // A comma is taken as the decimal point too, but a second separator makes the parse fail, as
    // the last line shows.
    EXPECT_TRUE(ParseHtmlFloat(u"-2,5", 4, &f));
    EXPECT_EQ(f, -2.5f);
    EXPECT_FALSE(ParseHtmlFloat(u"1.2.3", 5, &f));
}
