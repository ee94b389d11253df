// The render HAL thread over a fake device and a recording HAL: start, device calls that park
// the render thread, commands on the render thread, thread commands, single-threaded mode, and
// stopping, including the commands accepted around the stop.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/render/DeviceWindow.h"
#include "app/render/RenderHALThread.h"
#include "app/services/SystemCursorManager.h"
#include "kernel/thread/Thread.h"
#include "support/render/RecordingHAL.h"

using namespace Rediduduv;
using namespace Rediduduv::Platform;

namespace {

// Spins (yielding) until the condition holds; false after about five seconds.
template <class F> bool HalThreadTestWaitFor(F&& condition) {
    for (int i = 0; i < 5000000; ++i) {
        if (condition())
            return true;
        std::this_thread::yield();
    }
    // One last check after the final yield, so a condition that turned true during it still
    // counts.
    return condition();
}

// A window that is just a stored config: ConfigureWindow writes it and GetViewConfig copies it
// out. A test can also write config directly to play a window whose size changed.
class FakeWindow : public Device::Window {
public:
    SDL_Window* GetHandle() const override { return nullptr; }
    void GetViewConfig(ViewConfig* out) const override { *out = config; }
    void ConfigureWindow(const ViewConfig& c) override { config = c; }
    ViewConfig config = ViewConfig::Default();
};

// Records each device operation with the thread it ran on.
class FakeDevice : public RenderDevice {
public:
    struct Call {
        std::string name;
        uint32_t thread;
    };

    bool InitGraphics(const ViewConfig& config, Device::Window*, uint32_t) override {
        Record("InitGraphics");
        // The hook runs inside the device operation, on whichever thread carries it out and before
        // the HAL is initialised, so a test can push commands in the middle of a device call.
        if (onInit)
            onInit();
        Render::HALInitParams params;
        params.RenderQueueSize = 64;
        hal->InitHAL(params);
        // With initResult false the HAL has still been initialised; the failure shows in the
        // status and the return value.
        status = initResult ? kStatusReady : kStatusNotReady;
        lastConfig = config;
        return initResult;
    }
    bool ReconfigureGraphics(const ViewConfig& config) override {
        Record("ReconfigureGraphics");
        lastConfig = config;
        return true;
    }
    void ShutdownGraphics() override {
        Record("ShutdownGraphics");
        hal->ShutdownHAL();
        status = kStatusNotReady;
    }
    bool AdjustViewConfig(ViewConfig* config) override {
        Record("AdjustViewConfig");
        // Clears this one flag and leaves the other bits as the caller set them.
        config->flags &= ~uint32_t(ViewConfig::kDisplayMode);
        return true;
    }
    bool TakeScreenshot(const String&) override {
        Record("TakeScreenshot");
        return true;
    }
    int32_t GetStatus() const override { return status; }
    Render::HAL* GetHAL() const override { return hal.Get(); }
    void SetProfileValue(uint32_t) override { Record("SetProfileValue"); }

    std::vector<Call> Calls() {
        // Returns a copy made under the lock, so the caller can walk it while another thread
        // records further operations.
        std::lock_guard<std::mutex> guard(mutex);
        return calls;
    }
    uint32_t ThreadOf(const std::string& name) {
        // Gives the thread of the first call with this name; later calls of the same operation are
        // not looked at. An operation that was not recorded gives 0, which fails a comparison with
        // a real thread id.
        for (const Call& c : Calls())
            if (c.name == name)
                return c.thread;
        return 0;
    }

    Ptr<Rediduduv::Test::RecordingHAL> hal;
    std::function<void()> onInit;
    bool initResult = true;
    // Atomic because device operations write it on either the render thread or a caller, while
    // GetStatus takes no lock.
    std::atomic<int32_t> status{kStatusNotReady};
    ViewConfig lastConfig;

private:
    void Record(const char* name) {
        std::lock_guard<std::mutex> guard(mutex);
        calls.push_back({name, GetCurrentThreadId()});
    }
    std::mutex mutex;
    std::vector<Call> calls;
};

class CountingCommand : public Render::ThreadCommand {
public:
    void Execute() override {
        // The thread id is stored before the count goes up, so whoever sees the new count also
        // sees the id that belongs to it.
        thread.store(GetCurrentThreadId());
        runs.fetch_add(1);
    }
    std::atomic<int> runs{0};
    std::atomic<uint32_t> thread{0};
};

// A render thread whose frames are merely counted, with small public methods that tests queue as
// commands through member pointers.
class TestRenderThread : public RenderHALThread {
public:
    using RenderHALThread::RenderHALThread;

