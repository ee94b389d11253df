// A pad source whose four slots the test fills: a connected slot answers its state, whose
// packet number the test bumps with each change.
#pragma once

#include "platform/gamepad/PadSource.h"

namespace Rediduduv {
namespace Test {

class FakePadSource : public Platform::PadSource {
public:
    bool getState(uint32_t pad, Platform::PadState* out) override {
        if (pad >= kMaxPads || !connected[pad])
            return false;
        *out = pads[pad];
        return true;
    }
    // Connects the slot with state (packet bumped).
    void Set(uint32_t pad, Platform::PadState state) {
        state.packet = pads[pad].packet + 1;
        pads[pad] = state;
        connected[pad] = true;
    }
    void Unplug(uint32_t pad) { connected[pad] = false; }

    Platform::PadState pads[kMaxPads];
    bool connected[kMaxPads] = {};
};

// Installs a fake as the process pad source for the holder's life.
class ScopedFakePadSource : public FakePadSource {
public:
    ScopedFakePadSource() { Platform::PadSource::setInstance(this); }
    ~ScopedFakePadSource() override { Platform::PadSource::setInstance(nullptr); }
};

} // namespace Test
} // namespace Rediduduv
