// Key codes and names, the cursor requests the movie passes to its host, and the touch answers
// of a host without a multitouch interface.
#include "as3/classes/system/FlashUIClasses.h"

#include <cstring>

#include "as3/classes/MovieRootServices.h"
#include "as3/classes/toplevel/NativeArgs.h"
#include "as3/classes/vec/VectorClass.h"
#include "as3/vm/machine/VM.h"
#include "kernel/log/Log.h"
#include "rir/movie/KeyboardInput.h"
#include "rir/movie/MovieHostStates.h"
#include "rir/movie/MovieImpl.h"
#include "rir/state/StateSet.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// The private-use characters of the STRING_ constants, U+F700 onwards in this order, as UTF-8.
#define RD_KEY_STRING(i) "\xEF\x9C" #i
// Joins three UTF-8 bytes by literal concatenation: RD_U("\x9C", "\x80") is EF 9C 80, which is
// U+F700. Keeping the bytes in separate literals ends each hex escape where it should.
#define RD_U(hi, lo) "\xEF" hi lo

// Makes two table entries from one suffix: "UPARROW" gives KEYNAME_UPARROW with the readable name
// and STRING_UPARROW with the character. Since it expands to two items with a comma between them,
// it belongs inside an initialiser list.
#define RD_KEY(suffix, name, cp) StringConstant("KEYNAME_" suffix, name), StringConstant("STRING_" suffix, cp)

