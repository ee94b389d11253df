// flash.events.TimerEvent (the ticks of flash.utils.Timer) and StageOrientationEvent (two
// orientation values that are Strings or null), with the unbuilt members of ActivityEvent and
// FullScreenEvent, whose instances are plain events. Game thread only.
#pragma once

#include <cstdint>

#include "as3/classes/events/Event.h"

namespace Rediduduv {
namespace AS3 {

class TimerEvent : public Event {
public:
    explicit TimerEvent(InstanceTraits* traits) : Event(traits) {}

    const char* GetClassName() const override { return "TimerEvent"; }
    ClassTraits* GetEventClass() override;

    static TimerEvent* FromValue(const AS3Value& value) {
        return dynamic_cast<TimerEvent*>(Event::FromValue(value));
    }
};

class StageOrientationEvent : public Event {
public:
    explicit StageOrientationEvent(InstanceTraits* traits);
    ~StageOrientationEvent() override;

    void VisitChildren(GCCollector* collector, GCVisitor visitor) override;
    // (type, bubbles, cancelable, beforeOrientation, afterOrientation).
    void AS3Constructor(uint32_t argc, AS3Value* argv) override;
    ClassTraits* GetEventClass() override;
    Event* Clone() override;

    static StageOrientationEvent* FromValue(const AS3Value& value) {
        return dynamic_cast<StageOrientationEvent*>(Event::FromValue(value));
    }

    // Each a String or null.
    AS3Value beforeOrientation;
    AS3Value afterOrientation;
};

// Stores a script argument as a String, or null when it is null (a raising conversion stores null
// and leaves the exception pending).
void StoreStringOrNull(VM& vm, const AS3Value& argument, AS3Value& field);
// The stored value for script: null for a null object or the null string, else the String.
void ReadStringOrNull(const AS3Value& field, AS3Value& out);

const NativeMethodDesc* GetTimerEventInstanceMethods(uint16_t& count);
const NativeMethodDesc* GetStageOrientationEventInstanceMethods(uint16_t& count);
const NativeMethodDesc* GetActivityEventInstanceMethods(uint16_t& count);
const NativeMethodDesc* GetFullScreenEventInstanceMethods(uint16_t& count);

} // namespace AS3
} // namespace Rediduduv
