// QuitPoll: the hook runs on the installing thread once a look is due, never on another thread,
// never nested in itself, and not at all once uninstalled; blocking waits are sliced only on the
// installing thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "kernel/thread/QuitPoll.h"

using namespace Rediduduv;

namespace {

struct QuitPollProbe {
    std::atomic<int> runs{0};
    std::thread::id ranOn;
    int nestedRuns = 0;
};

void QuitPollProbeHook(void* user) {
    auto* probe = static_cast<QuitPollProbe*>(user);
    probe->ranOn = std::this_thread::get_id();
    // A check inside the hook (the hook's own long work) does not run it again.
    const int before = probe->runs.load();
    QuitPoll::Check();
    if (probe->runs.load() != before)
        ++probe->nestedRuns;
    probe->runs.fetch_add(1);
}

// Checks on this thread until the hook has run count times; bounded by a generous 20 s.
bool QuitPollCheckUntil(QuitPollProbe& probe, int count) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (probe.runs.load() < count) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QuitPoll::Check();
        std::this_thread::yield();
    }
    return true;
}

} // namespace

TEST(QuitPoll, RunsTheHookOnTheInstallingThreadOnly) {
    QuitPollProbe probe;
    ASSERT_TRUE(QuitPoll::Install(&QuitPollProbeHook, &probe, 5));
    EXPECT_FALSE(QuitPoll::Install(&QuitPollProbeHook, &probe, 5)) << "one hook at a time";
    EXPECT_EQ(QuitPoll::GetWaitSliceMs(), 5);

    // Another thread checks through many intervals: the hook never runs there.
    std::thread other([&] {
        EXPECT_EQ(QuitPoll::GetWaitSliceMs(), -1);
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
        while (std::chrono::steady_clock::now() < end)
            QuitPoll::Check();
    });
    other.join();
    EXPECT_EQ(probe.runs.load(), 0);

    ASSERT_TRUE(QuitPollCheckUntil(probe, 3));
    EXPECT_EQ(probe.ranOn, std::this_thread::get_id());
    EXPECT_EQ(probe.nestedRuns, 0);

    QuitPoll::Uninstall();
    EXPECT_EQ(QuitPoll::GetWaitSliceMs(), -1);
    const int runs = probe.runs.load();
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
    while (std::chrono::steady_clock::now() < end)
        QuitPoll::Check();
    EXPECT_EQ(probe.runs.load(), runs);
}

TEST(QuitPoll, WithoutAHookChecksDoNothing) {
    EXPECT_EQ(QuitPoll::GetWaitSliceMs(), -1);
    for (int i = 0; i < 1000; ++i)
        QuitPoll::Check();
    QuitPoll::Uninstall(); // nothing to remove
    QuitPollProbe probe;
    ASSERT_TRUE(QuitPoll::Install(&QuitPollProbeHook, &probe, 5));
    EXPECT_TRUE(QuitPollCheckUntil(probe, 1));
    QuitPoll::Uninstall();
}

namespace {

// A clock that moves only when the test moves it.
std::atomic<uint64_t> quitPollFakeMs{0};
uint64_t QuitPollFakeClock() {
    return quitPollFakeMs.load();
}

// Checks until one answers true or the hook has run looks more times (bounded as above).
bool QuitPollEndsWithin(QuitPollProbe& probe, int looks) {
    const int until = probe.runs.load() + looks;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (probe.runs.load() < until && std::chrono::steady_clock::now() < end) {
        if (QuitPoll::Check())
            return true;
        std::this_thread::yield();
    }
    return false;
}

} // namespace

// Script time past the time-out ends script, as a quit does, until the time is closed; nested
// opens share the outer time; a quit asked for meanwhile outlives the close. The clock is the
// test's: the verdicts do not depend on how fast the machine runs.
TEST(QuitPoll, AnOpenScriptTimePastTheTimeOutEndsScriptUntilItCloses) {
    QuitPollProbe probe;
    QuitPoll::SetClock(&QuitPollFakeClock);
    QuitPoll::SetScriptTimeoutMs(1000);
    ASSERT_TRUE(QuitPoll::Install(&QuitPollProbeHook, &probe, 1));

    // Closed: however late, nothing ends.
    quitPollFakeMs = 1'000'000;
    EXPECT_FALSE(QuitPollEndsWithin(probe, 3));

    QuitPoll::OpenScriptTime();
    QuitPoll::OpenScriptTime(); // nested: the outer start counts
    quitPollFakeMs += 999;
    EXPECT_FALSE(QuitPollEndsWithin(probe, 3));
    QuitPoll::CloseScriptTime();
    quitPollFakeMs += 1;
    EXPECT_TRUE(QuitPollEndsWithin(probe, 3));
    EXPECT_TRUE(QuitPoll::HasScriptTimedOut());
    EXPECT_TRUE(QuitPoll::Check()) << "the rest of the time's script ends at once";
    QuitPoll::CloseScriptTime();
    EXPECT_FALSE(QuitPoll::IsScriptEnding());
    EXPECT_FALSE(QuitPoll::HasScriptTimedOut());

    // The next time starts afresh.
    QuitPoll::OpenScriptTime();
    quitPollFakeMs += 500;
    EXPECT_FALSE(QuitPollEndsWithin(probe, 3));
    // A quit's end of script outlives the time's close.
    QuitPoll::EndScript();
    EXPECT_TRUE(QuitPoll::Check());
    QuitPoll::CloseScriptTime();
    EXPECT_TRUE(QuitPoll::Check());
    QuitPoll::ClearScriptEnd();

    // Another thread's opens are not watched.
    std::thread other([] {
        QuitPoll::OpenScriptTime();
        QuitPoll::CloseScriptTime();
    });
    other.join();
    quitPollFakeMs += 5000;
    EXPECT_FALSE(QuitPollEndsWithin(probe, 3));

    QuitPoll::Uninstall();
    QuitPoll::SetClock(nullptr);
    QuitPoll::SetScriptTimeoutMs(QuitPoll::kDefaultScriptTimeoutMs);
}

