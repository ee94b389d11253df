// Numbers to text and back as script sees them: the decimal text of toString, String() and
// concatenation against an independent computation (the fewest digits, found by the C library's
// %.*e, that read back to the same double, laid out by the language's rules), the radix forms
// against digits worked out here, and parseInt and parseFloat over every prefix of a set of
// texts against a scanner of the number grammar written here. Seeded; no clock.
#include <cstdio>
#include <cstdlib>
#include <random>

#include "tests/as3/classes/toplevel/MemberTable.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using namespace Rediduduv::Test;

namespace {

// Compares number formatting and parsing as script sees them with small reference routines that
// compute the expected answer in plain C++. Formatting tests push fixed edge values, and for
// decimal text seeded random doubles too, through the script calls and compare strings. Parsing
// tests cut each sample text at every length, so each state in which a number can break off is
// met, and compare results bit by bit. The loops count their mismatches, print the first ones and
// assert at the end that the count is zero.
class NumberTextTable : public MemberTableFixture {};

// The language's text of a finite double: the shortest digits that read back, placed by the
// decimal exponent (plain from 1e-6 up to below 1e21, else d.ddde+-x).
std::string ExpectedNumberText(double v) {
    // Also true for -0, which must print without a sign.
    if (v == 0)
        return "0";
    std::string sign = v < 0 ? "-" : "";
    double a = std::fabs(v);
    char text[64];
    // Precision grows from one digit, so the first text that reads back is the shortest. 17
    // significant digits are enough for any double, so the loop always ends on a text that does.
    for (int p = 1; p <= 17; ++p) {
        snprintf(text, sizeof text, "%.*e", p - 1, a);
        if (strtod(text, nullptr) == a)
            break;
    }
    std::string digits;
    const char* e = text;
    // Leaves e on the exponent letter, which the exponent parse below relies on.
    for (; *e && *e != 'e'; ++e)
        if (*e != '.')
            digits.push_back(*e);
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    const int k = int(digits.size());
    // n is the position of the decimal point counted from the first digit: 123.456 prints as
    // 1.23456e+02, so k is 6 and n is 3.
    const int n = atoi(e + 1) + 1;
    // Whole numbers, padded with zeros: 1e20 has k = 1 and n = 21 and gets 20 zeros, while 1e21
    // has n = 22 and falls through to the exponent form.
    if (k <= n && n <= 21)
        return sign + digits + std::string(size_t(n - k), '0');
    if (0 < n && n <= 21)
        return sign + digits.substr(0, size_t(n)) + "." + digits.substr(size_t(n));
    // 1e-6 has n = -5 and gets five zeros after the point. 1e-7 has n = -6 and takes the exponent
    // form.
    if (-6 < n && n <= 0)
        return sign + "0." + std::string(size_t(-n), '0') + digits;
    std::string out = sign + digits.substr(0, 1);
    if (k > 1)
        out += "." + digits.substr(1);
    // The exponent belongs to a single digit before the point, hence one less than n. Its sign is
    // written even when positive, as in 1e+21.
    const int x = n - 1;
    return out + "e" + (x < 0 ? "-" : "+") + std::to_string(x < 0 ? -x : x);
}

TEST_F(NumberTextTable, DecimalTextIsTheShortestThatReadsBack) {
    // Pairs on both sides of the layout limits, such as 1e-6 and 1e-7, plus the smallest and
    // largest doubles and values just outside the 32-bit integer range.
    std::vector<double> values = {0.1,
                                  0.1 + 0.2,
                                  1.0 / 3,
                                  2.0 / 3,
                                  -1.5,
                                  123.456,
                                  5e-324,
                                  2.2250738585072014e-308,
                                  1.7976931348623157e308,
                                  1e21,
                                  999999999999999900000.0,
                                  123456789012345680000.0,
                                  1e-6,
                                  1e-7,
                                  1.5e-7,
                                  0.000015,
                                  0.00001,
                                  0.00009090909090909092,
                                  3e9,
                                  -3e9,
                                  4294967296.5,
                                  9007199254740993.0,
                                  2147483648.0,
                                  -2147483649.0,
                                  1e100,
                                  1.2345678901234567e-100};
    // The fixed seed makes each run test the same values, so a failure can be repeated.
    std::mt19937_64 random(153);
    for (int i = 0; i < 400; ++i) {
        double d;
        do {
            // Random bit patterns spread over the whole exponent range. Patterns for NaN and the
            // infinities are drawn again, because the reference handles finite values only.
            d = std::bit_cast<double>(random());
        } while (!std::isfinite(d));
        values.push_back(d);
    }
    // Few random bit patterns land near everyday sizes, so these add values between -10000 and
    // 10000, which mostly use the plain layout.
    std::uniform_real_distribution<double> plain(-1e7, 1e7);
    for (int i = 0; i < 200; ++i)
        values.push_back(plain(random) / 1000);
    int failed = 0;
    for (double v : values) {
        const std::string want = ExpectedNumberText(v);
        const std::string viaToString = Text(Call(N(v), "toString"));
        const std::string viaString = Text(CallClass("String", {N(v)}));
        const std::string viaConcat = Text(Call(S(""), "concat", {N(v)}));
        if (viaToString != want || viaString != want || viaConcat != want) {
            // Every mismatch is counted but only the first 19 are printed, which keeps a broad
            // failure readable.
            if (++failed < 20)
                ADD_FAILURE() << "%.17g " << Describe(v) << ": toString " << viaToString << ", String "
                              << viaString << ", concat " << viaConcat << ", want " << want;
        }
        // Checks the round trip without the reference, so an error in ExpectedNumberText can't
        // hide a text that loses the value.
        EXPECT_EQ(strtod(viaToString.c_str(), nullptr), v) << viaToString;
    }
    EXPECT_EQ(failed, 0);
}

TEST_F(NumberTextTable, SpecialValuesAndIntegers) {
    // The integer rows pass real int and uint values, so the integer paths are met as well as the
    // double one. The minimum is written as a subtraction because 2147483648 doesn't fit an int.
    Run({
        M("NaN", N(NAN), "toString", {}, WText("NaN")),
        M("Infinity", N(INFINITY), "toString", {}, WText("Infinity")),
        M("-Infinity", N(-INFINITY), "toString", {}, WText("-Infinity")),
        M("-0", N(-0.0), "toString", {}, WText("0")),
        M("int min", I(-2147483647 - 1), "toString", {}, WText("-2147483648")),
        M("uint max", AS3Value(uint32_t(4294967295u)), "toString", {}, WText("4294967295")),
        M("2^53", N(9007199254740992.0), "toString", {}, WText("9007199254740992")),
        M("1e20", N(1e20), "toString", {}, WText("100000000000000000000")),
    });
}

// Digits of the 32-bit integer ToInt32(v) in radix r, written here: "-" and the magnitude.
std::string ExpectedRadixText(double v, int r) {
    // fmod keeps the remainder below 2^32 in size, so the cast to int64_t can't overflow. The
    // unsigned cast then wraps and the signed one restores the sign: 4294967301 becomes 5.
    int64_t i = int32_t(uint32_t(int64_t(std::fmod(std::trunc(v), 4294967296.0))));
    bool negative = i < 0;
    // Negated in 64 bits, since the magnitude of -2147483648 doesn't fit in 32.
    uint64_t m = uint64_t(negative ? -i : i);
    std::string out;
    // The body runs once even for 0, which must give "0" and not an empty text.
    do {
        out.insert(out.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[m % uint64_t(r)]);
        m /= uint64_t(r);
    } while (m);
    return (negative ? "-" : "") + out;
}

TEST_F(NumberTextTable, RadixForms) {
    const double values[] = {
        0, 1, -1, 7.9, -7.9, 255, 4095.5, -2147483648.0, 2147483647.0, 4294967301.0, 1e10, -1e10, 123456789};
    int failed = 0;
    for (double v : values) {
        for (int r = 2; r <= 36; ++r) {
            // Radix 10 keeps the fraction, so 7.9 stays 7.9 there, while this reference cuts it to
            // 7.
            if (r == 10)
                continue;
            const std::string got = Text(Call(N(v), "toString", {I(r)}));
            if (got != ExpectedRadixText(v, r) && ++failed < 20)
                ADD_FAILURE() << v << " radix " << r << ": " << got << ", want " << ExpectedRadixText(v, r);
        }
    }
    EXPECT_EQ(failed, 0);
}

// The longest prefix of text (after white space) that the decimal number grammar accepts, read
// with strtod; NaN when none. White space: the set the parsers skip.
double ExpectedParseFloat(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= 9 && text[i] <= 13)))
        ++i;
    const size_t start = i;
    size_t j = i;
    if (j < text.size() && (text[j] == '+' || text[j] == '-'))
        ++j;
    if (text.compare(j, 8, "Infinity") == 0 && text.size() - start >= 2)
        return text[start] == '-' ? -INFINITY : INFINITY;
    size_t digits = 0;
    while (j < text.size() && isdigit(static_cast<unsigned char>(text[j])))
        ++j, ++digits;
    if (j < text.size() && text[j] == '.') {
        size_t k = j + 1;
        size_t fraction = 0;
        while (k < text.size() && isdigit(static_cast<unsigned char>(text[k])))
            ++k, ++fraction;
        // The point counts only with a digit on at least one side: "5." and ".5" pass, but a bare
        // "." leaves no digits and ends in NaN.
        if (digits + fraction > 0) {
            j = k;
            digits += fraction;
        }
    }
    if (digits == 0)
        return NAN;
    if (j < text.size() && (text[j] == 'e' || text[j] == 'E')) {
        size_t k = j + 1;
        if (k < text.size() && (text[k] == '+' || text[k] == '-'))
            ++k;
        // The exponent is taken only once it has a digit, so "5e" reads as 5 and "-12.5e+" as
        // -12.5.
        if (k < text.size() && isdigit(static_cast<unsigned char>(text[k]))) {
            while (k < text.size() && isdigit(static_cast<unsigned char>(text[k])))
                ++k;
            j = k;
        }
    }
    // strtod gets just the accepted part, so its own extras, such as hexadecimal, can't affect the
    // result.
    return strtod(text.substr(start, j - start).c_str(), nullptr);
}

