// The user's statistics and achievements, kept in "userstats.json" in the store's data folder.
// RequestCurrentStats loads them (callback 1101); changes stay in memory until StoreStats
// writes the file (callback 1102, then 1103 for each achievement set since the last store).
// Any achievement or statistic name is accepted: this store has no schema of its own.
// Any thread: one mutex guards the loaded data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/store/StoreInterfaces.h"

namespace Json {
class Value;
}

namespace Rediduduv::Platform {

class StoreUserStats : public StoreInterface {
public:
    static constexpr const char* kVersion = "STEAMUSERSTATS_INTERFACE_VERSION011";
    static constexpr const char* kFileName = "userstats.json";
    // Longest name of an achievement or statistic, in bytes.
    static constexpr size_t kMaxNameLength = 128;

    StoreUserStats();
    ~StoreUserStats() override;

    // False when the store is down or the user is not logged on; else the result arrives as
    // callback 1101. A file that cannot be read or parsed fails the request and is left alone.
    bool RequestCurrentStats();
    // False until the statistics have been received, or for a name that is empty or too long.
    bool GetAchievement(const char* name, bool* achieved);
    // key "name" (the name itself when the file gives none), "desc" or "hidden" ("0"/"1");
    // "" for other keys and while the statistics have not been received.
    std::string GetAchievementDisplayAttribute(const char* name, const char* key);
    bool SetAchievement(const char* name);
    bool ClearAchievement(const char* name);
    // False when the statistic is missing or of the other type.
    bool GetStat(const char* name, int32_t* value);
    bool GetStat(const char* name, float* value);
    bool SetStat(const char* name, int32_t value);
    bool SetStat(const char* name, float value);
    // Writes the file. False when the store is down or nothing was received; a write that
    // fails is reported by callback 1102's result.
    bool StoreStats();

    // The store starts or stops: forget what was loaded.
    void Reset();

private:
    Json::Value* AchievementEntry(const char* name, bool create);
    Json::Value* StatsMember(const char* name, bool create);
    bool Loaded(const char* name) const;

    std::mutex mutex_;
    std::unique_ptr<Json::Value> root_; // null until received
    std::vector<std::string> unlockedSinceStore_;
};

} // namespace Rediduduv::Platform
