// The user's statistics and achievements as the store reports them: asks for them when built,
// fills the achievement table when they arrive (store callback 1101) and sets and stores
// achievements from then on. Game thread only: its store callbacks run in the store pump.
#pragma once

#include <cstdint>
#include <string>

#include "platform/store/StoreCallbacks.h"

namespace Rediduduv {

struct AchievementRecord {
    int32_t id;
    const char* storeName; // the store's name of the achievement
    std::string displayName;
    std::string description;
    bool achieved;
};

class SteamStats {
public:
    // Registers the three store callbacks, reads the application id and asks for the
    // statistics when the user is logged on. The table (not owned) must outlive the object.
    SteamStats(AchievementRecord* table, int32_t count);
    ~SteamStats();
    SteamStats(const SteamStats&) = delete;
    SteamStats& operator=(const SteamStats&) = delete;

    // Sets and stores the achievement; false (dropped) until the statistics have arrived.
    bool setAchievement(const char* name);

    bool isInitialised() const { return initialised_; }
    uint32_t getAppId() const { return appId_; }
    const AchievementRecord* getAchievements() const { return table_; }
    int32_t getAchievementCount() const { return count_; }

private:
    void onUserStatsReceived(const Platform::UserStatsReceived& record);
    void onUserStatsStored(const Platform::UserStatsStored& record);
    void onUserAchievementStored(const Platform::UserAchievementStored& record);

    Platform::StoreCallback<SteamStats, Platform::UserStatsReceived> statsReceived_;
    Platform::StoreCallback<SteamStats, Platform::UserStatsStored> statsStored_;
    Platform::StoreCallback<SteamStats, Platform::UserAchievementStored> achievementStored_;
    uint32_t appId_ = 0;
    AchievementRecord* table_;
    int32_t count_;
    bool initialised_ = false;
};

} // namespace Rediduduv
