// The message formatter: parsing, argument options of every formatter kind, the sinks, long
// pieces, heap use, and the printf-style entry point.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

#include "kernel/string/MessageFormatter.h"

using namespace Rediduduv;

namespace {

// Checks the formatter by comparing finished text, mostly through a helper that formats into a
// String and copies the bytes out by their stored size, so a wrong size shows up as well as wrong
// text. The tests for sinks, repeated placeholders and printf-style texts pass a sink of their
// own, and several also compare the returned length. A formatter driven by hand goes through
// Parse, then its arguments in number order, then Finish, before the sink's text is read. A
// standalone argument formatter takes its options first, then Convert, and then gives its result
// and size.
template <class... A> std::string Fmt(const char* format, const A&... args) {
    String out = FormatMessageToString(format, args...);
    return std::string(out.ToCStr(), out.GetSize());
}

} // namespace

TEST(MessageFormatter, FormatsIntegers) {
    EXPECT_EQ(Fmt("{0} and {0:x}", 255), "255 and ff");
    EXPECT_EQ(Fmt("0x{0:x}-0x{1:x}", 16, 32), "0x10-0x20");
    // Options can be chained with colons: X picks upper-case hex and .6 sets the least number of
    // digits, so FF00 gains two leading zeros.
    EXPECT_EQ(Fmt("{0:X:.6}", 0xFF00), "00FF00");
    EXPECT_EQ(Fmt("{0:X:.2}", 5), "05");
    EXPECT_EQ(Fmt("{0}", INT32_MIN), "-2147483648");
    EXPECT_EQ(Fmt("{0}", INT64_MIN), "-9223372036854775808");
    EXPECT_EQ(Fmt("{0}", UINT64_MAX), "18446744073709551615");
    EXPECT_EQ(Fmt("{0}", uint32_t(4000000000u)), "4000000000");
    EXPECT_EQ(Fmt("{0:sep:,}", 1234567), "1,234,567");
    // Digits are grouped in threes from the right and the sign does not count as one, so three
    // digits after a minus get no comma.
    EXPECT_EQ(Fmt("{0:sep:,}", -123), "-123");
    EXPECT_EQ(Fmt("{0:08}", -42), "-00000042");
    EXPECT_EQ(Fmt("{0:08}", 42), "00000042");
    // A negative width pads on the right: 42 is followed by three spaces to fill five columns.
    EXPECT_EQ(Fmt("{0:-5}|", 42), "42   |");
    EXPECT_EQ(Fmt("{0:5}|", 42), "   42|");
    EXPECT_EQ(Fmt("{0:.0}", 0), " ");
    EXPECT_EQ(Fmt("{0:.0}", 7), "7");
    EXPECT_EQ(Fmt("{0:o}", 8), "10");
    EXPECT_EQ(Fmt("{0:#:x}", 255), "0xff");
    EXPECT_EQ(Fmt("{0:#:X}", 255), "0XFF");
    EXPECT_EQ(Fmt("{0:#:o}", 8), "010");
    // The # prefix is left out for zero, as in printf.
    EXPECT_EQ(Fmt("{0:#:x}", 0), "0");
    EXPECT_EQ(Fmt("{0: }", 5), " 5");
    EXPECT_EQ(Fmt("{0:+}", 5), "+5");
    EXPECT_EQ(Fmt("{0:+08}", 5), "+0000005");
    EXPECT_EQ(Fmt("{0:base:2}", 5), "101");
    EXPECT_EQ(Fmt("{0:base:20}", 5), "0"); // no digits, then zeros up to the precision of 1
    // 64 binary digits fit whole.
    EXPECT_EQ(Fmt("{0:base:2}", UINT64_MAX), std::string(64, '1'));
    EXPECT_EQ(Fmt("{0:x}", -1), "-1"); // signed values print their magnitude
    EXPECT_EQ(Fmt("{0:x}", 0xFFFFFFFFu), "ffffffff");
}

