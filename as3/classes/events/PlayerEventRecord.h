// The player core's record of one player event, the larger sensor and status records that begin
// with it, one mouse's state as the event creators read them, and the US-layout key code to ASCII
// table the key creator falls back on.
#pragma once

#include <cstdint>

#include "kernel/string/String.h"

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

// The larger records of the sensor, pad and status codes begin with the player event record; the
// entry point reads them for those codes, so the caller passes the whole record.

// A pad's analog stick.
struct GamePadAnalogRecord : PlayerEventRecord {
    float x = 0.0f;
    float y = 0.0f;
};

struct AccelerometerRecord : PlayerEventRecord {
    uint32_t sensorId = 0;
    double timestamp = 0.0;
    double accelerationX = 0.0;
    double accelerationY = 0.0;
    double accelerationZ = 0.0;
};

struct GeolocationRecord : PlayerEventRecord {
    uint32_t sensorId = 0;
    double latitude = 0.0;
    double longitude = 0.0;
    double altitude = 0.0;
    double horizontalAccuracy = 0.0;
    double verticalAccuracy = 0.0;
    double speed = 0.0;
    double heading = 0.0;
    double timestamp = 0.0;
};

// A status the host reports for an extension context.
struct StatusRecord : PlayerEventRecord {
    String code;
    String level;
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