// Holds the numeric key codes first, then a null CharCodeStrings, then the name and character
// pairs. Several runs follow a rule that helps when checking an entry: letters and digits use
// their ASCII codes (A is 65, 0 is 48), numpad digit n is 96 + n, and function key n is 111 + n,
// so F15 is 126. The main and numpad Enter keys stay distinct, 13 and 108. In the pairs, F35 is
// the entry with offset 38, so its last byte is 0x80 + 38 = 0xA6. Offset 64, NEXT, is where the
// middle byte changes to 9D.
const ClassConstant kKeyboardConstants[] = {
    UIntConstant("A", 65),
    UIntConstant("B", 66),
    UIntConstant("C", 67),
    UIntConstant("D", 68),
    UIntConstant("E", 69),
    UIntConstant("F", 70),
    UIntConstant("G", 71),
    UIntConstant("H", 72),
    UIntConstant("I", 73),
    UIntConstant("J", 74),
    UIntConstant("K", 75),
    UIntConstant("L", 76),
    UIntConstant("M", 77),
    UIntConstant("N", 78),
    UIntConstant("O", 79),
    UIntConstant("P", 80),
    UIntConstant("Q", 81),
    UIntConstant("R", 82),
    UIntConstant("S", 83),
    UIntConstant("T", 84),
    UIntConstant("U", 85),
    UIntConstant("V", 86),
    UIntConstant("W", 87),
    UIntConstant("X", 88),
    UIntConstant("Y", 89),
    UIntConstant("Z", 90),
    UIntConstant("NUMBER_0", 48),
    UIntConstant("NUMBER_1", 49),
    UIntConstant("NUMBER_2", 50),
    UIntConstant("NUMBER_3", 51),
    UIntConstant("NUMBER_4", 52),
    UIntConstant("NUMBER_5", 53),
    UIntConstant("NUMBER_6", 54),
    UIntConstant("NUMBER_7", 55),
    UIntConstant("NUMBER_8", 56),
    UIntConstant("NUMBER_9", 57),
    UIntConstant("F1", 112),
    UIntConstant("F2", 113),
    UIntConstant("F3", 114),
    UIntConstant("F4", 115),
    UIntConstant("F5", 116),
    UIntConstant("F6", 117),
    UIntConstant("F7", 118),
    UIntConstant("F8", 119),
    UIntConstant("F9", 120),
    UIntConstant("F10", 121),
    UIntConstant("F11", 122),
    UIntConstant("F12", 123),
    UIntConstant("F13", 124),
    UIntConstant("F14", 125),
    UIntConstant("F15", 126),
    UIntConstant("NUMPAD_0", 96),
    UIntConstant("NUMPAD_1", 97),
    UIntConstant("NUMPAD_2", 98),
    UIntConstant("NUMPAD_3", 99),
    UIntConstant("NUMPAD_4", 100),
    UIntConstant("NUMPAD_5", 101),
    UIntConstant("NUMPAD_6", 102),
    UIntConstant("NUMPAD_7", 103),
    UIntConstant("NUMPAD_8", 104),
    UIntConstant("NUMPAD_9", 105),
    UIntConstant("ALTERNATE", 18),
    UIntConstant("BACKQUOTE", 192),
    UIntConstant("BACKSLASH", 220),
    UIntConstant("BACKSPACE", 8),
    UIntConstant("CAPS_LOCK", 20),
    UIntConstant("COMMA", 188),
    UIntConstant("COMMAND", 15),
    UIntConstant("CONTROL", 17),
    UIntConstant("DELETE", 46),
    UIntConstant("DOWN", 40),
    UIntConstant("END", 35),
    UIntConstant("ENTER", 13),
    UIntConstant("EQUAL", 187),
    UIntConstant("ESCAPE", 27),
    UIntConstant("HOME", 36),
    UIntConstant("INSERT", 45),
    UIntConstant("LEFT", 37),
    UIntConstant("LEFTBRACKET", 219),
    UIntConstant("MINUS", 189),
    UIntConstant("NUMPAD", 21),
    UIntConstant("NUMPAD_ADD", 107),
    UIntConstant("NUMPAD_DECIMAL", 110),
    UIntConstant("NUMPAD_DIVIDE", 111),
    UIntConstant("NUMPAD_ENTER", 108),
    UIntConstant("NUMPAD_MULTIPLY", 106),
    UIntConstant("NUMPAD_SUBTRACT", 109),
    UIntConstant("PAGE_DOWN", 34),
    UIntConstant("PAGE_UP", 33),
    UIntConstant("PERIOD", 190),
    UIntConstant("QUOTE", 222),
    UIntConstant("RIGHT", 39),
    UIntConstant("RIGHTBRACKET", 221),
    UIntConstant("SEMICOLON", 186),
    UIntConstant("SHIFT", 16),
    UIntConstant("SLASH", 191),
    UIntConstant("SPACE", 32),
    UIntConstant("TAB", 9),
    UIntConstant("UP", 38),
    {"CharCodeStrings", ConstantKind::kNull, nullptr, 0},
    // U+F700 + i is EF 9C 80+i for i < 64, then EF 9D 80+(i-64).
    RD_KEY("UPARROW", "Up", RD_U("\x9C", "\x80")),
    RD_KEY("DOWNARROW", "Down", RD_U("\x9C", "\x81")),
    RD_KEY("LEFTARROW", "Left", RD_U("\x9C", "\x82")),
    RD_KEY("RIGHTARROW", "Right", RD_U("\x9C", "\x83")),
    RD_KEY("F1", "F1", RD_U("\x9C", "\x84")),
    RD_KEY("F2", "F2", RD_U("\x9C", "\x85")),
    RD_KEY("F3", "F3", RD_U("\x9C", "\x86")),
    RD_KEY("F4", "F4", RD_U("\x9C", "\x87")),
    RD_KEY("F5", "F5", RD_U("\x9C", "\x88")),
    RD_KEY("F6", "F6", RD_U("\x9C", "\x89")),
    RD_KEY("F7", "F7", RD_U("\x9C", "\x8A")),
    RD_KEY("F8", "F8", RD_U("\x9C", "\x8B")),
    RD_KEY("F9", "F9", RD_U("\x9C", "\x8C")),
    RD_KEY("F10", "F10", RD_U("\x9C", "\x8D")),
    RD_KEY("F11", "F11", RD_U("\x9C", "\x8E")),
    RD_KEY("F12", "F12", RD_U("\x9C", "\x8F")),
    RD_KEY("F13", "F13", RD_U("\x9C", "\x90")),
    RD_KEY("F14", "F14", RD_U("\x9C", "\x91")),
    RD_KEY("F15", "F15", RD_U("\x9C", "\x92")),
    RD_KEY("F16", "F16", RD_U("\x9C", "\x93")),
    RD_KEY("F17", "F17", RD_U("\x9C", "\x94")),
    RD_KEY("F18", "F18", RD_U("\x9C", "\x95")),
    RD_KEY("F19", "F19", RD_U("\x9C", "\x96")),
    RD_KEY("F20", "F20", RD_U("\x9C", "\x97")),
    RD_KEY("F21", "F21", RD_U("\x9C", "\x98")),
    RD_KEY("F22", "F22", RD_U("\x9C", "\x99")),
    RD_KEY("F23", "F23", RD_U("\x9C", "\x9A")),
    RD_KEY("F24", "F24", RD_U("\x9C", "\x9B")),
    RD_KEY("F25", "F25", RD_U("\x9C", "\x9C")),
    RD_KEY("F26", "F26", RD_U("\x9C", "\x9D")),
    RD_KEY("F27", "F27", RD_U("\x9C", "\x9E")),
    RD_KEY("F28", "F28", RD_U("\x9C", "\x9F")),
    RD_KEY("F29", "F29", RD_U("\x9C", "\xA0")),
    RD_KEY("F30", "F30", RD_U("\x9C", "\xA1")),
    RD_KEY("F31", "F31", RD_U("\x9C", "\xA2")),
    RD_KEY("F32", "F32", RD_U("\x9C", "\xA3")),
    RD_KEY("F33", "F33", RD_U("\x9C", "\xA4")),
    RD_KEY("F34", "F34", RD_U("\x9C", "\xA5")),
    RD_KEY("F35", "F35", RD_U("\x9C", "\xA6")),
    RD_KEY("INSERT", "Insert", RD_U("\x9C", "\xA7")),
    RD_KEY("DELETE", "Delete", RD_U("\x9C", "\xA8")),
    RD_KEY("HOME", "Home", RD_U("\x9C", "\xA9")),
    RD_KEY("BEGIN", "Begin", RD_U("\x9C", "\xAA")),
    RD_KEY("END", "End", RD_U("\x9C", "\xAB")),
    RD_KEY("PAGEUP", "PgUp", RD_U("\x9C", "\xAC")),
    RD_KEY("PAGEDOWN", "PgDn", RD_U("\x9C", "\xAD")),
    RD_KEY("PRINTSCREEN", "PrntScrn", RD_U("\x9C", "\xAE")),
    RD_KEY("SCROLLLOCK", "ScrlLck", RD_U("\x9C", "\xAF")),
    RD_KEY("PAUSE", "Pause", RD_U("\x9C", "\xB0")),
    RD_KEY("SYSREQ", "SysReq", RD_U("\x9C", "\xB1")),
    RD_KEY("BREAK", "Break", RD_U("\x9C", "\xB2")),
    RD_KEY("RESET", "Reset", RD_U("\x9C", "\xB3")),
    RD_KEY("STOP", "Stop", RD_U("\x9C", "\xB4")),
    RD_KEY("MENU", "Menu", RD_U("\x9C", "\xB5")),
    RD_KEY("USER", "User", RD_U("\x9C", "\xB6")),
    RD_KEY("SYSTEM", "Sys", RD_U("\x9C", "\xB7")),
    RD_KEY("PRINT", "Print", RD_U("\x9C", "\xB8")),
    RD_KEY("CLEARLINE", "ClrLn", RD_U("\x9C", "\xB9")),
    RD_KEY("CLEARDISPLAY", "ClrDsp", RD_U("\x9C", "\xBA")),
    RD_KEY("INSERTLINE", "InsLn", RD_U("\x9C", "\xBB")),
    RD_KEY("DELETELINE", "DelLn", RD_U("\x9C", "\xBC")),
    RD_KEY("INSERTCHAR", "InsChr", RD_U("\x9C", "\xBD")),
    RD_KEY("DELETECHAR", "DelChr", RD_U("\x9C", "\xBE")),
    RD_KEY("PREV", "Prev", RD_U("\x9C", "\xBF")),
    RD_KEY("NEXT", "Next", RD_U("\x9D", "\x80")),
    RD_KEY("SELECT", "Select", RD_U("\x9D", "\x81")),
    RD_KEY("EXECUTE", "Exec", RD_U("\x9D", "\x82")),
    RD_KEY("UNDO", "Undo", RD_U("\x9D", "\x83")),
    RD_KEY("REDO", "Redo", RD_U("\x9D", "\x84")),
    RD_KEY("FIND", "Find", RD_U("\x9D", "\x85")),
    RD_KEY("HELP", "Help", RD_U("\x9D", "\x86")),
    RD_KEY("MODESWITCH", "ModeSw", RD_U("\x9D", "\x87")),
};
#undef RD_KEY
#undef RD_U
#undef RD_KEY_STRING