TEST(MessageFormatter, FormatsOtherKinds) {
    EXPECT_EQ(Fmt("{0}", 3.14159265), "3.141593");
    EXPECT_EQ(Fmt("{0:.2}", 2.5), "2.50");
    EXPECT_EQ(Fmt("{0:e}", 1500.0), "1.500000e+03");
    // With G the precision counts significant digits, not decimals: 0.0001234 keeps the three
    // digits 123.
    EXPECT_EQ(Fmt("{0:G:.3}", 0.0001234), "0.000123");
    // The width of 8 covers the sign, the point and both decimals, which leaves room for three
    // padding zeros.
    EXPECT_EQ(Fmt("{0:08.2}", -1.5), "-0001.50");
    EXPECT_EQ(Fmt("{0}", true), "true");
    EXPECT_EQ(Fmt("{0}", false), "false");
    EXPECT_EQ(Fmt("{0:sw:1:0}", true), "1");
    // An empty second choice lets a bool switch a separator on or off: false writes nothing before
    // the next argument, true writes the comma.
    EXPECT_EQ(Fmt("{0:sw:,:}{1}", false, "a"), "a");
    EXPECT_EQ(Fmt("{0:sw:,:}{1}", true, "a"), ",a");
    EXPECT_EQ(Fmt("{0:sw:1:one:2:two:many}", 2), "two");
    // After the value and text pairs, a last text without a partner is the default. The same list
    // without one gives an empty result for an unmatched value, as tested with 5 below.
    EXPECT_EQ(Fmt("{0:sw:1:one:2:two:many}", 7), "many");
    EXPECT_EQ(Fmt("{0:sw:1:one:2:two:many}", 1.5), "two"); // rounded half away from zero
    EXPECT_EQ(Fmt("{0:sw:1:one}", 5), "");
    EXPECT_EQ(Fmt("{0:r:ab}", 3), "ababab");
    // Everything after r: is the text to repeat, so a further colon belongs to it and does not
    // start a new option.
    EXPECT_EQ(Fmt("{0:r:a:b}", 2), "a:ba:b");
    EXPECT_EQ(Fmt("[{0:r:ab}]", 0), "[]");
    EXPECT_EQ(Fmt("[{0:r:ab}]", -4), "[]");
    EXPECT_EQ(Fmt("[{0:8}]", "abc"), "[     abc]");
    EXPECT_EQ(Fmt("[{0:-8}]", "abc"), "[abc     ]");
    EXPECT_EQ(Fmt("[{0:08}]", "abc"), "[00000abc]");
    EXPECT_EQ(Fmt("[{0:.2}]", "abcdef"), "[ab]");
    // The precision cuts the text first and the width pads what is left: abcdef becomes ab, then
    // gets three spaces. A width alone does not shorten text, as the next check shows.
    EXPECT_EQ(Fmt("[{0:5.2}]", "abcdef"), "[   ab]");
    EXPECT_EQ(Fmt("[{0:2}]", "abcdef"), "[abcdef]");
    EXPECT_EQ(Fmt("File {0} does not exist!", String("a.swf")), "File a.swf does not exist!");
    EXPECT_EQ(Fmt("{0}|{1}", StringSlice("xyz", 2), nullptr), "xy|");
}

