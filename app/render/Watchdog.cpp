// The watchdog loop, its system clock and its fatal stall report.
#include "app/render/Watchdog.h"

#include <cstdio>
#include <cstdlib>

#include "kernel/thread/Atomic.h"
#include "kernel/thread/Thread.h"
#include "kernel/Timer.h"

namespace Rediduduv::Platform {

namespace {

// Counts the checks in a row that find the shared word not set to satisfied, and hands a formatted
// message to the stall handler once the limit is reached. Run clears the word at each check, then
// waits out a period through its clock, in short steps so that a stop is noticed early. A null
// clock or handler given to the constructor is replaced by the system clock or the aborting report
// defined here.
class WatchdogSystemClock : public Watchdog::Clock {
public:
    uint32_t NowMs() override { return Timer::MillisecondsNow(); }
    void SleepMs(uint32_t ms) override { ThreadSleep(ms); }
};

} // namespace

Watchdog::Clock* Watchdog::GetSystemClock() {
    static WatchdogSystemClock clock;
    return &clock;
}

void Watchdog::AbortOnStall(const char* message, void*) {
    std::fputs(message, stderr);
    std::fflush(stderr);
    std::abort();
}

Watchdog::Watchdog(volatile int32_t* word, Clock* clock, StallHandler handler, void* userData)
    : word_(word), clock_(clock ? clock : GetSystemClock()), handler_(handler ? handler : &AbortOnStall),
      userData_(userData) {}

void Watchdog::FormatStallMessage(char* out, uint32_t size, uint32_t misses) {
    std::snprintf(out, size, "Watchdog thread unsatisfied for too long (for %d seconds)\n",
                  int(misses * (kPeriodMs / 1000)));
}

int32_t Watchdog::Run() {
    uint32_t misses = 0;
    while (AtomicLoad(word_) != kWordStop) {
        // The exchange only replaces a satisfied word: a stop stored between the load and the
        // exchange makes it fail, where a plain store of idle would erase the stop.
        if (AtomicLoad(word_) == kWordSatisfied && AtomicCompareExchange(word_, kWordSatisfied, kWordIdle))
            misses = 0;
        else
            ++misses;
        if (misses >= kMaxMisses && AtomicLoad(word_) != kWordStop) {
            char message[128];
            FormatStallMessage(message, sizeof(message), misses);
            handler_(message, userData_);
            return 1;
        }
        uint32_t start = clock_->NowMs();
        // Unsigned subtraction stays right when the millisecond counter wraps: from 0xFFFFFF00 to
        // 0x100 it gives 512.
        while (clock_->NowMs() - start < kPeriodMs && AtomicLoad(word_) != kWordStop)
            clock_->SleepMs(kStepMs);
    }
    return 0;
}

int32_t Watchdog::ThreadMain(Thread*, void* watchdog) {
    return static_cast<Watchdog*>(watchdog)->Run();
}

} // namespace Rediduduv::Platform
