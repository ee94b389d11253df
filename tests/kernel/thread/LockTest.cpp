/*
 * Four threads each take one Lock twice over around a plain counter, so a total of exactly 40000
 * shows both re-entry and mutual exclusion.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "kernel/thread/Lock.h"

using namespace Rediduduv;

TEST(Lock, IsReentrantAndExcludesOtherThreads) {
    Lock lock;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                ScopedLock outer(&lock);
                ScopedLock inner(&lock);
                ++counter;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, 40000);
}
