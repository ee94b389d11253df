// Virtual-key codes the player uses, and our table from physical keys (SDL scancodes) to them,
// laid out as a US keyboard reports them.
#pragma once

#include <cstdint>

namespace Rediduduv::Platform {

enum : uint32_t {
    kVkBack = 0x08,
    kVkTab = 0x09,
    kVkClear = 0x0C,
    kVkReturn = 0x0D,
    kVkShift = 0x10,
    kVkControl = 0x11,
    kVkAlt = 0x12,
    kVkPause = 0x13,
    kVkCapsLock = 0x14,
    kVkEscape = 0x1B,
    kVkSpace = 0x20,
    kVkPageUp = 0x21,
    kVkPageDown = 0x22,
    kVkEnd = 0x23,
    kVkHome = 0x24,
    kVkLeft = 0x25,
    kVkUp = 0x26,
    kVkRight = 0x27,
    kVkDown = 0x28,
    kVkPrintScreen = 0x2C,
    kVkInsert = 0x2D,
    kVkDelete = 0x2E,
    kVkHelp = 0x2F,
    kVk0 = 0x30,
    kVkA = 0x41,
    kVkLeftWin = 0x5B,
    kVkRightWin = 0x5C,
    kVkApps = 0x5D,
    kVkNumpad0 = 0x60,
    kVkMultiply = 0x6A,
    kVkAdd = 0x6B,
    kVkSeparator = 0x6C,
    kVkSubtract = 0x6D,
    kVkDecimal = 0x6E,
    kVkDivide = 0x6F,
    kVkF1 = 0x70,
    kVkF11 = 0x7A,
    kVkF24 = 0x87,
    kVkNumLock = 0x90,
    kVkScrollLock = 0x91,
    kVkOemSemicolon = 0xBA,
    kVkOemPlus = 0xBB,
    kVkOemComma = 0xBC,
    kVkOemMinus = 0xBD,
    kVkOemPeriod = 0xBE,
    kVkOemSlash = 0xBF,
    kVkOemTilde = 0xC0,
    kVkOemOpenBracket = 0xDB,
    kVkOemBackslash = 0xDC,
    kVkOemCloseBracket = 0xDD,
    kVkOemQuote = 0xDE,
    kVkOem102 = 0xE2,
};

struct VirtualKey {
    uint32_t code = 0;     // 0 when the key has no virtual-key code
    bool extended = false; // keys the keyboard sends with the extended prefix
};

// numLockOn chooses between the digits and the cursor block for the keypad keys.
VirtualKey VirtualKeyFromScancode(uint32_t scancode, bool numLockOn);

// The character a key press makes by itself when no text arrives for it: backspace, tab,
// return, escape, and control with a letter (1 to 26). 0 when the key makes none.
uint32_t ControlCharacterForKey(uint32_t virtualKey, uint8_t modifiers);

} // namespace Rediduduv::Platform
