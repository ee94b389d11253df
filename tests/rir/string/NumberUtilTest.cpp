// Number constants, number-to-text in decimal, precision and radix forms, parseInt and
// parseFloat as tables, white space, and independence of the process locale.
#include <gtest/gtest.h>

#include <bit>
#include <clocale>
#include <cmath>
#include <limits>
#include <string>

#include "kernel/string/String.h"
#include "rir/string/NumberUtil.h"
#include "support/Numbers.h"

using namespace Rediduduv;
using namespace Rediduduv::RIr;

namespace {

using Rediduduv::Test::kInf;
using Rediduduv::Test::kNaN;

// The text is copied into the returned string before the local buffer goes away. A size above 64
// would promise NumberToString more room than the buffer has.
std::string ToText(double x, int radix, size_t size = 64) {
    char buffer[64];
    return NumberToString(x, buffer, size, radix);
}

// Same value, telling -0 from +0 and every NaN alike.
bool SameNumber(double a, double b) {
    // NaN compares unequal even to itself, so it is settled before the == below. Two NaNs match
    // whatever their sign or payload bits.
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b);
    // 0.0 == -0.0 is true, so only the sign bit separates the rows that expect -0.0 from those
    // that expect 0.0.
    return a == b && std::signbit(a) == std::signbit(b);
}

} // namespace

TEST(NumberUtil, ConstantsAndZeroTests) {
    // The bits are compared because an == on NaN would fail even for the right value. This pattern
    // has the sign bit and the top mantissa bit set, so another quiet NaN would not do.
    EXPECT_EQ(std::bit_cast<uint64_t>(NumberUtil::NaN()), 0xFFF8000000000000ull);
    EXPECT_EQ(NumberUtil::MaxValue(), 1.7976931348623157e308);
    // This is the smallest normal double. The subnormal 4.94e-324 in the tables below is smaller
    // still.
    EXPECT_EQ(NumberUtil::MinValue(), 2.2250738585072014e-308);
    EXPECT_EQ(NumberUtil::PositiveInfinity(), kInf);
    EXPECT_EQ(NumberUtil::NegativeInfinity(), -kInf);
    EXPECT_TRUE(NumberUtil::IsPositiveZero(NumberUtil::Zero()));
    EXPECT_TRUE(NumberUtil::IsNegativeZero(-0.0));
    EXPECT_FALSE(NumberUtil::IsNegativeZero(0.0));
    EXPECT_FALSE(NumberUtil::IsPositiveZero(-0.0));

    // The order is part of the check: the value tests below pick NaN and negative infinity by
    // index 2 and 3. A new constant needs its name here, because the loop runs to kConstantCount.
    const char* names[] = {"MAX_VALUE", "MIN_VALUE", "NaN", "NEGATIVE_INFINITY", "POSITIVE_INFINITY"};
    const NumberUtil::Constant* constants = NumberUtil::GetConstants();
    for (size_t i = 0; i < NumberUtil::kConstantCount; ++i)
        EXPECT_STREQ(constants[i].name, names[i]);
    EXPECT_TRUE(std::isnan(constants[2].value));
    EXPECT_EQ(constants[3].value, -kInf);
}

