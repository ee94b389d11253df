// The application's input and view forwarding: which movie gets keys, mouse and focus, the
// mapping of window points into the view, the Control-key zoom and pan, the view size for window
// and movie shapes, user events, suspend and resume.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "app/services/SystemEventManager.h"
#include "rir/movie/InputEventQueue.h"
#include "rir/movie/KeyboardInput.h"
#include "support/fakes/FakeScriptBridge.h"

using namespace Rediduduv;
using namespace Rediduduv::Test;
using Platform::WindowPoint;

namespace {

// Takes every record queued on the movie.
std::vector<RIr::InputEventRecord> InputTake(RIr::MovieImpl* movie) {
    std::vector<RIr::InputEventRecord> records;
    while (RIr::InputEventRecord* r = movie->GetInputQueue().Next())
        records.push_back(*r);
    return records;
}

constexpr uint8_t kCtrl = 0x2;

} // namespace

TEST(InputForward, KeysMouseAndFocusGoToTheActiveMovieKeysToMainWhileUnloading) {
    FakeBridgeApp app;
    app.SetGame(true, true);
    RIr::MovieImpl* game = app.GetGameMovie();
    RIr::MovieImpl* main = app.GetMainMovie();
    InputTake(game);
    InputTake(main);

    app.OnKey(0, 65, 'a', true, 0);
    EXPECT_EQ(InputTake(game).size(), 2u);
    FakeBridgeApp::SetUnloading(true);
    app.OnKey(0, 66, 'b', true, 0);
    app.OnMouseButton(0, 0, true, WindowPoint{1, 1}, 0);
    EXPECT_EQ(InputTake(main).size(), 2u);
    EXPECT_EQ(InputTake(game).size(), 1u);
    app.ForwardFocus(false, 0);
    EXPECT_FALSE(game->IsMovieFocused());
    EXPECT_TRUE(main->IsMovieFocused());
    app.ForwardFocus(true, 0x10);
    EXPECT_TRUE(game->IsMovieFocused());
    EXPECT_TRUE(RIr::KeyboardInput::IsToggled(*game->GetKeyboardState(0), 144));
    EXPECT_TRUE(SystemEventManager::getInstance().hasFocus());
    FakeBridgeApp::SetUnloading(false);

    // Paused: everything goes to the pause movie; injected key code 0 is dropped.
    app.SetPaused(true);
    InputTake(app.GetPauseMovie());
    app.InjectKey(0, 0, 'x', true, 0);
    EXPECT_TRUE(InputTake(app.GetPauseMovie()).empty());
    app.InjectKey(0, 13, 13, true, 0);
    EXPECT_EQ(InputTake(app.GetPauseMovie()).size(), 2u);
}

TEST(InputForward, F11ReleaseOnlyAsksForFullScreen) {
    FakeBridgeApp app;
    std::vector<bool> asked;
    SystemEventManager::FullScreenStateChangedLambdaDelegate delegate([&](bool on) { asked.push_back(on); });
    SystemEventManager::RemoveFunction remove =
        SystemEventManager::getInstance().addFullScreenStateChangedDelegate(&delegate);
    RIr::MovieImpl* main = app.GetMainMovie();
    InputTake(main);
    app.OnKey(0, 122, 0, true, 0);
    EXPECT_EQ(InputTake(main).size(), 1u);
    app.OnKey(0, 122, 0, false, 0);
    EXPECT_TRUE(InputTake(main).empty());
    EXPECT_EQ(asked, std::vector<bool>{true});
    remove();
}

