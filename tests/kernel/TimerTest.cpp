// Timer: units, monotonic clocks and the wrap of the millisecond clock.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "kernel/Timer.h"

using namespace Rediduduv;

TEST(Timer, WrapCounterCarriesAcrossTheMillisecondWrap) {
    MillisecondWrapCounter counter;
    const uint64_t wrap = uint64_t(1) << 32;
    struct Step {
        uint32_t reading;
        uint64_t expected;
    };
    // One counter takes the readings in order, and a reading below the last one means a wrap.
    // After 4294967280 comes 16, which adds 2^32; the repeated 16 adds nothing; 3 after 1000 adds
    // a second 2^32.
    const Step steps[] = {
        {5, 5},
        {uint32_t(wrap - 16), wrap - 16},
        {16, wrap + 16},
        {16, wrap + 16},
        {1000, wrap + 1000},
        {3, 2 * wrap + 3},
    };
    for (const Step& step : steps)
        EXPECT_EQ(counter.Extend([&] { return step.reading; }), step.expected) << step.reading;
}

TEST(Timer, StartsNearZeroAndCountsMicroseconds) {
    // A count is one microsecond, which lets the 20 ms sleep below be checked as 20000 counts.
    EXPECT_EQ(Timer::CounterFrequency(), 1000000);
    Timer::Start();
    int64_t first = Timer::MicrosecondsSinceStart();
    EXPECT_GE(first, 0);
    EXPECT_LT(first, 50000);

    int64_t counterBefore = Timer::CounterNow();
    uint32_t msBefore = Timer::MillisecondsNow();
    int64_t usBefore = Timer::MicrosecondsNow();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Only lower bounds are checked, since a sleep may last longer than asked on a busy machine.
    EXPECT_GE(Timer::MicrosecondsSinceStart() - first, 20000);
    EXPECT_GE(Timer::CounterNow() - counterBefore, 20000);
    EXPECT_GE(Timer::MillisecondsNow() - msBefore, 20u);
    // This clock moves in whole milliseconds, as the next check shows, so the bound allows one
    // tick less than the sleep.
    EXPECT_GE(Timer::MicrosecondsNow() - usBefore, 19000);
    EXPECT_EQ(Timer::MicrosecondsNow() % 1000, 0);
}

TEST(Timer, ClocksNeverGoBackAcrossThreads) {
    std::vector<std::thread> threads;
    std::atomic<bool> backwards{false};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            int64_t lastUs = Timer::MicrosecondsNow();
            int64_t lastSinceStart = Timer::MicrosecondsSinceStart();
            for (int i = 0; i < 20000; ++i) {
                int64_t us = Timer::MicrosecondsNow();
                int64_t sinceStart = Timer::MicrosecondsSinceStart();
                // Each thread compares with its own previous readings only. Equal readings pass,
                // as 20000 quick turns often see the same millisecond.
                if (us < lastUs || sinceStart < lastSinceStart)
                    backwards = true;
                lastUs = us;
                lastSinceStart = sinceStart;
            }
        });
    }
    // The threads hold references to the flag, so they must end before it is read and goes out of
    // scope.
    for (auto& thread : threads)
        thread.join();
    EXPECT_FALSE(backwards.load());
}
