// IntervalTimer: a script timer (setInterval, setTimeout, flash.utils.Timer) that the movie fires
// from its advance against the movie clock.
#pragma once

#include <cstdint>

#include "kernel/log/Stat.h"
#include "kernel/ref/RefCount.h"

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

    // The next due time after one that fell due at or before nowUs: whole intervals on from it,
    // so late calls do not drift; intervals shorter than a tenth of a frame count as that tenth.
    static uint64_t NextDueTime(uint64_t due, uint64_t nowUs, uint64_t intervalUs, float frameTime) {
        const uint64_t frameUs = frameTime > 0 ? uint64_t(double(frameTime) * 1000000.0) : 0;
        if (intervalUs * 10 < frameUs)
            intervalUs = frameUs / 10;
        return intervalUs ? nowUs + intervalUs - (nowUs - due) % intervalUs : nowUs;
    }
};

} // namespace RIr
} // namespace Rediduduv
