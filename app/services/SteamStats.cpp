// SteamStats: the statistics request, the store's statistics callbacks and achievement setting.
#include "app/services/SteamStats.h"

#include "app/game/GameLog.h"
#include "app/services/SteamManager.h"
#include "platform/store/StoreApi.h"
#include "platform/store/StoreInterfaces.h"
#include "platform/store/StoreUserStats.h"

namespace Rediduduv {

// Ties one object to the store's statistics: the constructor registers three callbacks and asks
// for the data, and everything after that depends on the answer. Registration comes before the
// request so that the answer finds a receiver. A matching, successful onUserStatsReceived sets
// initialised_, which opens setAchievement, and then fills the caller's table in place. Without
// the store's utilities appId_ stays 0, and the handlers compare each record's game id with it.
SteamStats::SteamStats(AchievementRecord* table, int32_t count)
    : statsReceived_(this, &SteamStats::onUserStatsReceived),
      statsStored_(this, &SteamStats::onUserStatsStored),
      achievementStored_(this, &SteamStats::onUserAchievementStored), table_(table),
      count_(table && count > 0 ? count : 0) {
    Platform::SteamAPI_RegisterCallback(&statsReceived_, Platform::UserStatsReceived::kCallbackId);
    Platform::SteamAPI_RegisterCallback(&statsStored_, Platform::UserStatsStored::kCallbackId);
    Platform::SteamAPI_RegisterCallback(&achievementStored_, Platform::UserAchievementStored::kCallbackId);
    Platform::StoreContext* store = SteamManager::storeInterfaces();
    if (store && store->utils)
        appId_ = store->utils->GetAppID();
    if (store && store->userStats && store->user && store->user->BLoggedOn())
        store->userStats->RequestCurrentStats();
}

SteamStats::~SteamStats() {
    // The store was given the addresses of these members, so they are withdrawn before the members
    // go.
    Platform::SteamAPI_UnregisterCallback(&statsReceived_);
    Platform::SteamAPI_UnregisterCallback(&statsStored_);
    Platform::SteamAPI_UnregisterCallback(&achievementStored_);
}

bool SteamStats::setAchievement(const char* name) {
    if (!initialised_)
        return false;
    Platform::StoreContext* store = SteamManager::storeInterfaces();
    if (!store || !store->userStats)
        return false;
    store->userStats->SetAchievement(name);
    // True means only that the store took the request; the outcome is reported later to
    // onUserStatsStored.
    return store->userStats->StoreStats();
}

void SteamStats::onUserStatsReceived(const Platform::UserStatsReceived& record) {
    if (record.gameId != appId_)
        return;
    if (record.result != Platform::kStoreResultOK) {
        GameLog::warning("RequestStats - failed, %d\n", record.result);
        return;
    }
    GameLog::print("Received stats and achievements from Steam\n");
    // Set before the interface is looked up, so it means that the statistics arrived, not that the
    // table was filled.
    initialised_ = true;
    Platform::StoreContext* store = SteamManager::storeInterfaces();
    Platform::StoreUserStats* stats = store ? store->userStats : nullptr;
    if (!stats)
        return;
    for (int32_t i = 0; i < count_; ++i) {
        AchievementRecord& entry = table_[i];
        // A row without a store name cannot be looked up and keeps the values its owner gave it.
        if (!entry.storeName)
            continue;
        stats->GetAchievement(entry.storeName, &entry.achieved);
        entry.displayName = stats->GetAchievementDisplayAttribute(entry.storeName, "name");
        entry.description = stats->GetAchievementDisplayAttribute(entry.storeName, "desc");
    }
}

void SteamStats::onUserStatsStored(const Platform::UserStatsStored& record) {
    if (record.gameId != appId_)
        return;
    if (record.result == Platform::kStoreResultOK)
        GameLog::print("Stored stats for Steam\n");
    else
        GameLog::warning("StatsStored - failed, %d\n", record.result);
}

void SteamStats::onUserAchievementStored(const Platform::UserAchievementStored& record) {
    if (record.gameId == appId_)
        GameLog::print("Stored Achievement for Steam\n");
}

} // namespace Rediduduv
