// The "Gamepad" bridge: each frame reports the four pads to script as "onUpdate" and tells the
// system events when the first pad comes or the last one goes. Game thread only.
#pragma once

#include <memory>

#include "bridge/AbstractNativeOverride.h"
#include "bridge/gamepad/NvGamepadXInput.h"

namespace Rediduduv {

class NativeOverrideGamepad : public AbstractNativeOverride {
public:
    NativeOverrideGamepad(NativeOverrideManager* manager, RaReroriAppBase* app, RIr::MovieImpl* movie,
                          const RIr::Value& scriptObject);

    void ctorNative(const RIr::HostCallParams& params);
    void getNumberOfJoysticksNative(const RIr::HostCallParams& params);
    void update(double dt) override;

private:
    uint32_t countPads();
    void setMember(const RIr::Value& object, const char* name, const RIr::Value& value);

    std::unique_ptr<NvGamepadXInput> gamepad_;
    uint32_t connected_ = 0;
};

} // namespace Rediduduv
