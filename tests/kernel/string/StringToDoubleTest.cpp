// Number parsing with '.' as the decimal point in every locale.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "kernel/string/StringToDouble.h"

using namespace Rediduduv;

// Checks the parsed value and the end pointer, which must land on the first character not used,
// inside the caller's own text. The second test repeats this under a locale with a decimal comma
// and puts the old locale back before checking.
TEST(StringToDouble, ParsesAndReportsTheEnd) {
    const char* text = "1.5e3xyz";
    const char* end = nullptr;
    EXPECT_DOUBLE_EQ(StringToDouble(text, &end), 1500.0);
    EXPECT_EQ(end, text + 5);
    const char* none = "abc";
    // With no number at the start, the value is 0 and the end stays at the start of the text.
    EXPECT_DOUBLE_EQ(StringToDouble(none, &end), 0.0);
    EXPECT_EQ(end, none);
    EXPECT_DOUBLE_EQ(StringToDouble("-0.25", nullptr), -0.25);
    EXPECT_DOUBLE_EQ(StringToDouble(nullptr, &end), 0.0);
}

TEST(StringToDouble, IgnoresACommaLocale) {
    const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"};
    // The name is copied because later setlocale calls may overwrite the returned text.
    std::string saved = setlocale(LC_NUMERIC, nullptr);
    const char* found = nullptr;
    for (const char* name : names) {
        if (setlocale(LC_NUMERIC, name)) {
            found = name;
            break;
        }
    }
    ASSERT_NE(found, nullptr) << "no locale with a decimal comma: scripts/setup.sh installs de_DE.UTF-8";
    // The number is 404 characters long, so the end must be found at the exclamation mark even for
    // long input.
    std::string longText = "3.25" + std::string(400, '0') + "!";
    const char* text = longText.c_str();
    const char* end = nullptr;
    double value = StringToDouble(text, &end);
    const char* shortText = "2.5x";
    const char* shortEnd = nullptr;
    double shortValue = StringToDouble(shortText, &shortEnd);
    setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_DOUBLE_EQ(value, 3.25);
    EXPECT_EQ(end, text + longText.size() - 1); // points into the caller's text
    EXPECT_DOUBLE_EQ(shortValue, 2.5);
    EXPECT_EQ(shortEnd, shortText + 3);
}
