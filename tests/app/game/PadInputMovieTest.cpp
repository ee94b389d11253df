// Pads reach script through the application: two SDL virtual game controllers, read by the SDL
// pad source, are polled each frame into a headless movie. Script hears buttons as key events
// with the GamePad codes (KeyboardEventEx with the pad's index once the extensions are on),
// sticks and triggers as GamePadAnalogEvent, and numControllers follows a pad plugged in and
// pulled out; a pad pulled out with buttons held releases them once and then says nothing more.
#include <gtest/gtest.h>

#include <SDL.h>

#include <memory>
#include <string>

#include "platform/gamepad/SdlPadSource.h"
#include "support/fakes/FakeScriptBridge.h"
#include "support/script/WrittenProgramMovie.h"
#include "support/writer/MovieWriter.h"

using namespace Rediduduv;
using namespace Rediduduv::Test;

namespace {

// One SDL virtual game controller.
struct VirtualPad {
    int device = -1;
    SDL_Joystick* joystick = nullptr;

    bool Attach() {
        device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                           SDL_CONTROLLER_BUTTON_MAX, 0);
        if (device < 0)
            return false;
        joystick = SDL_JoystickOpen(device);
        return joystick != nullptr;
    }
    void Detach() {
        if (joystick)
            SDL_JoystickClose(joystick);
        joystick = nullptr;
        if (device >= 0)
            SDL_JoystickDetachVirtual(device);
        device = -1;
    }
    void Button(SDL_GameControllerButton b, bool down) {
        SDL_JoystickSetVirtualButton(joystick, b, down ? 1 : 0);
    }
    void Axis(SDL_GameControllerAxis a, int16_t value) { SDL_JoystickSetVirtualAxis(joystick, a, value); }
};

class PadInputMovie : public WrittenProgramMovieTest {
protected:
    void SetUp() override {
        WrittenProgramMovieTest::SetUp();
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
        ASSERT_TRUE(first_.Attach()) << SDL_GetError();
        source_ = std::make_unique<Platform::SdlPadSource>();
    }
    void TearDown() override {
        source_.reset();
        second_.Detach();
        first_.Detach();
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
        WrittenProgramMovieTest::TearDown();
    }
    // One frame: the pads' changes, then the advance; what script traced meanwhile.
    std::string Frame(FakeBridgeApp& app) {
        SDL_JoystickUpdate();
        app.ForwardPads(source_.get());
        movie_->Advance(movie_->GetFrameTime(), 0, true);
        const std::string all = TraceText(*log_);
        std::string fresh = all.substr(traced_);
        traced_ = all.size();
        return fresh;
    }

    VirtualPad first_;
    VirtualPad second_;
    std::unique_ptr<Platform::SdlPadSource> source_;
    size_t traced_ = 0;
};

} // namespace

TEST_F(PadInputMovie, ButtonsSticksAndTriggersReachScriptAndTheCountFollowsThePads) {
    // Nothing played yet: the root clip is on the stage when its constructor runs, so the
    // movie's listeners are there for the first frame's enterFrame.
    ASSERT_TRUE(Play("pad_input.swf", BuildScriptRootMovie, 0));
    FakeBridgeApp app;
    app.UseMainMovie(movie_.Get(), 640, 480);
    app.ForwardFocus(true, 0);

    // The count is gated: 0 until the extensions go on in the third frame.
    EXPECT_EQ(Frame(app), "controllers 0\n");
    first_.Button(SDL_CONTROLLER_BUTTON_A, true);
    EXPECT_EQ(Frame(app), "keyDown FF02 plain\n");
    first_.Button(SDL_CONTROLLER_BUTTON_A, false);
    EXPECT_EQ(Frame(app), "keyUp FF02 plain\ncontrollers 1\n");

    // The left stick full right, then full up (up is positive).
    first_.Button(SDL_CONTROLLER_BUTTON_B, true);
    first_.Axis(SDL_CONTROLLER_AXIS_LEFTX, 32767);
    EXPECT_EQ(Frame(app), "keyDown FF03 0\nanalog FF1C 0 1 0 true true\n");
    first_.Button(SDL_CONTROLLER_BUTTON_B, false);
    first_.Axis(SDL_CONTROLLER_AXIS_LEFTX, 0);
    first_.Axis(SDL_CONTROLLER_AXIS_LEFTY, -32768);
    EXPECT_EQ(Frame(app), "keyUp FF03 0\nanalog FF1C 0 0 1 true true\n");
    // Nothing changed: nothing sent.
    EXPECT_EQ(Frame(app), "");

    // A second pad comes with X held: it takes the next slot and the count grows.
    ASSERT_TRUE(second_.Attach()) << SDL_GetError();
    second_.Button(SDL_CONTROLLER_BUTTON_X, true);
    EXPECT_EQ(Frame(app), "keyDown FF04 1\ncontrollers 2\n");
    // Its right trigger pressed fully: a key past the threshold and the analog value.
    second_.Button(SDL_CONTROLLER_BUTTON_Y, true);
    second_.Axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    EXPECT_EQ(Frame(app), "keyDown FF05 1\nkeyDown FF08 1\nanalog FF08 1 1 0 true true\n");

    // Pulled out while held: its keys are released once, its trigger goes back to rest, and the
    // count drops.
    second_.Detach();
    EXPECT_EQ(Frame(app),
              "keyUp FF04 1\nkeyUp FF05 1\nkeyUp FF08 1\nanalog FF08 1 0 0 true true\ncontrollers 1\n");
    EXPECT_EQ(Frame(app), "");
    first_.Button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
    EXPECT_EQ(Frame(app), "keyDown FF0D 0\n");
}
