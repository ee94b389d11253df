// The "Save" bridge: script prepares the save, waits for "prepareDone", then stores, reads and
// deletes script values (as compact JSON texts) under string keys in the save game manager's
// one table. Natives run on the game thread; onPrepareResult on whichever thread the manager
// answers on, and it only posts to the game thread.
#pragma once

#include "bridge/AbstractNativeOverride.h"
#include "bridge/save/SaveGameManager.h"

namespace Rediduduv {

class NativeOverrideSave : public AbstractNativeOverride, public SaveGameManager::PrepareResultDelegate {
public:
    NativeOverrideSave(NativeOverrideManager* manager, RaReroriAppBase* app, RIr::MovieImpl* movie,
                       const RIr::Value& scriptObject);
    ~NativeOverrideSave() override;

    void prepareNative(const RIr::HostCallParams& params);
    void saveObjectNative(const RIr::HostCallParams& params);
    void loadObjectNative(const RIr::HostCallParams& params);
    void deleteObjectNative(const RIr::HostCallParams& params);

    void onPrepareResult(bool ready) override;

private:
    SaveGameManager* saves_;
};

} // namespace Rediduduv
