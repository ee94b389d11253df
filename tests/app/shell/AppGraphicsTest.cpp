// The game application with its device and render thread, headless: frames drawn in every
// thread mode and saved as a screenshot, and full screen switched on and back while frames run.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/app/render/DeviceTestSupport.h"
#include "app/shell/AppImpl.h"
#include "app/render/DeviceWrapper.h"
#include "app/render/FxRenderThread.h"
#include "app/game/GameApp.h"
#include "platform/gpu/Gpu.h"
#include "platform/window/NativeWindow.h"
#include "tests/app/game/GameAppTestMovie.h"

using namespace Rediduduv;
using namespace Rediduduv::Platform;

namespace {

// The hook runs after the base class has handled the frame and gets a count that starts at 1, so a
// test can tie an action to a given frame from inside the running loop.
class FrameHookApp : public GameApp {
public:
    void OnUpdateFrame(bool needRepaint) override {
        GameApp::OnUpdateFrame(needRepaint);
        ++frames;
        if (onFrame)
            onFrame(frames);
    }
    std::function<void(int)> onFrame;
    int frames = 0;
};

} // namespace

TEST(AppGraphics, FramesReachTheSwapChainInEveryThreadMode) {
    // The screenshot is saved under a relative name, so the test works in a directory of its own
    // and later looks for the file under here.Path().
    Rediduduv::Test::ScopedWorkingDirectory here;
    ASSERT_TRUE(here.IsReady());
    Rediduduv::Test::GameAppTestMovie movie("KeloLoader.swf");
    ASSERT_TRUE(movie.Written());
    struct Case {
        const char* name;
        std::vector<const char*> args;
        bool singleThreaded;
    };
    const Case cases[] = {
        {"single-threaded", {"host", "-st"}, true},
        {"multi-threaded", {"host", "-mt"}, false},
        {"multi-threaded, deferred context", {"host", "-mt", "-deferred"}, false},
    };
    // Each mode gets a fresh application in the same process, so a run also depends on the one
    // before it having shut down fully.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameHookApp app;
        bool shot = false;
        uint32_t drawnAtShot = 0;
        app.onFrame = [&](int frame) {
            RenderThread* thread = app.GetRenderThread();
            // Set in the first frame and captured in the fourth, which leaves the render thread
            // frames in between to draw with the new colour.
            if (frame == 1)
                thread->SetBackgroundColor(Render::Color(0x20, 0x40, 0x60, 0xFF));
            if (frame == 4) {
                shot = thread->TakeScreenshot(String("frames/shot"));
                // Read before Shutdown(), so the count covers what was drawn while the loop still
                // ran and not frames finished during the shutdown.
                drawnAtShot = thread->GetFramesDrawn();
                app.Shutdown();
            }
        };
        // Blocks until the hook calls Shutdown() in frame 4; the checks below see the state after
        // the run.
        ASSERT_EQ(app.AppMain(int(c.args.size()), c.args.data()), AppBase::kResultOk);
        ASSERT_NE(app.GetRenderThread(), nullptr);
        EXPECT_NE(dynamic_cast<FxRenderThread*>(app.GetRenderThread()), nullptr);
        EXPECT_EQ(app.GetRenderThread()->IsSingleThreaded(), c.singleThreaded);
        // At most one frame is in flight: by the fourth frame three were drawn or are drawing.
        EXPECT_GE(drawnAtShot, 2u);
        // The thread object can still be asked after the run, but the device is gone. Whatever a
        // test needs from the device has to be read inside the hook.
        EXPECT_TRUE(app.GetRenderThread()->IsStopping());
        EXPECT_EQ(app.GetDeviceWrapper()->GetDevice(), nullptr); // shut down with the thread
        ASSERT_TRUE(shot);
        Rediduduv::Test::PngPixels png;
        ASSERT_TRUE(Rediduduv::Test::ReadPng(here.Path() + "/frames/shot.png", &png));
        EXPECT_EQ(png.width, 1280u);
        EXPECT_EQ(png.height, 720u);
        // The pixel value holds red in the top byte and alpha in the lowest, so the colour (0x20,
        // 0x40, 0x60, 0xFF) reads back as 0x204060FF. The first and last pixels are compared to
        // show that the background reaches both ends of the 1280 by 720 image.
        EXPECT_EQ(png.At(0, 0), 0x204060FFu);
        EXPECT_EQ(png.At(1279, 719), 0x204060FFu);
    }
}

