// The "JSON" bridge: JSON text to script values and script values to compact JSON text.
// Game thread only.
#pragma once

#include "bridge/AbstractNativeOverride.h"

namespace Rediduduv {

class NativeOverrideJSON : public AbstractNativeOverride {
public:
    NativeOverrideJSON(NativeOverrideManager* manager, RaReroriAppBase* app, RIr::MovieImpl* movie,
                       const RIr::Value& scriptObject);

    void deserializeNative(const RIr::HostCallParams& params);
    void serializeNative(const RIr::HostCallParams& params);
};

} // namespace Rediduduv
