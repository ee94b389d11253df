// Calendar time of the system: the wall clock in milliseconds and the local zone as the C
// library's POSIX zone rules give it (TZ), with no locale dependence. Any thread.
#pragma once

#include <cstdint>

namespace Rediduduv::Platform {

struct LocalClockReading {
    double milliseconds;      // since 1970-01-01 00:00:00 UTC
    int32_t zoneOffsetMs;     // standard offset of local time, east positive
    int32_t daylightOffsetMs; // 3600000 while daylight saving is in effect, else 0
};

// The wall clock now with the zone's standard offset and the daylight flag in force now.
LocalClockReading ReadLocalClock();
// The standard offset of the local zone (east positive) in milliseconds.
int32_t StandardZoneOffsetMs();
// 3600000 when daylight saving is in effect at the time value (milliseconds since the epoch),
// else 0; 0 for NaN, times out of the system's range and conversion failures.
int32_t DaylightOffsetMs(double milliseconds);

} // namespace Rediduduv::Platform
