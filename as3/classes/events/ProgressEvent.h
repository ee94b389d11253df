// flash.events.ProgressEvent and OutputProgressEvent: two unsigned 64-bit byte counts shown to
// script as Numbers, and the one conversion from a Number both classes use. Game thread only.
#pragma once

#include <cstdint>

#include "as3/classes/events/Event.h"

namespace Rediduduv {
namespace AS3 {

// A Number as a byte count: truncated toward zero; a negative value wraps (-1 gives 2^64 - 1);
// NaN, 2^64 and more, and values below -2^63 give 2^63.
uint64_t ByteCountFromNumber(double n);
// A count read by script: exact up to 2^53, rounded to the nearest Number above.
inline double ByteCountToNumber(uint64_t count) {
    return double(count);
}

class ProgressEvent : public Event {
public:
    explicit ProgressEvent(InstanceTraits* traits) : Event(traits) {}

    // (type, bubbles, cancelable, bytesLoaded, bytesTotal): the counts as the setters take them.
    void AS3Constructor(uint32_t argc, AS3Value* argv) override;
    ClassTraits* GetEventClass() override;
    Event* Clone() override;

    static ProgressEvent* FromValue(const AS3Value& value) {
        return dynamic_cast<ProgressEvent*>(Event::FromValue(value));
    }

    uint64_t bytesLoaded = 0;
    uint64_t bytesTotal = 0;
};

class OutputProgressEvent : public Event {
public:
    explicit OutputProgressEvent(InstanceTraits* traits) : Event(traits) {}

    // (type, bubbles, cancelable, bytesPending, bytesTotal).
    void AS3Constructor(uint32_t argc, AS3Value* argv) override;
    ClassTraits* GetEventClass() override;
    Event* Clone() override;

    static OutputProgressEvent* FromValue(const AS3Value& value) {
        return dynamic_cast<OutputProgressEvent*>(Event::FromValue(value));
    }

    uint64_t bytesPending = 0;
    uint64_t bytesTotal = 0;
};

const NativeMethodDesc* GetProgressEventInstanceMethods(uint16_t& count);
const NativeMethodDesc* GetOutputProgressEventInstanceMethods(uint16_t& count);

} // namespace AS3
} // namespace Rediduduv
