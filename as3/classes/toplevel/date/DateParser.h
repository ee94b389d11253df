// The grammar of date texts: words (month and day names, "GMT+hhmm", "UTC", "AM"/"PM"),
// numbers as times (h:m:s), m/d/y, dates and years, separated by blanks, commas and dashes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Rediduduv {
namespace AS3 {

struct DateParseResult {
    double year = 0, month = 0, date = 0, hours = 0, minutes = 0, seconds = 0;
    int32_t offsetMs = 0; // the text's zone, east positive
    bool hasZone = false;
};

struct DateParser {
    // False when the text is not a date (year, month and date are required).
    static bool Parse(const char* text, size_t length, DateParseResult& out);
};

} // namespace AS3
} // namespace Rediduduv
