// UTF-8 decoding (including malformed input), encoding, counting, indexing and the
// conversions to and from 16-bit wide text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/string/Utf8.h"

using namespace Rediduduv;

namespace {

struct DecodeCase {
    const char* name;
    std::string bytes;
    std::vector<uint32_t> chars;  // Utf8DecodeNext results up to and including the first 0
    std::vector<size_t> advances; // cursor advance of each call
};

} // namespace

TEST(Utf8, DecodeNextHandlesEveryForm) {
    const DecodeCase cases[] = {
        {"ascii", "A", {'A', 0}, {1, 1}},
        {"two bytes", "\xC3\xA9", {0xE9, 0}, {2, 1}},
        {"three bytes", "\xE2\x82\xAC", {0x20AC, 0}, {3, 1}},
        {"four bytes", "\xF0\x9F\x98\x80", {0x1F600, 0}, {4, 1}},
        {"five bytes", "\xF8\x88\x80\x80\x80", {0x200000, 0}, {5, 1}},
        {"six bytes", "\xFD\xBF\xBF\xBF\xBF\xBF", {0x7FFFFFFF, 0}, {6, 1}},
        {"overlong slash", "\xC0\xAF", {0xFFFD, 0}, {2, 1}},
        {"overlong three", "\xE0\x80\x80", {0xFFFD, 0}, {3, 1}},
        {"lone continuation", "\x80", {0xFFFD, 0}, {1, 1}},
        {"FE and FF", "\xFE\xFF", {0xFFFD, 0xFFFD, 0}, {1, 1, 1}},
        {"broken by ascii",
         "\xE2\x82"
         "A",
         {0xFFFD, 'A', 0},
         {2, 1, 1}},
        {"cut by NUL", "\xE2\x82", {0}, {2}},
        {"surrogate kept", "\xED\xA0\x80", {0xD800, 0}, {3, 1}},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const char* p = c.bytes.c_str();
        for (size_t i = 0; i < c.chars.size(); ++i) {
            const char* before = p;
            EXPECT_EQ(Utf8DecodeNext(p), c.chars[i]) << "call " << i;
            EXPECT_EQ(size_t(p - before), c.advances[i]) << "call " << i;
        }
    }
}

TEST(Utf8, StickyDecodeStaysOnTheEnd) {
    const char* text = "a\xE2\x82";
    const char* p = text;
    EXPECT_EQ(Utf8DecodeNextSticky(p), uint32_t('a'));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Utf8DecodeNextSticky(p), 0u);
        EXPECT_EQ(p, text + 3);
    }
    const char* empty = "";
    p = empty;
    EXPECT_EQ(Utf8DecodeNextSticky(p), 0u);
    EXPECT_EQ(p, empty);
}

TEST(Utf8, BoundedDecodeNeverReadsPastTheRange) {
    // The buffer has no NUL after the range: a cut sequence must stop at the end.
    const char bytes[] = {'a', char(0xE2), char(0x82), char(0xAC), char(0xC3)};
    const char* p = bytes;
    const char* end = bytes + 2;
    EXPECT_EQ(Utf8DecodeNextBounded(p, end), uint32_t('a'));
    EXPECT_EQ(Utf8DecodeNextBounded(p, end), 0xFFFDu);
    EXPECT_EQ(p, end);

    p = bytes + 4;
    EXPECT_EQ(Utf8DecodeNextBounded(p, bytes + 5), 0xFFFDu);
    EXPECT_EQ(p, bytes + 5);

    const char withNul[] = {'x', 0, 'y'};
    p = withNul;
    std::vector<uint32_t> got;
    while (p < withNul + 3)
        got.push_back(Utf8DecodeNextBounded(p, withNul + 3));
    EXPECT_EQ(got, (std::vector<uint32_t>{'x', 0, 'y'}));
}

TEST(Utf8, CountsAndIndexesCharacters) {
    const char* text = "h\xC3\xA9llo\xE2\x82\xAC"; // h é l l o €: 6 characters, 9 bytes
    EXPECT_EQ(Utf8CharCount(text, -1), 6u);
    EXPECT_EQ(Utf8CharCount(text, 9), 6u);
    EXPECT_EQ(Utf8CharCount(text, 2), 2u); // 'h' and the cut é
    EXPECT_EQ(Utf8CharCount(text, 0), 0u);
    EXPECT_EQ(Utf8CharCount("\x80\x80\xC3", 3), 3u);

    EXPECT_EQ(Utf8CharIndexToByteOffset(0, text, 9), 0u);
    EXPECT_EQ(Utf8CharIndexToByteOffset(-3, text, 9), 0u);
    EXPECT_EQ(Utf8CharIndexToByteOffset(2, text, 9), 3u);
    EXPECT_EQ(Utf8CharIndexToByteOffset(5, text, -1), 6u);
    EXPECT_EQ(Utf8CharIndexToByteOffset(100, text, 9), 9u);
    // Past the end of NUL-terminated text the offset stays on the NUL.
    EXPECT_EQ(Utf8CharIndexToByteOffset(100, text, -1), 9u);

    EXPECT_EQ(Utf8CharAt(1, text, -1), 0xE9u);
    EXPECT_EQ(Utf8CharAt(5, text, 9), 0x20ACu);
    EXPECT_EQ(Utf8CharAt(6, text, -1), 0u);      // past the end: 0
    EXPECT_EQ(Utf8CharAt(50, text, 9), 0x20ACu); // past the end of a range: the last one
    EXPECT_EQ(Utf8CharAt(0, text, 0), 0u);
}

