// Where pad states come from: up to four pads in the shape of XInput's state (a packet number
// that counts state changes, 16 button bits, triggers 0..255, sticks with up positive). The
// process-wide source is the SDL one unless a test installs its own. Game thread only.
#pragma once

#include <cstdint>

namespace Rediduduv {
namespace Platform {

struct PadState {
    uint32_t packet = 0;
    uint16_t buttons = 0;
    uint8_t leftTrigger = 0;
    uint8_t rightTrigger = 0;
    int16_t thumbLX = 0;
    int16_t thumbLY = 0;
    int16_t thumbRX = 0;
    int16_t thumbRY = 0;
};

// The button bits.
enum PadButton : uint16_t {
    kPadDpadUp = 0x0001,
    kPadDpadDown = 0x0002,
    kPadDpadLeft = 0x0004,
    kPadDpadRight = 0x0008,
    kPadStart = 0x0010,
    kPadBack = 0x0020,
    kPadLeftThumb = 0x0040,
    kPadRightThumb = 0x0080,
    kPadLeftShoulder = 0x0100,
    kPadRightShoulder = 0x0200,
    kPadA = 0x1000,
    kPadB = 0x2000,
    kPadX = 0x4000,
    kPadY = 0x8000,
};

class PadSource {
public:
    static constexpr uint32_t kMaxPads = 4;

    virtual ~PadSource() = default;
    // False (out untouched) when no pad is connected in that slot.
    virtual bool getState(uint32_t pad, PadState* out) = 0;

    // The process-wide source: the installed one, else the SDL source made on first use.
    static PadSource& getInstance();
    // Installs a source (not owned); null goes back to the SDL one.
    static void setInstance(PadSource* source);
};

} // namespace Platform
} // namespace Rediduduv
