/*
 * Turns doubles and integers into script-visible text without going through the locale. The fixed,
 * exponential and precision forms share one path: expand the magnitude into its exact decimal
 * digits, round that string in place, then lay out sign, point and exponent around it. Because
 * rounding sees the exact expansion, 1.005 with two decimals gives 1.00: the stored double is
 * slightly below the tie. Rounding can raise the exponent, so callers must read it again
 * afterwards.
 */
#include "as3/classes/toplevel/number/NumberText.h"

#include <charconv>
#include <cmath>

#include "as3/vm/value/AS3Value.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// The exact decimal expansion of a finite non-zero double: every significant digit (a double
// has at most 767) and the power of ten of the first one.
struct ExactDigits {
    std::string digits;
    int exponent = 0;
};

ExactDigits GetExactDigits(double a) {
    char buffer[800];
    // Precision 766 yields 767 significant digits, enough for any double, so nothing is rounded
    // here; with point and exponent the text still fits in 800 characters.
    std::to_chars_result r =
        std::to_chars(buffer, buffer + sizeof buffer, a, std::chars_format::scientific, 766);
    ExactDigits out;
    const char* p = buffer;
    for (; p < r.ptr && *p != 'e'; ++p) {
        if (*p >= '0' && *p <= '9')
            out.digits.push_back(*p);
    }
    // from_chars rejects a leading plus, so it is skipped, while a minus is left for it to parse.
    if (p < r.ptr)
        std::from_chars(p + (p[1] == '+' ? 2 : 1), r.ptr, out.exponent);
    while (out.digits.size() > 1 && out.digits.back() == '0')
        out.digits.pop_back();
    return out;
}

// The first count digits, rounded half up at the next one; a carry out of the first digit
// raises the exponent. count may be 0 (then only the rounding digit decides).
void RoundDigits(ExactDigits& d, int count) {
    bool up = size_t(count) < d.digits.size() && d.digits[size_t(count)] >= '5';
    d.digits.resize(size_t(count), '0');
    if (!up)
        return;
    int i = count - 1;
    for (; i >= 0; --i) {
        if (d.digits[size_t(i)] == '9') {
            d.digits[size_t(i)] = '0';
            continue;
        }
        ++d.digits[size_t(i)];
        break;
    }
    if (i < 0) {
        d.digits.insert(d.digits.begin(), '1');
        d.digits.pop_back();
        ++d.exponent;
        // With no digits kept, the insert and pop above leave an empty string, so the carry is
        // written here: 0.5 to no decimals becomes 1.
        if (count == 0)
            d.digits = "1";
    }
}

std::string NonFiniteText(double value) {
    if (std::isnan(value))
        return "NaN";
    return value > 0 ? "Infinity" : "-Infinity";
}

// "e", the sign and the exponent's digits.
std::string ExponentText(int e) {
    return (e < 0 ? "e-" : "e+") + std::to_string(e < 0 ? -e : e);
}

} // namespace

std::string IntegerToRadixText(int64_t value, uint32_t radix) {
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    if (radix < 2 || radix > 36)
        radix = 10;
    // Negating in unsigned arithmetic also covers the smallest int64_t, whose magnitude has no
    // signed counterpart.
    uint64_t magnitude = value < 0 ? uint64_t(0) - uint64_t(value) : uint64_t(value);
    char buffer[72];
    char* p = buffer + sizeof buffer;
    // Digits are written backwards from the buffer's end; the body runs at least once so that zero
    // gives "0".
    do {
        *--p = kDigits[magnitude % radix];
        magnitude /= radix;
    } while (magnitude != 0);
    if (value < 0)
        *--p = '-';
    return std::string(p, size_t(buffer + sizeof buffer - p));
}

std::string NumberToRadixText(double value, uint32_t radix) {
    if (radix == 10 || !std::isfinite(value)) {
        char buffer[48];
        size_t n = AS3NumberToString(buffer, sizeof buffer, value);
        return std::string(buffer, n);
    }
    return IntegerToRadixText(DoubleToInt32(value), radix);
}

std::string NumberToFixedText(double value, uint32_t digits) {
    // From 1e21 on (the infinities too) the text is the number's own.
    if (!std::isfinite(value) || std::fabs(value) >= 1e21)
        return NumberToRadixText(value, 10);
    std::string sign = value < 0 ? "-" : "";
    std::string integer = "0";
    if (value != 0) {
        ExactDigits d = GetExactDigits(std::fabs(value));
        // Number of leading digits that survive. 123.456 with two decimals has exponent 2, so five
        // are kept: 12346. A negative count means the value is too small to round up to the last
        // decimal, and it stays zero.
        int keep = d.exponent + 1 + int(digits);
        if (keep >= 0) {
            RoundDigits(d, keep);
            // Digits of round(|value| * 10^digits) as an integer.
            int length = d.exponent + 1 + int(digits);
            // The length is taken after rounding: 9.99 with one decimal becomes digits 10 with
            // exponent 1, so three places are needed and the resize restores the missing zero,
            // giving 10.0.
            if (length > 0) {
                integer = d.digits;
                integer.resize(size_t(length), '0');
            }
        }
        if (integer.find_first_not_of('0') == std::string::npos)
            integer = "0";
    }
    if (digits == 0)
        return sign + integer;
    // Pads so that one digit stands before the point: 0.05 with two decimals arrives as 5, becomes
    // 005 and prints as 0.05.
    if (integer.size() < digits + 1)
        integer.insert(0, digits + 1 - integer.size(), '0');
    return sign + integer.substr(0, integer.size() - digits) + "." + integer.substr(integer.size() - digits);
}

std::string NumberToExponentialText(double value, uint32_t digits) {
    if (!std::isfinite(value))
        return NonFiniteText(value);
    std::string sign = value < 0 ? "-" : "";
    ExactDigits d;
    if (value == 0) {
        // Zero has no leading significant digit to expand, so its digits are filled in directly
        // and the exponent stays 0.
        d.digits.assign(digits + 1, '0');
    } else {
        d = GetExactDigits(std::fabs(value));
        RoundDigits(d, int(digits) + 1);
    }
    std::string text = sign + d.digits.substr(0, 1);
    if (digits > 0)
        text += "." + d.digits.substr(1);
    return text + ExponentText(d.exponent);
}

std::string NumberToPrecisionText(double value, uint32_t precision) {
    if (!std::isfinite(value))
        return NonFiniteText(value);
    if (precision == 0)
        precision = 1;
    std::string sign = value < 0 ? "-" : "";
    ExactDigits d;
    if (value == 0) {
        d.digits.assign(precision, '0');
    } else {
        d = GetExactDigits(std::fabs(value));
        RoundDigits(d, int(precision));
    }
    // Read after rounding, since a carry can change the form chosen: 999.5 to three digits becomes
    // 100 with exponent 3 and prints as 1.00e+3.
    const int e = d.exponent;
    const std::string& m = d.digits;
    if (e < -6 || e >= int(precision)) {
        std::string text = sign + m.substr(0, 1);
        if (m.size() > 1)
            text += "." + m.substr(1);
        return text + ExponentText(e);
    }
    if (e >= 0) {
        if (m.size() <= size_t(e) + 1)
            return sign + m + std::string(size_t(e) + 1 - m.size(), '0');
        return sign + m.substr(0, size_t(e) + 1) + "." + m.substr(size_t(e) + 1);
    }
    // Exponents -1 to -6 end here: 0.00123 to two digits has exponent -3, so two zeros precede 12,
    // giving 0.0012.
    return sign + "0." + std::string(size_t(-(e + 1)), '0') + m;
}

} // namespace AS3
} // namespace Rediduduv