// May be null, so the callers below test it before use.
RIr::MovieImpl* ScriptMovie(VM& vm) {
    return vm.GetScriptMovie();
}

// Reads keyboard 0 and reports whether the given bit is set in its toggle flags. Flags of 0x18
// answer true for 0x08, while flags of 0x10 answer false. Without a movie or a keyboard record the
// answer is false, and the null test must stay ahead of GetToggleFlags, which gets the record by
// reference.
void KeyboardLock(VM& vm, AS3Value& result, uint8_t bit) {
    RIr::MovieImpl* movie = ScriptMovie(vm);
    RIr::KeyboardState* state = movie ? movie->GetKeyboardState(0) : nullptr;
    result.SetBool(state && (RIr::KeyboardInput::GetToggleFlags(*state) & bit) != 0);
}

// The mask must be the caps lock bit of GetToggleFlags; it is a bit to test and not a key code
// such as 20 in the table above.
void KeyboardCapsLock(VM& vm, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    KeyboardLock(vm, result, 0x08);
}
// Differs from caps lock in the mask alone, so both share the handling of a missing movie or
// keyboard.
void KeyboardNumLock(VM& vm, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    KeyboardLock(vm, result, 0x10);
}
// Answers false without consulting the movie or the keyboard.
void KeyboardIsAccessible(VM&, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    result.SetBool(false);
}

