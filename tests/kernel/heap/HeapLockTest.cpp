// The heap lock: re-entry, exclusion between threads, the bias a solo thread earns and its
// revocation when another thread arrives while the owner is inside.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "kernel/heap/HeapLock.h"
#include "platform/sys/CriticalSection.h"

using namespace Rediduduv;

namespace {

void HeapLockEarnBias(HeapLock& lock) {
    for (uint32_t i = 0; i <= HeapLock::kFirstBiasRun; ++i) {
        lock.Enter();
        lock.Leave();
    }
}

} // namespace

TEST(HeapLock, SoloThreadEarnsTheBiasAndReentersUnderIt) {
    if (!Platform::CriticalSection::EnableProcessBarrier())
        GTEST_SKIP() << "no process-wide barrier on this system";
    HeapLock lock;
    EXPECT_FALSE(lock.BiasedToCaller());
    HeapLockEarnBias(lock);
    EXPECT_TRUE(lock.BiasedToCaller());
    EXPECT_TRUE(lock.EnterBiased());
    EXPECT_FALSE(lock.EnterBiased()); // nested entries take the general path
    lock.Enter();
    lock.Leave();
    lock.LeaveBiased();
    lock.Enter();
    lock.Enter();
    lock.Leave();
    lock.Leave();
    EXPECT_TRUE(lock.BiasedToCaller());
}

TEST(HeapLock, AnotherThreadWaitsForTheBiasedOwnerToLeave) {
    HeapLock lock;
    HeapLockEarnBias(lock);
    std::atomic<bool> entered{false};
    lock.Enter();
    std::thread other([&] {
        lock.Enter();
        entered = true;
        lock.Leave();
    });
    // The other thread must stay out while the owner is inside (a short, bounded look).
    for (int i = 0; i < 20 && !entered; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(entered);
    lock.Leave();
    other.join();
    EXPECT_TRUE(entered);
    EXPECT_FALSE(lock.BiasedToCaller()); // revoked
    lock.Enter();
    lock.Leave();
}

// Threads alternate solo bursts (which earn and lose the bias) with overlapping traffic; a
// plain counter under the lock must count every entry.
TEST(HeapLock, ExcludesThreadsAcrossBiasChanges) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 6;
    constexpr int kBurst = 3000;
    HeapLock lock;
    uint64_t counter = 0;
    std::atomic<int> turn{0};
    std::vector<std::thread> threads;
    for (int id = 0; id < kThreads; ++id) {
        threads.emplace_back([&, id] {
            for (int round = 0; round < kRounds; ++round) {
                // A solo burst while the others wait for their turn...
                while (turn.load() % kThreads != id)
                    std::this_thread::yield();
                for (int i = 0; i < kBurst; ++i) {
                    if (lock.EnterBiased()) {
                        ++counter;
                        lock.LeaveBiased();
                    } else {
                        lock.Enter();
                        lock.Enter();
                        ++counter;
                        lock.Leave();
                        lock.Leave();
                    }
                }
                turn.fetch_add(1);
                // ...then traffic that overlaps with the next thread's burst.
                for (int i = 0; i < kBurst; ++i) {
                    lock.Enter();
                    ++counter;
                    lock.Leave();
                }
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(counter, uint64_t(kThreads) * kRounds * kBurst * 2);
}
