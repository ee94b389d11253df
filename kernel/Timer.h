// Process-wide clocks: microseconds since kernel start, the raw performance counter, a
// wrap-safe microsecond clock over the 32-bit millisecond clock, and that millisecond clock.
// Every function may be called from any thread, also before Start and after Stop.
#pragma once

#include <atomic>
#include <cstdint>

namespace Rediduduv {

// Extends a wrapping 32-bit millisecond reading to 64 bits by counting the wraps. Lock-free:
// the clock is read after the last state is loaded, so a concurrent caller's newer reading
// is never mistaken for a wrap. Correct as long as it is called at least once per wrap.
class MillisecondWrapCounter {
public:
    template <class ReadClock> uint64_t Extend(ReadClock readClock) {
        uint64_t state = state_.load();
        for (;;) {
            uint32_t ms = readClock();
            uint64_t wraps = state >> 32;
            if (ms < uint32_t(state))
                ++wraps;
            uint64_t next = (wraps << 32) | ms;
            if (state_.compare_exchange_weak(state, next))
                return next;
        }
    }

private:
    std::atomic<uint64_t> state_{0}; // wrap count << 32 | last reading
};

class Timer {
public:
    // Records the start count; later calls start the count again.
    static void Start();
    static void Stop();

    // (counter now - start count) in microseconds; counts from the counter's origin before Start.
    static int64_t MicrosecondsSinceStart();
    static int64_t CounterNow();
    static int64_t CounterFrequency();
    // Monotonic across the 32-bit wrap of the millisecond clock; 1 ms resolution.
    static int64_t MicrosecondsNow();
    // 32-bit milliseconds, wrapping after about 49.7 days.
    static uint32_t MillisecondsNow();
};

} // namespace Rediduduv