// The script the time-out ended has unwound: the script after it runs on a time started over,
// within the same open time; a quit is never undone by it.
TEST(QuitPoll, ScriptAfterTheOneThatTimedOutRunsOnItsOwnTime) {
    QuitPollProbe probe;
    QuitPoll::SetClock(&QuitPollFakeClock);
    QuitPoll::SetScriptTimeoutMs(1000);
    ASSERT_TRUE(QuitPoll::Install(&QuitPollProbeHook, &probe, 1));

    QuitPoll::OpenScriptTime();
    QuitPoll::ScriptUnwound(); // nothing timed out: nothing changes
    quitPollFakeMs += 1000;
    EXPECT_TRUE(QuitPollEndsWithin(probe, 3));
    QuitPoll::ScriptUnwound();
    EXPECT_FALSE(QuitPoll::IsScriptEnding());
    EXPECT_FALSE(QuitPoll::HasScriptTimedOut());
    EXPECT_FALSE(QuitPoll::Check());
    quitPollFakeMs += 999;
    EXPECT_FALSE(QuitPollEndsWithin(probe, 3)) << "the time started at the unwinding";
    quitPollFakeMs += 1;
    EXPECT_TRUE(QuitPollEndsWithin(probe, 3));

    // A quit asked for while the time-out ends script keeps ending it.
    QuitPoll::EndScript();
    QuitPoll::ScriptUnwound();
    EXPECT_TRUE(QuitPoll::IsScriptEnding());
    EXPECT_TRUE(QuitPoll::Check());
    QuitPoll::CloseScriptTime();
    EXPECT_TRUE(QuitPoll::Check());
    QuitPoll::ClearScriptEnd();

    QuitPoll::Uninstall();
    QuitPoll::SetClock(nullptr);
    QuitPoll::SetScriptTimeoutMs(QuitPoll::kDefaultScriptTimeoutMs);
}

// An end of script, by a quit or by the time-out, is for the installing thread's script: while it
// stands (every look is due), another thread's check answers false, so a wait there goes on; the
// installing thread's answers true.
TEST(QuitPoll, AnEndOfScriptAnswersOnTheInstallingThreadOnly) {
    for (const bool timeOut : {false, true}) {
        SCOPED_TRACE(timeOut ? "the time-out" : "a quit");
        QuitPollProbe probe;
        QuitPoll::SetClock(&QuitPollFakeClock);
        QuitPoll::SetScriptTimeoutMs(1000);
        ASSERT_TRUE(QuitPoll::Install(&QuitPollProbeHook, &probe, 1));
        QuitPoll::OpenScriptTime();
        if (timeOut) {
            quitPollFakeMs += 1000;
            ASSERT_TRUE(QuitPollEndsWithin(probe, 3));
            ASSERT_TRUE(QuitPoll::HasScriptTimedOut());
        } else {
            QuitPoll::EndScript();
        }
        ASSERT_TRUE(QuitPoll::IsScriptEnding());

        bool otherAnswer = true;
        std::thread([&] { otherAnswer = QuitPoll::Check(); }).join();
        EXPECT_FALSE(otherAnswer);
        EXPECT_TRUE(QuitPoll::Check());

        QuitPoll::CloseScriptTime();
        QuitPoll::ClearScriptEnd();
        QuitPoll::Uninstall();
    }
    QuitPoll::SetClock(nullptr);
    QuitPoll::SetScriptTimeoutMs(QuitPoll::kDefaultScriptTimeoutMs);
}

// Without a hook no thread is told apart: a quit's end reaches script on any thread.
TEST(QuitPoll, WithoutAHookAnEndOfScriptAnswersOnEveryThread) {
    QuitPoll::EndScript();
    bool otherAnswer = false;
    std::thread([&] { otherAnswer = QuitPoll::Check(); }).join();
    EXPECT_TRUE(otherAnswer);
    EXPECT_TRUE(QuitPoll::Check());
    QuitPoll::ClearScriptEnd();
}
