// The process-wide clocks over the platform's monotonic counter and millisecond clock.
#include "kernel/Timer.h"

#include "platform/sys/Clock.h"

namespace Rediduduv {

namespace {
std::atomic<int64_t> timerStartCount{0};
std::atomic<int64_t> timerFrequency{0};
MillisecondWrapCounter timerWrapCounter;
} // namespace

void Timer::Start() {
    CounterFrequency();
    timerStartCount.store(CounterNow());
}

void Timer::Stop() {}

int64_t Timer::MicrosecondsSinceStart() {
    int64_t elapsed = CounterNow() - timerStartCount.load(std::memory_order_relaxed);
    int64_t frequency = CounterFrequency();
    // Split so that elapsed x 1,000,000 is never formed: no overflow for any run time.
    return elapsed / frequency * 1000000 + elapsed % frequency * 1000000 / frequency;
}

int64_t Timer::CounterNow() {
    return Platform::PerformanceCounter();
}

int64_t Timer::CounterFrequency() {
    int64_t frequency = timerFrequency.load(std::memory_order_relaxed);
    if (frequency == 0) {
        frequency = Platform::PerformanceFrequency();
        timerFrequency.store(frequency, std::memory_order_relaxed);
    }
    return frequency;
}

int64_t Timer::MicrosecondsNow() {
    return int64_t(timerWrapCounter.Extend(&MillisecondsNow)) * 1000;
}

uint32_t Timer::MillisecondsNow() {
    return Platform::MillisecondClock();
}

} // namespace Rediduduv
