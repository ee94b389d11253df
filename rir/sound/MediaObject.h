// MediaObject: a player that registers with a movie to be advanced every advance (video). The
// movie holds one reference per registered object, walks a counted copy of its set (an object's
// advance may close or register others), closes and drops inactive ones, and passes its pause
// and resume on.
#pragma once

#include "kernel/log/Stat.h"
#include "kernel/ref/RefCount.h"
#include "kernel/ref/WeakRef.h"

namespace Rediduduv {
namespace RIr {

// Game thread only. Display objects that show it hold it weakly.
class MediaObject : public RefCountBaseStatImpl<WeakRefTarget, kStatMemoryGeneral> {
public:
    ~MediaObject() override = default;

    virtual void Advance() = 0;
    virtual bool IsActive() const = 0;
    virtual void Stop() = 0;
    // Seconds until it wants its next advance.
    virtual float GetTimeToNextUpdate() const = 0;
    // The movie was paused (true) or resumed.
    virtual void Pause(bool paused) { (void)paused; }
};

} // namespace RIr
} // namespace Rediduduv
