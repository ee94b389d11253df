// A quit that comes while the render thread is held inside a frame, as the graphics driver holds
// it while it draws under load: the game thread's wait for that frame ends at the quit, the frame
// is not drawn, and the host shuts down in order. Hooks in the render thread place the quit
// exactly: once the frame is held before it begins and the game thread waits for it; the frame
// is let go only when frames have ended. At start-up (the first frame) with the quit of a signal,
// and later with the window's close button.
#include <gtest/gtest.h>

#include <SDL.h>

#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "app/game/GameApp.h"
#include "app/game/GameLog.h"
#include "app/render/DeviceWindow.h"
#include "app/render/FxRenderThread.h"
#include "rir/load/http/HttpTransfer.h"
#include "rir/load/queue/LoadQueue.h"
#include "tests/app/game/GameAppTestMovie.h"

using namespace Rediduduv;
using namespace Rediduduv::Platform;
using namespace Rediduduv::Test;

namespace {

class FrameHold {
public:
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;    // the held frame waits before it begins
    bool waiting = false; // the game thread is inside a wait for a frame
    bool ended = false;   // frames have ended

    template <class F> void Update(F f) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            f();
        }
        changed.notify_all();
    }
    void WaitFor(const std::function<bool()>& ready) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, ready);
    }
};

// Holds the frame numbered holdFrame (from 1) before it begins, until frames end.
class HoldingRenderThread : public FxRenderThread {
public:
    HoldingRenderThread(uint32_t mode, uint32_t holdFrame, FrameHold* hold)
        : FxRenderThread(mode), holdFrame_(holdFrame), hold_(hold) {}
    void DrawFrame() override {
        if (++asked_ == holdFrame_) {
            hold_->Update([&] { hold_->held = true; });
            hold_->WaitFor([&] { return hold_->ended; });
        }
        FxRenderThread::DrawFrame();
    }
    void EndFrames() override {
        FxRenderThread::EndFrames();
        hold_->Update([&] { hold_->ended = true; });
    }
    bool WaitForFrameBegun() override {
        hold_->Update([&] { hold_->waiting = true; });
        const bool begun = FxRenderThread::WaitForFrameBegun();
        hold_->Update([&] { hold_->waiting = false; });
        return begun;
    }

private:
    uint32_t asked_ = 0;
    uint32_t holdFrame_;
    FrameHold* hold_;
};

class HoldingApp : public GameApp {
public:
    explicit HoldingApp(uint32_t holdFrame) : holdFrame_(holdFrame) {}
    Platform::RenderThread* CreateRenderThread(uint32_t mode) override {
        thread_ = new HoldingRenderThread(mode, holdFrame_, &hold);
        return thread_;
    }
    HoldingRenderThread* Thread() const { return thread_; }
    FrameHold hold;

private:
    uint32_t holdFrame_;
    HoldingRenderThread* thread_ = nullptr;
};

// A quit request stops transfers and loads for the process; the next test starts afresh.
void ClearQuitFlags() {
    RIr::HttpTransferCancelAll(false);
    RIr::LoadQueue::StopAll(false);
}

// Runs the app on this thread (the game thread) while quit, on a helper thread, makes the quit
// once the held frame and the game thread's wait for it are both under way.
int RunWithQuitDuringHeldFrame(HoldingApp& app, const std::string& movie, const std::function<void()>& quit,
                               std::string* log) {
    std::thread helper([&] {
        app.hold.WaitFor([&] { return app.hold.held && app.hold.waiting; });
        quit();
    });
    const char* argv[] = {"host", "-quor.config", "logging=true", "-launchTo", movie.c_str()};
    GameLog::getInstance().setEnabled(true);
    testing::internal::CaptureStdout();
    const int result = app.AppMain(int(sizeof argv / sizeof argv[0]), argv);
    *log = testing::internal::GetCapturedStdout();
    helper.join();
    return result;
}

TEST(QuitDuringFrame, AQuitWhileTheFirstFrameIsHeldEndsTheStart) {
    GameAppTestMovie movie("quit_during_first_frame.swf");
    ASSERT_TRUE(movie.Written());
    HoldingApp app(1);
    std::string log;
    // As the quit watch does for a signal.
    const int result = RunWithQuitDuringHeldFrame(
        app, movie.Path(), [&] { app.OnQuitRequested(); }, &log);
    EXPECT_EQ(result, AppBase::kResultOk) << log;
    ASSERT_NE(app.Thread(), nullptr);
    EXPECT_EQ(app.Thread()->GetFramesDrawn(), 0u);
    EXPECT_GE(app.Thread()->GetFramesDroppedAtEnd(), 1u) << "the held frame is dropped";
    EXPECT_EQ(log.find("[App] First frame shown."), std::string::npos) << log;
    EXPECT_NE(log.find("[App] Shutting down after "), std::string::npos) << log;
    ClearQuitFlags();
}

TEST(QuitDuringFrame, AWindowCloseWhileALaterFrameIsHeldEndsTheHost) {
    GameAppTestMovie movie("quit_during_later_frame.swf");
    ASSERT_TRUE(movie.Written());
    HoldingApp app(5);
    std::string log;
    // The close button: SDL's close event for the window, which the message loop cannot read
    // while the game thread waits for the frame.
    auto close = [&] {
        SDL_Event event;
        SDL_zero(event);
        event.type = SDL_WINDOWEVENT;
        event.window.event = SDL_WINDOWEVENT_CLOSE;
        event.window.windowID = SDL_GetWindowID(app.GetWindow()->GetHandle());
        SDL_PushEvent(&event);
    };
    const int result = RunWithQuitDuringHeldFrame(app, movie.Path(), close, &log);
    EXPECT_EQ(result, AppBase::kResultOk) << log;
    ASSERT_NE(app.Thread(), nullptr);
    EXPECT_EQ(app.Thread()->GetFramesDrawn(), 4u);
    EXPECT_GE(app.Thread()->GetFramesDroppedAtEnd(), 1u);
    EXPECT_NE(log.find("[App] Quit requested by the window's close button."), std::string::npos) << log;
    EXPECT_EQ(log.find("did not stop"), std::string::npos) << log;
    EXPECT_NE(log.find("[App] Shutting down after "), std::string::npos) << log;
    ClearQuitFlags();
}

} // namespace
