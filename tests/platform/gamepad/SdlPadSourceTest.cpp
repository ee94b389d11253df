// SDL game controllers read as XInput-shaped pad states, checked headless on SDL's virtual
// joysticks: every button bit, both signs of each stick (vertical ones turned up positive),
// the triggers, the packet number and unplugging.
#include <gtest/gtest.h>

#include <SDL.h>

#include "platform/gamepad/SdlPadSource.h"

using namespace Rediduduv::Platform;

namespace {

class SdlPads : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
        device_ = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                            SDL_CONTROLLER_BUTTON_MAX, 0);
        ASSERT_GE(device_, 0) << SDL_GetError();
        joystick_ = SDL_JoystickOpen(device_);
        ASSERT_NE(joystick_, nullptr) << SDL_GetError();
        source_ = std::make_unique<SdlPadSource>();
    }
    void TearDown() override {
        source_.reset();
        if (joystick_)
            SDL_JoystickClose(joystick_);
        if (device_ >= 0)
            SDL_JoystickDetachVirtual(device_);
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }
    PadState Read() {
        SDL_JoystickUpdate();
        PadState s;
        EXPECT_TRUE(source_->getState(0, &s));
        return s;
    }

    int device_ = -1;
    SDL_Joystick* joystick_ = nullptr;
    std::unique_ptr<SdlPadSource> source_;
};

} // namespace

TEST_F(SdlPads, ButtonsSticksAndTriggers) {
    struct Button {
        SDL_GameControllerButton button;
        uint16_t bit;
    } buttons[] = {
        {SDL_CONTROLLER_BUTTON_A, 0x1000},
        {SDL_CONTROLLER_BUTTON_B, 0x2000},
        {SDL_CONTROLLER_BUTTON_X, 0x4000},
        {SDL_CONTROLLER_BUTTON_Y, 0x8000},
        {SDL_CONTROLLER_BUTTON_BACK, 0x0020},
        {SDL_CONTROLLER_BUTTON_START, 0x0010},
        {SDL_CONTROLLER_BUTTON_LEFTSTICK, 0x0040},
        {SDL_CONTROLLER_BUTTON_RIGHTSTICK, 0x0080},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 0x0100},
        {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 0x0200},
        {SDL_CONTROLLER_BUTTON_DPAD_UP, 0x0001},
        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, 0x0002},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, 0x0004},
        {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 0x0008},
    };
    PadState rest = Read();
    EXPECT_EQ(rest.buttons, 0u);
    uint32_t packet = rest.packet;
    for (const Button& b : buttons) {
        SDL_JoystickSetVirtualButton(joystick_, b.button, 1);
        PadState s = Read();
        EXPECT_EQ(s.buttons, b.bit) << int(b.button);
        EXPECT_GT(s.packet, packet);
        packet = s.packet;
        SDL_JoystickSetVirtualButton(joystick_, b.button, 0);
    }
    // Nothing changed: the packet stays.
    PadState idle = Read();
    idle = Read();
    EXPECT_EQ(Read().packet, idle.packet);

    struct Axis {
        SDL_GameControllerAxis axis;
        int16_t value;
        int16_t PadState::*field;
        int16_t want;
    } axes[] = {
        {SDL_CONTROLLER_AXIS_LEFTX, 20000, &PadState::thumbLX, 20000},
        {SDL_CONTROLLER_AXIS_LEFTX, -20000, &PadState::thumbLX, -20000},
        {SDL_CONTROLLER_AXIS_LEFTY, 20000, &PadState::thumbLY, -20000}, // SDL down is pad down
        {SDL_CONTROLLER_AXIS_LEFTY, -32768, &PadState::thumbLY, 32767},
        {SDL_CONTROLLER_AXIS_RIGHTX, -12345, &PadState::thumbRX, -12345},
        {SDL_CONTROLLER_AXIS_RIGHTX, 12345, &PadState::thumbRX, 12345},
        {SDL_CONTROLLER_AXIS_RIGHTY, 30000, &PadState::thumbRY, -30000},
        {SDL_CONTROLLER_AXIS_RIGHTY, -30000, &PadState::thumbRY, 30000},
    };
    for (const Axis& a : axes) {
        SDL_JoystickSetVirtualAxis(joystick_, a.axis, a.value);
        PadState s = Read();
        EXPECT_EQ(s.*(a.field), a.want) << int(a.axis) << " " << a.value;
        SDL_JoystickSetVirtualAxis(joystick_, a.axis, 0);
    }
    SDL_JoystickSetVirtualAxis(joystick_, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
    // The controller mapping spreads a trigger's whole joystick range over 0..32767.
    SDL_JoystickSetVirtualAxis(joystick_, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
    PadState t = Read();
    EXPECT_EQ(t.leftTrigger, 255);
    EXPECT_EQ(t.rightTrigger, 0);

    // Unplugged: the slot answers nothing.
    SDL_JoystickClose(joystick_);
    joystick_ = nullptr;
    SDL_JoystickDetachVirtual(device_);
    device_ = -1;
    SDL_JoystickUpdate();
    PadState gone;
    EXPECT_FALSE(source_->getState(0, &gone));
    EXPECT_FALSE(source_->getState(1, &gone));
}
