// SoundRenderer: the player's sound renderer, kept by the audio state and implemented by the media
// side; the player core only stores it and asks when it wants its next update.
#pragma once

#include "kernel/RefCount.h"
#include "kernel/Stat.h"

namespace Rediduduv {
namespace RIr {

class SoundRenderer : public RefCountBase<SoundRenderer, kStatSound> {
public:
    ~SoundRenderer() override = default;

    // Game thread, once per movie advance; answers the seconds until it wants the next one.
    virtual float Update() = 0;
};

} // namespace RIr
} // namespace Rediduduv
