// Game-thread work: posting from several threads, the per-frame drain, cancelling, and work
// of owners that die, also in the middle of a drain.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/services/GameThreadProcessManager.h"

using namespace Rediduduv;

namespace {

TEST(GameThreadProcessManager, RunsPostsFromSeveralThreadsInTheirOrder) {
    GameThreadProcessManager manager;
    constexpr int kThreads = 4;
    constexpr int kPosts = 250;
    // Each thread's work appends only to its own inner vector. The outer one is sized here and
    // never grows, so &ran[t] stays a stable owner key.
    std::vector<std::vector<int>> ran(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&manager, &ran, t] {
            // t and i are copied because the work runs long after the loop has moved on; ran is
            // held by reference and outlives the manager's drain.
            for (int i = 0; i < kPosts; ++i)
                manager.post(&ran[t], [&ran, t, i] { ran[t].push_back(i); });
        });
    }
    // Joining first makes the count below exact: 4 threads with 250 posts each leave 1000 entries.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(manager.pendingCount(), size_t(kThreads * kPosts));
    manager.runAll();
    EXPECT_EQ(manager.pendingCount(), 0u);
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(ran[t].size(), size_t(kPosts));
        for (int i = 0; i < kPosts; ++i)
            EXPECT_EQ(ran[t][i], i);
    }
}

TEST(GameThreadProcessManager, WorkPostedDuringTheDrainWaitsForTheNextFrame) {
    GameThreadProcessManager manager;
    std::string order;
    manager.post(nullptr, [&] {
        order += 'a';
        // This is posted while runAll() is working through its entries, so it has to wait: the
        // first drain gives "ab" and the second adds 'c'.
        manager.post(nullptr, [&] { order += 'c'; });
    });
    manager.post(nullptr, [&] { order += 'b'; });
    manager.runAll();
    EXPECT_EQ(order, "ab");
    manager.runAll();
    EXPECT_EQ(order, "abc");
    // A third drain adds nothing, since an entry runs only once.
    manager.runAll();
    EXPECT_EQ(order, "abc");
}

TEST(GameThreadProcessManager, RemoveByOwnerDropsAllItsWorkAndKeepsTheRestInOrder) {
    GameThreadProcessManager manager;
    int ownerA = 0;
    int ownerB = 0;
    std::string order;
    // An owner is just an address used as a key; the values of these ints play no part.
    manager.post(&ownerA, [&] { order += '1'; });
    manager.post(&ownerB, [&] { order += 'x'; });
    manager.post(&ownerA, [&] { order += '2'; });
    manager.post(&ownerB, [&] { order += 'y'; });
    manager.post(nullptr, [&] { order += '3'; });
    // The entries of ownerB lie between the others, so the remaining ones must close up without
    // changing order. Work with a null owner is not touched.
    manager.removeByOwner(&ownerB);
    manager.runAll();
    EXPECT_EQ(order, "123");
}

TEST(GameThreadProcessManager, OwnerDyingDuringTheDrainLosesItsRemainingWork) {
    GameThreadProcessManager manager;
    int bridge = 0;
    std::string order;
    manager.post(nullptr, [&] {
        order += 'a';
        // The bridge's entry already belongs to the running drain at this point, so removal has to
        // reach entries that runAll() has started on, not only newly posted ones.
        manager.removeByOwner(&bridge); // script destroyed the bridge
    });
    manager.post(&bridge, [&] { order += 'x'; });
    manager.post(nullptr, [&] { order += 'b'; });
    manager.runAll();
    EXPECT_EQ(order, "ab");
}

TEST(GameThreadProcessManager, CancelDropsPendingWorkAndLaterDoesNothing) {
    GameThreadProcessManager manager;
    std::string order;
    GameThreadProcessManager::Function cancelA = manager.post(nullptr, [&] { order += 'a'; });
    GameThreadProcessManager::Function cancelB = manager.post(nullptr, [&] { order += 'b'; });
    GameThreadProcessManager::Function cancelLater;
    // cancelLater is still empty here. The lambda holds it by reference and sees the function
    // assigned on the next line, before runAll() calls it.
    manager.post(nullptr, [&] { cancelLater(); }); // cancels an entry of the same drain
    cancelLater = manager.post(nullptr, [&] { order += 'x'; });
    cancelA();
    manager.runAll();
    EXPECT_EQ(order, "b");
    // A cancel function may be called after its entry ran or was already dropped. It must not hit
    // newer work: the 'c' posted next still runs.
    cancelB(); // already ran
    cancelA(); // twice
    manager.post(nullptr, [&] { order += 'c'; });
    manager.runAll();
    EXPECT_EQ(order, "bc");
}

TEST(GameThreadProcessManager, RefusesEmptyWorkAndSurvivesThrowingWork) {
    GameThreadProcessManager manager;
    std::string order;
    // Empty work is not queued, yet the returned function can be called, so callers need no
    // special case.
    GameThreadProcessManager::Function cancel = manager.post(nullptr, nullptr);
    ASSERT_TRUE(cancel);
    cancel();
    EXPECT_EQ(manager.pendingCount(), 0u);
    // The exception must stay inside runAll(); if it escaped, the entry behind it would not run.
    manager.post(nullptr, [] { throw std::runtime_error("broken"); });
    manager.post(nullptr, [&] { order += 'a'; });
    manager.runAll();
    EXPECT_EQ(order, "a");
    EXPECT_EQ(&GameThreadProcessManager::getInstance(), &GameThreadProcessManager::getInstance());
}

} // namespace