TEST(InputForward, WindowPointsMapThroughViewCentringZoomAndPan) {
    FakeBridgeApp app;
    app.SetWindowSize(800, 600); // view 640 x 480 centred: offset (80, 60)
    RIr::MovieImpl* main = app.GetMainMovie();
    InputTake(main);
    app.OnMouseButton(0, 0, true, WindowPoint{90, 80}, 0);
    std::vector<RIr::InputEventRecord> records = InputTake(main);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_NEAR(records[0].mouse.x, 10 * 20.0f, 0.5f);
    EXPECT_NEAR(records[0].mouse.y, 20 * 20.0f, 0.5f);
    EXPECT_EQ(records[0].mouse.buttons, 1);

    // One notch of Control+wheel zooms by 1.06 around the cursor; no event reaches the movie.
    WindowPoint cursor{300, 200};
    float bx, by, ax, ay;
    app.WindowToMovie(cursor, &bx, &by);
    app.OnMouseWheel(0, 3.0f, cursor, kCtrl);
    EXPECT_FLOAT_EQ(app.GetRenderScale(), 1.06f);
    app.WindowToMovie(cursor, &ax, &ay);
    EXPECT_NEAR(ax, bx, 1e-3f);
    EXPECT_NEAR(ay, by, 1e-3f);
    EXPECT_TRUE(InputTake(main).empty());

    // A step that would end below 0.02 leaves the scale alone.
    app.SetRenderScale(0.02f);
    app.OnMouseWheel(0, -3.0f, cursor, kCtrl);
    EXPECT_FLOAT_EQ(app.GetRenderScale(), 0.02f);

    // Without Control the wheel is an event with its delta.
    app.OnMouseWheel(0, -3.0f, cursor, 0);
    records = InputTake(main);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].mouse.wheelDelta, -3);
}

TEST(InputForward, ControlDragsZoomAroundThePressPointAndPan) {
    FakeBridgeApp app;
    RIr::MovieImpl* main = app.GetMainMovie();
    InputTake(main);
    WindowPoint press{100, 100};
    float bx, by;
    app.WindowToMovie(press, &bx, &by);
    app.OnMouseButton(0, 0, true, press, kCtrl);
    EXPECT_EQ(app.GetDragMode(), 1u);
    app.OnMouseMove(0, WindowPoint{100, 90}, kCtrl); // 10 up: +10 %
    EXPECT_FLOAT_EQ(app.GetRenderScale(), 1.1f);
    float ax, ay;
    app.WindowToMovie(press, &ax, &ay);
    EXPECT_NEAR(ax, bx, 1e-3f);
    EXPECT_NEAR(ay, by, 1e-3f);
    app.OnMouseButton(0, 0, false, WindowPoint{100, 90}, 0);
    EXPECT_EQ(app.GetDragMode(), 0u);
    EXPECT_TRUE(InputTake(main).empty());

    const float ox = app.GetRenderOffsetX(), oy = app.GetRenderOffsetY();
    app.OnMouseButton(0, 1, true, WindowPoint{50, 50}, kCtrl);
    EXPECT_EQ(app.GetDragMode(), 2u);
    app.OnMouseMove(0, WindowPoint{65, 45}, 0);
    EXPECT_FLOAT_EQ(app.GetRenderOffsetX(), ox + 15.0f);
    EXPECT_FLOAT_EQ(app.GetRenderOffsetY(), oy - 5.0f);
    app.OnMouseButton(0, 1, false, WindowPoint{65, 45}, 0);
    EXPECT_TRUE(InputTake(main).empty());

    // Plain input flows again.
    app.OnMouseMove(0, WindowPoint{70, 45}, 0);
    EXPECT_EQ(main->GetInputQueue().GetPendingMoveMask(), 1u);
}

