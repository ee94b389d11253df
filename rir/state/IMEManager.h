// The host's input-method manager (state type 27) as both script sides reach it, and the look of
// its candidate list. This host installs none; without it the script members forward nothing and
// answer empty texts.
#pragma once

#include <cstdint>

#include "kernel/ref/Ptr.h"
#include "kernel/string/String.h"
#include "text/state/State.h"

namespace Rediduduv {
namespace RIr {

class DisplayObjectBase;
class MovieImpl;
class StateSet;

// Ten values and the mask of those that are set (the bits do not follow the field order).
struct IMECandidateListStyle {
    enum : uint16_t {
        kTextColor = 0x001,
        kBackgroundColor = 0x002,
        kIndexBackgroundColor = 0x004,
        kSelectedTextColor = 0x008,
        kSelectedBackgroundColor = 0x010,
        kSelectedIndexBackgroundColor = 0x020,
        kFontSize = 0x040,
        kReadingWindowTextColor = 0x080,
        kReadingWindowBackgroundColor = 0x100,
        kReadingWindowFontSize = 0x200
    };
    uint32_t textColor = 0;
    uint32_t backgroundColor = 0;
    uint32_t indexBackgroundColor = 0;
    uint32_t selectedTextColor = 0;
    uint32_t selectedBackgroundColor = 0;
    uint32_t selectedIndexBackgroundColor = 0;
    uint32_t readingWindowTextColor = 0;
    uint32_t readingWindowBackgroundColor = 0;
    uint32_t fontSize = 0;
    uint32_t readingWindowFontSize = 0;
    uint16_t mask = 0;
};

class IMEManager : public State {
public:
    IMEManager() : State(kStateIMEManager) {}
    // Forwards a command and its message (UTF-8) to the IME movie's language bar, whose player
    // object langBar is.
    virtual void SendLangBarMessage(DisplayObjectBase* langBar, const char* command, const char* message) = 0;
    // The current composition, NUL-terminated; null when there is none.
    virtual const char16_t* GetCompositionString() = 0;
    // The operating system's version text.
    virtual String GetOSVersion() = 0;

    // The focus hooks of the movie's IME side. False leaves a focus change to the movie alone.
    virtual bool CheckFocusChange(uint32_t controller, DisplayObjectBase* oldFocus,
                                  DisplayObjectBase* newFocus) {
        (void)controller, (void)oldFocus, (void)newFocus;
        return false;
    }
    // The focus left a text field.
    virtual void OnFocusLeft(DisplayObjectBase* field) { (void)field; }
    // IME input on (the focus is an input field) or off.
    virtual void EnableIME(bool on) { (void)on; }
    // Whether the IME movie's file must be found before its load is queued.
    virtual bool ChecksIMEMovieFile() { return false; }
    // The states that check it: the file opener (type 12) and the URL builder (type 13); null
    // without any. The manager keeps it.
    virtual StateSet* GetFileStates() { return nullptr; }

    // A script's IME command with its parameter (UTF-8) on behalf of movie; what it does is the
    // manager's business.
    virtual void HandleCommand(MovieImpl* movie, const char* command, const char* parameter) {
        (void)movie, (void)command, (void)parameter;
    }
    // The input language's name.
    virtual String GetInputLanguage() { return String("UNKNOWN"); }
    // The conversion mode by number (the script classes' constants); false when refused.
    virtual bool SetConversionMode(int32_t mode) {
        (void)mode;
        return false;
    }
    // The current conversion mode's name.
    virtual String GetConversionMode() { return String("UNKNOWN"); }
    // Turns the input method on or off; false when refused.
    virtual bool SetEnabled(bool on) {
        (void)on;
        return false;
    }
    virtual bool GetEnabled() { return false; }
    // Replaces the composition by a UTF-8 text; false when refused.
    virtual bool SetCompositionString(const char* utf8) {
        (void)utf8;
        return false;
    }
    // Copies the candidate-list style out; false when the manager keeps none.
    virtual bool GetCandidateListStyle(IMECandidateListStyle* out) {
        (void)out;
        return false;
    }
    // Takes the fields of style whose mask bits are set.
    virtual void SetCandidateListStyle(const IMECandidateListStyle& style) { (void)style; }
};

} // namespace RIr
} // namespace Rediduduv
