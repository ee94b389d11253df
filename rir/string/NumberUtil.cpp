// Number constants, number-to-text and text-to-number conversions shared by both script
// engines. Formatting and parsing go through std::to_chars / std::from_chars, which ignore the
// process locale and need no terminated copy of the text.
#include "rir/string/NumberUtil.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

#include "kernel/string/String.h"
#include "kernel/string/Utf8.h"

namespace Rediduduv {
namespace RIr {

namespace {

// Returns the empty text at the buffer's last byte (size >= 1).
char* NumberTextEmpty(char* buffer, size_t size) {
    // The terminator goes in first, so callers that write digits backwards from the returned
    // pointer end up with finished text wherever they stop.
    buffer[size - 1] = 0;
    return buffer + size - 1;
}

// Copies forwards from the buffer's start and cuts what does not fit: "Infinity" in a 4-byte
// buffer becomes "Inf". Callers must have ruled out size 0, since size - 1 would wrap.
const char* NumberTextCopy(const char* text, char* buffer, size_t size) {
    size_t n = strlen(text);
    if (n >= size)
        n = size - 1;
    memcpy(buffer, text, n);
    buffer[n] = 0;
    return buffer;
}

// Digits of an unsigned value in a power-of-two radix, written backwards.
const char* NumberTextUnsignedRadix(uint32_t value, char* buffer, size_t size, unsigned bits) {
    static const char kDigits[] = "0123456789abcdef";
    char* p = NumberTextEmpty(buffer, size);
    // 3 bits give mask 7 and 4 bits give mask 15, so each step takes one whole digit off the low
    // end.
    uint32_t mask = (1u << bits) - 1;
    // The body runs once before the test, so 0 prints as "0" and not as empty text.
    do {
        if (p == buffer)
            return NumberTextEmpty(buffer, size); // does not fit: no cut number
        *--p = kDigits[value & mask];
        value >>= bits;
    } while (value != 0);
    return p;
}

// The decimal-literal prefix of [p, end): digits, an optional fraction, an optional exponent
// with at least one digit. Returns p when no digit was seen in the mantissa. The decimal exponent
// of the leading significant digit goes to magnitude, so an out-of-range result can be told
// apart as overflow or underflow.
const char* NumberTextScanDecimal(const char* p, const char* end, long* magnitude) {
    const char* start = p;
    bool digits = false;
    long leadingPosition = 0; // position of the first non-zero digit relative to the point
    bool haveLeading = false;
    long position = 0;
    while (p < end && *p >= '0' && *p <= '9') {
        if (!haveLeading && *p != '0') {
            haveLeading = true;
            leadingPosition = position;
        }
        ++position;
        digits = true;
        ++p;
    }
    // The point stands after this many digits. The magnitude is this count minus the leading
    // digit's position plus the exponent: "123.4e2" gives 3 - 0 + 2 = 5, and "0.005" gives 1 - 3 +
    // 0 = -2. A mantissa of zeros only gets the smallest long.
    long integerDigits = position;
    if (p < end && *p == '.') {
        const char* q = p + 1;
        long fraction = 0;
        while (q < end && *q >= '0' && *q <= '9') {
            if (!haveLeading && *q != '0') {
                haveLeading = true;
                leadingPosition = integerDigits + fraction;
            }
            ++fraction;
            ++q;
        }
        // The point is consumed only with a digit on at least one side: "5." and ".5" are taken
        // whole, a lone "." is not.
        if (digits || fraction > 0) {
            digits = true;
            p = q;
        }
    }
    if (!digits)
        return start;
    long exponent = 0;
    if (p < end && (*p == 'e' || *p == 'E')) {
        // A separate cursor keeps p before the 'e' until an exponent digit is seen, so "1e+" is
        // read as "1" and the rest is left over.
        const char* q = p + 1;
        bool negative = false;
        if (q < end && (*q == '+' || *q == '-')) {
            negative = *q == '-';
            ++q;
        }
        if (q < end && *q >= '0' && *q <= '9') {
            while (q < end && *q >= '0' && *q <= '9') {
                // Further digits are still consumed but no longer counted. The exponent thus stays
                // below 1000000000, which fits even a 32-bit long.
                if (exponent < 100000000)
                    exponent = exponent * 10 + (*q - '0');
                ++q;
            }
            if (negative)
                exponent = -exponent;
            p = q;
        }
    }
    *magnitude = haveLeading ? integerDigits - leadingPosition + exponent : std::numeric_limits<long>::min();
    return p;
}

} // namespace

double NumberUtil::NaN() {
    // A quiet NaN with the sign bit set, spelled out as bits so that the pattern is the same on
    // every call.
    return std::bit_cast<double>(uint64_t(0xFFF8000000000000ull));
}
double NumberUtil::PositiveInfinity() {
    return std::numeric_limits<double>::infinity();
}
double NumberUtil::NegativeInfinity() {
    return -std::numeric_limits<double>::infinity();
}
double NumberUtil::MaxValue() {
    return std::numeric_limits<double>::max();
}
double NumberUtil::MinValue() {
    return std::numeric_limits<double>::min();
}
double NumberUtil::Zero() {
    return 0.0;
}

bool NumberUtil::IsNegativeZero(double x) {
    // The bits are compared because -0.0 == 0.0 holds for doubles.
    return std::bit_cast<uint64_t>(x) == 0x8000000000000000ull;
}
bool NumberUtil::IsPositiveZero(double x) {
    return std::bit_cast<uint64_t>(x) == 0;
}

const NumberUtil::Constant* NumberUtil::GetConstants() {
    static const Constant kConstants[kConstantCount] = {
        {"MAX_VALUE", MaxValue()},
        {"MIN_VALUE", MinValue()},
        {"NaN", NaN()},
        {"NEGATIVE_INFINITY", NegativeInfinity()},
        {"POSITIVE_INFINITY", PositiveInfinity()},
    };
    return kConstants;
}

bool IsWhitespaceChar(uint32_t c) {
    if (c == 0x20 || (c >= 0x09 && c <= 0x0D))
        return true;
    // Settles most text early, and lets the range test below get by with its upper bound alone:
    // there c <= 0x200B means 0x2000 to 0x200B.
    if (c < 0x2000)
        return false;
    return c <= 0x200B || c == 0x2028 || c == 0x2029 || c == 0x205F || c == 0x3000;
}

size_t CountLeadingWhitespace(const String& text) {
    const char* p = text.ToCStr();
    const char* end = p + text.GetSize();
    size_t count = 0;
    while (p < end) {
        // Decoding moves a copy, so p stays on the first byte of the character that ends the run.
        // U+3000 takes three bytes but counts once.
        const char* next = p;
        if (!IsWhitespaceChar(Utf8DecodeNextBounded(next, end)))
            break;
        p = next;
        ++count;
    }
    return count;
}

const char* SkipWhitespace(const char* bytes, size_t length) {
    if (!bytes)
        return bytes;
    const char* p = bytes;
    const char* end = bytes + length;
    while (p < end) {
        const char* next = p;
        if (!IsWhitespaceChar(Utf8DecodeNextBounded(next, end)))
            break;
        p = next;
    }
    return p;
}

const char* NumberToString(double x, char* buffer, size_t size, int radixOrPrecision) {
    if (!buffer || size == 0)
        return "";
    int radix = radixOrPrecision;
    int precision = kNumberDefaultPrecision;
    // Examples: -5 asks for 5 digits, while 0 and -20 both give 14. Comparing before negating also
    // keeps the lowest int from being negated, which would overflow.
    if (radixOrPrecision <= 0) {
        // 0 carries no precision: the default one is used.
        if (radixOrPrecision < 0)
            precision =
                radixOrPrecision < -kNumberDefaultPrecision ? kNumberDefaultPrecision : -radixOrPrecision;
        radix = 10;
    }
    if (std::isnan(x))
        return NumberTextCopy("NaN", buffer, size);
    if (std::isinf(x))
        return NumberTextCopy(x > 0 ? "Infinity" : "-Infinity", buffer, size);

    // Converting a double outside the int32 range is undefined, hence the test first. The bounds
    // are exclusive, so -2147483648.5 still truncates to -2147483648. Values outside take the
    // int32 minimum, which cannot equal x in the decimal test below.
    int32_t n = (x > -2147483649.0 && x < 2147483648.0) ? int32_t(x) : std::numeric_limits<int32_t>::min();
    if (radix != 10)
        return IntToRadix(n, buffer, size, radix);
    // Whole numbers in int32 range print all their digits whatever the precision: 123456 with -3
    // stays "123456". Negative zero also compares equal here and prints as "0".
    if (double(n) == x)
        return IntToDecimal(n, buffer, size);

    // "%.<p>g" as printf prints it in the C locale.
    char text[40];
    // to_chars writes no terminator, so one byte is held back for it. Rounding to 14 digits makes
    // 0.1 + 0.2 print as "0.3".
    std::to_chars_result r =
        std::to_chars(text, text + sizeof(text) - 1, x, std::chars_format::general, precision);
    if (r.ec != std::errc())
        return NumberTextEmpty(buffer, size);
    *r.ptr = 0;
    return NumberTextCopy(text, buffer, size);
}

const char* IntToDecimal(int32_t value, char* buffer, size_t size) {
    if (!buffer || size == 0)
        return "";
    char* p = NumberTextEmpty(buffer, size);
    // Negating in unsigned arithmetic keeps the lowest int32 defined: -2147483648 becomes
    // 2147483648.
    uint32_t u = value < 0 ? 0u - uint32_t(value) : uint32_t(value);
    do {
        if (p == buffer)
            return NumberTextEmpty(buffer, size);
        *--p = char('0' + u % 10);
        u /= 10;
    } while (u != 0);
    if (value < 0) {
        // The sign needs a byte of its own: -5 in a 2-byte buffer has room for the digit but not
        // the minus, so the result is empty rather than "5".
        if (p == buffer)
            return NumberTextEmpty(buffer, size);
        *--p = '-';
    }
    return p;
}

const char* IntToRadix(int32_t value, char* buffer, size_t size, int radix) {
    if (!buffer || size == 0)
        return "";
    // The cast to unsigned exposes the two's complement bits: -1 gives "ffffffff" in radix 16 and
    // 32 ones in radix 2, which needs a 33-byte buffer.
    switch (radix) {
    case 2:
        return NumberTextUnsignedRadix(uint32_t(value), buffer, size, 1);
    case 8:
        return NumberTextUnsignedRadix(uint32_t(value), buffer, size, 3);
    case 16:
        return NumberTextUnsignedRadix(uint32_t(value), buffer, size, 4);
    default:
        return IntToDecimal(value, buffer, size);
    }
}

// Letters past 'f' count too, because ParseIntRadix accepts radices up to 36; it compares the
// result with its radix to reject digits that are too large.
int HexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    return -1;
}

namespace {

// Exact value of the digits [p, end) in radix 2, 8 or 16 beyond 2^53: the first 53 significant
// bits, rounded to nearest (ties to even) on the dropped ones.
double NumberTextPowerOfTwoDigits(const char* p, const char* end, unsigned bitsPerDigit) {
    // Leading zeros must not use up any of the 53 bits counted in taken.
    while (p < end && *p == '0')
        ++p;
    uint64_t mantissa = 0;
    int taken = 0;
    long dropped = 0;
    // Still -1 until a bit is dropped. The first dropped bit is the half, and sticky records
    // whether any later one was set.
    int roundBit = -1;
    bool sticky = false;
    bool first = true;
    for (; p < end; ++p) {
        unsigned digit = unsigned(HexDigitValue(*p));
        int bit = int(bitsPerDigit) - 1;
        // The first digit's own leading zero bits are skipped as well: hexadecimal '1' contributes
        // one bit, not four.
        if (first) {
            while (bit > 0 && !(digit & (1u << bit)))
                --bit;
            first = false;
        }
        for (; bit >= 0; --bit) {
            unsigned b = (digit >> bit) & 1;
            if (taken < 53) {
                mantissa = mantissa * 2 + b;
                ++taken;
            } else {
                if (roundBit < 0)
                    roundBit = int(b);
                else if (b)
                    sticky = true;
                ++dropped;
            }
        }
    }
    // Rounds up above half, or at exactly half when the mantissa is odd. 2^53 + 1 keeps the even
    // mantissa 2^52 and yields 2^53; 2^53 + 3 has the odd mantissa 2^52 + 1 and yields 2^53 + 4.
    if (roundBit == 1 && (sticky || (mantissa & 1)))
        ++mantissa; // may reach 2^53, which is still exact
    // Puts the dropped bits back as a power of two. The cap keeps the count within int and is
    // still far beyond the double range, so such input gives infinity.
    return std::ldexp(double(mantissa), int(dropped > 4000 ? 4000 : dropped));
}

} // namespace

double ParseIntRadix(const char* text, size_t length, int radix, size_t* consumed) {
    if (consumed)
        *consumed = 0;
    bool prefixAllowed = false;
    if (radix == 0) {
        radix = 10;
        prefixAllowed = true;
    } else if (radix == 16) {
        prefixAllowed = true;
    } else if (radix < 2 || radix > 36) {
        return NumberUtil::NaN();
    }
    if (!text)
        return 0.0;
    const char* end = text + length;
    const char* p = SkipWhitespace(text, length);
    // This offset stands for the NaN returns below: a lone "-" reports only the white space as
    // used.
    if (consumed)
        *consumed = size_t(p - text);
    if (p == end)
        return 0.0;

    // Kept as a factor so that "-0" yields negative zero.
    double sign = 1.0;
    if (*p == '-') {
        sign = -1.0;
        ++p;
    } else if (*p == '+') {
        ++p;
    }
    // Radix 0 turns into 16 here: "0x1F" gives 31. With an explicit 10 the prefix is not looked
    // for, so the same text gives 0 and stops at the 'x'.
    if (prefixAllowed && end - p >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        p += 2;
        radix = 16;
        if (p == end)
            return NumberUtil::NaN();
    }

    const char* digitsStart = p;
    double value = 0.0;
    while (p < end) {
        int d = HexDigitValue(*p);
        if (d < 0 || d >= radix)
            break;
        value = value * radix + d;
        ++p;
    }
    if (p == digitsStart)
        return NumberUtil::NaN();
    if (consumed)
        *consumed = size_t(p - text);

    // Up to 2^53 the running value is exact; beyond it every step may round, and the errors add
    // up. Power-of-two radices are therefore recomputed from the digits with a single rounding,
    // while other radices keep the running value.
    if (value >= 9007199254740992.0 && (radix == 2 || radix == 8 || radix == 16))
        value = NumberTextPowerOfTwoDigits(digitsStart, p, radix == 2 ? 1 : radix == 8 ? 3 : 4);
    return sign * value;
}

double ParseFloatPrefix(const char* text, size_t length, size_t* consumed) {
    if (consumed)
        *consumed = 0;
    if (!text)
        return NumberUtil::NaN();
    const char* end = text + length;
    const char* p = SkipWhitespace(text, length);
    size_t skipped = size_t(p - text);
    if (consumed)
        *consumed = skipped;
    size_t left = size_t(end - p);
    if (left == 0)
        return NumberUtil::NaN();

    if (left >= 2) {
        // The length is tested before each memcmp so that it never reads past end. The match is
        // case-sensitive and ignores what follows: "Infinityx" uses 8 bytes.
        if (left >= 9 && memcmp(p, "-Infinity", 9) == 0) {
            if (consumed)
                *consumed = skipped + 9;
            return NumberUtil::NegativeInfinity();
        }
        if (left >= 9 && memcmp(p, "+Infinity", 9) == 0) {
            if (consumed)
                *consumed = skipped + 9;
            return NumberUtil::PositiveInfinity();
        }
        if (left >= 8 && memcmp(p, "Infinity", 8) == 0) {
            if (consumed)
                *consumed = skipped + 8;
            return NumberUtil::PositiveInfinity();
        }
    }

    // The sign is taken here because from_chars accepts no '+'. A second sign, as in "+-5", then
    // finds no digit and gives NaN.
    const char* q = p;
    bool negative = false;
    if (*q == '-' || *q == '+') {
        negative = *q == '-';
        ++q;
    }
    long magnitude = 0;
    const char* numberEnd = NumberTextScanDecimal(q, end, &magnitude);
    if (numberEnd == q)
        return NumberUtil::NaN();

    double value = 0.0;
    // Only the scanned prefix is passed on, so the "inf" and "nan" spellings that from_chars knows
    // cannot get through.
    std::from_chars_result r = std::from_chars(q, numberEnd, value, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        // from_chars leaves value untouched when out of range, so the magnitude decides: "1e400"
        // has 401 and becomes infinity, "1e-400" has -399 and becomes 0.
        value = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (r.ec != std::errc()) {
        return NumberUtil::NaN();
    }
    if (consumed)
        *consumed = size_t((r.ec == std::errc() ? r.ptr : numberEnd) - text);
    return negative ? -value : value;
}

} // namespace RIr
} // namespace Rediduduv
