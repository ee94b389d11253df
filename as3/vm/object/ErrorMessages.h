// The one table of the texts that go with the machine's and the class library's error ids
// ("Cannot access a property or method of a null object reference." for 1009), with %1, %2 ...
// where the raising code fills in names and counts.
#pragma once

#include <cstdint>

namespace Rediduduv {
namespace AS3 {

// The text of an error id, or null when the table has none.
const char* FindErrorMessage(int32_t id);

// How many arguments (%1 .. %9) the text of an id takes; 0 for an id without text.
uint32_t CountErrorMessageArguments(int32_t id);

} // namespace AS3
} // namespace Rediduduv
