// The store's process-wide state behind its entry points and interfaces: settings, the running
// flag and start count, the data folder, the registered callback objects and the queued callback
// records. Internal to platform/store. Any thread: one mutex guards all of it, and callbacks
// run with it released.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "platform/store/StoreApi.h"
#include "platform/store/StoreCallbacks.h"
#include "platform/store/StoreInterfaces.h"
#include "platform/store/StoreRemoteStorage.h"
#include "platform/store/StoreUserStats.h"

namespace Rediduduv::Platform {

class StoreRuntime {
public:
    using Record = std::variant<UserStatsReceived, UserStatsStored, UserAchievementStored>;

    // Created on first use, never destroyed (callbacks may be unregistered at process exit).
    static StoreRuntime& Get();

    void Configure(const StoreSettings& settings);
    StoreSettings Settings() const;
    bool Start();
    void Stop();
    bool IsRunning() const;
    // 0 while down; else the count of start-ups so far.
    uint32_t StartSerial() const;
    // While down: 0 and "".
    uint32_t AppId() const;
    std::string DataFolder() const;

    void Register(StoreCallbackBase* callback, int32_t callbackId);
    void Unregister(StoreCallbackBase* callback);
    // Dropped while the store is down.
    void Queue(Record record);
    void RunCallbacks();

    StoreInterface* FindInterface(const char* version);

    static void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
    // Writes the whole file under a temporary name, then renames it over the old one, so a
    // failed write leaves the old file whole. Creates the folder. False (logged) on failure.
    static bool WriteWholeFile(const std::string& folder, const std::string& name, const void* data,
                               size_t size);
    enum class ReadOutcome { Read, Missing, Failed };
    // Failed (logged) when the file is larger than limit or cannot be read; contents is then empty.
    static ReadOutcome ReadWholeFile(const std::string& path, size_t limit, std::string* contents);
    static void SetLogSink(StoreLogSink sink);

    StoreClient client;
    StoreUser user;
    StoreFriends friends;
    StoreUtils utils;
    StoreUserStats userStats;
    StoreRemoteStorage remoteStorage;

private:
    StoreRuntime();
    bool IsRegistered(StoreCallbackBase* callback, int32_t callbackId) const;

    struct Registration {
        StoreCallbackBase* callback;
        int32_t callbackId;
    };

    mutable std::mutex mutex_;
    StoreSettings settings_;
    bool running_ = false;
    uint32_t startCount_ = 0;
    std::string dataFolder_;
    std::vector<Registration> registrations_;
    std::vector<Record> queue_;
    std::vector<std::unique_ptr<StoreInterface>> placeholders_; // versions known but not served
};

} // namespace Rediduduv::Platform
