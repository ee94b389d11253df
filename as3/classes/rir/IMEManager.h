// The host's input-method manager (state type 27) as the script classes reach it. This host
// installs none; without it the script members forward nothing and answer empty texts.
#pragma once

#include <cstdint>

#include "kernel/ref/Ptr.h"
#include "kernel/string/String.h"
#include "rir/state/State.h"

namespace Rediduduv {
namespace RIr {
class DisplayObjectBase;
}
namespace AS3 {

class VM;

class IMEManager : public RIr::State {
public:
    IMEManager() : State(RIr::kStateIMEManager) {}
    // Forwards a command and its message (UTF-8) to the IME movie's language bar, whose player
    // object langBar is.
    virtual void SendLangBarMessage(RIr::DisplayObjectBase* langBar, const char* command,
                                    const char* message) = 0;
    // The current composition, NUL-terminated; null when there is none.
    virtual const char16_t* GetCompositionString() = 0;
    // The operating system's version text.
    virtual String GetOSVersion() = 0;

    // The focus hooks of the movie's IME side. False leaves a focus change to the movie alone.
    virtual bool CheckFocusChange(uint32_t controller, RIr::DisplayObjectBase* oldFocus,
                                  RIr::DisplayObjectBase* newFocus) {
        (void)controller, (void)oldFocus, (void)newFocus;
        return false;
    }
    // The focus left a text field.
    virtual void OnFocusLeft(RIr::DisplayObjectBase* field) { (void)field; }
    // IME input on (the focus is an input field) or off.
    virtual void EnableIME(bool on) { (void)on; }
};

// The IME manager of the movie whose script runs on vm, counted for the caller; null when the
// movie has none.
Ptr<IMEManager> IMEManagerOf(VM& vm);

} // namespace AS3
} // namespace Rediduduv
