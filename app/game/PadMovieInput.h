// Pads as movie input: each poll reads the four pads of the pad source and hands the movie what
// changed since the last poll: buttons (and triggers past their threshold) as key presses and
// releases with the GamePad key codes and the pad's index as controller, sticks and triggers as
// controller events (while the player raises analog events), and the pads connected as the
// movie's controller count (the keyboard makes it at least 1). A pad that goes away returns to
// rest first: its held keys are released and its sticks and triggers go back to 0; one that comes
// is compared with rest. Game thread only.
#pragma once

#include <cstdint>

#include "bridge/gamepad/NvGamepadXInput.h"

namespace Rediduduv {
namespace RIr {
class MovieImpl;
}

class PadMovieInput {
public:
    static constexpr uint32_t kPads = 4;

    // source null: the process pad source.
    explicit PadMovieInput(Platform::PadSource* source = nullptr);

    // Reads the pads; what changed goes to movie (null: the changes are dropped).
    void Poll(RIr::MovieImpl* movie);
    uint32_t GetConnectedCount() const;

private:
    struct Pad {
        bool connected = false;
        NvGamepadState state; // rest while not connected
    };
    void SendChanges(RIr::MovieImpl* movie, uint32_t pad, const NvGamepadState& before,
                     const NvGamepadState& now);

    NvGamepadXInput reader_;
    Pad pads_[kPads];
};

} // namespace Rediduduv