// parseInt worked out here for texts of few digits: sign, an optional 0x for radix 0 or 16,
// then the digits below the radix.
double ExpectedParseInt(const std::string& text, int radix) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= 9 && text[i] <= 13)))
        ++i;
    // White space alone reads as +0 (in any valid radix).
    if (i == text.size() && i > 0)
        return radix == 0 || (radix >= 2 && radix <= 36) ? 0 : NAN;
    double sign = 1;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        sign = text[i++] == '-' ? -1 : 1;
    if ((radix == 0 || radix == 16) && text.compare(i, 2, "0x") == 0) {
        i += 2;
        radix = 16;
    }
    if (radix == 0)
        radix = 10;
    // Comes after 0 has been replaced by 10, or a radix of 0 would be rejected here.
    if (radix < 2 || radix > 36)
        return NAN;
    double value = 0;
    size_t digits = 0;
    for (; i < text.size(); ++i, ++digits) {
        const char c = char(tolower(static_cast<unsigned char>(text[i])));
        // 99 is above every radix, so any other character ends the number.
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'z' ? c - 'a' + 10 : 99;
        if (d >= radix)
            break;
        value = value * radix + d;
    }
    // Multiplying by the sign turns "-0" into -0, which SameNumber tells apart from 0.
    return digits ? sign * value : NAN;
}

