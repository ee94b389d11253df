// Scancode to virtual-key table. Left and right modifier keys share one code (right-hand
// ones are extended), keypad keys follow Num Lock as the player expects.
#include "platform/window/VirtualKeys.h"

#include <SDL_scancode.h>

#include <array>

#include "platform/window/WindowMessage.h"

namespace Rediduduv::Platform {

namespace {

// Key translation runs in two steps: VirtualKeyFromScancode turns a physical key into a code and
// an extended flag, and ControlCharacterForKey turns that code and the modifiers into a character,
// if it makes one. The scancode table is built at compile time from runs of consecutive keys plus
// the fixed list below. Keypad digits stay out of it, because their code depends on Num Lock at
// the moment of the call. Nothing here changes at run time.
struct VirtualKeysEntry {
    uint32_t scancode;
    uint32_t code;
    bool extended;
};

// Keys that follow no numeric run. The extended flag separates pairs sharing a code: both Enter
// keys give kVkReturn, but only the keypad's is extended.
constexpr VirtualKeysEntry kVirtualKeysFixed[] = {
    {SDL_SCANCODE_RETURN, kVkReturn, false},
    {SDL_SCANCODE_ESCAPE, kVkEscape, false},
    {SDL_SCANCODE_BACKSPACE, kVkBack, false},
    {SDL_SCANCODE_TAB, kVkTab, false},
    {SDL_SCANCODE_SPACE, kVkSpace, false},
    {SDL_SCANCODE_MINUS, kVkOemMinus, false},
    {SDL_SCANCODE_EQUALS, kVkOemPlus, false},
    {SDL_SCANCODE_LEFTBRACKET, kVkOemOpenBracket, false},
    {SDL_SCANCODE_RIGHTBRACKET, kVkOemCloseBracket, false},
    {SDL_SCANCODE_BACKSLASH, kVkOemBackslash, false},
    {SDL_SCANCODE_NONUSHASH, kVkOemBackslash, false},
    {SDL_SCANCODE_SEMICOLON, kVkOemSemicolon, false},
    {SDL_SCANCODE_APOSTROPHE, kVkOemQuote, false},
    {SDL_SCANCODE_GRAVE, kVkOemTilde, false},
    {SDL_SCANCODE_COMMA, kVkOemComma, false},
    {SDL_SCANCODE_PERIOD, kVkOemPeriod, false},
    {SDL_SCANCODE_SLASH, kVkOemSlash, false},
    {SDL_SCANCODE_CAPSLOCK, kVkCapsLock, false},
    {SDL_SCANCODE_PRINTSCREEN, kVkPrintScreen, true},
    {SDL_SCANCODE_SCROLLLOCK, kVkScrollLock, false},
    {SDL_SCANCODE_PAUSE, kVkPause, false},
    {SDL_SCANCODE_INSERT, kVkInsert, true},
    {SDL_SCANCODE_HOME, kVkHome, true},
    {SDL_SCANCODE_PAGEUP, kVkPageUp, true},
    {SDL_SCANCODE_DELETE, kVkDelete, true},
    {SDL_SCANCODE_END, kVkEnd, true},
    {SDL_SCANCODE_PAGEDOWN, kVkPageDown, true},
    {SDL_SCANCODE_RIGHT, kVkRight, true},
    {SDL_SCANCODE_LEFT, kVkLeft, true},
    {SDL_SCANCODE_DOWN, kVkDown, true},
    {SDL_SCANCODE_UP, kVkUp, true},
    {SDL_SCANCODE_NUMLOCKCLEAR, kVkNumLock, true},
    {SDL_SCANCODE_KP_DIVIDE, kVkDivide, true},
    {SDL_SCANCODE_KP_MULTIPLY, kVkMultiply, false},
    {SDL_SCANCODE_KP_MINUS, kVkSubtract, false},
    {SDL_SCANCODE_KP_PLUS, kVkAdd, false},
    {SDL_SCANCODE_KP_ENTER, kVkReturn, true},
    {SDL_SCANCODE_KP_COMMA, kVkSeparator, false},
    {SDL_SCANCODE_NONUSBACKSLASH, kVkOem102, false},
    {SDL_SCANCODE_APPLICATION, kVkApps, true},
    {SDL_SCANCODE_HELP, kVkHelp, false},
    {SDL_SCANCODE_CLEAR, kVkClear, false},
    {SDL_SCANCODE_LCTRL, kVkControl, false},
    {SDL_SCANCODE_LSHIFT, kVkShift, false},
    {SDL_SCANCODE_LALT, kVkAlt, false},
    {SDL_SCANCODE_LGUI, kVkLeftWin, true},
    {SDL_SCANCODE_RCTRL, kVkControl, true},
    {SDL_SCANCODE_RSHIFT, kVkShift, true},
    {SDL_SCANCODE_RALT, kVkAlt, true},
    {SDL_SCANCODE_RGUI, kVkRightWin, true},
};

// Keypad keys 1-9, 0 and the decimal point: with Num Lock on the digits, else the cursor
// block they are printed with (not extended, which tells them apart from the real block).
struct VirtualKeysKeypad {
    uint32_t scancode;
    uint32_t digit;
    uint32_t cursor;
};

// None of these scancodes may be handled through the fixed list, since this list is searched first
// and would hide such an entry.
constexpr VirtualKeysKeypad kVirtualKeysKeypad[] = {
    {SDL_SCANCODE_KP_1, kVkNumpad0 + 1, kVkEnd},      {SDL_SCANCODE_KP_2, kVkNumpad0 + 2, kVkDown},
    {SDL_SCANCODE_KP_3, kVkNumpad0 + 3, kVkPageDown}, {SDL_SCANCODE_KP_4, kVkNumpad0 + 4, kVkLeft},
    {SDL_SCANCODE_KP_5, kVkNumpad0 + 5, kVkClear},    {SDL_SCANCODE_KP_6, kVkNumpad0 + 6, kVkRight},
    {SDL_SCANCODE_KP_7, kVkNumpad0 + 7, kVkHome},     {SDL_SCANCODE_KP_8, kVkNumpad0 + 8, kVkUp},
    {SDL_SCANCODE_KP_9, kVkNumpad0 + 9, kVkPageUp},   {SDL_SCANCODE_KP_0, kVkNumpad0, kVkInsert},
    {SDL_SCANCODE_KP_PERIOD, kVkDecimal, kVkDelete},
};

// Large enough for SDL's scancode range. An index past the end while the table is being built
// would stop compilation.
constexpr size_t kVirtualKeysTableSize = 512;

using VirtualKeysTable = std::array<VirtualKey, kVirtualKeysTableSize>;

constexpr VirtualKeysTable BuildVirtualKeysTable() {
    // Value-initialised, so a scancode that no step below fills keeps code 0, which means no
    // virtual key.
    VirtualKeysTable table{};
    for (uint32_t i = 0; i < 26; ++i)
        table[SDL_SCANCODE_A + i] = VirtualKey{kVkA + i, false};
    // The digit row runs 1..9 then 0.
    for (uint32_t i = 0; i < 9; ++i)
        table[SDL_SCANCODE_1 + i] = VirtualKey{kVk0 + 1 + i, false};
    // Zero needs its own line: its scancode follows 9, while its virtual-key code comes before 1.
    table[SDL_SCANCODE_0] = VirtualKey{kVk0, false};
    for (uint32_t i = 0; i < 12; ++i)
        table[SDL_SCANCODE_F1 + i] = VirtualKey{kVkF1 + i, false};
    // SDL's F13 does not directly follow F12, so this run starts afresh, while the virtual-key
    // codes continue: F13 is 0x70 + 12 = 0x7C and F24 is 0x70 + 23 = 0x87.
    for (uint32_t i = 0; i < 12; ++i)
        table[SDL_SCANCODE_F13 + i] = VirtualKey{kVkF1 + 12 + i, false};
    for (const VirtualKeysEntry& entry : kVirtualKeysFixed)
        table[entry.scancode] = VirtualKey{entry.code, entry.extended};
    return table;
}

constexpr VirtualKeysTable kVirtualKeysTable = BuildVirtualKeysTable();

} // namespace

// For example, keypad 7 gives 0x67 with Num Lock on and kVkHome without it, never extended; the
// separate Home key gives kVkHome extended in both cases.
VirtualKey VirtualKeyFromScancode(uint32_t scancode, bool numLockOn) {
    for (const VirtualKeysKeypad& key : kVirtualKeysKeypad) {
        if (key.scancode == scancode)
            return VirtualKey{numLockOn ? key.digit : key.cursor, false};
    }
    // Checked before indexing, so an unknown large scancode yields code 0.
    if (scancode >= kVirtualKeysTableSize)
        return VirtualKey{};
    return kVirtualKeysTable[scancode];
}

uint32_t ControlCharacterForKey(uint32_t virtualKey, uint8_t modifiers) {
    // Alt is tested first, so Control with Alt, as some layouts use for typing extra symbols,
    // makes no control character here.
    if (modifiers & kModAlt)
        return 0;
    switch (virtualKey) {
    case kVkBack:
        return 0x08;
    case kVkTab:
        return 0x09;
    // Keypad Enter arrives with this code too, so it also makes a carriage return.
    case kVkReturn:
        return 0x0D;
    case kVkEscape:
        return 0x1B;
    default:
        break;
    }
    // Control+C is 0x43 - 0x41 + 1 = 3. Shift plays no part, so Control+Shift+C gives 3 as well.
    if ((modifiers & kModControl) && virtualKey >= kVkA && virtualKey < kVkA + 26)
        return virtualKey - kVkA + 1;
    return 0;
}

} // namespace Rediduduv::Platform
