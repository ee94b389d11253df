// MediaObject: a player that registers with a movie to be advanced every advance (video).
#pragma once

#include "kernel/ref/RefCount.h"
#include "kernel/log/Stat.h"

namespace Rediduduv {
namespace RIr {

// Game thread only.
class MediaObject : public RefCountBaseNTS<MediaObject, kStatMemoryGeneral> {
public:
    ~MediaObject() override = default;

    virtual void Advance() = 0;
    virtual bool IsActive() const = 0;
    virtual void Stop() = 0;
    // Seconds until it wants its next advance.
    virtual float GetTimeToNextUpdate() const = 0;
};

} // namespace RIr
} // namespace Rediduduv
