// The render watchdog on a virtual clock: quiet while the render loop takes commands, a report
// 60 seconds after the last one, a prompt end when told to stop, the fatal default report, and
// the watchdog thread of a render HAL thread whose render thread stalls.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "app/render/RenderHALThread.h"
#include "app/render/Watchdog.h"

using namespace Rediduduv;
using namespace Rediduduv::Platform;

namespace {

// Time moves only when the watchdog sleeps; onSleep sees the time after each sleep.
class VirtualClock : public Watchdog::Clock {
public:
    explicit VirtualClock(bool startFrozen = false) : frozen(startFrozen) {}
    uint32_t NowMs() override { return now.load(); }
    void SleepMs(uint32_t ms) override {
        if (!frozen.load())
            now.fetch_add(ms);
        if (onSleep)
            onSleep(now.load());
        std::this_thread::yield();
    }

    std::atomic<uint32_t> now{0};
    std::atomic<bool> frozen;
    std::function<void(uint32_t)> onSleep;
};

struct StallRecord {
    std::mutex mutex;
    std::condition_variable changed;
    std::string message;
    uint32_t at = 0;
    int reports = 0;
    VirtualClock* clock = nullptr;

    static void OnStall(const char* message, void* self) {
        StallRecord* record = static_cast<StallRecord*>(self);
        std::lock_guard<std::mutex> guard(record->mutex);
        record->message = message;
        record->at = record->clock ? record->clock->NowMs() : 0;
        ++record->reports;
        record->changed.notify_all();
    }
    bool WaitReport() {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [this] { return reports > 0; });
    }
};

const char kStallMessage[] = "Watchdog thread unsatisfied for too long (for 60 seconds)\n";

class StalledRenderThread : public RenderHALThread {
public:
    using RenderHALThread::RenderHALThread;
    void DrawFrame() override {}
    void UpdateCaptures() override {}
    // Stalls the render thread; the watchdog's time starts running here.
    void Block() {
        if (clock)
            clock->frozen.store(false);
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return released; });
    }
    void Unblock() {
        std::lock_guard<std::mutex> guard(mutex);
        released = true;
        changed.notify_all();
    }
    VirtualClock* clock = nullptr;
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
};

} // namespace

TEST(RenderWatchdog, ReportsSixtySecondsAfterTheLastCommand) {
    struct Case {
        uint32_t lastCommandBefore; // the render loop sets the word on every sleep before this time
        uint32_t reportAt;
    } cases[] = {{0, 60000}, {20000, 80000}, {20101, 85000}};
    for (const Case& c : cases) {
        volatile int32_t word = Watchdog::kWordSatisfied;
        VirtualClock clock;
        clock.onSleep = [&](uint32_t now) {
            if (now < c.lastCommandBefore)
                word = Watchdog::kWordSatisfied;
        };
        StallRecord record;
        record.clock = &clock;
        Watchdog watchdog(&word, &clock, &StallRecord::OnStall, &record);
        EXPECT_EQ(watchdog.Run(), 1);
        EXPECT_EQ(record.reports, 1);
        EXPECT_EQ(record.message, kStallMessage);
        EXPECT_EQ(record.at, c.reportAt) << "last command before " << c.lastCommandBefore;
    }
}

TEST(RenderWatchdog, StaysQuietWhileCommandsFlowAndStopsPromptly) {
    volatile int32_t word = Watchdog::kWordSatisfied;
    VirtualClock clock;
    uint32_t stoppedAt = 0;
    clock.onSleep = [&](uint32_t now) {
        if (now % 4000 == 0)
            word = Watchdog::kWordSatisfied; // a command every four seconds
        if (now >= 600000 + 1234 && !stoppedAt) {
            stoppedAt = now;
            word = Watchdog::kWordStop;
        }
    };
    StallRecord record;
    Watchdog watchdog(&word, &clock, &StallRecord::OnStall, &record);
    EXPECT_EQ(watchdog.Run(), 0);
    EXPECT_EQ(record.reports, 0);
    EXPECT_EQ(clock.NowMs(), stoppedAt); // no further sleep once told to stop
}

TEST(RenderWatchdogDeathTest, DefaultReportWritesTheMessageAndEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            volatile int32_t word = Watchdog::kWordIdle;
            VirtualClock clock;
            Watchdog watchdog(&word, &clock);
            watchdog.Run();
        },
        "Watchdog thread unsatisfied for too long \\(for 60 seconds\\)");
}

TEST(RenderWatchdog, RenderHALThreadReportsItsStalledRenderThread) {
    VirtualClock clock(true);
    StallRecord record;
    record.clock = &clock;
    RenderHALThread::WatchdogHooks hooks;
    hooks.clock = &clock;
    hooks.onStall = &StallRecord::OnStall;
    hooks.userData = &record;
    StalledRenderThread* t =
        new StalledRenderThread(RTCommandQueue::kModeMulti | RTCommandQueue::kModeWatchdog, &hooks);
    if (t->IsSingleThreaded()) {
        t->Release();
        GTEST_SKIP() << "one processor: rendering is single-threaded";
    }
    t->clock = &clock;
    EXPECT_TRUE(t->IsWatchdogRunning());
    ASSERT_TRUE(t->Start());
    ASSERT_TRUE(t->PostCall(t, &StalledRenderThread::Block));
    ASSERT_TRUE(record.WaitReport());
    EXPECT_EQ(record.message, kStallMessage);
    EXPECT_EQ(record.at, 60000u); // counted from the stall
    t->Unblock();
    EXPECT_TRUE(t->StopRendering());
    t->Wait(-1);
    t->Release();
}

TEST(RenderWatchdog, RenderHALThreadStopsItsWatchdog) {
    VirtualClock frozen(true);
    StallRecord record;
    RenderHALThread::WatchdogHooks hooks;
    hooks.clock = &frozen;
    hooks.onStall = &StallRecord::OnStall;
    hooks.userData = &record;
    StalledRenderThread* multi =
        new StalledRenderThread(RTCommandQueue::kModeMulti | RTCommandQueue::kModeWatchdog, &hooks);
    EXPECT_EQ(multi->IsWatchdogRunning(), !multi->IsSingleThreaded());
    multi->Release(); // the destructor stops the watchdog and waits for it
    EXPECT_EQ(record.reports, 0);

    // A single-threaded queue has no render loop to watch.
    StalledRenderThread* single =
        new StalledRenderThread(RTCommandQueue::kModeSingle | RTCommandQueue::kModeWatchdog, &hooks);
    EXPECT_FALSE(single->IsWatchdogRunning());
    single->Release();
}
