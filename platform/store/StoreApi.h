// The store's entry points: start-up, the callback pump and callback registration, the user
// and pipe handles and the interface look-up. This store runs on the local machine: statistics
// and achievements live in a JSON file and cloud files in a folder, under the store's data folder.
#pragma once

#include <cstdint>
#include <string>

namespace Rediduduv::Platform {

class StoreCallbackBase;
class StoreInterface;
class StoreUser;
class StoreFriends;
class StoreUtils;
class StoreUserStats;
class StoreRemoteStorage;

using HSteamUser = int32_t;
using HSteamPipe = int32_t;

// How the next start-up behaves. The defaults are those of a normal run; tests change them.
struct StoreSettings {
    // "" puts the data under the local application data folder, "Rediduduv Store/<appId>".
    std::string dataFolder;
    uint32_t appId = 1;
    // "" takes the login name of the system's user, else "Player".
    std::string personaName;
    bool failStart = false;
    bool loggedOn = true;
    bool cloudEnabledForAccount = true;
    bool cloudEnabledForApp = true;
    // An interface version the client refuses (to test a partial set-up); "" refuses none.
    std::string refusedInterface;
};

// Takes effect at the next SteamAPI_Init.
void StoreConfigure(const StoreSettings& settings);
StoreSettings StoreCurrentSettings();
// The folder the running store keeps its files in; "" while it is down.
std::string StoreDataFolder();

// Store log lines go to standard error unless a sink is installed; null restores it.
using StoreLogSink = void (*)(const char* line);
void SetStoreLogSink(StoreLogSink sink);

// Brings the store up (true also when it already is). Fails only when the settings ask for it.
bool SteamAPI_Init();
// Takes the store down: queued callbacks are dropped and the interfaces answer nothing.
// Registrations stay. Unsaved statistics are lost, as they would be with the process.
void SteamAPI_Shutdown();
bool SteamAPI_IsRunning();
// Delivers the queued callback records to the objects registered for them, in queuing order,
// on the calling thread. Records queued by a callback wait for the next call.
void SteamAPI_RunCallbacks();
// An object may be registered once; registering it again changes its id.
void SteamAPI_RegisterCallback(StoreCallbackBase* callback, int32_t callbackId);
// After this the object gets nothing more, also from a pump under way.
void SteamAPI_UnregisterCallback(StoreCallbackBase* callback);
// 0 while the store is down.
HSteamUser SteamAPI_GetHSteamUser();
HSteamPipe SteamAPI_GetHSteamPipe();

// The client ("SteamClient017") or null for a version this store does not know.
StoreInterface* SteamInternal_CreateInterface(const char* version);

// Interface pointers a user of the store keeps, filled by its own fill function.
struct StoreContext {
    using Fill = void (*)(StoreContext& context);
    explicit StoreContext(Fill fillFunction) : fill(fillFunction) {}

    Fill fill;
    uint32_t filledForStart = 0; // the start-up the pointers belong to; 0 never filled
    StoreUser* user = nullptr;
    StoreFriends* friends = nullptr;
    StoreUtils* utils = nullptr;
    StoreUserStats* userStats = nullptr;
    StoreRemoteStorage* remoteStorage = nullptr;
};

// Null while the store is down. Else the context, cleared and filled again when the store has
// started since its last fill. Call from the thread that uses the store.
StoreContext* SteamInternal_ContextInit(StoreContext& context);

} // namespace Rediduduv::Platform
