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
