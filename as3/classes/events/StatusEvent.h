// flash.events.StatusEvent and NetStatusEvent: a code and a level text; NetStatusEvent shows them
// to script as a fresh info object. Game thread only.
#pragma once

#include <cstdint>

#include "as3/classes/events/Event.h"

namespace Rediduduv {
namespace AS3 {

class StatusEvent : public Event {
public:
    explicit StatusEvent(InstanceTraits* traits);

    // (type, bubbles, cancelable, code, level).
    void AS3Constructor(uint32_t argc, AS3Value* argv) override;
    ClassTraits* GetEventClass() override;
    Event* Clone() override;

    static StatusEvent* FromValue(const AS3Value& value) {
        return dynamic_cast<StatusEvent*>(Event::FromValue(value));
    }

    RIr::ASString code;
    RIr::ASString level;
};

class NetStatusEvent : public Event {
public:
    explicit NetStatusEvent(InstanceTraits* traits);

    void AS3Constructor(uint32_t argc, AS3Value* argv) override;
    const char* GetClassName() const override { return "NetStatusEvent"; }
    ClassTraits* GetEventClass() override;
    Event* Clone() override;

    static NetStatusEvent* FromValue(const AS3Value& value) {
        return dynamic_cast<NetStatusEvent*>(Event::FromValue(value));
    }

    // A new plain object with "code" and "level"; false when it could not be made.
    bool MakeInfo(AS3Value& out);
    // Takes "code" and "level" from an object through its property access; false with an
    // exception pending when a read raised.
    bool SetInfo(const AS3Value& info);

    RIr::ASString code;
    RIr::ASString level;
};

const NativeMethodDesc* GetStatusEventInstanceMethods(uint16_t& count);
const NativeMethodDesc* GetNetStatusEventInstanceMethods(uint16_t& count);
const NativeMethodDesc* GetHTTPStatusEventInstanceMethods(uint16_t& count);
const NativeMethodDesc* GetDataEventInstanceMethods(uint16_t& count);

} // namespace AS3
} // namespace Rediduduv
