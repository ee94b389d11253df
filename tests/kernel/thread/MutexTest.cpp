// Mutex ownership and recursion, wait handlers, Waitable::Wait and the acquire interfaces.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "kernel/thread/Mutex.h"

using namespace Rediduduv;

namespace {

struct HandlerLog {
    std::vector<int> calls;
};

// data must point to a pair that is still alive: the number in it, not the function, tells the
// handlers apart in the log.
void RecordCall(void* data) {
    auto* slot = static_cast<std::pair<HandlerLog*, int>*>(data);
    slot->first->calls.push_back(slot->second);
}

// Runs fn on another thread and waits for it.
template <class Fn> void OnOtherThread(Fn fn) {
    // The join orders fn's writes before whatever the caller reads next, so a test can get a plain
    // bool back by reference.
    std::thread thread(fn);
    thread.join();
}

} // namespace

TEST(Mutex, RecursiveMutexCountsItsOwnersLevels) {
    Mutex mutex(true, false);
    EXPECT_TRUE(mutex.IsSignaled());
    ASSERT_TRUE(mutex.Lock());
    ASSERT_TRUE(mutex.Lock());
    ASSERT_TRUE(mutex.TryLock());
    EXPECT_EQ(mutex.GetLockCount(), 3);
    EXPECT_FALSE(mutex.IsSignaled());
    OnOtherThread([&] {
        EXPECT_FALSE(mutex.TryLock());
        EXPECT_FALSE(mutex.Unlock()); // not the owner: nothing changes
    });
    EXPECT_EQ(mutex.GetLockCount(), 3);
    // Three levels need three unlocks: the count goes 3, 2, 1, 0, and the mutex is signalled again
    // only at 0.
    EXPECT_TRUE(mutex.Unlock());
    EXPECT_TRUE(mutex.Unlock());
    EXPECT_TRUE(mutex.Unlock());
    EXPECT_TRUE(mutex.IsSignaled());
    EXPECT_FALSE(mutex.Unlock()); // not locked any more
    OnOtherThread([&] {
        EXPECT_TRUE(mutex.TryLock());
        EXPECT_TRUE(mutex.Unlock());
    });
}

TEST(Mutex, NonRecursiveMutexIsASemaphoreOfOne) {
    Mutex mutex(false, false);
    ASSERT_TRUE(mutex.Lock());
    EXPECT_FALSE(mutex.TryLock()); // not even its holder may enter twice
    // Without recursion no owner is checked: a thread that never locked the mutex can free it. A
    // second unlock of the free mutex is still refused.
    OnOtherThread([&] { EXPECT_TRUE(mutex.Unlock()); });
    EXPECT_TRUE(mutex.IsSignaled());
    EXPECT_FALSE(mutex.Unlock());
    EXPECT_TRUE(mutex.TryLock());
    EXPECT_TRUE(mutex.Unlock());
}

TEST(Mutex, ExcludesOtherThreads) {
    for (bool recursive : {true, false}) {
        Mutex mutex(recursive, false);
        // Deliberately not atomic: if two threads were ever inside together, an increment could be
        // lost and the total fall short of 4 * 2000 = 8000.
        long counter = 0;
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&] {
                for (int i = 0; i < 2000; ++i) {
                    MutexLocker locker(&mutex);
                    ++counter;
                }
            });
        }
        for (auto& thread : threads)
            thread.join();
        EXPECT_EQ(counter, 8000) << "recursive " << recursive;
    }
}

TEST(Mutex, LastUnlockCallsTheWaitHandlersInOrder) {
    Mutex mutex(true, true);
    HandlerLog log;
    std::pair<HandlerLog*, int> first{&log, 1}, second{&log, 2};
    ASSERT_TRUE(mutex.AddWaitHandler(&RecordCall, &first));
    ASSERT_TRUE(mutex.AddWaitHandler(&RecordCall, &second));
    mutex.Lock();
    mutex.Lock();
    // This takes the count from 2 to 1, so the mutex is still held and no handler may run yet.
    mutex.Unlock();
    EXPECT_TRUE(log.calls.empty());
    mutex.Unlock();
    EXPECT_EQ(log.calls, (std::vector<int>{1, 2}));

    // Both entries share one function, so removal has to match the data pointer as well; matching
    // the function alone could drop the second handler.
    EXPECT_TRUE(mutex.RemoveWaitHandler(&RecordCall, &first));
    EXPECT_FALSE(mutex.RemoveWaitHandler(&RecordCall, &first));
    log.calls.clear();
    mutex.Lock();
    mutex.Unlock();
    EXPECT_EQ(log.calls, (std::vector<int>{2}));
    EXPECT_TRUE(mutex.RemoveWaitHandler(&RecordCall, &second));
    log.calls.clear();
    mutex.Lock();
    mutex.Unlock();
    EXPECT_TRUE(log.calls.empty());
}

