// The host interfaces behind flash.sensors.Geolocation (state type 11) and
// flash.external.ExtensionContext (state type 8). This host installs neither; a movie without
// them answers false, null, undefined or "" and forwards nothing.
#pragma once

#include <cstdint>

#include "rir/movie/MovieHostStates.h"
#include "rir/script/Value.h"
#include "text/state/State.h"

namespace Rediduduv {
namespace AS3 {

class GeolocationState : public RIr::SensorState {
public:
    GeolocationState() : SensorState(RIr::kStateGeolocation) {}
    // Each Geolocation object, by its process-wide id, while it lives.
    virtual bool Register(int32_t id) = 0;
    virtual bool Unregister(int32_t id) = 0;
    virtual void SetRequestedUpdateInterval(int32_t id, int32_t interval) = 0;
};

class ExtensionContextState : public RIr::State {
public:
    ExtensionContextState() : State(RIr::kStateNativeExtension) {}
    // result starts undefined; the texts are UTF-8.
    virtual bool CallFunction(const char* extensionId, const char* contextType, const char* function,
                              uint32_t argCount, const RIr::Value* args, RIr::Value* result) = 0;
    // Null when the extension has no directory.
    virtual const char* GetExtensionDirectory(const char* extensionId) = 0;
    virtual void DisposeContext(const char* extensionId, const char* contextType) = 0;
    virtual void CreateContext(const char* extensionId, const char* contextType) = 0;
    // False when the context keeps no data.
    virtual bool GetActionScriptData(const char* extensionId, const char* contextType, RIr::Value* out) = 0;
    virtual void SetActionScriptData(const char* extensionId, const char* contextType,
                                     const RIr::Value& value) = 0;
};

} // namespace AS3
} // namespace Rediduduv