TEST(InputForward, ViewSizeFollowsTheWindowAndTheMoviesShape) {
    struct Case {
        int32_t windowW, windowH, movieW, movieH;
        bool scaleToWindow, keepAspect;
        int32_t viewW, viewH;
    } cases[] = {
        {1280, 720, 640, 480, true, true, 960, 720},   // wider window: as high as the window
        {800, 1000, 640, 480, true, true, 800, 600},   // taller window: as wide as the window
        {1280, 720, 640, 480, true, false, 1280, 720}, // no aspect kept
        {1280, 720, 640, 480, false, true, 640, 480},  // the movie's own size
        {2, 3, 640, 480, true, false, 4, 4},           // at least 4 pixels each way
        {1000, 500, 0, 480, true, true, 1000, 500},    // no movie shape: the window's
        {100, 100, 300, 200, true, true, 100, 67},     // rounded half up
    };
    for (const Case& c : cases) {
        FakeBridgeApp app;
        app.SetWindowSize(c.windowW, c.windowH);
        app.SetMovieSize(c.movieW, c.movieH);
        app.SetViewOptions(c.scaleToWindow, c.keepAspect);
        app.UpdateViewSize();
        EXPECT_EQ(app.GetViewWidth(), c.viewW) << c.windowW << "x" << c.windowH;
        EXPECT_EQ(app.GetViewHeight(), c.viewH) << c.windowW << "x" << c.windowH;
    }
}

TEST(InputForward, UserEventsAreHandledForTheirFiveTypes) {
    FakeBridgeApp app;
    app.SetWindowSize(1280, 720);
    for (uint32_t type = 20; type <= 26; ++type)
        EXPECT_EQ(app.OnUserEvent(type, 1, 0), type >= 21 && type <= 25) << type; // mouse 1: no change
    EXPECT_EQ(app.GetCursorManager().cursorType, Platform::SystemCursorManager::kCursorArrow);
    app.OnUserEvent(23, 0, 1);
    EXPECT_EQ(app.GetCursorManager().cursorType, Platform::SystemCursorManager::kCursorHand);
    app.OnUserEvent(22, 0, 0);
    EXPECT_EQ(app.GetCursorManager().cursorType, Platform::SystemCursorManager::kCursorNone);
    app.OnUserEvent(23, 0, 2); // hidden: remembered, not shown
    EXPECT_EQ(app.GetCursorManager().cursorType, Platform::SystemCursorManager::kCursorNone);
    app.OnUserEvent(21, 0, 0);
    EXPECT_EQ(app.GetCursorManager().cursorType, Platform::SystemCursorManager::kCursorIBeam);

    app.OnUserEvent(25, 0, 0);
    EXPECT_EQ(app.GetViewWidth(), 1280);
    app.OnUserEvent(24, 0, 0);
    EXPECT_EQ(app.GetViewWidth(), 960);
}

TEST(InputForward, SuspendPausesTheActiveMovieAndResumeCollectsAndRestarts) {
    FakeBridgeApp app;
    RIr::MovieImpl* main = app.GetMainMovie();
    app.SuspendGame();
    EXPECT_TRUE(app.IsSuspended());
    EXPECT_TRUE(main->IsPaused());
    const uint64_t before = app.GetLastFrameTime();
    app.ResumeGame();
    EXPECT_FALSE(app.IsSuspended());
    EXPECT_FALSE(main->IsPaused());
    EXPECT_GE(app.GetLastFrameTime(), before);

    // While paused the movie is left alone.
    app.SetPaused(true);
    app.SuspendGame();
    EXPECT_FALSE(main->IsPaused());
    EXPECT_FALSE(app.GetPauseMovie()->IsPaused());
    app.ResumeGame();
}

TEST(InputForward, SizesApplyOutsideOrAtTheEndOfAMoveSizeLoop) {
    FakeBridgeApp app;
    app.UpdateViewSize();
    app.OnSizeMove(true);
    EXPECT_TRUE(app.IsSuspended());
    app.OnSize(Platform::WindowSize{1280, 720});
    EXPECT_EQ(app.GetViewWidth(), 640);
    app.OnSizeMove(false);
    EXPECT_EQ(app.GetViewWidth(), 960);
    EXPECT_FALSE(app.IsSuspended());
    // A resize outside a loop (maximising) applies at once.
    app.OnSize(Platform::WindowSize{800, 1000});
    EXPECT_EQ(app.GetViewWidth(), 800);
    EXPECT_EQ(app.GetViewHeight(), 600);
}
