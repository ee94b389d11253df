// Markup escaping: the five entities, whole ranges (last character included), one level of
// unescaping, malformed input and round trips.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kernel/string/HtmlEscape.h"
#include "kernel/heap/Memory.h"
#include "kernel/string/String.h"

using namespace Rediduduv;

namespace {

// Passes the length explicitly and rebuilds the result from pointer and size, so the comparison
// covers the whole output and not just the part before a zero byte.
std::string HtmlEscaped(const std::string& text) {
    String out;
    EscapeHtml(text.data(), text.size(), out);
    return std::string(out.ToCStr(), out.GetSize());
}

std::string HtmlUnescaped(const std::string& text) {
    String out;
    UnescapeHtml(text.data(), text.size(), out);
    return std::string(out.ToCStr(), out.GetSize());
}

} // namespace

TEST(HtmlEscape, EscapesTheFiveCharacters) {
    struct Case {
        std::string text, escaped;
    };
    // In the row that starts with byte 0x80 the literals are split because a hex escape takes in
    // every hex digit after it, and the letter a would become part of the number.
    const Case cases[] = {
        {"<", "&lt;"},
        {"a<b>c\"d'e&f", "a&lt;b&gt;c&quot;d&apos;e&amp;f"},
        {"plain", "plain"}, // the last character is kept
        {"x>", "x&gt;"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"bad\xC3", "bad\xEF\xBF\xBD"}, // a cut sequence becomes U+FFFD
        {"\x80"
         "a",
         "\xEF\xBF\xBD"
         "a"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HtmlEscaped(c.text), c.escaped) << c.text;
}

TEST(HtmlEscape, UnescapesOneLevel) {
    struct Case {
        std::string text, unescaped;
    };
    // Output is not scanned again: the first row turns its &amp; into & and leaves the lt; after
    // it alone. Unknown or unfinished entities are copied through unchanged.
    const Case cases[] = {
        {"a&amp;lt;b and more", "a&lt;b and more"},
        {"&lt;&gt;&quot;&apos;&amp;", "<>\"'&"},
        {"x &lt; y &lt; z", "x < y < z"},
        {"a&foo;b and more", "a&foo;b and more"},
        {"ends with &", "ends with &"},
        {"ends with &lt", "ends with &lt"}, // no ';' inside the range: not an entity
        {"last&gt;", "last>"},
        {"abc", "abc"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HtmlUnescaped(c.text), c.unescaped) << c.text;

    // The range ends before "lt;" although the bytes follow in memory.
    const char* text = "a&lt;";
    String out;
    // Length 3 covers only "a&l", so the result must be exactly those characters; reading on to
    // the terminator would find a complete entity.
    UnescapeHtml(text, 3, out);
    EXPECT_STREQ(out.ToCStr(), "a&l");
}

TEST(HtmlEscape, RoundTrips) {
    // The second text is already an entity: it escapes to &amp;amp; and one level of unescaping
    // restores it. All of these are valid UTF-8, since malformed bytes would be replaced and could
    // not come back.
    const std::string texts[] = {"<tag attr=\"v\">it's & done</tag>", "&amp;", "\xE2\x82\xAC <>", "x"};
    for (const std::string& t : texts)
        EXPECT_EQ(HtmlUnescaped(HtmlEscaped(t)), t);
}

TEST(HtmlEscape, KeepsTheResultHeapTag) {
    String in("a<b");
    Heap* child = GetGlobalHeap()->CreateHeap("HtmlEscapeChild", HeapDesc{});
    {
        // The result starts empty but tied to the child heap. Escaping grows three characters to
        // six, and the text it stores must still come from that heap.
        StringInHeap result = String::InitEmptyInHeap(child);
        EscapeHtml(in.ToCStr(), in.GetSize(), result);
        EXPECT_STREQ(result.ToCStr(), "a&lt;b");
        EXPECT_EQ(result.GetHeapTag(), String::kTagExplicit);
        EXPECT_EQ(Memory::HeapOfAddress(result.GetDescriptor()), child);
    }
    // The inner scope has already destroyed the string, so its memory is returned before the heap
    // is released.
    child->Release();
}
