// SDL game controllers read as XInput-shaped pad states.
#include "platform/gamepad/SdlPadSource.h"

#include <SDL.h>

#include <cstdio>

namespace Rediduduv {
namespace Platform {

namespace {

// Keeps SDL controllers in fixed pad slots and turns their buttons, sticks and triggers into pad
// states. The constructor opens the controllers already connected; later, poll applies the queued
// add and remove events before it reads the slots, so a newly opened controller is read in the
// same pass. getState copies what the last poll stored, and a request for pad 0 is what makes it
// poll first. SDL names a device by index when it is added and by instance id when it is removed,
// so open and close take different numbers.
struct PadButtonBit {
    SDL_GameControllerButton button;
    uint16_t bit;
};

const PadButtonBit kPadButtonBits[] = {
    {SDL_CONTROLLER_BUTTON_DPAD_UP, kPadDpadUp},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, kPadDpadDown},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, kPadDpadLeft},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, kPadDpadRight},
    {SDL_CONTROLLER_BUTTON_START, kPadStart},
    {SDL_CONTROLLER_BUTTON_BACK, kPadBack},
    {SDL_CONTROLLER_BUTTON_LEFTSTICK, kPadLeftThumb},
    {SDL_CONTROLLER_BUTTON_RIGHTSTICK, kPadRightThumb},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, kPadLeftShoulder},
    {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, kPadRightShoulder},
    {SDL_CONTROLLER_BUTTON_A, kPadA},
    {SDL_CONTROLLER_BUTTON_B, kPadB},
    {SDL_CONTROLLER_BUTTON_X, kPadX},
    {SDL_CONTROLLER_BUTTON_Y, kPadY},
};

// SDL's vertical axes grow downwards; the pad state's upwards.
int16_t PadUp(int16_t sdlAxis) {
    // Negating -32768 gives 32768, one more than int16_t can hold, so that value is clamped to
    // 32767; 100 becomes -100.
    return sdlAxis == -32768 ? int16_t(32767) : int16_t(-sdlAxis);
}

uint8_t PadTrigger(int16_t sdlAxis) {
    // A full pull of 32767 gives 255 and 16384 gives 127. The product needs 32 bits, and zero or
    // negative readings count as released.
    return sdlAxis <= 0 ? 0 : uint8_t(int32_t(sdlAxis) * 255 / 32767);
}

// The packet number is left out on purpose: poll uses this result to decide whether the packet
// moves.
bool PadSameInput(const PadState& a, const PadState& b) {
    return a.buttons == b.buttons && a.leftTrigger == b.leftTrigger && a.rightTrigger == b.rightTrigger &&
           a.thumbLX == b.thumbLX && a.thumbLY == b.thumbLY && a.thumbRX == b.thumbRX &&
           a.thumbRY == b.thumbRY;
}

} // namespace

SdlPadSource::SdlPadSource() {
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
        std::fprintf(stderr, "[Pad] SDL game controllers are not available: %s\n", SDL_GetError());
        return;
    }
    started_ = true;
    for (int i = 0, n = SDL_NumJoysticks(); i < n; ++i)
        open(i);
}

