// The player core's record of one input event and of one mouse's state, as the event creators
// read them, and the US-layout key code to ASCII table the key creator falls back on.
#pragma once

#include <cstdint>

namespace Rediduduv {
namespace AS3 {

// The player core's record of one input event, as the creators read it.
struct PlayerEventRecord {
    enum Modifier : uint8_t {
        kShift = 0x01,
        kCtrl = 0x02,
        kAlt = 0x04,
        kCapsLock = 0x08,
        kNumLock = 0x10,
        kScrollLock = 0x20,
        kExtendedKey = 0x40,
        kKeyboardRecord = 0x80,
    };
    uint32_t eventCode = 0;
    uint32_t wideChar = 0;
    uint32_t keyCode = 0;
    uint8_t asciiCode = 0; // for mouse records: the button index
    uint8_t nestingIdx = 0;
    uint8_t controllerIdx = 0; // for mouse records: the mouse index
    uint8_t modifiers = 0;
    int8_t wheelDelta = 0;
};

// One mouse's state as the movie keeps it: positions in twips.
struct PlayerMouseState {
    uint32_t buttons = 0;
    uint32_t prevButtons = 0;
    float x = 0.0f;
    float y = 0.0f;
};

// The ASCII code of a key code under the record's Shift and Caps Lock bits; 0 for a key code
// without one.
uint8_t KeyCodeToAscii(uint32_t keyCode, uint8_t modifiers);

} // namespace AS3
} // namespace Rediduduv
