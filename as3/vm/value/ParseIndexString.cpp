// Numeric property names, read without the C library's locale.
#include "as3/vm/value/ParseIndexString.h"

#include <charconv>

namespace Rediduduv {

bool ParseIndexString(const char* text, size_t length, double& value) {
    size_t digits = 0;
    while (digits < length && text[digits] >= '0' && text[digits] <= '9')
        ++digits;
    if (digits == 0)
        return false;
    if (digits < length) {
        if (text[digits] != '.')
            return false;
        for (size_t i = digits + 1; i < length; ++i) {
            if (text[i] != '0')
                return false;
        }
    }
    // Only the digits before the point carry the value; from_chars rounds them correctly and
    // never looks at the locale.
    double parsed = 0.0;
    std::from_chars_result r = std::from_chars(text, text + digits, parsed, std::chars_format::fixed);
    if (r.ec == std::errc::result_out_of_range)
        parsed = __builtin_huge_val();
    value = parsed;
    return true;
}

} // namespace Rediduduv
