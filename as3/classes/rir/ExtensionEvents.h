// rediduduv.rir's extension events: MouseCursorEvent, which the stage hears when a mouse's cursor
// changes (the cursor's name and the mouse; cancelable until its constructor says otherwise, so a
// listener can keep the change from the host); FocusEventEx, TextEventEx and IMEEventEx, the
// focus and text events with the controller (and button) that caused them, and the IME manager's
// status event with its message. The player makes the first two of the latter in place of
// FocusEvent and TextEvent while the movie's extensions are on. Game thread only.
#pragma once

#include <cstdint>

#include "as3/classes/NativeClass.h"
#include "as3/classes/events/Event.h"
#include "as3/classes/events/FocusEvent.h"
#include "as3/classes/events/TextEvent.h"
#include "as3/classes/system/DeclaredClass.h"

namespace Rediduduv {
namespace AS3 {

class MouseCursorEvent : public Event {
public:
    explicit MouseCursorEvent(InstanceTraits* traits);
    ~MouseCursorEvent() override;

    const char* GetClassName() const override { return "MouseCursorEvent"; }

    static MouseCursorEvent* FromValue(const AS3Value& value) {
        return dynamic_cast<MouseCursorEvent*>(Event::FromValue(value));
    }

    RIr::ASString cursor;
    uint32_t mouseIdx = 0;
};

extern const NativeClassDesc kMouseCursorEventClassDesc;

class FocusEventEx final : public FocusEvent {
public:
    explicit FocusEventEx(InstanceTraits* traits) : FocusEvent(traits) {}
    const char* GetClassName() const override { return "FocusEventEx"; }
    ClassTraits* GetEventClass() override;
    static FocusEventEx* FromValue(const AS3Value& value) {
        return dynamic_cast<FocusEventEx*>(Event::FromValue(value));
    }
};

class TextEventEx final : public TextEvent {
public:
    explicit TextEventEx(InstanceTraits* traits) : TextEvent(traits) {}
    const char* GetClassName() const override { return "TextEventEx"; }
    ClassTraits* GetEventClass() override;
    static TextEventEx* FromValue(const AS3Value& value) {
        return dynamic_cast<TextEventEx*>(Event::FromValue(value));
    }
};

// Its clones are plain Events, as the class keeps Event's copy.
class IMEEventEx final : public Event {
public:
    explicit IMEEventEx(InstanceTraits* traits);
    const char* GetClassName() const override { return "IMEEventEx"; }
    static IMEEventEx* FromValue(const AS3Value& value) {
        return dynamic_cast<IMEEventEx*>(Event::FromValue(value));
    }

    RIr::ASString message;
};

// A new IMEEventEx (type, bubbles and cancelable true) carrying message, or false when the class
// does not resolve or its construction failed.
bool CreateIMEEventExObject(GCPtr<AS3Object>& out, VM& vm, const RIr::ASString& type,
                            const RIr::ASString& message);

extern const DeclaredClassRecord kFocusEventExClass;
extern const DeclaredClassRecord kTextEventExClass;
extern const DeclaredClassRecord kIMEEventExClass;

} // namespace AS3
} // namespace Rediduduv
