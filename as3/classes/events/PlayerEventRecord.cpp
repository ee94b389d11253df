// The US-layout table behind KeyCodeToAscii: one unshifted and one shifted column per key code.
#include "as3/classes/events/PlayerEventRecord.h"

namespace Rediduduv {
namespace AS3 {

// Maps a key code to a character in stages: control keys, digits, letters, keypad, then
// punctuation from two-row tables, with 0 when no range matches.
uint8_t KeyCodeToAscii(uint32_t keyCode, uint8_t modifiers) {
    const bool shift = (modifiers & PlayerEventRecord::kShift) != 0;
    const bool caps = (modifiers & PlayerEventRecord::kCapsLock) != 0;
    // Shift and Caps Lock cancel each other out: with both on, key 65 gives 'a'.
    const int column = shift != caps ? 1 : 0;
    switch (keyCode) {
    case 8:  // Backspace
    case 9:  // Tab
    case 13: // Enter
    case 27: // Escape
        return uint8_t(keyCode);
    case 32:
        return ' ';
    case 46: // Delete
        return 127;
    default:
        break;
    }
    if (keyCode >= 48 && keyCode <= 57) {
        static const char kShiftedDigits[] = ")!@#$%^&*(";
        return column ? uint8_t(kShiftedDigits[keyCode - 48]) : uint8_t(keyCode);
    }
    if (keyCode >= 65 && keyCode <= 90)
        return column ? uint8_t(keyCode) : uint8_t(keyCode + 32);
    // Keypad digits ignore the column, so 101 is '5' with or without Shift.
    if (keyCode >= 96 && keyCode <= 105)
        return uint8_t('0' + (keyCode - 96));
    switch (keyCode) {
    case 106:
        return '*';
    case 107:
        return '+';
    case 109:
        return '-';
    case 110:
        return '.';
    case 111:
        return '/';
    default:
        break;
    }
    // Seven characters and the terminator fill each row. Key 191 is index 5: '/' plain, '?'
    // shifted.
    static const char kPunct[2][8] = {";=,-./`", ":+<_>?~"};
    if (keyCode >= 186 && keyCode <= 192)
        return uint8_t(kPunct[column][keyCode - 186]);
    static const char kBrackets[2][5] = {"[\\]'", "{|}\""};
    if (keyCode >= 219 && keyCode <= 222)
        return uint8_t(kBrackets[column][keyCode - 219]);
    return 0;
}

} // namespace AS3
} // namespace Rediduduv
