// input.json: a JSON list of {"type": ..., fields}; keys are names or {"Char": c}.
#include "tools/conformance/InputScript.h"

#include <json/json.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>

namespace Rediduduv::Conformance {

namespace {

// The extended-key bit as keyboards report it: the right-hand Control, Alt and Shift, the cursor
// block beside the letters and the number pad's Enter.
constexpr uint8_t kExtendedKey = 0x40;

struct NamedKey {
    const char* name;
    uint32_t code;
};

constexpr NamedKey kKeys[] = {
    {"Backspace", 8},     {"Tab", 9},          {"Enter", 13},         {"LeftShift", 16},  {"RightShift", 16},
    {"Shift", 16},        {"LeftControl", 17}, {"RightControl", 17},  {"Control", 17},    {"LeftAlt", 18},
    {"RightAlt", 18},     {"Alt", 18},         {"Pause", 19},         {"CapsLock", 20},   {"Escape", 27},
    {"Space", 32},        {"PageUp", 33},      {"PageDown", 34},      {"End", 35},        {"Home", 36},
    {"ArrowLeft", 37},    {"ArrowUp", 38},     {"ArrowRight", 39},    {"ArrowDown", 40},  {"Insert", 45},
    {"Delete", 46},       {"NumLock", 144},    {"ScrollLock", 145},   {"Semicolon", 186}, {"Equal", 187},
    {"Comma", 188},       {"Minus", 189},      {"Period", 190},       {"Slash", 191},     {"Backquote", 192},
    {"LeftBracket", 219}, {"Backslash", 220},  {"RightBracket", 221}, {"Quote", 222},
};

// The UTF-8 text's first code point, 0 when empty.
uint32_t FirstCodePoint(const std::string& s) {
    if (s.empty())
        return 0;
    const unsigned char c = static_cast<unsigned char>(s[0]);
    if (c < 0x80)
        return c;
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
    uint32_t cp = c & (0x3F >> extra);
    for (int i = 1; i <= extra && size_t(i) < s.size(); ++i)
        cp = (cp << 6) | (static_cast<unsigned char>(s[size_t(i)]) & 0x3F);
    return cp;
}

// The key of a US keyboard that types punctuation character c (plain or shifted); 0 for none.
uint32_t KeyCodeOfSymbol(uint32_t c) {
    static constexpr char kPlain[] = "`-=[]\\;',./";
    static constexpr char kShifted[] = "~_+{}|:\"<>?";
    static constexpr uint32_t kCodes[] = {192, 189, 187, 219, 221, 220, 186, 222, 188, 190, 191};
    static constexpr char kShiftedDigits[] = ")!@#$%^&*(";
    if (c == 0 || c >= 0x80)
        return 0;
    for (size_t i = 0; i < sizeof(kCodes) / sizeof(kCodes[0]); ++i)
        if (char(c) == kPlain[i] || char(c) == kShifted[i])
            return kCodes[i];
    if (const char* at = std::strchr(kShiftedDigits, char(c)))
        return uint32_t('0' + (at - kShiftedDigits));
    return 0;
}

// Insert, Delete, Home, End, Page Up, Page Down and the arrows.
bool IsCursorBlockKey(uint32_t code) {
    return (code >= 33 && code <= 40) || code == 45 || code == 46;
}

// The keys of the number pad with Num Lock off, by the names the pad's keys go by beside the
// cursor block's: its arrows and its middle key (Clear).
uint32_t NumpadKeyCodeOfName(const std::string& name) {
    static constexpr NamedKey kPad[] = {{"Up", 38},    {"Down", 40},  {"Left", 37},
                                        {"Right", 39}, {"Begin", 12}, {"Clear", 12}};
    for (const NamedKey& k : kPad)
        if (name == k.name)
            return k.code;
    return KeyCodeOfName(name);
}

// The code points of UTF-8 text.
std::vector<uint32_t> CodePoints(const std::string& s) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const size_t extra = c < 0x80 ? 0 : c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
        out.push_back(FirstCodePoint(s.substr(i, extra + 1)));
        i += extra + 1;
    }
    return out;
}

