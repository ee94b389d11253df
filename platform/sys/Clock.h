// The system clocks: a monotonic performance counter at 1 MHz (microsecond arithmetic on it
// cannot overflow for millennia) and a monotonic millisecond clock that wraps at 2^32.
#pragma once

#include <cstdint>

namespace Rediduduv::Platform {

// Microseconds on the monotonic clock; any thread.
int64_t PerformanceCounter();
// Counts per second of PerformanceCounter: always 1,000,000.
int64_t PerformanceFrequency();
// Milliseconds on the monotonic clock, truncated to 32 bits (wraps after about 49.7 days).
uint32_t MillisecondClock();
// Gives up the processor for at least the given time (0 just yields).
void SleepMilliseconds(uint32_t milliseconds);

} // namespace Rediduduv::Platform
