// Text forms of numbers for the Number, int and uint methods: integer digits in a radix, and the
// fixed, exponential and precision forms. Locale-independent; reentrant.
#pragma once

#include <cstdint>
#include <string>

namespace Rediduduv {
namespace AS3 {

// "-" for a negative value, then the digits of the magnitude (0-9, a-z) in radix 2 to 36.
std::string IntegerToRadixText(int64_t value, uint32_t radix);
// Number toString: decimal text for radix 10 and for NaN and the infinities, otherwise the
// ToInt32 of the value in the radix.
std::string NumberToRadixText(double value, uint32_t radix);
// Fixed-point text with digits (0 to 20) decimals; ties round away from zero. From 1e21 on the
// number's own text (as ToString writes it).
std::string NumberToFixedText(double value, uint32_t digits);
// d.ddde+x with digits (0 to 20) decimals: a lower-case e, a sign and the exponent's digits.
std::string NumberToExponentialText(double value, uint32_t digits);
// precision (1 to 21) significant digits, trailing zeros kept; the exponential form of
// NumberToExponentialText below 1e-6 and from 10^precision on.
std::string NumberToPrecisionText(double value, uint32_t precision);

} // namespace AS3
} // namespace Rediduduv
