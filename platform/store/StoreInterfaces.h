// The store's small interfaces: the client that hands out interfaces by version, the user's
// log-on state, the user's display name and the application id. Every call answers "nothing"
// (false, 0, "") while the store is down. Any thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/store/StoreApi.h"

namespace Rediduduv::Platform {

// Base of everything SteamInternal_CreateInterface and StoreClient give out; versions this
// store knows but does not implement are bare StoreInterface objects.
class StoreInterface {
public:
    explicit StoreInterface(const char* version) : version_(version) {}
    virtual ~StoreInterface() = default;
    const char* GetVersion() const { return version_; }

private:
    const char* version_;
};

class StoreClient : public StoreInterface {
public:
    static constexpr const char* kVersion = "SteamClient017";
    StoreClient() : StoreInterface(kVersion) {}
    // Null when the store is down, the handles are not the running store's, the version is
    // unknown or the settings refuse it.
    StoreInterface* GetGenericInterface(HSteamUser user, HSteamPipe pipe, const char* version);
};

class StoreUser : public StoreInterface {
public:
    static constexpr const char* kVersion = "SteamUser019";
    StoreUser() : StoreInterface(kVersion) {}
    bool BLoggedOn();
};

class StoreFriends : public StoreInterface {
public:
    static constexpr const char* kVersion = "SteamFriends015";
    StoreFriends() : StoreInterface(kVersion) {}
    std::string GetPersonaName();
};

class StoreUtils : public StoreInterface {
public:
    static constexpr const char* kVersion = "SteamUtils009";
    StoreUtils() : StoreInterface(kVersion) {}
    uint32_t GetAppID();
};

} // namespace Rediduduv::Platform