    // Wraps StopNow as a command of its own, so a test can place the stop at a chosen position in
    // the queue.
    void Stop() { StopNow(); }
    void DrawFrame() override {
        frameThread.store(GetCurrentThreadId());
        frames.fetch_add(1);
    }
    void UpdateCaptures() override {}
    int Echo(int value) { return value; }
    // Keeps the render thread here until Open.
    void Gate() {
        std::unique_lock<std::mutex> lock(gateMutex);
        // Announces the arrival before waiting. The wait gives up the mutex, which lets
        // WaitEntered and Open take it. Both flags share one condition variable, hence notify_all
        // and a predicate in each wait. If Open came first, the predicate is already true and the
        // gate does not hold.
        gateEntered = true;
        gateChanged.notify_all();
        gateChanged.wait(lock, [this] { return gateOpen; });
    }
    void Open() {
        std::lock_guard<std::mutex> guard(gateMutex);
        gateOpen = true;
        gateChanged.notify_all();
    }
    bool WaitEntered() {
        std::unique_lock<std::mutex> lock(gateMutex);
        // The time limit turns a gate that is not reached into a failed assertion instead of a
        // hang.
        return gateChanged.wait_for(lock, std::chrono::seconds(5), [this] { return gateEntered; });
    }

    std::atomic<int> frames{0};
    std::atomic<uint32_t> frameThread{0};
    std::mutex gateMutex;
    std::condition_variable gateChanged;
    bool gateEntered = false;
    bool gateOpen = false;
};

class RenderHALThreadTest : public ::testing::Test {
protected:
    void SetUp() override { device.hal.Adopt(new Rediduduv::Test::RecordingHAL()); }
    void TearDown() override {
        if (thread) {
            // The result is ignored because a test may have stopped the thread already, and a
            // second stop returns false. Stopping and waiting come before Release, while the
            // device and window in the fixture still exist.
            thread->StopRendering();
            if (thread->IsRunning())
                thread->Wait(-1);
            thread->Release();
        }
    }
    // Call once per test: TearDown releases just the thread stored last. The device is attached
    // here, before any Start, and stays owned by the fixture.
    TestRenderThread* Make(uint32_t mode) {
        thread = new TestRenderThread(mode);
        thread->SetDevice(&device);
        return thread;
    }

    FakeDevice device;
    FakeWindow window;
    TestRenderThread* thread = nullptr;
};

} // namespace

TEST_F(RenderHALThreadTest, StartsRunsCommandsOnItsThreadAndStops) {
    TestRenderThread* t = Make(RTCommandQueue::kModeMulti);
    ASSERT_FALSE(t->IsSingleThreaded());
    ASSERT_TRUE(t->Start());
    const uint32_t self = GetCurrentThreadId();

    ViewConfig config = ViewConfig::Default();
    config.width = 640;
    ASSERT_TRUE(t->InitGraphicsOnThread(config, &window, 0));
    // The caller ran the device operation itself while the render thread was parked.
    EXPECT_EQ(device.ThreadOf("InitGraphics"), self);
    EXPECT_EQ(t->GetTextureManager(), Rediduduv::Test::RecordingHAL::FakeTextureManager());
    EXPECT_EQ(t->GetDeviceStatus(), RenderDevice::kStatusReady);
    EXPECT_EQ(t->GetViewConfig().width, 640);
    EXPECT_EQ(t->GetWindow(), &window);

    // SendCall returns after the command has run, so the frame count can be read straight away.
    ASSERT_TRUE(t->SendCall(t, &TestRenderThread::DrawFrame));
    EXPECT_EQ(t->frames.load(), 1);
    EXPECT_NE(t->frameThread.load(), self);
    EXPECT_EQ(t->frameThread.load(), t->GetRenderThreadId());

    // The colour is read back after TakeScreenshot has returned its result from the render thread,
    // so a colour that travels through the queue has arrived by then.
    t->SetBackgroundColor(Render::Color(0xFF112233u));
    EXPECT_TRUE(t->TakeScreenshot(String("shots/frame")));
    EXPECT_EQ(device.ThreadOf("TakeScreenshot"), t->GetRenderThreadId());
    EXPECT_EQ(t->GetBackgroundColor().Raw, 0xFF112233u);

    // The width goes from 640 to 800 in the window alone. The thread takes it over through
    // UpdateViewConfigOnThread, and the DrawFrame sent behind it ensures that update has run
    // before the checks.
    window.config.width = 800;
    t->UpdateViewConfigOnThread();
    ASSERT_TRUE(t->SendCall(t, &TestRenderThread::DrawFrame));
    EXPECT_EQ(t->GetViewConfig().width, 800);
    EXPECT_EQ(device.ThreadOf("SetProfileValue"), t->GetRenderThreadId());

    ViewConfig adjusted = config;
    adjusted.flags |= ViewConfig::kDisplayMode;
    EXPECT_TRUE(t->AdjustViewConfig(&adjusted));
    EXPECT_EQ(adjusted.flags & ViewConfig::kDisplayMode, 0u);

    // Waiting for the thread to end makes the shutdown results final: the view config falls back
    // from 800 to width 0 and colour bits -1, new commands are refused, and a second stop returns
    // false.
    ASSERT_TRUE(t->StopRendering());
    ASSERT_TRUE(t->Wait(-1));
    EXPECT_EQ(device.ThreadOf("ShutdownGraphics"), t->GetRenderThreadId());
    EXPECT_EQ(t->GetDeviceStatus(), RenderDevice::kStatusNotReady);
    EXPECT_EQ(t->GetTextureManager(), nullptr);
    EXPECT_EQ(t->GetViewConfig().width, 0);
    EXPECT_EQ(t->GetViewConfig().colorBits, -1);
    EXPECT_FALSE(t->PostCall(t, &TestRenderThread::DrawFrame));
    EXPECT_FALSE(t->StopRendering());
    EXPECT_EQ(device.hal->CountOf("InitHAL"), 1u);
    EXPECT_EQ(device.hal->CountOf("ShutdownHAL"), 1u);
}

