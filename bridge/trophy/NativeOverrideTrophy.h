// The "Trophy" bridge: unlocks a store achievement. Game thread only.
#pragma once

#include "bridge/AbstractNativeOverride.h"

namespace Rediduduv {

class NativeOverrideTrophy : public AbstractNativeOverride {
public:
    NativeOverrideTrophy(NativeOverrideManager* manager, RaReroriAppBase* app, RIr::MovieImpl* movie,
                         const RIr::Value& scriptObject);

    void unlockNative(const RIr::HostCallParams& params);
};

} // namespace Rediduduv
