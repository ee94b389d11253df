// ConditionVariable: letting go of the mutex at every depth, notification and time-outs.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "kernel/thread/ConditionVariable.h"
#include "kernel/thread/Mutex.h"

using namespace Rediduduv;

TEST(ConditionVariable, WaitReleasesARecursiveMutexAtEveryDepthAndRetakesIt) {
    Mutex mutex(true, false);
    ConditionVariable condition;
    std::atomic<bool> waiting{false};
    bool ready = false;
    bool result = false;
    int32_t depthSeen = 0;
    std::thread waiter([&] {
        mutex.Lock();
        mutex.Lock();
        mutex.Lock();
        waiting = true;
        while (!ready)
            result = condition.Wait(&mutex, -1);
        depthSeen = mutex.GetLockCount();
        mutex.Unlock();
        mutex.Unlock();
        mutex.Unlock();
    });
    while (!waiting)
        std::this_thread::yield();
    // Only possible when the waiter let go of all three levels.
    mutex.Lock();
    ready = true;
    condition.NotifyOne();
    mutex.Unlock();
    waiter.join();
    EXPECT_TRUE(result);
    EXPECT_EQ(depthSeen, 3);
    EXPECT_TRUE(mutex.IsSignaled());
}

TEST(ConditionVariable, WaitWithoutHoldingTheMutexFailsAtOnce) {
    Mutex mutex(true, false);
    ConditionVariable condition;
    EXPECT_FALSE(condition.Wait(&mutex, -1));
    EXPECT_FALSE(condition.Wait(nullptr, -1));
    mutex.Lock();
    std::thread other([&] { EXPECT_FALSE(condition.Wait(&mutex, -1)); });
    other.join();
    EXPECT_EQ(mutex.GetLockCount(), 1);
    mutex.Unlock();
}

TEST(ConditionVariable, TimedWaitTimesOutHoldingTheMutexAgain) {
    for (bool recursive : {true, false}) {
        Mutex mutex(recursive, false);
        ConditionVariable condition;
        mutex.Lock();
        EXPECT_FALSE(condition.Wait(&mutex, 10));
        EXPECT_TRUE(mutex.IsHeldByCurrentThread());
        EXPECT_EQ(mutex.GetLockCount(), 1);
        mutex.Unlock();
    }
}

TEST(ConditionVariable, NotifyOneWakesOneWaiterAndNotifyAllTheRest) {
    Mutex mutex(true, false);
    ConditionVariable condition;
    int waitingCount = 0;
    std::atomic<int> woken{0};
    auto wait = [&] {
        mutex.Lock();
        ++waitingCount;
        condition.Wait(&mutex, -1);
        mutex.Unlock();
        woken.fetch_add(1);
    };
    std::thread a(wait), b(wait);
    for (;;) {
        MutexLocker locker(&mutex);
        if (waitingCount == 2)
            break;
    }
    // Both are queued: each counted itself under the mutex before waiting.
    EXPECT_EQ(condition.CountWaiters(), 2u);
    condition.NotifyOne();
    while (woken.load() < 1)
        std::this_thread::yield();
    // The other is still queued, so nothing has woken it: a queued waiter's event is only set
    // by the notification that takes it off the queue.
    EXPECT_EQ(condition.CountWaiters(), 1u);
    EXPECT_EQ(woken.load(), 1);
    condition.NotifyAll();
    EXPECT_EQ(condition.CountWaiters(), 0u);
    a.join();
    b.join();
    EXPECT_EQ(woken.load(), 2);
}
