// SteamManager: store start-up, the store interface set, the callback pump, achievements, cloud
// files and the user's name; also the product's achievement table.
#include "app/services/SteamManager.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "app/game/GameLog.h"
#include "app/services/SteamStats.h"
#include "platform/store/StoreApi.h"
#include "platform/store/StoreInterfaces.h"
#include "platform/store/StoreRemoteStorage.h"
#include "platform/store/StoreUserStats.h"

namespace Rediduduv {

namespace {

// Requested in this order; the first one refused ends the set-up.
const char* const kSteamManagerInterfaceVersions[] = {
    "SteamUser019",
    "SteamFriends015",
    "SteamUtils009",
    "SteamMatchMaking009",
    "SteamMatchMakingServers002",
    "STEAMUSERSTATS_INTERFACE_VERSION011",
    "STEAMAPPS_INTERFACE_VERSION008",
    "SteamNetworking005",
    "STEAMREMOTESTORAGE_INTERFACE_VERSION014",
    "STEAMSCREENSHOTS_INTERFACE_VERSION003",
    "STEAMHTTP_INTERFACE_VERSION002",
    "STEAMUNIFIEDMESSAGES_INTERFACE_VERSION001",
    "SteamController005",
    "STEAMUGC_INTERFACE_VERSION010",
    "STEAMAPPLIST_INTERFACE_VERSION001",
    "STEAMMUSIC_INTERFACE_VERSION001",
    "STEAMMUSICREMOTE_INTERFACE_VERSION001",
    "STEAMHTMLSURFACE_INTERFACE_VERSION_004",
    "STEAMINVENTORY_INTERFACE_V002",
    "STEAMVIDEO_INTERFACE_V002",
    "STEAMPARENTALSETTINGS_INTERFACE_VERSION001",
};

// Not const: getAchievementTable hands out these records themselves, and init builds the stats
// object over them. The first field of each record equals its index, 0 to 4.
AchievementRecord steamManagerAchievements[] = {
    {0, "ACH_FIRST_GAME", "", "", false}, {1, "ACH_FIRST_WIN", "", "", false},
    {2, "ACH_ALL_GAMES", "", "", false},  {3, "ACH_HOST_ROOM", "", "", false},
    {4, "ACH_FULL_ROOM", "", "", false},
};

// Fills the context handed to it by the store's context set-up. When an interface is refused,
// those found before it stay set and the later ones are not requested, so users of the context
// must check each pointer they need.
void SteamManagerFillContext(Platform::StoreContext& context) {
    auto* client = dynamic_cast<Platform::StoreClient*>(
        Platform::SteamInternal_CreateInterface(Platform::StoreClient::kVersion));
    if (!client)
        return;
    Platform::HSteamUser user = Platform::SteamAPI_GetHSteamUser();
    Platform::HSteamPipe pipe = Platform::SteamAPI_GetHSteamPipe();
    for (const char* version : kSteamManagerInterfaceVersions) {
        Platform::StoreInterface* found = client->GetGenericInterface(user, pipe, version);
        if (!found) {
            GameLog::error("SteamManager - store interface %s refused\n", version);
            return;
        }
        // The run-time type picks the field, not the position in the list. Interfaces of other
        // types are requested too, and can end the set-up when refused, but are not kept.
        if (auto* userInterface = dynamic_cast<Platform::StoreUser*>(found))
            context.user = userInterface;
        else if (auto* friends = dynamic_cast<Platform::StoreFriends*>(found))
            context.friends = friends;
        else if (auto* utils = dynamic_cast<Platform::StoreUtils*>(found))
            context.utils = utils;
        else if (auto* userStats = dynamic_cast<Platform::StoreUserStats*>(found))
            context.userStats = userStats;
        else if (auto* remoteStorage = dynamic_cast<Platform::StoreRemoteStorage*>(found))
            context.remoteStorage = remoteStorage;
    }
}

// The game log ends each message with its own newline.
void SteamManagerLogLine(const char* line) {
    // Drops one trailing newline at most: "ready\n" has length 6 and is logged as 5 characters.
    // The line is passed as an argument, so a percent sign in it is not read as a format.
    size_t length = strlen(line);
    if (length > 0 && line[length - 1] == '\n')
        --length;
    GameLog::warning("%.*s", static_cast<int>(length), line);
}

} // namespace

SteamManager::SteamManager() = default;

SteamManager::~SteamManager() {
    shutdown();
}

// Leaves the update list first, then frees the stats while the store is still up, and ends the
// store last. A repeated call, such as the destructor's after an explicit one, deletes a null
// pointer and skips the store's shutdown because started_ is already false.
void SteamManager::shutdown() {
    UpdatableManager::getInstance().remove(this);
    delete stats_;
    stats_ = nullptr;
    if (started_) {
        started_ = false;
        Platform::SteamAPI_Shutdown();
    }
}

// The instance lives on the heap and is not destroyed at program exit, so the destructor does not
// end the store then; that takes a call to shutdown.
SteamManager& SteamManager::getInstance() {
    static SteamManager* instance = new SteamManager();
    return *instance;
}

// One static context serves all calls, with the filler above as its set-up function. Callers check
// both the returned pointer and the interface they want from it.
Platform::StoreContext* SteamManager::storeInterfaces() {
    static Platform::StoreContext context(&SteamManagerFillContext);
    return Platform::SteamInternal_ContextInit(context);
}

AchievementRecord* SteamManager::getAchievementTable() {
    return steamManagerAchievements;
}

// Taken from the array's size, so a new row in the table is counted without a change here.
int32_t SteamManager::getAchievementCount() {
    return static_cast<int32_t>(sizeof(steamManagerAchievements) / sizeof(steamManagerAchievements[0]));
}

// Returns true at once when already started, so the stats object and the update registration are
// not made twice. A failed start leaves started_ false, and a later call tries again.
bool SteamManager::init() {
    if (started_)
        return true;
    // Installed before the start-up call, so that lines the store logs while starting can reach
    // the game log.
    Platform::SetStoreLogSink(&SteamManagerLogLine);
    started_ = Platform::SteamAPI_Init();
    if (!started_) {
        GameLog::error("ERROR: Failed to initialize Steam\n");
        return false;
    }
    // A failed allocation gives null instead of an exception. The manager still counts as started,
    // and unlockAchievement checks for the missing stats.
    stats_ = new (std::nothrow) SteamStats(getAchievementTable(), getAchievementCount());
    UpdatableManager::getInstance().add(this);
    return true;
}

void SteamManager::update(float /*frameTime*/) {
    if (started_)
        Platform::SteamAPI_RunCallbacks();
}

// The request is logged even when there is no stats object to pass it to, as before init or after
// shutdown.
void SteamManager::unlockAchievement(const std::string& name) {
    GameLog::print("SteamManager::unlockAchievement (\"%s\")\n", name.c_str());
    if (stats_)
        stats_->setAchievement(name.c_str());
}

// Answers false before the store has started, without touching the context. A missing context or
// storage interface also counts as disabled.
bool SteamManager::IsCloudEnabledForAccount() {
    if (!started_)
        return false;
    Platform::StoreContext* store = storeInterfaces();
    bool enabled = store && store->remoteStorage && store->remoteStorage->IsCloudEnabledForAccount();
    GameLog::print("SteamManager::IsCloudEnabledForAccount() = %s\n", enabled ? "true" : "false");
    return enabled;
}

bool SteamManager::IsCloudEnabledForApp() {
    if (!started_)
        return false;
    Platform::StoreContext* store = storeInterfaces();
    bool enabled = store && store->remoteStorage && store->remoteStorage->IsCloudEnabledForApp();
    GameLog::print("SteamManager::IsCloudEnabledForApp() = %s\n", enabled ? "true" : "false");
    return enabled;
}

// The checks stop at the first false: when the cloud is off for the app, the account is neither
// asked nor logged.
bool SteamManager::cloudAvailable() {
    return started_ && IsCloudEnabledForApp() && IsCloudEnabledForAccount();
}

// Returns what FileRead reports, or 0 when the cloud is unavailable, the file is missing or empty,
// or memory runs out. buffer must be null or come from malloc, since it may be passed to realloc,
// and it stays the caller's to free. size is its capacity and changes only when the buffer grows,
// so the length of the text is the return value.
int32_t SteamManager::cloudRead(const std::string& name, char*& buffer, int32_t& size) {
    if (!cloudAvailable())
        return 0;
    Platform::StoreContext* store = storeInterfaces();
    if (!store || !store->remoteStorage)
        return 0;
    int32_t count = store->remoteStorage->GetFileSize(name.c_str());
    if (count <= 0)
        return 0;
    // With a capacity of 100, a file of 99 bytes fits and leaves one spare, while a file of 100
    // grows the buffer to 101. The zero byte itself is left to the caller.
    if (count >= size) {
        // One byte more than the file: readers end the text with a zero byte.
        size_t grown = static_cast<size_t>(count) + 1;
        // Kept in a separate pointer because a failed realloc leaves the old block allocated;
        // buffer and size then still describe it for the caller.
        char* larger = static_cast<char*>(realloc(buffer, grown));
        if (!larger) {
            GameLog::error("SteamManager::cloudRead - cannot grow the buffer to %zu bytes\n", grown);
            return 0;
        }
        buffer = larger;
        size = static_cast<int32_t>(grown);
    }
    return store->remoteStorage->FileRead(name.c_str(), buffer, count);
}

// When the cloud is off or the storage interface is missing, the bytes are dropped and the caller
// gets no sign of it.
void SteamManager::cloudWrite(const std::string& name, const void* bytes, int32_t count) {
    if (!cloudAvailable())
        return;
    Platform::StoreContext* store = storeInterfaces();
    if (store && store->remoteStorage)
        store->remoteStorage->FileWrite(name.c_str(), bytes, count);
}

// An empty string stands for both a store that has not started and a missing friends interface.
std::string SteamManager::getPersonaName() {
    if (!started_)
        return std::string();
    Platform::StoreContext* store = storeInterfaces();
    return store && store->friends ? store->friends->GetPersonaName() : std::string();
}

} // namespace Rediduduv