TEST_F(RenderHALThreadTest, FailedGraphicsStartKeepsNothing) {
    TestRenderThread* t = Make(RTCommandQueue::kModeMulti);
    ASSERT_TRUE(t->Start());
    // The device call now reports failure, and the thread must not hold on to the window or
    // texture manager it was offered. The render loop is still running here; TearDown stops it.
    device.initResult = false;
    EXPECT_FALSE(t->InitGraphicsOnThread(ViewConfig::Default(), &window, 0));
    EXPECT_EQ(t->GetTextureManager(), nullptr);
    EXPECT_EQ(t->GetWindow(), nullptr);
    EXPECT_EQ(t->GetDeviceStatus(), RenderDevice::kStatusNotReady);
}

TEST_F(RenderHALThreadTest, SingleThreadedRunsEverythingOnTheOwner) {
    TestRenderThread* t = Make(RTCommandQueue::kModeSingle);
    ASSERT_TRUE(t->IsSingleThreaded());
    const uint32_t self = GetCurrentThreadId();
    // No render thread exists to supply an id, so the owner's is set by hand before any command is
    // posted.
    t->SetRenderThreadId(self);

    ASSERT_TRUE(t->InitGraphicsOnThread(ViewConfig::Default(), &window, self));
    EXPECT_EQ(device.ThreadOf("InitGraphics"), self);
    EXPECT_TRUE(t->PostCall(t, &TestRenderThread::DrawFrame));
    EXPECT_EQ(t->frames.load(), 1);
    EXPECT_EQ(t->frameThread.load(), self);
    // The write offset is still 0: the posted call ran at once and put nothing in the queue.
    EXPECT_EQ(t->GetWriteOffset(), 0u);

    // Another thread's command waits for the owner, who runs it when stopping at the latest.
    Ptr<CountingCommand> command;
    command.Adopt(new CountingCommand);
    std::thread other([&] { t->PushThreadCommand(command.Get()); });
    other.join();
    EXPECT_EQ(command->runs.load(), 0);
    EXPECT_TRUE(t->StopRendering());
    EXPECT_EQ(command->runs.load(), 1);
    EXPECT_EQ(command->thread.load(), self);
    // One reference is left, the test's own, so the queue has let go of the command it ran.
    EXPECT_EQ(command->GetRefCount(), 1);
    EXPECT_EQ(device.ThreadOf("ShutdownGraphics"), self);
    EXPECT_FALSE(t->PostCall(t, &TestRenderThread::DrawFrame));
}

