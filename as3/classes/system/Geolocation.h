// flash.sensors.Geolocation: an event dispatcher with a process-wide id, listed with the movie
// root while it lives so the host's readings reach it; its calls go to the host's
// GeolocationState when one is installed.
#pragma once

#include <cstdint>

#include "as3/classes/events/EventDispatcher.h"
#include "rir/movie/InputEventQueue.h"

namespace Rediduduv {
namespace AS3 {

class MovieRootServices;

class Geolocation : public EventDispatcher {
public:
    explicit Geolocation(InstanceTraits* traits);
    ~Geolocation() override;

    int32_t GetId() const { return id_; }
    static Geolocation* FromValue(const AS3Value& v);

    // A reading for the newest live object with the record's listener id, as an "update"
    // GeolocationEvent.
    static void DeliverReading(MovieRootServices& root, const RIr::InputEventRecord& record);
    // A status event (code and level) to every live object, the most recently listed first.
    static void BroadcastStatus(MovieRootServices& root, const char* code, const char* level);

private:
    int32_t id_;
};

extern const NativeClassDesc kGeolocationClassDesc;

} // namespace AS3
} // namespace Rediduduv