// The two lock states are getters that script reads like fields, while isAccessible has to be
// called. There are no setters, so script cannot change a lock from here.
const NativeMethodDesc kKeyboardMethods[] = {
    {KeyboardCapsLock, nullptr, "capsLock", nullptr, kStaticGetter, nullptr},
    {KeyboardNumLock, nullptr, "numLock", nullptr, kStaticGetter, nullptr},
    {KeyboardIsAccessible, nullptr, "isAccessible", nullptr, kStaticCall0, nullptr},
};

// The entries run by name and not by value, so the numbers read 1, 3, 2, 0.
const ClassConstant kKeyLocationConstants[] = {UIntConstant("LEFT", 1), UIntConstant("NUM_PAD", 3),
                                               UIntConstant("RIGHT", 2), UIntConstant("STANDARD", 0)};

// These texts are what script assigns to Mouse.cursor. Four of them have a branch in
// ParseCursorName and must match it letter for letter; "auto" has none and comes out as -1.
const ClassConstant kMouseCursorConstants[] = {
    StringConstant("ARROW", "arrow"), StringConstant("AUTO", "auto"), StringConstant("BUTTON", "button"),
    StringConstant("HAND", "hand"), StringConstant("IBEAM", "ibeam")};

// "none" is also the fixed answer of Multitouch.inputMode, so the two texts must stay equal for a
// script comparison to hold.
const ClassConstant kMultitouchInputModeConstants[] = {StringConstant("GESTURE", "gesture"),
                                                       StringConstant("NONE", "none"),
                                                       StringConstant("TOUCH_POINT", "touchPoint")};

// Whether the movie's host takes user events (the state of that type may be another kind).
bool HasUserEventHandler(RIr::MovieImpl* movie) {
    // A null movie leaves the state pointer empty, and the cast at the end then gives null, so the
    // answer is false.
    RIr::StateSet* states = movie ? movie->GetImpl() : nullptr;
    Ptr<RIr::State> state;
    if (states)
        state.Adopt(states->GetState(RIr::kStateUserEventHandler));
    // Finding a state in the slot is not enough: the cast checks that it really is a
    // UserEventHandler. The adopted reference is released on return, so the answer holds for this
    // moment only and is asked for again on each request.
    return dynamic_cast<RIr::UserEventHandler*>(state.Get()) != nullptr;
}

// Sends the request to the host as a user event, or logs the warning when no handler would receive
// it. The handler test also guards the movie pointer, because it is false for a null movie.
void MouseShowOrHide(VM& vm, uint32_t type, const char* warning) {
    RIr::MovieImpl* movie = ScriptMovie(vm);
    if (HasUserEventHandler(movie)) {
        movie->SendUserEvent(type, 0, 0);
        return;
    }
    // The warning goes through "%s", so its text is never taken as a format string.
    Log::LogMessageById(&kLogTypeScriptWarning, "%s", warning);
}

