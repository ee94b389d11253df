// flash.events.FocusEvent: focus moves and change requests, with the object on the other side
// of the change, and the creator the movie root's focus handling uses. Game thread only.
#pragma once

#include <cstdint>

#include "as3/classes/events/Event.h"

namespace Rediduduv {
namespace AS3 {

class FocusEvent : public Event {
public:
    explicit FocusEvent(InstanceTraits* traits) : Event(traits) {}
    ~FocusEvent() override;

    void VisitChildren(GCCollector* collector, GCVisitor visitor) override;
    void AS3Constructor(uint32_t argc, AS3Value* argv) override;
    const char* GetClassName() const override { return "FocusEvent"; }
    ClassTraits* GetEventClass() override;
    Event* Clone() override;

    static FocusEvent* FromValue(const AS3Value& value) {
        return dynamic_cast<FocusEvent*>(Event::FromValue(value));
    }

    bool shiftKey = false;
    uint32_t keyCode = 0;
    GCPtr<> relatedObject;
    // Read and written by script only through rediduduv.rir.FocusEventEx.
    uint32_t controllerIdx = 0;
};

// A new bubbling, not cancelable focus event (one reference in out), or false when its
// construction failed. related may be null. extended makes a rediduduv.rir.FocusEventEx carrying
// controllerIdx (a FocusEvent when that class does not resolve).
bool CreateFocusEventObject(GCPtr<AS3Object>& out, VM& vm, const RIr::ASString& type, AS3Object* related,
                            uint8_t controllerIdx, bool shiftKey, uint32_t keyCode, bool extended = false);

// The class object of a class of another package by qualified name; null (nothing pending)
// when it does not resolve.
Class* FindOtherEventClass(VM& vm, const char* qualifiedName);

const NativeMethodDesc* GetFocusEventInstanceMethods(uint16_t& count);

} // namespace AS3
} // namespace Rediduduv
