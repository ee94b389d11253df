// The process-wide link to the store: starts it, pumps its callbacks once a frame (as an
// updatable), keeps the statistics object that unlocks achievements, reads and writes cloud
// files when cloud storage is enabled and gives the user's display name. While the store is
// down every call answers "nothing" without asking it. Game thread only.
#pragma once

#include <cstdint>
#include <string>

#include "app/services/UpdatableManager.h"

namespace Rediduduv {

namespace Platform {
struct StoreContext;
}

class SteamStats;
struct AchievementRecord;

class SteamManager : public UpdatableManager::IUpdatable {
public:
    // Separate instances serve tests; the game uses getInstance.
    SteamManager();
    // Calls shutdown.
    ~SteamManager() override;
    SteamManager(const SteamManager&) = delete;
    SteamManager& operator=(const SteamManager&) = delete;

    // The process-wide manager, created on first use and never destroyed.
    static SteamManager& getInstance();
    // The store's interfaces for this process; null while the store is down.
    static Platform::StoreContext* storeInterfaces();
    // The product's achievements.
    static AchievementRecord* getAchievementTable();
    static int32_t getAchievementCount();

    // Starts the store, creates the statistics object and registers with UpdatableManager.
    // False (logged) when the store does not start. A second call changes nothing.
    bool init();
    // Leaves the updatables, deletes the statistics object and takes the store down; init may
    // start it again. The game's manager lives to the end of the process and needs no call.
    void shutdown();
    // Pumps the store's callbacks while started; the frame time is not used.
    void update(float frameTime) override;

    // Logged; set and stored only once the statistics have arrived.
    void unlockAchievement(const std::string& name);
    bool IsCloudEnabledForAccount();
    bool IsCloudEnabledForApp();
    // Reads the cloud file into buffer (malloc'd). When the file is not smaller than size, the
    // buffer grows with realloc to the file's size plus one byte (room for a terminating zero)
    // and size follows. Returns the bytes read, 0 when the file is empty or missing, the store
    // or its cloud storage is unavailable, or the buffer cannot grow.
    int32_t cloudRead(const std::string& name, char*& buffer, int32_t& size);
    // Writes the cloud file when the store and its cloud storage are available.
    void cloudWrite(const std::string& name, const void* bytes, int32_t count);
    // "" while the store is down.
    std::string getPersonaName();

    bool isStarted() const { return started_; }
    SteamStats* getStats() const { return stats_; }

private:
    bool cloudAvailable();

    bool started_ = false;
    SteamStats* stats_ = nullptr;
};

} // namespace Rediduduv
