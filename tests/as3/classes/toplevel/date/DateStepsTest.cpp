// Date walked against the language (15.9): MakeDay and MakeTime with overflowing and fractional
// fields, TimeClip at its bounds, the setters with NaN and missing arguments, the field getters of
// negative times.
#include "tests/as3/classes/toplevel/StepsFixture.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;

namespace {

using F = Test::StepsFixture;
// Runs a table in which each row holds a label, a function that works through the language's own
// calls, and the answer written as text. The rows reach the virtual machine through the fixture
// reference they are handed, so the functions capture nothing. Each row that needs a date builds
// its own, so no row depends on what an earlier one left behind.
class DateSteps : public F {};

// Date.parse of the text the form method writes for the time t.
AS3Value ReadBack(F& w, double t, const char* form) {
    // Gives t back only when t is a whole second, because the text forms write no milliseconds.
    // The times passed in are whole days, such as -62198755200000, so nothing is lost on the way.
    return w.Call(w.ClassValue("Date"), "parse", {w.Call(w.Construct("Date", {F::N(t)}), form)});
}
// The callers put UTC or a GMT offset in the text, which keeps the answer independent of the
// machine's zone.
AS3Value Parse(F& w, const char* text) {
    return w.Call(w.ClassValue("Date"), "parse", {w.S(text)});
}

// Expected values from 15.9.1 and 15.9.5 by hand (UTC throughout: no zone in the answers).
TEST_F(DateSteps, UtcFieldsAndSetters) {
    Check({
        {"UTC month overflow",
         [](F& w) {
             // Month 13 counts from January 2000 as 0, so it is February 2001: 978307200000 for 1
             // January plus 31 days of 86400000 gives 980985600000.
             return w.Call(w.ClassValue("Date"), "UTC", {w.I(2000), w.I(13), w.I(1)});
         },
         "980985600000"},
        {"UTC month -1",
         [](F& w) {
             // Month -1 is the month before January 2000: 946684800000 less the 31 days of
             // December is 944006400000.
             return w.Call(w.ClassValue("Date"), "UTC", {w.I(2000), w.I(-1), w.I(1)});
         },
         "944006400000"},
        {"UTC 2-digit",
         [](F& w) {
             // A year from 0 to 99 means 1900 plus that year, so 99 is 1999. The day is left out
             // and counts as 1.
             return w.Call(w.ClassValue("Date"), "UTC", {w.I(99), w.I(0)});
         },
         "915148800000"},
        {"UTC max",
         [](F& w) {
             // The whole time is carried by the milliseconds field, so that field must not be
             // limited to 0..999. The sum lands exactly on the largest time a date can hold, which
             // is still valid.
             return w.Call(w.ClassValue("Date"), "UTC",
                           {w.I(1970), w.I(0), w.I(1), w.I(0), w.I(0), w.I(0), w.N(8.64e15)});
         },
         "8640000000000000"},
        {"UTC past max",
         [](F& w) {
             // 8.64e15 + 1 is below 2^53, so the double holds it exactly and the row really tests
             // one millisecond past the limit.
             return w.Call(w.ClassValue("Date"), "UTC",
                           {w.I(1970), w.I(0), w.I(1), w.I(0), w.I(0), w.I(0), w.N(8.64e15 + 1)});
         },
         "NaN"},
        {"UTC frac ms",
         [](F& w) {
             // Each field is cut to a whole number before it is used, so 0.9 adds nothing.
             return w.Call(w.ClassValue("Date"), "UTC",
                           {w.I(1970), w.I(0), w.I(1), w.I(0), w.I(0), w.I(0), w.N(0.9)});
         },
         "0"},
        {"UTC frac day",
         [](F& w) {
             // Day 2.7 is cut to 2, one day after the epoch. Keeping the fraction would give 2.7 -
             // 1 = 1.7 days instead.
             return w.Call(w.ClassValue("Date"), "UTC", {w.I(1970), w.I(0), w.N(2.7)});
         },
         "86400000"},
        {"UTC NaN hour",
         [](F& w) {
             // One field that is not a number spoils the whole result, even when the others are
             // valid.
             return w.Call(w.ClassValue("Date"), "UTC", {w.I(1970), w.I(0), w.I(1), w.N(NAN)});
         },
         "NaN"},
        {"UTC inf",
         [](F& w) {
             return w.Call(w.ClassValue("Date"), "UTC", {w.N(INFINITY), w.I(0)});
         },
         "NaN"},
        {"new Date past max", [](F& w) { return w.Call(w.Construct("Date", {w.N(8.64e15 + 1)}), "getTime"); },
         "NaN"},
        {"new Date frac", [](F& w) { return w.Call(w.Construct("Date", {w.N(1.7)}), "getTime"); }, "1"},
        {"new Date -frac", [](F& w) { return w.Call(w.Construct("Date", {w.N(-1.7)}), "getTime"); }, "-1"},
        {"setUTCMonth 31",
         [](F& w) {
             // The start is 31 January 2000. Setting only the month keeps day 31, and since
             // February 2000 has 29 days the date runs on to 2 March.
             AS3Value d = w.Construct("Date", {w.N(949276800000.0)});
             w.Call(d, "setUTCMonth", {w.I(1)});
             return w.Call(d, "getTime");
         },
         "951955200000"},
        {"setUTCMinutes NaN",
         [](F& w) {
             // The NaN is stored as the time, and the setter returns the new time, so the date is
             // invalid from here on.
             AS3Value d = w.Construct("Date", {w.N(0)});
             return w.Call(d, "setUTCMinutes", {w.N(NAN)});
         },
         "NaN"},
        // with no argument nothing changes
        {"setUTCHours none",
         [](F& w) {
             // Unlike setTime below, a field setter without arguments leaves the time alone
             // instead of reading a missing value as NaN.
             AS3Value d = w.Construct("Date", {w.N(0)});
             return w.Call(d, "setUTCHours", {});
         },
         "0"},
        {"setUTCSeconds with ms",
         [](F& w) {
             // Seconds past 59 carry into the minutes, and the optional second argument sets the
             // milliseconds: 61 * 1000 + 5 = 61005.
             AS3Value d = w.Construct("Date", {w.N(0)});
             return w.Call(d, "setUTCSeconds", {w.I(61), w.I(5)});
         },
         "61005"},
        {"setUTCFullYear on NaN",
         [](F& w) {
             // The year setter can revive an invalid date. It starts from time 0, so month and day
             // come from 1 January and the result is the start of 2000.
             AS3Value d = w.Construct("Date", {w.N(NAN)});
             return w.Call(d, "setUTCFullYear", {w.I(2000)});
         },
         "946684800000"},
        // local: from the local midnight of 1 January 1970, so the same as new Date(2000, 5, 1)
        {"setFullYear on NaN",
         [](F& w) {
             // Both dates are read in the machine's zone, so subtracting them removes its offset.
             // If the date stayed invalid the difference would be NaN, and the row would fail as
             // well.
             AS3Value d = w.Construct("Date", {w.N(NAN)});
             w.Call(d, "setFullYear", {w.I(2000), w.I(5)});
             AS3Value same = w.Construct("Date", {w.I(2000), w.I(5), w.I(1)});
             return w.N(w.Number(w.Call(d, "getTime")) - w.Number(w.Call(same, "getTime")));
         },
         "0"},
        {"setUTCMonth on NaN",
         [](F& w) {
             // Only the year setters restart from time 0. With the month there is no year to build
             // on, so the date stays invalid.
             AS3Value d = w.Construct("Date", {w.N(NAN)});
             return w.Call(d, "setUTCMonth", {w.I(1)});
         },
         "NaN"},
        {"setTime frac",
         [](F& w) {
             AS3Value d = w.Construct("Date", {w.N(0)});
             return w.Call(d, "setTime", {w.N(5.9)});
         },
         "5"},
        {"setTime str",
         [](F& w) {
             // The argument goes through number conversion, so the text 7 sets the time to 7 and
             // is not parsed as a date.
             AS3Value d = w.Construct("Date", {w.N(0)});
             return w.Call(d, "setTime", {w.S("7")});
         },
         "7"},
        {"setTime none",
         [](F& w) {
             // A missing argument counts as undefined, which converts to NaN.
             AS3Value d = w.Construct("Date", {w.N(0)});
             return w.Call(d, "setTime", {});
         },
         "NaN"},
        {"setUTCDate overflow",
         [](F& w) {
             // Day 32 of January is 1 February, 31 days after the epoch: 31 * 86400000 =
             // 2678400000.
             AS3Value d = w.Construct("Date", {w.N(0)});
             return w.Call(d, "setUTCDate", {w.I(32)});
         },
         "2678400000"},
        {"setUTCMilliseconds big",
         [](F& w) {
             // 1e20 is finite, but far beyond 8.64e15, so the range check on the finished time
             // turns it into NaN.
             AS3Value d = w.Construct("Date", {w.N(0)});
             return w.Call(d, "setUTCMilliseconds", {w.N(1e20)});
         },
         "NaN"},
        {"getUTCDay neg", [](F& w) { return w.Call(w.Construct("Date", {w.N(-1)}), "getUTCDay"); }, "3"},
        {"getUTCFullYear neg", [](F& w) { return w.Call(w.Construct("Date", {w.N(-1)}), "getUTCFullYear"); },
         "1969"},
        {"getUTCMonth far",
         [](F& w) { return w.Call(w.Construct("Date", {w.N(-8.64e15)}), "getUTCFullYear"); }, "-271821"},
        {"getUTCMonth far2", [](F& w) { return w.Call(w.Construct("Date", {w.N(-8.64e15)}), "getUTCMonth"); },
         "3"},
        {"getUTCDate far", [](F& w) { return w.Call(w.Construct("Date", {w.N(-8.64e15)}), "getUTCDate"); },
         "20"},
        {"parse UTC string",
         [](F& w) {
             // The offset stands before the year here, the order toString writes, so the parser
             // has to take the year after the zone.
             return w.Call(w.ClassValue("Date"), "parse", {w.S("Thu Jan 1 00:00:00 GMT+0000 1970")});
         },
         "0"},
        {"parse junk", [](F& w) { return w.Call(w.ClassValue("Date"), "parse", {w.S("junk")}); }, "NaN"},
        // 15.9.4.2: parse reads back what toString and toUTCString write, in any zone
        {"toString read back", [](F& w) { return ReadBack(w, 0, "toString"); }, "0"},
        {"toUTCString read back", [](F& w) { return ReadBack(w, 0, "toUTCString"); }, "0"},
        {"year -1 read back", [](F& w) { return ReadBack(w, -62198755200000.0, "toString"); },
         "-62198755200000"},
        {"year -1 UTC read back", [](F& w) { return ReadBack(w, -62198755200000.0, "toUTCString"); },
         "-62198755200000"},
        {"last time read back", [](F& w) { return ReadBack(w, 8.64e15, "toString"); }, "8640000000000000"},
        {"first time read back", [](F& w) { return ReadBack(w, -8.64e15, "toUTCString"); },
         "-8640000000000000"},
        {"invalid date text", [](F& w) { return w.Call(w.Construct("Date", {w.N(NAN)}), "toString"); },
         "Invalid Date"},
        // the slash forms: month/date/year, and year/month/date when the first number is no day
        {"parse m/d/y", [](F& w) { return Parse(w, "1/2/2001 UTC"); }, "978393600000"},
        {"parse y/m/d", [](F& w) { return Parse(w, "2001/01/02 UTC"); }, "978393600000"},
        {"parse y/m/d time", [](F& w) { return Parse(w, "2001/1/2 13:30:15 UTC"); }, "978442215000"},
        {"parse month name", [](F& w) { return Parse(w, "Jan 2 2001 UTC"); }, "978393600000"},
        {"parse PM", [](F& w) { return Parse(w, "Jan 2 2001 1:00 PM UTC"); }, "978440400000"},
        {"parse 12 AM", [](F& w) { return Parse(w, "Jan 2 2001 12:00 AM UTC"); }, "978393600000"},
        {"parse a zone", [](F& w) { return Parse(w, "Tue Jan 2 00:00:00 GMT-0800 2001"); }, "978422400000"},
        {"parse undefined", [](F& w) { return w.Call(w.ClassValue("Date"), "parse", {AS3Value()}); }, "NaN"},
    });
}

} // namespace
