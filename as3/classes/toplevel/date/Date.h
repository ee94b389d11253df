// Calendar arithmetic of script dates on time values (milliseconds since the epoch, UTC, NaN
// for an invalid date): time clip, years, months, weekdays, day and time making, the daylight
// offset, the field records the setters rebuild times from, text parsing and formatting.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Rediduduv {
namespace AS3 {

class AS3Value;
class VM;

struct Date {
    static constexpr double kMsPerDay = 8.64e7;
    static constexpr double kMsPerHour = 3600000.0;
    static constexpr double kMsPerMinute = 60000.0;
    static constexpr double kMsPerSecond = 1000.0;
    static constexpr double kMaxTime = 8.64e15;

    static const char* const kDayNames[7];
    static const char* const kMonthNames[12];

    // NaN, infinities and magnitudes above 8.64e15 give NaN; others are truncated toward zero.
    static double TimeClip(double t);
    static double DayFromYear(double year);
    static bool IsLeapYear(double year);
    static double YearFromTime(double t);
    static double MonthFromTime(double t);
    static double DateFromTime(double t);
    static double WeekDay(double t);
    // Floor modulo: the result has the sign of the modulus.
    static double Mod(double a, double b);
    // Days from the epoch of the date; NaN when a part is not finite.
    static double MakeDay(double year, double month, double date);
    static double MakeTime(double hours, double minutes, double seconds, double ms);
    // The daylight adjustment in force at t: 3600000 or 0.
    static int32_t DaylightOffset(double t);
    // The UTC time of a local time value under the standard offset: the daylight offset in force
    // at the result goes into *dstOut. Not clipped.
    static double LocalToUtc(double local, int32_t tzOffset, int32_t* dstOut);

    // Year, month, date (default 1), hours, minutes, seconds, milliseconds (default 0), each
    // converted with ToNumber; years 0 to 99 mean 1900 to 1999. Local when dstOut is given:
    // the local time becomes UTC with the offsets in force. False with the conversion's
    // exception pending.
    static bool MakeTimeFromArgs(uint32_t argc, const AS3Value* argv, int32_t tzOffset, int32_t* dstOut,
                                 double& out);

    // The time value of a date text; a text without a zone is local time under tzOffset and the
    // daylight offset in force at it. NaN when the text does not parse.
    static double Parse(const char* text, size_t length, int32_t tzOffset);

    // The parser's word test: 1 month (index), 2 day name (index), 3 "GMT", 4 "UTC", 5 "AM",
    // 6 "PM", 0 any other word.
    static int ClassifyWord(const char* chars, size_t length, int* index);

    // Writes the text of t and answers its length (at most size - 1; size above 0).
    static size_t Format(char* buffer, size_t size, double t, int32_t tzOffset, int32_t dstOffset,
                         bool datePart, bool timePart, bool utc);
};

// Year, month, date and the time within the day of a time value.
struct DateDayFields {
    double year = 0, month = 0, date = 0, timeInDay = 0;

    // Fields of t, or of local time when dstOffset is given (it receives the offset in force).
    void Fill(double t, int32_t tzOffset = 0, int32_t* dstOffset = nullptr);
    // The time value of the fields: local when dstOffset is given (it receives the offset in
    // force at the new time). Clipped.
    double ToTime(int32_t tzOffset = 0, int32_t* dstOffset = nullptr) const;
};

// Hours, minutes, seconds, milliseconds and the day number of a time value.
struct DateTimeFields {
    double hours = 0, minutes = 0, seconds = 0, ms = 0, day = 0;

    void Fill(double t, int32_t tzOffset = 0, int32_t* dstOffset = nullptr);
    double ToTime(int32_t tzOffset = 0, int32_t* dstOffset = nullptr) const;
    double& operator[](int index) {
        return index == 0 ? hours : index == 1 ? minutes : index == 2 ? seconds : ms;
    }
};

} // namespace AS3
} // namespace Rediduduv