TEST(MessageFormatter, ParsesBracesAndEscapes) {
    struct Case {
        const char* format;
        const char* expected;
    };
    // Each format runs with argument 0 as 9 and argument 1 as a question mark. Placeholders
    // without a number, without a closing brace or with a number that has no argument produce
    // nothing, while the text around them stays. A percent sign escapes a brace or another percent
    // sign, and one at the very end stands for itself.
    const Case cases[] = {
        {"a{}b", "ab"}, {"a{abc}b", "ab"},  {"a%{b", "a{b"},     {"100%%", "100%"},    {"end%", "end%"},
        {"x{0", "x"},   {"{ 0}", "9"},      {"{1}{0}", "?9"},    {"{0}{0}{0}", "999"}, {"{2}", ""},
        {"", ""},       {"plain", "plain"}, {"{5:x}-{0}", "-9"}, {"{300}{0}", "9"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Fmt(c.format, 9, "?"), c.expected) << c.format;
    // A null format gives an empty message.
    EXPECT_EQ(Fmt(nullptr, 1), "");
}

TEST(MessageFormatter, KeepsLongPiecesWhole) {
    std::string literal(700, 'L');
    // The message is 700 + 1 + 700 bytes, so neither literal may be cut or lost on its way to the
    // sink.
    std::string format = literal + "{0}" + literal;
    EXPECT_EQ(Fmt(format.c_str(), 1), literal + "1" + literal);

    // The option text alone is 5 + 400 + 1 + 300 = 706 characters long. The value 1 picks the
    // first long text and 2 falls through to the default.
    std::string options = "sw:1:" + std::string(400, 'o') + ":" + std::string(300, 'd');
    std::string placeholder = "{0:" + options + "}";
    EXPECT_EQ(Fmt(placeholder.c_str(), 1), std::string(400, 'o'));
    EXPECT_EQ(Fmt(placeholder.c_str(), 2), std::string(300, 'd'));
}

TEST(MessageFormatter, UsesOverflowSlots) {
    std::string format;
    std::string expected;
    // Thirty placeholders share three arguments, ten for each, mixed with literal brackets. Each
    // round adds three characters to the expected text, so the returned length must be 90.
    for (int i = 0; i < 30; ++i) {
        format += "<{" + std::to_string(i % 3) + "}>";
        expected.append(1, '<').append(1, char('a' + i % 3)).append(1, '>');
    }
    MessageFormatter formatter(MessageSink{MessageSink::kString, nullptr, 0});
    String out;
    EXPECT_EQ(FormatMessage(MessageSink::ToString(out), format.c_str(), "a", "b", "c"), expected.size());
    EXPECT_EQ(std::string(out.ToCStr()), expected);
}

TEST(MessageFormatter, WritesEverySink) {
    char buffer[4];
    // The return value is the length of the whole message, 10 for instance12, although the buffer
    // keeps just three characters and the NUL. A caller can compare it with the buffer size to
    // notice a cut.
    EXPECT_EQ(FormatMessage(MessageSink::ToBuffer(buffer, 4), "instance{0}", 12), 10u);
    EXPECT_STREQ(buffer, "ins");
    char big[32];
    FormatMessage(MessageSink::ToBuffer(big, sizeof(big)), "_level{0}", 3);
    EXPECT_STREQ(big, "_level3");
    char one[1] = {'x'};
    // With room for one byte, only the terminating NUL is written.
    FormatMessage(MessageSink::ToBuffer(one, 1), "abc");
    EXPECT_EQ(one[0], 0);

    StringBuilder builder;
    builder.AppendBuffer("pre:", -1);
    // Formatting into a builder adds to the text already there instead of replacing it.
    FormatMessage(MessageSink::ToBuilder(builder), "{0}-{1}", 1, "two");
    EXPECT_STREQ(builder.ToCStr(), "pre:1-two");

    // A String sink keeps its tag and heap.
    Heap* child = GetGlobalHeap()->CreateHeap("MessageFormatterChild", HeapDesc{});
    {
        // The inner block destroys this String before its heap is released below.
        StringInHeap out = String::InitEmptyInHeap(child);
        FormatMessage(MessageSink::ToString(out), "Error #{0}", 1009);
        EXPECT_STREQ(out.ToCStr(), "Error #1009");
        EXPECT_EQ(Memory::HeapOfAddress(out.GetDescriptor()), child);
    }
    child->Release();
}

TEST(MessageFormatter, SmallMessagesLiveInTheInlineArea) {
    InlineBufferAllocator allocator;
    void* a = allocator.Alloc(100);
    void* b = allocator.Alloc(3);
    EXPECT_TRUE(allocator.Owns(a));
    EXPECT_TRUE(allocator.Owns(b));
    // Sizes are rounded up to a multiple of 8, so 100 bytes take 104 and the next block starts
    // aligned.
    EXPECT_EQ(static_cast<char*>(b) - static_cast<char*>(a), 104);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 8, 0u);
    void* c = allocator.Alloc(500); // does not fit any more
    ASSERT_NE(c, nullptr);
    EXPECT_FALSE(allocator.Owns(c));
    // Free takes blocks from the heap as well as from the inline area, so callers need not know
    // where a block came from.
    allocator.Free(c);
    allocator.Free(a);
    // A float formatter plus more: some go to the heap, all are destroyed cleanly.
    EXPECT_EQ(Fmt("{0} {1} {2} {3}", 1.5, 2.5, "x", 4), "1.500000 2.500000 x 4");
}

