// The POSIX wait objects and clocks: semaphore limits, manual and auto-reset events.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/sys/Clock.h"
#include "platform/sys/Event.h"
#include "platform/sys/Semaphore.h"

using namespace Rediduduv::Platform;

// The arguments are the starting count and the maximum. The refused releases must leave the count
// alone: it is 2 afterwards, so exactly two waits succeed and the third finds nothing.
TEST(Semaphore, CountsUpToItsMaximum) {
    Semaphore semaphore(1, 2);
    EXPECT_EQ(semaphore.GetCount(), 1);
    EXPECT_TRUE(semaphore.Release(1));
    EXPECT_FALSE(semaphore.Release(1)); // would pass the maximum
    EXPECT_FALSE(semaphore.Release(0));
    EXPECT_EQ(semaphore.GetCount(), 2);
    EXPECT_TRUE(semaphore.Wait(0));
    EXPECT_TRUE(semaphore.Wait(-1));
    EXPECT_FALSE(semaphore.Wait(0));
    EXPECT_FALSE(semaphore.Wait(5));
    EXPECT_TRUE(semaphore.Release(2));
    EXPECT_EQ(semaphore.GetCount(), 2);
}

// Either thread may get there first: a release made before the wait is kept in the count, so the
// wait still succeeds. The final count of 0 shows that the wait used it up.
TEST(Semaphore, ReleaseWakesABlockedWaiter) {
    Semaphore semaphore(0, 1);
    std::thread releaser([&] { semaphore.Release(1); });
    EXPECT_TRUE(semaphore.Wait(5000));
    releaser.join();
    EXPECT_EQ(semaphore.GetCount(), 0);
}

TEST(Event, ManualResetStaysSetForEveryWaiter) {
    Event event(true, false);
    EXPECT_FALSE(event.Wait(0));
    event.Set();
    EXPECT_TRUE(event.Wait(0));
    EXPECT_TRUE(event.Wait(-1));
    EXPECT_TRUE(event.IsSet());
    event.Reset();
    EXPECT_FALSE(event.Wait(5));
}

TEST(Event, AutoResetReleasesOneWaitPerSet) {
    Event event(false, true);
    EXPECT_TRUE(event.Wait(0));
    EXPECT_FALSE(event.IsSet());
    EXPECT_FALSE(event.Wait(0));
    event.Set();
    event.Set(); // sets do not accumulate
    EXPECT_TRUE(event.Wait(0));
    EXPECT_FALSE(event.Wait(0));
}

// Covers both reset modes. The set may come before the wait begins, which is fine because the
// event stays set until a wait sees it. The join keeps `event` alive until the setter has finished
// with it.
TEST(Event, SetFromAnotherThreadEndsTheWait) {
    for (bool manual : {true, false}) {
        Event event(manual, false);
        std::thread setter([&] { event.Set(); });
        EXPECT_TRUE(event.Wait(5000));
        setter.join();
    }
}

TEST(Clock, CounterRunsAtOneMegahertzAlongTheMillisecondClock) {
    EXPECT_EQ(PerformanceFrequency(), 1000000);
    uint32_t ms = MillisecondClock();
    int64_t counter = PerformanceCounter();
    SleepMilliseconds(15);
    int64_t counterElapsed = PerformanceCounter() - counter;
    // Unsigned subtraction gives the right difference even if the 32-bit clock wraps between the
    // two reads.
    uint32_t msElapsed = MillisecondClock() - ms;
    EXPECT_GE(counterElapsed, 15000);
    // The upper bound is loose because a sleep can overrun on a busy machine.
    EXPECT_LT(counterElapsed, 5000000);
    // Both read one monotonic source, and the millisecond reads enclose the counter reads.
    EXPECT_GE(int64_t(msElapsed) + 1, counterElapsed / 1000);
}
