// A VCA: a gain over the events routed to it. Game thread.
#pragma once

#include <functional>

namespace Rediduduv {

class IAudioFaderGroup {
public:
    virtual ~IAudioFaderGroup() = default;
    virtual void load(std::function<void(bool)> completion) = 0;
    virtual void unload(std::function<void(bool)> completion) = 0;
    virtual void setVolume(float volume) = 0;
    // 0.0 when the VCA was not found.
    virtual float getVolume() = 0;
};

} // namespace Rediduduv