bool SameNumber(double a, double b) {
    // Comparing bits separates 0 from -0, which == would treat as equal. NaNs are matched first
    // because their bits may differ.
    return (std::isnan(a) && std::isnan(b)) || std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

TEST_F(NumberTextTable, ParseFloatOverEveryPrefix) {
    const char* texts[] = {
        " \t-12.5e+3x", "+.75E-2;", "1.2.3", "  Infinityx", "-Infinity",
        "007.50",       "5e",       "-.e1",  "0.000001e6",  "123456789012345678901234567890",
        "\n9.9e-324"};
    int failed = 0;
    for (const char* full : texts) {
        const std::string text(full);
        // Starts at one character, so the empty text isn't covered by this loop.
        for (size_t n = 1; n <= text.size(); ++n) {
            const std::string prefix = text.substr(0, n);
            const double got = Number(Global("parseFloat", {S(prefix.c_str())}));
            const double want = ExpectedParseFloat(prefix);
            if (!SameNumber(got, want) && ++failed < 20)
                ADD_FAILURE() << "parseFloat('" << prefix << "'): " << Describe(got) << ", want "
                              << Describe(want);
        }
    }
    EXPECT_EQ(failed, 0);
}

TEST_F(NumberTextTable, ParseIntOverEveryPrefixAndRadix) {
    const char* texts[] = {"  -0x1fZ", "+777.9", "\t\r\n 1010 2", "zyx-", "-0", "0x", "12e3"};
    // The same text changes meaning with the radix: "12e3" is 1 in radix 2, 12 in radix 10 and
    // 4835 in radix 16, where e is a digit.
    const int radixes[] = {0, 2, 8, 10, 16, 36};
    int failed = 0;
    for (const char* full : texts) {
        const std::string text(full);
        for (size_t n = 1; n <= text.size(); ++n) {
            const std::string prefix = text.substr(0, n);
            for (int radix : radixes) {
                const double got = Number(Global("parseInt", {S(prefix.c_str()), I(radix)}));
                double want = ExpectedParseInt(prefix, radix);
                if (!SameNumber(got, want) && ++failed < 30)
                    ADD_FAILURE() << "parseInt('" << prefix << "', " << radix << "): " << Describe(got)
                                  << ", want " << Describe(want);
            }
        }
    }
    EXPECT_EQ(failed, 0);
}

} // namespace
