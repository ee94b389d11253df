// The client's interface look-up and the user, friends and utilities interfaces.
#include "platform/store/StoreInterfaces.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/store/StoreRuntime.h"

namespace Rediduduv::Platform {

StoreInterface* StoreClient::GetGenericInterface(HSteamUser user, HSteamPipe pipe, const char* version) {
    StoreRuntime& runtime = StoreRuntime::Get();
    uint32_t serial = runtime.StartSerial();
    if (serial == 0 || user != static_cast<HSteamUser>(serial) || pipe != static_cast<HSteamPipe>(serial))
        return nullptr;
    if (!version)
        return nullptr;
    StoreSettings settings = runtime.Settings();
    if (!settings.refusedInterface.empty() && settings.refusedInterface == version)
        return nullptr;
    StoreInterface* found = runtime.FindInterface(version);
    // The client hands out the others; itself only through SteamInternal_CreateInterface.
    if (found == &runtime.client)
        return nullptr;
    if (!found)
        StoreRuntime::Log("Store: no interface \"%s\"", version);
    return found;
}

bool StoreUser::BLoggedOn() {
    StoreRuntime& runtime = StoreRuntime::Get();
    return runtime.IsRunning() && runtime.Settings().loggedOn;
}

std::string StoreFriends::GetPersonaName() {
    StoreRuntime& runtime = StoreRuntime::Get();
    if (!runtime.IsRunning())
        return std::string();
    std::string name = runtime.Settings().personaName;
    if (!name.empty())
        return name;
    // The local store's user is the system's user.
    if (const char* login = getenv("USER"); login && *login)
        return login;
    if (struct passwd* entry = getpwuid(getuid()); entry && entry->pw_name && *entry->pw_name)
        return entry->pw_name;
    return "Player";
}

uint32_t StoreUtils::GetAppID() {
    return StoreRuntime::Get().AppId();
}

} // namespace Rediduduv::Platform