// Hide and show differ in the event type and the warning text; neither changes the stored cursor,
// so Mouse.cursor reads the same afterwards.
void MouseHide(VM& vm, const AS3Value&, AS3Value&, uint32_t, AS3Value*) {
    MouseShowOrHide(vm, kUserEventHideCursor,
                    "No user event handler interface is installed; Mouse.hide failed.");
}
void MouseShow(VM& vm, const AS3Value&, AS3Value&, uint32_t, AS3Value*) {
    MouseShowOrHide(vm, kUserEventShowCursor,
                    "No user event handler interface is installed; Mouse.show failed.");
}

// Reads the cursor from the record of mouse 0, the same record the setter writes.
void MouseCursorGet(VM& vm, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    RIr::MovieImpl* movie = ScriptMovie(vm);
    RIr::MouseState* mouse = movie ? movie->GetMouseStateRecord(0) : nullptr;
    // Without a movie or a mouse record the name is asked for -1, the value ParseCursorName also
    // gives when no shape matches.
    NativeArgs::SetString(vm, result, MovieRootServices::GetCursorName(mouse ? mouse->cursor : -1));
}

// Applies a cursor name to mouse 0. Assigning "hand" gives 1, which goes to the movie root and
// then into both cursor fields; null, undefined and unknown names give -1 and take the same path.
void MouseCursorSet(VM& vm, const AS3Value&, AS3Value&, uint32_t argc, AS3Value* argv) {
    RIr::ASString text = vm.GetStringManager().GetEmptyString();
    // Null and undefined skip the conversion, because they count as no name and should not turn
    // into text. When ToString fails, the setter leaves with the cursor unchanged.
    if (argc > 0 && !argv[0].IsNullOrUndefined() && !argv[0].ToString(text))
        return;
    // The null test is repeated because text is empty both for a skipped conversion and for an
    // empty string; either way the result is -1.
    const int32_t cursor = argc > 0 && !argv[0].IsNullOrUndefined() ? ParseCursorName(text.ToCStr()) : -1;
    RIr::MovieImpl* movie = ScriptMovie(vm);
    if (!movie)
        return;
    // The root hears of the change before the record is updated, so code reading the mouse record
    // during this call still sees the old cursor.
    if (RIr::MovieRoot* root = movie->GetScriptRoot())
        root->OnMouseCursorChange(0, cursor);
    // Both fields get the same value, -1 included, so a later "auto" also replaces a forced shape
    // set earlier. The getter reads back cursor and not forcedCursor.
    if (RIr::MouseState* mouse = movie->GetMouseStateRecord(0)) {
        mouse->cursor = cursor;
        mouse->forcedCursor = cursor;
    }
}

const NativeMethodDesc kMouseMethods[] = {
    {MouseCursorGet, nullptr, "cursor", nullptr, kStaticGetter, nullptr},
    {MouseCursorSet, nullptr, "cursor", nullptr, kStaticSetter, nullptr},
    {MouseHide, nullptr, "hide", nullptr, kStaticCall0, nullptr},
    {MouseShow, nullptr, "show", nullptr, kStaticCall0, nullptr},
};

// The host's multitouch interface is not installed by this application: every answer is the
// one for a missing interface.
void MultitouchInputModeGet(VM& vm, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    // A fixed text, so a mode assigned by script does not show up here.
    NativeArgs::SetString(vm, result, "none");
}
// Accepts an assignment and drops it. The entry still has to exist, so that the property has a
// setter for script to assign to.
void MultitouchInputModeSet(VM&, const AS3Value&, AS3Value&, uint32_t, AS3Value*) {}
// Zero touch points agrees with the two false answers for touch and gesture support; change them
// together.
void MultitouchMaxTouchPoints(VM&, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    result.SetInt(0);
}
// Shared by supportsGestureEvents and supportsTouchEvents. If one of them ever needs a real
// answer, it needs a function of its own.
void MultitouchFalse(VM&, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    result.SetBool(false);
}
// Builds a new empty string vector on each read, so script can take its length or loop over it
// without a null test, and changes made to one result do not show in the next.
void MultitouchGestures(VM& vm, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    GCPtr<AS3Object> made;
    // The local pointer holds the new vector until result has its own reference. When construction
    // fails, script gets a memory error and result is left unset.
    if (vm.ConstructInstance(made, vm.GetBuiltinClass(VM::kClassVectorString), 0, nullptr))
        result.SetObject(made.Get());
    else
        vm.ThrowError(ErrorClass::kMemoryError, 1000);
}

