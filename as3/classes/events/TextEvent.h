// flash.events.TextEvent (typed text and "event:" links) and its script-only subclass
// flash.events.IMEEvent, which copies and clones as a TextEvent. Game thread only.
#pragma once

#include <cstdint>

#include "as3/classes/events/Event.h"

namespace Rediduduv {
namespace AS3 {

class TextEvent : public Event {
public:
    explicit TextEvent(InstanceTraits* traits);

    void AS3Constructor(uint32_t argc, AS3Value* argv) override;
    const char* GetClassName() const override { return "TextEvent"; }
    ClassTraits* GetEventClass() override;
    Event* Clone() override;

    static TextEvent* FromValue(const AS3Value& value) {
        return dynamic_cast<TextEvent*>(Event::FromValue(value));
    }

    // Replaces the text by the characters of a zero-terminated UTF-16 string.
    void SetTextFromWideString(const char16_t* chars);

    RIr::ASString text;
    // Read and written by script only through rediduduv.rir.TextEventEx.
    uint32_t controllerIdx = 0;
    uint32_t buttonIdx = 0;
};

// A new TextEvent (type, bubbles, cancelable) carrying text (one reference in out), or false when
// its construction failed. extended makes a rediduduv.rir.TextEventEx carrying the controller
// and button (a TextEvent when that class does not resolve).
bool CreateTextEventObject(GCPtr<AS3Object>& out, VM& vm, const RIr::ASString& type, bool bubbles,
                           bool cancelable, const RIr::ASString& text, bool extended = false,
                           uint32_t controllerIdx = 0, uint32_t buttonIdx = 0);

class IMEEvent : public TextEvent {
public:
    explicit IMEEvent(InstanceTraits* traits) : TextEvent(traits) {}
    void AS3Constructor(uint32_t argc, AS3Value* argv) override;
};

const NativeMethodDesc* GetTextEventInstanceMethods(uint16_t& count);
const NativeMethodDesc* GetIMEEventInstanceMethods(uint16_t& count);
const NativeMethodDesc* GetContextMenuEventInstanceMethods(uint16_t& count);

} // namespace AS3
} // namespace Rediduduv
