// Numeric property names: which strings pass and the number they give, under any C locale.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <string>

#include "as3/vm/value/ParseIndexString.h"

namespace Rediduduv {
namespace {

struct Case {
    const char* text;
    bool ok;
    double value;
};

const Case kCases[] = {
    {"12", true, 12},
    {"007", true, 7},
    {"12.00", true, 12},
    {"7.", true, 7},
    {"0", true, 0},
    {"4294967296", true, 4294967296.0},
    {"9007199254740993", true, 9007199254740992.0}, // rounded as a decimal literal would be
    {"12.5", false, 0},
    {"12.0.0", false, 0},
    {"1e3", false, 0},
    {"-1", false, 0},
    {"+1", false, 0},
    {" 1", false, 0},
    {"1 ", false, 0},
    {".0", false, 0},
    {"0x10", false, 0},
    {"", false, 0},
    {"12,00", false, 0},
};

void ExpectCases() {
    for (const Case& c : kCases) {
        double value = -1;
        EXPECT_EQ(ParseIndexString(c.text, std::strlen(c.text), value), c.ok) << "'" << c.text << "'";
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

TEST(ParseIndexString, AcceptsDigitsWithAnOptionalPointAndZeros) {
    ExpectCases();
    // The length bounds the text: what lies beyond it is not read.
    double value = 0;
    EXPECT_TRUE(ParseIndexString("12x", 2, value));
    EXPECT_EQ(value, 12);
    const std::string huge(400, '9');
    EXPECT_TRUE(ParseIndexString(huge.data(), huge.size(), value));
    EXPECT_TRUE(std::isinf(value));
}

TEST(ParseIndexString, IgnoresTheCLocale) {
    // Under a decimal-comma locale a parser that trusted the C library would stop at the '.' of
    // "12.00" and refuse it.
    const char* locales[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "de_DE"};
    bool found = false;
    for (const char* name : locales) {
        if (std::setlocale(LC_NUMERIC, name)) {
            found = true;
            ExpectCases();
            break;
        }
    }
    std::setlocale(LC_NUMERIC, "C");
    if (!found) {
        GTEST_SKIP() << "no locale with a decimal comma installed";
    }
}

} // namespace
} // namespace Rediduduv