// Full screen goes on in frame 2 and off in frame 4, and the run ends in frame 6, so frames are
// drawn after each switch with the buffers it made.
TEST(AppGraphics, FullScreenSwitchRebuildsTheBuffersAndComesBack) {
    Rediduduv::Test::ScopedWorkingDirectory here;
    ASSERT_TRUE(here.IsReady());
    Rediduduv::Test::GameAppTestMovie movie("KeloLoader.swf");
    ASSERT_TRUE(movie.Written());
    const char* argv[] = {"host", "-mt"};
    FrameHookApp app;
    ViewConfig windowed, full, back;
    Gpu::SwapChainDesc fullDesc, backDesc;
    bool wentFull = false, cameBack = false;
    app.onFrame = [&](int frame) {
        DeviceWrapper* device = app.GetDeviceWrapper();
        if (frame == 2) {
            app.GetCurrentViewConfig(&windowed);
            ViewConfig target = windowed;
            // The size and position in the copied configuration are those of the window. Clearing
            // their valid flags keeps them from counting as a request for the full screen view.
            target.flags = (target.flags & ~uint32_t(ViewConfig::kSizeValid | ViewConfig::kPositionValid)) |
                           ViewConfig::kFullScreen;
            wentFull = app.ReconfigureView(target);
            app.GetCurrentViewConfig(&full);
            // Copied now because the device no longer exists once AppMain returns.
            fullDesc = device->GetSwapChainDesc();
        } else if (frame == 4) {
            // Built from the full screen configuration, whose width is the screen's. With the
            // valid flags cleared, the window's old size and position can come only from what the
            // application remembered, which is what the comparison with windowed proves.
            ViewConfig target = full;
            target.flags &=
                ~uint32_t(ViewConfig::kFullScreen | ViewConfig::kSizeValid | ViewConfig::kPositionValid);
            cameBack = app.ReconfigureView(target);
            app.GetCurrentViewConfig(&back);
            backDesc = device->GetSwapChainDesc();
        } else if (frame == 6) {
            app.Shutdown();
        }
    };
    ASSERT_EQ(app.AppMain(2, argv), AppBase::kResultOk);
    ASSERT_TRUE(wentFull);
    ASSERT_TRUE(cameBack);
    int32_t screenWidth = 0, screenHeight = 0;
    // The native window still answers after the run, so the screen size can be asked for here.
    ASSERT_TRUE(NativeWindow::GetScreenSize(&app.GetImpl()->GetNativeWindow(), &screenWidth, &screenHeight));
    EXPECT_TRUE(full.IsFullScreen());
    EXPECT_EQ(full.width, screenWidth);
    // The buffers themselves must have the screen's size; a changed window over buffers of the old
    // size would fail here.
    EXPECT_EQ(fullDesc.bufferDesc.width, uint32_t(screenWidth));
    EXPECT_EQ(fullDesc.bufferDesc.height, uint32_t(screenHeight));
    EXPECT_FALSE(back.IsFullScreen());
    EXPECT_EQ(back.width, windowed.width);
    EXPECT_EQ(back.height, windowed.height);
    EXPECT_EQ(back.x, windowed.x);
    EXPECT_EQ(back.y, windowed.y);
    EXPECT_EQ(backDesc.bufferDesc.width, uint32_t(windowed.width));
    EXPECT_EQ(backDesc.bufferDesc.height, uint32_t(windowed.height));
    // Frames went on after both switches.
    EXPECT_GE(app.GetRenderThread()->GetFramesDrawn(), 4u);
}