TEST(Mutex, ManyHandlersAreAllCalled) {
    Mutex mutex(true, true);
    HandlerLog log;
    std::vector<std::pair<HandlerLog*, int>> slots;
    // All slots are built before any address is handed out: a later emplace_back could move the
    // elements and leave the handlers with dangling pointers.
    for (int i = 0; i < 40; ++i)
        slots.emplace_back(&log, i);
    for (auto& slot : slots)
        ASSERT_TRUE(mutex.AddWaitHandler(&RecordCall, &slot));
    ASSERT_TRUE(mutex.RemoveWaitHandler(&RecordCall, &slots[5]));
    mutex.CallWaitHandlers();
    ASSERT_EQ(log.calls.size(), 39u);
    // Removing slot 5 closes the gap without reordering: index 4 still logs 4, index 5 now logs 6,
    // and the last of the 39 calls logs 39.
    EXPECT_EQ(log.calls[4], 4);
    EXPECT_EQ(log.calls[5], 6);
    EXPECT_EQ(log.calls.back(), 39);
}

TEST(Mutex, WithoutMultiWaitNoHandlerIsKept) {
    Mutex mutex(true, false);
    HandlerLog log;
    std::pair<HandlerLog*, int> slot{&log, 1};
    EXPECT_FALSE(mutex.AddWaitHandler(&RecordCall, &slot));
    EXPECT_FALSE(mutex.RemoveWaitHandler(&RecordCall, &slot));
}

TEST(Waitable, WaitZeroOnANonSignalledObjectReturnsAtOnce) {
    for (bool multiWait : {true, false}) {
        Mutex mutex(true, multiWait);
        mutex.Lock();
        // Starts as the opposite of the expected answer, so a false can only have come from Wait.
        bool result = true;
        // The lock is held until the other thread has returned: a wait that blocked would
        // never end (and the test would time out).
        OnOtherThread([&] { result = mutex.Wait(0); });
        EXPECT_FALSE(result);
        mutex.Unlock();
        EXPECT_TRUE(mutex.Wait(0));
    }
}

TEST(Waitable, WithoutHandlersADelayedWaitFailsAtOnce) {
    Mutex mutex(true, false);
    mutex.Lock();
    bool result = true;
    OnOtherThread([&] { result = mutex.Wait(-1); }); // blocking would never end: held till after
    EXPECT_FALSE(result);
    mutex.Unlock();
}

TEST(Waitable, WaitReturnsWhenAnotherThreadUnlocks) {
    // Handlers are enabled here because a mutex without them refuses a delayed wait instead of
    // blocking.
    Mutex mutex(true, true);
    std::atomic<bool> locked{false}, release{false};
    std::thread holder([&] {
        mutex.Lock();
        locked = true;
        while (!release)
            std::this_thread::yield();
        mutex.Unlock();
    });
    while (!locked)
        std::this_thread::yield();
    // The holder cannot unlock before release is set below, so this wait has to run out whatever
    // the scheduling.
    EXPECT_FALSE(mutex.Wait(20)); // times out while held
    release = true;
    // The unlock may come before or during this wait; it must answer true either way.
    EXPECT_TRUE(mutex.Wait(-1));
    holder.join();
}

TEST(Mutex, AcquireInterfacesFollowOwnership) {
    Mutex mutex(true, false);
    AcquireInterface* own = mutex.GetAcquireInterface();
    EXPECT_TRUE(own->CanAcquire());
    mutex.Lock();
    // The owner gets a different interface from the one handed out for the free mutex, and it can
    // acquire again because the mutex is recursive.
    AcquireInterface* owned = mutex.GetAcquireInterface();
    EXPECT_NE(owned, own);
    EXPECT_TRUE(owned->CanAcquire());
    OnOtherThread([&] {
        AcquireInterface* other = mutex.GetAcquireInterface();
        EXPECT_EQ(other, own);
        EXPECT_FALSE(other->CanAcquire());
        EXPECT_FALSE(other->TryAcquire());
    });
    EXPECT_TRUE(owned->TryAcquire());
    EXPECT_EQ(mutex.GetLockCount(), 2);
    // Cancelling gives back just the level TryAcquire took, 2 to 1; the earlier Lock stays in
    // force.
    EXPECT_TRUE(owned->CancelAcquire());
    EXPECT_EQ(mutex.GetLockCount(), 1);
    mutex.Unlock();
    EXPECT_TRUE(own->TryAcquire());
    // Committing keeps the lock that TryAcquire took, so an ordinary Unlock is still needed
    // afterwards.
    EXPECT_TRUE(own->CommitAcquire());
    EXPECT_FALSE(mutex.IsSignaled());
    mutex.Unlock();
}
