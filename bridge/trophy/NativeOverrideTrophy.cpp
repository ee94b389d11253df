// The trophy bridge's one method.
#include "bridge/trophy/NativeOverrideTrophy.h"

#include "app/services/SteamManager.h"

namespace Rediduduv {

// Lets script unlock achievements: the id it passes to unlockNative goes straight to SteamManager.
NativeOverrideTrophy::NativeOverrideTrophy(NativeOverrideManager* manager, RaReroriAppBase* app,
                                           RIr::MovieImpl* movie, const RIr::Value& scriptObject)
    : AbstractNativeOverride(manager, app, movie, scriptObject, "Trophy") {
    installMethod("unlockNative", &NativeOverrideTrophy::unlockNative);
}

void NativeOverrideTrophy::unlockNative(const RIr::HostCallParams& params) {
    std::string id;
    // Without a usable string in the first argument nothing reaches SteamManager, and
    // params.result is left untouched either way.
    if (argString(params, 0, "unlockNative", id))
        SteamManager::getInstance().unlockAchievement(id);
}

} // namespace Rediduduv
