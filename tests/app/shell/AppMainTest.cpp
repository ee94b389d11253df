// The application main: its results for option and start-up failures, and a whole run of
// the game application headless (dummy video driver) that opens its window, paces frames
// and quits.
#include <gtest/gtest.h>

#include <vector>

#include "app/shell/AppBase.h"
#include "app/shell/AppImpl.h"
#include "app/game/GameApp.h"
#include "app/game/GameLog.h"
#include "platform/window/NativeWindow.h"
#include "tests/app/game/GameAppTestMovie.h"

using namespace Rediduduv;
using namespace Rediduduv::Platform;
using namespace Rediduduv::Test;

namespace {

// Quits after a few frames through the real window queue.
class QuitAfterFrames : public GameApp {
public:
    explicit QuitAfterFrames(int frames) : framesLeft_(frames) {}
    void OnUpdateFrame(bool needRepaint) override {
        GameApp::OnUpdateFrame(needRepaint);
        ++frames;
        // Only an exact zero stops the run. A start of 3 goes 2, 1, 0 and quits in the third
        // frame, while a start of 0 goes straight to -1 and does not stop there, so pass at least
        // 1.
        if (--framesLeft_ == 0)
            Shutdown();
    }
    void OnShutdown() override {
        // Noted before the base class shuts down, so the flag tells that the call came, not that
        // the base finished.
        shutDown = true;
        GameApp::OnShutdown();
    }
    int frames = 0;
    bool shutDown = false;

private:
    int framesLeft_;
};

// Refuses to start and records whether OnShutdown is called, to show which callbacks follow a
// failed start.
class FailingInit : public AppBase {
public:
    bool OnInit(ViewConfig&) override { return false; }
    void OnShutdown() override { shutDown = true; }
    bool shutDown = false;
};

TEST(AppMain, ResultsForOptionAndStartUpFailures) {
    // A report path of 5000 characters is longer than -dump accepts, which makes the options fail
    // before any start-up.
    std::string longPath(5000, 'p');
    const char* badDump[] = {"host", "-dump", longPath.c_str()};
    AppBase refused;
    EXPECT_EQ(refused.AppMain(3, badDump), AppBase::kResultArgsFailed);

    // Twenty digits after the C are too many for a bit count, so the format is refused.
    const char* badFormat[] = {"host", "-fmt", "C12345678901234567890"};
    AppBase badBuffer;
    EXPECT_EQ(badBuffer.AppMain(3, badFormat), AppBase::kResultArgsFailed);

    const char* plain[] = {"host"};
    FailingInit failing;
    EXPECT_EQ(failing.AppMain(1, plain), AppBase::kResultInitFailed);
    // After a failed OnInit there is no OnShutdown, so a subclass cannot count on OnShutdown to
    // release what its OnInit had already made.
    EXPECT_FALSE(failing.shutDown);
}

TEST(AppMain, GameAppRunsHeadlessUntilItQuits) {
    GameAppTestMovie movie("app_main_test_movie.swf");
    ASSERT_TRUE(movie.Written());
    // The configuration option is a list and takes words up to the next option: it gets
    // "logging=true" and "volume=7", and "-launchTo" ends it.
    const char* argv[] = {"host",      "-quor.config",       "logging=true", "volume=7",
                          "-launchTo", movie.Path().c_str(), "-st"};
    QuitAfterFrames app(3);
    EXPECT_EQ(app.AppMain(7, argv), AppBase::kResultOk);
    EXPECT_EQ(app.frames, 3);
    EXPECT_TRUE(app.shutDown);
    Json::Value config = app.getCommandLineConfig();
    // The entry arrived as text and was typed on the way into the configuration, so it reads as a
    // number.
    EXPECT_EQ(config["volume"].asInt(), 7);
    // The log is one object for the whole process; the "logging=true" entry is what has to reach
    // it.
    EXPECT_TRUE(GameLog::getInstance().isEnabled());
    EXPECT_STREQ(app.GetCurrentMoviePath().GetFileName().ToCStr(), "app_main_test_movie.swf");

    // The window exists with the default size, resizable, at a valid position.
    ViewConfig view;
    app.GetImpl()->GetViewConfig(&view);
    EXPECT_EQ(view.width, 1280);
    EXPECT_EQ(view.height, 720);
    EXPECT_TRUE(view.flags & ViewConfig::kResizable);
    EXPECT_TRUE(view.flags & ViewConfig::kPositionValid);
    EXPECT_GE(view.x, 0);
    EXPECT_NE(app.GetWindow(), nullptr);
    EXPECT_NE(app.GetImpl()->GetHandle(), nullptr);
    // The loop follows the movie's 30 frames a second.
    EXPECT_NEAR(app.GetImpl()->GetFrameTime(), 1.0f / 30.0f, 1e-6f);
}

TEST(AppMain, FullScreenTakesTheMonitorAndComesBack) {
    GameAppTestMovie movie("app_main_test_full_screen.swf");
    ASSERT_TRUE(movie.Written());
    const char* argv[] = {"host", "-launchTo", movie.Path().c_str()};
    // One frame is enough to bring the window up. The loop has ended when the view is switched
    // below, so this covers switching by direct calls, with no frames running.
    QuitAfterFrames app(1);
    ASSERT_EQ(app.AppMain(3, argv), AppBase::kResultOk);
    ViewConfig windowed;
    app.GetCurrentViewConfig(&windowed);
    ViewConfig full = windowed;
    // The copied size and position belong to the window and must not be taken as a request for the
    // full screen view.
    full.flags = (full.flags & ~uint32_t(ViewConfig::kPositionValid | ViewConfig::kSizeValid)) |
                 ViewConfig::kFullScreen;
    ASSERT_TRUE(app.ReconfigureView(full));
    int32_t screenWidth = 0, screenHeight = 0;
    ASSERT_TRUE(NativeWindow::GetScreenSize(&app.GetImpl()->GetNativeWindow(), &screenWidth, &screenHeight));
    ViewConfig now;
    app.GetImpl()->GetViewConfig(&now);
    EXPECT_TRUE(now.IsFullScreen());
    EXPECT_EQ(now.width, screenWidth);
    EXPECT_EQ(now.height, screenHeight);

    // This copy carries the screen's size, so the old window size has to come from the
    // application's own memory of it.
    ViewConfig back = now;
    back.flags &= ~uint32_t(ViewConfig::kFullScreen | ViewConfig::kSizeValid | ViewConfig::kPositionValid);
    ASSERT_TRUE(app.ReconfigureView(back));
    app.GetImpl()->GetViewConfig(&now);
    EXPECT_FALSE(now.IsFullScreen());
    EXPECT_EQ(now.width, windowed.width);
    EXPECT_EQ(now.height, windowed.height);
}

} // namespace
