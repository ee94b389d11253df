// The gamepad interface the gamepad bridge reads: converted pad states of up to getMaxPads pads.
#pragma once

#include <cstdint>

namespace Rediduduv {

// One pad, converted: triggers 0..1, sticks with down positive on Y.
struct NvGamepadState {
    uint32_t packet = 0;
    uint32_t buttons = 0;
    float leftTrigger = 0;
    float rightTrigger = 0;
    float leftX = 0;
    float leftY = 0;
    float rightX = 0;
    float rightY = 0;
};

class NvGamepad {
public:
    virtual bool getState(uint32_t pad, NvGamepadState& out) = 0;
    virtual void padOperation(uint32_t pad) = 0;
    virtual uint32_t getMaxPads() = 0;
    virtual ~NvGamepad() = default;
};

} // namespace Rediduduv
