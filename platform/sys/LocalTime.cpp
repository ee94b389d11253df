// The local-time services over POSIX: clock_gettime, tzset and localtime_r.
#include "platform/sys/LocalTime.h"

#include <cmath>
#include <ctime>

namespace Rediduduv::Platform {

namespace {

// The zone rules are read again each time: a process (or a test) may change TZ.
bool LocalFields(time_t seconds, struct tm& out) {
    tzset();
    return localtime_r(&seconds, &out) != nullptr;
}

// The standard offset from a converted time: its offset less the daylight hour when in force.
int32_t StandardOffsetOf(const struct tm& fields) {
    long offset = fields.tm_gmtoff - (fields.tm_isdst > 0 ? 3600 : 0);
    return int32_t(offset * 1000);
}

} // namespace

LocalClockReading ReadLocalClock() {
    struct timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    LocalClockReading reading{double(now.tv_sec) * 1000.0 + double(now.tv_nsec / 1000000), 0, 0};
    struct tm fields = {};
    if (LocalFields(now.tv_sec, fields)) {
        reading.zoneOffsetMs = StandardOffsetOf(fields);
        reading.daylightOffsetMs = fields.tm_isdst > 0 ? 3600000 : 0;
    }
    return reading;
}

int32_t StandardZoneOffsetMs() {
    struct timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    struct tm fields = {};
    return LocalFields(now.tv_sec, fields) ? StandardOffsetOf(fields) : 0;
}

int32_t DaylightOffsetMs(double milliseconds) {
    // Beyond about +-2.9e11 years time_t conversions fail anyway; valid dates stay far inside.
    if (!std::isfinite(milliseconds) || std::fabs(milliseconds) > 8.64e15)
        return 0;
    struct tm fields = {};
    if (!LocalFields(time_t(std::floor(milliseconds / 1000.0)), fields))
        return 0;
    return fields.tm_isdst > 0 ? 3600000 : 0;
}

} // namespace Rediduduv::Platform
