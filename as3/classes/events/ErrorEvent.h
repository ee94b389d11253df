// flash.events.ErrorEvent and the error events built on it: AsyncErrorEvent (a declared error
// slot) and IOErrorEvent (its own text behind the inherited one). SecurityErrorEvent and
// DRMErrorEvent make ErrorEvent records. Game thread only.
#pragma once

#include <cstdint>

#include "as3/classes/events/TextEvent.h"

namespace Rediduduv {
namespace AS3 {

class ErrorEvent : public TextEvent {
public:
    explicit ErrorEvent(InstanceTraits* traits) : TextEvent(traits) {}

    // (type, bubbles, cancelable, text, id): the id only from an int or a uint.
    void AS3Constructor(uint32_t argc, AS3Value* argv) override;
    const char* GetClassName() const override { return "Event"; }
    ClassTraits* GetEventClass() override;
    Event* Clone() override;

    static ErrorEvent* FromValue(const AS3Value& value) {
        return dynamic_cast<ErrorEvent*>(Event::FromValue(value));
    }

    int32_t errorID = 0;
};

class AsyncErrorEvent : public ErrorEvent {
public:
    explicit AsyncErrorEvent(InstanceTraits* traits) : ErrorEvent(traits) {}
    ~AsyncErrorEvent() override;

    ClassTraits* GetEventClass() override;

    // The declared "error" variable: the machine reads, writes and visits it as a slot.
    GCObject* error = nullptr;
};

class IOErrorEvent : public ErrorEvent {
public:
    explicit IOErrorEvent(InstanceTraits* traits);

    void AS3Constructor(uint32_t argc, AS3Value* argv) override;
    ClassTraits* GetEventClass() override;
    Event* Clone() override;

    static IOErrorEvent* FromValue(const AS3Value& value) {
        return dynamic_cast<IOErrorEvent*>(Event::FromValue(value));
    }

    // What the class's own text property reads and writes.
    RIr::ASString errorText;
};

const NativeMethodDesc* GetErrorEventInstanceMethods(uint16_t& count);
const NativeMethodDesc* GetIOErrorEventInstanceMethods(uint16_t& count);
// clone and toString not built (SecurityErrorEvent, AsyncErrorEvent).
const NativeMethodDesc* GetUnbuiltErrorEventInstanceMethods(uint16_t& count);
const NativeMethodDesc* GetDRMErrorEventInstanceMethods(uint16_t& count);
const NativeMemberDesc* GetAsyncErrorEventInstanceMembers(uint16_t& count);

} // namespace AS3
} // namespace Rediduduv
