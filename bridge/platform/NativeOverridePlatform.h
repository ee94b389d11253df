// The "Platform" bridge: platform id and fidelity, the game clock, the store user, the
// configuration and platform information, platform messages from script, and full-screen, focus
// and joystick changes reported to script as "onNativeMessageReceived". Game thread only.
#pragma once

#include <memory>

#include "app/services/SystemEventManager.h"
#include "bridge/AbstractNativeOverride.h"

namespace Rediduduv {

class NativeOverridePlatform : public AbstractNativeOverride {
public:
    NativeOverridePlatform(NativeOverrideManager* manager, RaReroriAppBase* app, RIr::MovieImpl* movie,
                           const RIr::Value& scriptObject);
    ~NativeOverridePlatform() override;

    void getPlatformIdNative(const RIr::HostCallParams& params);
    void getTimerNative(const RIr::HostCallParams& params);
    void sendMessageToNativeNative(const RIr::HostCallParams& params);
    void needsUserNative(const RIr::HostCallParams& params);
    void getUserNative(const RIr::HostCallParams& params);
    void supportsWindowNative(const RIr::HostCallParams& params);
    void getCommandLineArgumentsNative(const RIr::HostCallParams& params);
    void getPlatformFidelityNative(const RIr::HostCallParams& params);
    void getPlatformInformationNative(const RIr::HostCallParams& params);

    // The game clock's low 32 bits.
    static uint32_t timerFromGameTime(int64_t gameTimeMs) { return uint32_t(uint64_t(gameTimeMs)); }

private:
    // Posts "onNativeMessageReceived" (name, state) for the next drain.
    void report(const char* name, bool state);

    SystemEventManager::RemoveFunction removeFullScreen_;
    std::unique_ptr<SystemEventManager::FullScreenStateChangedLambdaDelegate> fullScreen_;
    SystemEventManager::RemoveFunction removeFocus_;
    std::unique_ptr<SystemEventManager::FocusStateChangedLambdaDelegate> focus_;
    SystemEventManager::RemoveFunction removeJoystick_;
    std::unique_ptr<SystemEventManager::JoystickStateChangedLambdaDelegate> joystick_;
};

} // namespace Rediduduv
