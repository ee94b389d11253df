// The store's entry points over its process-wide runtime.
#include "platform/store/StoreApi.h"

#include "platform/store/StoreRuntime.h"

namespace Rediduduv::Platform {

void StoreConfigure(const StoreSettings& settings) {
    StoreRuntime::Get().Configure(settings);
}

StoreSettings StoreCurrentSettings() {
    return StoreRuntime::Get().Settings();
}

std::string StoreDataFolder() {
    return StoreRuntime::Get().DataFolder();
}

void SetStoreLogSink(StoreLogSink sink) {
    StoreRuntime::SetLogSink(sink);
}

bool SteamAPI_Init() {
    return StoreRuntime::Get().Start();
}

void SteamAPI_Shutdown() {
    StoreRuntime::Get().Stop();
}

bool SteamAPI_IsRunning() {
    return StoreRuntime::Get().IsRunning();
}

void SteamAPI_RunCallbacks() {
    StoreRuntime::Get().RunCallbacks();
}

void SteamAPI_RegisterCallback(StoreCallbackBase* callback, int32_t callbackId) {
    StoreRuntime::Get().Register(callback, callbackId);
}

void SteamAPI_UnregisterCallback(StoreCallbackBase* callback) {
    StoreRuntime::Get().Unregister(callback);
}

// The handles are the start count, so handles kept from an earlier start-up are refused.
HSteamUser SteamAPI_GetHSteamUser() {
    return static_cast<HSteamUser>(StoreRuntime::Get().StartSerial());
}

HSteamPipe SteamAPI_GetHSteamPipe() {
    return static_cast<HSteamPipe>(StoreRuntime::Get().StartSerial());
}

StoreInterface* SteamInternal_CreateInterface(const char* version) {
    StoreRuntime& runtime = StoreRuntime::Get();
    if (!version || std::string(version) != StoreClient::kVersion) {
        StoreRuntime::Log("Store: no interface \"%s\"", version ? version : "(null)");
        return nullptr;
    }
    return &runtime.client;
}

StoreContext* SteamInternal_ContextInit(StoreContext& context) {
    uint32_t serial = StoreRuntime::Get().StartSerial();
    if (serial == 0)
        return nullptr;
    if (context.filledForStart != serial) {
        context.user = nullptr;
        context.friends = nullptr;
        context.utils = nullptr;
        context.userStats = nullptr;
        context.remoteStorage = nullptr;
        context.filledForStart = serial;
        if (context.fill)
            context.fill(context);
    }
    return &context;
}

} // namespace Rediduduv::Platform
