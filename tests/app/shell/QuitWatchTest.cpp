// QuitWatch: a quit request asks the application to stop; a game thread that has not stopped
// within the grace has its running script ended, and a game thread that then stops ends the
// watch without the forced end. The grace is 0 here, so nothing waits on the clock.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>

#include "app/shell/QuitWatch.h"
#include "kernel/thread/QuitPoll.h"

using namespace Rediduduv;
using namespace Rediduduv::Platform;

namespace {

// What the watching thread did, in order; Wait blocks until the given number of steps.
struct QuitWatchSteps {
    std::mutex mutex;
    std::condition_variable changed;
    std::string steps;

    void Add(const char* step) {
        std::lock_guard<std::mutex> lock(mutex);
        steps += step;
        changed.notify_all();
    }
    std::string WaitFor(size_t length) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return steps.size() >= length; });
        return steps;
    }
};

} // namespace

// The game thread stops only once its script was ended (as a looping script does): the watch
// asks for the stop, then for the end, and then lets the process shut down in order.
TEST(QuitWatch, EndsTheRunningScriptWhenTheGraceHasPassed) {
    QuitWatchSteps seen;
    QuitWatch* self = nullptr;
    QuitWatch watch([&] { seen.Add("R"); }, 0,
                    [&] {
                        seen.Add("E");
                        self->GameStopped();
                    });
    self = &watch;
    ASSERT_TRUE(watch.Start());
    watch.Request("a test");
    EXPECT_EQ(seen.WaitFor(2), "RE");
    watch.Stop();
    EXPECT_EQ(seen.steps, "RE");
}

// A game thread that stops within the grace is never asked to end its script.
TEST(QuitWatch, LeavesTheScriptAloneWhenTheGameStopsInTime) {
    QuitWatchSteps seen;
    QuitWatch* self = nullptr;
    QuitWatch watch(
        [&] {
            seen.Add("R");
            self->GameStopped();
        },
        60000, [&] { seen.Add("E"); });
    self = &watch;
    ASSERT_TRUE(watch.Start());
    watch.Request("a test");
    EXPECT_EQ(seen.WaitFor(1), "R");
    watch.Stop();
    EXPECT_EQ(seen.steps, "R");
}

// The default end goes through the poll the script machine checks; the game's stop clears it, so
// the shutdown's own script runs.
TEST(QuitWatch, TheDefaultEndIsSeenByThePollUntilTheGameStops) {
    QuitPoll::ClearScriptEnd();
    EXPECT_FALSE(QuitPoll::Check());
    QuitPoll::EndScript();
    EXPECT_TRUE(QuitPoll::IsScriptEnding());
    EXPECT_TRUE(QuitPoll::Check());
    EXPECT_TRUE(QuitPoll::Check()) << "every later check sees it";
    QuitWatch watch(nullptr, 0);
    watch.GameStopped();
    EXPECT_FALSE(QuitPoll::IsScriptEnding());
    EXPECT_FALSE(QuitPoll::Check());
    EXPECT_FALSE(QuitPoll::Check());
}
