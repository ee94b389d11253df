// The input events of a test's input.json, in order, with the frame boundaries ("Wait") kept
// as events of their own; key names become the player's key codes, input-method texts and
// text-control events what a window hands the player for them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Rediduduv::Conformance {

struct InputEvent {
    enum class Kind {
        kWait,
        kMouseMove,
        kMouseDown,
        kMouseUp,
        kMouseWheel,
        kKeyDown,
        kKeyUp,
        kChar,
        kFocusIn,
        kFocusOut,
        // The input method's composition (text, caret in charCode); empty text ends it.
        kComposition,
        // An editing action: the key (keyCode, modifiers) the player's key map binds to it.
        kTextControl
    };
    Kind kind = Kind::kWait;
    float x = 0.0f;
    float y = 0.0f;
    uint32_t button = 0; // 0 left, 1 right, 2 middle
    int32_t wheelLines = 0;
    uint32_t keyCode = 0;
    uint32_t charCode = 0;
    // The host's modifier bits the key itself carries: 0x40 for the right-hand Shift, Control
    // and Alt keys (and the extended keys); a text control's Control (0x02) for the clipboard.
    uint8_t modifiers = 0;
    std::string text; // kComposition, UTF-8
};

// A committed input-method text becomes one character event per code point, as a window
// reports it. Events of unknown types, keys and text-control codes are left out and counted in
// skipped. False with the reason when the text is not a JSON list of event objects.
bool ParseInputScript(const std::string& json, std::vector<InputEvent>* out, size_t* skipped,
                      std::string* why);

// The key code of a key name ("ArrowLeft", "Tab", ...) or 0 when unknown.
uint32_t KeyCodeOfName(const std::string& name);

// The key and modifiers the player's key map binds to a text-control code ("Backspace",
// "Paste", ...); false for a code it has no key for.
bool KeyOfTextControl(const std::string& code, uint32_t* keyCode, uint8_t* modifiers);

} // namespace Rediduduv::Conformance
