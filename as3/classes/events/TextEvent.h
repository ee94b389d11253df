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
};

class IMEEvent : public TextEvent {
public:
    explicit IMEEvent(InstanceTraits* traits) : TextEvent(traits) {}
    void AS3Constructor(uint32_t argc, AS3Value* argv) override;
};

class TextEventInstanceTraits : public EventInstanceTraits {
public:
    TextEventInstanceTraits(VM& vm, const NativeClassDesc& desc) : EventInstanceTraits(vm, desc) {}
    bool MakeInstance(AS3Value& out) override;
    bool MakeSubclassInstance(InstanceTraits* layout, AS3Value& out) override;
};

class IMEEventInstanceTraits : public EventInstanceTraits {
public:
    IMEEventInstanceTraits(VM& vm, const NativeClassDesc& desc) : EventInstanceTraits(vm, desc) {}
    bool MakeInstance(AS3Value& out) override;
    bool MakeSubclassInstance(InstanceTraits* layout, AS3Value& out) override;
};

const NativeMethodDesc* GetTextEventInstanceMethods(uint16_t& count);
const NativeMethodDesc* GetIMEEventInstanceMethods(uint16_t& count);
const NativeMethodDesc* GetContextMenuEventInstanceMethods(uint16_t& count);

} // namespace AS3
} // namespace Rediduduv
