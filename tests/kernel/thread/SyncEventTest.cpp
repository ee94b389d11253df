// SyncEvent: set, reset, pulse and its use as a waitable.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "kernel/thread/SyncEvent.h"

using namespace Rediduduv;

TEST(SyncEvent, SetStaysUntilReset) {
    SyncEvent event(false, false);
    EXPECT_FALSE(event.IsSignaled());
    EXPECT_FALSE(event.Wait(0));
    EXPECT_FALSE(event.Wait(5));
    event.Set();
    EXPECT_TRUE(event.Wait(0));
    EXPECT_TRUE(event.Wait(-1));
    EXPECT_TRUE(event.IsSignaled());
    event.Reset();
    EXPECT_FALSE(event.Wait(0));

    SyncEvent initiallySet(true, false);
    EXPECT_TRUE(initiallySet.Wait(0));
}

TEST(SyncEvent, PulseIsTakenByTheFirstWaiterOnly) {
    SyncEvent event(false, false);
    event.Pulse();
    EXPECT_TRUE(event.IsSignaled());
    EXPECT_TRUE(event.Wait(0));
    EXPECT_FALSE(event.IsSignaled());
    EXPECT_FALSE(event.Wait(0));
}

TEST(SyncEvent, PulseWithTwoWaitersReleasesExactlyOne) {
    SyncEvent event(false, false);
    std::atomic<int> released{0};
    auto wait = [&] {
        if (event.Wait(-1))
            released.fetch_add(1);
    };
    std::thread a(wait), b(wait);
    // A pulse releases one waiter, or stays set for the first one that comes.
    event.Pulse();
    while (released.load() < 1)
        std::this_thread::yield();
    // The second pulse is for the waiter still waiting. Had the first released both, nobody
    // would take the second and the event would stay set.
    event.Pulse();
    a.join();
    b.join();
    EXPECT_EQ(released.load(), 2);
    EXPECT_FALSE(event.IsSignaled());
}

TEST(SyncEvent, TimedWaitSeesASetFromAnotherThread) {
    SyncEvent event(false, false);
    std::thread setter([&] { event.Set(); });
    EXPECT_TRUE(event.Wait(5000));
    setter.join();
}

TEST(SyncEvent, WaitableWaitAndHandlersSeeTheSet) {
    SyncEvent* event = new SyncEvent(false, true);
    ASSERT_NE(event, nullptr);
    Waitable* waitable = event;
    EXPECT_FALSE(waitable->Wait(0));
    std::thread setter([&] { event->Set(); });
    EXPECT_TRUE(waitable->Wait(-1));
    setter.join();
    event->Release();
}

TEST(SyncEvent, CommittingAPulsedAcquireResetsTheEvent) {
    SyncEvent event(false, false);
    AcquireInterface* acquire = event.GetAcquireInterface();
    EXPECT_FALSE(acquire->CanAcquire());
    event.Set();
    EXPECT_TRUE(acquire->TryAcquire());
    EXPECT_TRUE(acquire->CommitAcquire());
    EXPECT_TRUE(event.IsSignaled()); // a set survives
    event.Pulse();
    EXPECT_TRUE(acquire->TryAcquire());
    EXPECT_TRUE(acquire->CommitAcquire());
    EXPECT_FALSE(event.IsSignaled());
}
