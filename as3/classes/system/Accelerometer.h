// flash.sensors.Accelerometer: an event dispatcher with a process-wide id, listed with the movie
// root while it lives so the host's motion events can find it. This host installs no
// accelerometer interface, so it is never supported and never muted.
#pragma once

#include <cstdint>

#include "as3/classes/events/EventDispatcher.h"

namespace Rediduduv::RIr {
struct InputEventRecord;
}

namespace Rediduduv {
namespace AS3 {

class MovieRootServices;

class Accelerometer : public EventDispatcher {
public:
    explicit Accelerometer(InstanceTraits* traits);
    ~Accelerometer() override;

    uint32_t GetId() const { return id_; }

    static Accelerometer* FromValue(const AS3Value& v);
    // A host reading (timestamp, x, y, z) as "update" to the live accelerometer of the record's
    // id, the most recently listed first; nothing when none has that id.
    static void DeliverReading(MovieRootServices& root, const RIr::InputEventRecord& record);

private:
    uint32_t id_;
};

extern const NativeClassDesc kAccelerometerClassDesc;

} // namespace AS3
} // namespace Rediduduv
