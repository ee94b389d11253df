// Pad states over SDL's game controllers: a controller takes the slot of its player index (the
// first free slot when that is outside 0..3 or taken); controllers come and go with SDL's
// controller device events. Game thread only.
#pragma once

#include "platform/gamepad/PadSource.h"

struct _SDL_GameController;

namespace Rediduduv {
namespace Platform {

class SdlPadSource : public PadSource {
public:
    SdlPadSource();
    ~SdlPadSource() override;
    SdlPadSource(const SdlPadSource&) = delete;
    SdlPadSource& operator=(const SdlPadSource&) = delete;

    bool getState(uint32_t pad, PadState* out) override;

    // Handles the pending controller device events and reads the controllers once.
    void poll();

private:
    void open(int deviceIndex);
    void close(int32_t instanceId);

    struct Slot {
        _SDL_GameController* controller = nullptr;
        int32_t instanceId = -1;
        PadState state;
    };
    Slot slots_[kMaxPads];
    bool started_ = false;
};

} // namespace Platform
} // namespace Rediduduv