TEST(Utf8, EncodesOnlyWhatFits) {
    struct Case {
        uint32_t c;
        std::string bytes;
    };
    const Case cases[] = {
        {'A', "A"},
        {0xE9, "\xC3\xA9"},
        {0x20AC, "\xE2\x82\xAC"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        {0x3FFFFFF, "\xFB\xBF\xBF\xBF\xBF"},
        {0x7FFFFFFF, "\xFD\xBF\xBF\xBF\xBF\xBF"},
    };
    for (const Case& c : cases) {
        char buffer[8] = {};
        size_t position = 1;
        EXPECT_TRUE(Utf8Encode(buffer, 7, position, c.c));
        EXPECT_EQ(std::string(buffer + 1, position - 1), c.bytes);
        EXPECT_EQ(Utf8CharLength(c.c), c.bytes.size());
        const char* p = buffer + 1;
        EXPECT_EQ(Utf8DecodeNext(p), c.c);
    }
    char buffer[4] = {'x', 'x', 'x', 'x'};
    size_t position = 0;
    EXPECT_FALSE(Utf8Encode(buffer, 2, position, 0x20AC));
    EXPECT_EQ(position, 0u);
    EXPECT_EQ(buffer[0], 'x');
    EXPECT_FALSE(Utf8Encode(buffer, 4, position, 0x80000000u));
    EXPECT_EQ(Utf8CharLength(0x80000000u), 0u);
}

TEST(Utf8, ConvertsToWide) {
    char16_t wide[16];
    EXPECT_EQ(Utf8ToWide(wide, 16, "a\xC3\xA9\xF0\x9F\x98\x80z", -1), 4u);
    EXPECT_EQ(std::u16string(wide), u"a\u00E9\uFFFDz"); // characters above 16 bits become U+FFFD

    EXPECT_EQ(Utf8ToWide(wide, 5, "0123456789", -1), 4u);
    EXPECT_EQ(std::u16string(wide), u"0123");

    // Counted: a NUL inside the range converts like any character; the range is respected.
    const char bytes[] = {'a', 0, 'b', 'c'};
    EXPECT_EQ(Utf8ToWide(wide, 16, bytes, 3), 3u);
    EXPECT_EQ(std::u16string(wide, 3), std::u16string(u"a\0b", 3));
    EXPECT_EQ(wide[3], 0);

    wide[0] = 'q';
    EXPECT_EQ(Utf8ToWide(wide, 0, "abc", -1), 0u);
    EXPECT_EQ(wide[0], 'q');
    EXPECT_EQ(Utf8ToWide(wide, 4, "abc", 0), 0u);
    EXPECT_EQ(wide[0], 0);
    EXPECT_EQ(Utf8ToWide(wide, 4, "a\xE2\x82", -1), 1u);
}

TEST(Utf8, ConvertsFromWideWithoutCuttingCharacters) {
    const char16_t ee[] = {0xE9, 0xE9, 0};
    struct Case {
        size_t size;
        std::string expected;
    };
    const Case cases[] = {
        {6, "\xC3\xA9\xC3\xA9"},
        {5, "\xC3\xA9\xC3\xA9"},
        {4, "\xC3\xA9"}, // the second unit does not fit with the NUL: skipped whole
        {3, "\xC3\xA9"},
        {2, ""},
        {1, ""},
    };
    for (const Case& c : cases) {
        char out[8];
        memset(out, 'x', sizeof(out));
        size_t n = WideToUtf8(out, c.size, ee, -1);
        EXPECT_EQ(n, c.expected.size()) << "size " << c.size;
        EXPECT_EQ(std::string(out), c.expected) << "size " << c.size;
    }
    // A unit that does not fit is skipped and a later smaller one still goes in.
    const char16_t mixed[] = {0x20AC, 'a', 0};
    char out[4];
    EXPECT_EQ(WideToUtf8(out, 3, mixed, -1), 1u);
    EXPECT_STREQ(out, "a");
    // Surrogates are encoded one unit at a time.
    const char16_t pair[] = {0xD83D, 0xDE00};
    char big[16];
    EXPECT_EQ(WideToUtf8(big, 16, pair, 2), 6u);
    EXPECT_EQ(Utf8LengthOfWide(pair, 2), 6u);
    EXPECT_EQ(Utf8LengthOfWide(u"a\u00E9\u20AC", -1), 6u);
    EXPECT_EQ(WideLength(u"abc"), 3u);
    EXPECT_EQ(WideToUtf8(big, 0, pair, 2), 0u);
}