TEST(MessageFormatter, StandaloneFormattersFillStrings) {
    IntegerArgFormatter hex = IntegerArgFormatter::FromUInt32(nullptr, 0xBEEF);
    hex.ParseOptions(StringSlice("x:.8"));
    hex.ParseOptions(StringSlice("sw:1:a")); // needs an owner: ignored
    hex.Convert();
    EXPECT_TRUE(hex.GetResult() == "0000beef");
    // The formatter itself serves as the producer that fills the new String. Its result size is
    // known after Convert, so that call has to come first.
    String s = String::CreateFilled(hex, hex.GetResultSize());
    EXPECT_STREQ(s.ToCStr(), "0000beef");

    FloatArgFormatter number(nullptr, 2.0 / 3.0);
    number.ParseOptions(StringSlice(".3"));
    number.Convert();
    String t = String::CreateFilled(number, number.GetResultSize());
    EXPECT_STREQ(t.ToCStr(), "0.667");
}

TEST(MessageFormatter, FormatsPrintfTexts) {
    char buffer[128];
    EXPECT_EQ(FormatMessageInto(MessageSink::ToBuffer(buffer, sizeof(buffer)),
                                "Socket connection established on port %d\n", 8080),
              strlen("Socket connection established on port 8080\n"));
    EXPECT_STREQ(buffer, "Socket connection established on port 8080\n");

    // In order: zero padding to eight digits, upper-case hex, octal, a value above the signed
    // range, right and left alignment of text, a literal percent sign and a single character.
    FormatMessageInto(MessageSink::ToBuffer(buffer, sizeof(buffer)), "%08x|%X|%o|%u|%5s|%-3s|%%|%c", 0xBEEF,
                      255u, 8u, 4000000000u, "ab", "c", 'z');
    EXPECT_STREQ(buffer, "0000beef|FF|10|4000000000|   ab|c  |%|z");

    // The volatile pointer keeps the compiler from treating the argument as a known null. The
    // formatter must write nothing for it, which leaves the expected text ending in the space
    // before %s.
    const char* volatile noText = nullptr;
    FormatMessageInto(MessageSink::ToBuffer(buffer, sizeof(buffer)), "%lld %llu %ld %zu %hd %.2f %e %s",
                      (long long)INT64_MIN, (unsigned long long)UINT64_MAX, -5L, size_t(42), short(-3),
                      1.0 / 3, 2.5, noText);
    EXPECT_STREQ(buffer, "-9223372036854775808 18446744073709551615 -5 42 -3 0.33 2.500000e+00 ");

    String out;
    // The pieces are 2, 1, 2, 1, 5 and 1 characters long, 12 in total. 2.25 is exact in binary,
    // and the tie rounds to the even digit, giving 2.2.
    EXPECT_EQ(FormatMessageInto(MessageSink::ToString(out), "%+d % d %5.1f%%", 3, 4, 2.25), 12u);
    EXPECT_STREQ(out.ToCStr(), "+3  4   2.2%");
}

TEST(MessageFormatter, BindStringFillsEveryPlaceholderOfItsArgument) {
    struct Case {
        const char* format;
        const char* expected;
    } cases[] = {
        {"{0}-{0}|{1}", "ab-ab|7"}, // one argument number used twice, then the next one
        {"{1}{0}{1}", "7ab7"},
        {"{0}", "ab"},
        {"none", "none"},
    };
    const String text("ab"); // bound texts outlive the formatter
    for (const Case& c : cases) {
        String out;
        MessageFormatter formatter(MessageSink::ToString(out));
        formatter.Parse(c.format);
        // Fills argument 0 wherever it appears, so the integer added next becomes argument 1 even
        // if {0} occurs twice or not at all. An argument without a placeholder is dropped.
        formatter.BindString(text);
        formatter.AddIntArg(7);
        // The sink's String is read only after this call completes the message.
        formatter.Finish();
        EXPECT_STREQ(out.ToCStr(), c.expected) << c.format;
    }
}
