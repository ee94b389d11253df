// Number text forms: radix digits (negatives, the int minimum, radix 17 to 36, fractions
// dropped, wrap modulo 2^32), and the fixed, exponential and precision forms with their
// rounding of ties, the exponent switches, -0 and the non-finite values.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "as3/classes/toplevel/number/NumberText.h"
#include "support/Numbers.h"

using namespace Rediduduv::AS3;

namespace {

using Rediduduv::Test::kInf;
using Rediduduv::Test::kNaN;

// 4294967301 is 2^32 + 5, so the wrap leaves 5, and 3.7 drops to 3, which is 11 in binary. Radix
// 10 does neither: 123.5 keeps its fraction and 1e21 its exponent.
TEST(NumberText, RadixDigits) {
    struct Case {
        double value;
        uint32_t radix;
        const char* text;
    } cases[] = {
        {255, 16, "ff"},      {-255, 2, "-11111111"},  {-2147483648.0, 16, "-80000000"},
        {3.7, 2, "11"},       {4294967301.0, 16, "5"}, {35, 36, "z"},
        {1295, 36, "zz"},     {16, 17, "g"},           {-100, 20, "-50"},
        {0, 2, "0"},          {kNaN, 2, "NaN"},        {-kInf, 16, "-Infinity"},
        {123.5, 10, "123.5"}, {1e21, 10, "1e+21"},     {-0.0, 10, "0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NumberToRadixText(c.value, c.radix), c.text) << c.value << " radix " << c.radix;
    // The argument is 64 bits wide, so 4294967295 stays positive here; read as a signed 32-bit int
    // it would be -1.
    EXPECT_EQ(IntegerToRadixText(4294967295LL, 16), "ffffffff");
}

// Ties go away from zero: 2.5 gives 3 and -2.5 gives -3. A tie is judged on the stored double, not
// on its decimal spelling: 1.005 is held slightly below and gives 1.00, 0.005 slightly above and
// gives 0.01. A carry can add a digit, as when 99.99 becomes 100.0.
TEST(NumberText, FixedForm) {
    struct Case {
        double value;
        uint32_t digits;
        const char* text;
    } cases[] = {
        {1.5, 0, "2"},        {2.5, 0, "3"},
        {-2.5, 0, "-3"},      {0.125, 2, "0.13"},
        {1.005, 2, "1.00"},   {123.456, 1, "123.5"},
        {0, 2, "0.00"},       {-0.0, 1, "0.0"},
        {0.004, 2, "0.00"},   {0.005, 2, "0.01"},
        {0.5, 0, "1"},        {0.4, 0, "0"},
        {99.99, 1, "100.0"},  {1e-10, 20, "0.00000000010000000000"},
        {-1.25, 1, "-1.3"},   {1e21, 2, "1e+21"}, // from 1e21 on: ToString (15.7.4.5)
        {-1e21, 2, "-1e+21"}, {1e20, 1, "100000000000000000000.0"},
        {kNaN, 2, "NaN"},     {kInf, 0, "Infinity"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NumberToFixedText(c.value, c.digits), c.text) << c.value << " digits " << c.digits;
}

// 5e-324 prints as 4.9e-324 because the digits come from the exact stored value, about 4.94e-324,
// not from its shortest spelling. Rounding 9.99 to two digits gives 10, so the exponent moves up
// by one.
TEST(NumberText, ExponentialForm) {
    struct Case {
        double value;
        // Counts the digits after the point; one more stands before it, so 2 gives three
        // significant digits.
        uint32_t digits;
        const char* text;
    } cases[] = {
        // 15.7.4.6: a lower-case "e", a sign, the exponent's digits unpadded; ties take the larger.
        {15, 2, "1.50e+1"},     {12.3, 2, "1.23e+1"},    {123456, 0, "1e+5"},
        {0.00015, 1, "1.5e-4"}, {0, 3, "0.000e+0"},      {-0.0, 0, "0e+0"},
        {-1234, 1, "-1.2e+3"},  {1.25, 1, "1.3e+0"},     {9.99, 1, "1.0e+1"},
        {1e-300, 0, "1e-300"},  {5e-324, 1, "4.9e-324"}, {1.7976931348623157e308, 3, "1.798e+308"},
        {kNaN, 2, "NaN"},       {-kInf, 2, "-Infinity"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NumberToExponentialText(c.value, c.digits), c.text) << c.value << " digits " << c.digits;
}

// The form is chosen after rounding: 99.5 at two digits becomes 100, whose exponent 2 is no longer
// below the precision, so the text is 1.0e+2. 123.456 at three digits has the same exponent 2, but
// that is below 3 and the plain form stays.
TEST(NumberText, PrecisionForm) {
    struct Case {
        double value;
        uint32_t precision;
        const char* text;
    } cases[] = {
        // 15.7.4.7: every digit of the precision is written; exponential below 1e-6 and from
        // 10^precision on.
        {0.000123, 2, "0.00012"},
        {0.0001, 2, "0.00010"},
        {0.0000123, 2, "0.000012"},
        {0.00000123, 2, "0.0000012"},
        {0.000000123, 2, "1.2e-7"},
        {123.456, 2, "1.2e+2"},
        {123.456, 3, "123"},
        {123.456, 4, "123.5"},
        {120.5, 4, "120.5"},
        {1, 3, "1.00"},
        {1.5, 3, "1.50"},
        {0, 1, "0"},
        {0, 3, "0.00"},
        {-0.0, 2, "0.0"},
        {99.5, 2, "1.0e+2"},
        {1e21, 21, "1.00000000000000000000e+21"},
        {123456789, 21, "123456789.000000000000"},
        {1234.5, 2, "1.2e+3"},
        {-5.5, 1, "-6"},
        {kInf, 3, "Infinity"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NumberToPrecisionText(c.value, c.precision), c.text)
            << c.value << " precision " << c.precision;
}

} // namespace
