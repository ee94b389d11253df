// flash.events.AccelerometerEvent and GeolocationEvent (sensor readings as Numbers) and
// AppLifecycleEvent (a status that is a String or null). Game thread only.
#pragma once

#include <cstdint>

#include "as3/classes/events/Event.h"

namespace Rediduduv {
namespace AS3 {

class AccelerometerEvent : public Event {
public:
    explicit AccelerometerEvent(InstanceTraits* traits) : Event(traits) {}

    // (type, bubbles, cancelable, timestamp, accelerationX, accelerationY, accelerationZ).
    void AS3Constructor(uint32_t argc, AS3Value* argv) override;
    ClassTraits* GetEventClass() override;
    Event* Clone() override;

    static AccelerometerEvent* FromValue(const AS3Value& value) {
        return dynamic_cast<AccelerometerEvent*>(Event::FromValue(value));
    }

    double accelerationX = 0.0;
    double accelerationY = 0.0;
    double accelerationZ = 0.0;
    double timestamp = 0.0;
};

class GeolocationEvent : public Event {
public:
    explicit GeolocationEvent(InstanceTraits* traits) : Event(traits) {}

    // (type, bubbles, cancelable, timestamp, heading, speed, verticalAccuracy,
    // horizontalAccuracy, altitude, longitude, latitude): the reverse of the field order.
    void AS3Constructor(uint32_t argc, AS3Value* argv) override;
    ClassTraits* GetEventClass() override;
    Event* Clone() override;

    static GeolocationEvent* FromValue(const AS3Value& value) {
        return dynamic_cast<GeolocationEvent*>(Event::FromValue(value));
    }

    double latitude = 0.0;
    double longitude = 0.0;
    double altitude = 0.0;
    double horizontalAccuracy = 0.0;
    double verticalAccuracy = 0.0;
    double speed = 0.0;
    double heading = 0.0;
    double timestamp = 0.0;
};

class AppLifecycleEvent : public Event {
public:
    explicit AppLifecycleEvent(InstanceTraits* traits);
    ~AppLifecycleEvent() override;

    void VisitChildren(GCCollector* collector, GCVisitor visitor) override;
    // (type, bubbles, cancelable, status).
    void AS3Constructor(uint32_t argc, AS3Value* argv) override;
    ClassTraits* GetEventClass() override;
    Event* Clone() override;

    static AppLifecycleEvent* FromValue(const AS3Value& value) {
        return dynamic_cast<AppLifecycleEvent*>(Event::FromValue(value));
    }

    // A String or null.
    AS3Value status;
};

const NativeMethodDesc* GetAccelerometerEventInstanceMethods(uint16_t& count);
const NativeMethodDesc* GetGeolocationEventInstanceMethods(uint16_t& count);
const NativeMethodDesc* GetAppLifecycleEventInstanceMethods(uint16_t& count);

} // namespace AS3
} // namespace Rediduduv
