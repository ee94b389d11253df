// The window messages the platform's event queue hands to the application's window procedure:
// SDL events translated into keys with virtual-key codes, characters, mouse, size and focus.
#pragma once

#include <cstdint>
#include <string>

namespace Rediduduv::Platform {

enum class WindowMessageKind : uint8_t {
    None,
    Quit,            // the loop's own quit message (PostQuit); ends the message loop
    Close,           // the user asked to close the window
    Paint,           // the window needs drawing again
    Size,            // client size changed: width, height
    SetFocus,        // keyboard focus gained
    KillFocus,       // keyboard focus lost
    KeyDown,         // keyCode, scanCode, modifiers (with kModExtended), repeat
    KeyUp,           // keyCode, scanCode, modifiers (with kModExtended)
    Char,            // character: one Unicode code point, typed or made from a key (backspace, ctrl+A...)
    MouseMove,       // x, y
    MouseButtonDown, // button, x, y
    MouseButtonUp,   // button, x, y
    MouseWheel,      // wheelDelta (3 per notch, positive away from the user), x, y
    MouseEnter,      // the pointer entered the client area
    MouseLeave,      // the pointer left the client area
    DropFile,        // text: the dropped file's path (UTF-8)
    ClipboardUpdate, // text: the clipboard's new text (UTF-8), empty when it holds none
    Composition,     // text: the IME composition (UTF-8), compositionStart and compositionLength
    InputLanguage,   // the keyboard layout changed
};

// Modifier bits carried by every input message.
enum : uint8_t {
    kModShift = 0x1,
    kModControl = 0x2,
    kModAlt = 0x4,
    kModCapsLock = 0x8,    // toggled on
    kModNumLock = 0x10,    // toggled on
    kModScrollLock = 0x20, // toggled on
    kModExtended = 0x40,   // key messages only: right-hand control keys, cursor block, keypad enter...
};

// Mouse buttons as the application numbers them.
enum : int32_t {
    kMouseLeft = 0,
    kMouseRight = 1,
    kMouseMiddle = 2,
    kMouseExtra1 = 3,
    kMouseExtra2 = 4,
};

struct WindowMessage {
    WindowMessageKind kind = WindowMessageKind::None;
    uint32_t windowId = 0; // the platform window the message belongs to, 0 for none
    uint32_t keyCode = 0;  // virtual-key code, 0 for a key without one
    uint32_t scanCode = 0;
    uint32_t character = 0;
    uint8_t modifiers = 0;
    bool repeat = false;
    int32_t x = 0; // client pixels
    int32_t y = 0;
    int32_t button = 0;
    float wheelDelta = 0.0f;
    int32_t width = 0;
    int32_t height = 0;
    int32_t compositionStart = 0;
    int32_t compositionLength = 0;
    std::string text;
};

} // namespace Rediduduv::Platform