// Radix 10 keeps at most 14 significant digits, so 1/3 ends after fourteen 3s. Radix 2, 8 and 16
// drop the fraction and print the 32-bit two's complement pattern: -8 in octal is 2^32 - 8, or
// 37777777770. 3e9 does not fit int32_t and comes out as 80000000 in hex, while radix 10 still
// prints it in full.
TEST(NumberUtil, NumberToStringForms) {
    struct Case {
        double x;
        // A negative value asks for that many significant digits instead of a base: -3 turns
        // 3.14159 into 3.14. Requests beyond 14 digits are held to 14, as the -30 row shows.
        int radix;
        const char* text;
    } cases[] = {
        {3.0, 10, "3"},
        {0.1, 10, "0.1"},
        {1e21, 10, "1e+21"},
        {-0.0, 10, "0"},
        {3e9, 10, "3000000000"},
        {-2.5, 10, "-2.5"},
        {2147483647.0, 10, "2147483647"},
        {-2147483648.0, 10, "-2147483648"},
        {2147483648.0, 10, "2147483648"},
        {123456789012345678.0, 10, "1.2345678901235e+17"},
        {0.0001, 10, "0.0001"},
        {0.000001, 10, "1e-06"},
        {1.0 / 3.0, 10, "0.33333333333333"},
        {1.7976931348623157e308, 10, "1.7976931348623e+308"},
        {2.2250738585072014e-308, 10, "2.2250738585072e-308"},
        {4.9406564584124654e-324, 10, "4.9406564584125e-324"},
        {kNaN, 10, "NaN"},
        {kInf, 10, "Infinity"},
        {-kInf, 16, "-Infinity"},
        {255.9, 16, "ff"},
        {-1.0, 16, "ffffffff"},
        {3e9, 16, "80000000"},
        {-1.0, 2, "11111111111111111111111111111111"},
        {5.0, 2, "101"},
        {0.0, 2, "0"},
        {8.0, 8, "10"},
        {-8.0, 8, "37777777770"},
        {12.7, 7, "12"}, // other radices print the integer part in decimal
        {3.14159, -3, "3.14"},
        {123.456, -2, "1.2e+02"},
        {123.0, -2, "123"}, // integral values stay integers
        {1.0 / 3.0, -1, "0.3"},
        {1.0 / 3.0, -30, "0.33333333333333"},
        {2.5, 0, "2.5"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ToText(c.x, c.radix), c.text) << c.x << " radix " << c.radix;
}

TEST(NumberUtil, NumberTextNeverOverrunsOrCutsIntegers) {
    char buffer[8];
    // The size counts the terminator, so 6 leaves room for five characters. Text of a fraction or
    // a NaN may be cut, unlike the integers below.
    EXPECT_STREQ(NumberToString(0.123456789, buffer, 6, 10), "0.123");
    EXPECT_STREQ(NumberToString(kNaN, buffer, 2, 10), "N");
    // The buffer still holds "N" from the call before, so the result for size 0 must not expose
    // the old content.
    EXPECT_STREQ(NumberToString(1.0, buffer, 0, 10), "");
    // "-123" takes four characters and a terminator, so 5 is the smallest size that works. One
    // byte less gives empty text, since a cut integer would read as a different number.
    EXPECT_STREQ(IntToDecimal(-123, buffer, 5), "-123");
    EXPECT_STREQ(IntToDecimal(-123, buffer, 4), "") << "no cut or unsigned number";
    EXPECT_STREQ(IntToDecimal(12345, buffer, 3), "");
    EXPECT_STREQ(IntToRadix(255, buffer, 3, 16), "ff");
    EXPECT_STREQ(IntToRadix(255, buffer, 2, 16), "");
    EXPECT_STREQ(IntToRadix(7, buffer, 1, 2), "");
    // The text needs 12 bytes with its terminator. The magnitude 2147483648 does not fit int32_t,
    // so negating in that type would overflow.
    EXPECT_STREQ(IntToDecimal(std::numeric_limits<int32_t>::min(), buffer, 8), "");
    char wide[16];
    EXPECT_STREQ(IntToDecimal(std::numeric_limits<int32_t>::min(), wide, 16), "-2147483648");
}

// Radix 0 and 16 accept a 0x prefix, while radix 10 stops at the x: "  -0x1A" then yields -0 after
// two spaces, the sign and one digit, so 4 bytes. Blank or empty text gives 0, but a sign or
// prefix without digits gives NaN and consumes nothing. 20000000000001 in hex is 2^53 + 1, a tie
// that rounds to the even 2^53.
TEST(NumberUtil, ParseIntRadixTable) {
    struct Case {
        const char* text;
        int radix;
        double value;
        // Counted in bytes from the start of the text, white space included. The two wide spaces
        // take three bytes each, so with "42" the count is 8.
        size_t consumed;
    } cases[] = {
        {"  -0x1A", 0, -26, 7},
        {"  -0x1A", 10, -0.0, 4},
        {"  -0x1A", 16, -26, 7},
        {"0X1a", 16, 26, 4},
        {"12", 37, kNaN, 0},
        {"12", 1, kNaN, 0},
        {"   ", 10, 0.0, 3},
        {"", 10, 0.0, 0},
        {"0x", 0, kNaN, 0},
        {"-", 10, kNaN, 0},
        {"z", 36, 35, 1},
        {"ZZ", 36, 1295, 2},
        {"12abc", 10, 12, 2},
        {"abc", 10, kNaN, 0},
        {"+7", 10, 7, 2},
        {"1e3", 10, 1, 1},
        {"8", 8, kNaN, 0},
        {"\xE2\x80\x83\xE3\x80\x80"
         "42",
         10, 42, 8},
        {"0x1fffffffffffff", 0, 9007199254740991.0, 16},
        // Past 2^53 the power-of-two radices round once, on the exact digits.
        {"20000000000001", 16, 9007199254740992.0, 14},
        {"14f68d9dcbd7a085", 16, 1.5105504338986683e+18, 16},
        {"171330220134336537210", 8, 2.1873519520295647e+18, 21},
        {"11010101101101110100111100111010000001011111100010000110010001000", 2, 3.0799729122887143e+19, 65},
        {"0000000000000000000014f68d9dcbd7a085", 16, 1.5105504338986683e+18, 36},
    };
    for (const Case& c : cases) {
        // No row expects 999, so a call that leaves the count unset fails, even on a NaN result.
        size_t consumed = 999;
        double value = ParseIntRadix(c.text, strlen(c.text), c.radix, &consumed);
        EXPECT_TRUE(SameNumber(value, c.value)) << c.text << " radix " << c.radix << " gave " << value;
        EXPECT_EQ(consumed, c.consumed) << c.text << " radix " << c.radix;
    }
    // The length bounds the text: nothing past it is read.
    EXPECT_EQ(ParseIntRadix("123456", 3, 10, nullptr), 123.0);
    // 1100 hex digits reach about 2^4400, far past the double range, so the result is infinity. A
    // null count pointer is accepted.
    EXPECT_TRUE(std::isinf(ParseIntRadix(std::string(1100, 'f').c_str(), 1100, 16, nullptr)));
}

// The longest valid prefix counts: "1e+" gives back the unfinished exponent and consumes only the
// 1. Of the word forms only the full "Infinity" is taken, not "inf" or "nan" as strtod would.
// Blank text is NaN here, where ParseIntRadix gives 0, yet its spaces still count as consumed.
// Overflow gives infinity, and underflow gives a zero that keeps the sign.
TEST(NumberUtil, ParseFloatPrefixTable) {
    struct Case {
        const char* text;
        double value;
        size_t consumed;
    } cases[] = {
        {"-Infinityx", -kInf, 9},
        {"+Infinity", kInf, 9},
        {" Infinity", kInf, 9},
        {"In", kNaN, 0},
        {"abc", kNaN, 0},
        {"  ", kNaN, 2},
        {"", kNaN, 0},
        {"  3.5e2xyz", 350, 7},
        {"1.", 1, 2},
        {".5", 0.5, 2},
        {".", kNaN, 0},
        {"-.", kNaN, 0},
        {"1e", 1, 1},
        {"1e+", 1, 1},
        {"-.5e-1", -0.05, 6},
        {"0x10", 0, 1},
        {"inf", kNaN, 0},
        {"nan", kNaN, 0},
        {"1e400", kInf, 5},
        {"-1e400", -kInf, 6},
        {"1e-400", 0, 6},
        {"-1e-400", -0.0, 7},
        {"0e999999", 0, 8},
        {"-0", -0.0, 2},
        {"0.1", 0.1, 3},
        {"123456789012345678901234567890", 1.2345678901234568e29, 30},
        {"4.9406564584124654e-324", 4.9406564584124654e-324, 23},
        {"\xE3\x80\x80"
         "7,5",
         7, 4},
    };
    for (const Case& c : cases) {
        size_t consumed = 999;
        double value = ParseFloatPrefix(c.text, strlen(c.text), &consumed);
        EXPECT_TRUE(SameNumber(value, c.value)) << '"' << c.text << "\" gave " << value;
        EXPECT_EQ(consumed, c.consumed) << '"' << c.text << '"';
    }
}

TEST(NumberUtil, ParseFloatReadsLongTextWithinItsLength) {
    // A long number, followed by digits past the given length that must not be read.
    std::string digits = "0." + std::string(500, '0') + "125e503" + "999";
    size_t consumed = 0;
    // The value is 125 x 10^-503 x 10^503. Cutting the text early would lose the 125 behind the
    // 500 zeros, and reading the trailing 999 would make the exponent 503999 and the result
    // infinite.
    double value = ParseFloatPrefix(digits.data(), digits.size() - 3, &consumed);
    EXPECT_DOUBLE_EQ(value, 125.0);
    EXPECT_EQ(consumed, digits.size() - 3);

    // 1e400 is beyond the largest double, about 1.8e308, while the 300-digit number below still
    // fits and must come out exactly as the literal 1e299.
    std::string huge = "1" + std::string(400, '0');
    EXPECT_EQ(ParseFloatPrefix(huge.data(), huge.size(), nullptr), kInf);
    std::string big = "1" + std::string(299, '0');
    EXPECT_EQ(ParseFloatPrefix(big.data(), big.size(), nullptr), 1e299);
}

TEST(NumberUtil, ConversionsIgnoreTheProcessLocale) {
    const char* locales[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "de_DE"};
    const char* chosen = nullptr;
    for (const char* name : locales) {
        // setlocale returns null for a name the system lacks and leaves the locale as it was, so
        // the spellings can be tried in turn.
        if (setlocale(LC_NUMERIC, name)) {
            chosen = name;
            break;
        }
    }
    ASSERT_NE(chosen, nullptr) << "no locale with a decimal comma: scripts/setup.sh installs de_DE.UTF-8";
    // Both conversions run under the comma locale, but the checks wait until "C" is back, because
    // the setting is process-wide and would reach later tests.
    std::string text = ToText(2.5, 10);
    size_t consumed = 0;
    // A parser that followed the locale would stop at the point and return 2 with one byte
    // consumed.
    double parsed = ParseFloatPrefix("2.5", 3, &consumed);
    setlocale(LC_NUMERIC, "C");
    EXPECT_EQ(text, "2.5");
    EXPECT_EQ(parsed, 2.5);
    EXPECT_EQ(consumed, 3u);
}

TEST(NumberUtil, WhitespaceSet) {
    for (uint32_t c : {0x20u, 0x09u, 0x0Au, 0x0Bu, 0x0Cu, 0x0Du, 0x2000u, 0x2005u, 0x200Bu, 0x2028u, 0x2029u,
                       0x205Fu, 0x3000u})
        EXPECT_TRUE(IsWhitespaceChar(c)) << std::hex << c;
    // These include the direct neighbours of accepted values, such as 0x1FFF, 0x200C and 0x3001.
    // The no-break space 0xA0 and the byte order mark 0xFEFF do not count as white space.
    for (uint32_t c : {0x08u, 0x0Eu, 0x41u, 0xA0u, 0x1FFFu, 0x200Cu, 0xFEFFu, 0x3001u})
        EXPECT_FALSE(IsWhitespaceChar(c)) << std::hex << c;

    const char text[] = " \t\xE2\x80\x8B"
                        "x ";
    // Space and tab take one byte each and U+200B takes three, so the x is at offset 5. The count
    // further down is 3 because it is in characters.
    EXPECT_EQ(SkipWhitespace(text, sizeof(text) - 1), text + 5);
    // With only two bytes given, the scan ends at the limit and returns the end pointer.
    EXPECT_EQ(SkipWhitespace(text, 2), text + 2);
    EXPECT_EQ(CountLeadingWhitespace(String(text)), 3u);
    EXPECT_EQ(CountLeadingWhitespace(String("")), 0u);
}

// Letters run on to z = 35, which covers the digits of radix 36. The rejected characters sit just
// outside the three accepted ranges, and 0xC3 is negative where char is signed, so it must not be
// used directly as a table index.
TEST(NumberUtil, HexDigitValues) {
    struct Case {
        char c;
        int value;
    } cases[] = {{'0', 0},  {'9', 9},  {'a', 10}, {'F', 15}, {'z', 35}, {'Z', 35},  {'/', -1},
                 {':', -1}, {'@', -1}, {'[', -1}, {'`', -1}, {'{', -1}, {'\0', -1}, {char(0xC3), -1}};
    for (const Case& c : cases)
        EXPECT_EQ(HexDigitValue(c.c), c.value) << int(c.c);
}