SdlPadSource::~SdlPadSource() {
    // A failed start took no hold on the subsystem, so there is nothing to close or quit.
    if (!started_)
        return;
    for (Slot& slot : slots_)
        if (slot.controller)
            SDL_GameControllerClose(slot.controller);
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

void SdlPadSource::open(int deviceIndex) {
    if (!SDL_IsGameController(deviceIndex))
        return;
    const int32_t instanceId = SDL_JoystickGetDeviceInstanceID(deviceIndex);
    // SDL also queues an added event for controllers present at start-up, so one opened by the
    // constructor can come here again; its instance id gives it away.
    for (const Slot& slot : slots_)
        if (slot.controller && slot.instanceId == instanceId)
            return;
    int player = SDL_JoystickGetDevicePlayerIndex(deviceIndex);
    // A player index of 2 with slot 2 filled and slot 0 free ends up in slot 0.
    if (player < 0 || player >= int(kMaxPads) || slots_[player].controller) {
        player = -1;
        for (uint32_t i = 0; i < kMaxPads && player < 0; ++i)
            if (!slots_[i].controller)
                player = int(i);
    }
    if (player < 0)
        return; // four pads already
    SDL_GameController* controller = SDL_GameControllerOpen(deviceIndex);
    if (!controller)
        return;
    Slot& slot = slots_[player];
    slot.controller = controller;
    slot.instanceId = instanceId;
    // The packet carries on from the slot's last number instead of restarting, so a reader that
    // compares packets notices the new controller.
    slot.state = PadState{slot.state.packet + 1};
}

void SdlPadSource::close(int32_t instanceId) {
    for (Slot& slot : slots_) {
        if (!slot.controller || slot.instanceId != instanceId)
            continue;
        SDL_GameControllerClose(slot.controller);
        slot.controller = nullptr;
        slot.instanceId = -1;
    }
}

void SdlPadSource::poll() {
    if (!started_)
        return;
    SDL_GameControllerUpdate();
    // Only the controller device events: the window's events stay queued for the message loop.
    SDL_Event events[16];
    int n;
    // Takes up to 16 events a round until none is left; an SDL error returns a negative count and
    // ends the loop too.
    while ((n = SDL_PeepEvents(events, 16, SDL_GETEVENT, SDL_CONTROLLERDEVICEADDED,
                               SDL_CONTROLLERDEVICEREMOVED)) > 0) {
        for (int i = 0; i < n; ++i) {
            if (events[i].type == SDL_CONTROLLERDEVICEADDED)
                open(events[i].cdevice.which);
            else if (events[i].type == SDL_CONTROLLERDEVICEREMOVED)
                close(events[i].cdevice.which);
        }
    }
    for (Slot& slot : slots_) {
        if (!slot.controller)
            continue;
        // A controller can be gone before its removed event is handled. That event later matches
        // no slot and does nothing.
        if (!SDL_GameControllerGetAttached(slot.controller)) {
            close(slot.instanceId);
            continue;
        }
        PadState now;
        for (const PadButtonBit& b : kPadButtonBits)
            if (SDL_GameControllerGetButton(slot.controller, b.button))
                now.buttons = uint16_t(now.buttons | b.bit);
        now.leftTrigger =
            PadTrigger(SDL_GameControllerGetAxis(slot.controller, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
        now.rightTrigger =
            PadTrigger(SDL_GameControllerGetAxis(slot.controller, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
        now.thumbLX = SDL_GameControllerGetAxis(slot.controller, SDL_CONTROLLER_AXIS_LEFTX);
        now.thumbLY = PadUp(SDL_GameControllerGetAxis(slot.controller, SDL_CONTROLLER_AXIS_LEFTY));
        now.thumbRX = SDL_GameControllerGetAxis(slot.controller, SDL_CONTROLLER_AXIS_RIGHTX);
        now.thumbRY = PadUp(SDL_GameControllerGetAxis(slot.controller, SDL_CONTROLLER_AXIS_RIGHTY));
        // Held input keeps its packet number; it goes up by one when a button, trigger or stick
        // differs from the stored reading.
        now.packet = slot.state.packet;
        if (!PadSameInput(now, slot.state))
            ++now.packet;
        slot.state = now;
    }
}

bool SdlPadSource::getState(uint32_t pad, PadState* out) {
    if (pad >= kMaxPads || !out)
        return false;
    // Pads 1 to 3 get the state of the last poll, so a caller that skips pad 0 sees old input
    // unless it calls poll itself.
    if (pad == 0)
        poll(); // once per round of the four pads
    if (!slots_[pad].controller)
        return false;
    *out = slots_[pad].state;
    return true;
}

} // namespace Platform
} // namespace Rediduduv