// inputMode needs two entries, one per kind. The counts of this table and the others are taken by
// RD_COUNT_OF in the declarations below, so adding a row needs no second edit.
const NativeMethodDesc kMultitouchMethods[] = {
    {MultitouchInputModeGet, nullptr, "inputMode", nullptr, kStaticGetter, nullptr},
    {MultitouchInputModeSet, nullptr, "inputMode", nullptr, kStaticSetter, nullptr},
    {MultitouchMaxTouchPoints, nullptr, "maxTouchPoints", nullptr, kStaticGetter, nullptr},
    {MultitouchGestures, nullptr, "supportedGestures", nullptr, kStaticGetter, nullptr},
    {MultitouchFalse, nullptr, "supportsGestureEvents", nullptr, kStaticGetter, nullptr},
    {MultitouchFalse, nullptr, "supportsTouchEvents", nullptr, kStaticGetter, nullptr},
};

// Carries both a constant table and a method table, each followed by its own count; the last pair
// is null with zero because that table is absent.
const StaticClassDecl kKeyboardDecl = {"Keyboard",
                                       "flash.ui",
                                       kStaticFinal,
                                       kKeyboardConstants,
                                       RD_COUNT_OF(kKeyboardConstants),
                                       kKeyboardMethods,
                                       RD_COUNT_OF(kKeyboardMethods),
                                       nullptr,
                                       0};
// A class of constants alone: the method table is null and its count zero, and the two must change
// together.
const StaticClassDecl kKeyLocationDecl = {"KeyLocation",
                                          "flash.ui",
                                          kStaticFinal,
                                          kKeyLocationConstants,
                                          RD_COUNT_OF(kKeyLocationConstants),
                                          nullptr,
                                          0,
                                          nullptr,
                                          0};
// The reverse case, methods without constants. The cursor names live in a class of their own,
// MouseCursor.
const StaticClassDecl kMouseDecl = {
    "Mouse", "flash.ui", kStaticFinal, nullptr, 0, kMouseMethods, RD_COUNT_OF(kMouseMethods), nullptr, 0};
const StaticClassDecl kMouseCursorDecl = {"MouseCursor",
                                          "flash.ui",
                                          kStaticFinal,
                                          kMouseCursorConstants,
                                          RD_COUNT_OF(kMouseCursorConstants),
                                          nullptr,
                                          0,
                                          nullptr,
                                          0};
// Only methods here as well; the mode texts that inputMode deals in belong to MultitouchInputMode
// below.
const StaticClassDecl kMultitouchDecl = {
    "Multitouch", "flash.ui", kStaticFinal, nullptr, 0, kMultitouchMethods, RD_COUNT_OF(kMultitouchMethods),
    nullptr,      0};
const StaticClassDecl kMultitouchInputModeDecl = {"MultitouchInputMode",
                                                  "flash.ui",
                                                  kStaticFinal,
                                                  kMultitouchInputModeConstants,
                                                  RD_COUNT_OF(kMultitouchInputModeConstants),
                                                  nullptr,
                                                  0,
                                                  nullptr,
                                                  0};

} // namespace

// The records take the declarations as constructor arguments. Static objects in one source file
// are initialised in the order of their definitions, so the declarations and their tables must
// stay above these lines.
const StaticClassRecord kKeyboardClass(kKeyboardDecl);
const StaticClassRecord kKeyLocationClass(kKeyLocationDecl);
const StaticClassRecord kMouseClass(kMouseDecl);
const StaticClassRecord kMouseCursorClass(kMouseCursorDecl);
const StaticClassRecord kMultitouchClass(kMultitouchDecl);
const StaticClassRecord kMultitouchInputModeClass(kMultitouchInputModeDecl);

// Maps a cursor name to its number: arrow 0, hand 1, ibeam 2, button 3. The match is exact and
// minds case, so "Hand" gives -1. Zero is a real cursor, so test for a missing one with -1 and not
// with zero.
int32_t ParseCursorName(const char* name) {
    // strcmp must not be given a null pointer, so this test has to come first.
    if (!name)
        return -1;
    if (strcmp(name, "arrow") == 0)
        return 0;
    if (strcmp(name, "button") == 0)
        return 3;
    if (strcmp(name, "hand") == 0)
        return 1;
    if (strcmp(name, "ibeam") == 0)
        return 2;
    // Reached by "auto", by empty text and by unknown names alike; callers cannot tell these
    // apart.
    return -1;
}

} // namespace AS3
} // namespace Rediduduv