TEST_F(RenderHALThreadTest, ThreadCommandDuringADirectCallRunsOnTheCaller) {
    TestRenderThread* t = Make(RTCommandQueue::kModeMulti);
    ASSERT_TRUE(t->Start());
    const uint32_t self = GetCurrentThreadId();
    Ptr<CountingCommand> mine;
    mine.Adopt(new CountingCommand);
    Ptr<CountingCommand> others;
    others.Adopt(new CountingCommand);
    // Starting at -1 tells a hook that did not run apart from a command that is still pending,
    // which reads 0.
    int minePendingAfterPush = -1;
    int othersAfterPush = -1;
    device.onInit = [&] {
        t->PushThreadCommand(mine.Get());
        minePendingAfterPush = mine->runs.load();
        // Another thread's command waits for the render thread, which is parked.
        std::thread other([&] { t->PushThreadCommand(others.Get()); });
        other.join();
        othersAfterPush = others->runs.load();
    };
    ASSERT_TRUE(t->InitGraphicsOnThread(ViewConfig::Default(), &window, 0));
    EXPECT_EQ(minePendingAfterPush, 1);
    EXPECT_EQ(mine->thread.load(), self);
    EXPECT_EQ(othersAfterPush, 0);
    // Serves as a barrier: once this call returns, the render thread has been released and has
    // also worked off the other thread's command.
    ASSERT_TRUE(t->SendCall(t, &TestRenderThread::DrawFrame));
    EXPECT_EQ(others->runs.load(), 1);
    EXPECT_EQ(others->thread.load(), t->GetRenderThreadId());
    EXPECT_FALSE(t->IsDirectCallThread());
}

TEST_F(RenderHALThreadTest, CommandsAcceptedBehindTheStopStillRun) {
    TestRenderThread* t = Make(RTCommandQueue::kModeMulti);
    ASSERT_TRUE(t->Start());
    // The gate holds the render thread while the stop and then the Echo call are queued behind it.
    ASSERT_TRUE(t->PostCall(t, &TestRenderThread::Gate));
    ASSERT_TRUE(t->WaitEntered());
    ASSERT_TRUE(t->PostCall(t, &TestRenderThread::Stop));
    const uint32_t stopEnd = t->GetWriteOffset();
    std::atomic<int> echoed{0};
    std::atomic<bool> sent{false};
    // SendCallResult blocks until the render thread answers, so it needs a thread of its own while
    // this one opens the gate.
    std::thread waiter([&] {
        int value = 0;
        sent.store(t->SendCallResult(&value, t, &TestRenderThread::Echo, 17));
        echoed.store(value);
    });
    // An offset past stopEnd shows that Echo is queued behind the stop. Opening the gate sooner
    // could let the stop run first, and the call might then be refused.
    ASSERT_TRUE(HalThreadTestWaitFor([&] { return t->GetWriteOffset() > stopEnd; }));
    t->Open();
    waiter.join();
    EXPECT_TRUE(sent.load());
    EXPECT_EQ(echoed.load(), 17);
    ASSERT_TRUE(t->Wait(-1));

    // After the loop has ended a thread command runs on the caller, once.
    Ptr<CountingCommand> late;
    late.Adopt(new CountingCommand);
    t->PushThreadCommand(late.Get());
    EXPECT_EQ(late->runs.load(), 1);
    EXPECT_EQ(late->thread.load(), GetCurrentThreadId());
    EXPECT_EQ(late->GetRefCount(), 1);
}

TEST_F(RenderHALThreadTest, WithoutARunningLoopDeviceCallsRunOnTheCaller) {
    // Start is left out on purpose of the case: the queue is multi-threaded, but no loop exists to
    // park or to run commands, so start, reconfiguration and shutdown all happen on this thread.
    TestRenderThread* t = Make(RTCommandQueue::kModeMulti);
    const uint32_t self = GetCurrentThreadId();
    ASSERT_TRUE(t->InitGraphicsOnThread(ViewConfig::Default(), &window, 0));
    EXPECT_EQ(device.ThreadOf("InitGraphics"), self);
    EXPECT_TRUE(t->ReconfigureGraphicsOnThread(ViewConfig::Default()));
    t->ReadDeviceStatus();
    EXPECT_EQ(t->GetDeviceStatus(), RenderDevice::kStatusReady);
    EXPECT_TRUE(t->StopRendering());
    EXPECT_EQ(device.ThreadOf("ShutdownGraphics"), self);
    EXPECT_TRUE(t->IsStopping());
}

TEST_F(RenderHALThreadTest, CursorStateIsStored) {
    TestRenderThread* t = Make(RTCommandQueue::kModeSingle);
    // With the owner's id set, SetCursor is called directly on the thread that counts as the
    // render thread, and the stored values can be read back at once.
    t->SetRenderThreadId(GetCurrentThreadId());
    SystemCursorManager cursor;
    cursor.cursorType = SystemCursorManager::kCursorHand;
    WindowPoint at{12, 34};
    t->SetCursor(at, cursor);
    EXPECT_EQ(t->GetCursorType(), SystemCursorManager::kCursorHand);
    EXPECT_EQ(t->GetCursorPosition().x, 12);
    EXPECT_EQ(t->GetCursorPosition().y, 34);
}
