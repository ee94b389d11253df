// MovieHostEvent: an input event as the host hands it to a playing movie (MovieImpl::HandleEvent):
// a type and the fields of that type. Plain data, any thread.
#pragma once

#include <cstdint>

namespace Rediduduv {
namespace RIr {

struct MovieHostEvent {
    enum Type : uint32_t {
        kMouseMove = 1,
        kMouseDown = 2,
        kMouseUp = 3,
        kMouseWheel = 4,
        kKeyDown = 5,
        kKeyUp = 6,
        kSetFocus = 8,
        kKillFocus = 9,
        kControllerEvent = 18,
        kAccelerometer = 26,
        kGeolocation = 27,
        kExtensionContext = 28,
        kChar = 29,
        kIME = 30,
    };
    // Modifier byte bits.
    enum Modifiers : uint8_t {
        kShift = 0x01,
        kControl = 0x02,
        kAlt = 0x04,
        kCapsLock = 0x08,
        kNumLock = 0x10,
        kScrollLock = 0x20,
        kRightHand = 0x40,
    };

    uint32_t type = 0;
    uint8_t modifiers = 0;
    // Mouse: window pixels relative to the movie's viewport.
    float x = 0.0f;
    float y = 0.0f;
    int32_t wheelDelta = 0;
    uint32_t button = 0;
    uint32_t mouse = 0;
    // Keys and characters.
    uint32_t keyCode = 0;
    uint8_t ascii = 0;
    uint32_t charCode = 0;
    uint8_t controller = 0;
    // Set focus: lock bits per controller.
    uint8_t lockBytes[6] = {};
    // Type 18: code and two floats (x, y above); types 26/27: listener id and readings; type 28:
    // four words (words 2 and 3 text buffers made with new[], owned by the movie once handed in).
    uint32_t code = 0;
    uint32_t listenerId = 0;
    uint64_t values[8] = {};
    uint64_t words[4] = {};
    // Type 30: the input method's composition for the focused text field (UTF-8, read during the
    // call only; empty ends it), with its caret offset in characters in code.
    const char* text = nullptr;
};

} // namespace RIr
} // namespace Rediduduv