// A key as key code and character: a name, or {"Char": c} (letters take their capital's code),
// or {"Numpad": c} (a digit or operator of the number pad), or "Numpad" before a cursor key's
// name or "Enter" (the pad's copy of that key).
bool ReadKey(const Json::Value& key, uint32_t* code, uint32_t* character, uint8_t* modifiers) {
    *character = 0;
    *modifiers = 0;
    if (key.isString()) {
        const std::string name = key.asString();
        // "NumpadEnd", "NumpadUp" and the like: the pad's cursor keys with Num Lock off, without
        // the bit.
        if (name.rfind("Numpad", 0) == 0 && name.size() > 6) {
            *code = NumpadKeyCodeOfName(name.substr(6));
            if (*code == 13)
                *modifiers = kExtendedKey;
            return *code == 13 || *code == 12 || IsCursorBlockKey(*code);
        }
        // A key the keyboard could not name reaches the player as a window reports it: code 0.
        if (name == "Unknown") {
            *code = 0;
            return true;
        }
        *code = KeyCodeOfName(name);
        if ((name.rfind("Right", 0) == 0 && *code >= 16 && *code <= 18) || IsCursorBlockKey(*code))
            *modifiers = kExtendedKey;
        return *code != 0;
    }
    if (key.isObject() && key["Numpad"].isString()) {
        const std::string pad = key["Numpad"].asString();
        static const char kOperators[] = "*+ -./";
        const char c = pad.size() == 1 ? pad[0] : 0;
        if (c >= '0' && c <= '9')
            *code = 96 + uint32_t(c - '0');
        else if (const char* at = c && c != ' ' ? std::strchr(kOperators, c) : nullptr)
            *code = 106 + uint32_t(at - kOperators);
        else
            return false;
        *character = uint32_t(c);
        return true;
    }
    if (key.isObject() && key["Char"].isString()) {
        *character = FirstCodePoint(key["Char"].asString());
        uint32_t c = *character;
        if (c >= 'a' && c <= 'z')
            c -= 32;
        *code = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ? c : KeyCodeOfSymbol(c);
        return true;
    }
    return false;
}

uint32_t ButtonOf(const Json::Value& button) {
    const std::string name = button.isString() ? button.asString() : "Left";
    return name == "Right" ? 1 : name == "Middle" ? 2 : 0;
}

} // namespace

uint32_t KeyCodeOfName(const std::string& name) {
    for (const NamedKey& k : kKeys)
        if (name == k.name)
            return k.code;
    if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0])))
        return uint32_t(std::toupper(static_cast<unsigned char>(name[0])));
    if (name.size() >= 2 && name[0] == 'F' && std::isdigit(static_cast<unsigned char>(name[1]))) {
        const int n = std::atoi(name.c_str() + 1);
        if (n >= 1 && n <= 15)
            return uint32_t(111 + n);
    }
    return 0;
}

bool KeyOfTextControl(const std::string& code, uint32_t* keyCode, uint8_t* modifiers) {
    // The editing keys, and the clipboard's keys with Control.
    static constexpr struct {
        const char* code;
        uint32_t keyCode;
        uint8_t modifiers;
    } kControls[] = {
        {"Backspace", 8, 0}, {"Delete", 46, kExtendedKey}, {"Enter", 13, 0}, {"Copy", 67, 2}, {"Cut", 88, 2},
        {"Paste", 86, 2},    {"SelectAll", 65, 2}};
    for (const auto& c : kControls)
        if (code == c.code) {
            *keyCode = c.keyCode;
            *modifiers = c.modifiers;
            return true;
        }
    return false;
}

