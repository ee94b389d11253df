// IntervalTimer: a script timer (setInterval, setTimeout, flash.utils.Timer) that the movie fires
// from its advance against the movie clock.
#pragma once

#include <cstdint>

#include "kernel/ref/RefCount.h"
#include "kernel/log/Stat.h"

namespace Rediduduv {
namespace RIr {

class MovieImpl;

// Game thread only.
class IntervalTimer : public RefCountBaseNTS<IntervalTimer, kStatMemoryGeneral> {
public:
    ~IntervalTimer() override = default;

    // Fires when due; frameTime is the movie's seconds per frame.
    virtual void Invoke(MovieImpl* movie, float frameTime) = 0;
    virtual bool IsActive() const = 0;
    virtual void Clear() = 0;
    // Whether the timer belongs to the script object.
    virtual bool IsBoundTo(MovieImpl* movie, const void* object) const = 0;
    // Microseconds on the movie clock.
    virtual uint64_t GetNextInvokeTime() const = 0;
    virtual void SetId(int32_t id) = 0;
    virtual int32_t GetId() const = 0;
};

} // namespace RIr
} // namespace Rediduduv
