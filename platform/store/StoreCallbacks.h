// Callback records the store delivers from SteamAPI_RunCallbacks, and the callback objects that
// receive them. A callback object is registered for one callback id and gets that id's record.
#pragma once

#include <cstdint>
#include <string>

namespace Rediduduv::Platform {

// Result codes carried by the records.
enum StoreResult : int32_t {
    kStoreResultOK = 1,
    kStoreResultFail = 2,
    kStoreResultInvalidParam = 8,
    kStoreResultFileNotFound = 9,
};

// The user's statistics and achievements have been loaded (or failed to load).
struct UserStatsReceived {
    static constexpr int32_t kCallbackId = 1101;
    uint64_t gameId = 0;
    int32_t result = kStoreResultFail;
};

// A StoreStats call has written the statistics (or failed to).
struct UserStatsStored {
    static constexpr int32_t kCallbackId = 1102;
    uint64_t gameId = 0;
    int32_t result = kStoreResultFail;
};

// An achievement set since the previous StoreStats has been stored.
struct UserAchievementStored {
    static constexpr int32_t kCallbackId = 1103;
    uint64_t gameId = 0;
    std::string achievementName;
};

class StoreCallbackBase {
public:
    virtual ~StoreCallbackBase() = default;
    // param points at the record type of the id this object was registered for.
    virtual void Run(const void* param) = 0;
};

// Calls a member function of target with the record; register it under Param::kCallbackId.
template <class Target, class Param> class StoreCallback : public StoreCallbackBase {
public:
    using Handler = void (Target::*)(const Param& record);
    StoreCallback(Target* target, Handler handler) : target_(target), handler_(handler) {}
    void Run(const void* param) override { (target_->*handler_)(*static_cast<const Param*>(param)); }

private:
    Target* target_;
    Handler handler_;
};

} // namespace Rediduduv::Platform