bool ParseInputScript(const std::string& json, std::vector<InputEvent>* out, size_t* skipped,
                      std::string* why) {
    Json::Value list;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    if (!reader->parse(json.data(), json.data() + json.size(), &list, &errors) || !list.isArray()) {
        *why = "input is not a JSON list: " + errors;
        return false;
    }
    *skipped = 0;
    // A window reports the pointer's position with every mouse message: one without a "pos"
    // (the wheel's) happens where the pointer last was.
    float pointerX = 0, pointerY = 0;
    for (const Json::Value& e : list) {
        if (!e.isObject() || !e["type"].isString()) {
            *why = "an input event without a type";
            return false;
        }
        const std::string type = e["type"].asString();
        InputEvent event;
        const Json::Value& pos = e["pos"];
        event.x = pointerX;
        event.y = pointerY;
        if (type.compare(0, 5, "Mouse") == 0 && pos.isArray() && pos.size() == 2 && pos[0].isNumeric() &&
            pos[1].isNumeric()) {
            event.x = pointerX = pos[0].asFloat();
            event.y = pointerY = pos[1].asFloat();
        }
        if (type == "Wait") {
            event.kind = InputEvent::Kind::kWait;
        } else if (type == "MouseMove") {
            event.kind = InputEvent::Kind::kMouseMove;
        } else if (type == "MouseDown" || type == "MouseUp") {
            event.kind = type == "MouseDown" ? InputEvent::Kind::kMouseDown : InputEvent::Kind::kMouseUp;
            event.button = ButtonOf(e["btn"]);
        } else if (type == "MouseWheel") {
            event.kind = InputEvent::Kind::kMouseWheel;
            event.wheelLines = e["lines"].isNumeric() ? e["lines"].asInt() : 0;
        } else if (type == "KeyDown" || type == "KeyUp") {
            event.kind = type == "KeyDown" ? InputEvent::Kind::kKeyDown : InputEvent::Kind::kKeyUp;
            if (!ReadKey(e["key"], &event.keyCode, &event.charCode, &event.modifiers)) {
                ++*skipped;
                continue;
            }
        } else if (type == "TextInput") {
            event.kind = InputEvent::Kind::kChar;
            const Json::Value& cp = e["codepoint"];
            event.charCode = cp.isString() ? FirstCodePoint(cp.asString()) : cp.isUInt() ? cp.asUInt() : 0;
            if (event.charCode == 0) {
                ++*skipped;
                continue;
            }
        } else if (type == "ImePreedit") {
            // The caret as a byte offset into the text; null leaves it at the start.
            event.kind = InputEvent::Kind::kComposition;
            event.text = e["text"].isString() ? e["text"].asString() : std::string();
            const Json::Value& cursor = e["cursor"];
            if (cursor.isArray() && cursor.size() == 2 && cursor[0].isUInt()) {
                const size_t bytes = std::min<size_t>(cursor[0].asUInt(), event.text.size());
                event.charCode = uint32_t(CodePoints(event.text.substr(0, bytes)).size());
            }
        } else if (type == "ImeCommit") {
            const std::vector<uint32_t> committed =
                e["text"].isString() ? CodePoints(e["text"].asString()) : std::vector<uint32_t>();
            if (committed.empty()) {
                ++*skipped;
                continue;
            }
            event.kind = InputEvent::Kind::kChar;
            for (uint32_t c : committed) {
                event.charCode = c;
                out->push_back(event);
            }
            continue;
        } else if (type == "TextControl") {
            event.kind = InputEvent::Kind::kTextControl;
            if (!e["code"].isString() ||
                !KeyOfTextControl(e["code"].asString(), &event.keyCode, &event.modifiers)) {
                ++*skipped;
                continue;
            }
        } else if (type == "FocusGained") {
            event.kind = InputEvent::Kind::kFocusIn;
        } else if (type == "FocusLost") {
            event.kind = InputEvent::Kind::kFocusOut;
        } else {
            ++*skipped;
            continue;
        }
        out->push_back(event);
    }
    return true;
}

} // namespace Rediduduv::Conformance
