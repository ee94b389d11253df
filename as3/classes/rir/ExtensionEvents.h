// rediduduv.rir's extension events: MouseCursorEvent, which the stage hears when a mouse's cursor
// changes (the cursor's name and the mouse; cancelable until its constructor says otherwise, so a
// listener can keep the change from the host); MouseEventEx, KeyboardEventEx, FocusEventEx and
// TextEventEx, the input events with the mouse or controller (and button) that caused them, which
// the player makes in place of the flash.events ones while the movie's extensions are on;
// GamePadAnalogEvent, a pad's stick or trigger; and IMEEventEx, the IME manager's status event
// with its message. Game thread only.
#pragma once

#include <cstdint>

#include "as3/classes/events/Event.h"
#include "as3/classes/events/FocusEvent.h"
#include "as3/classes/events/KeyboardEvent.h"
#include "as3/classes/events/MouseEvent.h"
#include "as3/classes/events/TextEvent.h"
#include "as3/classes/system/DeclaredClass.h"
#include "as3/vm/script/NativeClass.h"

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

// Its clones copy the mouse index but not the button and nesting indexes.
class MouseEventEx final : public MouseEvent {
public:
    explicit MouseEventEx(InstanceTraits* traits) : MouseEvent(traits) {}
    const char* GetClassName() const override { return "MouseEventEx"; }
    ClassTraits* GetEventClass() override;
    Event* Clone() override;
    static MouseEventEx* FromValue(const AS3Value& value) {
        return dynamic_cast<MouseEventEx*>(Event::FromValue(value));
    }

    uint32_t mouseIdx = 0;
    uint32_t buttonIdx = 0;
    uint32_t nestingIdx = 0;
};

class KeyboardEventEx final : public KeyboardEvent {
public:
    explicit KeyboardEventEx(InstanceTraits* traits) : KeyboardEvent(traits) {}
    const char* GetClassName() const override { return "KeyboardEventEx"; }
    ClassTraits* GetEventClass() override;
    Event* Clone() override;
    static KeyboardEventEx* FromValue(const AS3Value& value) {
        return dynamic_cast<KeyboardEventEx*>(Event::FromValue(value));
    }

    // Apart from the copied record's controller byte: 0 until the player or script sets it.
    uint32_t controllerIdx = 0;
};

// A pad's stick or trigger: always of type "gamePadAnalogChange"; constructed from (bubbles,
// cancelable, code, controllerIdx = 0, xvalue = 0, yvalue = 0).
class GamePadAnalogEvent final : public Event {
public:
    explicit GamePadAnalogEvent(InstanceTraits* traits);
    void AS3Constructor(uint32_t argc, AS3Value* argv) override;
    const char* GetClassName() const override { return "GamePadAnalogEvent"; }
    ClassTraits* GetEventClass() override;
    // Its own copy: type, targets, phase and the five flags other than "dispatched", and the pad
    // fields.
    Event* Clone() override;
    static GamePadAnalogEvent* FromValue(const AS3Value& value) {
        return dynamic_cast<GamePadAnalogEvent*>(Event::FromValue(value));
    }

    uint32_t code = 0;
    uint32_t controllerIdx = 0;
    double xvalue = 0.0;
    double yvalue = 0.0;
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

extern const DeclaredClassRecord kMouseEventExClass;
extern const DeclaredClassRecord kKeyboardEventExClass;
extern const DeclaredClassRecord kGamePadAnalogEventClass;
extern const DeclaredClassRecord kFocusEventExClass;
extern const DeclaredClassRecord kTextEventExClass;
extern const DeclaredClassRecord kIMEEventExClass;

} // namespace AS3
} // namespace Rediduduv
