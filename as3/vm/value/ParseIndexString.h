// The numeric-name test of dictionaries and proxies: a property name such as "12" or "12.00" is
// taken as the number it spells. Locale-independent; any thread.
#pragma once

#include <cstddef>

namespace Rediduduv {

// True when text is not empty, starts with a decimal digit, continues with digits and is either
// all digits or has one '.' followed only by '0' characters; value is then the number.
bool ParseIndexString(const char* text, size_t length, double& value);

} // namespace Rediduduv
