// Numbers and their text forms as both script engines see them: the number constants, number to
// text in decimal and radix 2, 8, 16, parseInt and parseFloat, and the white-space set they skip.
// Every operation is reentrant and independent of the process locale.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Rediduduv {
class String;

namespace RIr {

// The constants of the script number class.
struct NumberUtil {
    static double NaN();
    static double PositiveInfinity();
    static double NegativeInfinity();
    static double MaxValue();
    static double MinValue(); // the smallest normal double
    static double Zero();

    static bool IsNegativeZero(double x);
    static bool IsPositiveZero(double x);

    struct Constant {
        const char* name;
        double value;
    };
    // "MAX_VALUE", "MIN_VALUE", "NaN", "NEGATIVE_INFINITY", "POSITIVE_INFINITY", in this order.
    static constexpr size_t kConstantCount = 5;
    static const Constant* GetConstants();
};

// Radix argument of NumberToString: a value <= 0 asks for -r significant digits (1 to 14).
inline constexpr int kNumberDefaultPrecision = 14;

bool IsWhitespaceChar(uint32_t c);
// Leading white-space characters (not bytes) of the text.
size_t CountLeadingWhitespace(const String& text);
// The first byte of [bytes, bytes + length) that does not start a white-space character.
const char* SkipWhitespace(const char* bytes, size_t length);

// Writes x's text into the buffer and returns where it starts inside it (not always at the
// buffer's start). radixOrPrecision: 2, 8, 16 print the integer part as unsigned 32 bits, 10
// decimal, <= 0 a precision request. Text that does not fit is cut (still terminated).
const char* NumberToString(double x, char* buffer, size_t size, int radixOrPrecision);
// Digits written backwards from the end of the buffer. A value whose text does not fit gives
// the empty text rather than a cut number.
const char* IntToDecimal(int32_t value, char* buffer, size_t size);
// Radix 2 (two's complement bits), 8 and 16 (unsigned 32 bits, lower-case); others decimal.
const char* IntToRadix(int32_t value, char* buffer, size_t size, int radix);

// parseInt over length bytes of UTF-8. radix 0: decimal with a "0x" prefix allowed; 2 to 36 as
// given; any other: NaN. consumed (may be null) receives the offset after the last byte used
// (white space only: the white space, with the result +0).
double ParseIntRadix(const char* text, size_t length, int radix, size_t* consumed);
// parseFloat over length bytes of UTF-8: the longest decimal prefix after white space, or a
// signed "Infinity". NaN with nothing consumed past the white space when there is no number.
double ParseFloatPrefix(const char* text, size_t length, size_t* consumed);
// 0-9 for '0'-'9', 10-35 for letters of either case, -1 otherwise.
int HexDigitValue(char c);

} // namespace RIr
} // namespace Rediduduv
